/*
 * Boils the read export records down to what a chart draws, then picks what lies near one airport
 * as GeoJSON. The convert functions drop features without a usable place, turn type numbers into
 * kind words and limits and frequencies into text, and move strings and polygons out of the
 * records they are given. build_airport_chart then walks the countries in the caller's order,
 * filters by distance and only reads their data, so one country's data can serve many charts.
 * AirportChart::serialize writes the result as text.
 */
#include "airports/openaip_chart.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <utility>

#include "core/helpers.h"
#include "core/text.h"

namespace tbn::openaip {
namespace {

constexpr double airspace_reach_nm = 40;
constexpr double navaid_reach_nm = 60;
constexpr double point_reach_nm = 30;

// Halves away from zero; a negative zero comes out as zero.
double whole(double x) {
  // Adding 0.0 turns -0.0 into 0.0; without it a flight level of -0.4 would print as "FL-00"
  // instead of "FL000".
  return std::round(x) + 0.0;
}

std::string flight_level(double hundreds) {
  return fmt::format("FL{:03.0f}", whole(hundreds));
}

// Groups the type numbers into the few kinds the chart tells apart; a number not listed is
// "other". Only type 0 looks further, at the class and the name.
std::string airspace_kind(const AirspaceIn& a) {
  switch (a.type) {
    case 0: {
      // Classes 0 to 4 are the letters A to E in convert_airspaces' mapping; a greater number or
      // no class can't give "cta" here.
      if (!a.icaoClass || *a.icaoClass > 4) return "other";
      const std::string name = text::upper_text(a.name);
      for (std::string_view zone : {"MBZ", "CFZ"}) {
        // The name is in capitals by now, so case doesn't matter. A zone word counts after a space
        // or at the very end: "Hill MBZ 2" gives "other".
        if (name.find(" " + std::string(zone)) != std::string::npos || name.ends_with(zone)) return "other";
      }
      return "cta";
    }
    case 1:
      return "restricted";
    case 2:
    case 17:
    case 18:
    case 19:
      return "danger";
    case 3:
      return "prohibited";
    case 4:
    case 36:
      return "ctr";
    case 5:
    case 6:
      return "zone";
    case 7:
      return "tma";
    case 8:
    case 9:
    case 16:
    case 25:
    case 30:
    case 31:
      return "military";
    case 13:
    case 14:
    case 20:
      return "atz";
    case 21:
    case 28:
      return "gliding";
    case 26:
      return "cta";
    default:
      return "other";
  }
}

// Least and greatest longitude and latitude; none when no ring holds a position.
std::optional<std::array<double, 4>> box_of(const MultiPolygon& polygons) {
  std::optional<std::array<double, 4>> box;
  for (const auto& polygon : polygons) {
    for (const auto& ring : polygon) {
      for (const auto& p : ring) {
        if (!box) box = std::array<double, 4>{p.longitude, p.latitude, p.longitude, p.latitude};
        auto& b = *box;
        b[0] = std::min(b[0], p.longitude);
        b[1] = std::min(b[1], p.latitude);
        b[2] = std::max(b[2], p.longitude);
        b[3] = std::max(b[3], p.latitude);
      }
    }
  }
  return box;
}

const char* navaid_kind(std::uint8_t type) {
  static constexpr const char* kinds[] = {"DME",    "TACAN", "NDB",      "VOR",    "VOR-DME",
                                          "VORTAC", "DVOR",  "DVOR-DME", "DVORTAC"};
  return type < std::size(kinds) ? kinds[type] : "Navaid";
}

struct FrequencyKind {
  const char* kind;
  int rank;
};

// Indexed by the export's type number, so entries can't be sorted or merged: "Delivery" stands at
// both 5 and 26, and dropping one would shift the entries after it. Type 14 gives "Tower" with
// rank 4; lower ranks are listed first.
constexpr FrequencyKind frequency_kinds[] = {
    {"Approach", 6},    {"Apron", 2},     {"Arrival", 6},       {"Centre", 7},        {"CTAF", 4},
    {"Delivery", 1},    {"Departure", 5}, {"FIS", 7},           {"Gliding", 8},       {"Ground", 3},
    {"Information", 7}, {"Multicom", 4},  {"Unicom", 4},        {"Radar", 6},         {"Tower", 4},
    {"ATIS", 0},        {"Radio", 4},     {"Other", 8},         {"AIRMET", 8},        {"AWOS", 0},
    {"Lights", 8},      {"VOLMET", 0},    {"AFIS", 4},          {"ASOS", 0},          {"AWIS", 0},
    {"Emergency", 9},   {"Delivery", 1},  {"Remote outlet", 8}, {"Ground outlet", 8}, {"FSS", 7},
    {"Class C", 6},     {"Class B", 6},   {"VFR advisory", 7},  {"TRSA", 6},
};

// Above the greatest rank in the table, 9, so approach aids close the list.
constexpr int approach_aid_rank = 10;
constexpr std::uint8_t megahertz = 2;

nlohmann::json position_value(const Position& p) {
  return nlohmann::json::array({p.longitude, p.latitude});
}

nlohmann::json rings_value(const Polygon& polygon) {
  auto rings = nlohmann::json::array();
  for (const auto& ring : polygon) {
    auto positions = nlohmann::json::array();
    for (const auto& p : ring) positions.push_back(position_value(p));
    rings.push_back(std::move(positions));
  }
  return rings;
}

nlohmann::json feature(nlohmann::json geometry, nlohmann::json properties) {
  return {{"geometry", std::move(geometry)}, {"properties", std::move(properties)}, {"type", "Feature"}};
}

nlohmann::json airspace_feature(const Airspace& a) {
  nlohmann::json geometry;
  // convert_airspaces lets nothing through without a position, so there is at least one polygon
  // here. A lone one is written as a plain Polygon, even when it came as a MultiPolygon.
  if (a.polygons.size() == 1) {
    geometry = {{"coordinates", rings_value(a.polygons.front())}, {"type", "Polygon"}};
  } else {
    auto polygons = nlohmann::json::array();
    for (const auto& polygon : a.polygons) polygons.push_back(rings_value(polygon));
    geometry = {{"coordinates", std::move(polygons)}, {"type", "MultiPolygon"}};
  }
  // The letter becomes a string of one character, since a bare char would be stored as a number;
  // no class gives null.
  nlohmann::json icao_class = a.icao_class ? nlohmann::json(std::string(1, *a.icao_class)) : nlohmann::json();
  return feature(std::move(geometry), {{"class", std::move(icao_class)},
                                       {"kind", a.kind},
                                       {"lower", a.lower},
                                       {"name", a.name},
                                       {"upper", a.upper}});
}

bool within(const Position& p, double latitude, double longitude, double reach_nm) {
  return distance_nm(latitude, longitude, p.latitude, p.longitude) <= reach_nm;
}

// The features of one list of every country's data within reach, their properties made by `properties`.
template <class T, class Properties>
std::vector<nlohmann::json> nearby(std::span<const std::shared_ptr<const OpenAipData>> data,
                                   std::vector<T> OpenAipData::*list, double latitude, double longitude,
                                   double reach_nm, Properties properties) {
  std::vector<nlohmann::json> out;
  for (const auto& country : data) {
    for (const auto& item : (*country).*list) {
      if (!within(item.position, latitude, longitude, reach_nm)) continue;
      out.push_back(
          feature(point_geometry(item.position.longitude, item.position.latitude), properties(item)));
    }
  }
  return out;
}

}  // namespace

// Rounds first, then groups the digits without their sign, so that a minus can't count as one. A
// comma goes in wherever the digits still to come are a multiple of three: for 12500 that is at i
// = 2, giving "12,500"; -1234.6 gives "-1,235".
std::string group_thousands(double x) {
  const double r = whole(x);
  const std::string digits = fmt::format("{:.0f}", std::fabs(r));
  std::string out = r < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string limit_text(const std::optional<Limit>& limit) {
  if (!limit) return "?";
  if (limit->unit == 6) return flight_level(limit->value);
  // Unit 0 is metres, turned into feet and rounded to the nearest ten: 300 becomes 984.252, then
  // 98 tens, so 980. Other units pass as feet without this rounding.
  const double feet = limit->unit == 0 ? whole(limit->value * 3.28084 / 10) * 10 : limit->value;
  switch (limit->referenceDatum) {
    case 0:
      return feet <= 0 ? "SFC" : group_thousands(feet) + " ft AGL";
    case 2:
      // Datum 2 turns the feet into a flight level: 9500 gives "FL095".
      return flight_level(feet / 100);
    default:
      return group_thousands(feet) + " ft";
  }
}

std::string frequency_text(const Radio& radio) {
  std::string value = radio.value;
  if (radio.unit == 1) {
    // Zeros go only after a decimal point, or "350" would shrink to "35"; "365.00" becomes "365."
    // and then "365".
    if (value.find('.') != std::string::npos) {
      while (value.ends_with('0')) value.pop_back();
      if (value.ends_with('.')) value.pop_back();
    }
    return value + " kHz";
  }
  const auto point = value.find('.');
  // Just the third decimal goes, and only when it is zero: "113.950" gives "113.95", "113.900"
  // gives "113.90", "118.125" stays.
  if (point != std::string::npos && value.size() - point - 1 == 3 && value.ends_with('0')) value.pop_back();
  return value;
}

std::vector<Airspace> convert_airspaces(Collection<AirspaceIn> collection) {
  std::vector<Airspace> out;
  for (auto& f : collection.features) {
    const auto& in = f.properties;
    if (in.type == 10 || in.type == 11 || in.type == 15 || in.type == 27 || !f.geometry) continue;
    MultiPolygon polygons;
    if (auto* polygon = std::get_if<Polygon>(&f.geometry->shape)) {
      polygons.push_back(std::move(*polygon));
    } else if (auto* multi = std::get_if<MultiPolygon>(&f.geometry->shape)) {
      polygons = std::move(*multi);
    } else {
      continue;
    }
    const auto box = box_of(polygons);
    // Without a single position there is no box; dropping the airspace here means airspace_near
    // can rely on a.box.
    if (!box) continue;
    Airspace& a = out.emplace_back();
    a.kind = airspace_kind(in);
    // The name is moved only now because `in` refers to the same properties, and airspace_kind had
    // to read it first.
    a.name = std::move(f.properties.name);
    // 0 to 6 become 'A' to 'G', so 3 gives 'D'; a greater number leaves the class unset.
    if (in.icaoClass && *in.icaoClass <= 6) a.icao_class = static_cast<char>('A' + *in.icaoClass);
    a.lower = limit_text(in.lowerLimit);
    a.upper = limit_text(in.upperLimit);
    a.polygons = std::move(polygons);
    a.box = *box;
  }
  return out;
}

std::vector<Navaid> convert_navaids(Collection<NavaidIn> collection) {
  std::vector<Navaid> out;
  for (auto& f : collection.features) {
    const Position* at = f.geometry ? std::get_if<Position>(&f.geometry->shape) : nullptr;
    if (!at) continue;
    auto& in = f.properties;
    out.push_back({std::move(in.identifier), std::move(in.name),
                   in.frequency ? frequency_text(*in.frequency) : "", navaid_kind(in.type), *at});
  }
  return out;
}

std::vector<ReportingPoint> convert_points(Collection<PointIn> collection) {
  std::vector<ReportingPoint> out;
  for (auto& f : collection.features) {
    const Position* at = f.geometry ? std::get_if<Position>(&f.geometry->shape) : nullptr;
    if (at) out.push_back({std::move(f.properties.name), *at, f.properties.compulsory});
  }
  return out;
}

FrequencyMap convert_airports(std::vector<AirportIn> airports) {
  FrequencyMap out;
  for (auto& airport : airports) {
    if (!airport.icaoCode || airport.icaoCode->empty()) continue;
    std::vector<Frequency> list;
    for (const auto& f : airport.frequencies) {
      const FrequencyKind kind =
          f.type < std::size(frequency_kinds) ? frequency_kinds[f.type] : FrequencyKind{"Other", 8};
      list.push_back({text::trim_text(f.name), text::trim_text(f.value), kind.kind, f.primary, kind.rank});
    }
    for (const auto& runway : airport.runways) {
      for (const auto& aid : runway.instrumentApproachAids) {
        static constexpr const char* aid_kinds[] = {"ILS", "LOC", "LDA"};
        if (aid.type >= std::size(aid_kinds) || !aid.frequency || aid.frequency->unit != megahertz) continue;
        const std::string kind = aid_kinds[aid.type];
        list.push_back({kind + " " + runway.designator, text::trim_text(aid.frequency->value), kind, false,
                        approach_aid_rank});
      }
    }
    // Rank comes first, then primary before the rest (false sorts before true, hence the `!`),
    // then name and frequency as text.
    std::stable_sort(list.begin(), list.end(), [](const Frequency& a, const Frequency& b) {
      return std::tuple(a.rank, !a.primary, std::string_view(a.name), std::string_view(a.mhz)) <
             std::tuple(b.rank, !b.primary, std::string_view(b.name), std::string_view(b.mhz));
    });
    // unique compares neighbours only, so it needs the sort above; of equal neighbours the first
    // stays, which is the one of lower rank or the primary.
    list.erase(std::unique(
                   list.begin(), list.end(),
                   [](const Frequency& a, const Frequency& b) { return a.name == b.name && a.mhz == b.mhz; }),
               list.end());
    // Without an entry, build_airport_chart goes on to look for the code in the next country.
    if (list.empty()) continue;
    // When a code occurs twice in the export, the later airport with frequencies replaces the
    // earlier.
    out.insert_or_assign(std::move(*airport.icaoCode), std::move(list));
  }
  return out;
}

bool airspace_near(const Airspace& airspace, double latitude, double longitude) {
  const auto& b = airspace.box;
  const double lat = std::clamp(latitude, b[1], b[3]);
  const double lon = std::clamp(longitude, b[0], b[2]);
  return distance_nm(latitude, longitude, lat, lon) <= airspace_reach_nm;
}

nlohmann::json point_geometry(double longitude, double latitude) {
  return {{"coordinates", {longitude, latitude}}, {"type", "Point"}};
}

std::vector<nlohmann::json> nearby_navaids(std::span<const std::shared_ptr<const OpenAipData>> data,
                                           double latitude, double longitude) {
  return nearby(data, &OpenAipData::navaids, latitude, longitude, navaid_reach_nm, [](const Navaid& n) {
    return nlohmann::json{{"freq", n.freq}, {"ident", n.ident}, {"kind", n.kind}, {"name", n.name}};
  });
}

std::vector<nlohmann::json> nearby_reporting_points(std::span<const std::shared_ptr<const OpenAipData>> data,
                                                    double latitude, double longitude) {
  return nearby(data, &OpenAipData::points, latitude, longitude, point_reach_nm, [](const ReportingPoint& p) {
    return nlohmann::json{{"compulsory", p.compulsory}, {"name", p.name}};
  });
}

AirportChart build_airport_chart(std::string_view code, double latitude, double longitude,
                                 std::span<const std::shared_ptr<const OpenAipData>> data) {
  std::vector<nlohmann::json> airspaces;
  // Views into the countries' own strings, which stay put while `data` is held, so no text is
  // copied.
  std::set<std::tuple<std::string_view, std::string_view, std::string_view>> taken;
  for (const auto& country : data) {
    for (const auto& a : country->airspaces) {
      if (!airspace_near(a, latitude, longitude)) continue;
      // Checked after the distance, so that a far airspace doesn't use up the name and limits of a
      // near one. Shapes aren't compared: equal name and limits count as the same airspace.
      if (!taken.emplace(a.name, a.lower, a.upper).second) continue;
      airspaces.push_back(airspace_feature(a));
    }
  }
  AirportChart chart;
  chart.airspaces = feature_collection(std::move(airspaces));
  chart.navaids = feature_collection(nearby_navaids(data, latitude, longitude));
  chart.points = feature_collection(nearby_reporting_points(data, latitude, longitude));
  for (const auto& country : data) {
    const auto found = country->frequencies.find(std::string(code));
    if (found == country->frequencies.end()) continue;
    // Copied, as the country's data is shared. The first country with the code supplies the whole
    // list; lists are not merged.
    chart.frequencies = found->second;
    break;
  }
  return chart;
}

// Written member by member to keep the order: an nlohmann::json object sorts its keys, which would
// put "credit" second.
std::string AirportChart::serialize() const {
  std::string out;
  rec::Writer w(out);
  w.begin_object();
  w.plain_key("airspaces");
  w.value(airspaces);
  w.plain_key("navaids");
  w.value(navaids);
  w.plain_key("points");
  w.value(points);
  w.plain_key("frequencies");
  rec::write(w, frequencies);
  w.plain_key("credit");
  w.string(credit);
  w.end_object();
  return out;
}

}  // namespace tbn::openaip
