/*
 * Runs DiscordIpc against a fake Discord peer listening in a temporary folder. connect_discord
 * finds a socket, does the handshake and returns a pipe; send_activity takes that pipe by move and
 * gives it back while it's usable, or nothing once it's gone. A script tells the peer what to send
 * for a given connection and frame, and the captured log lines are checked along with the results.
 * The deadline in the settings bounds the wait for an answer, so the tests of hangs shorten it to
 * 100 ms.
 */
#include "desktop/discord_ipc.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>

#include "core/log.h"
#include "fakes/discord_peer.h"
#include "support/temp_dir.h"

namespace tbn::discord {
namespace {

using namespace std::chrono_literals;
using Peer = testing::DiscordPeer;
using Step = Peer::Step;

constexpr const char* kClientId = "1234567890123456789";

IpcSettings settings_in(const std::filesystem::path& folder,
                        std::chrono::steady_clock::duration deadline = 5s) {
  IpcSettings s;
  s.client_id = kClientId;
  s.pid = 4242;
  s.deadline = deadline;
  // The folder is captured by value because the settings outlive this call.
  s.folders = [folder] { return std::vector<std::filesystem::path>{folder}; };
  return s;
}

// The texts of the records written under "tailbeacon::discord".
std::vector<std::string> discord_lines(const log::Capture& capture) {
  std::vector<std::string> lines;
  for (const auto& r : capture.records())
    if (r.target == "tailbeacon::discord") lines.push_back(r.text);
  return lines;
}

Peer::Script answer_handshake(std::vector<Step> steps) {
  return [steps](int, std::size_t n, const Peer::Received&) { return n == 0 ? steps : std::vector<Step>{}; };
}

// READY to the handshake, then `steps` to the first request.
Peer::Script answer_request(std::vector<Step> steps) {
  return [steps](int c, std::size_t n, const Peer::Received& f) {
    return n == 1 ? steps : Peer::plain(c, n, f);
  };
}

TEST(DiscordIpc, LooksInTheRuntimeFolderThenTheTemporaryOnesThenThePackagedClients) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    std::vector<std::filesystem::path> folders;
  };
  // A runtime folder wins outright and brings the two packaged clients' folders below it. Without
  // one, a single temporary folder is used: the first of TMPDIR, TMP and TEMP that's set, or else
  // /tmp. An empty value counts as unset, which is why the third row ends at /t.
  const Case cases[] = {
      {{{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"TMPDIR", "/var/tmp"}},
       {"/run/user/1000", "/run/user/1000/app/com.discordapp.Discord", "/run/user/1000/snap.discord"}},
      {{{"TMPDIR", "/var/tmp"}, {"TMP", "/t"}}, {"/var/tmp"}},
      {{{"XDG_RUNTIME_DIR", ""}, {"TMP", "/t"}, {"TEMP", "/u"}}, {"/t"}},
      {{{"TEMP", "/u"}}, {"/u"}},
      {{}, {"/tmp"}},
  };
  for (const Case& c : cases) {
    auto got = socket_folders([&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(got, c.folders) << c.folders.front();
  }
}

TEST(DiscordIpc, ConnectsToTheFirstSocketThatTakesTheHandshakeAndSaysNothingOfTheOthers) {
  testing::TempDir dir;
  DiscordIpc ipc(settings_in(dir.path()));
  {
    // Nothing listens yet, and a search that finds no socket mustn't log anything.
    log::Capture capture;
    EXPECT_FALSE(ipc.connect_discord());
    EXPECT_TRUE(discord_lines(capture).empty());
  }
  // With number 0 missing, the search has to go on to 1.
  Peer peer(dir.path(), 1);
  log::Capture capture;
  auto pipe = ipc.connect_discord();
  ASSERT_TRUE(pipe);
  EXPECT_EQ(discord_lines(capture), std::vector<std::string>{"discord: connected (pipe 1)"});
  ASSERT_TRUE(peer.wait_frames(1));
  EXPECT_EQ(peer.frames()[0].opcode, 0u);
  EXPECT_EQ(peer.frames()[0].payload.dump(), R"({"client_id":"1234567890123456789","v":1})");
  EXPECT_FALSE(ipc.handshake_pending());
}

TEST(DiscordIpc, ASocketOfAnotherUserIsPassedOverSilently) {
  testing::TempDir dir;
  Peer theirs(dir.path(), 0);
  Peer ours(dir.path(), 1);
  auto s = settings_in(dir.path());
  // The first socket checked is turned down, and the second goes through the real check. The
  // counter sits behind a shared pointer because an atomic can't be captured by copy.
  auto checks = std::make_shared<std::atomic<int>>(0);
  s.peer_check = [checks](int fd) { return (*checks)++ > 0 && peer_is_ours(fd); };
  DiscordIpc ipc(s);
  log::Capture capture;
  ASSERT_TRUE(ipc.connect_discord());
  EXPECT_EQ(discord_lines(capture), std::vector<std::string>{"discord: connected (pipe 1)"});
  EXPECT_TRUE(theirs.wait_closed(0));
  // No frame may reach the other user's socket, so the check has to come before the handshake is
  // sent.
  EXPECT_TRUE(theirs.frames().empty());

  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  EXPECT_TRUE(peer_is_ours(ends[0]));
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST(DiscordIpc, AHandshakeThatIsRefusedClosesTheSocketAndSaysWhy) {
  const std::string big_ready = [] {
    std::string text = R"({"evt":"READY","pad":")";
    // Two bytes are left for the closing quote and brace, so the payload is exactly kMaxPayload
    // bytes long and must still be taken.
    text += std::string(kMaxPayload - text.size() - 2, 'x') + "\"}";
    return Peer::raw(1, text);
  }();
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string line;
  };
  // A frame that can be read but isn't READY under opcode 1 is reported with its opcode and
  // top-level message, which is empty when the payload isn't JSON. A close, or a frame that can't
  // be read, gives the read error's text instead. A ping doesn't count as the answer, so READY may
  // follow it.
  const Case cases[] = {
      {"a wrong opcode",
       {Peer::send_bytes(Peer::frame(4, {{"message", "what?"}}))},
       "discord: the handshake got 4: what?"},
      {"not READY",
       {Peer::send_bytes(Peer::frame(1, {{"evt", "ERROR"}, {"message", "Invalid Client ID"}}))},
       "discord: the handshake got 1: Invalid Client ID"},
      {"not JSON", {Peer::send_bytes(Peer::raw(1, "READY"))}, "discord: the handshake got 1: "},
      {"close with a message",
       {Peer::send_bytes(Peer::frame(2, {{"code", 4000}, {"message", "Invalid Client ID"}}))},
       "discord: the handshake failed: closed: Invalid Client ID"},
      {"close without one",
       {Peer::send_bytes(Peer::frame(2, {{"code", 4000}}))},
       "discord: the handshake failed: closed: "},
      {"too big",
       {Peer::send_bytes(Peer::header(1, kMaxPayload + 1))},
       "discord: the handshake failed: a frame too big"},
      {"a hang-up", {Peer::hang_up()}, "discord: the handshake failed: unexpected end of file"},
      {"exactly the limit", {Peer::send_bytes(big_ready)}, "discord: connected (pipe 0)"},
      {"a ping first",
       {Peer::send_bytes(Peer::frame(3, {{"p", 1}})), Peer::send_bytes(Peer::ready())},
       "discord: connected (pipe 0)"},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    Peer peer(dir.path(), 0, answer_handshake(c.steps));
    DiscordIpc ipc(settings_in(dir.path()));
    log::Capture capture;
    auto pipe = ipc.connect_discord();
    EXPECT_EQ(pipe.has_value(), c.line.starts_with("discord: connected")) << c.name;
    EXPECT_EQ(discord_lines(capture), std::vector<std::string>{c.line}) << c.name;
    // After a refusal nobody holds the pipe, so its socket must close; a successful one is still
    // open here.
    if (!pipe) {
      EXPECT_TRUE(peer.wait_closed(0)) << c.name;
    }
    EXPECT_FALSE(ipc.handshake_pending()) << c.name;
  }
}

TEST(DiscordIpc, AHungHandshakeStopsEveryAttemptTillItsAnswerComes) {
  testing::TempDir dir;
  Peer peer(dir.path(), 0, [](int c, std::size_t n, const Peer::Received& f) {
    if (c == 0) return std::vector<Step>{Peer::hold(), Peer::send_bytes(Peer::ready())};
    return Peer::plain(c, n, f);
  });
  DiscordIpc ipc(settings_in(dir.path(), 100ms));
  log::Capture capture;
  EXPECT_FALSE(ipc.connect_discord());
  EXPECT_EQ(discord_lines(capture),
            std::vector<std::string>{
                "discord: pipe 0 didn't answer the handshake (none's tried again till it has)"});
  EXPECT_TRUE(ipc.handshake_pending());
  // While the first handshake is pending, these attempts fail without opening a socket, so the
  // peer still counts one connection and the log stays at one line.
  EXPECT_FALSE(ipc.connect_discord());
  EXPECT_FALSE(ipc.connect_discord());
  EXPECT_EQ(peer.connections(), 1);
  EXPECT_EQ(discord_lines(capture).size(), 1u);

  // The late READY ends the worker, which closes its socket; then a new attempt goes through.
  peer.release();
  // The peer can see the close before the handshake stops counting as pending, so that has to be
  // polled as well before trying again.
  EXPECT_TRUE(peer.wait_closed(0));
  while (ipc.handshake_pending()) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(ipc.connect_discord());
  EXPECT_EQ(peer.connections(), 2);
}

TEST(DiscordIpc, RequestsCountTheirNoncesAcrossSettingAndClearing) {
  testing::TempDir dir;
  Peer peer(dir.path(), 0);
  DiscordIpc ipc(settings_in(dir.path()));
  auto pipe = ipc.connect_discord();
  ASSERT_TRUE(pipe);
  // The pipe is moved in and comes back as the result, so it has to be reassigned before the next
  // request.
  pipe = ipc.send_activity(std::move(*pipe), Json{{"details", "Climbing out"}});
  ASSERT_TRUE(pipe);
  pipe = ipc.send_activity(std::move(*pipe), std::nullopt);
  ASSERT_TRUE(pipe);
  // Three frames: the handshake, which has no nonce, then the two requests with 1 and 2. Clearing
  // sends a null activity.
  ASSERT_TRUE(peer.wait_frames(3));
  const auto frames = peer.frames();
  EXPECT_EQ(frames[1].opcode, 1u);
  EXPECT_EQ(
      frames[1].payload.dump(),
      R"({"args":{"activity":{"details":"Climbing out"},"pid":4242},"cmd":"SET_ACTIVITY","nonce":"1"})");
  EXPECT_EQ(frames[2].payload.dump(),
            R"({"args":{"activity":null,"pid":4242},"cmd":"SET_ACTIVITY","nonce":"2"})");
}

TEST(DiscordIpc, ARequestKeepsThePipeWhateverDiscordAnswers) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> lines;
  };
  // Unlike in the handshake, the error's text is looked for inside data; without it a fixed phrase
  // is logged. Payloads that aren't JSON and unexpected opcodes count as an answer and log
  // nothing, so one odd reply doesn't cost the connection.
  const Case cases[] = {
      {"an error with its text",
       {Peer::send_bytes(Peer::frame(1, {{"evt", "ERROR"}, {"data", {{"message", "nope"}}}}))},
       {"discord: nope"}},
      {"an error without",
       {Peer::send_bytes(Peer::frame(1, {{"evt", "ERROR"}, {"data", {{"code", 4000}}}}))},
       {"discord: it said no"}},
      {"an error without data",
       {Peer::send_bytes(Peer::frame(1, {{"evt", "ERROR"}}))},
       {"discord: it said no"}},
      {"not JSON", {Peer::send_bytes(Peer::raw(1, "?"))}, {}},
      {"another opcode", {Peer::send_bytes(Peer::frame(9, {{"evt", nullptr}}))}, {}},
      {"a ping first",
       {Peer::send_bytes(Peer::frame(3, {{"p", "q"}})), Peer::send_bytes(Peer::frame(1, {{"evt", nullptr}}))},
       {}},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    Peer peer(dir.path(), 0, answer_request(c.steps));
    DiscordIpc ipc(settings_in(dir.path()));
    auto pipe = ipc.connect_discord();
    ASSERT_TRUE(pipe) << c.name;
    log::Capture capture;
    EXPECT_TRUE(ipc.send_activity(std::move(*pipe), std::nullopt)) << c.name;
    EXPECT_EQ(discord_lines(capture), c.lines) << c.name;
  }
  testing::TempDir dir;
  Peer peer(
      dir.path(), 0,
      answer_request({Peer::send_bytes(Peer::frame(3, {{"p", "q"}})), Peer::send_bytes(Peer::ready())}));
  DiscordIpc ipc(settings_in(dir.path()));
  auto pipe = ipc.connect_discord();
  ASSERT_TRUE(pipe);
  ASSERT_TRUE(ipc.send_activity(std::move(*pipe), std::nullopt));
  ASSERT_TRUE(peer.wait_frames(3));
  // Frame 0 is the handshake and frame 1 the request, so the reply to the ping is the third.
  EXPECT_EQ(peer.frames()[2].opcode, 4u);
  EXPECT_EQ(peer.frames()[2].payload, Json({{"p", "q"}}));
}

