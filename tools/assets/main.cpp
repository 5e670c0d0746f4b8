// Build-time tool: turns app/src and the npm files that app/vendor.json names into the program's
// asset table: one blob of brotli streams, a generated source with the sorted key table and the
// script digests of the content-security policy, and a depfile so the build knows when to rerun.
// It fails, naming the file and the path, when a page or module loads something the table lacks.
//
// tbn_asset_tool --src app/src --modules app/node_modules --manifest app/vendor.json --out DIR
//                [--bundle DIR] [--pages DIR] [--made KEY=FILE ...] [--depfile FILE] [--quality N]
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "scan.h"

namespace fs = std::filesystem;
using namespace tbn::assets_tool;

namespace {

// A reason to stop the build, worded for the person reading its log.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Asset {
  std::string key;    // "/index.html"
  fs::path source;    // where its bytes came from
  bool ours = false;  // from app/src: its references are checked
  std::string bytes;
  std::string compressed;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("can't read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

// Rewrites the file only when its bytes change, so an unchanged table compiles nothing again.
void write_if_changed(const fs::path& path, const std::string& bytes) {
  std::error_code ec;
  if (fs::exists(path, ec) && fs::file_size(path, ec) == bytes.size() && read_file(path) == bytes) return;
  // Threads may write the same cache entry (two assets alike), each through its own temporary file.
  fs::path temp = path;
  temp += "." + std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())) + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw Failure("can't write " + temp.string());
  }
  fs::rename(temp, path);
}

