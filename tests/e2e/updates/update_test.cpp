// Updating through the harness against the fake site: the launch check finds a release, the
// download is signed with the minisign command-line tool, and the harness puts the program inside
// over its --program file, starts it with its own arguments and ends.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_site.h"
#include "fakes/xplane_peer.h"
#include "support/build_paths.h"
#include "support/keyring.h"
#include "support/process.h"
#include "support/zip_fixture.h"

namespace {

using namespace tbn::testing;

// Plays a whole release: each test gets its own minisign key pair and a stand-alone program file
// with known text, which shows later whether it was replaced. offer zips, signs and publishes a
// version, and must come before start, as the harness checks once at launch. start hands over the
// public key and the program's path. The program in the archive is the argument recorder, so an
// install that worked leaves a file with the arguments it was given.
class UpdatesThroughTheHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site.listening());
    // minisign writes its keys into this folder and doesn't make it.
    fs::create_directories(signing);
    fs::create_directories(program.parent_path());
    // -W leaves the secret key without a password, so neither this nor the signing in offer stops
    // to ask for one.
    command_output("minisign -G -W -p " + (signing / "key.pub").string() + " -s " + (signing / "key.sec").string());
    // The whole key file in base64, with -w0 to keep it on one line, as it is passed as an
    // argument.
    key = command_output("base64 -w0 " + (signing / "key.pub").string());
    // Empty when the tool is missing or failed; without a key no update could be checked.
    ASSERT_FALSE(key.empty());
    write_file(program, "the old program");
  }

  // The release's archive, signed with the CLI, offered as this version.
  void offer(const std::string& version) {
    const fs::path archive = signing / "tailbeacon.zip";
    ASSERT_TRUE(write_zip(archive, {{"tailbeacon", read_file(args_recorder_path())}}));
    // The text after -t is minisign's trusted comment, which the signature covers, so the version
    // is signed along with the archive.
    command_output("minisign -S -s " + (signing / "key.sec").string() + " -m " + archive.string() +
                   " -t 'version:" + version + "'");
    // minisign puts the signature beside the archive, under its name with .minisig added.
    const std::string signature = command_output("base64 -w0 " + archive.string() + ".minisig");
    // Read after the signing from the same file, so the bytes served are the bytes signed.
    site.otherwise("/downloads/tailbeacon.zip", FakeSite::Answer::json(200, read_file(archive)));
    // The version goes out with a leading v, which the harness takes off: "v0.5.2-beta.1" shows in
    // the State as "0.5.2-beta.1".
    site.otherwise("/api/update",
                   FakeSite::Answer::json(200, Json{{"version", "v" + version},
                                                    {"notes", "Faster maps"},
                                                    {"pub_date", "2026-12-01T10:00:00Z"},
                                                    {"platforms",
                                                     {{"linux-x86_64-zip",
                                                       {{"url", site.base() + "/downloads/tailbeacon.zip"},
                                                        {"signature", signature}}}}}}
                                                   .dump()));
  }

  Process start(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {harness_path(), "--site=" + site.base(), "--update-key=" + key,
                                     "--program=" + program.string(), "--kept-for-the-new-copy"};
    args.insert(args.end(), more.begin(), more.end());
    // The variable is set for the harness and reaches the recorder because a started program
    // inherits its environment.
    return Process(args, folders, {"TBN_RECORDED_ARGS=" + recorded.string()});
  }
  std::string logs() const { return read_file(folders.log_file()) + read_file(folders.errors()); }

  Folders folders;
  FakeSite site;
  // These paths are built from folders, so folders has to stay declared above them: members are
  // initialised in the order of declaration.
  fs::path signing = folders.home() / "signing";
  fs::path program = folders.home() / "bin" / "tailbeacon";
  fs::path recorded = folders.home() / "recorded.txt";
  std::string key;
};

