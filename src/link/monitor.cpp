/*
 * Keeps the settings, secrets and links of two locally served sides, the flight monitor and the
 * stream overlay, and starts or stops the server behind them. At start the settings come from
 * monitor.json and the server is matched to them; only then are the secrets settled from the
 * credential store, the file's plain copy or a new random token. Commands wait for the file to be
 * read, change the settings on the blocking pool, then refresh the server or the links in the
 * State. save_mutex_ covers changes and writes of the file; store_mutex_, taken before it, covers
 * the slow writes to the credential store.
 */
#include "link/monitor.h"

#include <fmt/format.h>
#include <qrencode.h>
#include <sys/random.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdlib>

#include "app/state.h"
#include "core/files.h"
#include "core/log.h"
#include "link/monitor_server.h"
#include "platform/paths.h"

namespace tbn::monitor {
namespace {

namespace asio = boost::asio;

constexpr std::string_view kMonitorLabel = "Tailbeacon flight monitor link";
constexpr std::string_view kOverlayLabel = "Tailbeacon stream overlay link";
constexpr std::string_view kNoNetwork = "This PC doesn't seem to be on a network";
constexpr std::string_view kLoopback = "127.0.0.1";
// Any address past the default route will do: connecting a UDP socket sends nothing.
constexpr std::string_view kProbeAddress = "192.0.2.1";

// The secret is the whole path. With the closing slash, relative addresses in a page resolve
// beneath it.
std::string link_for(std::string_view address, std::uint16_t port, std::string_view secret) {
  return fmt::format("http://{}:{}/{}/", address, port, secret);
}

// A kept secret, else the file's plain copy, else a new one; `changed` says the file must be written.
std::string secret_from(const platform::Secrets::Found& found, const std::optional<std::string>& plain,
                        bool& changed) {
  if (found.error) log::warn("monitor", "monitor: the credential store can't be read: {}", *found.error);
  // A store that can't be read is treated like one without the secret, so the start goes on with
  // the plain copy or a new token.
  std::optional<std::string> secret = found.secret;
  if (!secret && plain) {
    secret = plain;
    changed = true;
  }
  if (secret && good_secret(*secret)) return *secret;
  // `changed` is only ever raised, never lowered, so settle_secrets can pass one flag through both
  // calls.
  changed = true;
  return new_monitor_token();
}

Listen wanted_listen(const MonitorSettings& settings) {
  // The monitor's setting is asked first because it needs the wider reach; the overlay alone stays
  // on loopback. The variable counts as soon as it is set, even to an empty value.
  if (settings.on) return std::getenv("TAILBEACON_MONITOR_LOCAL") ? Listen::Loopback : Listen::AllInterfaces;
  return settings.overlay ? Listen::Loopback : Listen::Off;
}

void clear_links(app::App& app) {
  app.state<state::Store>().update(app, [](state::State& s) {
    s.monitor.url.reset();
    s.monitor.overlayUrl.reset();
    s.monitor.error.reset();
  });
}

// Passes every change of the Store on to the streams. The one wait on the Store's change channel is
// never given up, so no other wait there is ever moved.
asio::awaitable<void> forward_store_changes(app::App& app) {
  Monitor& monitor = app.state<Monitor>();
  auto seen = app.state<state::Store>().subscribe();
  for (;;) {
    co_await seen.changed();
    monitor.store_changes.send();
  }
}

// A change of the settings on the blocking pool, then the secrets to the credential store in the
// background: the command answers without waiting on the store.
asio::awaitable<void> change_settings(app::App& app, Monitor& monitor, SettingsChange change) {
  // Monitor::change writes monitor.json, which is why it runs on the pool.
  auto work = [&monitor, change = std::move(change)] { monitor.change(change); };
  co_await app.runtime().blocking(std::move(work));
  app.runtime().spawn(monitor.store_secrets_in_background(app.runtime()));
}

// The Monitor once monitor.json is read; a command that comes before waits for it.
asio::awaitable<Monitor*> loaded_monitor(app::App& app) {
  Monitor& monitor = app.state<Monitor>();
  co_await monitor.wait_loaded();
  co_return &monitor;
}

// What start_monitor does once the Monitor is registered.
void load_and_settle(app::App& app, Monitor& monitor) {
  // load comes first: it lets waiting commands through and gives apply_monitor its settings. The
  // server is started before the credential store is asked, since that may take long; until the
  // secrets are settled monitor_links shows no link, so it is called again at the end if the port
  // is known.
  monitor.load();
  app.runtime().spawn(forward_store_changes(app));
  apply_monitor(app);
  const platform::Secrets::Found kept_monitor = monitor.secrets.lookup(monitor_secret_key);
  const platform::Secrets::Found kept_overlay = monitor.secrets.lookup(overlay_secret_key);
  monitor.settle_secrets(kept_monitor, kept_overlay);
  monitor.store_secrets();
  if (auto port = monitor.port.get()) monitor_links(app, *port);
}

}  // namespace

void Broadcast::send() {
  std::vector<std::weak_ptr<asio::steady_timer>> waiting;
  {
    std::lock_guard lock(mutex_);
    ++version_;
    // Taking the whole list under the lock wakes each waiter once and leaves the posting to be
    // done with the lock free.
    waiting.swap(waiting_);
  }
  for (auto& weak : waiting) {
    // On the timer's own executor: a timer isn't safe to touch from two threads at once.
    if (auto timer = weak.lock()) asio::post(timer->get_executor(), [timer] { timer->cancel(); });
  }
}

std::uint64_t Broadcast::version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

// Returns once the version differs from `seen`, which it then brings up to date. Sends made before
// the call count, and several fold into one: with `seen` 3 and version 5 it returns at once with
// 5.
asio::awaitable<void> Broadcast::changed(std::uint64_t& seen) {
  const auto executor = co_await asio::this_coro::executor;
  for (;;) {
    // A timer that never runs out serves as something send can cancel. The list holds it weakly,
    // so the timer of an abandoned wait goes away with its coroutine.
    auto timer = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
    {
      std::lock_guard lock(mutex_);
      // The check and the joining of the list share one lock, so a send can't fall between them
      // unnoticed.
      if (version_ != seen) {
        seen = version_;
        co_return;
      }
      // Clears out abandoned waits, which would otherwise pile up while no send comes.
      std::erase_if(waiting_, [](const auto& weak) { return weak.expired(); });
      waiting_.push_back(timer);
    }
    // A cancelled timer reports an error; as_tuple returns it as a value instead of throwing. The
    // version, not this result, tells whether there was a send.
    co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
    {
      std::lock_guard lock(mutex_);
      if (version_ != seen) {
        seen = version_;
        co_return;
      }
    }
    // Woken without a send: the wait lost a race and was cancelled.
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) co_return;
  }
}

