/*
 * Runs Presence through a table of passes on one fake clock and one DiscordIpc, and checks after
 * each what a peer in a temporary folder has received. The rows lean on one another: connection,
 * shown text, request number and elapsed time carry over, so a row that is moved or given another
 * advance shifts what the later rows should expect.
 */
#include <gtest/gtest.h>

#include "desktop/discord.h"
#include "fakes/discord_peer.h"
#include "support/temp_dir.h"

namespace tbn::discord {
namespace {

using Peer = testing::DiscordPeer;

// Each row is one pass, after the fake clock moved on by `advance` seconds.
struct Row {
  const char* name;
  int advance;
  bool listening;
  bool on;
  bool told;
  bool connected;
  std::size_t frames;  // all the peer has been sent so far
  const char* sent;    // what the pass sent: "", "activity", "the same", "another", "null"
};

TEST(DiscordPresence, APassConnectsShowsResendsRotatesClearsAndLetsGoOnTheClock) {
  // Added up, the advances put the first showing at 35 s. The pass at 330 s comes 295 s after it
  // and sends nothing; the pass at 340 s comes 305 s after it and sends the text again.
  const Row rows[] = {
      {"first run, Discord not up", 0, false, true, false, false, 0, ""},
      {"up, but under 30 s since the try", 10, true, true, false, false, 0, ""},
      {"the retry connects and shows nothing", 20, true, true, false, true, 1, ""},
      {"kept on: shown at once", 5, true, true, true, true, 2, "activity"},
      {"unchanged", 15, true, true, true, true, 2, ""},
      {"unchanged under 300 s", 280, true, true, true, true, 2, ""},
      {"unchanged for 300 s: sent again", 10, true, true, true, true, 3, "the same"},
      {"900 s on: another text", 600, true, true, true, true, 4, "another"},
      {"turned off: cleared, then let go", 15, true, false, true, false, 5, "null"},
      {"off: nothing more", 15, true, false, true, false, 5, ""},
      {"on again", 15, true, true, true, true, 7, "activity"},
      {"Discord gone: the resend finds out", 300, false, true, true, false, 0, ""},
  };
  testing::TempDir dir;
  FakeClock clock(1765000000);
  IpcSettings settings;
  settings.client_id = "1000000000000000042";
  settings.pid = 99;
  settings.folders = [folder = dir.path()] { return std::vector<std::filesystem::path>{folder}; };
  DiscordIpc ipc(settings);
  Presence presence(ipc, clock, PresenceTimings{});
  std::optional<Peer> peer;
  Json shown;
  std::uint64_t nonce = 0;
  for (const Row& row : rows) {
    clock.advance(std::chrono::seconds(row.advance));
    if (row.listening && !peer) peer.emplace(dir.path(), 0);
    // Dropping the peer drops its list of frames too, so the last row expects 0 after the 7 before
    // it.
    if (!row.listening) peer.reset();
    state::State s;
    s.discord = {row.on, false, row.told};
    EXPECT_EQ(presence.pass(s), row.connected) << row.name;
    const auto frames = peer ? peer->frames() : std::vector<Peer::Received>{};
    ASSERT_EQ(frames.size(), row.frames) << row.name;
    const std::string sent = row.sent;
    if (sent.empty()) continue;
    const Json& request = frames.back().payload;
    // The numbers run on across connections and a pass that sends nothing uses none up, so the
    // showing after the reconnect carries 5, not 1.
    EXPECT_EQ(request["nonce"], std::to_string(++nonce)) << row.name;
    const Json activity = request["args"]["activity"];
    if (sent == "null") {
      EXPECT_TRUE(activity.is_null()) << row.name;
      EXPECT_TRUE(peer->wait_closed(0)) << row.name;
      continue;
    }
    ASSERT_TRUE(activity.is_object()) << row.name;
    EXPECT_EQ(activity["state"], "(idle)") << row.name;
    if (sent == "the same") {
      EXPECT_EQ(activity, shown) << row.name;
    } else if (sent == "another") {
      EXPECT_NE(activity["details"], shown["details"]) << row.name;
    }
    shown = activity;
  }
}

}  // namespace
}  // namespace tbn::discord
