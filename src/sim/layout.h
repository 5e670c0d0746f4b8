// An airport as MSFS has it laid out (runways, taxiways, stands and their jetways), asked for
// through a facility query of its own. A layout the simulator gave, or its word that it doesn't
// know the airport, is remembered for the rest of the process.
#pragma once

#include <array>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/record.h"
#include "sim/parking.h"

namespace tbn::app {
class App;
}
namespace tbn::state {
class Store;
}

namespace tbn::sim {

struct LayoutRunway {
  double lat = 0;
  double lon = 0;
  double heading = 0;
  double lengthM = 0;
  double widthM = 0;
  std::string surface;  // "soft" or "hard"
  std::array<std::string, 2> ends;

  static constexpr auto describe() {
    using R = LayoutRunway;
    return rec::record("LayoutRunway", rec::member("lat", &R::lat), rec::member("lon", &R::lon),
                       rec::member("heading", &R::heading), rec::member("lengthM", &R::lengthM),
                       rec::member("widthM", &R::widthM), rec::member("surface", &R::surface),
                       rec::member("ends", &R::ends));
  }
};

// One straight piece of a taxiway or line; points are [longitude, latitude].
struct TaxiPath {
  std::string kind;
  double widthM = 0;
  double offsetM = 0;  // of the paved middle, right of the line from "from" to "to"
  bool centreLine = false;
  std::optional<std::string> name;
  std::array<double, 2> from{};
  std::array<double, 2> to{};

  static constexpr auto describe() {
    using P = TaxiPath;
    return rec::record("TaxiPath", rec::member("kind", &P::kind), rec::member("widthM", &P::widthM),
                       rec::member("offsetM", &P::offsetM), rec::member("centreLine", &P::centreLine),
                       rec::member("name", &P::name), rec::member("from", &P::from),
                       rec::member("to", &P::to));
  }
};

struct LayoutSpot {
  std::string kind;
  std::string name;
  double lat = 0;
  double lon = 0;
  double heading = 0;
  double radiusM = 0;
  bool jetway = false;

  static constexpr auto describe() {
    using S = LayoutSpot;
    return rec::record("LayoutSpot", rec::member("kind", &S::kind), rec::member("name", &S::name),
                       rec::member("lat", &S::lat), rec::member("lon", &S::lon),
                       rec::member("heading", &S::heading), rec::member("radiusM", &S::radiusM),
                       rec::member("jetway", &S::jetway));
  }
};

struct Layout {
  std::string code;
  double lat = 0;
  double lon = 0;
  std::vector<LayoutRunway> runways;
  std::vector<TaxiPath> paths;
  std::vector<LayoutSpot> spots;

  static constexpr auto describe() {
    return rec::record("Layout", rec::member("code", &Layout::code), rec::member("lat", &Layout::lat),
                       rec::member("lon", &Layout::lon), rec::member("runways", &Layout::runways),
                       rec::member("paths", &Layout::paths), rec::member("spots", &Layout::spots));
  }
};

// The answer of airport_layout: "from" is "sim" with the layout, or null with the reason.
struct LayoutAnswer {
  std::optional<std::string> from;
  std::optional<std::string> code;
  std::optional<Layout> layout;
  std::optional<std::string> why;

  static constexpr auto describe() {
    using A = LayoutAnswer;
    return rec::record("LayoutAnswer", rec::member("from", &A::from), rec::member("code", &A::code),
                       rec::member("layout", &A::layout, rec::skip), rec::member("why", &A::why, rec::skip));
  }
};

// The records as the simulator sends them.
struct RunwayRecord {
  double lat = 0;
  double lon = 0;
  float heading = 0;
  float length = 0;
  float width = 0;
  std::int32_t surface = 0;
  std::int32_t primary_number = 0;
  std::int32_t primary_designator = 0;
  std::int32_t secondary_number = 0;
  std::int32_t secondary_designator = 0;
};
struct TaxiPointRecord {
  float bias_x = 0;
  float bias_z = 0;
};
struct TaxiPathRecord {
  std::int32_t type = 0;
  float width = 0;
  float left_half_width = 0;
  float right_half_width = 0;
  std::int32_t centre_line = 0;
  std::int32_t start = 0;
  std::int32_t end = 0;
  std::uint32_t name_index = 0;
};
struct JetwayRecord {
  std::int32_t gate = 0;
  std::int32_t suffix = 0;
  std::int32_t spot = 0;
};

// What the layout query has heard so far. The indexed lists hold a record or nothing per place.
struct LayoutDecode {
  bool airport_seen = false;
  double ref_lat = 0;
  double ref_lon = 0;
  std::vector<RunwayRecord> runways;
  std::vector<TaxiPathRecord> paths;
  std::vector<JetwayRecord> jetways;
  std::vector<std::optional<TaxiPointRecord>> points;
  std::vector<std::optional<ParkingRecord>> parking;
  std::vector<std::optional<std::string>> names;
};

extern const std::array<std::string_view, 50> kLayoutFields;

using LayoutOutcome = std::variant<Layout, std::string>;
std::optional<LayoutOutcome> take_layout_message(LayoutDecode& decode, std::span<const std::uint8_t> message,
                                                 std::string_view key);
// The layout from everything heard, once the data ended.
Layout build_layout(const LayoutDecode& decode, std::string_view key);

std::string runway_end_name(std::int32_t number, std::int32_t designator);
std::optional<LayoutRunway> runway_from_facility(const RunwayRecord& record);
std::optional<TaxiPath> path_from_facility(const TaxiPathRecord& record, const LayoutDecode& decode);

LayoutOutcome facility_layout_query(const std::filesystem::path& library, const std::string& key);

// None when the simulator can be asked for a layout, else why not.
std::optional<std::string> layout_sim_check(const state::Store& store);

// The answer found without asking the simulator (no airport, a remembered answer, a simulator
// that can't be asked), else the key to ask for.
std::variant<LayoutAnswer, std::string> layout_known(const state::Store& store,
                                                     std::optional<std::string> code,
                                                     std::optional<double> lat, std::optional<double> lon);
// The answer for what the query gave, remembered when it is the simulator's word.
LayoutAnswer layout_heard(const std::string& key, LayoutOutcome outcome);

boost::asio::awaitable<LayoutAnswer> airport_layout(app::App& app, std::optional<std::string> code,
                                                    std::optional<double> lat, std::optional<double> lon);

}  // namespace tbn::sim
