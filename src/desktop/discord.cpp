/*
 * Shows the program's state as a Discord activity from a thread of its own. Each pass works on a
 * snapshot of the store, builds the wanted activity, opens the pipe or sends where needed, and
 * reports whether the pipe is held. Between passes the thread sleeps on a Wakes object shared with
 * set_discord, which cuts the sleep short, and with the Discord destructor, which ends the loop.
 */
#include "desktop/discord.h"

#include <pthread.h>
#include <unistd.h>

#include "build_settings.h"
#include "core/files.h"
#include "core/log.h"
#include "platform/paths.h"

namespace tbn::discord {
namespace {

constexpr std::string_view kLog = "discord";

void presence_loop(app::App& app, Presence& presence, Wakes& wakes,
                   std::chrono::steady_clock::duration every) {
  auto& store = app.state<state::Store>();
  while (!wakes.closed()) {
    const state::State snapshot = store.snapshot();
    const bool held = presence.pass(snapshot);
    // The store is updated only when the connection differs from the snapshot, not on each pass.
    if (held != snapshot.discord.connected) store.set_discord_status(app, held);
    wakes.wait(every);
  }
}

}  // namespace

Presence::Presence(DiscordIpc& ipc, const Clock& clock, PresenceTimings timings)
    : ipc_(ipc), clock_(clock), timings_(timings), last_sent_(clock.mono_now()) {}

bool Presence::pass(const state::State& s) {
  const bool told = s.discord.told;
  std::optional<Json> want;
  if (s.discord.on && told)
    want = build_activity(s, memory_, clock_.now_unix_seconds(), timings_.rotation_seconds);
  const auto now = clock_.mono_now();
  // While `told` is unset the pipe is opened even with nothing to send, so the result still tells
  // whether Discord can be reached. Tries are at least `retry` apart.
  if (!pipe_ && (want || !told) && (!last_try_ || now - *last_try_ >= timings_.retry)) {
    last_try_ = now;
    pipe_ = ipc_.connect_discord();
    last_.reset();
  }
  if (pipe_) {
    const bool same = want && last_ && *want == *last_ && now - last_sent_ < timings_.resend;
    // When nothing is wanted but something was sent, the absent activity goes out once; `last_` is
    // then empty and later passes stay quiet. An unchanged activity is repeated once `resend` has
    // passed.
    if ((want || last_) && !same) {
      pipe_ = ipc_.send_activity(std::move(*pipe_), want);
      // A failed send leaves no pipe and forgets the activity, so the next connection sends it
      // afresh.
      last_ = pipe_ ? want : std::nullopt;
      last_sent_ = now;
    }
  }
  if (!want && !last_ && told) pipe_.reset();
  return pipe_.has_value();
}

void Wakes::wake() {
  std::lock_guard lock(mutex_);
  ++pending_;
  changed_.notify_one();
}

void Wakes::wait(std::chrono::steady_clock::duration limit) {
  std::unique_lock lock(mutex_);
  // Wakes are counted, so one that comes during a pass ends the next wait at once; each wait uses
  // up one.
  if (changed_.wait_for(lock, limit, [&] { return pending_ > 0 || closed_; }) && pending_ > 0) --pending_;
}

void Wakes::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

bool Wakes::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

Discord::~Discord() {
  std::shared_ptr<Wakes> wakes;
  {
    std::lock_guard lock(wake_mutex);
    wakes = presence_wake;
  }
  // Closing has to come before the join, or the loop would never end.
  if (wakes) wakes->close();
  if (thread.joinable()) thread.join();
}

std::optional<std::filesystem::path> discord_path() {
  auto folder = platform::data_dir();
  if (!folder) return std::nullopt;
  return *folder / "discord.json";
}

void start_discord(app::App& app) {
  IpcSettings ipc;
  ipc.client_id = build::discord_app_id;
  ipc.pid = static_cast<std::uint32_t>(::getpid());
  start_discord(app, PresenceTimings{}, std::move(ipc));
}

void start_discord(app::App& app, PresenceTimings timings, IpcSettings ipc) {
  if (auto path = discord_path()) {
    if (auto saved = load_json<Saved>(*path)) {
      app.state<state::Store>().update(app, [&](state::State& s) {
        s.discord.on = saved->on;
        s.discord.told = saved->told;
      });
    }
  }
  ipc.deadline = timings.deadline;
  auto& discord = app.manage<Discord>(timings);
  auto wakes = std::make_shared<Wakes>();
  {
    std::lock_guard lock(discord.wake_mutex);
    discord.presence_wake = wakes;
  }
  discord.thread = std::thread([&app, timings, ipc = std::move(ipc), wakes] {
    ::pthread_setname_np(::pthread_self(), "discord");
    DiscordIpc client(ipc);
    Presence presence(client, app.clock(), timings);
    try {
      presence_loop(app, presence, *wakes, timings.pass);
    } catch (const std::exception& e) {
      log::error(kLog, "discord: the presence thread stopped: {}", log::error_chain(e));
    }
  });
}

void set_discord(app::App& app, bool on) {
  if (auto path = discord_path()) {
    // A failed save is only logged; the setting still holds for this run.
    if (auto error = save_json(*path, Saved{on, true}))
      log::warn(kLog, "discord: can't save {}: {}", path->string(), error.message());
  }
  app.state<state::Store>().update(app, [on](state::State& s) {
    s.discord.on = on;
    s.discord.told = true;
  });
  if (auto* discord = app.try_state<Discord>()) {
    std::lock_guard lock(discord->wake_mutex);
    if (discord->presence_wake) discord->presence_wake->wake();
  }
}

void register_discord_commands(app::Commands& commands) {
  commands.sync_blocking("set_discord", {"on"}, [](app::App& app, bool on) { set_discord(app, on); });
}

}  // namespace tbn::discord