asio::awaitable<void> StopSignal::wait() {
  // The version is read before the flag is tested, so a send falling between the two makes changed
  // return at once instead of waiting for another.
  std::uint64_t seen = sent_.version();
  while (!stopped_) co_await sent_.changed(seen);
}

StopSender& StopSender::operator=(StopSender&& other) noexcept {
  if (this != &other) {
    // Taking over another signal stops the one held so far, just as destroying this sender would.
    if (signal_) signal_->stop();
    signal_ = std::move(other.signal_);
  }
  return *this;
}

StopSender::~StopSender() {
  // Letting go of the sender is the stop request: apply_monitor ends the server by dropping the
  // one in its slot.
  if (signal_) signal_->stop();
}

MonitorOptions default_monitor_options() {
  MonitorOptions options;
  for (std::uint16_t port = 8170; port <= 8179; ++port) options.ports.push_back(port);
  // Kept as a function, so monitor_links probes afresh each time and follows a change of network.
  options.lan_address = probe_lan_address;
  return options;
}

// Connecting a UDP socket makes the system choose a route, and with it the local address that
// local_endpoint then reads back. Each step runs only if those before it succeeded; a failure or
// an unspecified address gives none.
std::optional<std::string> probe_lan_address() {
  asio::io_context io;
  asio::ip::udp::socket socket(io);
  boost::system::error_code ec;
  socket.open(asio::ip::udp::v4(), ec);
  if (!ec) socket.bind({asio::ip::address_v4::any(), 0}, ec);
  if (!ec) socket.connect({asio::ip::make_address_v4(kProbeAddress), 53}, ec);
  asio::ip::udp::endpoint local;
  if (!ec) local = socket.local_endpoint(ec);
  socket.close();
  if (ec || !local.address().is_v4() || local.address().is_unspecified()) return std::nullopt;
  return local.address().to_string();
}