std::string extension(std::string_view key) {
  auto slash = key.rfind('/');
  auto dot = key.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  std::string ext(key.substr(dot));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string base64(const unsigned char* data, std::size_t size) {
  std::string out(4 * ((size + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string sha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    throw Failure("SHA-256 failed");
  }
  return std::string(reinterpret_cast<const char*>(digest), size);
}

// The policy's hash-source form.
std::string script_digest(std::string_view bytes) {
  std::string d = sha256(bytes);
  return "'sha256-" + base64(reinterpret_cast<const unsigned char*>(d.data()), d.size()) + "'";
}

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string percent_decode(std::string_view s) {
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && value(s[i + 1]) >= 0 && value(s[i + 2]) >= 0) {
      out += static_cast<char>(value(s[i + 1]) * 16 + value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string folder_of(std::string_view key) {
  return std::string(key.substr(0, key.rfind('/') + 1));
}

// The key a reference resolves to, as a browser would resolve it: query and fragment dropped,
// escapes decoded, "." and ".." folded (".." stops at the top, as it does in a URL).
std::string resolve(std::string_view path, const std::string& base_folder) {
  path = path.substr(0, path.find_first_of("?#"));
  std::string joined = path.substr(0, 1) == "/" ? std::string(path) : base_folder + std::string(path);
  joined = percent_decode(joined);
  std::vector<std::string> parts;
  std::size_t start = 1;
  while (start <= joined.size()) {
    std::size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string part = joined.substr(start, end - start);
    bool last = end == joined.size();
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      if (last) parts.emplace_back();
    } else if (part == ".") {
      if (last) parts.emplace_back();
    } else {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  std::string key;
  for (const auto& p : parts) key += "/" + p;
  return key.empty() ? "/" : key;
}

struct Options {
  fs::path src, modules, manifest, out, depfile;
  fs::path bundle;  // the main page's bundle, packed over app/src's files of the same names
  fs::path pages;   // files the build makes, packed at the top beside app/src's
  // Manifest keys whose file the build makes from the package's (the icon font cut to the icons in
  // use, the text faces unpacked from WOFF2).
  std::map<std::string, fs::path> made;
  int quality = 11;
};

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) throw Failure("missing value after " + arg);
    std::string value = argv[++i];
    if (arg == "--src") {
      o.src = value;
    } else if (arg == "--modules") {
      o.modules = value;
    } else if (arg == "--manifest") {
      o.manifest = value;
    } else if (arg == "--out") {
      o.out = value;
    } else if (arg == "--depfile") {
      o.depfile = value;
    } else if (arg == "--bundle") {
      o.bundle = value;
    } else if (arg == "--pages") {
      o.pages = value;
    } else if (arg == "--made") {
      auto eq = value.find('=');
      if (eq == std::string::npos || eq == 0) throw Failure("--made wants KEY=FILE, not " + value);
      o.made[value.substr(0, eq)] = value.substr(eq + 1);
    } else if (arg == "--quality") {
      o.quality = std::stoi(value);
    } else {
      throw Failure("unknown option " + arg);
    }
  }
  if (o.src.empty() || o.modules.empty() || o.manifest.empty() || o.out.empty()) {
    throw Failure(
        "usage: tbn_asset_tool --src DIR --modules DIR --manifest FILE --out DIR [--bundle DIR] [--pages DIR] "
        "[--made KEY=FILE ...] [--depfile FILE]");
  }
  return o;
}

struct Inputs {
  std::vector<Asset> assets;
  std::vector<fs::path> watched;  // files and folders whose change must rerun the tool
};

std::string generic(const fs::path& p) {
  return p.generic_string();
}

nlohmann::json load_manifest(const Options& o) {
  try {
    return nlohmann::json::parse(read_file(o.manifest));
  } catch (const nlohmann::json::exception& e) {
    throw Failure(o.manifest.string() + ": " + e.what());
  }
}

// app/src/vendor/ is where npm files used to be copied; of it only the folders that the manifest
// lists under "own" (our code that sits beside the libraries, like the component kit) are taken.
bool own_vendor_path(const std::string& rel, const std::vector<std::string>& own) {
  return std::any_of(own.begin(), own.end(), [&](const std::string& folder) {
    return rel == folder || rel.starts_with(folder + "/");
  });
}

void add_source_files(const Options& o, Inputs& in) {
  if (!fs::is_directory(o.src)) throw Failure(o.src.string() + " is not a folder");
  in.watched.push_back(o.src);
  const auto own = load_manifest(o).value("own", std::vector<std::string>{});
  for (auto it = fs::recursive_directory_iterator(o.src); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    std::string name = path.filename().string();
    std::string rel = generic(path.lexically_relative(o.src));
    bool vendor = rel == "vendor" || rel.starts_with("vendor/");
    bool skipped = name.starts_with(".") || (vendor && rel != "vendor" && !own_vendor_path(rel, own));
    if (skipped) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory()) {
      in.watched.push_back(path);
    } else if (it->is_regular_file() && rel != "vendor") {
      in.assets.push_back({"/" + rel, path, true, read_file(path), {}});
      in.watched.push_back(path);
    }
  }
}

// The files at the top of a folder the build made, each keyed at the top of the table; the folder and
// the files are watched. None when no folder was given.
std::vector<Asset> built_files(const fs::path& folder, Inputs& in) {
  std::vector<Asset> out;
  if (folder.empty()) return out;
  if (!fs::is_directory(folder)) throw Failure(folder.string() + " is not a folder");
  in.watched.push_back(folder);
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    out.push_back({"/" + entry.path().filename().string(), entry.path(), true, read_file(entry.path()), {}});
    in.watched.push_back(entry.path());
  }
  return out;
}

// The main page's bundle (tools/bundle/bundle.mjs): its app.js and index.html stand in for app/src's,
// and its chunks join them. Its references are checked like app/src's.
void add_bundle(const Options& o, Inputs& in) {
  for (Asset& bundled : built_files(o.bundle, in)) {
    auto same = std::find_if(in.assets.begin(), in.assets.end(),
                             [&](const Asset& a) { return a.key == bundled.key; });
    if (same != in.assets.end()) {
      *same = std::move(bundled);
    } else {
      in.assets.push_back(std::move(bundled));
    }
  }
}

// Files the build made from its settings, each at the top of the table.
void add_built_pages(const Options& o, Inputs& in) {
  for (Asset& page : built_files(o.pages, in)) in.assets.push_back(std::move(page));
}

// Some npm packages publish modules whose relative imports leave out ".js" (only bundlers and
// Node's CommonJS resolution forgive that); a browser asks for the bare path and gets no script.
// Such a specifier gets ".js" when that names a file beside it.
std::string complete_import_extensions(std::string text, const fs::path& folder) {
  auto references = scan_js(text);
  for (auto it = references.rbegin(); it != references.rend(); ++it) {
    if (!it->code || it->what != "imports" || !is_relative_specifier(it->path) ||
        !extension(it->path).empty())
      continue;
    if (fs::is_regular_file(folder / (it->path + ".js"))) text.insert(it->end - 1, ".js");
  }
  return text;
}

std::string read_vendor_file(const fs::path& path) {
  std::string bytes = read_file(path);
  if (extension(path.string()) != ".js") return bytes;
  return complete_import_extensions(std::move(bytes), path.parent_path());
}

void add_vendor_files(const Options& o, Inputs& in) {
  in.watched.push_back(o.manifest);
  const nlohmann::json manifest = load_manifest(o);
  auto missing = [&](const fs::path& p) {
    return Failure(o.manifest.string() + " names " + p.string() + ", which is missing (run npm ci in app/)");
  };
  // A key is a plain relative path: the table's keys are compared byte for byte, never resolved.
  auto check_key = [&](const std::string& key) {
    if (key.empty() || key.starts_with("/") || key.ends_with("/") || resolve(key, "/") != "/" + key) {
      throw Failure(o.manifest.string() + ": \"" + key + "\" is not a plain relative path");
    }
  };
  const auto files = manifest.value("files", nlohmann::json::object());
  for (const auto& [key, file] : o.made) {
    if (!files.contains(key))
      throw Failure("--made names " + key + ", which " + o.manifest.string() + " lacks");
  }
  for (const auto& [key, from] : files.items()) {
    check_key(key);
    auto made = o.made.find(key);
    fs::path path = made != o.made.end() ? made->second : o.modules / from.get<std::string>();
    if (!fs::is_regular_file(path)) throw missing(path);
    in.assets.push_back({"/" + key, path, false, read_vendor_file(path), {}});
    in.watched.push_back(path);
  }
  const auto folders = manifest.value("folders", nlohmann::json::array());
  for (const auto& folder : folders) {
    fs::path root = o.modules / folder.at("from").get<std::string>();
    if (!fs::is_directory(root)) throw missing(root);
    auto extensions = folder.value("extensions", std::vector<std::string>{});
    auto skip = folder.value("skip", std::vector<std::string>{});
    std::string key = folder.at("key").get<std::string>();
    check_key(key);
    in.watched.push_back(root);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_directory()) in.watched.push_back(entry.path());
      if (!entry.is_regular_file()) continue;
      std::string rel = generic(entry.path().lexically_relative(root));
      if (std::find(skip.begin(), skip.end(), rel) != skip.end()) continue;
      if (!extensions.empty() &&
          std::find(extensions.begin(), extensions.end(), extension(rel)) == extensions.end()) {
        continue;
      }
      in.assets.push_back({"/" + key + "/" + rel, entry.path(), false, read_vendor_file(entry.path()), {}});
      in.watched.push_back(entry.path());
    }
  }
}

