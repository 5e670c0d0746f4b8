#include "link/monitor.h"

#include <fmt/format.h>
#include <qrencode.h>
#include <sys/random.h>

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

std::string link_for(std::string_view address, std::uint16_t port, std::string_view secret) {
  return fmt::format("http://{}:{}/{}/", address, port, secret);
}

// A kept secret, else the file's plain copy, else a new one; `changed` says the file must be written.
std::string secret_from(platform::Secrets& secrets, std::string_view key,
                        const std::optional<std::string>& plain, bool& changed, bool& plain_used) {
  auto found = secrets.lookup(key);
  if (found.error) log::warn("monitor", "monitor: the credential store can't be read: {}", *found.error);
  std::optional<std::string> secret = found.secret;
  if (!secret && plain) {
    secret = plain;
    plain_used = true;
    changed = true;
  }
  if (secret && good_secret(*secret)) return *secret;
  changed = true;
  return new_monitor_token();
}

Listen wanted_listen(const MonitorSettings& settings) {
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

// The store answers over D-Bus: off the runtime's workers.
asio::awaitable<void> save_off_thread(app::App& app) {
  auto work = [&app] { save_monitor(app.state<Monitor>()); };
  co_await app.runtime().blocking(std::move(work));
}

}  // namespace

void Broadcast::send() {
  std::vector<std::weak_ptr<asio::steady_timer>> waiting;
  {
    std::lock_guard lock(mutex_);
    ++version_;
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

asio::awaitable<void> Broadcast::changed(std::uint64_t& seen) {
  const auto executor = co_await asio::this_coro::executor;
  for (;;) {
    auto timer = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
    {
      std::lock_guard lock(mutex_);
      if (version_ != seen) {
        seen = version_;
        co_return;
      }
      std::erase_if(waiting_, [](const auto& weak) { return weak.expired(); });
      waiting_.push_back(timer);
    }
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
  std::uint64_t seen = sent_.version();
  while (!stopped_) co_await sent_.changed(seen);
}

StopSender& StopSender::operator=(StopSender&& other) noexcept {
  if (this != &other) {
    if (signal_) signal_->stop();
    signal_ = std::move(other.signal_);
  }
  return *this;
}

StopSender::~StopSender() {
  if (signal_) signal_->stop();
}

MonitorOptions default_monitor_options() {
  MonitorOptions options;
  for (std::uint16_t port = 8170; port <= 8179; ++port) options.ports.push_back(port);
  options.lan_address = probe_lan_address;
  return options;
}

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
                 MonitorSettings initial, MonitorOptions opts, bool plain_in_file)
    : file(std::move(file_path)),
      secrets(store),
      options(std::move(opts)),
      monitor_secret(initial.monitor_secret),
      overlay_secret(initial.overlay_secret),
      settings(std::move(initial)),
      plain_in_file_(plain_in_file) {}

std::string new_monitor_token() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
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
asio::awaitable<void> start_off_the_gui_thread(app::App& app) {
  auto work = [&app] {
    start_monitor(app,
                  MonitorSetup{monitor_json_path(), platform::secret_service(), default_monitor_options()});
  };
  co_await app.runtime().blocking(std::move(work));
}
}  // namespace

void start_monitor(app::App& app) {
  // The credential store may be slow to answer, or never answer without a desktop session: the
  // start step runs on the GUI thread and must not wait for it.
  app.runtime().spawn(start_off_the_gui_thread(app));
}

void start_monitor(app::App& app, MonitorSetup setup) {
  MonitorFile stored;
  if (setup.file) {
    if (auto loaded = load_json<MonitorFile>(*setup.file)) stored = std::move(*loaded);
  }
  bool changed = false;
  bool plain_used = false;
  MonitorSettings settings{stored.on, stored.overlay, {}, {}};
  settings.monitor_secret = secret_from(setup.secrets, monitor_secret_key, stored.token, changed, plain_used);
  settings.overlay_secret =
      secret_from(setup.secrets, overlay_secret_key, stored.overlay_token, changed, plain_used);
  Monitor& monitor = app.manage<Monitor>(std::move(setup.file), setup.secrets, settings,
                                         std::move(setup.options), plain_used);
  if (changed) save_monitor(monitor);
  app.runtime().spawn(forward_store_changes(app));
  apply_monitor(app);
}

void save_monitor(Monitor& monitor) {
  if (!monitor.file) return;
  const MonitorSettings settings = monitor.settings.get();
  const std::string path = monitor.file->string();
  MonitorFile file{settings.on, std::nullopt, settings.overlay, std::nullopt};
  {
    std::lock_guard lock(monitor.stored_mutex_);
    bool stored = true;
    auto keep = [&](std::string_view key, std::string_view label, const std::string& secret,
                    std::string& known) {
      if (known == secret) return;
      if (auto error = monitor.secrets.store(key, label, secret)) {
        log::warn("monitor", "monitor: can't save {}: {}", path, *error);
        stored = false;
        return;
      }
      known = secret;
    };
    keep(monitor_secret_key, kMonitorLabel, settings.monitor_secret, monitor.stored_monitor_);
    keep(overlay_secret_key, kOverlayLabel, settings.overlay_secret, monitor.stored_overlay_);
    // The plain copies go only once the store holds both secrets.
    if (stored) monitor.plain_in_file_ = false;
    if (monitor.plain_in_file_) {
      file.token = settings.monitor_secret;
      file.overlay_token = settings.overlay_secret;
    }
  }
  if (auto error = save_json(*monitor.file, file))
    log::warn("monitor", "monitor: can't save {}: {}", path, error.message());
}

void apply_monitor(app::App& app) {
  Monitor& monitor = app.state<Monitor>();
  const MonitorSettings settings = monitor.settings.get();
  const Listen wanted = wanted_listen(settings);
  const Listen current = monitor.listen.get();
  bool start = wanted != Listen::Off;
  if (current != Listen::Off) {
    if (current == wanted) {
      start = false;
    } else {
      auto sender = monitor.stop.with(
          [](std::optional<StopSender>& slot) { return std::exchange(slot, std::nullopt); });
      sender.reset();
      monitor.listen.set(Listen::Off);
      monitor.port.set(std::nullopt);
      clear_links(app);
    }
  }
  if (start) {
    std::optional<StopReceiver> receiver =
        monitor.stop.with([](std::optional<StopSender>& slot) -> std::optional<StopReceiver> {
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
  std::optional<std::string> url;
  if (settings.on && address) url = link_for(*address, port, monitor_secret);
  std::optional<std::string> overlay_url;
  if (settings.overlay) overlay_url = link_for(kLoopback, port, overlay_secret);
  std::optional<std::string> error;
  if (settings.on && !url) error = std::string(kNoNetwork);
  app.state<state::Store>().update(app, [&](state::State& s) {
    s.monitor.url = std::move(url);
    s.monitor.error = std::move(error);
    s.monitor.overlayUrl = std::move(overlay_url);
  });
}

std::optional<MonitorQr> qr_path(std::string_view text) {
  const std::string input(text);
  QRcode* code = QRcode_encodeString(input.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  if (!code) return std::nullopt;
  MonitorQr qr;
  qr.size = static_cast<std::uint32_t>(code->width);
  const std::size_t modules = static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width);
  for (std::size_t i = 0; i < modules; ++i) {
    if (code->data[i] & 1)
      fmt::format_to(std::back_inserter(qr.path), "M{} {}h1v1h-1z", i % qr.size, i / qr.size);
  }
  QRcode_free(code);
  return qr;
}

asio::awaitable<void> set_monitor(app::App& app, bool on) {
  Monitor& monitor = app.state<Monitor>();
  monitor.settings.with([on](MonitorSettings& s) { s.on = on; });
  co_await save_off_thread(app);
  monitor.monitor_secret.send(monitor.monitor_secret.get());
  apply_monitor(app);
}

asio::awaitable<void> set_overlay(app::App& app, bool on) {
  Monitor& monitor = app.state<Monitor>();
  monitor.settings.with([on](MonitorSettings& s) { s.overlay = on; });
  co_await save_off_thread(app);
  monitor.overlay_secret.send(monitor.overlay_secret.get());
  apply_monitor(app);
}

asio::awaitable<void> new_monitor_link(app::App& app, bool overlay) {
  Monitor& monitor = app.state<Monitor>();
  const std::string secret = new_monitor_token();
  monitor.settings.with(
      [&](MonitorSettings& s) { (overlay ? s.overlay_secret : s.monitor_secret) = secret; });
  co_await save_off_thread(app);
  (overlay ? monitor.overlay_secret : monitor.monitor_secret).send(secret);
  if (auto port = monitor.port.get()) monitor_links(app, *port);
}

std::optional<MonitorQr> monitor_qr(app::App& app) {
  auto url = app.state<state::Store>().read([](const state::State& s) { return s.monitor.url; });
  if (!url) return std::nullopt;
  return qr_path(*url);
}

void register_monitor_commands(app::Commands& commands) {
  commands.async("set_monitor", {"on"}, [](app::App& app, bool on) { return set_monitor(app, on); });
  commands.async("set_overlay", {"on"}, [](app::App& app, bool on) { return set_overlay(app, on); });
  commands.async("new_monitor_link", {"overlay"}, [](app::App& app, std::optional<bool> overlay) {
    return new_monitor_link(app, overlay.value_or(false));
  });
  commands.sync("monitor_qr", [](app::App& app) { return monitor_qr(app); });
}

}  // namespace tbn::monitor
