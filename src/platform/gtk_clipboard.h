// The desktop's clipboard through GTK: its owner changes counted on the GUI thread, its picture
// asked for there and waited for, a bounded time, by the reader's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "platform/clipboard.h"

namespace tbn::platform {

class GtkShell;

class DesktopClipboard final : public Clipboard {
 public:
  explicit DesktopClipboard(GtkShell& shell);
  // Starts counting on the GUI thread; call once, after the display is open.
  void listen();

  std::uint32_t sequence() override { return changes_.load(); }
  std::variant<ClipboardBytes, std::string> read_picture() override;

  void changed() { changes_.fetch_add(1); }

 private:
  GtkShell& shell_;
  std::atomic<std::uint32_t> changes_{0};
};

}  // namespace tbn::platform
