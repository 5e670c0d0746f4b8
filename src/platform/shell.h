// The application shell: windows with web pages, events to them, calls from them. One interface;
// the GTK/WebKit shell and the headless shell implement it. Nothing outside src/platform/ knows
// which one runs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/picture.h"

namespace tbn::platform {

class Clipboard;
class Dialogs;

// A window's theme: its own light or dark one, or none of its own so that it follows the desktop.
enum class ThemeKind { light, dark, system };

// A colour with its opacity, each 0 to 255.
struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Physical pixels: logical ones times the window's scale factor.
struct PhysicalSize {
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};
struct PhysicalPoint {
  std::int32_t x = 0, y = 0;
  friend bool operator==(const PhysicalPoint&, const PhysicalPoint&) = default;
};
struct LogicalSize {
  double width = 0, height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

// A connected monitor: its whole rectangle and its work area (less the desktop's panels), physical
// pixels.
struct Monitor {
  PhysicalPoint position;
  PhysicalSize size;
  PhysicalPoint work_position;
  PhysicalSize work_size;
  double scale = 1;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// A rectangle of a page, in logical pixels from the top left of its window's inside.
struct PageRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PageRect&, const PageRect&) = default;
};

// A window as the shell makes it. Sizes are logical pixels.
struct WindowSpec {
  std::string label;
  std::string page;  // a path of the asset table, relative to the pages' origin ("index.html")
  std::string title;
  double width = 800, height = 600;
  double min_width = 0, min_height = 0;
  std::optional<double> max_width, max_height;
  bool centered = true;
  // Centred across the top of the monitor under the pointer (else the primary one), this far below
  // its top edge; `centered` is then ignored.
  std::optional<double> below_top;
  bool kept_on_screen = true;                    // its first size fits the screen's work area
  int screen_margin_x = 0, screen_margin_y = 0;  // physical pixels left free round it
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focused = true;  // false: shown without taking the keyboard focus from the window that has it
  // The program's theme is one for all its windows (GTK's dark preference is process-wide): none
  // leaves it as it is.
  std::optional<ThemeKind> theme;
  bool file_drops = true;  // files dropped on the window reach the window event handler
  std::string background;  // "#rrggbb", shown until the page paints; empty for the theme's
  // Nothing behind the page, and no shadow: what the page leaves clear shows what lies under the window.
  bool transparent = false;
  bool always_on_top = false;
  bool in_taskbar = true;
};

// A monitor's rectangle in physical pixels and its scale factor.
struct MonitorArea {
  double x = 0, y = 0, width = 0, height = 0;
  double scale = 1;
};

struct LogicalPoint {
  double x = 0, y = 0;
  friend bool operator==(const LogicalPoint&, const LogicalPoint&) = default;
};

// Where a window `width` wide goes when it sits centred across the top of a monitor, `gap` below its
// top edge: on the monitor under the pointer, else the primary one, in that monitor's logical pixels;
// (40, 40) when no monitor is known.
LogicalPoint top_centre_place(const std::optional<MonitorArea>& under_pointer,
                              const std::optional<MonitorArea>& primary, double width, double gap);

// What a page's call carries.
struct Call {
  std::string window;   // the label of the window whose page called, never taken from the page's data
  std::string command;  // the command's name as the page gave it
  std::string args;     // JSON text of the arguments (an object), "{}" when none
  std::optional<std::string> body;             // a raw body, for calls that send bytes instead of JSON
  std::map<std::string, std::string> headers;  // the raw body's request headers
};

// How a call was answered: with a value, refused with a sentence, or refused with a JSON value that
// the page takes apart (a form's refusal naming its fields).
enum class Verdict { resolved, refused, refused_with_value };

// The answer to one call. It can be given once, from any thread; later answers are ignored.
// Copies share the one answer.
class Answer {
 public:
  // resolved and refused_with_value: `text` is JSON text; refused: the refusal's sentence.
  using Deliver = std::function<void(Verdict verdict, std::string text)>;
  explicit Answer(Deliver deliver);
  // The answer's value as JSON text.
  void resolve(std::string json) const;
  // A refusal: one sentence shown to the pilot.
  void reject(std::string sentence) const;
  // A refusal carrying a JSON value, given as JSON text.
  void reject_with_value(std::string json) const;
  bool answered() const;

