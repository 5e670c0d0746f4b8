// The flight monitor and the stream overlay: what the pilot chose for them (monitor.json), the two
// secrets that guard their links (kept in the credential store), whether and where the server
// listens, the links the settings page shows (and the monitor's as a QR code), and the commands
// set_monitor, set_overlay, new_monitor_link and monitor_qr.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "core/record.h"
#include "core/sync.h"
#include "link/monitor_routes.h"
#include "platform/secrets.h"

namespace tbn::monitor {

using namespace std::chrono_literals;

// Where the server listens.
enum class Listen { Loopback, AllInterfaces, Off };

// A value behind a lock of its own.
template <class T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  template <class F>
  auto with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

// A version counter whose waits may lose a race under `||` at any moment: each waiter parks on a
// timer of its own, which a send cancels. (Dropping one of several queued waits of core's Watch
// moves the others, and Boost 1.81's any_completion_handler can't be moved by assignment.)
class Broadcast {
 public:
  void send();
  std::uint64_t version() const;
  // Completes once the version is no longer `seen`, and marks it seen.
  boost::asio::awaitable<void> changed(std::uint64_t& seen);

 private:
  mutable std::mutex mutex_;
  std::uint64_t version_ = 0;
  std::vector<std::weak_ptr<boost::asio::steady_timer>> waiting_;
};

// A link's secret and a version that every send raises, also a send of the same secret: open
// streams of the side end when it moves.
class SecretChannel {
 public:
  explicit SecretChannel(std::string secret) : secret_(std::move(secret)) {}
  std::string get() const { return secret_.get(); }
  void send(std::string secret) {
    secret_.set(std::move(secret));
    sent_.send();
  }
  std::uint64_t version() const { return sent_.version(); }
  boost::asio::awaitable<void> changed(std::uint64_t& seen) { return sent_.changed(seen); }

 private:
  Locked<std::string> secret_;
  Broadcast sent_;
};

// The running server's stop signal: set once, by its sender or when the sender goes.
class StopSignal {
 public:
  void stop() {
    stopped_ = true;
    sent_.send();
  }
  bool stopped() const { return stopped_; }
  // Completes once stopped.
  boost::asio::awaitable<void> wait();

 private:
  std::atomic<bool> stopped_{false};
  Broadcast sent_;
};
using StopReceiver = std::shared_ptr<StopSignal>;

class StopSender {
 public:
  StopSender() : signal_(std::make_shared<StopSignal>()) {}
  StopSender(StopSender&& other) noexcept = default;
  StopSender& operator=(StopSender&& other) noexcept;
  ~StopSender();
  StopReceiver receiver() const { return signal_; }

 private:
  StopReceiver signal_;
};

// What tests and the load check change; the program runs with the defaults.
struct MonitorOptions {
  std::vector<std::uint16_t> ports;  // tried in order; the first of them several times
  int first_port_tries = 3;
  std::chrono::milliseconds retry_pause = 200ms;
  std::chrono::milliseconds accept_pause = 100ms;
  std::chrono::steady_clock::duration links_every = 30s;
  std::chrono::steady_clock::duration head_timeout = 5s;
  std::chrono::steady_clock::duration send_timeout = 10s;
  std::chrono::steady_clock::duration alive_every = 5s;
  std::chrono::steady_clock::duration settle = 500ms;
  std::size_t connections = 32;
  std::size_t monitor_streams = 8;
  std::size_t overlay_streams = 4;
  // The PC's address on the local network, or none.
  std::function<std::optional<std::string>()> lan_address;
  AssetLookup assets = embedded_asset;
};

// Ports 8170 to 8179, the LAN address from the system's route, the embedded pages.
MonitorOptions default_monitor_options();

// The address the system would send from to the internet (nothing is sent), when it is IPv4.
std::optional<std::string> probe_lan_address();

struct MonitorSettings {
  bool on = false;
  bool overlay = false;
  std::string monitor_secret;
  std::string overlay_secret;
};

// monitor.json. The tokens are only read, from a file written before the credential store kept them.
struct MonitorFile {
  bool on = false;
  std::optional<std::string> token;
  bool overlay = false;
  std::optional<std::string> overlay_token;
  static constexpr auto describe() {
    using namespace rec;
    using F = MonitorFile;
    return record("MonitorFile", member("on", &F::on, defaulted),
                  member("token", &F::token, defaulted | skip), member("overlay", &F::overlay, defaulted),
                  member("overlay_token", &F::overlay_token, defaulted | skip));
  }
};

// The keys the secrets are kept under in the credential store.
inline constexpr std::string_view monitor_secret_key = "monitor-secret";
inline constexpr std::string_view overlay_secret_key = "overlay-secret";

// Which watch channels a change of the settings sends its secret to again.
struct Resend {
  bool monitor = false;
  bool overlay = false;
};
using SettingsChange = std::function<Resend(MonitorSettings&)>;

class Monitor {
 public:
  // No secret and the settings' defaults until monitor.json and the credential store are read.
  Monitor(std::optional<std::filesystem::path> file, platform::Secrets& secrets, MonitorOptions options);
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  const std::optional<std::filesystem::path> file;
  platform::Secrets& secrets;
  const MonitorOptions options;

