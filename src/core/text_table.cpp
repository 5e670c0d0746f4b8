#include "core/text_table.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace tbn {

void unmap_table_pages(std::string_view table) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto from = (reinterpret_cast<std::uintptr_t>(table.data()) + page - 1) / page * page;
  const auto to = (reinterpret_cast<std::uintptr_t>(table.data()) + table.size()) / page * page;
  // The table's pages are the program file's own and never written: read again, they come back
  // from the file as they were. Only whole pages inside the table, so no neighbour is touched.
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

}  // namespace tbn
