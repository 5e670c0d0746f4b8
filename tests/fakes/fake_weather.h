// The two weather services on loopback ports.
//
// The aviation weather service holds a small table of stations, each an item in the service's JSON
// form with its position. GET /api/data/metar?ids=<codes>&format=json answers the items of the codes
// asked (compared without regard to ASCII case, as the service does), in the table's order;
// ?bbox=<south>,<west>,<north>,<east>&format=json answers the items inside the box with their "lat"
// and "lon". A test can queue a 503, an empty body, a JSON object or text that is not JSON ahead.
//
// The forecast model answers /v1/forecast with the current weather in its JSON form; a test can
// queue a 500 or an answer that comes after a client's 10 s.
#pragma once

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "fake_site.h"

namespace tbn::testing {

class FakeAviationWeather {
 public:
  static constexpr const char* path = "/api/data/metar";

  struct Station {
    std::string id;
    double lat;
    double lon;
    nlohmann::json item;  // without its position
  };

  FakeAviationWeather() {
    site_.respond(path, [this](const FakeSite::Request& request) { return answer(request); });
  }

  // EGLL and LFPG as the watch sees them, with two stations near Heathrow.
  static std::vector<Station> europe() {
    using nlohmann::json;
    return {
        {"EGLL", 51.4775, -0.4614,
         json{{"icaoId", "EGLL"},
              {"obsTime", 1718000000},
              {"rawOb", "EGLL 101020Z VRB04KT 9999 FEW040 18/09 Q1021"},
              {"fltCat", "VFR"},
              {"wdir", "VRB"},
              {"wspd", 4},
              {"visib", "10+"},
              {"temp", 18},
              {"dewp", 9},
              {"altim", 1021},
              {"clouds",
               json::array({{{"cover", "FEW"}, {"base", 4000}}, {{"cover", ""}}, {{"base", 2500}}})}}},
        {"LFPG", 49.0097, 2.5479,
         json{{"icaoId", "LFPG"},
              {"obsTime", 1718001800},
              {"rawOb", "LFPG 101030Z 24012G25KT 6000 -SHRA BKN015 16/12 Q1012"},
              {"fltCat", "MVFR"},
              {"wdir", 240},
              {"wspd", 12},
              {"wgst", 25},
              {"visib", 3.73},
              {"temp", 16},
              {"dewp", 12},
              {"altim", 1012},
              {"wxString", "-SHRA"},
              {"clouds", json::array({{{"cover", "BKN"}, {"base", 1500}}})}}},
        {"EGLC", 51.5053, 0.0553,
         json{{"icaoId", "EGLC"},
              {"obsTime", 1718000000},
              {"rawOb", "EGLC 101020Z 25008KT CAVOK 19/08 Q1021"},
              {"fltCat", "VFR"},
              {"wdir", 250},
              {"wspd", 8},
              {"visib", "10+"},
              {"clouds", json::array()}}},
        {"EGKK", 51.1481, -0.1903,
         json{{"icaoId", "EGKK"},
              {"obsTime", 1718000000},
              {"rawOb", "EGKK 101020Z 26010KT 9999 SCT030 17/09 Q1020"},
              {"fltCat", "VFR"},
              {"wdir", 260},
              {"wspd", 10},
              {"visib", "10+"},
              {"clouds", json::array({{{"cover", "SCT"}, {"base", 3000}}})}}},
    };
  }

  explicit FakeAviationWeather(std::vector<Station> stations) : FakeAviationWeather() {
    stations_ = std::move(stations);
  }

  std::string base() const { return site_.base(); }

  // Answers the next request ahead of the table.
  void queue(FakeSite::Answer answer) { site_.queue(path, std::move(answer)); }
  void queue_status(int status) { queue(FakeSite::Answer::json(status, R"({"error":"busy"})")); }
  void queue_body(std::string body) { queue(FakeSite::Answer::json(200, std::move(body))); }

  std::vector<FakeSite::Request> requests() const { return site_.requests_to(path); }

 private:
  static std::string query_value(const std::string& target, std::string_view key) {
    const auto query = target.find('?');
    if (query == std::string::npos) return {};
    std::string_view rest = std::string_view(target).substr(query + 1);
    while (!rest.empty()) {
      const auto amp = rest.find('&');
      const std::string_view pair = rest.substr(0, amp);
      if (pair.starts_with(key) && pair.size() > key.size() && pair[key.size()] == '=')
        return std::string(pair.substr(key.size() + 1));
      if (amp == std::string_view::npos) break;
      rest.remove_prefix(amp + 1);
    }
    return {};
  }

  static std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
      const auto comma = text.find(',', start);
      parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) return parts;
      start = comma + 1;
    }
  }

  static bool same_code(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::toupper(static_cast<unsigned char>(x)) ==
                    std::toupper(static_cast<unsigned char>(y));
           });
  }

  FakeSite::Answer answer(const FakeSite::Request& request) const {
    nlohmann::json items = nlohmann::json::array();
    if (const std::string ids = query_value(request.target, "ids"); !ids.empty()) {
      const auto codes = split(ids);
      for (const auto& station : stations_) {
        for (const auto& code : codes) {
          if (same_code(code, station.id)) {
            items.push_back(station.item);
            break;
          }
        }
      }
    } else if (const auto box = split(query_value(request.target, "bbox")); box.size() == 4) {
      const double south = std::atof(box[0].c_str());
      const double west = std::atof(box[1].c_str());
      const double north = std::atof(box[2].c_str());
      const double east = std::atof(box[3].c_str());
      for (const auto& station : stations_) {
        if (station.lat < south || station.lat > north || station.lon < west || station.lon > east) continue;
        nlohmann::json item = station.item;
        item["lat"] = station.lat;
        item["lon"] = station.lon;
        items.push_back(std::move(item));
      }
    } else {
      return FakeSite::Answer::json(400, R"({"error":"ids or bbox needed"})");
    }
    return FakeSite::Answer::json(200, items.dump());
  }

  std::vector<Station> stations_;
  FakeSite site_;
};

class FakeForecastModel {
 public:
  static constexpr const char* path = "/v1/forecast";

  FakeForecastModel() {
    site_.otherwise(path, FakeSite::Answer::json(200, nlohmann::json{{"latitude", 51.5},
                                                                     {"longitude", -0.5},
                                                                     {"current",
                                                                      {{"time", 1718000000},
                                                                       {"interval", 900},
                                                                       {"temperature_2m", 17.8},
                                                                       {"dew_point_2m", 9.1},
                                                                       {"wind_speed_10m", 7.4},
                                                                       {"wind_direction_10m", 250},
                                                                       {"wind_gusts_10m", 15.2},
                                                                       {"weather_code", 3},
                                                                       {"cloud_cover", 96},
                                                                       {"pressure_msl", 1020.6},
                                                                       {"visibility", 24140}}}}
                                                          .dump()));
  }

  // The base address as the program takes it: with the model's path.
  std::string url() const { return site_.base() + path; }

  void queue(FakeSite::Answer answer) { site_.queue(path, std::move(answer)); }
  void queue_status(int status) { queue(FakeSite::Answer::json(status, R"({"reason":"down"})")); }
  // An answer that comes after the client's 10 s (or never, if the fake goes first).
  void queue_slow() {
    FakeSite::Answer slow = FakeSite::Answer::json(200, R"({"current":{"time":1}})");
    slow.delay = std::chrono::seconds(60);
    queue(slow);
  }
  std::vector<FakeSite::Request> requests() const { return site_.requests_to(path); }

 private:
  FakeSite site_;
};

}  // namespace tbn::testing
