/*
 * Lists the command names the pages may call and carries a call from its name to the body attached
 * to it. Building a `Commands` gives each table row an empty entry; modules then fill these
 * entries, and `dispatch_command` finds the filled one and either runs it at once or spawns it as
 * a task. While a body's parameters are gathered, `Taker` reads the call's JSON, and a bad
 * argument leaves as a thrown `Refusal` that becomes the page's error text. Nothing here locks the
 * entries, so attaching has to be finished before calls are dispatched.
 */
#include "app/commands.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "app/app_info.h"
#include "app/state.h"
#include "build_settings.h"

namespace tbn::app {
namespace {

using enum CommandKind;

// The kind must agree with how the module attaches its body, or `vacant` throws at start. The
// owner is also the lane that `sync_blocking` queues the body in, so changing it changes which
// calls wait for each other. Keep the array's size in step with the rows: too many rows don't
// compile, but too few leave blank entries with an empty name.
constexpr std::array<CommandInfo, 163> kCommands = {{
    // Synchronous: they answer on the GUI thread before the dispatcher returns.
    {"get_state", sync, "state"},
    {"quit_app", sync, "app"},
    {"build_info", sync, "diagnostics"},
    {"looking", sync, "pace"},
    {"set_descent_reminder", sync, "descent"},
    {"set_descent_pause", sync, "descent"},
    {"set_descent_settings", sync, "descent"},
    {"play_descent_sound", sync, "descent"},
    {"pause_card", sync, "descent"},
    {"hide_pause_card", sync, "descent"},
    {"resume_sim", sync, "descent"},
    {"start_flight", sync, "logbook"},
    {"pause_flight", sync, "logbook"},
    {"set_auto_log", sync, "logbook"},
    {"summary_flight", sync, "summary"},
    {"show_saved", sync, "summary"},
    {"set_sharing", sync, "link"},
    {"set_flight_note", sync, "link"},
    {"open_link", sync, "link"},
    {"open_page", sync, "link"},
    {"set_streamer", sync, "streamer"},
    {"set_streamer_auto", sync, "streamer"},
    {"monitor_qr", sync, "monitor"},
    {"waypoint_estimate", sync, "plan"},
    {"set_simbrief", sync, "simbrief"},
    {"refresh_simbrief", sync, "simbrief"},
    {"simbrief_briefing", sync, "simbrief"},
    {"aircraft_types", sync, "types"},
    {"reopen_sign_in", sync, "account"},
    {"cancel_sign_in", sync, "account"},
    {"set_pilots_shown", sync, "pilots"},
    {"open_on_site", sync, "pilots"},
    {"hangar", sync, "hangar"},
    {"open_photo_page", sync, "photos"},
    {"import_cancel", sync, "import"},
    {"set_volanta", sync, "volanta"},
    {"shots", sync, "screenshots"},
    {"remove_shot_folder", sync, "screenshots"},
    {"set_shot_clipboard", sync, "screenshots"},
    {"ignore_clipboard", sync, "screenshots"},
    {"whiteboard", sync, "whiteboard"},
    {"set_window_theme", sync, "windows"},
    {"panel_status", sync, "panel"},
    {"set_panel_folded", sync, "panel"},
    {"set_panel_pinned", sync, "panel"},
    {"put_panel_back", sync, "panel"},
    {"place_max_button", sync, "titlebar"},
    {"hide_to_tray", sync, "tray"},
    {"set_app_icon", sync, "appicon"},
    {"claim_app_icon", sync, "appicon"},
    {"app_icon_claims", sync, "appicon"},
    {"page_needed", sync, "idle"},
    {"set_discord", sync, "discord"},
    {"set_diagnostics", sync, "diagnostics"},
    {"diagnostics_asked", sync, "diagnostics"},
    {"diagnostics_page", sync, "diagnostics"},
    {"diagnostics_key", sync, "diagnostics"},
    // Asynchronous: each call is a task on the runtime that answers when its work is done.
    {"restore_account", async, "account"},
    {"set_account_private", async, "account"},
    {"sign_in", async, "account"},
    {"sign_out", async, "account"},
    {"airport_heard", async, "airports"},
    {"airport_info", async, "airports"},
    {"airport_marks", async, "airports"},
    {"find_airports", async, "airports"},
    {"aurora", async, "aurora"},
    {"airport_banner", async, "banner"},
    {"set_airport_banner", async, "banner"},
    {"diagnostics_delete", async, "diagnostics"},
    {"diagnostics_report", async, "diagnostics"},
    {"export_logbook", async, "export"},
    {"friends", async, "friends"},
    {"friends_feed", async, "friends"},
    {"cancel_invite", async, "group"},
    {"create_group", async, "group"},
    {"decline_group", async, "group"},
    {"end_group", async, "group"},
    {"group", async, "group"},
    {"invite_to_group", async, "group"},
    {"join_group", async, "group"},
    {"kick_from_group", async, "group"},
    {"leave_group", async, "group"},
    {"set_group_time", async, "group"},
    {"delete_group", async, "hangar"},
    {"keep_aircraft", async, "hangar"},
    {"look_up_aircraft", async, "hangar"},
    {"make_group", async, "hangar"},
    {"remove_aircraft", async, "hangar"},
    {"rename_group", async, "hangar"},
    {"set_aircraft_home", async, "hangar"},
    {"set_in_group", async, "hangar"},
    {"import_flights", async, "import"},
    {"import_pick", async, "import"},
    {"imports", async, "import"},
    {"remove_import", async, "import"},
    {"leaderboards", async, "leaderboards"},
    {"new_code", async, "link"},
    {"delete_flight", async, "logbook"},
    {"end_flight", async, "logbook"},
    {"flight", async, "logbook"},
    {"flight_track", async, "logbook"},
    {"landing_report", async, "logbook"},
    {"logbook_entries", async, "logbook"},
    {"new_monitor_link", async, "monitor"},
    {"set_monitor", async, "monitor"},
    {"set_overlay", async, "monitor"},
    {"airport_chart", async, "openaip"},
    {"open_panel", async, "panel"},
    {"airport_layout", async, "parking"},
    {"airport_parking", async, "parking"},
    {"aircraft_photo", async, "photos"},
    {"photo_tint", async, "photos"},
    {"find_on_site", async, "pilots"},
    {"pilot_flight", async, "pilots"},
    {"clear_plan", async, "plan"},
    {"direct_to", async, "plan"},
    {"edit_plan", async, "plan"},
    {"export_plan_file", async, "plan"},
    {"import_plan_file", async, "plan"},
    {"import_simbrief", async, "plan"},
    {"new_plan", async, "plan"},
    {"plan_from_volanta", async, "plan"},
    {"remove_fix", async, "plan"},
    {"set_route", async, "plan"},
    {"set_waypoint_pause", async, "plan"},
    {"undo_route", async, "plan"},
    {"use_plan_for_flight", async, "plan"},
    {"airport_fixes", async, "procedures"},
    {"airport_procedure", async, "procedures"},
    {"airport_procedures", async, "procedures"},
    {"delete_procedure", async, "procedures"},
    {"import_procedures", async, "procedures"},
    {"new_procedure", async, "procedures"},
    {"publish_procedure", async, "procedures"},
    {"save_procedure", async, "procedures"},
    {"account_sessions", async, "profile"},
    {"achievement_tips", async, "profile"},
    {"befriend", async, "profile"},
    {"block", async, "profile"},
    {"blocked_people", async, "profile"},
    {"delete_account", async, "profile"},
    {"edit_profile", async, "profile"},
    {"profile", async, "profile"},
    {"profile_picture", async, "profile"},
    {"set_tester", async, "profile"},
    {"sign_out_session", async, "profile"},
    {"airport_routes", async, "routes"},
    {"airport_scene", async, "routes"},
    {"add_shot_folder", async, "screenshots"},
    {"delete_shot", async, "screenshots"},
    {"export_shot", async, "screenshots"},
    {"import_shots", async, "screenshots"},
    {"review_all", async, "screenshots"},
    {"review_shot", async, "screenshots"},
    {"streaming_app", async, "streamer"},
    {"save_group_picture", async, "summary"},
    {"save_summary", async, "summary"},
    {"install_update", async, "updates"},
    {"save_whiteboard", async, "whiteboard"},
    {"whiteboard_dropped", async, "whiteboard"},
    {"whiteboard_from_shot", async, "whiteboard"},
    {"whiteboard_import", async, "whiteboard"},
    {"open_summary", async, "windows"},
}};

// Names outside these lengths are no command's, so they are refused before any look-up.
constexpr std::size_t kShortestName = 5;
// Both bounds are exact: "shots" has 5 characters and "set_descent_reminder" has 20. A new command
// outside them would still attach without complaint, yet `find` would never return it, so widen
// the bounds along with the table.
constexpr std::size_t kLongestName = 20;

constexpr std::string_view kReleaseAppId = "com.quillmarsh.tailbeacon";

// Independent of the locale, and bytes outside A to Z come back unchanged. For 'C' the sum is 67 -
// 65 + 97 = 99, which is 'c'.
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ascii_case_blind(std::string_view a, std::string_view b) {
  // Equal lengths are what keep `b[i]` in range in the loop below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::span<const CommandInfo> command_table() {
  return kCommands;
}

// The map's own look-up is case-sensitive, so this walks the headers instead. If two spellings of
// one name were sent, the first in map order decides, even when its value is refused. An empty
// value passes the check and is returned as an empty string, which differs from no header.
std::optional<std::string> RawBody::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (!same_ascii_case_blind(key, name)) continue;
    // Bytes from 0x80 up fail whether `char` is signed (they are negative, below 0x20) or unsigned
    // (they exceed 0x7e). Line breaks and DEL (0x7f) fail as well.
    const bool text =
        std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
    if (text) return value;
    return std::nullopt;
  }
  return std::nullopt;
}