Monitor::Monitor(std::optional<std::filesystem::path> file_path, platform::Secrets& store,
                 MonitorOptions opts)
    : file(std::move(file_path)), secrets(store), options(std::move(opts)) {}

void Monitor::load() {
  MonitorFile stored;
  if (file) {
    if (auto loaded = load_json<MonitorFile>(*file)) stored = std::move(*loaded);
  }
  {
    std::lock_guard lock(save_mutex_);
    settings.with([&stored](MonitorSettings& s) {
      s.on = stored.on;
      s.overlay = stored.overlay;
    });
    // Remembers that the file holds plain secrets, so write_file keeps them there until the
    // credential store has both.
    plain_in_file_ = stored.token || stored.overlay_token;
    plain_ = std::move(stored);
  }
  // The flag goes up before the signal, so a waiter woken by it finds the file loaded.
  loaded_ = true;
  load_signal_.send();
}

asio::awaitable<void> Monitor::wait_loaded() {
  std::uint64_t seen = load_signal_.version();
  while (!loaded_) co_await load_signal_.changed(seen);
}

void Monitor::settle_secrets(const platform::Secrets::Found& monitor,
                             const platform::Secrets::Found& overlay) {
  std::lock_guard lock(save_mutex_);
  bool changed = false;
  const std::string monitor_found = secret_from(monitor, plain_.token, changed);
  const std::string overlay_found = secret_from(overlay, plain_.overlay_token, changed);
  // The store's own copies need no storing again.
  if (monitor.secret == monitor_found) stored_monitor_ = monitor_found;
  if (overlay.secret == overlay_found) stored_overlay_ = overlay_found;
  const MonitorSettings now = settings.with([&](MonitorSettings& s) {
    // A command may have made a new secret while the store was being read, as it waits only for
    // the file. A secret already set therefore stays.
    if (s.monitor_secret.empty()) s.monitor_secret = monitor_found;
    if (s.overlay_secret.empty()) s.overlay_secret = overlay_found;
    return s;
  });
  // Only a value still empty is sent, so a secret a command has sent already doesn't go out twice
  // and end its streams.
  if (monitor_secret.get().empty()) monitor_secret.send(now.monitor_secret);
  if (overlay_secret.get().empty()) overlay_secret.send(now.overlay_secret);
  if (changed) write_file(now);
}

// The step edits the settings and says which secrets to send again. It runs with save_mutex_ held
// and inside settings.with, so it must not call back into methods that take either.
void Monitor::change(const SettingsChange& step) {
  std::lock_guard lock(save_mutex_);
  Resend resend;
  const MonitorSettings now = settings.with([&](MonitorSettings& s) {
    resend = step(s);
    return s;
  });
  // Written before the sends, so monitor.json is dealt with by the time a stream reacts.
  write_file(now);
  if (resend.monitor) monitor_secret.send(now.monitor_secret);
  if (resend.overlay) overlay_secret.send(now.overlay_secret);
}

