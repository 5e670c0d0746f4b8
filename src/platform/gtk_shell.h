// The shell on a Linux desktop: GTK 3 windows, each holding one WebKitGTK web view, all in one web
// context so that web storage and its "storage" event are shared by every window.
//
// Pages are served from the asset table at "tailbeacon://localhost/<path>". Before any of its
// scripts run, every page gets the global object window.__TAILBEACON__ (the asset shell-global.js):
//   core.invoke(command, args, {headers})  JSON arguments go over a script message handler; an
//                                          ArrayBuffer or typed array goes as the raw body of a POST
//                                          to "ipc://localhost/<command>" with the given headers,
//                                          refused once it is over 32 MiB (body_reader.h).
//                                          An answer over 64 KiB to a message is held, and the
//                                          page fetches it as the response to "plugin:reply|<id>".
//                                          The promise is rejected with the refusal's sentence,
//                                          or with its JSON value for one that carries a value.
//   event.listen(name, handler), event.once(name, handler), event.emit(name, payload),
//   event.emitTo(window, name, payload)
//   window.getCurrentWindow()              the page's own window: label, minimize(), toggleMaximize(),
//                                          close(), isMaximized(), setFocus(), show(), startDragging(),
//                                          onResized(handler) (the event "tailbeacon://resize",
//                                          physical pixels) and the size and state questions.
// A listener's handler gets {event, id, payload}.
// Every call names its facility ("plugin:window|minimize") or command, and passes the permission
// check with the label of the web view that sent it; a page away from the pages' origin may call
// nothing. A press on an element marked data-tailbeacon-drag-region drags the window, a double
// press toggles maximise.
//
// Only src/platform/ sees GTK and WebKit: this header names none of their types.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"

namespace tbn::platform {

class AssetTable;

struct GtkShellOptions {
  std::string app_name;
  std::string app_version;
  std::string app_identifier;
  // The content-security policy served with an HTML asset, by its key ("/index.html").
  std::function<std::string(std::string_view key)> page_policy;
  // Asked before every navigation of every web view and every page's attempt to open a window;
  // false keeps the web view where it is.
  std::function<bool(std::string_view uri)> navigation_guard;
  // Where web storage, cookies and caches are kept; none keeps them in memory only.
  std::optional<std::filesystem::path> data_dir;
  const AssetTable* assets = nullptr;  // the embedded table when null
};

class GtkShell final : public Shell {
 public:
  explicit GtkShell(GtkShellOptions options);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  bool emit_to(std::string_view window, std::string_view event, std::string payload_json) override;
  void emit_all(std::string_view event, std::string payload_json) override;
  std::vector<std::string> windows() const override;
  bool has_window(std::string_view label) const override;
  void show_window(std::string_view label) override;
  // GTK has no taskbar progress; the urgency hint stands in for the flashing button.
  bool request_attention(std::string_view label) override;
  bool set_window_icon(std::string_view label, const Picture& picture) override;
  // A StatusNotifierItem: the icon's picture is a PNG in the runtime folder under a new name each
  // time, as hosts cache pictures by name. Hosts show no tooltip and send no left click, so the
  // title stands in for the tooltip and a middle click chooses the tray's `activate_id` entry.
  bool set_tray_icon(const Picture& picture) override;
  std::optional<std::string> make_tray(TraySpec spec) override;
  void set_tray_title(std::string_view title) override;
  void set_tray_checked(std::string_view id, bool checked) override;
  bool tray_hosted() const override;
  void request(std::string_view label, WindowRequest request) override;
  std::optional<bool> is_visible(std::string_view label) override;
  std::optional<bool> is_minimised(std::string_view label) override;
  std::optional<bool> is_active(std::string_view label) override;
  std::optional<std::uint64_t> x11_window(std::string_view label) override;
  // "system" follows the desktop's colour scheme as it is when the theme is set.
  Done set_theme(std::string_view label, ThemeKind theme) override;
  Done set_background(std::string_view label, Rgba colour) override;
  Done set_always_on_top(std::string_view label, bool on) override;
  Done set_min_inner_size(std::string_view label, std::optional<LogicalSize> size) override;
  Done set_max_inner_size(std::string_view label, std::optional<LogicalSize> size) override;
  Done set_inner_size(std::string_view label, PhysicalSize size) override;
  Done set_outer_position(std::string_view label, PhysicalPoint at) override;
  std::optional<PhysicalSize> inner_size(std::string_view label) override;
  std::optional<PhysicalPoint> outer_position(std::string_view label) override;
  std::optional<double> scale_factor(std::string_view label) override;
  std::optional<std::vector<Monitor>> monitors() override;
  std::optional<Monitor> current_monitor(std::string_view label) override;
  // WebKitGTK binds no browser keys; its context menu (reload, back) is what goes.
  Done browser_keys_off(std::string_view label) override;
  // An input-only widget over the web view in the window's overlay; GTK scales the rectangle.
  Done place_max_button(std::string_view label, PageRect rect, HoverListener on_hover) override;
  void listen(std::string event, EventListener listener) override;
  void set_call_handler(CallHandler handler) override;
  void set_permission_check(PermissionCheck check) override;
  void set_window_event_handler(WindowEventHandler handler) override;
  void set_run_event_handler(RunEventHandler handler) override;
  void post(std::function<void()> fn) override;
  int run() override;
  void exit(int code) override;

  // From any thread, before run() too (the window then appears when the loop starts). The label
  // counts as a window from the call on, and stops counting at once when it is closed.
  bool open_window(WindowSpec spec) override;
  bool close_window(std::string_view label) override;
  // The system's file chooser, over the window that asked.
  std::shared_ptr<Dialogs> dialogs() override;
  // The display's clipboard, once the loop has started; none before.
  std::shared_ptr<Clipboard> clipboard() override;

  // For the shell's other desktop layers: runs `fn` on the GUI thread with the window of that label
  // as an opaque pointer to its GtkWindow, null when there is none.
  void with_native_window(std::string_view label, std::function<void(void* window)> fn);

  // The scheme's requests reach the handler on the GUI thread; its answer goes back through the
  // loop. The module's headers are sent in its order.
  void set_shot_handler(SchemeHandler handler) override;

  // Ends the loop with exit code 0 on SIGINT or SIGTERM.
  void exit_on_stop_signals();

  // For tests and diagnostics. Runs `body` as the body of an async function in the window's page and hands
  // over its result as JSON text ("null" for undefined), or false and the error's message. From any thread;
  // `done` runs on the GUI thread.
  using Evaluated = std::function<void(bool ok, std::string result)>;
  void evaluate(std::string_view window, std::string body, Evaluated done);
  // Writes what the window shows now as a PNG file. From any thread; `done` runs on the GUI thread.
  void snapshot(std::string_view window, std::filesystem::path png, std::function<void(bool ok)> done);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tbn::platform
