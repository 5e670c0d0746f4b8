// Discord rich presence: the pilot's setting (discord.json and `set_discord`), the State's
// "discord", and the presence thread that connects, shows, clears and lets go. Nothing is shown
// until the pilot has chosen; till then the thread only holds a connection, so the page can ask.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/app.h"
#include "app/commands.h"
#include "app/state.h"
#include "core/clock.h"
#include "core/record.h"
#include "desktop/discord_activity.h"
#include "desktop/discord_ipc.h"

namespace tbn::discord {

// discord.json.
struct Saved {
  bool on = true;
  bool told = false;
  static constexpr auto describe() {
    using namespace rec;
    return record("Saved", member("on", &Saved::on), member("told", &Saved::told, defaulted));
  }
};

struct PresenceTimings {
  std::chrono::steady_clock::duration pass = std::chrono::seconds(15);
  std::chrono::steady_clock::duration retry = std::chrono::seconds(30);
  std::chrono::steady_clock::duration resend = std::chrono::seconds(300);
  double rotation_seconds = kRotationSeconds;
  std::chrono::steady_clock::duration deadline = std::chrono::seconds(5);
};

// What the presence thread keeps between passes; one pass at a time, on one thread.
class Presence {
 public:
  Presence(DiscordIpc& ipc, const Clock& clock, PresenceTimings timings);
  // Connects, sends, clears or lets go as the snapshot wants; answers whether a connection is held.
  bool pass(const state::State& snapshot);

 private:
  DiscordIpc& ipc_;
  const Clock& clock_;
  PresenceTimings timings_;
  std::optional<Pipe> pipe_;
  std::optional<Json> last_;  // what Discord shows from this connection
  std::optional<std::chrono::steady_clock::time_point> last_try_;
  std::chrono::steady_clock::time_point last_sent_;
  PresenceMemory memory_;
};

// The presence thread's wake channel: each wake is one more pass.
class Wakes {
 public:
  void wake();
  // Takes one wake, or waits for one until `limit` passes or the channel closes.
  void wait(std::chrono::steady_clock::duration limit);
  void close();
  bool closed() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t pending_ = 0;
  bool closed_ = false;
};

// The managed state: the slot of the wake channel's sending end and the presence thread, which
// ends when the App does.
struct Discord {
  explicit Discord(PresenceTimings chosen) : timings(chosen) {}
  ~Discord();
  PresenceTimings timings;
  std::mutex wake_mutex;  // presence_wake
  std::shared_ptr<Wakes> presence_wake;
  std::thread thread;
};

std::optional<std::filesystem::path> discord_path();

// The setting into the State, then the presence thread.
void start_discord(app::App& app);
// The same with chosen timings and connection, for tests.
void start_discord(app::App& app, PresenceTimings timings, IpcSettings ipc);
// Saves the choice (told from now on), puts it into the State and wakes the thread.
void set_discord(app::App& app, bool on);

void register_discord_commands(app::Commands& commands);

}  // namespace tbn::discord