  // Empty until the secret is known: an empty secret matches no path and makes no link.
  SecretChannel monitor_secret{std::string()};
  SecretChannel overlay_secret{std::string()};
  Locked<MonitorSettings> settings;
  Locked<std::optional<StopSender>> stop;
  Locked<std::optional<std::uint16_t>> port;
  Locked<Listen> listen{Listen::Off};
  // The Store's changes, passed on by one task that never stops waiting for them.
  Broadcast store_changes;

  // Reads monitor.json into the settings. The credential store isn't asked: until settle_secrets,
  // the secrets are empty, and the commands work meanwhile.
  void load();
  // Completes once load() is done.
  boost::asio::awaitable<void> wait_loaded();
  // Takes each secret from what the credential store found (`monitor`, `overlay`), or the file's
  // plain copy, or a new one, where a command hasn't set one meanwhile; sends the channels and
  // writes monitor.json when one was made or came from the file.
  void settle_secrets(const platform::Secrets::Found& monitor, const platform::Secrets::Found& overlay);
  // One read-modify-write of the settings, under the monitor's lock from the change to the rename of
  // monitor.json: `change` edits them, the file is written, and the secrets it names are sent again.
  // Never waits on the credential store.
  void change(const SettingsChange& change);
  // Puts the secrets the credential store isn't known to hold into it, and once it holds both,
  // writes monitor.json without the plain copies. Waits on the store, outside the monitor's lock;
  // a failure is logged.
  void store_secrets();
  // store_secrets on the blocking pool, one job at a time: asked for while a job runs, it runs once
  // more in the same job. A store that doesn't answer then holds one thread of the pool, not one for
  // each change made meanwhile.
  boost::asio::awaitable<void> store_secrets_in_background(Runtime& runtime);

 private:
  // Under save_mutex_.
  void write_file(const MonitorSettings& settings);

  std::atomic<bool> loaded_{false};
  Broadcast load_signal_;
  // The monitor's lock: every change of the settings and every write of monitor.json, whole.
  std::mutex save_mutex_;
  // Under save_mutex_: what the credential store is known to hold, the plain copies monitor.json
  // was found with, and whether it still holds them.
  std::string stored_monitor_;
  std::string stored_overlay_;
  MonitorFile plain_;
  bool plain_in_file_ = false;
  // Taken before save_mutex_ by store_secrets alone, so that the store gets the secrets in the
  // order they were set.
  std::mutex store_mutex_;
  // Whether a background job is storing, and whether it is asked to store again.
  std::mutex background_mutex_;
  bool storing_ = false;
  bool store_again_ = false;
};

// 32 lower-case hexadecimal digits from 16 random bytes.
std::string new_monitor_token();
// A stored secret is kept when it is 32 hexadecimal digits of either case.
bool good_secret(std::string_view secret);

std::optional<std::filesystem::path> monitor_json_path();

// What start_monitor reads from; the program passes the defaults.
struct MonitorSetup {
  std::optional<std::filesystem::path> file;
  platform::Secrets& secrets;
  MonitorOptions options;
};

// The start step: start_monitor_in_background with the program's files and store.
void start_monitor(app::App& app);
// Registers the Monitor at once, so that the commands find it from the first moment, then does the
// rest of start_monitor on the blocking pool.
void start_monitor_in_background(app::App& app, MonitorSetup setup);
// All of it here and now: registers the Monitor, reads monitor.json, starts the server when the
// settings want one, then reads the secrets from the credential store. Waits on the store.
void start_monitor(app::App& app, MonitorSetup setup);

// Writes monitor.json from the settings, then Monitor::store_secrets. Waits on the credential store.
void save_monitor(Monitor& monitor);
// Starts, restarts or stops the server to match the settings.
void apply_monitor(app::App& app);
// Works out the two links and the error for the server's port and puts them into the State; a
// secret not known yet gives neither its link nor the error.
void monitor_links(app::App& app, std::uint16_t port);

struct MonitorQr {
  std::uint32_t size = 0;
  std::string path;
  static constexpr auto describe() {
    using namespace rec;
    return record("MonitorQr", member("size", &MonitorQr::size), member("path", &MonitorQr::path));
  }
};
// The text as a QR code (level M, smallest version), one "M{x} {y}h1v1h-1z" per dark module.
std::optional<MonitorQr> qr_path(std::string_view text);

// The commands' bodies. Each answers once monitor.json is written; the secrets go to the credential
// store afterwards, in the background, so that a store that doesn't answer holds up no answer.
boost::asio::awaitable<void> set_monitor(app::App& app, bool on);
boost::asio::awaitable<void> set_overlay(app::App& app, bool on);
boost::asio::awaitable<void> new_monitor_link(app::App& app, bool overlay);
std::optional<MonitorQr> monitor_qr(app::App& app);

// set_monitor, set_overlay, new_monitor_link, monitor_qr.
void register_monitor_commands(app::Commands& commands);

}  // namespace tbn::monitor
