// The embedded reference tables are tab-separated text, one row a line. These walk them in place.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tbn {

// Lines end at a line feed, a carriage return just before it dropped; a last line without one counts.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
}

inline std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  fields.reserve(12);
  std::size_t pos = 0;
  while (true) {
    const std::size_t tab = line.find('\t', pos);
    if (tab == std::string_view::npos) {
      fields.push_back(line.substr(pos));
      return fields;
    }
    fields.push_back(line.substr(pos, tab - pos));
    pos = tab + 1;
  }
}

// A decimal number filling the whole field (a leading "+" allowed); anything else is absent.
inline std::optional<double> read_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Lets go of the memory pages of bytes embedded in the program image (a table, an asset) once they
// have been read through: what is read once at the start would otherwise stay in the program's
// memory for the whole run. A later read finds them again, as they were.
void unmap_embedded_pages(std::string_view bytes);

}  // namespace tbn

// Puts a file's bytes into the program image under `name`, their count under `name_size`.
// TBN_TABLES_DIR names the folder; the build makes the object depend on the file.
#define TBN_EMBED_TABLE(name, file)                                                                         \
  asm(".section .rodata\n.balign 16\n.globl " #name "\n" #name ":\n.incbin \"" TBN_TABLES_DIR "/" file      \
      "\"\n"                                                                                                \
      ".L" #name "_end:\n.balign 8\n.globl " #name "_size\n" #name "_size:\n.quad .L" #name "_end - " #name \
      "\n.previous\n");                                                                                     \
  extern "C" const char name[];                                                                             \
  extern "C" const std::uint64_t name##_size
