// How flying is at an airport right now, for six types of flying, worked out from its report (or
// the forecast model's weather), its ATIS and the crosswind on the runway ends in use. Pure: nothing
// here fetches, stores or logs.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "airports/airports.h"
#include "core/record.h"
#include "records/weather.h"
#include "weather/atis.h"

namespace tbn::weather {

// Severities run 0 to 3: "great", "okay", "bad", "horrible".
struct FlyingType {
  std::string_view key;
  std::string_view label;
  std::array<double, 3> windKt;
  std::array<double, 3> gustKt;
  std::optional<std::array<double, 3>> crosswindKt;
  int column;                           // of the present-weather severities
  std::array<int, 4> categorySeverity;  // VFR, MVFR, IFR, LIFR (and any other text)
  int belowMinimumsSeverity;
  int veryLowVisibilitySeverity;
  int iceSeverity;
};

inline constexpr std::array<FlyingType, 6> FLYING_TYPES{{
    {"ultralight", "Ultralight", {10, 15, 20}, {12, 18, 25}, {{6, 10, 15}}, 0, {0, 2, 3, 3}, 0, 0, 3},
    {"general", "General aviation", {15, 22, 30}, {20, 28, 35}, {{10, 15, 20}}, 1, {0, 1, 2, 3}, 0, 0, 2},
    {"helicopter", "Helicopter", {20, 30, 40}, {25, 35, 45}, std::nullopt, 1, {0, 1, 2, 3}, 0, 0, 2},
    {"regional", "Regional & business", {20, 30, 40}, {25, 35, 45}, {{15, 25, 32}}, 2, {0, 0, 1, 2}, 3, 3, 1},
    {"airliner", "Airliner", {25, 35, 45}, {30, 40, 50}, {{15, 25, 35}}, 3, {0, 0, 0, 1}, 2, 3, 0},
    {"heavy", "Heavy", {25, 38, 50}, {30, 45, 55}, {{18, 28, 38}}, 3, {0, 0, 0, 1}, 2, 3, 0},
}};

// Metres, feet, knots and degrees Celsius; `code` a WMO weather interpretation code.
struct ConditionsInput {
  std::optional<double> windKt;
  std::optional<double> gustKt;
  std::optional<double> visibilityM;
  std::optional<double> ceilingFt;
  std::optional<double> tempC;
  std::optional<double> dewC;
  std::vector<std::string> weather;
  std::optional<std::string> category;
  std::optional<int> code;
  bool cumulonimbus = false;
  bool windshearReported = false;
};

struct Crosswind {
  double crosswindKt = 0;
  std::string runway;
};

struct Factor {
  std::string key;
  std::string label;
  std::string why;

  static constexpr auto describe() {
    using namespace rec;
    return record("Factor", member("key", &Factor::key), member("label", &Factor::label),
                  member("why", &Factor::why));
  }
};

struct TypeConditions {
  std::string key;
  std::string label;
  std::string rating;
  std::vector<std::string> reasons;

  static constexpr auto describe() {
    using namespace rec;
    using T = TypeConditions;
    return record("TypeConditions", member("key", &T::key), member("label", &T::label),
                  member("rating", &T::rating), member("reasons", &T::reasons));
  }
};

struct Conditions {
  std::string rating;
  std::vector<std::string> reasons;
  std::vector<Factor> factors;
  std::vector<TypeConditions> byType;

  static constexpr auto describe() {
    using namespace rec;
    using C = Conditions;
    return record("Conditions", member("rating", &C::rating), member("reasons", &C::reasons),
                  member("factors", &C::factors), member("byType", &C::byType));
  }
};

// The report is used before the model's weather; without either every type is "unknown".
Conditions airport_conditions(const std::optional<Metar>& metar, const std::optional<LocalWeather>& local,
                              const std::optional<Atis>& atis, std::span<const airports::Runway> runways);

ConditionsInput metar_input(const Metar& metar, const std::optional<LocalWeather>& local);
ConditionsInput local_input(const LocalWeather& local);

// Possible windshear, low visibility and icing, in that order, each when something shows it.
std::vector<Factor> condition_factors(const ConditionsInput& input, bool atis_warns);

TypeConditions assess_conditions(const FlyingType& type, const ConditionsInput& input,
                                 const std::optional<std::string>& category,
                                 const std::optional<Crosswind>& crosswind, std::span<const Factor> factors,
                                 bool windshear);

std::optional<std::string> flight_category(std::optional<double> visibility_m,
                                           std::optional<double> ceiling_ft);

bool atis_warns_windshear(const std::optional<Atis>& atis);

}  // namespace tbn::weather
