/*
 * Tests the packed assets in three ways. Lookup and serving run on FakeTable, which compresses a
 * few strings in memory. The table built into the program is compared with the source tree and the
 * main page's bundle. The asset tool runs as a separate process on small trees in a temporary
 * folder, where its exit status, its messages and the asset_table.cpp it writes are checked.
 */
#include "platform/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/log.h"
#include "support/build_paths.h"

namespace tbn::platform {
namespace {

namespace fs = std::filesystem;
using tbn::testing::asset_tool_path;
using tbn::testing::bundle_dir;
using tbn::testing::source_dir;

// Compresses into a buffer sized for the worst case. size goes in as the room available and comes
// back as the bytes written, and the string is then cut to that.
std::string compress(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// A table made in the test, from key and contents, the way the build makes the real one.
class FakeTable {
 public:
  // Two passes are needed because the entries point into the compressed strings. If streams_ still
  // grew while they were made, it could move short strings, whose bytes lie inside the string
  // object, and leave earlier pointers dangling. The map also puts the keys in sorted order, as in
  // the real table.
  FakeTable(std::initializer_list<std::pair<const std::string, std::string>> files) : files_(files) {
    for (const auto& [key, bytes] : files_) streams_.push_back(compress(bytes));
    std::size_t i = 0;
    for (const auto& [key, bytes] : files_) {
      const auto& s = streams_[i++];
      entries_.push_back({key, reinterpret_cast<const unsigned char*>(s.data()), s.size(), bytes.size()});
    }
  }
  // The entries point into this object's strings, so the FakeTable has to outlive any table made
  // from it.
  AssetTable table() const { return AssetTable({entries_, {}, {}, "fake"}); }
  // Lets a test spoil an entry before it calls table().
  std::vector<AssetEntry>& entries() { return entries_; }

 private:
  std::map<std::string, std::string> files_;
  std::vector<std::string> streams_;
  std::vector<AssetEntry> entries_;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Builds the form a Content Security Policy uses for a script hash, with the single quotes as part
// of it.
std::string script_digest(std::string_view bytes) {
  unsigned char digest[32];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  // 32 bytes make 11 groups of up to three, and each becomes four characters: 44. EVP_EncodeBlock
  // also writes a closing zero, which lands on the string's own terminator.
  std::string b64(44, '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, size);
  return "'sha256-" + b64 + "'";
}

TEST(AssetTable, LooksUpExactKeysAndDecompressesOnDemand) {
  FakeTable fake({{"/index.html", "<p>main</p>"}, {"/main.js", "export {};"}, {"/flags/ae.svg", "<svg/>"}});
  auto table = fake.table();
  EXPECT_EQ(table.get("/main.js"), "export {};");
  EXPECT_EQ(table.get("/flags/ae.svg"), "<svg/>");
  // The lookup does no tidying: wrong case, a missing or extra slash, a dot segment and a folder
  // name all miss. Any leniency belongs to serve.
  for (std::string_view missing :
       {"/Main.js", "main.js", "/./main.js", "/flags", "/flags/", "/main.js/", ""}) {
    EXPECT_EQ(table.find(missing), nullptr) << missing;
    EXPECT_FALSE(table.get(missing)) << missing;
  }
}

TEST(AssetTable, BrokenStreamIsNoAssetAndIsLogged) {
  FakeTable fake({{"/index.html", "<p>main</p>"}});
  fake.entries()[0].size += 1;  // the stream is shorter than the table says
  log::Capture capture;
  // One byte too few must give nothing at all, not a shortened body.
  EXPECT_FALSE(fake.table().get("/index.html"));
  EXPECT_TRUE(capture.contains("/index.html doesn't decompress"));
}

TEST(Serve, ResolutionOrder) {
  FakeTable fake({{"/index.html", "main page"},
                  {"/main.js", "module"},
                  {"/settings.html", "settings page"},
                  {"/docs/index.html", "docs page"},
                  {"/a b.txt", "spaced"},
                  {"/logos/AAL.svg", "logo"}});
  auto table = fake.table();
  // The path is tried as it stands, then with .html, then as a folder with index.html, and at last
  // the main page is served. So /docs misses /docs.html and ends at /docs/index.html. Escapes are
  // decoded before the lookup, which is why %2F works as a folder separator.
  const struct {
    std::string_view path;
    std::string_view key;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/main.js", "/main.js"},
      {"/main.js/", "/main.js"},  // one trailing "/" goes
      {"/settings", "/settings.html"},
      {"/settings/", "/settings.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/a%20b.txt", "/a b.txt"},
      {"/logos%2FAAL.svg", "/logos/AAL.svg"},
      {"/%zz", "/index.html"},      // a bad escape stays as written, and isn't found
      {"/MAIN.JS", "/index.html"},  // no case folding: ends on the main page
      {"/logos/aal.svg", "/index.html"},
      {"/nothing/here", "/index.html"},
  };
  for (const auto& c : cases) {
    auto served = serve(table, c.path);
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->key, c.key) << c.path;
    EXPECT_EQ(served->body, table.get(c.key)) << c.path;
    // The type follows the key that was found, not the path asked for: /settings has no extension
    // but is served as HTML.
    EXPECT_EQ(served->content_type, content_type(c.key)) << c.path;
  }
}

TEST(Serve, EachFallbackIsLoggedAtDebugLevel) {
  FakeTable fake({{"/index.html", "main page"}});
  auto& logger = log::target("assets");
  auto level = logger.level();
  // Debug lines have to be switched on for this test. The old level is put back right after the
  // call and before the checks, so a failed check can't leave it changed for later tests.
  logger.set_level(spdlog::level::debug);
  log::Capture capture;
  auto served = serve(fake.table(), "/settings");
  logger.set_level(level);
  ASSERT_TRUE(served);
  std::vector<std::string> lines;
  for (const auto& r : capture.records()) {
    // Keeps only this target's debug records, so lines from elsewhere can't upset the exact
    // comparison.
    if (r.target == "tailbeacon::assets" && r.level == spdlog::level::debug) lines.push_back(r.text);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"assets: no /settings, trying /settings.html",
                                             "assets: no /settings.html, trying /settings/index.html",
                                             "assets: no /settings/index.html, trying /index.html"}));
}

TEST(Serve, NothingWithoutAMainPage) {
  FakeTable fake({{"/main.js", "module"}});
  // Without a main page the last fallback finds nothing. A key that matches directly doesn't need
  // it, as the next line shows.
  EXPECT_FALSE(serve(fake.table(), "/settings"));
  EXPECT_TRUE(serve(fake.table(), "/main.js"));
}

TEST(ContentType, ByExtension) {
  // The extension is matched without regard to case, unlike the keys themselves. An unknown or
  // absent one gives the general binary type.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/map.js", "text/javascript; charset=utf-8"},
      {"/APP.CSS", "text/css; charset=utf-8"},
      {"/app-icons/icons.json", "application/json"},
      {"/flags/ae.svg", "image/svg+xml"},
      {"/snow/snow-01.webp", "image/webp"},
      {"/vendor/fonts/x.woff2", "font/woff2"},
      {"/stars.bin", "application/octet-stream"},
      {"/README", "application/octet-stream"},
      {"/v1.2/README", "application/octet-stream"},  // a dot in a folder is no extension
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(content_type(key), type) << key;
}

// The table the build made from app/src and app/vendor.json.
TEST(EmbeddedAssets, HoldsEveryFileSortedAndWhole) {
  const auto& table = AssetTable::embedded();
  auto entries = table.entries();
  ASSERT_FALSE(entries.empty());
  // Strictly less, so the keys are sorted and none stands twice.
  for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_LT(entries[i - 1].key, entries[i].key);
  for (const auto& e : entries) {
    ASSERT_TRUE(e.key.starts_with("/")) << e.key;
    auto bytes = table.get(e.key);
    ASSERT_TRUE(bytes) << e.key;
    // The size in the entry is that of the unpacked file, not of the compressed stream.
    EXPECT_EQ(bytes->size(), e.size);
  }
  // Every file of app/src is there byte for byte, apart from stale vendor copies, and the main
  // page's bundle stands in for app.js and index.html.
  const fs::path src = source_dir() / "app" / "src";
  const fs::path bundle = bundle_dir();
  for (const auto& file : fs::recursive_directory_iterator(src)) {
    auto rel = file.path().lexically_relative(src).generic_string();
    // Vendor copies are left out, and so is anything hidden: the search for "/." finds hidden
    // names below the top folder and the last test those at the top.
    if (!file.is_regular_file() || rel.starts_with("vendor/") || rel.find("/.") != std::string::npos ||
        rel.starts_with(".")) {
      continue;
    }
    // A file in the bundle with the same relative path takes the place of the source file.
    const fs::path from = fs::exists(bundle / rel) ? bundle / rel : file.path();
    EXPECT_EQ(table.get("/" + rel), read_file(from)) << rel;
  }
  // The bundle can also hold files with no counterpart in app/src, which the loop above never
  // visits.
  for (const auto& file : fs::directory_iterator(bundle)) {
    const auto name = file.path().filename().string();
    EXPECT_EQ(table.get("/" + name), read_file(file.path())) << name;
  }
  // If the two were equal, the checks above couldn't tell the bundle from the source.
  EXPECT_NE(read_file(bundle / "app.js"), read_file(src / "app.js"));
}

TEST(EmbeddedAssets, EveryScriptHasItsDigest) {
  const auto& table = AssetTable::embedded();
  // A multiset, because two scripts with the same contents give the same digest twice, and both
  // must be listed.
  std::multiset<std::string> expected;
  std::set<std::string_view> pages;
  for (const auto& e : table.entries()) {
    if (e.key.ends_with(".js")) expected.insert(script_digest(*table.get(e.key)));
    if (e.key.ends_with(".html")) pages.insert(e.key);
  }
  std::multiset<std::string> listed(table.script_digests().begin(), table.script_digests().end());
  EXPECT_EQ(listed, expected);
  EXPECT_TRUE(pages.count("/index.html"));
  EXPECT_TRUE(table.page_scripts("/index.html").empty());  // the main page loads its module by src
  EXPECT_EQ(table.digest().size(), 64u);
}

// The asset tool, run on small trees of its own.
class AssetTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders.
    root_ = fs::temp_directory_path() / ("tbn-assets-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a killed run may have left under the same name.
    fs::remove_all(root_);
    fs::create_directories(root_ / "src");
    fs::create_directories(root_ / "node_modules/lib/dist");
    write("node_modules/lib/dist/lib.js", "export const lib = 1;\n");
    // The manifest maps a key in the table to a file below node_modules, so lib/dist/lib.js is
    // packed as /vendor/lib/lib.js.
    write("vendor.json", R"({"files": {"vendor/lib/lib.js": "lib/dist/lib.js"}})");
  }
  // GoogleTest calls this after a failed ASSERT too, so the tree goes away either way.
  void TearDown() override { fs::remove_all(root_); }

