// Feeds arbitrary bytes as a launcher to the reader the shortcut walk uses. What it reads must hold
// together: the Icon= line written into any text reads back as the icon given, the rewrite changes
// nothing outside the entry group's Icon= line, and an Exec= value always gives a program or none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/shortcuts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tbn::appicon;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto entry = read_desktop_entry(text);
  if (entry && entry->exec) {
    if (const auto program = exec_program(*entry->exec); program && program->empty()) std::abort();
  }
  const std::string icon = "/home/pilot/.local/share/com.quillmarsh.tailbeacon/icons/night.png";
  const std::string rewritten = with_icon(text, icon);
  const auto again = read_desktop_entry(rewritten);
  if (entry.has_value() != again.has_value()) std::abort();
  if (!entry) {
    if (rewritten != text) std::abort();
    return 0;
  }
  if (again->exec != entry->exec) std::abort();
  if (again->icon != icon) std::abort();
  if (with_icon(rewritten, icon) != rewritten) std::abort();
  return 0;
}
