// Native file dialogs over a window: pick files to open, or a path to save to. The commands await
// an answer; the desktop answers from the system's chooser, tests and headless runs from a script.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tbn::platform {

struct FileFilter {
  std::string label;
  std::vector<std::string> extensions;  // without the dot; "*" for any file
  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

// What an open dialog picks.
enum class PickMode { OneFile, SeveralFiles, Folder };

struct OpenDialog {
  std::string window;
  std::string title;
  std::vector<FileFilter> filters;
  PickMode mode = PickMode::OneFile;
};

struct SaveDialog {
  std::string window;
  std::string title;
  std::filesystem::path folder;  // where the dialog opens, when that folder exists
  std::string file_name;
  std::vector<FileFilter> filters;
};

// The paths chosen (none when the pilot cancelled), or the dialog's own failure.
struct DialogAnswer {
  std::vector<std::filesystem::path> paths;
  std::optional<std::string> error;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual boost::asio::awaitable<DialogAnswer> pick_files(OpenDialog request) = 0;
  virtual boost::asio::awaitable<DialogAnswer> pick_save_path(SaveDialog request) = 0;
};

// Answers from a queue, in order, and keeps every request; an empty queue answers as a cancel.
class ScriptedDialogs : public Dialogs {
 public:
  void answer(DialogAnswer next);
  std::vector<OpenDialog> opened() const;
  std::vector<SaveDialog> saved() const;

  boost::asio::awaitable<DialogAnswer> pick_files(OpenDialog request) override;
  boost::asio::awaitable<DialogAnswer> pick_save_path(SaveDialog request) override;

 private:
  DialogAnswer next_answer();
  mutable std::mutex mutex_;
  std::deque<DialogAnswer> answers_;
  std::vector<OpenDialog> opened_;
  std::vector<SaveDialog> saved_;
};

// The managed state through which commands reach the dialogs; without one every dialog fails.
struct DialogHost {
  std::shared_ptr<Dialogs> dialogs;
};

// An entry a dialog gave back as a local path: a plain path as it stands; a file URL with no host
// or the loopback host as its path; anything else is the error "URL is not a valid path".
std::variant<std::filesystem::path, std::string> file_path_to_local(std::string_view entry);

// The pilot's Documents folder: XDG_DOCUMENTS_DIR when set, else ~/Documents.
std::filesystem::path documents_dir();

// The pilot's Pictures folder: XDG_PICTURES_DIR when set, else ~/Pictures.
std::filesystem::path pictures_dir();

}  // namespace tbn::platform