  // Makes the folders on the way and replaces a file that is already there, which the tests use to
  // change a tree between two runs.
  void write(const std::string& rel, std::string_view text) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }

  // The tool's exit status and everything it printed.
  std::pair<int, std::string> run(const std::string& options = "") {
    // The closing 2>&1 sends error messages into the same pipe, so the returned text holds both
    // streams.
    std::string command = std::string(asset_tool_path()) + " --src " + (root_ / "src").string() +
                          " --modules " + (root_ / "node_modules").string() + " --manifest " +
                          (root_ / "vendor.json").string() + " --out " + (root_ / "out").string() +
                          " --quality 1 " + options + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
    // The pipe has been read to its end by now, so the tool can't be stuck on a full one while
    // this waits for it to finish.
    int status = ::pclose(pipe);
    return {WEXITSTATUS(status), output};
  }

  fs::path root_;
};

TEST_F(AssetTool, AcceptsEveryFormOfReferenceToAKeyOfTheTable) {
  // Kept in a variable because the digest checked below is taken over exactly these bytes. The map
  // is what gives the bare name "lib" in main.js a file.
  const std::string inline_map = R"({"imports": {"lib": "./vendor/lib/lib.js", "./map.js": "./map.js"}})";
  write("src/index.html", R"(<!doctype html><html><head>
<link rel="stylesheet" href="app.css?v=1">
<link rel="preconnect" href="https://tiles.example.org">
<script type="importmap">)" + inline_map +
                              R"(</script>
<script type="module" src="./main.js"></script>
<!-- <script src="gone.js"></script> -->
</head><body><img src="flags/ae.svg#x"></body></html>)");
  // Besides the real references, this holds things that only look like them: a fetch in a comment,
  // an import inside a string and Array.from with a text argument. Their files don't exist, so the
  // run would fail if one were taken for real. The js delimiter is needed because the text itself
  // contains a closing bracket followed by a quote, which would end a plain raw string.
  write("src/main.js", R"js(import { lib } from "lib";
import "./plane3d/model.js";
export * from './map.js';
const view = await import("./map.js");
const icons = await fetch("app-icons/icons.json").then((r) => r.json());
const stars = new URL("./stars.bin", import.meta.url);
const tiles = fetch(`https://tiles.example.org/${z}/${x}.pbf`);
const name = Array.from("abc");
// fetch("old.json") is only a comment
const text = "import('./nowhere.js')";
)js");
  // The path counts from the module's own folder: up from plane3d, it leads to /vendor/lib/lib.js.
  write("src/plane3d/model.js", R"(import { lib } from "../vendor/lib/lib.js"; export default lib;)");
  write("src/map.js", "export const map = 1;\n");
  // A style sheet may refer to files by @import and by url(), quoted or not. A data: address
  // carries its own contents and needs no key.
  write("src/app.css", R"(@import "fonts.css"; body { background: url(flags/ae.svg); }
.x { background: url("data:image/png;base64,AAAA"); })");
  write("src/fonts.css", "@font-face { src: url('./vendor/lib/lib.js'); }\n");
  write("src/flags/ae.svg", "<svg/>");
  write("src/app-icons/icons.json", "[]");
  // The length is given because the text starts with a zero byte, where a plain C string would
  // already end.
  write("src/stars.bin", std::string("\0\1\2", 3));
  // Vendor files come from the manifest, so a copy lying in the source folder must not reach the
  // table.
  write("src/vendor/stale.js", "this copy is ignored");
  auto [status, output] = run();
  ASSERT_EQ(status, 0) << output;
  std::string source = read_file(root_ / "out/asset_table.cpp");
  EXPECT_NE(source.find("\"/vendor/lib/lib.js\"sv"), std::string::npos);
  EXPECT_EQ(source.find("stale"), std::string::npos);
  EXPECT_NE(source.find(script_digest(inline_map)), std::string::npos);
  EXPECT_NE(source.find(script_digest("export const lib = 1;\n")), std::string::npos);
}

