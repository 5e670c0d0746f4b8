// Taking a whole import back out: its flights with their drawings, its pictures and its record.
// Flights the pilot flew and those of other imports stay.
#pragma once

#include <cstdint>
#include <string>

#include "app/app.h"
#include "app/commands.h"
#include "core/record.h"

namespace tbn::transfer {

struct RemovedImport {
  std::uint64_t flights = 0;
  std::uint64_t shots = 0;
  static constexpr auto describe() {
    using namespace rec;
    return record("RemovedImport", member("flights", &RemovedImport::flights),
                  member("shots", &RemovedImport::shots));
  }
};

// Blocking.
app::Result<RemovedImport> remove_batch(app::App& app, const std::string& id);

}  // namespace tbn::transfer
