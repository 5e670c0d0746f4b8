// The desktop's clipboard, as the screenshot watcher reads it: a count of its changes and the
// picture on it, as the bytes of a PNG or BMP file for the picture decoders.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace tbn::platform {

struct ClipboardBytes {
  std::string bytes;
  std::string type;  // "image/png" or "image/bmp"
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Goes up by one at every change of the clipboard's owner, from any thread.
  virtual std::uint32_t sequence() = 0;
  // The picture on the clipboard, PNG preferred, else BMP; or why there is none. From any thread
  // but the GUI thread, which does the reading; waits a bounded time for the owner's answer.
  virtual std::variant<ClipboardBytes, std::string> read_picture() = 0;
};

}  // namespace tbn::platform
