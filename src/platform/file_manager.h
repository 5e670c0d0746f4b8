// Showing a saved file to the pilot in the desktop's file manager.
#pragma once

#include <filesystem>

namespace tbn::platform {

// Opens the file's folder with the file selected, through the file manager's D-Bus interface
// (org.freedesktop.FileManager1); where no file manager answers there, opens the folder with
// xdg-open. Doesn't wait for either: the work finishes on the GUI thread's main loop, and a
// failure is only logged.
void show_in_file_manager(const std::filesystem::path& file);

}  // namespace tbn::platform