TEST_F(AssetTool, FailsNamingTheFileAndThePathTheTableLacks) {
  // Each case puts one bad reference into a tree that is otherwise complete. The path in
  // views/a.js climbs above the source folder, and maplibre-gl is a bare name with no import map.
  // Code from another host is refused, although the test above fetches data from one.
  const struct {
    std::string file;
    std::string text;
    std::string message;
  } cases[] = {
      {"src/main.js", "import { a } from './missing.js';",
       "imports \"./missing.js\", which is not in the asset"},
      {"src/main.js", "const m = await import(\"./lazy.js\");", "imports \"./lazy.js\""},
      {"src/main.js", "fetch('data/table.json')",
       "fetches \"data/table.json\", which is not in the asset table (no "
       "/data/table.json)"},
      {"src/main.js", "new URL('./stars.bin', import.meta.url)", "loads \"./stars.bin\""},
      {"src/views/a.js", "import '../../outside.js';", "imports \"../../outside.js\""},
      {"src/main.js", "import maplibre from 'maplibre-gl';", "a bare name that no page's import map maps"},
      {"src/main.js", "import x from 'https://cdn.example.org/x.js';",
       "code is loaded from the asset table only"},
      {"src/index.html", "<script src=\"app.js\"></script>", "loads the script \"app.js\""},
      {"src/index.html", "<link rel=stylesheet href=style.css>", "links \"style.css\""},
      {"src/index.html", "<script type=\"module\">import './inline.js';</script>", "imports \"./inline.js\""},
      {"src/index.html", "<script type=\"importmap\">{\"imports\": {\"x\": \"./x.js\"}}</script>",
       "maps an import to \"./x.js\""},
      {"src/app.css", "body { background: url(img/sky.webp) }", "uses \"img/sky.webp\""},
  };
  for (const auto& c : cases) {
    // Starts each case from an empty folder, since the bad file of the case before would make the
    // run fail as well. The case's own file is written last and may replace one of the two
    // defaults.
    fs::remove_all(root_ / "src");
    write("src/index.html", "<p>main</p>");
    write("src/main.js", "");
    write(c.file, c.text);
    auto [status, output] = run();
    EXPECT_EQ(status, 1) << c.text;
    // The message must give the full path of the file holding the reference, not only the path it
    // asks for.
    EXPECT_NE(output.find((root_ / c.file).string()), std::string::npos) << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
  }
}

