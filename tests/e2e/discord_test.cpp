// Discord rich presence through the harness as a process, with the fake Discord client listening in
// the process's runtime folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "build_settings.h"
#include "fakes/discord_peer.h"
#include "support/build_paths.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;
using Json = nlohmann::json;

// The harness is started with a discord.json already in place and connects to a fake Discord
// client, which records the frames it gets. The first test follows one connection in order:
// handshake, activity, cleared activity, close. It turns the setting off by command in between and
// compares the frames, the state and the file. The second starts no client and checks that the log
// stays silent about it. The site address given on the command line comes back in the activity's
// button and image.
const std::string kSite = "http://127.0.0.1:9";
const std::vector<std::string> kIdleTexts = {
    "Rushing through security", "Planespotting before the flight", "Waiting for a coffee",
    "Thinking of where to fly", "Recording out the window",        "Checking the departures board",
    "Browsing the duty free",   "Hunting for a plug at the gate",  "Watching the planes from the terminal"};

void write_setting(const Folders& folders, const std::string& text) {
  fs::create_directories(folders.data());
  std::ofstream(folders.data() / "discord.json") << text;
}

TEST(Discord, ShownOnceChosenThenClearedAndLetGoWhenTurnedOff) {
  Folders folders;
  write_setting(folders, R"({"on":true,"told":true})");
  DiscordPeer peer(folders.run(), 1);
  Process harness({harness_path(), "--site=" + kSite}, folders);
  ask(harness, "set_sharing", {{"on", false}});

  // In Discord's local protocol the handshake has opcode 0 and must come before any command, which
  // has opcode 1.
  ASSERT_TRUE(peer.wait_frames(2));
  auto frames = peer.frames();
  EXPECT_EQ(frames[0].opcode, 0u);
  EXPECT_EQ(frames[0].payload, Json({{"client_id", tbn::build::discord_app_id}, {"v", 1}}));
  EXPECT_EQ(frames[1].opcode, 1u);
  const Json& first = frames[1].payload;
  EXPECT_EQ(first["cmd"], "SET_ACTIVITY");
  EXPECT_EQ(first["nonce"], "1");
  EXPECT_EQ(first["args"]["pid"], harness.pid());
  const Json& activity = first["args"]["activity"];
  EXPECT_EQ(activity["state"], "(idle)");
  EXPECT_EQ(activity["buttons"], Json::parse(R"([{"label":"Get Tailbeacon","url":")" + kSite + R"("}])"));
  EXPECT_EQ(activity["assets"]["large_image"], kSite + "/assets/discord-icon.png");
  // Which idle text is shown isn't fixed, so any of the nine will do.
  EXPECT_NE(std::find(kIdleTexts.begin(), kIdleTexts.end(), activity["details"]), kIdleTexts.end())
      << activity["details"];
  ASSERT_TRUE(state_when(harness, [](const Json& s) { return s["discord"]["connected"] == true; }));

  EXPECT_TRUE(ask(harness, "set_discord", {{"on", false}})["answer"].is_null());
  ASSERT_TRUE(peer.wait_frames(3));
  frames = peer.frames();
  // A null activity takes the presence off the profile. The nonce has gone from 1 to 2, one step
  // for each command sent; the handshake has none.
  EXPECT_EQ(frames[2].payload.dump(), R"({"args":{"activity":null,"pid":)" + std::to_string(harness.pid()) +
                                          R"(},"cmd":"SET_ACTIVITY","nonce":"2"})");
  EXPECT_TRUE(peer.wait_closed(0));
  // Only "on" changes; "told" keeps the value it was stored with.
  EXPECT_EQ(read_file(folders.data() / "discord.json"), R"({"on":false,"told":true})");
  const auto off = state_when(harness, [](const Json& s) { return s["discord"]["connected"] == false; });
  ASSERT_TRUE(off);
  EXPECT_EQ((*off)["discord"].dump(), R"({"on":false,"connected":false,"told":true})");
  harness.close_input();
  EXPECT_EQ(harness.wait(), 0);
}

TEST(Discord, WithNobodyListeningNothingIsLogged) {
  Folders folders;
  write_setting(folders, R"({"on":true,"told":true})");
  Process harness({harness_path(), "--site=" + kSite}, folders);
  EXPECT_TRUE(ask(harness, "set_discord", {{"on", true}})["answer"].is_null());
  EXPECT_TRUE(state_when(harness, [](const Json& s) { return s["discord"]["told"] == true; }));
  harness.close_input();
  EXPECT_EQ(harness.wait(), 0);
  // Read after the process has ended, so that a late line would be found too.
  EXPECT_EQ(read_file(folders.log_file()).find("discord:"), std::string::npos);
}

}  // namespace