Commands::Commands() {
  entries_.reserve(kCommands.size());
  // The loop variable has to be a reference, because each entry keeps a pointer to its table row.
  // The keys are views of string literals, so they outlive the map.
  for (const auto& info : kCommands) entries_.emplace(info.name, Entry{&info, {}, {}});
}

// Looks in the map directly, since `find` hides entries that have no body yet. The attach
// functions assign their glue to the entry returned here.
Commands::Entry& Commands::vacant(std::string_view name, CommandKind kind) {
  auto it = entries_.find(name);
  if (it == entries_.end()) throw std::logic_error("no command is named " + std::string(name));
  Entry& entry = it->second;
  // `dispatch_command` picks the glue by the table's kind alone, so a body in the other slot would
  // leave it calling an empty function.
  if (entry.info->kind != kind)
    throw std::logic_error("the command " + std::string(name) + " is of the other kind");
  if (entry.sync || entry.async)
    throw std::logic_error("the command " + std::string(name) + " is attached already");
  return entry;
}

// An unknown name and a known one with no body yet both give nullptr. Entries are never erased, so
// the pointer stays good as long as the `Commands` object.
const Commands::Entry* Commands::find(std::string_view name) const {
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  auto it = entries_.find(name);
  if (it == entries_.end() || !(it->second.sync || it->second.async)) return nullptr;
  return &it->second;
}

