// Arbitrary text as imports.json: read strictly (a refusal is an empty list), written back, and the
// written list reads back as itself; the ids that may name files are picked out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/record.h"
#include "transfer/imports_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tbn::transfer;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<Batch> read = parse_batches(text);
  const std::string written = tbn::rec::to_text(Batches{read});
  const std::vector<Batch> again = parse_batches(written);
  if (again.size() != read.size()) __builtin_trap();
  for (std::size_t i = 0; i < read.size(); ++i) {
    const Batch& a = read[i];
    const Batch& b = again[i];
    if (a.id != b.id || a.from != b.from || a.file != b.file || a.at != b.at || a.done != b.done ||
        a.flights != b.flights || a.shots != b.shots || a.shotBytes != b.shotBytes)
      __builtin_trap();
  }
  for (const Batch& batch : read) {
    for (const std::string& id : batch_flight_ids(batch))
      if (id.size() != 15 || id.find('/') != std::string::npos) __builtin_trap();
    for (const std::string& id : batch_shot_ids(batch))
      if (id.find_first_not_of("0123456789") != std::string::npos) __builtin_trap();
  }
  (void)next_batch_id(read, 1.7e9);
  return 0;
}
