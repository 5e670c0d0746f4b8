#include "core/text_table.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace tbn {

void unmap_embedded_pages(std::string_view bytes) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto from = (reinterpret_cast<std::uintptr_t>(bytes.data()) + page - 1) / page * page;
  const auto to = (reinterpret_cast<std::uintptr_t>(bytes.data()) + bytes.size()) / page * page;
  // The pages are the program file's own and never written: read again, they come back from the
  // file as they were. Only whole pages inside the bytes, so no neighbour is touched.
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

}  // namespace tbn
