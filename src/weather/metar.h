// The readers of the aviation weather service's METAR answers and of the forecast model's answer,
// and the choice of the nearest report. Nothing here touches the network.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/weather.h"

namespace tbn::weather {

// In degrees; west is never greater than east.
struct Box {
  double south = 0;
  double west = 0;
  double north = 0;
  double east = 0;
};

// A member given as a number or as a decimal text ("10+" reads 10); nothing for anything else, and
// for a value that isn't finite. `value` is null for a missing member.
std::optional<double> read_number(const nlohmann::json* value);

std::optional<Metar> read_metar(const nlohmann::json& item);

// A METAR answer's body: its reports (none for a blank body or JSON that isn't an array), or the
// JSON reader's error.
struct MetarAnswer {
  std::vector<Metar> reports;
  std::optional<std::string> error;
};
MetarAnswer read_metar_answer(std::string_view body);

// A box answer's item, read only as far as choosing the nearest report needs; the whole report is
// read from its text once it is chosen. `station` is there only for an item that can be a report.
struct BoxItem {
  std::string text;
  std::optional<std::string> station;
  std::optional<double> latitude;
  std::optional<double> longitude;
};

// A box answer's items: none for a body that is no JSON array.
std::vector<BoxItem> read_box_items(std::string_view body);
std::optional<CloudLayer> read_cloud_layer(const nlohmann::json& element);

// The share of the sky a cover code stands for, in per cent; case matters.
std::optional<double> cover_percent(std::string_view cover);

// A WMO present-weather code for the report's weather text, or from its cloud cover without one.
std::optional<double> weather_code(const std::optional<std::string>& weather,
                                   std::optional<double> cloud_pct);

// About 100 nm around the place: two boxes where that crosses the antimeridian.
std::vector<Box> boxes_around(double latitude, double longitude);

struct NearbyReport {
  Metar metar;
  double nm = 0;
  double bearing = 0;
};

// A box answer's item as a report measured from the place; nothing for an unreadable item, one
// without a position, and the place's own station (`code`, byte for byte).
std::optional<NearbyReport> nearby_report(const nlohmann::json& item, std::string_view code, double latitude,
                                          double longitude);

// The nearest report within 100 nm, the earlier of equals, as weather at the place.
std::optional<LocalWeather> weather_from_report(const std::vector<BoxItem>& items, double latitude,
                                                double longitude, std::string_view code);

// The forecast model's answer: none without a "current" member.
std::optional<LocalWeather> read_local_weather(const nlohmann::json& answer);

}  // namespace tbn::weather
