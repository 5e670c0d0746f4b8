// Feeds arbitrary bytes as a picked file to the export opener: it must list or refuse, never crash or
// hang, list no more than an export's files, give no name that leaves the export, and read every
// entry within its limit or refuse it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "transfer/import_source.h"

namespace {

const std::filesystem::path& picked_path() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tbn-fuzz-archive-" + std::to_string(::getpid()) + ".zip");
  return path;
}

bool leaves_the_export(const std::string& name) {
  return name.starts_with('/') || name.find('\\') != std::string::npos ||
         name.find('\0') != std::string::npos || name == ".." || name.starts_with("../") ||
         name.find("/../") != std::string::npos || name.ends_with("/..");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(picked_path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const auto opened = tbn::transfer::open_picked_source(picked_path());
  if (!opened.ok()) return 0;
  const auto& source = opened.value();
  if (source.entries.size() > tbn::transfer::source_file_limit) __builtin_trap();
  constexpr std::uint64_t limit = 1 << 20;
  for (std::size_t i = 0; i < source.entries.size(); ++i) {
    if (leaves_the_export(source.entries[i].name)) __builtin_trap();
    if (tbn::transfer::read_entry_head(source, i).size() > tbn::transfer::head_size) __builtin_trap();
    const auto bytes = tbn::transfer::read_source_entry(source, i, limit);
    if (bytes.ok() && bytes.value().size() > limit) __builtin_trap();
  }
  return 0;
}
