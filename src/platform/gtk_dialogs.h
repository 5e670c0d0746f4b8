// The system's file chooser on the desktop shell: shown on the GUI thread over the window that
// asked, answered on the asker's executor.
#pragma once

#include <string>
#include <string_view>

#include "platform/dialogs.h"

namespace tbn::platform {

class GtkShell;

class GtkDialogs final : public Dialogs {
 public:
  explicit GtkDialogs(GtkShell& shell) : shell_(shell) {}

  boost::asio::awaitable<DialogAnswer> pick_files(OpenDialog request) override;
  boost::asio::awaitable<DialogAnswer> pick_save_path(SaveDialog request) override;

 private:
  GtkShell& shell_;
};

// The chooser's pattern for files with that extension, its letters in either case ("pln" gives
// "*.[pP][lL][nN]"); "*" matches any file.
std::string extension_pattern(std::string_view extension);

}  // namespace tbn::platform
