// NOAA SWPC's aurora service on a loopback port: /json/ovation_aurora_latest.json answers a whole
// 360 × 181 forecast file (the value at a place a plain function of it), or one of its bad
// variants, a status of the test's choosing, or a body over 4 MiB. Every request is logged.
#pragma once

#include <fmt/format.h>

#include <mutex>
#include <string>
#include <vector>

#include "fake_site.h"

namespace tbn::testing {

class FakeNoaa {
 public:
  static constexpr std::string_view path = "/json/ovation_aurora_latest.json";
  enum class Variant { whole, one_short, off_grid, twice, too_long };

  FakeNoaa() {
    site_.respond(std::string(path), [this](const FakeSite::Request&) {
      std::lock_guard lock(mutex_);
      if (status_ != 200) return FakeSite::Answer::json(status_, R"({"error":"busy"})");
      return FakeSite::Answer::json(200, file(variant_));
    });
  }

  std::string base() const { return site_.base(); }
  void answer(Variant variant) {
    std::lock_guard lock(mutex_);
    variant_ = variant;
  }
  void refuse(int status) {
    std::lock_guard lock(mutex_);
    status_ = status;
  }
  std::size_t asked() const { return site_.requests_to(path).size(); }

  // The value the file gives at a whole-degree place (longitude 0 to 359).
  static double value_at(int longitude, int latitude) { return (longitude * 7 + (latitude + 90) * 3) % 101; }

  // NOAA's own layout: longitudes 0 to 359, each with every latitude from -90; the point (350, 0)
  // comes as (-10, 0, 42.5).
  static std::string file(Variant variant) {
    std::string out = R"({"Observation Time":"2024-06-10T12:00:00Z","Forecast Time":"2024-06-10T13:05:00Z",)"
                      R"("Data Format":"[Longitude, Latitude, Aurora]","coordinates":[)";
    bool first = true;
    for (int longitude = 0; longitude < 360; ++longitude) {
      for (int latitude = -90; latitude <= 90; ++latitude) {
        if (variant == Variant::one_short && longitude == 359 && latitude == 90) continue;
        if (!first) out += ',';
        first = false;
        if (longitude == 350 && latitude == 0) {
          out += "[-10,0,42.5]";
        } else if (variant == Variant::off_grid && longitude == 12 && latitude == 5) {
          out += "[12.5,5,1]";
        } else if (variant == Variant::twice && longitude == 0 && latitude == 5) {
          out += "[-180,5,1]";
        } else {
          out += fmt::format("[{},{},{}]", longitude, latitude, value_at(longitude, latitude));
        }
      }
    }
    out += "]}";
    if (variant == Variant::too_long) out.append(4'194'305 - out.size(), ' ');
    return out;
  }

 private:
  mutable std::mutex mutex_;
  Variant variant_ = Variant::whole;
  int status_ = 200;
  FakeSite site_;
};

}  // namespace tbn::testing
