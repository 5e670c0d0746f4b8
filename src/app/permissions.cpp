/*
 * Answers whether a window may make a call, by the window's label and exact names in constant
 * lists. Main and panel get the program's whole command table plus the shell list; the summary
 * gets a list of its own plus the shell list less a few entries; the pause window gets three names
 * and nothing of the shell. The constant lists are searched by halving, which needs them sorted,
 * so their order is checked when the program is built. The command table is scanned one by one and
 * needs no order.
 */
#include "app/permissions.h"

#include <algorithm>
#include <array>

#include "app/commands.h"

namespace tbn::app {
namespace {

// clang-format off
constexpr std::array shell{
    "plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name", "plugin:app|register_listener",
    "plugin:app|remove_listener", "plugin:app|shell_version", "plugin:app|supports_multiple_windows",
    "plugin:app|version", "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen",
    "plugin:event|unlisten", "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new",
    "plugin:image|rgba", "plugin:image|size", "plugin:menu|append", "plugin:menu|create_default",
    "plugin:menu|get", "plugin:menu|insert", "plugin:menu|is_checked", "plugin:menu|is_enabled",
    "plugin:menu|items", "plugin:menu|new", "plugin:menu|popup", "plugin:menu|prepend", "plugin:menu|remove",
    "plugin:menu|remove_at", "plugin:menu|set_accelerator", "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked", "plugin:menu|set_enabled",
    "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text", "plugin:path|basename",
    "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute", "plugin:path|join",
    "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory",
    "plugin:resources|close", "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id",
    "plugin:tray|set_icon", "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu", "plugin:tray|set_show_menu_on_left_click", "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title", "plugin:tray|set_tooltip", "plugin:tray|set_visible",
    "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position", "plugin:webview|webview_size", "plugin:window|activity_name",
    "plugin:window|available_monitors", "plugin:window|close", "plugin:window|current_monitor",
    "plugin:window|cursor_position", "plugin:window|get_all_windows", "plugin:window|inner_position",
    "plugin:window|inner_size", "plugin:window|internal_toggle_maximize", "plugin:window|is_always_on_top",
    "plugin:window|is_closable", "plugin:window|is_decorated", "plugin:window|is_enabled",
    "plugin:window|is_focused", "plugin:window|is_fullscreen", "plugin:window|is_maximizable",
    "plugin:window|is_maximized", "plugin:window|is_minimizable", "plugin:window|is_minimized",
    "plugin:window|is_resizable", "plugin:window|is_visible", "plugin:window|minimize",
    "plugin:window|monitor_from_point", "plugin:window|outer_position", "plugin:window|outer_size",
    "plugin:window|primary_monitor", "plugin:window|scale_factor", "plugin:window|scene_identifier",
    "plugin:window|set_focus", "plugin:window|show", "plugin:window|start_dragging", "plugin:window|theme",
    "plugin:window|title", "plugin:window|toggle_maximize"
};

// Of the shell's facilities, the summary may not emit events or move, show or close its window.
constexpr std::array main_and_panel_only{
    "plugin:event|emit", "plugin:event|emit_to", "plugin:window|close", "plugin:window|minimize",
    "plugin:window|set_focus", "plugin:window|show", "plugin:window|start_dragging",
    "plugin:window|toggle_maximize"
};

// clang-format on

constexpr std::array summary_own{"export_logbook", "flight",     "ignore_clipboard",
                                 "save_summary",   "show_saved", "summary_flight"};
// The pause window is refused even "plugin:event|listen", since its branch in allowed() looks
// nowhere else.
constexpr std::array pause_own{"hide_pause_card", "pause_card", "resume_sim"};

template <std::size_t N>
bool listed(const std::array<const char*, N>& sorted, std::string_view command) {
  // Both sides are compared as string_view, so the text decides and not the address of the
  // literal.
  return std::binary_search(sorted.begin(), sorted.end(), command,
                            [](std::string_view a, std::string_view b) { return a < b; });
}

// Strictly less, so a name listed twice fails as well as one out of place. Lists of none or one
// pass, as the loop starts at 1.
template <std::size_t N>
constexpr bool sorted_and_unique(const std::array<const char*, N>& list) {
  for (std::size_t i = 1; i < N; ++i) {
    if (!(std::string_view(list[i - 1]) < std::string_view(list[i]))) return false;
  }
  return true;
}
// A misplaced name stops the build here; otherwise the binary search could miss it and refuse a
// listed call, or let the summary make one that main_and_panel_only holds back. The order is by
// character code, with a prefix first: "set_icon", "set_icon_as_template",
// "set_icon_with_as_template".
static_assert(sorted_and_unique(shell) && sorted_and_unique(main_and_panel_only) &&
              sorted_and_unique(summary_own) && sorted_and_unique(pause_own));

template <std::size_t N>
std::array<std::string_view, N> views(const std::array<const char*, N>& list) {
  std::array<std::string_view, N> out;
  std::copy(list.begin(), list.end(), out.begin());
  return out;
}

// A command added to the table is thereby open to main and panel at once, while the summary and
// the pause window need it in their own lists.
bool is_own_command(std::string_view command) {
  auto table = command_table();
  return std::any_of(table.begin(), table.end(), [&](const CommandInfo& c) { return c.name == command; });
}

}  // namespace

bool allowed(std::string_view window, std::string_view command) {
  if (window == "main" || window == "panel") return is_own_command(command) || listed(shell, command);
  if (window == "summary") {
    // A subtraction: "plugin:window|title" passes, while "plugin:window|close" is in the shell
    // list but held back. A new shell entry is open to the summary too unless it is also added to
    // main_and_panel_only.
    return listed(summary_own, command) || (listed(shell, command) && !listed(main_and_panel_only, command));
  }
  if (window == "pause") return listed(pause_own, command);
  return false;
}

std::span<const std::string_view> shell_commands() {
  // Made once, at the first call, and kept for the rest of the run, so the returned span stays
  // valid.
  static const auto list = views(shell);
  return list;
}

}  // namespace tbn::app
