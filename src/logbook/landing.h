// The landing analysis and its report. At the touchdown the recorder asks where on which runway end the
// aircraft came down and how it flew the last of its approach (glide path, height over the threshold,
// the 1000 and 500 ft gates); the report later rates the stored landing factor by factor, scores it and
// says what to do better. Plain arithmetic on what the caller hands over: no files, no locks, and a
// figure that cannot be worked out is simply left out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "airports/airports.h"
#include "core/record.h"
#include "logbook/records.h"
#include "records/aircraft_kind.h"

namespace tbn::logbook {

using types::AircraftKind;

// ---------------------------------------------------------------------------------------------
// Flat-earth geometry: every distance of the analysis, in feet.

inline constexpr double feet_per_degree = 364567.2;

// A point's distance ahead along `heading` from a reference point and to the right of that line
// (negative: behind, to the left).
struct Offset {
  double along = 0;
  double across = 0;
};
Offset offset_from(double lat0, double lon0, double heading, double lat, double lon);

// a − b, in [−180, 180).
double heading_difference(double a, double b);

// ---------------------------------------------------------------------------------------------
// The runway

struct TouchdownPlace {
  double lat = 0;
  double lon = 0;
  double heading = 0;
};

// The touchdown placed on one runway end, or none when it is not on it: within 30 degrees of the end's
// heading, from 1000 ft before the end to 1000 ft past the runway (13000 ft without a length), and
// within 1000 ft of the centreline.
std::optional<OnRunway> touchdown_on_runway_end(const TouchdownPlace& touchdown, std::string_view airport,
                                                const airports::Runway& runway,
                                                const airports::RunwayEnd& end);

// The better of the best match so far and the placement on this end: the smaller |acrossFt| strictly,
// so that on a tie the end visited first stays.
std::optional<OnRunway> closer_runway_match(std::optional<OnRunway> best, const TouchdownPlace& touchdown,
                                            std::string_view airport, const airports::Runway& runway,
                                            const airports::RunwayEnd& end);

// The end of one of the airport's runways the touchdown lies on, visiting them in the table's order.
std::optional<OnRunway> find_touchdown_runway(std::string_view airport,
                                              std::span<const airports::Runway> runways,
                                              const TouchdownPlace& touchdown);
// The same among the runways of the embedded airport table; none for an airport it does not know.
std::optional<OnRunway> find_touchdown_runway(std::string_view airport, double lat, double lon,
                                              double heading);

// The unrounded distance of a position right of the runway's centreline, for the rollout offset.
double across_of(const OnRunway& runway, double lat, double lon);

// ---------------------------------------------------------------------------------------------
// The approach

// One of the recorder's recent readings, as the analysis needs it; held in memory only.
struct ApproachSample {
  std::optional<double> ias;
  std::optional<double> bank;
  double t = 0;
  double lat = 0;
  double lon = 0;
  double alt = 0;  // the true altitude when the simulator gives one
  double vs = 0;   // ft/min, positive climbing
  std::optional<bool> gear_down;
};

// The touchdown as the lifecycle saw it; `alt` is the reference of every height.
struct TouchdownRef {
  double lat = 0;
  double lon = 0;
  double heading = 0;
  double t = 0;
  double alt = 0;
};

// The finite values' element at index n / 2 once sorted (the upper middle for an even count).
std::optional<double> median_of(std::vector<double> values);

// The last stretch of the recent samples, oldest first: back from the touchdown up to 1500 ft, cut
// where an earlier climb of more than 150 ft (a go-around, an earlier approach) would begin.
std::vector<ApproachSample> approach_samples(std::span<const ApproachSample> recent, double reference_alt);

struct GlidePoint {
  double distance = 0;  // before the touchdown point
  double height = 0;
};
// The samples before the touchdown point, inside a cone widening at 15 degrees either side of the
// approach line, from 100 to 1500 ft up.
std::vector<GlidePoint> glide_path_points(std::span<const ApproachSample> samples, double lat, double lon,
                                          double direction, double reference_alt);

struct TrackPoint {
  double along = 0;
  double across = 0;
  double height = 0;
};
// Each sample's place and height relative to the runway end.
std::vector<TrackPoint> runway_track(std::span<const ApproachSample> samples, const OnRunway& runway,
                                     double reference_alt);

// The 1000 ft and 500 ft gates that could be measured, in that order.
std::vector<Gate> approach_gates(std::span<const ApproachSample> samples, double reference_alt,
                                 double touchdown_t);

// Glide path, height over the threshold and gates; none when none of them could be measured.
std::optional<Approach> approach_analysis(std::span<const ApproachSample> recent,
                                          const TouchdownRef& touchdown,
                                          const std::optional<OnRunway>& runway);

// ---------------------------------------------------------------------------------------------
// The report

// One rated factor of a landing (the record the experience award's parts share).
struct XpPart {
  std::string key;
  std::string label;
  std::optional<double> value;  // none when not measured
  std::string unit;
  double earned = 0;
  double max = 0;
  std::optional<std::string> advice;
  static constexpr auto describe() {
    using namespace rec;
    return record("XpPart", member("key", &XpPart::key), member("label", &XpPart::label),
                  member("value", &XpPart::value, defaulted), member("unit", &XpPart::unit),
                  member("earned", &XpPart::earned), member("max", &XpPart::max),
                  member("advice", &XpPart::advice, defaulted));
  }
};

// A stored gate with the verdict on it.
struct GateView {
  double ft = 0;
  double s = 0;
  std::optional<double> iasKt;
  std::optional<double> slowedKt;
  std::optional<double> sinkFpm;
  std::optional<double> bankDeg;
  std::optional<bool> gearDown;
  std::optional<bool> stable;
  std::vector<std::string> unstable;
  static constexpr auto describe() {
    using namespace rec;
    using G = GateView;
    return record(
        "GateView", member("ft", &G::ft), member("s", &G::s), member("iasKt", &G::iasKt, defaulted | skip),
        member("slowedKt", &G::slowedKt, defaulted | skip), member("sinkFpm", &G::sinkFpm, defaulted | skip),
        member("bankDeg", &G::bankDeg, defaulted | skip), member("gearDown", &G::gearDown, defaulted | skip),
        member("stable", &G::stable, defaulted), member("unstable", &G::unstable));
  }
};

struct ApproachView {
  std::optional<double> glideDeg;
  std::optional<double> glideFromFt;
  std::optional<std::string> path;  // "shallow", "on" or "steep" against 3 degrees
  std::optional<double> thresholdFt;
  std::vector<GateView> gates;
  static constexpr auto describe() {
    using namespace rec;
    using A = ApproachView;
    return record("ApproachView", member("glideDeg", &A::glideDeg, defaulted),
                  member("glideFromFt", &A::glideFromFt, defaulted), member("path", &A::path, defaulted),
                  member("thresholdFt", &A::thresholdFt, defaulted), member("gates", &A::gates));
  }
};

// A landing's report; never stored, made from the stored flight each time it is asked for.
struct LandingScore {
  std::uint32_t score = 0;
  std::uint64_t measured = 0;
  double lat = 0;
  double lon = 0;
  std::optional<double> rateFpm;
  std::optional<OnRunway> runway;
  std::optional<AircraftKind> kind;
  std::vector<XpPart> factors;
  std::optional<ApproachView> approach;

