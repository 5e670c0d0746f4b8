// The airport chart: a country's read exports converted into the little the chart draws (kinds,
// limits and frequencies as a pilot reads them, the polygons and a box per airspace), and the chart
// picked from the loaded countries round one airport.
//
// Aeronautical data © openAIP (CC BY-NC 4.0).
#pragma once

#include <array>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "airports/openaip_records.h"

namespace tbn::openaip {

inline constexpr std::string_view credit = "Aeronautical data © openAIP (CC BY-NC 4.0)";

struct Airspace {
  std::string name;
  std::string kind;
  std::optional<char> icao_class;
  std::string lower;
  std::string upper;
  MultiPolygon polygons;
  // Least longitude, least latitude, greatest longitude, greatest latitude.
  std::array<double, 4> box{};
};

struct Navaid {
  std::string ident;
  std::string name;
  std::string freq;
  std::string kind;
  Position position;
};

struct ReportingPoint {
  std::string name;
  Position position;
  bool compulsory = false;
};

struct Frequency {
  std::string name;
  std::string mhz;
  std::string kind;
  bool primary = false;
  int rank = 0;  // the kind's place in the list; not written

  friend bool operator==(const Frequency&, const Frequency&) = default;

  static constexpr auto describe() {
    return rec::record("Frequency", rec::member("name", &Frequency::name),
                       rec::member("kind", &Frequency::kind), rec::member("mhz", &Frequency::mhz),
                       rec::member("primary", &Frequency::primary));
  }
};

using FrequencyMap = std::unordered_map<std::string, std::vector<Frequency>>;

// One country's data: built once, then only read, shared by the loaded list and the charts.
struct OpenAipData {
  std::vector<Airspace> airspaces;
  std::vector<Navaid> navaids;
  std::vector<ReportingPoint> points;
  FrequencyMap frequencies;
};

struct AirportChart {
  nlohmann::json airspaces;
  nlohmann::json navaids;
  nlohmann::json points;
  std::vector<Frequency> frequencies;

  // The answer of the command and of the monitor's relay: "airspaces", "navaids", "points",
  // "frequencies", "credit", in this order.
  std::string serialize() const;
};

// The read records are taken over, so that their polygons move into the chart's data.
std::vector<Airspace> convert_airspaces(Collection<AirspaceIn> collection);
std::vector<Navaid> convert_navaids(Collection<NavaidIn> collection);
std::vector<ReportingPoint> convert_points(Collection<PointIn> collection);
FrequencyMap convert_airports(std::vector<AirportIn> airports);

std::string limit_text(const std::optional<Limit>& limit);
std::string group_thousands(double x);
std::string frequency_text(const Radio& radio);

bool airspace_near(const Airspace& airspace, double latitude, double longitude);
std::vector<nlohmann::json> nearby_navaids(std::span<const std::shared_ptr<const OpenAipData>> data,
                                           double latitude, double longitude);
std::vector<nlohmann::json> nearby_reporting_points(std::span<const std::shared_ptr<const OpenAipData>> data,
                                                    double latitude, double longitude);
nlohmann::json point_geometry(double longitude, double latitude);

// `data` in the order of the request's countries; the first country's copy of a shared airspace wins.
AirportChart build_airport_chart(std::string_view code, double latitude, double longitude,
                                 std::span<const std::shared_ptr<const OpenAipData>> data);

}  // namespace tbn::openaip
