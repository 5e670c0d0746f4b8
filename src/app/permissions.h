// Which window may make which call. Every call from a page passes this check in the shell before
// anything of it runs: the program's own commands by name ("flight"), and the shell's own
// facilities by "plugin:<part>|<name>" ("plugin:window|start_dragging", "plugin:event|listen").
// The table is constant; it is read from every window at once without a lock.
#pragma once

#include <span>
#include <string_view>

namespace tbn::app {

// Whether the page in the window labelled `window` may make the call `command`. Windows other than
// "main", "panel", "summary" and "pause", and calls the table doesn't know, are refused; so is
// everything of the shell's file-dialog, logging and updater parts, which the native side alone uses.
bool allowed(std::string_view window, std::string_view command);

// The shell's facilities that "main" and "panel" may call, sorted, in the "plugin:" form.
std::span<const std::string_view> shell_commands();

}  // namespace tbn::app
