#include "platform/dialogs.h"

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