  void serialize(std::string& out) const;
  nlohmann::json to_value() const;

  static constexpr auto describe() {
    using namespace rec;
    using L = LandingScore;
    return record("LandingScore", member("score", &L::score), member("measured", &L::measured),
                  member("lat", &L::lat), member("lon", &L::lon), member("rateFpm", &L::rateFpm, defaulted),
                  member("runway", &L::runway, defaulted), member("kind", &L::kind, defaulted),
                  member("factors", &L::factors), member("approach", &L::approach, defaulted));
  }
};

// Whether the aircraft was stable at the gate (none with nothing to judge by) and why not, in the
// order sink, bank, speed, gear.
struct GateVerdict {
  std::optional<bool> stable;
  std::vector<std::string> reasons;
};
GateVerdict unstable_reasons(const Gate& gate);

ApproachView approach_view(const Approach& approach);

// Rounded half away from zero, with commas between thousands and "−" (U+2212) for a negative number.
std::string whole_number_text(double value);

// The speed the aircraft typically touches down at: the type table's when it has one, else the kind's;
// none for a helicopter.
std::optional<double> typical_touchdown_kt(std::optional<AircraftKind> kind, std::optional<double> type_kt);

// The runway the report judges by: the stored one, or for a touchdown stored without runway and
// heading, the destination's runway searched again along the track's last bearing to the touchdown.
std::optional<OnRunway> report_runway(const Logged& flight);

// The rated factors and the score of a touchdown, given what is known of the aircraft and the runway.
std::optional<LandingScore> landing_report(const Touchdown& touchdown, std::optional<AircraftKind> kind,
                                           std::optional<double> typical_kt,
                                           const std::optional<OnRunway>& runway);

// The report of a stored flight; none for an imported flight or one without a touchdown.
std::optional<LandingScore> landing_report_items(const Logged& flight);

// The `flight` command's answer: the flight with its time in the air and each gate's `stable`, or the
// text of the failure to turn the flight into JSON.
struct FlightAnswer {
  nlohmann::json value;
  std::optional<std::string> failure;
};
FlightAnswer approach_gates_text(const Logged& flight);

}  // namespace tbn::logbook
