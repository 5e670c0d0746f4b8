// Streamer mode: the pages hide what mustn't appear on a live stream while it is on. The pilot turns
// it on or off, and may let it follow a streaming program (OBS, Streamlabs) found by a watcher thread
// among the running processes. The pilot's own choices are kept in streamer.json.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "core/record.h"

namespace tbn::state {
class Store;
}

namespace tbn::streamer {

// streamer.json: the pilot's own "on" and "auto".
struct StreamerFile {
  bool on = false;
  bool autoOn = false;

  static constexpr auto describe() {
    using namespace rec;
    return record("StreamerFile", member("on", &StreamerFile::on, defaulted),
                  member("auto", &StreamerFile::autoOn, defaulted));
  }
};

// Wakes the watcher: at most one message waits; closing ends the watcher.
class WakeChannel {
 public:
  enum class Woken { message, timeout, closed };
  void send();
  bool closed() const;
  // Waits for a message or the close, for at most `limit` when there is one.
  Woken wait(std::optional<std::chrono::steady_clock::duration> limit);
  // The watcher's life: `close_and_wait` returns once a started watcher has ended.
  void started();
  void ended();
  void close_and_wait();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool pending_ = false;
  bool closed_ = false;
  bool running_ = false;
};

struct StreamerSetup {
  std::optional<std::filesystem::path> file;  // none without a data folder
  std::chrono::steady_clock::duration every = std::chrono::seconds(10);
  std::filesystem::path proc = "/proc";
};

// The module's managed state. Dropping it ends the watcher (and waits for it).
struct Streamer {
  Streamer(std::optional<std::filesystem::path> file_, std::shared_ptr<WakeChannel> channel)
      : file(std::move(file_)), watcher(std::move(channel)) {}
  ~Streamer();
  Streamer(const Streamer&) = delete;
  Streamer& operator=(const Streamer&) = delete;
  // Ends the watcher now; the mode keeps working without it.
  void stop_watching();

  const std::optional<std::filesystem::path> file;
  std::mutex watcher_mutex;
  std::shared_ptr<WakeChannel> watcher;  // under watcher_mutex
  std::mutex saving;
};

// The start step: start_streamer_with streamer.json from the data folder, on the blocking pool before
// any of the module's commands.
void start_streamer(app::App& app);
// Reads streamer.json into the State, registers the Streamer and starts the watcher.
void start_streamer_with(app::App& app, StreamerSetup setup);

// Writes the pilot's own choice and "auto" from the State; a failure is logged.
void save_streamer(app::App& app);

// The name of the first streaming program running, from the processes under `proc`: each known by
// the file name of its executable, or by the kernel's short name where that can't be read.
std::optional<std::string> find_streaming_app(const std::filesystem::path& proc = "/proc");
// "OBS" or "Streamlabs" for an executable's file name, Linux's or Windows' (run through Wine): the
// whole name, any ASCII case.
std::optional<std::string> streaming_app_for_process(std::string_view executable);

// The bodies of set_streamer and set_streamer_auto.
void set_streamer(app::App& app, bool on);
void set_streamer_auto(app::App& app, bool on);

void register_streamer_commands(app::Commands& commands);

}  // namespace tbn::streamer
