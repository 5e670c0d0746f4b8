// Arbitrary bytes as a downloaded archive: a program found in it is an x86-64 ELF program under the
// cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updates/update_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  constexpr std::uint64_t cap = 1 << 20;
  const auto program = tbn::updates::program_from_archive(bytes, cap);
  if (!program.ok()) return 0;
  if (program.value().size() > cap || !tbn::updates::is_x86_64_elf(program.value())) std::abort();
  return 0;
}