 private:
  struct Slot;
  std::shared_ptr<Slot> slot_;
};

// What the shell answers a call that no command took.
std::string unknown_command_refusal(std::string_view command);

enum class WindowEventKind { close_requested, focus, files_dropped, destroyed, resized, moved };

struct WindowEvent {
  std::string window;
  WindowEventKind kind;
  bool focused = false;            // focus
  std::vector<std::string> paths;  // files_dropped
  double x = 0, y = 0;             // files_dropped, physical pixels
  double scale = 1;                // files_dropped: the window's scale factor
  bool keep_open = false;          // close_requested: the handler sets it to refuse the close
  double width = 0, height = 0;    // resized: the new size in physical pixels
  double x_at = 0, y_at = 0;       // moved: the new outer position in physical pixels
  bool minimised = false;          // resized: whether the window is minimised now
};

// What a window is asked to do. Requests are posted to the GUI thread and never waited for; one for
// a missing window is dropped.
enum class WindowRequest { hide, show, show_inactive, minimise, unminimise, focus };

// One entry of the tray icon's menu. An entry without an id is a separator; `check` makes it a
// check item, checked as `checked` says.
struct TrayItem {
  std::string id;
  std::string text;
  bool check = false;
  bool checked = false;
};

// The tray icon as the program makes it. `on_menu` runs on the GUI thread with the chosen entry's
// id; activating the icon itself (where the desktop lets the pilot) chooses `activate_id`.
struct TraySpec {
  std::string id;
  std::string title;
  std::vector<TrayItem> menu;
  std::string activate_id;
  std::function<void(const std::string& id)> on_menu;
};

// A request to the pictures' scheme ("shot://localhost/...").
struct SchemeRequest {
  std::string window;  // the label of the window whose page asked; empty when no window did
  std::string uri;
  std::string path;
  std::string method;
  // In the order they came, a name given twice twice.
  std::vector<std::pair<std::string, std::string>> headers;
};

struct SchemeResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  // Sent in this order; "Content-Type" goes first from `content_type` when the list has none.
  std::vector<std::pair<std::string, std::string>> headers;
};

// Answers one scheme request once, from any thread; later answers are ignored. A request that is
// never answered is answered 500 when the last copy goes.
class SchemeResponder {
 public:
  using Deliver = std::function<void(SchemeResponse)>;
  explicit SchemeResponder(Deliver deliver);
  void respond(SchemeResponse response) const;

 private:
  struct Slot;
  std::shared_ptr<Slot> slot_;
};

using SchemeHandler = std::function<void(SchemeRequest request, SchemeResponder responder)>;

// The event loop's life: `ready` once when it starts, `exit` once after an exit was asked for,
// before run() returns.
enum class RunEvent { ready, exit };

class Shell {
 public:
  virtual ~Shell() = default;

  // Events to the pages. Never blocks: the event is queued and delivered in order on the GUI thread.
  // emit_to answers false, dropping the event, when no window has that label.
  virtual bool emit_to(std::string_view window, std::string_view event, std::string payload_json) = 0;
  virtual void emit_all(std::string_view event, std::string payload_json) = 0;

  // The labels of the windows that exist now.
  virtual std::vector<std::string> windows() const = 0;
  virtual bool has_window(std::string_view label) const = 0;
  // Shows, unminimises and focuses the window; a missing window is skipped.
  virtual void show_window(std::string_view label) = 0;

  // The window's progress on the taskbar, a whole percent, or none to clear it. Asking the user's
  // attention for a window (the taskbar button flashes, or the desktop's equivalent). Both answer
  // false when the window is missing or the desktop can't show it; callers drop that.
  virtual bool set_taskbar_progress(std::string_view, std::optional<std::uint64_t>) { return false; }
  virtual bool request_attention(std::string_view) { return false; }

  // The window's icon on its title bar and taskbar button, from any thread; the change is made on the
  // GUI thread. False when the window is missing or the desktop has no window icons.
  virtual bool set_window_icon(std::string_view, const Picture&) { return false; }
  // The tray icon's picture, from any thread; nothing happens while there is no tray.
  virtual bool set_tray_icon(const Picture&) { return false; }

  // The tray icon, made once on the GUI thread; the error's text when the desktop's tray can't
  // have it. The title and check marks are set on the GUI thread only; setting a check mark never
  // calls `on_menu`.
  virtual std::optional<std::string> make_tray(TraySpec) { return "this shell has no tray"; }
  virtual void set_tray_title(std::string_view) {}
  virtual void set_tray_checked(std::string_view, bool) {}
  // Whether something on the desktop shows the tray icon now (a host may come and go).
  virtual bool tray_hosted() const { return false; }

  virtual void request(std::string_view, WindowRequest) {}
  // Reads of a window wait for the GUI thread's answer; none when the window is missing or the
  // desktop can't say. x11_window is the window's X11 id, none on other displays.
  virtual std::optional<bool> is_visible(std::string_view) { return std::nullopt; }
  virtual std::optional<bool> is_minimised(std::string_view) { return std::nullopt; }
  virtual std::optional<bool> is_active(std::string_view) { return std::nullopt; }
  virtual std::optional<std::uint64_t> x11_window(std::string_view) { return std::nullopt; }