struct Digests {
  std::vector<std::string> scripts;
  std::map<std::string, std::vector<std::string>> pages;
};

// Every reference of our own files must name a key of the table. Returns the problems, one line each.
std::vector<std::string> check_references(const std::vector<Asset>& assets, Digests& digests) {
  std::set<std::string> keys;
  for (const auto& a : assets) keys.insert(a.key);
  std::vector<std::string> problems;

  struct Found {
    const Asset* asset;
    Reference ref;
    std::string document;  // folder that document-relative paths start from
  };
  std::vector<Found> found;
  std::set<std::string> mapped;  // bare names that some page's import map sends somewhere

  for (const auto& a : assets) {
    std::string ext = extension(a.key);
    if (ext == ".js" || ext == ".mjs") digests.scripts.push_back(script_digest(a.bytes));
    if (!a.ours) continue;
    if (ext == ".js" || ext == ".mjs") {
      for (auto& r : scan_js(a.bytes)) found.push_back({&a, std::move(r), "/"});
    } else if (ext == ".css") {
      for (auto& r : scan_css(a.bytes)) found.push_back({&a, std::move(r), "/"});
    } else if (ext == ".html") {
      Page page = scan_html(a.bytes);
      auto& page_digests = digests.pages[a.key];
      for (const auto& script : page.scripts) {
        page_digests.push_back(script_digest(script.text));
        if (!script.import_map) continue;
        try {
          auto map = nlohmann::json::parse(script.text);
          const auto imports = map.value("imports", nlohmann::json::object());
          for (const auto& [name, target] : imports.items()) {
            if (!is_relative_specifier(name)) mapped.insert(name);
            found.push_back({&a, {"maps an import to", target.get<std::string>(), Base::file, true}, ""});
          }
        } catch (const nlohmann::json::exception& e) {
          problems.push_back(a.source.string() + ": its import map is not valid JSON: " + e.what());
        }
      }
      for (auto& r : page.references) found.push_back({&a, std::move(r), folder_of(a.key)});
    }
  }

  for (const auto& [asset, ref, document] : found) {
    const std::string& path = ref.path;
    std::string where = asset->source.string() + " " + ref.what + " \"" + path + "\"";
    if (is_outside(path)) {
      bool remote = path.starts_with("http:") || path.starts_with("https:") || path.starts_with("//");
      if (ref.code && remote) problems.push_back(where + ": code is loaded from the asset table only");
      continue;
    }
    if (ref.code && ref.what == "imports" && !is_relative_specifier(path)) {
      if (!mapped.count(path)) problems.push_back(where + ": a bare name that no page's import map maps");
      continue;
    }
    std::string base = ref.base == Base::file ? folder_of(asset->key) : document;
    std::string key = resolve(path, base);
    if (!keys.count(key)) problems.push_back(where + ", which is not in the asset table (no " + key + ")");
  }
  return problems;
}

