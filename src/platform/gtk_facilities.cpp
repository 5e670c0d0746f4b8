// The calls that pages make: who may make which (the permission check, with the label of the web
// view that sent the call), and the table of the shell's own facilities ("plugin:window|minimize").
#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/assets.h"
#include "platform/gtk_shell_impl.h"

namespace tbn::platform {
namespace {

using Json = nlohmann::json;

// Cut from a command before the table lookup: "plugin:window|minimize" is looked up as
// "window|minimize". A command without it goes to the program's own call handler instead.
constexpr std::string_view kFacilityPrefix = "plugin:";
// This begins with the facility prefix too, but the table has no "reply|" entry, so such a command
// has to go to take_held_reply before route sees it, or it would be refused as unknown.
constexpr std::string_view kHeldReplyPrefix = "plugin:reply|";
// An answer longer than this is held for the page to fetch: as a message's reply it would be a
// string in this process's JavaScript heap until that heap next collects, which an idle one seldom
// does; a fetched response's bytes go to the page alone.
constexpr std::size_t kMostReplyBytes = 65'536;

// Only the program's own pages may call anything.
bool at_page_origin(const ShellWindow& w) {
  // The view has no address until something is loaded in it, and then nothing may be called.
  const char* uri = webkit_web_view_get_uri(w.view);
  if (uri == nullptr) return false;
  const std::string_view at(uri);
  // The character after the origin must be a slash, or a longer host that merely begins with the
  // same text would pass. The size is compared first so that the index stays inside the string.
  return at.starts_with(page_origin) && at.size() > page_origin.size() && at[page_origin.size()] == '/';
}

// One call of a facility: its page's window, its JSON arguments (an object) and its answer.
struct FacilityCall {
  // References only, and the arguments are a local of route: a facility has to finish with them
  // before it returns and can't keep the call for later.
  GtkShell::Impl& shell;
  ShellWindow& w;
  const Json& args;
  const Answer& answer;