void Monitor::store_secrets() {
  if (!file) return;
  std::lock_guard storing(store_mutex_);
  // A snapshot: the credential store is called without save_mutex_, so a slow one doesn't hold up
  // change. A secret replaced meanwhile is picked up by the next run.
  const MonitorSettings now = settings.get();
  struct Kept {
    std::string_view key;
    std::string_view label;
    const std::string& secret;
    std::string& known;
  };
  const std::array<Kept, 2> secrets_now = {{
      {monitor_secret_key, kMonitorLabel, now.monitor_secret, stored_monitor_},
      {overlay_secret_key, kOverlayLabel, now.overlay_secret, stored_overlay_},
  }};
  bool both = true;
  for (const Kept& kept : secrets_now) {
    // Not known yet: the start still reads the store.
    if (kept.secret.empty()) {
      both = false;
      continue;
    }
    {
      std::lock_guard lock(save_mutex_);
      // Skips a secret the store is known to hold, whether it was read from there or put there by
      // an earlier run.
      if (kept.known == kept.secret) continue;
    }
    if (auto error = secrets.store(kept.key, kept.label, kept.secret)) {
      log::warn("monitor", "monitor: can't save {}: {}", file->string(), *error);
      // `known` isn't updated and the plain copies stay in the file, so a later call tries again.
      return;
    }
    std::lock_guard lock(save_mutex_);
    kept.known = kept.secret;
  }
  std::lock_guard lock(save_mutex_);
  // The plain copies go only once the store holds both secrets.
  if (!both || !plain_in_file_) return;
  // Lowered first, since write_file goes by this flag. The settings are read anew rather than
  // taken from `now`, so that a change made during the storing isn't written over with older
  // values.
  plain_in_file_ = false;
  write_file(settings.get());
}

asio::awaitable<void> Monitor::store_secrets_in_background(Runtime& runtime) {
  {
    std::lock_guard lock(background_mutex_);
    // One runner at a time: a request made while it works only raises this flag. Three requests
    // during one round bring one more round, not three.
    store_again_ = true;
    if (storing_) co_return;
    storing_ = true;
  }
  auto work = [this] {
    for (;;) {
      {
        std::lock_guard lock(background_mutex_);
        // Testing the flag and ending the run happen under one lock, so a request is either seen
        // by this runner or finds storing_ false and starts its own.
        if (!store_again_) {
          storing_ = false;
          return;
        }
        // Lowered before store_secrets takes its snapshot, so a change after that asks for another
        // round.
        store_again_ = false;
      }
      store_secrets();
    }
  };
  co_await runtime.blocking(std::move(work));
}

// Called with save_mutex_ held. The token fields carry only the plain copies found by load; a
// newly made secret isn't written here.
void Monitor::write_file(const MonitorSettings& now) {
  if (!file) return;
  MonitorFile written{now.on, std::nullopt, now.overlay, std::nullopt};
  if (plain_in_file_) {
    written.token = plain_.token;
    written.overlay_token = plain_.overlay_token;
  }
  if (auto error = save_json(*file, written))
    log::warn("monitor", "monitor: can't save {}: {}", file->string(), error.message());
}

// 16 random bytes from the kernel become 32 lowercase hex digits, the high half of each byte
// first: 0xA7 gives "a7".
std::string new_monitor_token() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may give fewer bytes than asked for, so the loop counts what came and asks for the
    // rest.
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  token.reserve(32);
  for (unsigned char byte : bytes) {
    token += kDigits[byte >> 4];
    token += kDigits[byte & 0x0F];
  }
  return token;
}

