// Feeds arbitrary bytes to the parking and the layout queries' decoders as a run of messages, each
// framed by its own size word: they must take or ignore every one, never crash, and never give a
// spot, a runway, a taxi path or the airport a number that is not finite, nor keep more records in
// a list than its cap.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "sim/facility.h"
#include "sim/layout.h"
#include "sim/parking.h"
#include "sim/simconnect_types.h"

namespace {

void check_finite(double value) {
  if (!std::isfinite(value)) __builtin_trap();
}

void check_caps(const tbn::sim::ParkingDecode& parking, const tbn::sim::LayoutDecode& layout) {
  for (const std::size_t size :
       {parking.records.size(), layout.runways.size(), layout.paths.size(), layout.jetways.size(),
        layout.points.size(), layout.parking.size(), layout.names.size()})
    if (size > tbn::sim::facility::kMostRecords) __builtin_trap();
}

std::size_t next_size(std::span<const std::uint8_t> rest) {
  if (const auto size = tbn::simconnect::word_at(rest, 0); size && *size >= 1 && *size <= rest.size())
    return *size;
  return rest.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> rest(data, size);
  tbn::sim::ParkingDecode parking;
  tbn::sim::LayoutDecode layout;
  bool parking_done = false;
  bool layout_done = false;
  while (!rest.empty()) {
    const std::size_t length = next_size(rest);
    const auto message = rest.first(length);
    rest = rest.subspan(length);
    if (!parking_done) {
      if (auto outcome = tbn::sim::take_parking_message(parking, message, "EGLL")) {
        parking_done = true;
        if (const auto* spots = std::get_if<std::vector<tbn::sim::Spot>>(&*outcome))
          for (const auto& spot : *spots)
            for (double v : {spot.lat, spot.lon, spot.heading, spot.radiusM}) check_finite(v);
      }
    }
    if (!layout_done) {
      if (auto outcome = tbn::sim::take_layout_message(layout, message, "EGLL")) {
        layout_done = true;
        if (const auto* built = std::get_if<tbn::sim::Layout>(&*outcome)) {
          check_finite(built->lat);
          check_finite(built->lon);
          for (const auto& r : built->runways)
            for (double v : {r.lat, r.lon, r.heading, r.lengthM, r.widthM}) check_finite(v);
          for (const auto& path : built->paths) {
            for (double v : {path.widthM, path.offsetM, path.from[0], path.from[1], path.to[0], path.to[1]})
              check_finite(v);
          }
          for (const auto& spot : built->spots)
            for (double v : {spot.lat, spot.lon, spot.heading, spot.radiusM}) check_finite(v);
        }
      }
    }
    check_caps(parking, layout);
  }
  return 0;
}
