/*
 * Plays back queued dialog answers and works out local paths and default folders. Both kinds of
 * request draw from one queue, so answers must be queued in the order the dialogs will come up,
 * before each is asked. One mutex guards the queue and both request logs.
 */
#include "platform/dialogs.h"

#include <glib.h>

#include <cstdlib>

namespace tbn::platform {

void ScriptedDialogs::answer(DialogAnswer next) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(next));
}

std::vector<OpenDialog> ScriptedDialogs::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::vector<SaveDialog> ScriptedDialogs::saved() const {
  std::lock_guard lock(mutex_);
  return saved_;
}

// Takes no lock itself: both callers already hold the mutex, and locking it again would deadlock.
DialogAnswer ScriptedDialogs::next_answer() {
  if (answers_.empty()) return {};
  DialogAnswer next = std::move(answers_.front());
  answers_.pop_front();
  return next;
}

boost::asio::awaitable<DialogAnswer> ScriptedDialogs::pick_files(OpenDialog request) {
  std::lock_guard lock(mutex_);
  opened_.push_back(std::move(request));
  co_return next_answer();
}

boost::asio::awaitable<DialogAnswer> ScriptedDialogs::pick_save_path(SaveDialog request) {
  std::lock_guard lock(mutex_);
  saved_.push_back(std::move(request));
  co_return next_answer();
}

std::variant<std::filesystem::path, std::string> file_path_to_local(std::string_view entry) {
  static constexpr std::string_view kNotAPath = "URL is not a valid path";
  if (entry.starts_with('/')) return std::filesystem::path(entry);
  const std::string uri(entry);
  gchar* host = nullptr;
  gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
  const bool here = host == nullptr || std::string_view(host) == "localhost";
  std::variant<std::filesystem::path, std::string> local{std::string(kNotAPath)};
  if (path != nullptr && here) local = std::filesystem::path(path);
  g_free(host);
  g_free(path);
  return local;
}

// A variable set to nothing counts as unset; without HOME too, the result is the relative
// "./Documents".
std::filesystem::path documents_dir() {
  if (const char* dir = std::getenv("XDG_DOCUMENTS_DIR"); dir && *dir) return dir;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : ".") / "Documents";
}

std::filesystem::path pictures_dir() {
  if (const char* dir = std::getenv("XDG_PICTURES_DIR"); dir && *dir) return dir;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : ".") / "Pictures";
}

}  // namespace tbn::platform