TEST(DiscordIpc, ARequestThatFailsOrHangsGivesThePipeUpAndLeavesNoSocketOpen) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string line;
  };
  // The deadline is 100 ms and the message gives whole seconds, hence 0 s. In the silent row the
  // peer never answers, while the late answer waits for release.
  const Case cases[] = {
      {"a hang-up", {Peer::hang_up()}, "discord: gone (unexpected end of file)"},
      {"a close", {Peer::send_bytes(Peer::frame(2, {{"message", "bye"}}))}, "discord: gone (closed: bye)"},
      {"too big", {Peer::send_bytes(Peer::header(1, kMaxPayload + 1))}, "discord: gone (a frame too big)"},
      {"silence", {}, "discord: no answer in 0 s; trying again later"},
      {"a late answer",
       {Peer::hold(), Peer::send_bytes(Peer::frame(1, {{"evt", nullptr}}))},
       "discord: no answer in 0 s; trying again later"},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    Peer peer(dir.path(), 0, answer_request(c.steps));
    // A pipe isn't tied to the object that made it, so one with the usual deadline can connect and
    // another can send.
    DiscordIpc connecting(settings_in(dir.path()));
    auto pipe = connecting.connect_discord();
    ASSERT_TRUE(pipe) << c.name;
    // Only the request's wait is short, so a busy machine can't make the handshake miss it.
    DiscordIpc ipc(settings_in(dir.path(), 100ms));
    log::Capture capture;
    EXPECT_FALSE(ipc.send_activity(std::move(*pipe), Json{{"details", "x"}})) << c.name;
    EXPECT_EQ(discord_lines(capture), std::vector<std::string>{c.line}) << c.name;
    // Lets the held answer out after the request was given up. The connection must still end, or a
    // hang would leave a socket behind.
    peer.release();
    EXPECT_TRUE(peer.wait_closed(0)) << c.name;
  }
}

}  // namespace
}  // namespace tbn::discord
