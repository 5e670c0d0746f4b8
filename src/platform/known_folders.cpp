/*
 * Asks GLib for the user's pictures and videos directories and turns each answer into an optional
 * path.
 */
#include "platform/known_folders.h"

#include <glib.h>

namespace tbn::platform {
namespace {

std::optional<std::filesystem::path> special(GUserDirectory which) {
  const char* dir = g_get_user_special_dir(which);
  if (dir == nullptr || *dir == '\0') return std::nullopt;
  // GLib owns the string; the path copies it, so nothing is freed.
  return std::filesystem::path(dir);
}

}  // namespace

std::optional<std::filesystem::path> user_pictures_folder() {
  return special(G_USER_DIRECTORY_PICTURES);
}

std::optional<std::filesystem::path> user_videos_folder() {
  return special(G_USER_DIRECTORY_VIDEOS);
}

}  // namespace tbn::platform