  // A window's look and geometry, from any thread; the work is done on the GUI thread and waited
  // for. Changes answer the failure's text, or none when done.
  using Done = std::optional<std::string>;
  virtual Done set_theme(std::string_view, ThemeKind) { return no_such_request(); }
  // The colour behind the page, of the window and its web view.
  virtual Done set_background(std::string_view, Rgba) { return no_such_request(); }
  virtual Done set_always_on_top(std::string_view, bool) { return no_such_request(); }
  virtual Done set_min_inner_size(std::string_view, std::optional<LogicalSize>) { return no_such_request(); }
  virtual Done set_max_inner_size(std::string_view, std::optional<LogicalSize>) { return no_such_request(); }
  virtual Done set_inner_size(std::string_view, PhysicalSize) { return no_such_request(); }
  virtual Done set_outer_position(std::string_view, PhysicalPoint) { return no_such_request(); }
  virtual std::optional<PhysicalSize> inner_size(std::string_view) { return std::nullopt; }
  virtual std::optional<PhysicalPoint> outer_position(std::string_view) { return std::nullopt; }
  virtual std::optional<double> scale_factor(std::string_view) { return std::nullopt; }
  // Every connected monitor, none when the desktop can't list them; the one the window is on most.
  virtual std::optional<std::vector<Monitor>> monitors() { return std::nullopt; }
  virtual std::optional<Monitor> current_monitor(std::string_view) { return std::nullopt; }
  // The web view's own shortcuts and menus (reload, back, developer tools) off, so keys reach the page.
  virtual Done browser_keys_off(std::string_view) { return no_such_request(); }
  // A see-through button over the window's page at `rect` that maximises the window, or restores it
  // when maximised, on a release over it; `on_hover` hears true when the pointer comes onto it and
  // false when it leaves, on the GUI thread. A later placement moves the same button.
  using HoverListener = std::function<void(bool hovered)>;
  virtual Done place_max_button(std::string_view, PageRect, HoverListener) { return no_such_request(); }

  // Windows made and closed at run time, from any thread; the work is done on the GUI thread.
  // open_window answers false, leaving the open one as it is, when a window has the label already.
  // close_window closes the window without asking its close handler (its destroyed event follows)
  // and answers whether there was one; a window opened again under the same label right after is
  // made once the old one is gone.
  virtual bool open_window(WindowSpec) { return false; }
  virtual bool close_window(std::string_view) { return false; }

  // The desktop's own file dialogs, or null where there are none.
  virtual std::shared_ptr<Dialogs> dialogs() { return nullptr; }
  // The desktop's clipboard, or null where there is none.
  virtual std::shared_ptr<Clipboard> clipboard() { return nullptr; }

  // Who answers the pictures' scheme; set before run(). Without one every request is answered 404.
  virtual void set_shot_handler(SchemeHandler) {}

  // The handlers below are set before run() or on the GUI thread, and called on the GUI thread.

  // Events the pages emit to the native side ("perf-set" and the like).
  using EventListener = std::function<void(const std::string& window, const std::string& payload_json)>;
  virtual void listen(std::string event, EventListener listener) = 0;

  // Every call from every page goes to the handler, after the permission check has allowed it.
  // The handler answers false, leaving the call untouched, when no command has the call's name;
  // the shell then refuses it with unknown_command_refusal. When it answers true it has taken
  // the call (it may move from it) and the answer is its to give.
  using CallHandler = std::function<bool(Call& call, const Answer& answer)>;
  virtual void set_call_handler(CallHandler handler) = 0;
  using PermissionCheck = std::function<bool(std::string_view window, std::string_view command)>;
  virtual void set_permission_check(PermissionCheck check) = 0;

  using WindowEventHandler = std::function<void(WindowEvent& event)>;
  virtual void set_window_event_handler(WindowEventHandler handler) = 0;

  using RunEventHandler = std::function<void(RunEvent event)>;
  virtual void set_run_event_handler(RunEventHandler handler) = 0;

  // Runs fn on the GUI thread, after what is queued before it. Safe from any thread.
  virtual void post(std::function<void()> fn) = 0;
  // Runs the event loop until exit(); gives the exit code.
  virtual int run() = 0;
  // Asks the event loop to end with `code`; safe from any thread. The first code asked for wins.
  virtual void exit(int code) = 0;

 protected:
  static Done no_such_request() { return "this shell can't do that"; }
};

}  // namespace tbn::platform