  GtkWindow* window() const { return GTK_WINDOW(w.window); }
  // With no value the page gets the JSON text "null", so a facility with nothing to say still
  // settles the call.
  void done(const Json& value = nullptr) const { answer.resolve(value.dump()); }
};

using Facility = void (*)(const FacilityCall&);

// Sizes and positions go to the page in physical pixels.
Json size_of(const FacilityCall& c, bool outer) {
  // The outer size is the window's as GTK counts it, the inner one is the web view's allocation.
  // Both come in logical pixels: 800 by 600 at scale 2 is answered as 1600 by 1200.
  int width = 0, height = 0;
  if (outer) {
    gtk_window_get_size(c.window(), &width, &height);
  } else {
    width = gtk_widget_get_allocated_width(GTK_WIDGET(c.w.view));
    height = gtk_widget_get_allocated_height(GTK_WIDGET(c.w.view));
  }
  return Json{{"width", width * c.w.scale()}, {"height", height * c.w.scale()}};
}

Json position_of(const FacilityCall& c) {
  int x = 0, y = 0;
  gtk_window_get_position(c.window(), &x, &y);
  return Json{{"x", x * c.w.scale()}, {"y", y * c.w.scale()}};
}

// A window that can't be resized is left as it is, yet the call still resolves, so the page can't
// tell from the answer whether anything changed.
void toggle_maximize(const FacilityCall& c) {
  if (c.w.spec.resizable) {
    if (c.w.maximized()) {
      gtk_window_unmaximize(c.window());
    } else {
      gtk_window_maximize(c.window());
    }
  }
  c.done();
}

// Listeners are kept per window under the page's id. Listening again with an id replaces its event
// name, and removing an id that isn't there does nothing; either way the id is the answer. Removal
// goes by the id alone, though the event name is still required. A negative or fractional id is
// refused.
void listen_change(const FacilityCall& c, bool listen) {
  const auto event = c.args.find("event");
  const auto id = c.args.find("eventId");
  if (event == c.args.end() || !event->is_string() || id == c.args.end() || !id->is_number_unsigned()) {
    return c.answer.reject("An event listener needs an event name and an id");
  }
  if (listen) {
    c.w.listening.insert_or_assign(id->get<std::uint64_t>(), event->get<std::string>());
  } else {
    c.w.listening.erase(id->get<std::uint64_t>());
  }
  c.done(*id);
}

// To every window, or to the one named "target" (none when no window has that label); the native
// side hears it either way.
void emit(const FacilityCall& c, bool to_target) {
  const auto event = c.args.find("event");
  if (event == c.args.end() || !event->is_string()) return c.answer.reject("An event needs a name");
  // An event sent without a payload is delivered with the JSON text "null".
  const std::string payload = c.args.value("payload", Json()).dump();
  const std::string from = c.w.spec.label;
  const std::string name = event->get<std::string>();
  if (!to_target) {
    // The sender's own window is in this table too, so a page hears the events it sends to all.
    for (auto& [label, other] : c.shell.windows) c.shell.deliver(*other, name, payload);
  } else if (ShellWindow* target = c.shell.find(c.args.value("target", ""))) {
    c.shell.deliver(*target, name, payload);
  }
  // The native side is told after the windows, with the sender's label, and the page's call is
  // answered last.
  c.shell.page_emitted(from, name, payload);
  c.done();
}

// GDK packs the window's states into one set of bits, so a window can be, say, maximised and
// fullscreen at once; only the asked bit is tested.
bool has_state(const FacilityCall& c, GdkWindowState state) {
  return (c.w.state & state) != 0;
}

void window_labels(const FacilityCall& c) {
  Json labels = Json::array();
  for (const auto& [label, other] : c.shell.windows) labels.push_back(label);
  c.done(labels);
}

void always_true(const FacilityCall& c) {
  c.done(true);
}

// Keys are written without the "plugin:" prefix. They may be views because they point at string
// literals, and the lambdas must capture nothing, or they wouldn't convert to the plain function
// pointer that Facility is. What a facility needs has to come through its FacilityCall.
const std::map<std::string_view, Facility> facilities = {
    {"app|version", [](const FacilityCall& c) { c.done(c.shell.options.app_version); }},
    {"app|name", [](const FacilityCall& c) { c.done(c.shell.options.app_name); }},
    {"app|identifier", [](const FacilityCall& c) { c.done(c.shell.options.app_identifier); }},
    {"app|shell_version",
     [](const FacilityCall& c) {
       // The version of the WebKitGTK library that is running, which can differ from the one the
       // program was built against.
       c.done(std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
              "." + std::to_string(webkit_get_micro_version()));
     }},
    {"event|listen", [](const FacilityCall& c) { listen_change(c, true); }},
    {"event|unlisten", [](const FacilityCall& c) { listen_change(c, false); }},
    {"event|emit", [](const FacilityCall& c) { emit(c, false); }},
    {"event|emit_to", [](const FacilityCall& c) { emit(c, true); }},
    {"window|minimize",
     [](const FacilityCall& c) {
       gtk_window_iconify(c.window());
       c.done();
     }},
    {"window|toggle_maximize", &toggle_maximize},
    {"window|internal_toggle_maximize", &toggle_maximize},
    // Answered first: the page may be gone once the close is done.
    {"window|close",
     [](const FacilityCall& c) {
       c.done();
       c.shell.close_window(c.w);
     }},
    {"window|show",
     [](const FacilityCall& c) {
       gtk_widget_show(c.w.window);
       c.done();
     }},
    {"window|set_focus",
     [](const FacilityCall& c) {
       // Present does more than focus: it also shows a hidden window and brings back a minimised
       // one.
       gtk_window_present(c.window());
       c.done();
     }},
    {"window|start_dragging",
     [](const FacilityCall& c) {
       if (c.w.press_button == 0)
         return c.answer.reject("The window can only be dragged while a button is pressed");
       // The window manager carries on the drag from here, and it needs the button, place and time
       // of the press that began it; that is why a call with no button down is refused above.
       gtk_window_begin_move_drag(c.window(), static_cast<gint>(c.w.press_button),
                                  static_cast<gint>(c.w.press_x), static_cast<gint>(c.w.press_y),
                                  c.w.press_time);
       c.done();
     }},
    {"window|is_maximized", [](const FacilityCall& c) { c.done(c.w.maximized()); }},
    {"window|is_minimized", [](const FacilityCall& c) { c.done(has_state(c, GDK_WINDOW_STATE_ICONIFIED)); }},
    {"window|is_fullscreen",
     [](const FacilityCall& c) { c.done(has_state(c, GDK_WINDOW_STATE_FULLSCREEN)); }},
    {"window|is_focused", [](const FacilityCall& c) { c.done(gtk_window_is_active(c.window()) != 0); }},
    {"window|is_visible", [](const FacilityCall& c) { c.done(gtk_widget_get_visible(c.w.window) != 0); }},
    {"window|is_decorated", [](const FacilityCall& c) { c.done(gtk_window_get_decorated(c.window()) != 0); }},
    {"window|is_resizable", [](const FacilityCall& c) { c.done(gtk_window_get_resizable(c.window()) != 0); }},
    {"window|is_maximizable", &always_true},
    {"window|is_minimizable", &always_true},
    {"window|is_closable", &always_true},
    {"window|is_enabled", &always_true},
    {"window|is_always_on_top", [](const FacilityCall& c) { c.done(c.w.spec.always_on_top); }},
    {"window|inner_size", [](const FacilityCall& c) { c.done(size_of(c, false)); }},
    {"window|outer_size", [](const FacilityCall& c) { c.done(size_of(c, true)); }},
    {"window|inner_position", [](const FacilityCall& c) { c.done(position_of(c)); }},
    {"window|outer_position", [](const FacilityCall& c) { c.done(position_of(c)); }},
    {"window|scale_factor", [](const FacilityCall& c) { c.done(c.w.scale()); }},
    {"window|title",
     [](const FacilityCall& c) {
       // GTK gives null for a window with no title, and a string can't be built from null.
       const char* title = gtk_window_get_title(c.window());
       c.done(std::string(title != nullptr ? title : ""));
     }},
    {"window|theme", [](const FacilityCall& c) { c.done(c.w.shell->dark ? "dark" : "light"); }},
    {"window|get_all_windows", &window_labels},
    {"webview|get_all_webviews", &window_labels},
};

}  // namespace

// One wording for each refusal of this kind, shared with the raw-body calls: command "save" from
// window "main" gives "Command save isn't allowed in the window main".
std::string refused(std::string_view command, std::string_view window) {
  std::string text = "Command ";
  text += command;
  text += " isn't allowed in the window ";
  text += window;
  return text;
}

// On false the answer has already been rejected, so the caller must return without answering
// again. The label comes from the window's record and not from the message. With no
// permission_check set, the page's origin alone decides.
bool GtkShell::Impl::admit(const ShellWindow& w, std::string_view command, const Answer& answer) const {
  if (at_page_origin(w) && (!permission_check || permission_check(w.spec.label, command))) return true;
  answer.reject(refused(command, w.spec.label));
  return false;
}

// Both ways in, page messages and raw-body calls, end here. Admission comes first, so a refused
// page can't learn from the reply whether a command exists.
void GtkShell::Impl::route(ShellWindow& w, Call& call, const Answer& answer) {
  if (!admit(w, call.command, answer)) return;
  if (call.command.starts_with(kFacilityPrefix)) {
    const auto facility = facilities.find(std::string_view(call.command).substr(kFacilityPrefix.size()));
    if (facility == facilities.end()) return answer.reject(unknown_command_refusal(call.command));
    // Parsing with exceptions off turns bad JSON into a discarded value, which isn't an object
    // either. Both cases become an empty object, so the facilities can look up members without
    // checking the type first.
    Json args = Json::parse(call.args, nullptr, false);
    if (!args.is_object()) args = Json::object();
    return facility->second(FacilityCall{*this, w, args, answer});
  }
  // A handler that returns false leaves the answering to this line; one that returns true has
  // taken the answer over, and may give it later.
  if (!call_handler || !call_handler(call, answer)) answer.reject(unknown_command_refusal(call.command));
}

// True means the command was a request for a held answer and has been settled, well or badly;
// false means it is some other command and the caller should go on with it.
bool GtkShell::Impl::take_held_reply(ShellWindow& w, std::string_view command, const Answer& answer) {
  if (!command.starts_with(kHeldReplyPrefix)) return false;
  // As every call: a page away from the pages' origin may take nothing.
  if (!at_page_origin(w)) {
    answer.reject(refused(command, w.spec.label));
    return true;
  }
  std::uint64_t id = 0;
  const auto digits = command.substr(kHeldReplyPrefix.size());
  // The whole rest must be one number that fits: "7" is looked up, while "7x", nothing at all or a
  // number past 64 bits counts as not held.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  const auto held = error == std::errc{} && end == digits.data() + digits.size() ? w.held_replies.find(id)
                                                                                 : w.held_replies.end();
  if (held == w.held_replies.end()) {
    answer.reject("That answer was already fetched, or never held");
    return true;
  }
  // The text is moved out and its entry erased before it is given, so an answer can be fetched
  // once and its memory isn't kept by the window.
  auto [verdict, text] = std::move(held->second);
  w.held_replies.erase(held);
  // The verdict was held with the text, so a long failure reaches the page as a failure and not as
  // a success.
  if (verdict == Verdict::resolved) answer.resolve(std::move(text));
  else if (verdict == Verdict::refused) answer.reject(std::move(text));
  else answer.reject_with_value(std::move(text));
  return true;
}

gboolean on_page_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                         ShellWindow* w) {
  std::string command;
  // Stands when the message has no second string, so a command sent alone runs with no arguments.
  std::string args = "{}";
  if (jsc_value_is_array(message)) {
    // Both lookups return references of our own, released below; an index past the end gives an
    // undefined value, which fails the string test.
    JSCValue* first = jsc_value_object_get_property_at_index(message, 0);
    JSCValue* second = jsc_value_object_get_property_at_index(message, 1);
    if (jsc_value_is_string(first)) {
      gchar* text = jsc_value_to_string(first);
      command = text;
      g_free(text);
    }
    if (jsc_value_is_string(second)) {
      gchar* text = jsc_value_to_string(second);
      args = text;
      g_free(text);
    }
    g_object_unref(first);
    g_object_unref(second);
  }
  // The answer may come long after this handler has returned, so the reply and its JavaScript
  // context are held until the GUI thread has sent it.
  webkit_script_message_reply_ref(reply);
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  GtkShell::Impl* self = w->shell;
  // The window's label and generation are copied in place of its pointer, because the window may
  // be closed, or reopened under the same label, before the answer comes.
  Answer answer([self, reply, js, label = w->spec.label, generation = w->generation](Verdict verdict,
                                                                                     std::string text) {
    self->on_gui([self, reply, js, label, generation, verdict, text = std::move(text)]() mutable {
      // The first character tells the page's bridge how to take the rest; "3": fetch it, by its id.
      ShellWindow* from = text.size() > kMostReplyBytes ? self->find(label) : nullptr;
      // Null when the text is short enough or the window is gone. An answer of 65,536 bytes still
      // goes inline and one of 65,537 is held. If the window was reopened meanwhile, the text goes
      // inline too, so the new page's table doesn't collect an answer it never asked for.
      if (from != nullptr && from->generation == generation) {
        const std::uint64_t id = from->next_held++;
        from->held_replies.emplace(id, std::pair{verdict, std::move(text)});
        // Id 7 is sent as "37", and the page then asks for "plugin:reply|7".
        text = "3" + std::to_string(id);
      } else {
        // "1" is a result, "0" a refusal in plain text, and "2" a refusal that carries a value.
        text.insert(0, verdict == Verdict::resolved ? "1" : verdict == Verdict::refused ? "0" : "2");
      }
      JSCValue* value = jsc_value_new_string(js, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      g_object_unref(js);
      webkit_script_message_reply_unref(reply);
    });
  });
  Call call{w->spec.label, std::move(command), std::move(args), std::nullopt, {}};
  self->route(*w, call, answer);
  // TRUE tells WebKit that the reply is taken care of, even when it is still to come.
  return TRUE;
}

}  // namespace tbn::platform