bool precompressed(std::string_view ext) {
  static const std::set<std::string_view> kinds = {".woff2", ".woff", ".png", ".jpg", ".jpeg",
                                                   ".webp",  ".gif",  ".ico", ".zip"};
  return kinds.count(ext) > 0;
}

struct Packing {
  int quality;
  BrotliEncoderMode mode;
};

Packing packing_for(std::string_view key, int quality) {
  std::string ext = extension(key);
  if (ext == ".ttf" || ext == ".otf") return {quality, BROTLI_MODE_FONT};
  // Fonts and pictures are compressed already: a fast pass keeps the build quick for no loss.
  if (!precompressed(ext)) return {quality, BROTLI_MODE_TEXT};
  return {std::min(quality, 2), ext == ".woff2" || ext == ".woff" ? BROTLI_MODE_FONT : BROTLI_MODE_GENERIC};
}

// Compresses every asset, the big ones first so the threads finish together. Each stream is kept
// in `cache` under its input's digest, so editing one page recompresses that page alone; streams
// that no asset uses any more are removed.
void compress_all(std::vector<Asset>& assets, int quality, const fs::path& cache) {
  fs::create_directories(cache);
  std::vector<Asset*> order;
  std::set<std::string> used;
  for (auto& a : assets) order.push_back(&a);
  std::vector<fs::path> cached(assets.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    Packing p = packing_for(order[i]->key, quality);
    std::string name = hex(sha256(order[i]->bytes)) + "-" + std::to_string(p.quality) + "-" +
                       std::to_string(static_cast<int>(p.mode)) + ".br";
    used.insert(name);
    cached[i] = cache / name;
  }
  std::vector<std::size_t> todo;
  for (std::size_t i = 0; i < order.size(); ++i) todo.push_back(i);
  std::sort(todo.begin(), todo.end(),
            [&](std::size_t x, std::size_t y) { return order[x]->bytes.size() > order[y]->bytes.size(); });

  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::string failure;
  auto work = [&] {
    try {
      for (std::size_t n; (n = next.fetch_add(1)) < todo.size();) {
        std::size_t i = todo[n];
        Asset& a = *order[i];
        std::error_code ec;
        if (fs::is_regular_file(cached[i], ec)) {
          a.compressed = read_file(cached[i]);
          continue;
        }
        Packing p = packing_for(a.key, quality);
        std::size_t size = BrotliEncoderMaxCompressedSize(a.bytes.size());
        if (size == 0) size = a.bytes.size() + 1024;
        a.compressed.resize(size);
        if (!BrotliEncoderCompress(p.quality, BROTLI_DEFAULT_WINDOW, p.mode, a.bytes.size(),
                                   reinterpret_cast<const uint8_t*>(a.bytes.data()), &size,
                                   reinterpret_cast<uint8_t*>(a.compressed.data()))) {
          throw Failure("brotli refused to compress " + a.source.string());
        }
        a.compressed.resize(size);
        write_if_changed(cached[i], a.compressed);
      }
    } catch (const std::exception& e) {
      std::lock_guard lock(mutex);
      failure = e.what();
      next = todo.size();
    }
  };
  unsigned threads = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(), order.size()));
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (auto& t : pool) t.join();
  if (!failure.empty()) throw Failure(failure);

  for (const auto& entry : fs::directory_iterator(cache)) {
    if (!used.count(entry.path().filename().string())) fs::remove(entry.path());
  }
}

