/*
 * Measures the approach before a touchdown and scores the landing. approach_analysis cuts the
 * recent samples down to the final descent and takes the glide angle, the height over the
 * threshold and the gates from them. landing_report_items starts from a logged flight instead: it
 * settles the aircraft's kind, typical speed and runway, and landing_report turns these into rated
 * parts, a score and advice. A figure that wasn't measured stays empty all the way through and
 * counts neither for nor against the pilot. Distances along and across are in feet, across being
 * positive to the right.
 */
#include "logbook/landing.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "logbook/flight_time.h"
#include "logbook/neighbours.h"

namespace tbn::logbook {

namespace {

constexpr double kRadians = 0.017453292519943295;
constexpr double kDegrees = 57.29577951308232;
// Tangent of 15 degrees, by which the corridor in glide_path_points widens on each side.
constexpr double kTan15 = 0.2679491924311227;

// Not-a-number (a figure read back as null) earns nothing rather than spoiling the sum.
double clamp01(double value) {
  if (!(value > 0)) return 0;
  return value < 1 ? value : 1;
}

double height_of(const ApproachSample& sample, double reference_alt) {
  return sample.alt - reference_alt;
}

// ---------------------------------------------------------------------------------------------
// The gates' collectors

std::vector<const ApproachSample*> points_near_height(std::span<const ApproachSample> samples,
                                                      double reference_alt, double gate) {
  // The pointers lead into the caller's samples, which must outlive the result.
  std::vector<const ApproachSample*> near;
  for (const ApproachSample& sample : samples) {
    // A band of 200 ft centred on the gate: for the 500 ft gate, heights from 400 to 600 ft, both
    // included.
    if (std::fabs(height_of(sample, reference_alt) - gate) <= 100) near.push_back(&sample);
  }
  return near;
}

std::vector<double> collect_known_values(std::span<const ApproachSample* const> near) {
  std::vector<double> values;
  for (const ApproachSample* sample : near) {
    if (sample->ias) values.push_back(*sample->ias);
  }
  return values;
}

std::vector<double> collect_values_above(std::span<const ApproachSample* const> near, double reference_alt,
                                         double gate) {
  std::vector<double> values;
  for (const ApproachSample* sample : near) {
    if (sample->ias && height_of(*sample, reference_alt) >= gate) values.push_back(*sample->ias);
  }
  return values;
}

std::vector<double> collect_values_below(std::span<const ApproachSample* const> near, double reference_alt,
                                         double gate) {
  std::vector<double> values;
  for (const ApproachSample* sample : near) {
    if (sample->ias && height_of(*sample, reference_alt) < gate) values.push_back(*sample->ias);
  }
  return values;
}

std::vector<double> collect_abs_values(std::span<const ApproachSample* const> near) {
  std::vector<double> values;
  for (const ApproachSample* sample : near) {
    // Taken without its sign, so that banks to the left and right don't cancel out in the median.
    if (sample->bank) values.push_back(std::fabs(*sample->bank));
  }
  return values;
}

std::vector<bool> collect_gear_flags(std::span<const ApproachSample* const> near) {
  std::vector<bool> flags;
  for (const ApproachSample* sample : near) {
    // A sample that doesn't know its gear casts no vote.
    if (sample->gear_down) flags.push_back(*sample->gear_down);
  }
  return flags;
}

std::optional<Gate> gate_at(std::span<const ApproachSample> samples, double reference_alt, double touchdown_t,
                            double height) {
  const auto near = points_near_height(samples, reference_alt, height);
  // Samples only below the gate mean that the track began under it, so there is no gate to report.
  const bool reached = std::any_of(near.begin(), near.end(), [&](const ApproachSample* sample) {
    return height_of(*sample, reference_alt) >= height;
  });
  if (near.size() < 2 || !reached) return std::nullopt;

  const ApproachSample* nearest = near.front();
  for (const ApproachSample* sample : near) {
    // Strictly nearer, so of two samples equally near the earlier one gives the time.
    if (std::fabs(height_of(*sample, reference_alt) - height) <
        std::fabs(height_of(*nearest, reference_alt) - height)) {
      nearest = sample;
    }
  }
  Gate gate;
  gate.ft = height;
  gate.s = std::round(std::max(touchdown_t - nearest->t, 0.0));
  if (auto ias = median_of(collect_known_values(near))) gate.iasKt = std::round(*ias);
  const auto above = median_of(collect_values_above(near, reference_alt, height));
  const auto below = median_of(collect_values_below(near, reference_alt, height));
  // Positive when slowing down: a median of 150 kt above the gate and 138 kt below it gives 12.
  // Without speeds on both sides it stays empty.
  if (above && below) gate.slowedKt = std::round(*above - *below);
  std::vector<double> sinks;
  // The vertical speed is negative in a descent, so it is turned round to make a sink rate
  // positive.
  for (const ApproachSample* sample : near) sinks.push_back(-sample->vs);
  if (auto sink = median_of(std::move(sinks))) gate.sinkFpm = std::round(*sink / 10) * 10;
  if (auto bank = median_of(collect_abs_values(near))) gate.bankDeg = round_to(*bank, 1);
  const auto gear = collect_gear_flags(near);
  if (!gear.empty()) {
    const auto down = std::count(gear.begin(), gear.end(), true);
    // Needs more than half of the votes; two out of four count as not down.
    gate.gearDown = 2 * static_cast<std::size_t>(down) > gear.size();
  }
  return gate;
}

struct Glide {
  double deg;
  double from_ft;
};

// Fits a least-squares line of height against distance. The line needn't pass through the
// touchdown point, so landing beyond the point the path was aimed at doesn't change the angle.
std::optional<Glide> fit_glide_path(std::span<const GlidePoint> points) {
  if (points.size() < 5) return std::nullopt;
  double lowest = points.front().height;
  double highest = points.front().height;
  double sum_d = 0;
  double sum_h = 0;
  for (const GlidePoint& point : points) {
    lowest = std::min(lowest, point.height);
    highest = std::max(highest, point.height);
    sum_d += point.distance;
    sum_h += point.height;
  }
  // With less than 500 ft between the lowest and the highest point, the slope would rest on too
  // little descent.
  if (highest - lowest < 500) return std::nullopt;
  const double mean_d = sum_d / static_cast<double>(points.size());
  const double mean_h = sum_h / static_cast<double>(points.size());
  double sdd = 0;
  double sdh = 0;
  for (const GlidePoint& point : points) {
    sdd += (point.distance - mean_d) * (point.distance - mean_d);
    sdh += (point.distance - mean_d) * (point.height - mean_h);
  }
  // Zero when all points are equally far away, which would leave nothing to divide by; not a
  // number fails here too.
  if (!(sdd > 0)) return std::nullopt;
  // A rise of 318 ft over 6,076 ft is a slope of 0.0523, or 3.0 degrees.
  const double angle = std::atan(sdh / sdd) * kDegrees;
  if (!(angle > 0 && angle < 45)) return std::nullopt;
  return Glide{round_to(angle, 1), std::round(highest / 100) * 100};
}

// The height at the latest crossing of the end's line, the touchdown itself closing the track.
std::optional<double> threshold_height(std::vector<TrackPoint> track, const OnRunway& runway) {
  // The touchdown is the reference for heights, so it goes in at 0. It also makes sure that the
  // track has a point, without which size() - 1 below would wrap around.
  track.push_back({runway.alongFt, runway.acrossFt, 0});
  // Goes backwards from the touchdown, so that the first crossing found is the latest one.
  for (std::size_t i = track.size() - 1; i > 0; --i) {
    const TrackPoint& p = track[i - 1];
    const TrackPoint& q = track[i];
    if (!(p.along < 0 && 0 <= q.along)) continue;
    // How far between the two points the line lies: from 200 ft before it to 300 ft beyond it
    // gives 0.4, so heights of 60 and 35 ft make 50 ft.
    const double f = -p.along / std::max(q.along - p.along, 0.000000001);
    const double across = p.across + f * (q.across - p.across);
    // A crossing this far to the side isn't over the runway, and earlier crossings are not tried.
    if (std::fabs(across) > 1000) return std::nullopt;
    return std::round(p.height + f * (q.height - p.height));
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Scoring

struct KindFigures {
  // Feet past the threshold. rate_zone gives full points from short_end to zone_end, fewer before
  // it, and fewer beyond it down to none at zone_limit.
  double short_end;   // u
  double zone_end;    // v
  double zone_limit;  // w
  std::string_view aim;
  // Knots at touchdown; empty where no one speed fits, which leaves the speed unrated unless the
  // type has its own figure.
  std::optional<double> typical_kt;
};

constexpr std::string_view kAimingPoint = "the aiming point, about 1,000 ft in";

KindFigures figures_of(std::optional<AircraftKind> kind) {
  // An unknown kind is measured by the jets' touchdown zone but gets no typical speed.
  if (!kind) return {700, 2500, 4500, kAimingPoint, std::nullopt};
  switch (*kind) {
    case AircraftKind::single:
      return {150, 1000, 2500, "a few hundred feet past the threshold", 65};
    case AircraftKind::twinprop:
      return {400, 1800, 3500, "the markers about 1,000 ft in", 100};
    case AircraftKind::bizjet:
      return {700, 2500, 4500, kAimingPoint, 115};
    case AircraftKind::jet:
      return {700, 2500, 4500, kAimingPoint, 135};
    case AircraftKind::wide:
      return {700, 2500, 4500, kAimingPoint, 145};
    case AircraftKind::quad:
      return {700, 2500, 4500, kAimingPoint, 150};
    case AircraftKind::heli:
      return {700, 2500, 4500, kAimingPoint, std::nullopt};
  }
  return {700, 2500, 4500, kAimingPoint, std::nullopt};
}

bool is_light(std::optional<AircraftKind> kind) {
  return kind == AircraftKind::single || kind == AircraftKind::twinprop;
}

struct Rated {
  // The share of the part's points earned, from 0 to 1.
  double fraction;
  std::optional<std::string> advice;
};

XpPart factor(std::string_view key, std::string_view label, std::string_view unit, double max,
              std::optional<double> value, Rated rated) {
  XpPart part{std::string(key), std::string(label), value, std::string(unit), 0, max, std::nullopt};
  // Returned with 0 earned and no value; landing_report goes by the missing value and leaves the
  // part's maximum out as well.
  if (!value) return part;
  part.earned = round_to(max * rated.fraction, 1);
  // Advice is dropped when the points round to the full number: 29.6 of 30 gets none, 29.4 does.
  if (std::round(part.earned) < max) part.advice = std::move(rated.advice);
  return part;
}

Rated rate_rate(double r) {
  const std::string rate = whole_number_text(r);
  std::string advice;
  if (r >= 600) {
    advice = "Very hard at " + rate +
             " fpm: in a real aircraft that's an inspection. Keep the approach stable, and flare to arrest "
             "the descent.";
  } else if (r >= 300) {
    advice = "Hard at " + rate +
             " fpm: flare a little earlier (about 30 ft up in an airliner, 10 ft in a light aircraft) and "
             "hold it.";
  } else {
    advice = "Firm at " + rate + " fpm: hold the flare a moment longer as the runway comes up.";
  }
  // Full points up to 180 fpm and none from 600: a touchdown at 390 fpm gives 210 / 420, half the
  // points.
  return {clamp01((600 - r) / 420), std::move(advice)};
}

Rated rate_g(double g) {
  // Full points up to 1.3 G and none from 2 G; 1.65 G earns half.
  return {clamp01((2 - g) / 0.7),
          decimal_text(g, 2, Ties::to_even) + " G as it touched: a smoother flare spreads the load."};
}

Rated rate_bounces(std::uint32_t n) {
  if (n == 0) return {1, std::nullopt};
  if (n == 1) {
    return {
        0.5,
        "It bounced: hold the attitude once it's down instead of flaring more, and lower the nose gently."};
  }
  return {0, fmt::format("It bounced {} times: once the mains are down, hold the attitude (don't pull back) "
                         "and let it settle.",
                         n)};
}

Rated rate_zone(double a, const KindFigures& f) {
  const std::string aim(f.aim);
  if (a < 0) {
    return {0, whole_number_text(-a) + " ft short of the threshold: aim for " + aim +
                   ", and keep the glide path to the flare."};
  }
  if (a < f.short_end) {
    // Rises from half the points at the threshold to all at short_end: a single touching down 75
    // ft in gets 0.5 + 0.5 * 75 / 150 = 0.75.
    return {0.5 + 0.5 * a / f.short_end,
            "Only " + whole_number_text(a) + " ft past the threshold: aim for " + aim + "."};
  }
  if (a <= f.zone_end) return {1, std::nullopt};
  // Falls evenly beyond the zone: a jet at 3,500 ft gets (4500 - 3500) / 2000, half the points.
  // Equal limits would divide by zero.
  const double fraction =
      f.zone_limit == f.zone_end ? 0 : clamp01((f.zone_limit - a) / (f.zone_limit - f.zone_end));
  return {fraction, whole_number_text(a) + " ft past the threshold, beyond the touchdown zone: aim for " +
                        aim + ", and don't let it float in the flare."};
}

Rated rate_centreline(const Touchdown& touchdown, const OnRunway& runway) {
  // A runway of unknown width is taken to be 150 ft wide.
  const double half = runway.widthFt ? *runway.widthFt / 2 : 75;
  const double c = std::fabs(runway.acrossFt);
  double fraction = 0;
  // Apart from the general case because half - 20 would be zero there.
  if (half == 20) {
    fraction = c <= 20 ? 1 : 0;
  } else if (half > 20) {
    // Full points within 20 ft of the centreline, none at the edge: on a 150 ft runway, 47.5 ft
    // off gives 27.5 / 55, half the points.
    fraction = clamp01((half - c) / (half - 20));
  }
  std::string crosswind;
  if (touchdown.windFrom && touchdown.windKt) {
    // The part of the wind across the runway, positive from the right: 20 kt from 300 on heading
    // 270 is 10 kt from the right. Below 5 kt it isn't mentioned.
    const double x = std::sin((*touchdown.windFrom - runway.heading) * kRadians) * *touchdown.windKt;
    if (std::fabs(x) >= 5) {
      crosswind = " (a " + whole_number_text(std::fabs(x)) + " kt crosswind from the " +
                  (x > 0 ? "right" : "left") + ")";
    }
  }
  return {fraction, whole_number_text(c) + " ft " + (runway.acrossFt > 0 ? "right" : "left") +
                        " of the centreline" + crosswind +
                        ": line up earlier on final, and keep it straight with rudder in the flare."};
}

Rated rate_speed(double ias, double typical) {
  const double m = ias - typical;
  // Full points from 5 kt slow to 10 kt fast, none from 20 kt slow or 30 kt fast. The slow side
  // falls off more steeply.
  const double fraction = m >= 0 ? clamp01((30 - m) / 20) : clamp01((m + 20) / 15);
  const std::string about = whole_number_text(typical);
  if (m > 0) {
    return {fraction, whole_number_text(m) + " kt faster than a typical touchdown for it (about " + about +
                          " kt): bleed off the speed on final, so it doesn't float."};
  }
  // An exact match comes here too, but it has full points, so factor drops the text.
  return {fraction, whole_number_text(-m) + " kt slower than a typical touchdown for it (about " + about +
                        " kt): keep the approach speed until the flare."};
}

Rated rate_attitude(double p, double b, bool light) {
  // Pitch earns full points from `least` up to `tail_strike`, which is zero_points less falloff in
  // both cases: 16 - 4 = 12 for a light aircraft, 10 - 2.5 = 7.5 for the others.
  const double least = light ? 2.0 : 1.0;
  const double tail_strike = light ? 12.0 : 7.5;
  const double zero_points = light ? 16.0 : 10.0;
  const double falloff = light ? 4.0 : 2.5;

  double pitch_part = 0;
  if (p < 0) {
    pitch_part = 0;
  } else if (p < least) {
    // Starts at half the points with the nose level, while a nose below level gets none.
    pitch_part = 0.5 + 0.5 * p / least;
  } else {
    pitch_part = clamp01((zero_points - p) / falloff);
  }
  // Full points up to 2 degrees of bank, none from 7; the advice below starts at the same 2
  // degrees.
  const double bank_part = clamp01((7 - std::fabs(b)) / 5);

  std::vector<std::string> pieces;
  if (p < 0) {
    pieces.push_back(decimal_text(-p, 1, Ties::to_even) +
                     "° nose down: it touched nose wheel first. Flare a little to land on the mains.");
  } else if (p > tail_strike) {
    pieces.push_back(decimal_text(p, 1, Ties::to_even) +
                     "° nose up: " + (light ? "" : "close to a tail strike in a long jet; ") +
                     "flare less, and don't let the speed run down.");
  } else if (p < least) {
    pieces.push_back("Only " + decimal_text(p, 1, Ties::to_even) +
                     "° nose up: raise the nose a little more in the flare.");
  }
  if (std::fabs(b) > 2) {
    pieces.push_back(decimal_text(std::fabs(b), 1, Ties::to_even) +
                     "° of bank: level the wings for touchdown, using rudder for the crosswind.");
  }
  std::optional<std::string> advice;
  if (!pieces.empty()) advice = fmt::format("{}", fmt::join(pieces, " "));
  // Pitch and bank weigh the same: a light aircraft at 14 degrees nose up and 4.5 of bank gets
  // half of each, so 0.5.
  return {(pitch_part + bank_part) / 2, std::move(advice)};
}

double initial_bearing(double lat1, double lon1, double lat2, double lon2) {
  const double phi1 = lat1 * kRadians;
  const double phi2 = lat2 * kRadians;
  const double dlambda = (lon2 - lon1) * kRadians;
  const double y = std::sin(dlambda) * std::cos(phi2);
  const double x = std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dlambda);
  // atan2 gives -180 to 180 degrees; adding 360 before the remainder makes a compass bearing of
  // it.
  return std::fmod(std::atan2(y, x) * kDegrees + 360, 360);
}

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // The view points into the caller's string, which must outlive it.
  return std::string_view(*text);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Geometry and the runway

Offset offset_from(double lat0, double lon0, double heading, double lat, double lon) {
  // Treats the ground as flat around the first point, which suits distances the size of an
  // approach.
  const double north = (lat - lat0) * feet_per_degree;
  // The wrap keeps the difference small across the 180 degree meridian: from 179.999 to -179.999
  // is 0.002 degrees. A degree of longitude shrinks with the cosine of the latitude.
  const double east = (std::fmod(lon - lon0 + 540, 360) - 180) * feet_per_degree * std::cos(lat0 * kRadians);
  const double h = heading * kRadians;
  // Turns north and east into along and across the heading. On heading 090 a point to the north
  // has a negative across, to the left.
  return {std::cos(h) * north + std::sin(h) * east, std::cos(h) * east - std::sin(h) * north};
}

double heading_difference(double a, double b) {
  // Brings the difference to between -180 and 180: 10 against 350 is -340 + 540 = 200, less 180 is
  // 20.
  return std::fmod(a - b + 540, 360) - 180;
}

std::optional<OnRunway> touchdown_on_runway_end(const TouchdownPlace& touchdown, std::string_view airport,
                                                const airports::Runway& runway,
                                                const airports::RunwayEnd& end) {
  if (!end.lat || !end.lon) return std::nullopt;
  // Leaves out the runway's opposite end. Written as a negation, so that a heading that is not a
  // number is turned away too; the position checks below do the same.
  if (!(std::fabs(heading_difference(end.heading, touchdown.heading)) <= 30)) return std::nullopt;
  const Offset offset = offset_from(*end.lat, *end.lon, end.heading, touchdown.lat, touchdown.lon);
  // Allows 1,000 ft beyond the far end, and 13,000 ft in all when the length isn't known.
  const double limit = runway.lengthFt ? *runway.lengthFt + 1000 : 13000;
  if (!(offset.along >= -1000 && offset.along <= limit)) return std::nullopt;
  if (!(std::fabs(offset.across) <= 1000)) return std::nullopt;
  OnRunway on;
  on.airport = std::string(airport);
  on.end = end.name;
  on.heading = end.heading;
  on.lat = *end.lat;
  on.lon = *end.lon;
  on.lengthFt = runway.lengthFt;
  on.widthFt = runway.widthFt;
  on.alongFt = std::round(offset.along);
  on.acrossFt = std::round(offset.across);
  return on;
}

std::optional<OnRunway> closer_runway_match(std::optional<OnRunway> best, const TouchdownPlace& touchdown,
                                            std::string_view airport, const airports::Runway& runway,
                                            const airports::RunwayEnd& end) {
  auto candidate = touchdown_on_runway_end(touchdown, airport, runway, end);
  // The centreline nearest to the touchdown wins, which decides between parallel runways; on a tie
  // the earlier match stays.
  if (candidate && (!best || std::fabs(candidate->acrossFt) < std::fabs(best->acrossFt))) return candidate;
  return best;
}

std::optional<OnRunway> find_touchdown_runway(std::string_view airport,
                                              std::span<const airports::Runway> runways,
                                              const TouchdownPlace& touchdown) {
  std::optional<OnRunway> best;
  for (const airports::Runway& runway : runways) {
    for (const airports::RunwayEnd& end : runway.ends) {
      best = closer_runway_match(std::move(best), touchdown, airport, runway, end);
    }
  }
  return best;
}

std::optional<OnRunway> find_touchdown_runway(std::string_view airport, double lat, double lon,
                                              double heading) {
  // Looks the airport up by its code; one without a record gives no runway.
  const auto record = airports::airport_with_runways(airport);
  if (!record) return std::nullopt;
  return find_touchdown_runway(airport, record->runways, TouchdownPlace{lat, lon, heading});
}

double across_of(const OnRunway& runway, double lat, double lon) {
  return offset_from(runway.lat, runway.lon, runway.heading, lat, lon).across;
}

// ---------------------------------------------------------------------------------------------
// The approach

std::optional<double> median_of(std::vector<double> values) {
  // Values that are not a number have no place in an ordering, so they go before nth_element
  // compares any.
  std::erase_if(values, [](double value) { return !std::isfinite(value); });
  if (values.empty()) return std::nullopt;
  // The upper of the two middle values for an even count: 1, 2, 3, 4 gives 3, always a figure that
  // was measured.
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Walks back from the newest sample, so `recent` must be in order of time and end at the
// touchdown.
std::vector<ApproachSample> approach_samples(std::span<const ApproachSample> recent, double reference_alt) {
  std::vector<ApproachSample> kept;
  std::optional<double> highest;
  std::size_t kept_at_highest = 0;  // how many samples were kept before the highest one
  for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
    const double height = height_of(*it, reference_alt);
    if (!highest || height > *highest) {
      highest = height;
      kept_at_highest = kept.size();
    }
    // Lower again further back means that the aircraft had climbed before this descent, as after a
    // go-around. Going back through 0, 300, 800, 700 and 640 ft, the last is over 150 below 800,
    // so only 0 and 300 stay: the peak goes with everything before it.
    if (*highest - 150 > height) {
      kept.resize(kept_at_highest);
      break;
    }
    kept.push_back(*it);
    // The first sample above 1,500 ft is still kept, then the walk ends.
    if (height > 1500) break;
  }
  // Back into order of time, which the track and the gates rely on.
  std::reverse(kept.begin(), kept.end());
  return kept;
}

std::vector<GlidePoint> glide_path_points(std::span<const ApproachSample> samples, double lat, double lon,
                                          double direction, double reference_alt) {
  std::vector<GlidePoint> points;
  for (const ApproachSample& sample : samples) {
    const Offset offset = offset_from(lat, lon, direction, sample.lat, sample.lon);
    const double height = height_of(sample, reference_alt);
    // Keeps samples before the touchdown point in a corridor that widens with distance: 10,000 ft
    // out it reaches 300 + 2,679 ft to each side. A base leg or circuit falls outside it, and the
    // lowest 100 ft, where the flare bends the path, are left out.
    if (offset.along < 0 && std::fabs(offset.across) <= 300 + kTan15 * -offset.along && height >= 100 &&
        height <= 1500) {
      points.push_back({-offset.along, height});
    }
  }
  return points;
}

std::vector<TrackPoint> runway_track(std::span<const ApproachSample> samples, const OnRunway& runway,
                                     double reference_alt) {
  std::vector<TrackPoint> track;
  // One more than the samples, for the touchdown that threshold_height adds.
  track.reserve(samples.size() + 1);
  for (const ApproachSample& sample : samples) {
    const Offset offset = offset_from(runway.lat, runway.lon, runway.heading, sample.lat, sample.lon);
    track.push_back({offset.along, offset.across, height_of(sample, reference_alt)});
  }
  return track;
}

std::vector<Gate> approach_gates(std::span<const ApproachSample> samples, double reference_alt,
                                 double touchdown_t) {
  std::vector<Gate> gates;
  // The higher gate comes first, the order in which they were flown; a gate without enough samples
  // is left out.
  for (const double height : {1000.0, 500.0}) {
    if (auto gate = gate_at(samples, reference_alt, touchdown_t, height)) gates.push_back(std::move(*gate));
  }
  return gates;
}

std::optional<Approach> approach_analysis(std::span<const ApproachSample> recent,
                                          const TouchdownRef& touchdown,
                                          const std::optional<OnRunway>& runway) {
  const auto samples = approach_samples(recent, touchdown.alt);
  // Without a runway the aircraft's own heading at touchdown stands in for the approach direction.
  const double direction = runway ? runway->heading : touchdown.heading;

  Approach approach;
  const auto points = glide_path_points(samples, touchdown.lat, touchdown.lon, direction, touchdown.alt);
  if (auto glide = fit_glide_path(points)) {
    approach.glideDeg = glide->deg;
    approach.glideFromFt = glide->from_ft;
  }
  // A touchdown short of the threshold has no crossing to measure.
  if (runway && runway->alongFt >= 0) {
    approach.thresholdFt = threshold_height(runway_track(samples, *runway, touchdown.alt), *runway);
  }
  approach.gates = approach_gates(samples, touchdown.alt, touchdown.t);
  if (!approach.glideDeg && !approach.thresholdFt && approach.gates.empty()) return std::nullopt;
  return approach;
}

// ---------------------------------------------------------------------------------------------
// The report

void LandingScore::serialize(std::string& out) const {
  rec::append_text(out, *this);
}

nlohmann::json LandingScore::to_value() const {
  return rec::to_value(*this);
}

GateVerdict unstable_reasons(const Gate& gate) {
  GateVerdict verdict;
  if (gate.sinkFpm && *gate.sinkFpm > 1000) {
    verdict.reasons.push_back("sinking " + whole_number_text(*gate.sinkFpm) + " fpm");
  }
  if (gate.bankDeg && *gate.bankDeg > 10) {
    verdict.reasons.push_back(decimal_text(*gate.bankDeg, 0, Ties::to_even) + "° of bank");
  }
  if (gate.slowedKt && std::fabs(*gate.slowedKt) > 10) {
    verdict.reasons.push_back(std::string(*gate.slowedKt > 0 ? "slowing" : "speeding up") + " " +
                              whole_number_text(std::fabs(*gate.slowedKt)) + " kt");
  }
  // An unknown gear position doesn't equal false, so only a gear known to be up is a reason.
  if (gate.gearDown == false) verdict.reasons.emplace_back("gear up");
  // With none of these figures the verdict stays empty, neither stable nor unstable; a speed alone
  // isn't enough.
  if (gate.sinkFpm || gate.bankDeg || gate.slowedKt || gate.gearDown)
    verdict.stable = verdict.reasons.empty();
  return verdict;
}

ApproachView approach_view(const Approach& approach) {
  ApproachView view;
  view.glideDeg = approach.glideDeg;
  view.glideFromFt = approach.glideFromFt;
  if (approach.glideDeg) {
    // From 2.5 to 3.5 degrees, both included, counts as on the path.
    view.path = *approach.glideDeg < 2.5 ? "shallow" : *approach.glideDeg > 3.5 ? "steep" : "on";
  }
  view.thresholdFt = approach.thresholdFt;
  for (const Gate& gate : approach.gates) {
    auto verdict = unstable_reasons(gate);
    view.gates.push_back({gate.ft, gate.s, gate.iasKt, gate.slowedKt, gate.sinkFpm, gate.bankDeg,
                          gate.gearDown, verdict.stable, std::move(verdict.reasons)});
  }
  return view;
}

std::string whole_number_text(double value) {
  // As a double this is 2^63. Anything at or beyond it is held at the 64-bit limits, since
  // converting a double that is too large is undefined.
  constexpr double kLimit = 9223372036854775807.0;
  double rounded = std::isnan(value) ? 0 : std::round(value);
  std::uint64_t magnitude = 0;
  if (rounded >= kLimit) {
    magnitude = std::numeric_limits<std::int64_t>::max();
  } else if (rounded <= -kLimit) {
    magnitude = std::uint64_t{1} << 63;
  } else {
    magnitude = static_cast<std::uint64_t>(std::fabs(rounded));
  }
  std::string digits = std::to_string(magnitude);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes wherever a multiple of three digits is left: in 12345 three are left at index
    // 2, which gives 12,345.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  // Uses the true minus sign, not a hyphen. -0.4 rounds to a negative zero, which isn't below 0
  // and so gets none.
  return rounded < 0 ? "\u2212" + text : text;
}

std::optional<double> typical_touchdown_kt(std::optional<AircraftKind> kind, std::optional<double> type_kt) {
  if (kind == AircraftKind::heli) return std::nullopt;
  // The type's own speed comes before the one for its kind.
  return type_kt ? type_kt : figures_of(kind).typical_kt;
}

std::optional<OnRunway> report_runway(const Logged& flight) {
  // The flight must have a touchdown; landing_report_items checks that first.
  const Touchdown& touchdown = *flight.touchdown;
  if (touchdown.runway) return touchdown.runway;
  // The search below is only for touchdowns stored without a heading; one with a heading and no
  // runway is left without.
  if (touchdown.heading || !flight.destination) return std::nullopt;
  for (auto it = flight.points.rbegin(); it != flight.points.rend(); ++it) {
    // Two points in the same place have no bearing between them, so it goes back to one at least 2
    // seconds earlier and somewhere else.
    if (it->t <= touchdown.t - 2 && (it->lat != touchdown.lat || it->lon != touchdown.lon)) {
      const double heading = initial_bearing(it->lat, it->lon, touchdown.lat, touchdown.lon);
      return find_touchdown_runway(flight.destination->code, touchdown.lat, touchdown.lon, heading);
    }
  }
  return std::nullopt;
}

std::optional<LandingScore> landing_report(const Touchdown& touchdown, std::optional<AircraftKind> kind,
                                           std::optional<double> typical_kt,
                                           const std::optional<OnRunway>& runway) {
  const KindFigures figures = figures_of(kind);
  const bool heli = kind == AircraftKind::heli;

  LandingScore report;
  report.lat = touchdown.lat;
  report.lon = touchdown.lon;
  report.runway = runway;
  report.kind = kind;
  // A rate of zero or less counts as not measured, and so does such a G below.
  if (touchdown.rateFpm && *touchdown.rateFpm > 0) report.rateFpm = touchdown.rateFpm;

  auto& factors = report.factors;
  const auto rate = report.rateFpm;
  // Without a value factor returns before it looks at the rating, so an empty one will do.
  factors.push_back(factor("rate", "Touchdown rate", "fpm", 30, rate, rate ? rate_rate(*rate) : Rated{}));
  const std::optional<double> g = touchdown.g && *touchdown.g > 0 ? touchdown.g : std::nullopt;
  factors.push_back(factor("g", "G", "G", 15, g, g ? rate_g(*g) : Rated{}));
  // The number of bounces is always there, so this part counts in every report.
  factors.push_back(factor("bounces", "Bounces", "", 10, touchdown.bounces, rate_bounces(touchdown.bounces)));
  // A helicopter is rated on rate, G, bounces and attitude alone, 65 points at most instead of
  // 100.
  if (!heli) {
    std::optional<double> along;
    std::optional<double> across;
    if (runway) {
      along = runway->alongFt;
      const double check = runway->rolloutAcrossFt ? *runway->rolloutAcrossFt : runway->acrossFt;
      // Beyond the runway's edge, by the rollout's position where there is one, the centreline
      // stays unmeasured rather than earning nothing.
      if (!runway->widthFt || std::fabs(check) <= *runway->widthFt / 2) across = std::fabs(runway->acrossFt);
    }
    factors.push_back(
        factor("zone", "Touchdown zone", "ft", 15, along, along ? rate_zone(*along, figures) : Rated{}));
    factors.push_back(factor("centreline", "Centreline", "ft", 10, across,
                             across ? rate_centreline(touchdown, *runway) : Rated{}));
    // Tied to the typical speed, which the rating on the next line reads without checking.
    const std::optional<double> ias = typical_kt ? touchdown.iasKt : std::nullopt;
    factors.push_back(factor("speed", "Speed", "kt", 10, ias, ias ? rate_speed(*ias, *typical_kt) : Rated{}));
  }
  // Pitch counts only when the bank is known too, since one rating needs both.
  const std::optional<double> pitch = touchdown.bank ? touchdown.pitch : std::nullopt;
  factors.push_back(factor("attitude", "Pitch and bank", "°", 10, pitch,
                           pitch ? rate_attitude(*pitch, *touchdown.bank, is_light(kind)) : Rated{}));

  double earned = 0;
  double possible = 0;
  for (const XpPart& part : factors) {
    // Unmeasured parts stay out of both sums: 15 of 30 for the rate with full points for G and
    // bounces is 40 of 55, a score of 73.
    if (!part.value) continue;
    earned += part.earned;
    possible += part.max;
    ++report.measured;
  }
  if (possible == 0) return std::nullopt;
  const double score = std::round(100 * earned / possible);
  report.score = score > 0 ? static_cast<std::uint32_t>(score) : 0;
  if (touchdown.approach) report.approach = approach_view(*touchdown.approach);
  return report;
}

std::optional<LandingScore> landing_report_items(const Logged& flight) {
  // Imported flights get no report, even with a touchdown.
  if (flight.imported || !flight.touchdown) return std::nullopt;
  const auto kind = aircraft_kind(view_of(flight.model), view_of(flight.aircraft), flight.engines);
  const auto type_kt = class_approach_kt(view_of(flight.model), view_of(flight.aircraft));
  return landing_report(*flight.touchdown, kind, typical_touchdown_kt(kind, type_kt), report_runway(flight));
}

FlightAnswer approach_gates_text(const Logged& flight) {
  FlightAnswer answer;
  try {
    answer.value = flight.to_value();
  } catch (const std::exception& e) {
    // A flight that can't be turned into JSON is answered with the error's text instead of an
    // exception.
    answer.failure = e.what();
    return answer;
  }
  const auto air = air_seconds(flight);
  // Written as null when unknown, so that the member is always there.
  answer.value["airS"] = air ? nlohmann::json(*air) : nlohmann::json(nullptr);
  if (flight.touchdown && flight.touchdown->approach) {
    const auto pointer = nlohmann::json::json_pointer("/touchdown/approach/gates");
    if (answer.value.contains(pointer) && answer.value[pointer].is_array()) {
      auto& gates = answer.value[pointer];
      const auto& stored = flight.touchdown->approach->gates;
      // Pairs the JSON gates with the stored ones by position, so both must be in the same order;
      // the shorter list sets the end.
      for (std::size_t i = 0; i < std::min(gates.size(), stored.size()); ++i) {
        // Worked out anew from the stored figures by the rules that approach_view uses, so that
        // both give the same verdict.
        const auto stable = unstable_reasons(stored[i]).stable;
        gates[i]["stable"] = stable ? nlohmann::json(*stable) : nlohmann::json(nullptr);
      }
    }
  }
  return answer;
}

}  // namespace tbn::logbook
