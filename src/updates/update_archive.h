// What a Linux release downloads: one zip archive holding the program file "tailbeacon" (its pages
// and tables are inside it). The entry is read under the size cap and must be an x86-64 ELF program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/commands.h"

namespace tbn::updates {

// Neither the download nor the program inside it is held past this many bytes.
inline constexpr std::uint64_t update_cap = 256ull * 1024 * 1024;
inline constexpr std::string_view program_entry = "tailbeacon";

// The program's bytes, or why the archive doesn't hold one.
app::Result<std::string> program_from_archive(std::string_view archive, std::uint64_t cap = update_cap);

// A 64-bit little-endian ELF executable or shared object for x86-64.
bool is_x86_64_elf(std::string_view bytes);

}  // namespace tbn::updates
