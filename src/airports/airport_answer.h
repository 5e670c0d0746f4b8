// The airport panel's answer: an airport's place and runways with those in use and their wind
// components, the conditions for each kind of flying, and what was heard there (report, model
// weather, ATIS). Also the one slot that remembers what was heard last, for two minutes.
#pragma once

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "airports/airports.h"
#include "app/commands.h"
#include "core/clock.h"
#include "records/weather.h"

namespace tbn::airports {

// What was heard for one airport; each part may be missing.
struct Heard {
  std::optional<weather::Metar> metar;
  std::optional<weather::LocalWeather> local;
  std::optional<weather::Atis> atis;
};

// The last `Heard` stored, answered for the same code for 120 s on the clock's monotonic time. Never
// cleared, only replaced.
class HeardSlot {
 public:
  static constexpr std::chrono::seconds kept{120};

  explicit HeardSlot(const Clock& clock) : clock_(clock) {}
  void store(std::string code, Heard heard);
  std::optional<Heard> recent(std::string_view code) const;

 private:
  struct Stored {
    std::string code;
    std::chrono::steady_clock::time_point at;
    Heard heard;
  };
  const Clock& clock_;
  mutable std::mutex mutex_;
  std::optional<Stored> stored_;
};

// The process's slot (the App's), on the App's clock.
HeardSlot& last_heard(app::App& app);
std::optional<Heard> recent_heard(app::App& app, std::string_view code);

// The runway designators a report's text names: runway visual range groups (R27L/P1500, but not a
// runway's state, R27L/590230), "RWY(S) IN USE ..." and "ACT(IVE) RWY ...", in canonical form,
// each once.
std::vector<std::string> report_runways(std::string_view raw);

// The runway a report names, or its other end when the wind gives the named end more than 5 kt of
// tailwind. The runways' wind components must be set.
std::string report_runway_for_wind(const std::string& name, std::span<const Runway> runways);

// The answer without "heard" and "runwaysFromMap"; its objects keep their keys in byte order.
nlohmann::json airport_answer(AirportRecord record, const Heard& heard);

// The code as the pilot typed it, trimmed and upper-cased.
std::string cleaned_code(std::string_view typed);
std::string not_listed(std::string_view code);

// The answer from the tables and whatever was heard for the airport in the last 120 s.
app::Result<app::JsonText> airport_info(app::App& app, std::string_view code);

}  // namespace tbn::airports
