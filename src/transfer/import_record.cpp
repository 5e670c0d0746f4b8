/*
 * Settles on one start time for a flight record, trying its fields in a fixed order.
 */
#include "transfer/import_record.h"

namespace tbn::transfer {

std::optional<double> record_start(const FlightRecord& record) {
  if (record.departure) return record.departure;
  if (record.takeoff) return record.takeoff;
  if (!record.track.empty()) return record.track.front().t;
  // Landing at 5000 with 1200 s in the air gives 3800.
  if (record.landing) return *record.landing - record.airS.value_or(0);
  if (record.arrival) return *record.arrival - (record.blockS ? *record.blockS : record.airS.value_or(0));
  return record.fallback;
}

}  // namespace tbn::transfer