std::string cpp_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f || c == '?') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string generate_source(const std::vector<Asset>& assets, const Digests& digests, const fs::path& blob,
                            const std::string& table_digest) {
  std::ostringstream s;
  s << "// Generated by tbn_asset_tool from app/src and app/vendor.json; edit those, not this.\n"
    << "#include <string_view>\n\n#include \"platform/assets.h\"\n\n"
    << "// The blob of brotli streams, read straight from the file the tool wrote.\n"
    << "asm(\".section .rodata.tbn_assets,\\\"a\\\",@progbits\\n\"\n"
    << "    \".balign 16\\n\"\n"
    << "    \".globl tbn_assets_blob\\n\"\n"
    << "    \".hidden tbn_assets_blob\\n\"\n"
    << "    \".type tbn_assets_blob, @object\\n\"\n"
    << "    \"tbn_assets_blob:\\n\"\n"
    << "    \".incbin \\\"\" " << cpp_string(blob.string()) << " \"\\\"\\n\"\n"
    << "    \".byte 0\\n\"\n"
    << "    \".size tbn_assets_blob, .-tbn_assets_blob\\n\"\n"
    << "    \".previous\\n\");\n\n"
    << "extern \"C\" const unsigned char tbn_assets_blob[];\n\n"
    << "namespace tbn::platform {\nnamespace {\n\nusing namespace std::string_view_literals;\n\n"
    << "const AssetEntry entries[] = {\n";
  std::size_t offset = 0;
  for (const auto& a : assets) {
    s << "    {" << cpp_string(a.key) << "sv, tbn_assets_blob + " << offset << ", " << a.compressed.size()
      << ", " << a.bytes.size() << "},\n";
    offset += a.compressed.size();
  }
  s << "};\n\n";
  auto digest_array = [&](const std::string& name, const std::vector<std::string>& list) {
    if (list.empty()) return;
    s << "const std::string_view " << name << "[] = {\n";
    for (const auto& d : list) s << "    " << cpp_string(d) << "sv,\n";
    s << "};\n\n";
  };
  digest_array("script_digests", digests.scripts);
  int n = 0;
  for (const auto& [page, list] : digests.pages) digest_array("page_" + std::to_string(n++), list);
  s << "const PageScripts pages[] = {\n";
  n = 0;
  for (const auto& [page, list] : digests.pages) {
    std::string name = "page_" + std::to_string(n++);
    s << "    {" << cpp_string(page) << "sv, "
      << (list.empty() ? "{}" : "std::span<const std::string_view>(" + name + ")") << "},\n";
  }
  s << "};\n\n}  // namespace\n\n"
    << "const AssetTableData embedded_asset_data = {\n"
    << "    entries,\n    " << (digests.scripts.empty() ? "{}" : "script_digests") << ",\n    pages,\n    "
    << cpp_string(table_digest) << "sv,\n};\n\n}  // namespace tbn::platform\n";
  return s.str();
}

std::string depfile_path(const fs::path& p) {
  std::string out;
  for (char c : p.string()) {
    if (c == ' ' || c == '#') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

int run(int argc, char** argv) {
  auto started = std::chrono::steady_clock::now();
  Options o = parse_options(argc, argv);
  Inputs in;
  add_source_files(o, in);
  add_bundle(o, in);
  add_built_pages(o, in);
  add_vendor_files(o, in);
  std::sort(in.assets.begin(), in.assets.end(), [](const Asset& a, const Asset& b) { return a.key < b.key; });
  for (std::size_t i = 1; i < in.assets.size(); ++i) {
    if (in.assets[i].key == in.assets[i - 1].key) {
      throw Failure("two files give the key " + in.assets[i].key + ": " + in.assets[i - 1].source.string() +
                    " and " + in.assets[i].source.string());
    }
  }
  if (std::none_of(in.assets.begin(), in.assets.end(),
                   [](const Asset& a) { return a.key == "/index.html"; })) {
    throw Failure(o.src.string() + " has no index.html, the page every unknown path ends on");
  }

  Digests digests;
  auto problems = check_references(in.assets, digests);
  if (!problems.empty()) {
    for (const auto& p : problems) std::cerr << "assets: " << p << "\n";
    std::cerr << "assets: " << problems.size() << " reference(s) to files the asset table lacks\n";
    return 1;
  }

  compress_all(in.assets, o.quality, o.out / "cache");

  std::string blob;
  std::size_t raw = 0;
  for (const auto& a : in.assets) {
    blob += a.compressed;
    raw += a.bytes.size();
  }
  std::string keyed;
  for (const auto& a : in.assets) keyed += a.key + '\0' + sha256(a.compressed);
  std::string table_digest = hex(sha256(keyed));

  fs::create_directories(o.out);
  fs::path blob_path = fs::absolute(o.out / "assets.bin");
  fs::path cpp_path = fs::absolute(o.out / "asset_table.cpp");
  write_if_changed(blob_path, blob);
  write_if_changed(cpp_path, generate_source(in.assets, digests, blob_path, table_digest));

  if (!o.depfile.empty()) {
    std::sort(in.watched.begin(), in.watched.end());
    std::string dep = depfile_path(cpp_path) + ":";
    for (const auto& w : in.watched) dep += " \\\n  " + depfile_path(fs::absolute(w));
    write_if_changed(o.depfile, dep + "\n");
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  std::cout << "assets: " << in.assets.size() << " files, " << raw << " bytes, " << blob.size()
            << " compressed, " << digests.scripts.size() << " scripts, in " << ms.count() << " ms\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "assets: " << e.what() << "\n";
  }
  return 1;
}
