/*
 * Follows an update from the endpoint's answer to the program file on disk. The first tests take
 * the steps one by one as plain functions: ordering versions, reading the answer, counting
 * percents, verifying the signature and unpacking the archive. The Updater tests then run
 * check_now and install_update against a fake site, where a check has to put a release in the
 * state before an install has anything to fetch. Signatures, key and payload come from fixture
 * files, while archives are zipped in memory.
 */
#include "updates/update.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <compare>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/state.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/record.h"
#include "core/runtime.h"
#include "fakes/fake_site.h"
#include "net/site.h"
#include "platform/headless_shell.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "updates/update_archive.h"
#include "updates/update_signature.h"
#include "updates/update_version.h"

namespace tbn::updates {
namespace {

namespace fs = std::filesystem;
using testing::FakeSite;

// Climbs from this source file through updates and unit to tests, so moving the file to another
// depth breaks the lookup. It rests on the path the compiler put in __FILE__, which must still be
// reachable when the tests run.
fs::path fixtures() {
  return fs::path(__FILE__).parent_path().parent_path().parent_path() / "fixtures" / "updates";
}

// Read as binary so that the payload's bytes arrive unchanged. A missing file gives an empty
// string here, and shows up later as a key or signature that can't be read.
std::string fixture(const std::string& name) {
  std::ifstream in(fixtures() / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A text that doesn't parse marks the test as failed but still gives a default version, so the
// remaining comparisons run.
app::Version version(std::string_view text) {
  auto v = parse_release_version(text);
  EXPECT_TRUE(v) << text;
  return v.value_or(app::Version{});
}

TEST(ReleaseVersion, OrdersBySemanticVersionPrecedence) {
  // The position in this list is the expected rank, so a new entry must go in its exact place.
  // Numeric parts compare as numbers, which puts beta.2 before beta.11 and 0.5.2 before 0.10.0.
  // Build metadata counts as well, though semantic versioning itself leaves it out of precedence:
  // 0.5.1 comes before 0.5.1+build.1.
  const std::vector<std::string> ascending = {
      "0.5.0",          "0.5.1-alpha",   "0.5.1-alpha.1", "0.5.1-alpha.beta", "0.5.1-beta",
      "0.5.1-beta.2",   "0.5.1-beta.11", "0.5.1-rc.1",    "0.5.1",            "0.5.1+build.1",
      "0.5.1+build.2",  "v0.5.2-beta.1", "0.5.2",         "0.10.0",           "1.0.0",
  };
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      // Comparing the indexes gives the wanted ordering for every pair, both ways round and for
      // each version against itself.
      EXPECT_EQ(compare_versions(version(ascending[i]), version(ascending[j])), i <=> j)
          << ascending[i] << " against " << ascending[j];
    }
  }
  EXPECT_EQ(version_text(version("vv0.5.2-beta.1+7")), "0.5.2-beta.1+7");
}

TEST(ReleaseVersion, RefusesWhatIsNoSemanticVersion) {
  for (std::string_view text : {"", "v", "0.5", "0.5.1.2", "01.5.1", "0.5.1-", "0.5.1-beta..1", "0.5.1-01",
                                "0.5.1-beta_1", "0.5.1+", "0.5.1+a+b", " 0.5.1", "0.5.x"}) {
    EXPECT_FALSE(parse_release_version(text)) << text;
  }
}

TEST(UpdateAnswer, ReadsTheReleaseOrSaysWhyNot) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string outcome;  // "none", the download's address, or a part of the failure
  };
  const std::string sig = R"("signature":"c2ln")";
  // The version is weighed before the download is looked for: with a Windows build alone, 0.5.2 is
  // a failure but 0.5.1, already running, is simply no update. The "-zip" platform entry wins over
  // the plain one, "name" stands in for a missing "version", and an address without a signature
  // counts as no download. A publishing date must be a real day, so 30 February is refused.
  const std::vector<Case> cases = {
      {204, "", "none"},
      {200, R"({"version":"v0.5.2-beta.1","url":"https://x/a.zip",)" + sig + "}", "https://x/a.zip"},
      {200, R"({"name":"0.5.2","url":"https://x/n.zip",)" + sig + "}", "https://x/n.zip"},
      {200, R"({"version":"0.5.1","url":"https://x/a.zip",)" + sig + "}", "none"},
      {200, R"({"version":"0.5.1-beta.1","url":"https://x/a.zip",)" + sig + "}", "none"},
      {200, R"({"version":"0.5.2","platforms":{"linux-x86_64":{"url":"https://x/p.zip",)" + sig + "}}}",
       "https://x/p.zip"},
      {200,
       R"({"version":"0.5.2","platforms":{"linux-x86_64":{"url":"https://x/p.zip",)" + sig +
           R"(},"linux-x86_64-zip":{"url":"https://x/z.zip",)" + sig + "}}}",
       "https://x/z.zip"},
      {200, R"({"version":"0.5.2","platforms":{"windows-x86_64":{"url":"https://x/w",)" + sig + "}}}",
       "no download for this platform"},
      {200, R"({"version":"0.5.1","platforms":{"windows-x86_64":{"url":"https://x/w",)" + sig + "}}}", "none"},
      {200, R"({"version":"0.5.2"})", "neither platforms nor a download address"},
      {200, R"({"version":"0.5.2","url":"https://x/a.zip"})", "neither platforms nor a download address"},
      {200, R"({"version":"0.5.2","pub_date":"yesterday","url":"https://x/a.zip",)" + sig + "}", "date"},
      {200, R"({"version":"0.5.2","pub_date":"2026-02-30T10:00:00Z","url":"u",)" + sig + "}", "date"},
      {200, R"({"version":"0.5.2","pub_date":"2026-12-01T10:00:00.25+01:00","url":"u",)" + sig + "}", "u"},
      {200, R"({"version":"five","url":"u",)" + sig + "}", "isn't a version"},
      {200, R"({"url":"u",)" + sig + "}", "names no version"},
      {200, "not json", "isn't a JSON object"},
      {500, "", "no valid release came from the update endpoint (500 Internal Server Error)"},
      {302, "", "(302 Found)"},
  };
  const auto running = version("0.5.1");
  for (const Case& c : cases) {
    const auto read = read_update_answer(c.status, c.body, running);
    if (!read.ok()) {
      EXPECT_NE(read.sentence().find(c.outcome), std::string::npos) << c.body << " -> " << read.sentence();
    } else {
      // A successful read can still hold no release, which the table writes as "none".
      EXPECT_EQ(read.value() ? read.value()->url : "none", c.outcome) << c.body;
    }
  }
  const auto notes = read_update_answer(200, R"({"version":"v0.5.2","notes":"Faster maps","url":"u",)" + sig + "}",
                                        running);
  ASSERT_TRUE(notes.ok() && notes.value());
  EXPECT_EQ(notes.value()->version, "0.5.2");
  EXPECT_EQ(notes.value()->notes, "Faster maps");
}

TEST(DownloadPercent, CountsWholePercentsOfAKnownSize) {
  using P = std::optional<unsigned>;
  EXPECT_EQ(download_percent(10, std::nullopt), P());
  // A size of zero is treated like an unknown one, as no share of it can be worked out.
  EXPECT_EQ(download_percent(10, 0), P());
  EXPECT_EQ(download_percent(0, 1000), P(0));
  // Percents are rounded down: 9 of 1000 is 0.9 percent and stays at 0, and 999 of 1000 stays at
  // 99, so 100 means that all the announced bytes have come.
  EXPECT_EQ(download_percent(9, 1000), P(0));
  EXPECT_EQ(download_percent(10, 1000), P(1));
  EXPECT_EQ(download_percent(999, 1000), P(99));
  EXPECT_EQ(download_percent(1000, 1000), P(100));
  EXPECT_EQ(download_percent(5000, 1000), P(100));
  // One byte short of the largest allowed download must still give 99, even though its exact share
  // is almost 100.
  EXPECT_EQ(download_percent(update_cap - 1, update_cap), P(99));
}

TEST(Signature, OnlyTheRightKeyOverTheWholeDownloadAndTheAnnouncedVersionPasses) {
  struct Case {
    std::string signature;
    std::string announced;
    bool change_a_byte;
    std::string outcome;  // empty when it verifies
  };
  // Each refusal is recognised by its own wording, so a row fails if the download is turned away
  // for another reason. The announced version may carry a leading v. A signature for 0.5.3 can't
  // be passed off as 0.5.2-beta.1, and one for the running 0.5.1 is refused although the
  // announcement agrees with it.
  const std::vector<Case> cases = {
      {"good", "0.5.2-beta.1", false, ""},
      {"good", "v0.5.2-beta.1", false, ""},
      {"legacy", "0.5.2-beta.1", false, ""},
      {"good", "0.5.2-beta.1", true, "doesn't match"},
      {"legacy", "0.5.2-beta.1", true, "doesn't match"},
      {"other-key", "0.5.2-beta.1", false, "another key"},
      {"later", "0.5.2-beta.1", false, "is for version 0.5.3, not 0.5.2-beta.1"},
      {"edited", "0.5.3", false, "changed after signing"},
      {"unversioned", "0.5.2-beta.1", false, "names no version"},
      {"running", "0.5.1", false, "isn't newer"},
  };
  const auto key = read_public_key(fixture("key.pub.b64"));
  ASSERT_TRUE(key.ok()) << key.sentence();
  std::string payload = fixture("payload.bin");
  for (const Case& c : cases) {
    const auto signature = read_signature(fixture(c.signature + ".sig.b64"));
    ASSERT_TRUE(signature.ok()) << c.signature;
    std::string bytes = payload;
    // Flips the lowest bit of the fourth byte, so the length stays the same and the contents alone
    // can give the change away.
    if (c.change_a_byte) bytes[3] ^= 1;
    const auto verified = verify_download(key.value(), signature.value(), bytes, c.announced, version("0.5.1"));
    EXPECT_EQ(verified.ok(), c.outcome.empty()) << c.signature;
    if (!verified.ok()) {
      EXPECT_NE(verified.sentence().find(c.outcome), std::string::npos) << verified.sentence();
    }
  }
}

TEST(Signature, RefusesKeysAndSignaturesThatCantBeRead) {
  const std::string good = fixture("good.sig.b64");
  for (std::string_view text : {std::string_view(""), std::string_view("not base64!"),
                                std::string_view(good).substr(0, good.size() / 2)}) {
    EXPECT_FALSE(read_signature(text).ok()) << text;
    EXPECT_FALSE(read_public_key(text).ok()) << text;
  }
  // A well-formed signature is no key, nor is a key a signature: being readable base64 isn't
  // enough for either.
  EXPECT_FALSE(read_public_key(good).ok());
  EXPECT_FALSE(read_signature(fixture("key.pub.b64")).ok());
}

// A program's first bytes as an ELF header gives them.
std::string elf(unsigned machine = 62, std::size_t size = 4096) {
  std::string bytes(size, '\0');
  // The literal is split because E is a hex digit and would otherwise be read as part of the
  // escape.
  bytes.replace(0, 4, "\x7f" "ELF");
  // The next fields mark a 64-bit, little-endian file of the shared-object type, which
  // position-independent programs use too.
  bytes[4] = 2;
  bytes[5] = 1;
  bytes[16] = 3;
  // The machine number is stored low byte first: 62 is x86-64 and 183 is 64-bit ARM, which the
  // archive test uses as the wrong kind of program.
  bytes[18] = static_cast<char>(machine & 0xFF);
  bytes[19] = static_cast<char>(machine >> 8);
  return bytes;
}

std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  // zip_close gives up the archive's reference to the target. This extra one keeps the buffer
  // alive so that the finished zip can be read back, and zip_source_free releases it at the end.
  zip_source_keep(target);
  zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
  for (const auto& [name, data] : entries) {
    // The last argument of 0 leaves the data with the caller. libzip reads it when the archive is
    // closed, so the entries must outlive zip_close, not just this loop.
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  }
  zip_close(archive);
  zip_source_open(target);
  // The size is found by seeking to the end. The position must then go back to the start, or the
  // read would give nothing.
  zip_source_seek(target, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(target);
  zip_source_seek(target, 0, SEEK_SET);
  std::string out(static_cast<std::size_t>(size), '\0');
  zip_source_read(target, out.data(), out.size());
  zip_source_close(target);
  zip_source_free(target);
  zip_error_fini(&error);
  return out;
}

TEST(Archive, GivesTheProgramInsideOnlyWhenItIsOne) {
  const std::string program = elf();
  const auto found = program_from_archive(zip_of({{"README", "hi"}, {"tailbeacon", program}}));
  ASSERT_TRUE(found.ok()) << found.sentence();
  EXPECT_EQ(found.value(), program);

  struct Case {
    std::string archive;
    std::string why;
  };
  // The refusals come in steps: not a zip, no entry of the right name, and an entry that isn't an
  // x86-64 ELF file. The shell script shows that the name alone isn't enough.
  const std::vector<Case> cases = {
      {"not a zip at all", "isn't a zip archive"},
      {zip_of({{"other", program}}), "holds no \"tailbeacon\""},
      {zip_of({{"tailbeacon", elf(183)}}), "isn't a Linux x86-64 program"},
      {zip_of({{"tailbeacon", "#!/bin/sh\nrm -rf ~\n"}}), "isn't a Linux x86-64 program"},
  };
  for (const Case& c : cases) {
    const auto refused = program_from_archive(c.archive);
    ASSERT_FALSE(refused.ok()) << c.why;
    EXPECT_NE(refused.sentence().find(c.why), std::string::npos) << refused.sentence();
  }
  // The limit is set one byte below the unpacked size. These 4096 bytes are nearly all zeros and
  // pack far smaller, so it is the program's size that counts and not the archive's.
  const auto big = program_from_archive(zip_of({{"tailbeacon", program}}), program.size() - 1);
  ASSERT_FALSE(big.ok());
  EXPECT_NE(big.sentence().find("too big"), std::string::npos);
}

// The updater of one program run against the fake site, replacing a program file of the test's.
class Updater : public ::testing::Test {
 protected:
  // The site must be listening before its address is handed out. The key, the program's path and
  // the store are all set before a test runs its first check, and the path leads into the
  // temporary folder, so an install can't touch a real program.
  void SetUp() override {
    ASSERT_TRUE(site.listening());
    net::set_site_url(site.base());
    set_update_key(fixture("key.pub.b64"));
    set_program_path(program);
    std::ofstream(program) << "the old program";
    app.manage<state::Store>();
  }
  void check() { testing::run_task(runtime, checked(app)); }
  // Each check manages Updates again before asking the site. The bool that comes back carries
  // nothing, and check() drops it.
  static boost::asio::awaitable<bool> checked(app::App& app) {
    app.manage<Updates>();
    co_await check_now(app);
    co_return true;
  }
  app::Result<void> install() { return testing::run_task(runtime, install_update(app)); }
  std::optional<state::UpdateView> view() { return app.state<state::Store>().snapshot().update; }
  std::string view_text() {
    const auto v = view();
    return v ? rec::to_text(*v) : "null";
  }
  // Publishes a release with the named fixture as its signature and runs a check at once, so a
  // following install() has something to work on. What the download address answers is up to the
  // test, which can therefore pair a signature with any bytes.
  void offer(const std::string& signature, const std::string& download = "/download/tailbeacon.zip") {
    site.otherwise("/api/update",
                   FakeSite::Answer::json(200, R"({"version":"v0.5.2-beta.1","notes":"Better maps","platforms":)"
                                               R"({"linux-x86_64-zip":{"url":")" +
                                                   site.base() + download + R"(","signature":")" +
                                                   fixture(signature + ".sig.b64") + R"("}}})"));
    check();
  }
  std::string program_now() {
    std::ifstream in(program);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The order of these members matters. The program's path is built from the folder, and the app
  // is given the shell, runtime and clock, so it is declared last and destroyed first.
  log::Capture capture;
  FakeSite site;
  testing::TempDir folder;
  fs::path program = folder.path() / "tailbeacon";
  platform::HeadlessShell shell;
  FakeClock clock;
  Runtime runtime{1, 2};
  app::App app{shell, runtime, clock};
};

TEST_F(Updater, ANewerReleaseIsKeptAndShownWithoutTheAccountsToken) {
  offer("good");
  EXPECT_TRUE(capture.contains("updates: 0.5.2-beta.1 is out (this is 0.5.1)"));
  EXPECT_EQ(view_text(),
            R"({"version":"0.5.2-beta.1","current":"0.5.1","notes":"Better maps","progress":null,"error":null})");
  const auto asked = site.requests_to("/api/update");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].method, "GET");
  EXPECT_EQ(asked[0].target, "/api/update");
  EXPECT_EQ(asked[0].header("Accept"), "application/json");
  // The request for the release must carry no sign of the account; the download is held to the
  // same rule in the test of failed downloads.
  EXPECT_FALSE(asked[0].header("Authorization"));
}

TEST_F(Updater, WhatIsNoUpdateLeavesTheStateAlone) {
  struct Case {
    FakeSite::Answer answer;
    std::string line;
  };
  const std::vector<Case> cases = {
      {FakeSite::Answer::json(204, ""), "updates: this is the newest"},
      {FakeSite::Answer::json(200, R"({"version":"0.5.1","url":"https://x","signature":"s"})"),
       "updates: this is the newest"},
      {FakeSite::Answer::json(500, ""),
       "updates: can't check: no valid release came from the update endpoint (500 Internal Server Error)"},
  };
  // The view is looked at after each answer, so neither a failed check nor an old version may
  // leave an update behind. The install at the end is then refused because there is nothing to
  // install.
  for (const Case& c : cases) {
    site.queue("/api/update", c.answer);
    check();
    EXPECT_TRUE(capture.contains(c.line)) << c.line;
    EXPECT_FALSE(view());
  }
  EXPECT_EQ(install().sentence(), nothing_refusal);
}

TEST_F(Updater, AFailedDownloadIsShownAndTriedAfreshNextTime) {
  offer("good", "/missing.zip");
  // The second round shows that a failure keeps the offer and that install() asks the site again:
  // the count of requests must rise with each attempt. The progress is null again by then, so the
  // view doesn't look like a download still under way.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    const auto result = install();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.sentence(), "the download was answered 404 Not Found");
    EXPECT_EQ(view_text(), R"({"version":"0.5.2-beta.1","current":"0.5.1","notes":"Better maps",)"
                                    R"("progress":null,"error":"the download was answered 404 Not Found"})");
    EXPECT_EQ(site.requests_to("/missing.zip").size(), static_cast<std::size_t>(attempt));
  }
  EXPECT_TRUE(capture.contains("updates: can't install 0.5.2-beta.1: the download was answered 404 Not Found"));
  const auto download = site.requests_to("/missing.zip").front();
  EXPECT_EQ(download.header("Accept"), "application/octet-stream");
  EXPECT_FALSE(download.header("Authorization"));
}

TEST_F(Updater, ADownloadThatDoesntVerifyLeavesTheProgramWhole) {
  struct Case {
    std::string signature;
    bool change_a_byte;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"other-key", false, "another key"},
      {"good", true, "doesn't match"},
      {"later", false, "is for version 0.5.3"},
      {"edited", false, "changed after signing"},
  };
  for (const Case& c : cases) {
    std::string payload = fixture("payload.bin");
    if (c.change_a_byte) payload[0] ^= 1;
    // The bytes are served with a plain 200, so the download itself succeeds and the refusal comes
    // from verifying it.
    site.otherwise("/download/tailbeacon.zip", FakeSite::Answer::json(200, payload));
    offer(c.signature);
    const auto result = install();
    ASSERT_FALSE(result.ok()) << c.signature;
    EXPECT_NE(result.sentence().find(c.error), std::string::npos) << result.sentence();
    EXPECT_EQ(program_now(), "the old program");
    // One entry in the folder means the old program alone is there, with no partial download or
    // half-written replacement beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
  }
  EXPECT_TRUE(capture.contains("updates: 0.5.2-beta.1 downloaded, installing"));
}

TEST_F(Updater, ProgressMovesOncePerWholePercentAndStaysAtOnePastTheAnnouncedSize) {
  // The update is put into the state by hand, with a progress of 0, so the sink can be tried
  // without a check or a download.
  set_update(app, {"0.5.2", "0.5.1", std::nullopt, 0.0, std::nullopt});
  struct Case {
    std::optional<std::uint64_t> announced;
    std::vector<std::size_t> pieces;
    std::vector<double> seen;  // the progress after each piece
  };
  // The pieces add up to 5, 10, 11, 20, 50, 500, 999, 1000 and 1200 bytes. Of 1000 announced, 11
  // is still one whole percent, and 1200 stays at 1. Without a usable size the progress remains 0.
  const std::vector<Case> cases = {
      {1000, {5, 5, 1, 9, 30, 450, 499, 1, 200}, {0, 0.01, 0.01, 0.02, 0.05, 0.5, 0.99, 1, 1}},
      {std::nullopt, {500, 500}, {0, 0}},
      {0, {500}, {0}},
  };
  for (const Case& c : cases) {
    // The cases share one state, so the progress goes back to 0 first, and a new sink starts its
    // byte count afresh.
    set_update_progress(app, 0.0, std::nullopt);
    DownloadSink sink(app);
    std::vector<double> seen;
    for (std::size_t n : c.pieces) {
      ASSERT_TRUE(sink.take(std::string(n, 'x'), c.announced));
      // A missing progress is recorded as -1, so it can't be mistaken for a real 0.
      seen.push_back(view()->progress.value_or(-1));
    }
    EXPECT_EQ(seen, c.seen);
  }
}

TEST_F(Updater, PlainHttpElsewhereThanLoopbackIsRefused) {
  site.otherwise("/api/update", FakeSite::Answer::json(200, R"({"version":"0.5.2","url":"http://example.com/a.zip",)"
                                                            R"("signature":")" + fixture("good.sig.b64") + R"("})"));
  check();
  // The refusal names the address and not a missing update, which shows that the check kept the
  // offer and that the address is judged when installing.
  const auto result = install();
  EXPECT_EQ(result.sentence(), "the download's address isn't https");
  EXPECT_EQ(program_now(), "the old program");
}

TEST_F(Updater, AnAnnouncedLengthOverTheCapFailsBeforeReading) {
  FakeSite::Answer huge = FakeSite::Answer::json(200, "x");
  // The body is a single byte, so the announced length alone, one byte over the cap, can cause the
  // refusal. No huge download has to be served.
  huge.announced = update_cap + 1;
  site.otherwise("/download/tailbeacon.zip", huge);
  offer("good");
  EXPECT_EQ(install().sentence(), "the download is bigger than 256 MiB");
}

}  // namespace
}  // namespace tbn::updates
