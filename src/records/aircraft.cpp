/*
 * Turns an aircraft sample into JSON text or a JSON value through its record description.
 */
#include "records/aircraft.h"

namespace tbn::sim {

void SimAircraft::serialize(rec::Writer& w) const {
  rec::write(w, *this);
}

std::string SimAircraft::serialize() const {
  return rec::to_text(*this);
}

nlohmann::json SimAircraft::to_value() const {
  return rec::to_value(*this);
}

}  // namespace tbn::sim
