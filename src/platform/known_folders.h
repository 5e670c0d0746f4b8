// The desktop's own folders for pictures and videos, from the user's XDG user-dirs settings.
#pragma once

#include <filesystem>
#include <optional>

namespace tbn::platform {

// As the desktop names them in user-dirs.dirs; none when it names none.
std::optional<std::filesystem::path> user_pictures_folder();
std::optional<std::filesystem::path> user_videos_folder();

}  // namespace tbn::platform
