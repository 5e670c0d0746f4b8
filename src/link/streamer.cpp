/*
 * Keeps streamer mode in step with the pilot's choices and with the streaming programs running. At
 * start the saved choices go into the State, then a watcher thread loops: with auto on it scans
 * the processes, tells the store what it found and sleeps until the next round; with auto off it
 * sleeps until a message. The commands change the State, save when a choice changed, and a change
 * of auto also sends the watcher a message. The channel is shared by the thread and the managed
 * Streamer, whose end closes it and waits for the thread.
 */
#include "link/streamer.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "app/state.h"
#include "core/files.h"
#include "core/log.h"
#include "core/threads.h"
#include "platform/paths.h"

namespace tbn::streamer {
namespace {

namespace fs = std::filesystem;

struct Known {
  std::string_view executable;
  std::string_view program;
};
constexpr std::array<Known, 6> kStreamingApps = {{
    {"obs", "OBS"},
    {"obs64.exe", "OBS"},
    {"obs32.exe", "OBS"},
    {"obs.exe", "OBS"},
    {"Streamlabs OBS.exe", "Streamlabs"},
    {"Streamlabs Desktop.exe", "Streamlabs"},
}};

bool same_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The sizes are compared first, since std::equal reads as many characters from `b` as `a` has.
  // Bytes outside A to Z must match exactly.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Tells the pilot's own "on" from one a found program caused. With `on` and `byApp` both true this
// is false, so the file doesn't carry a program's "on" into the next run.
bool own_on(const state::StreamerView& view) {
  return view.on && !view.byApp;
}

// The running processes' ids in ascending order, the closest this system has to a snapshot's order.
std::vector<std::uint64_t> process_ids(const fs::path& proc) {
  std::vector<std::uint64_t> ids;
  std::error_code error;
  fs::directory_iterator it(proc, error);
  if (error) return ids;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().string();
    // Process folders have all-digit names; the test also keeps std::stoull from meeting a name it
    // can't convert.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    ids.push_back(std::stoull(name));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The executable's file name, and the kernel's short name for when the executable can't be read
// (another user's process) or is a loader running the program.
std::vector<std::string> process_names(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  // A process may end between the listing and this read. Both reads then fail quietly and the list
  // of names stays empty.
  const fs::path exe = fs::read_symlink(dir / "exe", error);
  if (!error) {
    std::string name = exe.filename().string();
    // Linux adds this to the link when the running file has been removed or replaced, as an update
    // does: "obs (deleted)" must still match "obs".
    constexpr std::string_view kDeleted = " (deleted)";
    if (name.ends_with(kDeleted)) name.resize(name.size() - kDeleted.size());
    names.push_back(std::move(name));
  }
  std::ifstream comm(dir / "comm");
  std::string name;
  if (std::getline(comm, name)) names.push_back(std::move(name));
  return names;
}

void save_with(app::App& app, Streamer& streamer) {
  if (!streamer.file) return;
  // Taken before the State is read, not just around the write: otherwise a slower save could put
  // older choices over newer ones.
  std::lock_guard hold(streamer.saving);
  const StreamerFile saved = app.state<state::Store>().read([](const state::State& s) {
    return StreamerFile{own_on(s.streamer), s.streamer.autoOn};
  });
  if (const std::error_code error = save_json(*streamer.file, saved))
    log::warn("streamer", "streamer: can't save {}: {}", streamer.file->string(), error.message());
}

// Every look is cheap next to the simulator; it mustn't take time from it.
void lowest_priority() {
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
}

void streamer_watch(app::App& app, Streamer& streamer, std::shared_ptr<WakeChannel> channel,
                    StreamerSetup setup) {
  // Reports the thread's end on each return from the loop; without it `close_and_wait` would wait
  // for ever.
  struct Ended {
    WakeChannel& channel;
    ~Ended() { channel.ended(); }
  } ended{*channel};
  lowest_priority();
  state::Store& store = app.state<state::Store>();
  for (;;) {
    if (channel->closed()) return;
    // Stays empty while auto is off, so the wait below has no time limit and costs nothing until a
    // message or the close.
    std::optional<std::chrono::steady_clock::duration> limit;
    if (store.streamer_auto()) {
      std::optional<std::string> seen = find_streaming_app(setup.proc);
      // The scan takes time, so a close that came meanwhile is noticed before the State is
      // touched.
      if (channel->closed()) return;
      if (store.set_streamer_state(app, std::move(seen))) save_with(app, streamer);
      limit = setup.every;
    }
    // A message and a timeout are handled alike: the loop starts over and reads auto afresh.
    if (channel->wait(limit) == WakeChannel::Woken::closed) return;
  }
}

}  // namespace

void WakeChannel::send() {
  {
    std::lock_guard lock(mutex_);
    // A flag, not a queue: several sends before the watcher wakes make one message, and one sent
    // during a scan is kept for the next wait.
    pending_ = true;
  }
  changed_.notify_all();
}

bool WakeChannel::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

WakeChannel::Woken WakeChannel::wait(std::optional<std::chrono::steady_clock::duration> limit) {
  std::unique_lock lock(mutex_);
  auto ready = [this] { return pending_ || closed_; };
  if (limit) {
    if (!changed_.wait_for(lock, *limit, ready)) return Woken::timeout;
  } else {
    changed_.wait(lock, ready);
  }
  // The close wins over a waiting message, so the watcher doesn't make another round first.
  if (closed_) return Woken::closed;
  pending_ = false;
  return Woken::message;
}

void WakeChannel::started() {
  std::lock_guard lock(mutex_);
  running_ = true;
}

void WakeChannel::ended() {
  {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  changed_.notify_all();
}

void WakeChannel::close_and_wait() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  changed_.notify_all();
  // Returns at once if no watcher was started or it has ended, so a second call does no harm. The
  // watcher itself mustn't call this: it would wait for its own end.
  changed_.wait(lock, [this] { return !running_; });
}

Streamer::~Streamer() {
  // The watcher uses this object's `file` and `saving`, so it must have ended before they are
  // destroyed.
  stop_watching();
}

void Streamer::stop_watching() {
  // Held through the whole wait. That can't deadlock with the watcher, which takes `saving` but
  // not this mutex.
  std::lock_guard lock(watcher_mutex);
  if (watcher) watcher->close_and_wait();
}

std::optional<std::string> streaming_app_for_process(std::string_view executable) {
  for (const Known& known : kStreamingApps)
    if (same_ascii_case(executable, known.executable)) return std::string(known.program);
  return std::nullopt;
}

std::optional<std::string> find_streaming_app(const fs::path& proc) {
  // The lowest process id with a known name wins; for each process the executable's name is tried
  // before the short one.
  for (const std::uint64_t id : process_ids(proc)) {
    for (const std::string& name : process_names(proc / std::to_string(id)))
      if (auto program = streaming_app_for_process(name)) return program;
  }
  return std::nullopt;
}

void start_streamer(app::App& app) {
  StreamerSetup setup;
  if (auto data = platform::data_dir()) setup.file = *data / "streamer.json";
  // Off the GUI thread, in the lane of the module's commands, so that none of them comes first.
  app.runtime().in_order("streamer", [&app, setup = std::move(setup)] {
    try {
      start_streamer_with(app, setup);
    } catch (const std::exception& e) {
      log::warn("streamer", "streamer: can't start: {}", log::error_chain(e));
    }
  });
}

void start_streamer_with(app::App& app, StreamerSetup setup) {
  StreamerFile saved;
  // With no file, or one that gives no value, both choices start off.
  if (setup.file) saved = load_json<StreamerFile>(*setup.file).value_or(StreamerFile{});
  app.state<state::Store>().update(app, [&saved](state::State& s) {
    s.streamer.on = saved.on;
    s.streamer.autoOn = saved.autoOn;
    // These two describe a running program, not a choice, so they start empty and the watcher's
    // first round fills them.
    s.streamer.byApp = false;
    s.streamer.running.reset();
  });
  auto channel = std::make_shared<WakeChannel>();
  Streamer& streamer = app.manage<Streamer>(setup.file, channel);
  // Marked before the thread exists, so a close coming right after the spawn still waits for it.
  channel->started();
  try {
    spawn_named_thread("streamer", [&app, &streamer, channel, setup = std::move(setup)] {
      streamer_watch(app, streamer, channel, setup);
    });
  } catch (const std::exception& e) {
    // No thread will report its end, so the mark is taken back here. The Streamer stays managed
    // and saving goes on working.
    channel->ended();
    log::warn("streamer", "streamer: can't watch for OBS: {}", log::error_chain(e));
  }
}

void save_streamer(app::App& app) {
  if (auto* streamer = app.try_state<Streamer>()) save_with(app, *streamer);
}

void set_streamer(app::App& app, bool on) {
  if (app.state<state::Store>().set_streamer_on(app, on)) save_streamer(app);
}

void set_streamer_auto(app::App& app, bool on) {
  const bool changed = app.state<state::Store>().update(app, [on](state::State& s) {
    const bool own_before = own_on(s.streamer);
    const bool auto_before = s.streamer.autoOn;
    s.streamer.autoOn = on;
    if (!on) {
      s.streamer.byApp = false;
      s.streamer.running.reset();
    }
    // Compares what the file holds, before and after. With `on` and `byApp` true, turning auto off
    // leaves `on` true and clears `byApp`: the mode becomes the pilot's own and is saved.
    return own_on(s.streamer) != own_before || s.streamer.autoOn != auto_before;
  });
  if (changed) save_streamer(app);
  if (auto* streamer = app.try_state<Streamer>()) {
    std::lock_guard lock(streamer->watcher_mutex);
    // Without this, a watcher waiting with no limit wouldn't learn that auto was turned on.
    if (streamer->watcher) streamer->watcher->send();
  }
}

void register_streamer_commands(app::Commands& commands) {
  using app::App;
  commands.sync_blocking("set_streamer", {"on"}, [](App& app, bool on) { set_streamer(app, on); });
  commands.sync_blocking("set_streamer_auto", {"on"}, [](App& app, bool on) { set_streamer_auto(app, on); });
  commands.async("streaming_app",
                 [](App& app) -> boost::asio::awaitable<app::Result<std::optional<std::string>>> {
                   // Scans afresh instead of reading the State, so it answers with auto off too.
                   auto work = [] { return find_streaming_app(); };
                   co_return co_await state::blocking(app, std::move(work));
                 });
}

}  // namespace tbn::streamer