bool Commands::attached(std::string_view name) const {
  return find(name) != nullptr;
}

bool dispatch_command(App& app, const Commands& commands, platform::Call& call,
                      const platform::Answer& answer) {
  const Commands::Entry* entry = commands.find(call.command);
  // This comes before anything is moved out of `call`, so the caller can still use it after a
  // false.
  if (entry == nullptr) return false;
  if (entry->info->kind == CommandKind::sync) {
    entry->sync(app, call, answer);
  } else {
    // The task can outlive this function, so it gets the call by move and its own copy of the
    // answer. Its arguments are taken inside the task, so even a refused argument is answered from
    // there, and the caller must not read `call` afterwards.
    app.runtime().spawn(entry->async(app, std::move(call), answer));
  }
  return true;
}

namespace detail {

// Parses the arguments at the first key asked for and keeps the result for the later ones. The
// pointer returned leads into `args_`, so it is valid only while this `Taker` lives.
const nlohmann::ordered_json* Taker::find(std::string_view key) {
  if (!args_) {
    try {
      args_ = rec::parse(call_.args);
    } catch (const rec::Error&) {
      // Unreadable JSON counts as an object without keys: a required argument is then refused as
      // missing, an optional one is absent, and the text isn't parsed again for the next key.
      args_.emplace(nlohmann::ordered_json::object());
    }
  }
  // Anything but an object has no keys.
  if (!args_->is_object()) return nullptr;
  auto it = args_->find(key);
  return it == args_->end() ? nullptr : &*it;
}

// Works on the raw text because the parsed form no longer shows a key given twice. The view
// returned points into `call_.args`, so the call must outlive it.
std::optional<std::string_view> Taker::member_text(std::string_view key) const {
  const std::string_view args = call_.args;
  std::optional<std::string_view> found;
  try {
    rec::Reader r(args);
    if (r.peek() != '{') return std::nullopt;
    r.begin_object();
    while (const std::optional<std::string> name = r.next_key()) {
      const std::size_t start = r.offset();
      r.skip_value();
      // There is no early exit on a match, so the last member wins: for key `a` in {"a":1,"a":2}
      // the result is the text of 2. Reading on also means that broken JSON after a match still
      // ends in the catch below, which drops what was found.
      if (*name == key) found = args.substr(start, r.offset() - start);
    }
  } catch (const rec::Error&) {
    return std::nullopt;
  }
  return found;
}

// A missing `index` gives: invalid args `index` for command `waypoint_estimate`: command
// waypoint_estimate missing required key index. `Refusal` isn't derived from `std::exception`;
// `take_params` catches it by its own type and rejects the call, so the body never runs.
void Taker::refuse(std::string_view key, const std::string& cause) const {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += call_.command;
  text += "`: ";
  text += cause;
  throw Refusal{std::move(text)};
}

// For the log only: the callers reject the call themselves, with the same error chain as text.
void log_body_failure(std::string_view command, const std::exception& error) {
  log::error("commands", "commands: {} broke off: {}", command, log::error_chain(error));
}

}  // namespace detail

// The match is exact, so an identifier with a suffix or different letter case counts as "dev".
std::string_view release_channel(std::string_view app_id) {
  return app_id == kReleaseAppId ? "release" : "dev";
}

// Call this once for each `Commands` object; a second call throws at get_state, which is attached
// by then.
void register_core_commands(Commands& commands) {
  // `JsonText` makes the answer go out as it stands; a plain string would be encoded again as a
  // JSON string.
  commands.sync("get_state", [](App& app) { return JsonText{state::get_state_json(app)}; });
  commands.sync("quit_app", [](App& app) { app.shell().exit(0); });
  // The body takes no parameters and so names no keys; the record it returns is written through
  // `AppInfo::describe`.
  commands.sync("build_info", [] {
    return AppInfo{build::version, std::string(release_channel(build::app_id))};
  });
}

}  // namespace tbn::app