// Capitals pass too, though new_monitor_token makes only small letters.
bool good_secret(std::string_view secret) {
  return secret.size() == 32 && std::all_of(secret.begin(), secret.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::optional<std::filesystem::path> monitor_json_path() {
  auto folder = platform::data_dir();
  if (!folder) return std::nullopt;
  return *folder / "monitor.json";
}

namespace {
asio::awaitable<void> load_off_the_gui_thread(app::App& app, Monitor& monitor) {
  auto work = [&app, &monitor] { load_and_settle(app, monitor); };
  co_await app.runtime().blocking(std::move(work));
}
}  // namespace

void start_monitor(app::App& app) {
  start_monitor_in_background(
      app, MonitorSetup{monitor_json_path(), platform::secret_service(), default_monitor_options()});
}

void start_monitor_in_background(app::App& app, MonitorSetup setup) {
  // Registered at once, so commands can find the Monitor; wait_loaded holds them until the pool
  // has read the file.
  Monitor& monitor = app.manage<Monitor>(std::move(setup.file), setup.secrets, std::move(setup.options));
  app.runtime().spawn(load_off_the_gui_thread(app, monitor));
}

void start_monitor(app::App& app, MonitorSetup setup) {
  Monitor& monitor = app.manage<Monitor>(std::move(setup.file), setup.secrets, std::move(setup.options));
  // Runs on the calling thread and waits on the credential store, so everything is settled on
  // return.
  load_and_settle(app, monitor);
}

void save_monitor(Monitor& monitor) {
  // The step changes nothing; change is called for its write of monitor.json.
  monitor.change([](MonitorSettings&) { return Resend{}; });
  monitor.store_secrets();
}

void apply_monitor(app::App& app) {
  Monitor& monitor = app.state<Monitor>();
  const MonitorSettings settings = monitor.settings.get();
  const Listen wanted = wanted_listen(settings);
  const Listen current = monitor.listen.get();
  bool start = wanted != Listen::Off;
  if (current != Listen::Off) {
    if (current == wanted) {
      // Already listening as wanted, so the server and its open streams are left alone. Any other
      // mode means a stop, then a fresh start if one is still wanted.
      start = false;
    } else {
      auto sender = monitor.stop.with(
          [](std::optional<StopSender>& slot) { return std::exchange(slot, std::nullopt); });
      // Destroying the sender tells the server to stop; it was taken out of the slot first, so
      // this happens outside the slot's lock.
      sender.reset();
      monitor.listen.set(Listen::Off);
      monitor.port.set(std::nullopt);
      clear_links(app);
    }
  }
  if (start) {
    std::optional<StopReceiver> receiver =
        monitor.stop.with([](std::optional<StopSender>& slot) -> std::optional<StopReceiver> {
          // Filling the empty slot decides who starts the server: of two calls at the same time
          // only one gets a receiver.
          if (slot) return std::nullopt;
          slot.emplace();
          return slot->receiver();
        });
    if (receiver) {
      monitor.listen.set(wanted);
      clear_links(app);
      app.runtime().spawn(monitor_server(app, wanted, std::move(*receiver)));
    }
  }
  app.state<state::Store>().update(app, [&settings](state::State& s) {
    s.monitor.on = settings.on;
    s.monitor.overlay = settings.overlay;
  });
  // A known port means there is something to link to. stop clears it above, so a link never keeps
  // the old server's port.
  if (auto port = monitor.port.get()) monitor_links(app, *port);
}

void monitor_links(app::App& app, std::uint16_t port) {
  Monitor& monitor = app.state<Monitor>();
  const MonitorSettings settings = monitor.settings.get();
  const Listen listen = monitor.listen.get();
  const std::string monitor_secret = monitor.monitor_secret.get();
  const std::string overlay_secret = monitor.overlay_secret.get();
  std::optional<std::string> address;
  if (listen == Listen::AllInterfaces) {
    if (monitor.options.lan_address) address = monitor.options.lan_address();
  } else {
    address = std::string(kLoopback);
  }
  const bool monitor_known = !monitor_secret.empty();
  std::optional<std::string> url;
  if (settings.on && monitor_known && address) url = link_for(*address, port, monitor_secret);
  std::optional<std::string> overlay_url;
  // The overlay's link stays on loopback even when the server listens on all interfaces.
  if (settings.overlay && !overlay_secret.empty()) overlay_url = link_for(kLoopback, port, overlay_secret);
  std::optional<std::string> error;
  // Reported only when the address is what's missing. While the secret is still being read,
  // neither link nor error is shown.
  if (settings.on && monitor_known && !url) error = std::string(kNoNetwork);
  app.state<state::Store>().update(app, [&](state::State& s) {
    s.monitor.url = std::move(url);
    s.monitor.error = std::move(error);
    s.monitor.overlayUrl = std::move(overlay_url);
  });
}

std::optional<MonitorQr> qr_path(std::string_view text) {
  const std::string input(text);
  // Version 0 lets the library pick the smallest size that fits; 8-bit mode with the last argument
  // 1 keeps upper and lower case apart. It takes a C string, hence the copy.
  QRcode* code = QRcode_encodeString(input.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  if (!code) return std::nullopt;
  MonitorQr qr;
  qr.size = static_cast<std::uint32_t>(code->width);
  const std::size_t modules = static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width);
  for (std::size_t i = 0; i < modules; ++i) {
    // The lowest bit says whether the module is dark. Modules lie row by row: at size 25, index 30
    // is column 5, row 1, drawn as "M5 1h1v1h-1z".
    if (code->data[i] & 1)
      fmt::format_to(std::back_inserter(qr.path), "M{} {}h1v1h-1z", i % qr.size, i / qr.size);
  }
  QRcode_free(code);
  return qr;
}

namespace {

// The side's setting, then its secret sent again unchanged, which ends the side's open streams: the
// pages reconnect under the new setting.
asio::awaitable<void> switch_side(app::App& app, bool overlay, bool on) {
  Monitor* monitor = co_await loaded_monitor(app);
  auto change = [overlay, on](MonitorSettings& s) {
    (overlay ? s.overlay : s.on) = on;
    return Resend{.monitor = !overlay, .overlay = overlay};
  };
  auto changing = change_settings(app, *monitor, change);
  co_await std::move(changing);
  // Called after the change is complete, because it reads the settings anew to choose how to
  // listen.
  apply_monitor(app);
}

}  // namespace

asio::awaitable<void> set_monitor(app::App& app, bool on) {
  return switch_side(app, false, on);
}

asio::awaitable<void> set_overlay(app::App& app, bool on) {
  return switch_side(app, true, on);
}

asio::awaitable<void> new_monitor_link(app::App& app, bool overlay) {
  Monitor* monitor = co_await loaded_monitor(app);
  // The token is made once, as the step is built. Sending it ends that side's streams, while the
  // server keeps running, so only the links need renewing.
  auto change = [overlay, secret = new_monitor_token()](MonitorSettings& s) {
    (overlay ? s.overlay_secret : s.monitor_secret) = secret;
    return Resend{.monitor = !overlay, .overlay = overlay};
  };
  auto changing = change_settings(app, *monitor, change);
  co_await std::move(changing);
  if (auto port = monitor->port.get()) monitor_links(app, *port);
}

std::optional<MonitorQr> monitor_qr(app::App& app) {
  auto url = app.state<state::Store>().read([](const state::State& s) { return s.monitor.url; });
  // None while the monitor has no link, as when it is off or its secret isn't settled.
  if (!url) return std::nullopt;
  return qr_path(*url);
}

void register_monitor_commands(app::Commands& commands) {
  commands.async("set_monitor", {"on"}, [](app::App& app, bool on) { return set_monitor(app, on); });
  commands.async("set_overlay", {"on"}, [](app::App& app, bool on) { return set_overlay(app, on); });
  commands.async("new_monitor_link", {"overlay"}, [](app::App& app, std::optional<bool> overlay) {
    // Without the argument the monitor's link is the one replaced.
    return new_monitor_link(app, overlay.value_or(false));
  });
  commands.sync("monitor_qr", [](app::App& app) { return monitor_qr(app); });
}

}  // namespace tbn::monitor