TEST_F(UpdatesThroughTheHarness, AReleaseFoundAtLaunchReplacesTheProgramAndStartsIt) {
  offer("0.5.2-beta.1");
  Process harness = start();
  // Nothing was asked of the harness yet: the update shows up from the check at launch.
  const auto found = state_when(harness, [](const Json& s) { return !s.at("update").is_null(); });
  ASSERT_TRUE(found);
  EXPECT_EQ(found->at("update").dump(),
            R"({"version":"0.5.2-beta.1","current":"0.5.1","notes":"Faster maps","progress":null,"error":null})");
  EXPECT_NE(logs().find("updates: 0.5.2-beta.1 is out (this is 0.5.1)"), std::string::npos);
  const auto asked = site.requests_to("/api/update");
  // One check, and without an Authorization header.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].header("Accept"), "application/json");
  EXPECT_FALSE(asked[0].header("Authorization"));

  harness.send(R"({"window":"main","invoke":"install_update","args":{}})");
  std::vector<double> progress;
  // Gathers progress on the side while it waits for the install's answer, as the steps show only
  // in the State events sent before it. update is no longer null here, which reading its progress
  // needs.
  harness.json_line([&progress](const Json& line) {
    if (line.value("event", "") == "state" && !line.at("payload").at("update").at("progress").is_null())
      progress.push_back(line.at("payload").at("update").at("progress").get<double>());
    return line.value("invoke", "") == "install_update";
  });
  EXPECT_EQ(harness.wait(), 0);

  // Without this, back below would read from an empty vector.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 1.0);
  for (std::size_t i = 0; i < progress.size(); ++i) {
    EXPECT_EQ(progress[i] * 100, std::round(progress[i] * 100)) << progress[i];
    // Strictly rising, so no step is sent twice; the first has none before it to compare with.
    if (i > 0) {
      EXPECT_GT(progress[i], progress[i - 1]);
    }
  }
  // Compares digests, so a mismatch prints two short lines and not two programs.
  EXPECT_EQ(command_output("sha256sum < " + program.string()),
            command_output(std::string("sha256sum < ") + args_recorder_path()));
  // Adding the owner's execute bit changes nothing only if it is already set.
  EXPECT_TRUE(fs::status(program).permissions() == (fs::status(program).permissions() | fs::perms::owner_exec));
  // The new program runs by itself after the harness has ended, so this looks for its file for up
  // to 200 times 50 ms, ten seconds. The recorder renames the file into place, so once it exists
  // it is whole.
  for (int i = 0; i < 200 && !fs::exists(recorded); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The harness's site, key and program options aren't passed on, only the argument it was given
  // for the new copy.
  EXPECT_EQ(read_file(recorded), "--kept-for-the-new-copy\n");
  EXPECT_NE(logs().find("updates: 0.5.2-beta.1 downloaded, installing"), std::string::npos);
  EXPECT_EQ(logs().find("main: ended with exit code"), std::string::npos) << "no exit steps";
  EXPECT_FALSE(site.requests_to("/downloads/tailbeacon.zip").at(0).header("Authorization"));
}

TEST_F(UpdatesThroughTheHarness, QuittingDuringADownloadThatNeverAnswersCancelsItAndEnds) {
  offer("0.5.2-beta.1");
  FakeSite::Answer stalled = FakeSite::Answer::json(200, "never sent");
  stalled.delay = std::chrono::minutes(10);
  // Takes the place of the archive that offer put at this path, so the update is still found but
  // its download stalls.
  site.otherwise("/downloads/tailbeacon.zip", stalled);
  Process harness = start();
  ASSERT_TRUE(state_when(harness, [](const Json& s) { return !s.at("update").is_null(); }));
  harness.send(R"({"window":"main","invoke":"install_update","args":{}})");
  // The download must be under way before the input closes, or there would be nothing to cancel.
  ASSERT_TRUE(
      FakeSite::wait_until([this] { return !site.requests_to("/downloads/tailbeacon.zip").empty(); }));

  harness.close_input();
  // Well short of the download's 60 s without a byte, which would end it too.
  EXPECT_EQ(harness.wait(std::chrono::seconds(20)), 0);
  EXPECT_NE(logs().find("link: the transfer was cancelled as the program closes"), std::string::npos);
  EXPECT_NE(logs().find("main: ended with exit code 0"), std::string::npos);
  // A download cut short leaves the program as it was.
  EXPECT_EQ(read_file(program), "the old program");
}

TEST_F(UpdatesThroughTheHarness, NothingIsInstalledInFlightOrWhenNothingWasFound) {
  site.otherwise("/api/update", FakeSite::Answer::json(204, ""));
  {
    Process harness = start();
    // The State's update is null both before the check and after one that finds nothing, so the
    // log is what tells that it is done. Waits up to 400 times 50 ms, twenty seconds.
    for (int i = 0; i < 400 && logs().find("updates: this is the newest") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ask(harness, "install_update").value("error", ""), "There's no update to install");
    EXPECT_TRUE(state_of(harness).value_or(Json()).at("update").is_null());
    harness.close_input();
    EXPECT_EQ(harness.wait(), 0);
  }
  // Replaces the empty answer above, so the next harness, on the same folders, finds a release.
  offer("0.5.2-beta.1");
  XplanePeer peer;
  ASSERT_TRUE(peer.bound());
  peer.set(kAirborneOverZurich);
  Process harness = start({"--xplane=127.0.0.1:" + std::to_string(peer.port())});
  // Waits for both: without the update the refusal would be for that, and without the flight the
  // install would go ahead.
  const auto ready = state_when(harness, [](const Json& s) {
    return !s.at("update").is_null() && !s.at("logbook").at("flight").is_null();
  });
  ASSERT_TRUE(ready);
  EXPECT_EQ(ask(harness, "install_update").value("error", ""),
            "it waits till you've landed and parked, as the app closes while it installs");
  // The refusal leaves the update as it was, with no progress or error set in it.
  EXPECT_EQ(state_of(harness).value_or(Json()).at("update"), ready->at("update"));
  EXPECT_TRUE(site.requests_to("/downloads/tailbeacon.zip").empty());
  EXPECT_EQ(read_file(program), "the old program");
  harness.close_input();
  EXPECT_EQ(harness.wait(), 0);
}

}  // namespace