TEST_F(AssetTool, PacksWhatTheBuildMadeOfAManifestFileInItsPlace) {
  write("src/index.html", "<script type=\"module\" src=\"vendor/lib/lib.js\"></script>");
  write("cut/lib.js", "export const cut = 2;\n");
  // The part before the equals sign is the key in the manifest, and the part after it is the file
  // to pack instead. The digests below show that the new contents are in and those from
  // node_modules are out.
  auto [status, output] = run("--made vendor/lib/lib.js=" + (root_ / "cut/lib.js").string());
  ASSERT_EQ(status, 0) << output;
  std::string source = read_file(root_ / "out/asset_table.cpp");
  EXPECT_NE(source.find(script_digest("export const cut = 2;\n")), std::string::npos);
  EXPECT_EQ(source.find(script_digest("export const lib = 1;\n")), std::string::npos);

  // The option can only replace a file the manifest lists, so an unknown key is an error and not
  // an addition.
  std::tie(status, output) = run("--made vendor/other.js=" + (root_ / "cut/lib.js").string());
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("--made names vendor/other.js, which " + (root_ / "vendor.json").string() + " lacks"),
            std::string::npos)
      << output;
}

TEST_F(AssetTool, PacksTheBundleOverTheSourcesFilesAndChecksItsReferences) {
  write("src/index.html", "<script type=\"module\" src=\"app.js\"></script>");
  write("src/app.js", "import './view.js';\n");
  write("src/view.js", "export const view = 1;\n");
  write("bundle/app.js", "import './chunk-AB12.js';\n");
  write("bundle/chunk-AB12.js", "export const bundled = 2;\n");
  // Both trees have an app.js, and the bundle's must win. It imports a chunk that only the bundle
  // has, so references must be checked against the combined table.
  auto [status, output] = run("--bundle " + (root_ / "bundle").string());
  ASSERT_EQ(status, 0) << output;
  std::string source = read_file(root_ / "out/asset_table.cpp");
  EXPECT_NE(source.find("\"/chunk-AB12.js\"sv"), std::string::npos);
  EXPECT_NE(source.find("\"/view.js\"sv"), std::string::npos) << "the other pages still load the modules";
  EXPECT_NE(source.find(script_digest("import './chunk-AB12.js';\n")), std::string::npos);
  EXPECT_EQ(source.find(script_digest("import './view.js';\n")), std::string::npos);

  // The second run uses the same tree with one import changed. The error must name the bundle's
  // app.js, as the one in src is not the file being packed.
  write("bundle/app.js", "import './chunk-GONE.js';\n");
  std::tie(status, output) = run("--bundle " + (root_ / "bundle").string());
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find((root_ / "bundle/app.js").string()), std::string::npos) << output;
  EXPECT_NE(output.find("imports \"./chunk-GONE.js\""), std::string::npos) << output;
}

TEST_F(AssetTool, FailsOnAMissingVendorFileOrMainPage) {
  // Replaces the manifest from SetUp with one that points at a package the tree doesn't have.
  write("vendor.json", R"({"files": {"vendor/x.js": "x/dist/x.js"}})");
  write("src/index.html", "<p>main</p>");
  auto [status, output] = run();
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("x/dist/x.js, which is missing (run npm ci in app/)"), std::string::npos) << output;

  // The manifest is emptied first, or the missing vendor file would still be there as a second
  // reason to fail.
  write("vendor.json", "{}");
  fs::remove(root_ / "src/index.html");
  write("src/main.js", "");
  std::tie(status, output) = run();
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("has no index.html"), std::string::npos) << output;
}

}  // namespace
}  // namespace tbn::platform
