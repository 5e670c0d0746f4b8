/*
 * Tests the path from a touchdown to its report: placing it on a runway, measuring the approach
 * before it, scoring the landing and putting the results into words. position_at makes coordinates
 * from feet along and across a line, so that expected distances are known beforehand. The approach
 * tests build sample lists over a field at 2000 ft, with times running up to the touchdown. The
 * report tests start from jet_touchdown and change one thing at a time. Many expected numbers sit
 * exactly on a limit or a half, so a changed comparison or rounding rule shows up here.
 */
#include "logbook/landing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

namespace {

using namespace tbn;
using namespace tbn::logbook;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTan3 = 0.052407779283041196;  // tan 3°

struct LatLon {
  double lat;
  double lon;
};

// The position `along` ft ahead of a reference point on `heading` and `across` ft to its right.
LatLon position_at(double lat0, double lon0, double heading, double along, double across) {
  // Turns the two distances into north and east by the heading. On heading 90, 35 ft across gives
  // north -35 and east 0: to the right of an eastward line is south. Degrees of longitude shrink
  // with the cosine of the latitude, hence the extra division for the east part.
  const double h = heading * std::numbers::pi / 180;
  const double north = along * std::cos(h) - across * std::sin(h);
  const double east = along * std::sin(h) + across * std::cos(h);
  return {lat0 + north / feet_per_degree,
          lon0 + east / (feet_per_degree * std::cos(lat0 * std::numbers::pi / 180))};
}

// ---------------------------------------------------------------------------------------------
// The runway

airports::RunwayEnd end_at(std::string name, double lat, double lon, double heading) {
  airports::RunwayEnd end;
  end.name = std::move(name);
  end.lat = lat;
  end.lon = lon;
  end.heading = heading;
  return end;
}

TEST(LandingGeometry, OffsetsAndHeadingDifferences) {
  // The first three arguments are the reference point and its heading, the last two the point to
  // measure.
  const Offset ahead = offset_from(0, 0, 0, 1000 / feet_per_degree, 0);
  EXPECT_NEAR(ahead.along, 1000, 1e-9);
  EXPECT_NEAR(ahead.across, 0, 1e-9);
  const Offset left = offset_from(0, 0, 90, 1000 / feet_per_degree, 0);  // north of an eastward line
  EXPECT_NEAR(left.along, 0, 1e-9);
  EXPECT_NEAR(left.across, -1000, 1e-9);
  // Across the date line the longitudes are wrapped before they are compared.
  EXPECT_NEAR(offset_from(0, 179.999, 90, 0, -179.999).along, 0.002 * feet_per_degree, 1e-6);

  // The result is the first heading minus the second, wrapped into -180 up to but not including
  // 180. Opposite headings therefore give -180, whichever side one would expect.
  EXPECT_EQ(heading_difference(359, 1), -2);
  EXPECT_EQ(heading_difference(1, 359), 2);
  EXPECT_EQ(heading_difference(0, 180), -180);
}

TEST(RunwayPlacement, LimitsOfAnEnd) {
  airports::Runway runway;
  runway.widthFt = 150;
  const auto end = end_at("36", 47.0, 11.0, 0);
  struct Case {
    double along;
    double across;
    double heading;
    std::optional<double> length;
    bool matches;
  };
  constexpr double e = 1e-6;  // inside a limit, whatever the rounding of the flat-earth arithmetic
  // An end matches from 1000 ft before it to 1000 ft past the runway's length, within 1000 ft to
  // either side and within 30° of its heading, limits included. With 8000 ft that means up to
  // 9000; without a known length the limit is 13,000. Heading 330 counts as 30° to the left.
  const Case cases[] = {
      {-1000 + e, 0, 0, 8000, true},   {-1001, 0, 0, 8000, false},   {9000 - e, 0, 0, 8000, true},
      {9001, 0, 0, 8000, false},       {13000 - e, 0, 0, {}, true},  {13001, 0, 0, {}, false},
      {500, -1000 + e, 0, 8000, true}, {500, -1001, 0, 8000, false}, {500, 1001, 0, 8000, false},
      {500, 0, 30, 8000, true},        {500, 0, -30, 8000, true},    {500, 0, 30.1, 8000, false},
      {500, 0, 330, 8000, true},       {500, 0, 329.9, 8000, false},
  };
  for (const Case& c : cases) {
    runway.lengthFt = c.length;
    const auto at = position_at(47.0, 11.0, 0, c.along, c.across);
    const auto on = touchdown_on_runway_end({at.lat, at.lon, c.heading}, "LOWI", runway, end);
    EXPECT_EQ(on.has_value(), c.matches)
        << c.along << " along, " << c.across << " across, heading " << c.heading;
  }

  runway.lengthFt = 8000;
  // Along and across are stored in whole feet, 1234.4 as 1234 and -5.6 as -6. The heading stored
  // is the end's 0, not the touchdown's 3. across_of measures again from the end's position, so it
  // still gives -5.6 and not the rounded -6.
  const auto at = position_at(47.0, 11.0, 0, 1234.4, -5.6);
  const auto on = touchdown_on_runway_end({at.lat, at.lon, 3}, "LOWI", runway, end);
  ASSERT_TRUE(on);
  EXPECT_EQ(on->airport, "LOWI");
  EXPECT_EQ(on->end, "36");
  EXPECT_EQ(on->heading, 0);
  EXPECT_EQ(on->lat, 47.0);
  EXPECT_EQ(on->lon, 11.0);
  EXPECT_EQ(on->lengthFt, 8000);
  EXPECT_EQ(on->widthFt, 150);
  EXPECT_EQ(on->alongFt, 1234);
  EXPECT_EQ(on->acrossFt, -6);
  EXPECT_FALSE(on->rolloutAcrossFt);
  EXPECT_NEAR(across_of(*on, at.lat, at.lon), -5.6, 1e-6);

  // An end without a position can't be measured from, so it never matches.
  auto unplaced = end;
  unplaced.lat.reset();
  EXPECT_FALSE(touchdown_on_runway_end({at.lat, at.lon, 0}, "LOWI", runway, unplaced));
}

TEST(RunwayPlacement, TheEndNearestTheCentrelineWins) {
  airports::Runway left;
  left.ends = {end_at("09L", 47.0, 11.0, 90)};
  airports::Runway right;
  right.ends = {end_at("09R", 47.0 - 75 / feet_per_degree, 11.0, 90)};
  // 35 ft right of 09L's centreline is 40 ft left of 09R's.
  const auto at = position_at(47.0, 11.0, 90, 2000, 35);
  // 09R is listed first, so 09L can win only by its smaller distance, 35 ft against 40.
  const std::vector<airports::Runway> runways = {right, left};
  const auto found = find_touchdown_runway("EDDX", runways, {at.lat, at.lon, 90});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->end, "09L");
  EXPECT_EQ(found->acrossFt, 35);

  // 40 ft from either: the first visited stays.
  right.ends = {end_at("09R", 47.0 - 80 / feet_per_degree, 11.0, 90)};
  const auto middle = position_at(47.0, 11.0, 90, 2000, 40);
  // Trying both orders shows that the list alone settles a tie. A search that let a later, equally
  // near end replace the first would return the other name.
  for (const auto& order : {std::vector{left, right}, std::vector{right, left}}) {
    const auto tie = find_touchdown_runway("EDDX", order, {middle.lat, middle.lon, 90});
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->end, order.front().ends.front().name);
  }

  airports::Runway unplaced;
  unplaced.ends = {end_at("09C", 47.0, 11.0, 90)};
  unplaced.ends.front().lon.reset();
  EXPECT_FALSE(find_touchdown_runway("EDDX", std::vector{unplaced}, {at.lat, at.lon, 90}));
}

TEST(RunwayPlacement, SearchesTheEmbeddedTable) {
  // London Heathrow's 27L begins at 51.46500, -0.43407.
  const auto at = position_at(51.46500, -0.43407, 270, 1200, 10);
  // Without a list of runways the overload looks the airport up by its code. The touchdown heading
  // may differ a little from the runway's: 272 still finds 27L.
  const auto on = find_touchdown_runway("EGLL", at.lat, at.lon, 272);
  ASSERT_TRUE(on);
  EXPECT_EQ(on->end, "27L");
  EXPECT_EQ(on->alongFt, 1200);
  EXPECT_EQ(on->acrossFt, 10);
  EXPECT_EQ(on->lengthFt, 12001);
  EXPECT_EQ(on->widthFt, 164);
  EXPECT_EQ(find_touchdown_runway("EGLL", at.lat, at.lon, 92)->end, "09R");  // 10,800 ft down 09R
  // 180 is about 90° from both directions of these runways, and ZZZZ isn't in the table: both give
  // an empty result, not a nearest guess.
  EXPECT_FALSE(find_touchdown_runway("EGLL", at.lat, at.lon, 180));
  EXPECT_FALSE(find_touchdown_runway("ZZZZ", at.lat, at.lon, 272));
}

// ---------------------------------------------------------------------------------------------
// The approach

TEST(Approach, Median) {
  // With an even count the upper of the two middle values is taken, not their mean: 1, 2, 3, 4
  // gives 3. Values that aren't finite are dropped first, so 5, 1 and NaN count as two values and
  // give 5.
  EXPECT_EQ(median_of({4, 1, 3, 2}), 3);
  EXPECT_EQ(median_of({5, 1, kNaN}), 5);
  EXPECT_EQ(median_of({std::numeric_limits<double>::infinity(), 2}), 2);
  EXPECT_FALSE(median_of({}));
  EXPECT_FALSE(median_of({kNaN}));
}

ApproachSample at_height(double height, double t = 0) {
  ApproachSample sample;
  sample.t = t;
  // Heights in these tests are above a field at 2000 ft, while samples carry the altitude above
  // sea level.
  sample.alt = 2000 + height;
  return sample;
}

std::vector<double> heights_of(const std::vector<ApproachSample>& samples) {
  std::vector<double> heights;
  for (const auto& sample : samples) heights.push_back(sample.alt - 2000);
  return heights;
}

TEST(Approach, SamplesStartAfterTheLastClimbAndBelow1500Ft) {
  std::vector<ApproachSample> recent;
  // The climb from 600 to 800 ft is 200 ft, more than the 150 allowed, so what came before it
  // belongs to an earlier attempt. The sample at its top is left out too, and the approach begins
  // at the second 700.
  for (double h : {900, 800, 700, 600, 800, 700, 500, 300, 100, 0}) recent.push_back(at_height(h));
  EXPECT_EQ(heights_of(approach_samples(recent, 2000)), (std::vector<double>{700, 500, 300, 100, 0}));

  recent.clear();
  // The last sample above 1500 ft is kept along with those below it: 1600 stays, 2000 goes.
  for (double h : {2000, 1600, 1400, 1000, 0}) recent.push_back(at_height(h));
  EXPECT_EQ(heights_of(approach_samples(recent, 2000)), (std::vector<double>{1600, 1400, 1000, 0}));

  // A climb of 150 ft exactly is kept.
  recent.clear();
  for (double h : {400, 250, 400, 200, 0}) recent.push_back(at_height(h));
  EXPECT_EQ(heights_of(approach_samples(recent, 2000)), (std::vector<double>{400, 250, 400, 200, 0}));
}

struct GateSample {
  double height;
  double t;
  std::optional<double> ias;
  double vs;
  std::optional<double> bank;
  std::optional<bool> gear;
};

std::vector<ApproachSample> samples_of(std::initializer_list<GateSample> rows) {
  std::vector<ApproachSample> samples;
  for (const GateSample& row : rows) {
    ApproachSample sample = at_height(row.height, row.t);
    sample.ias = row.ias;
    sample.vs = row.vs;
    sample.bank = row.bank;
    sample.gear_down = row.gear;
    samples.push_back(sample);
  }
  return samples;
}

TEST(Approach, GatesFromTheSamplesNearEachHeight) {
  // The heights are chosen around 1000 and 500 ft, with gaps in bank and gear, so that each figure
  // of a gate has to come from those samples that know it.
  const auto samples = samples_of({
      {1120, 8, 152, -800, 0, true},  // more than 100 ft above: not near
      {1090, 10, 150, -800, 3, true},
      {1040, 14, 146, -700, -5, true},
      {1010, 16, 144, -760, 4, false},
      {980, 18, 140, -820, 12, std::nullopt},
      {930, 22, 136, -900, std::nullopt, true},
      {560, 60, 130, -650, std::nullopt, true},
      {505, 65, 128, -655, std::nullopt, true},
      {495, 66, 126, -645, std::nullopt, false},
      {450, 70, 124, -700, std::nullopt, false},
  });
  // For the 1000 ft gate the samples from 1090 down to 930 are near. The nearest, 1010 ft at 16 s,
  // gives the 84 s to the touchdown at 100 s and the airspeed. Sink is the median of 700, 760,
  // 800, 820 and 900. Bank is taken without its sign: 3, 4, 5 and 12 give 5, the upper middle
  // value.
  const auto gates = approach_gates(samples, 2000, 100);
  ASSERT_EQ(gates.size(), 2u);

  EXPECT_EQ(gates[0].ft, 1000);
  EXPECT_EQ(gates[0].s, 84);
  EXPECT_EQ(gates[0].iasKt, 144);
  EXPECT_EQ(gates[0].slowedKt, 6);  // 146 above, 140 below
  EXPECT_EQ(gates[0].sinkFpm, 800);
  EXPECT_EQ(gates[0].bankDeg, 5);
  // Of the four near samples that know the gear, three say down.
  EXPECT_EQ(gates[0].gearDown, true);

  EXPECT_EQ(gates[1].ft, 500);
  EXPECT_EQ(gates[1].s, 35);  // 505 and 495 are as near: the earlier one
  EXPECT_EQ(gates[1].iasKt, 128);
  // The median above the gate is 130 kt, from 130 and 128, and below it 126, from 126 and 124:
  // slowed by 4.
  EXPECT_EQ(gates[1].slowedKt, 4);
  EXPECT_EQ(gates[1].sinkFpm, 660);  // 655 rounded to tens, half away from zero
  EXPECT_FALSE(gates[1].bankDeg);
  EXPECT_EQ(gates[1].gearDown, false);  // two down, two up

  // One near sample, or none at or above the height: no gate. No airspeed above: no slowing.
  EXPECT_TRUE(
      approach_gates(samples_of({{1050, 10, 150, -800, {}, {}}, {600, 50, 130, -700, {}, {}}}), 2000, 100)
          .empty());
  EXPECT_TRUE(
      approach_gates(samples_of({{990, 10, 150, -800, {}, {}}, {950, 12, 145, -700, {}, {}}}), 2000, 100)
          .empty());
  // Both samples are 10 ft from the gate, and the earlier one sets the time, 90 s. As it has no
  // airspeed, the figure comes from the other sample. Slowing needs an airspeed on both sides of
  // the height, so it stays empty.
  const auto unknown =
      approach_gates(samples_of({{1010, 10, {}, -800, {}, {}}, {990, 12, 145, -700, {}, {}}}), 2000, 100);
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].iasKt, 145);
  EXPECT_FALSE(unknown[0].slowedKt);
  EXPECT_FALSE(unknown[0].gearDown);
  EXPECT_EQ(unknown[0].s, 90);
}

// A 3° approach along heading 0 from 1600 ft, sampled every 50 ft, to a touchdown 1000 ft past the
// end at (0, 0), 140 kt all the way.
constexpr double kTouchdownAlong = 1000;
std::vector<ApproachSample> straight_in(std::initializer_list<double> heights) {
  std::vector<ApproachSample> samples;
  // 140 kt is 236.3 ft per second. At 1000 ft the aircraft is 1000 / tan 3° = 19,081 ft from the
  // touchdown, so that sample is dated 80.8 s before it.
  constexpr double feet_per_s = 140 * 6076.12 / 3600;
  for (const double h : heights) {
    const double before = h / kTan3;
    ApproachSample sample;
    sample.t = 1000 - before / feet_per_s;
    // The reference point is the runway end, not the touchdown, so the distance along is negative
    // before the threshold. At 100 ft up it is 1000 - 1908 = -908, at 50 ft it is 46: the
    // threshold lies between those two samples.
    const auto at = position_at(0, 0, 0, kTouchdownAlong - before, 0);
    sample.lat = at.lat;
    sample.lon = at.lon;
    sample.alt = 2000 + h;
    sample.vs = -feet_per_s * kTan3 * 60;
    sample.ias = 140;
    sample.gear_down = true;
    samples.push_back(sample);
  }
  return samples;
}

std::vector<double> every_50_ft_from(double top) {
  std::vector<double> heights;
  // Stops at 50 ft: the touchdown itself isn't among the samples but comes separately from
  // touchdown_ref.
  for (double h = top; h >= 50; h -= 50) heights.push_back(h);
  return heights;
}

std::vector<ApproachSample> straight_in(const std::vector<double>& heights) {
  std::vector<ApproachSample> all;
  for (double h : heights) {
    // The braces pick the overload for an initializer list, which fits better than a vector.
    // Without them a single height would not convert, and this function can't end up calling
    // itself.
    auto one = straight_in({h});
    all.push_back(one.front());
  }
  return all;
}

OnRunway runway_36(double along) {
  OnRunway runway;
  runway.airport = "TEST";
  runway.end = "36";
  runway.lengthFt = 9000;
  runway.widthFt = 150;
  runway.alongFt = along;
  return runway;
}

TouchdownRef touchdown_ref() {
  const auto at = position_at(0, 0, 0, kTouchdownAlong, 0);
  // Position, heading, time and altitude, in that order. The 1000 s and 2000 ft must match the
  // values straight_in counts back from and adds to, or times and heights would be off. The
  // heading is 2° away from the runway's, close enough for the same glide angle.
  return {at.lat, at.lon, 2, 1000, 2000};
}

TEST(Approach, GlidePathThresholdAndGatesOfAStraightIn) {
  // Starts above 1500 ft on purpose: the glide path is then measured from 1500, not from the first
  // sample. The sink of about 743 fpm is reported as 740, in tens, and the 52 ft over the
  // threshold lie between the samples at 100 and 50 ft.
  const auto samples = straight_in(every_50_ft_from(1600));
  const auto approach = approach_analysis(samples, touchdown_ref(), runway_36(kTouchdownAlong));
  ASSERT_TRUE(approach);
  EXPECT_EQ(approach->glideDeg, 3.0);
  EXPECT_EQ(approach->glideFromFt, 1500);
  EXPECT_EQ(approach->thresholdFt, 52);  // 1000 ft × tan 3°
  ASSERT_EQ(approach->gates.size(), 2u);
  EXPECT_EQ(approach->gates[0].ft, 1000);
  EXPECT_EQ(approach->gates[0].s, 81);  // 19,081 ft at 236.3 ft/s
  EXPECT_EQ(approach->gates[0].sinkFpm, 740);
  EXPECT_EQ(approach->gates[1].ft, 500);
  EXPECT_EQ(approach->gates[1].s, 40);

  // Without a runway: along the touchdown heading, and no height over the threshold.
  const auto headed = approach_analysis(samples, touchdown_ref(), std::nullopt);
  ASSERT_TRUE(headed);
  EXPECT_EQ(headed->glideDeg, 3.0);
  EXPECT_FALSE(headed->thresholdFt);

  // Touched down short of the end: no height over it.
  EXPECT_FALSE(approach_analysis(samples, touchdown_ref(), runway_36(-200))->thresholdFt);
}

TEST(Approach, TooFewOrTooFlatGlidePoints) {
  // The sample at 50 ft is too low for the glide path, which leaves four points, and four are too
  // few for an angle. The threshold height needs only the samples on either side of the end, 100
  // and 50 ft, and so is still measured.
  const auto four =
      approach_analysis(straight_in({1100, 1000, 900, 100, 50}), touchdown_ref(), runway_36(1000));
  ASSERT_TRUE(four);
  EXPECT_FALSE(four->glideDeg);
  EXPECT_FALSE(four->glideFromFt);
  EXPECT_EQ(four->thresholdFt, 52);
  EXPECT_EQ(four->gates.size(), 1u);

  // Heights from 100 to 550 ft: a span of 450 ft.
  const auto flat = approach_analysis(straight_in(every_50_ft_from(550)), touchdown_ref(), std::nullopt);
  ASSERT_TRUE(flat);  // the 500 ft gate
  EXPECT_FALSE(flat->glideDeg);

  // Samples off to the side of the approach cone do not count for the glide path.
  auto wide = straight_in(every_50_ft_from(1500));
  // On the equator a degree of longitude is as long as one of latitude, so this moves the track
  // 10,000 ft east. Even the farthest sample, about 28,600 ft out, is then some 19° off the
  // approach line.
  for (auto& sample : wide) sample.lon += 10000 / feet_per_degree;
  EXPECT_FALSE(approach_analysis(wide, touchdown_ref(), std::nullopt)->glideDeg);

  // Three points give no glide path, 300 ft is below both gates and there is no runway for a
  // threshold height. With nothing measured there is no analysis at all, rather than an empty one.
  EXPECT_FALSE(approach_analysis(straight_in({300, 250, 200}), touchdown_ref(), std::nullopt));
  EXPECT_FALSE(approach_analysis({}, touchdown_ref(), runway_36(1000)));
}

TEST(Approach, ThresholdCrossingFarOffTheCentrelineIsNotMeasured) {
  auto samples = straight_in(every_50_ft_from(1100));
  // The whole track runs 1200 ft to the right of the centreline. It still passes abeam the runway
  // end, but too far out for its height there to count as crossing the threshold, while the gates
  // are measured as usual.
  for (auto& sample : samples) sample.lon += 1200 / feet_per_degree;
  OnRunway runway = runway_36(1000);
  runway.acrossFt = 1200;
  const auto approach = approach_analysis(samples, touchdown_ref(), runway);
  ASSERT_TRUE(approach);
  EXPECT_FALSE(approach->thresholdFt);
}

// ---------------------------------------------------------------------------------------------
// The report

Touchdown jet_touchdown() {
  // The common starting point of the report tests. Each measured value is set and most lie between
  // full marks and none, so that a change to one of them moves its factor.
  Touchdown td;
  td.t = 1000;
  td.lat = 47.26;
  td.lon = 11.35;
  td.rateFpm = 390;
  td.g = 1.65;
  td.bounces = 1;
  td.iasKt = 150;
  td.pitch = 8.5;
  td.bank = 0;
  OnRunway runway = runway_36(350);
  // Lies between the 20 ft that still earn full marks and the 75 ft from the centreline to the
  // edge of this 150 ft runway.
  runway.acrossFt = 42;
  td.runway = runway;
  return td;
}

struct Expected {
  std::string_view key;
  std::optional<double> value;
  double earned;
  double max;
  std::optional<std::string_view> advice;
};

void expect_factors(const LandingScore& report, const std::vector<Expected>& expected) {
  // Stops before the loop if the counts differ, since the loop indexes both lists. It ends only
  // this helper: the calling test goes on with its own checks.
  ASSERT_EQ(report.factors.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const XpPart& part = report.factors[i];
    const Expected& e = expected[i];
    EXPECT_EQ(part.key, e.key);
    EXPECT_EQ(part.value, e.value) << e.key;
    // Compared exactly, which works because points are rounded to one decimal: 11.25 for the zone
    // is reported as 11.3.
    EXPECT_EQ(part.earned, e.earned) << e.key;
    EXPECT_EQ(part.max, e.max) << e.key;
    EXPECT_EQ(part.advice, e.advice) << e.key;
  }
}

constexpr std::string_view kHard =
    "Hard at 390 fpm: flare a little earlier (about 30 ft up in an airliner, 10 ft in a light aircraft) and "
    "hold it.";
constexpr std::string_view kG = "1.65 G as it touched: a smoother flare spreads the load.";
constexpr std::string_view kBounced =
    "It bounced: hold the attitude once it's down instead of flaring more, and lower the nose gently.";
constexpr std::string_view kCentreline =
    "42 ft right of the centreline: line up earlier on final, and keep it straight with rudder in the flare.";
constexpr std::string_view kNoseUp =
    "8.5° nose up: close to a tail strike in a long jet; flare less, and don't let the speed run down.";

TEST(LandingReport, JetExample) {
  Logged flight;
  flight.model = "A320";  // a jet; the type table gives 135 kt
  flight.touchdown = jet_touchdown();
  const auto report = landing_report_items(flight);
  ASSERT_TRUE(report);
  // The expected points fit straight lines. The rate earns 30 up to 180 fpm and nothing from 600,
  // so 390, halfway, earns 15. The G earns 15 up to 1.3 and nothing from 2.0, so 1.65 earns half
  // as well. The two ends of each line are what the advice for the value hangs on.
  expect_factors(*report,
                 {
                     {"rate", 390, 15.0, 30, kHard},
                     {"g", 1.65, 7.5, 15, kG},
                     {"bounces", 1, 5.0, 10, kBounced},
                     {"zone", 350, 11.3, 15,
                      "Only 350 ft past the threshold: aim for the aiming point, about 1,000 ft in."},
                     {"centreline", 42, 6.0, 10, kCentreline},
                     {"speed", 150, 7.5, 10,
                      "15 kt faster than a typical touchdown for it (about 135 kt): bleed off the speed on "
                      "final, so it doesn't float."},
                     {"attitude", 8.5, 8.0, 10, kNoseUp},
                 });
  EXPECT_EQ(report->score, 60);  // 60.3 of 100
  EXPECT_EQ(report->measured, 7u);
  EXPECT_EQ(report->kind, AircraftKind::jet);
  EXPECT_EQ(report->rateFpm, 390);
  EXPECT_EQ(report->lat, 47.26);
  ASSERT_TRUE(report->runway);
  EXPECT_EQ(report->runway->alongFt, 350);
  EXPECT_FALSE(report->approach);
  EXPECT_EQ(report->factors[0].label, "Touchdown rate");
  EXPECT_EQ(report->factors[6].unit, "°");
}

TEST(LandingReport, HelicopterHasFourFactors) {
  Logged flight;
  flight.model = "A139";
  flight.touchdown = jet_touchdown();
  const auto report = landing_report_items(flight);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->kind, AircraftKind::heli);
  // For a helicopter the zone, centreline and speed are left out of the list, not shown as
  // unmeasured, even though this touchdown has a runway and an airspeed. The maximum falls from
  // 100 to 65 with them.
  expect_factors(*report, {
                              {"rate", 390, 15.0, 30, kHard},
                              {"g", 1.65, 7.5, 15, kG},
                              {"bounces", 1, 5.0, 10, kBounced},
                              {"attitude", 8.5, 8.0, 10, kNoseUp},
                          });
  EXPECT_EQ(report->score, 55);  // 35.5 of 65
  EXPECT_EQ(report->measured, 4u);
}

TEST(LandingReport, LightAircraftVariant) {
  Logged flight;
  flight.model = "PA28";  // single engine, 65 kt
  flight.touchdown = jet_touchdown();
  const auto report = landing_report_items(flight);
  ASSERT_TRUE(report);
  // The same touchdown judged as a light aircraft: 350 ft past the threshold and 8.5° nose up now
  // earn full marks, while 150 kt is far above its 65 and earns nothing.
  expect_factors(
      *report,
      {
          {"rate", 390, 15.0, 30, kHard},
          {"g", 1.65, 7.5, 15, kG},
          {"bounces", 1, 5.0, 10, kBounced},
          {"zone", 350, 15.0, 15, std::nullopt},
          {"centreline", 42, 6.0, 10, kCentreline},
          {"speed", 150, 0.0, 10,
           "85 kt faster than a typical touchdown for it (about 65 kt): bleed off the speed on final, "
           "so it doesn't float."},
          {"attitude", 8.5, 10.0, 10, std::nullopt},
      });
  EXPECT_EQ(report->score, 59);  // 58.5 of 100, the half rounded up
}

// One factor of the jet example's report with a change to its touchdown.
struct FactorCase {
  std::string_view name;
  std::function<void(Touchdown&)> change;
  std::optional<AircraftKind> kind;
  std::size_t factor;
  std::optional<double> value;
  double earned;
  std::optional<std::string_view> advice;
};

TEST(LandingReport, FactorByFactor) {
  const auto jet = AircraftKind::jet;
  const auto single = AircraftKind::single;
  const auto on = [](double along, double across, std::optional<double> width) {
    // Captures by value, because the returned function runs only in the loop below, long after the
    // arguments of this call are gone. It reaches into the runway directly, which holds since
    // jet_touchdown sets one.
    return [=](Touchdown& td) {
      td.runway->alongFt = along;
      td.runway->acrossFt = across;
      td.runway->widthFt = width;
    };
  };
  // The number after the kind is the factor's place in the report: 0 rate, 1 G, 2 bounces, 3 zone,
  // 4 centreline, 5 speed, 6 attitude. A rate of 595 shows the end of the scale: 30 × 5 / 420 is
  // 0.36, given as 0.4. A rate of 0 counts as not measured.
  const std::vector<FactorCase> cases = {
      {"rate 180", [](Touchdown& td) { td.rateFpm = 180; }, jet, 0, 180, 30, std::nullopt},
      {"rate 250", [](Touchdown& td) { td.rateFpm = 250; }, jet, 0, 250, 25,
       "Firm at 250 fpm: hold the flare a moment longer as the runway comes up."},
      {"rate 1200", [](Touchdown& td) { td.rateFpm = 1200; }, jet, 0, 1200, 0,
       "Very hard at 1,200 fpm: in a real aircraft that's an inspection. Keep the approach stable, and flare "
       "to "
       "arrest the descent."},
      {"rate 595", [](Touchdown& td) { td.rateFpm = 595; }, jet, 0, 595, 0.4,
       "Hard at 595 fpm: flare a little earlier (about 30 ft up in an airliner, 10 ft in a light aircraft) "
       "and "
       "hold it."},
      {"no rate", [](Touchdown& td) { td.rateFpm.reset(); }, jet, 0, std::nullopt, 0, std::nullopt},
      {"rate 0", [](Touchdown& td) { td.rateFpm = 0; }, jet, 0, std::nullopt, 0, std::nullopt},
      {"1.3 G", [](Touchdown& td) { td.g = 1.3; }, jet, 1, 1.3, 15, std::nullopt},
      {"1.625 G", [](Touchdown& td) { td.g = 1.625; }, jet, 1, 1.625, 8.0,
       "1.62 G as it touched: a smoother flare spreads the load."},  // the half to even
      {"no bounce", [](Touchdown& td) { td.bounces = 0; }, jet, 2, 0, 10, std::nullopt},
      {"3 bounces", [](Touchdown& td) { td.bounces = 3; }, jet, 2, 3, 0,
       "It bounced 3 times: once the mains are down, hold the attitude (don't pull back) and let it settle."},
      {"zone 700", on(700, 0, 150), jet, 3, 700, 15, std::nullopt},
      {"zone 3500", on(3500, 0, 150), jet, 3, 3500, 7.5,
       "3,500 ft past the threshold, beyond the touchdown zone: aim for the aiming point, about 1,000 ft in, "
       "and don't let it float in the flare."},
      {"zone -100", on(-100, 0, 150), jet, 3, -100, 0,
       "100 ft short of the threshold: aim for the aiming point, about 1,000 ft in, and keep the glide path "
       "to the flare."},
      {"zone 100 single", on(100, 0, 150), single, 3, 100, 12.5,
       "Only 100 ft past the threshold: aim for a few hundred feet past the threshold."},
      {"zone twinprop", on(2100, 0, 150), AircraftKind::twinprop, 3, 2100, 12.4,
       "2,100 ft past the threshold, beyond the touchdown zone: aim for the markers about 1,000 ft in, and "
       "don't let it float in the flare."},
      {"centreline 20", on(1000, -20, 150), jet, 4, 20, 10, std::nullopt},
      {"centreline 80, rolled out at 76",
       [](Touchdown& td) {
         // Half of 150 ft is 75, so 80 lies beside the runway. Rolling out at 76 is beside it as
         // well: the aircraft can't have been on this runway, and the factor is left unmeasured
         // instead of earning zero.
         td.runway->acrossFt = 80;
         td.runway->rolloutAcrossFt = 76;
       },
       jet, 4, std::nullopt, 0, std::nullopt},
      {"centreline 80, rolled out at 70",
       [](Touchdown& td) {
         // Rolling out at 70 is within the 75 ft, which shows that the aircraft was on the runway.
         // The 80 ft then count and earn nothing. The value is given without its sign; the side
         // goes into the advice.
         td.runway->acrossFt = -80;
         td.runway->rolloutAcrossFt = -70;
       },
       jet, 4, 80, 0,
       "80 ft left of the centreline: line up earlier on final, and keep it straight with rudder in the "
       "flare."},
      {"centreline 40 wide, 20", on(1000, 20, 40), jet, 4, 20, 10, std::nullopt},
      {"centreline 40 wide, 21", on(1000, -21, 40), jet, 4, std::nullopt, 0, std::nullopt},
      {"centreline 30 wide", on(1000, 5, 30), jet, 4, 5, 0,
       "5 ft right of the centreline: line up earlier on final, and keep it straight with rudder in the "
       "flare."},
      // Narrower than 40 ft earns nothing, even off the centreline by more than half the width.
      {"centreline 30 wide, rolled out near it",
       [](Touchdown& td) {
         td.runway->widthFt = 30;
         td.runway->acrossFt = 25;
         td.runway->rolloutAcrossFt = 5;
       },
       jet, 4, 25, 0,
       "25 ft right of the centreline: line up earlier on final, and keep it straight with rudder in the "
       "flare."},
      {"centreline without width", on(1000, 300, std::nullopt), jet, 4, 300, 0,
       "300 ft right of the centreline: line up earlier on final, and keep it straight with rudder in the "
       "flare."},
      {"crosswind 4.9",
       [](Touchdown& td) {
         // Straight across the runway but under 5 kt, so the advice stays silent about the wind.
         td.windFrom = 90;
         td.windKt = 4.9;
       },
       jet, 4, 42, 6, kCentreline},
      {"crosswind 8 from the left",
       [](Touchdown& td) {
         // From 270 the wind blows from the left of runway 36. It adds a note to the advice but no
         // points: the factor earns 6 with or without it.
         td.windFrom = 270;
         td.windKt = 8;
       },
       jet, 4, 42, 6,
       "42 ft right of the centreline (a 8 kt crosswind from the left): line up earlier on final, and keep "
       "it "
       "straight with rudder in the flare."},
      {"speed 140", [](Touchdown& td) { td.iasKt = 140; }, jet, 5, 140, 10, std::nullopt},
      {"speed 115", [](Touchdown& td) { td.iasKt = 115; }, jet, 5, 115, 0,
       "20 kt slower than a typical touchdown for it (about 135 kt): keep the approach speed until the "
       "flare."},
      {"speed unknown", [](Touchdown& td) { td.iasKt.reset(); }, jet, 5, std::nullopt, 0, std::nullopt},
      {"pitch -1", [](Touchdown& td) { td.pitch = -1; }, jet, 6, -1, 5,
       "1.0° nose down: it touched nose wheel first. Flare a little to land on the mains."},
      {"light pitch 1, bank 3",
       [](Touchdown& td) {
         // The nose is too low for a light aircraft and there is some bank, so the advice has two
         // parts, pitch first. The bank is written without its sign.
         td.pitch = 1;
         td.bank = -3;
       },
       single, 6, 1, 7.8,
       "Only 1.0° nose up: raise the nose a little more in the flare. 3.0° of bank: level the wings for "
       "touchdown, using rudder for the crosswind."},
      {"jet pitch 0.5", [](Touchdown& td) { td.pitch = 0.5; }, jet, 6, 0.5, 8.8,
       "Only 0.5° nose up: raise the nose a little more in the flare."},
      {"light pitch 11", [](Touchdown& td) { td.pitch = 11; }, single, 6, 11, 10, std::nullopt},
      {"light pitch 13", [](Touchdown& td) { td.pitch = 13; }, single, 6, 13, 8.8,
       "13.0° nose up: flare less, and don't let the speed run down."},
      {"light pitch 14.25", [](Touchdown& td) { td.pitch = 14.25; }, single, 6, 14.25, 7.2,
       "14.2° nose up: flare less, and don't let the speed run down."},
      {"bank 7", [](Touchdown& td) { td.bank = 7; }, jet, 6, 8.5, 3,
       "8.5° nose up: close to a tail strike in a long jet; flare less, and don't let the speed run down. "
       "7.0° "
       "of bank: level the wings for touchdown, using rudder for the crosswind."},
      {"no bank", [](Touchdown& td) { td.bank.reset(); }, jet, 6, std::nullopt, 0, std::nullopt},
  };
  for (const FactorCase& c : cases) {
    // Each case changes a fresh copy, so none inherits the change of the one before.
    Touchdown td = jet_touchdown();
    c.change(td);
    // Takes the runway from the changed copy, after change has run. The typical speed is that of
    // the kind alone, 135 kt for the jet, as no figure for a type is given.
    const auto report = landing_report(td, c.kind, typical_touchdown_kt(c.kind, std::nullopt), td.runway);
    ASSERT_TRUE(report) << c.name;
    const XpPart& part = report->factors.at(c.factor);
    EXPECT_EQ(part.value, c.value) << c.name;
    EXPECT_EQ(part.earned, c.earned) << c.name;
    EXPECT_EQ(part.advice, c.advice) << c.name;
  }
}

TEST(LandingReport, ScoreOverTheMeasuredFactorsOnly) {
  // Only pitch and bank are set. Bounces count as measured all the same, because a touchdown
  // starts with 0 and not with an empty value. The five other factors stay in the list with no
  // value, and their maximum doesn't enter the score.
  Touchdown td;
  td.pitch = -1;
  td.bank = 0;
  const auto report = landing_report(td, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->score, 75);  // bounces 10 of 10, attitude 5 of 10
  EXPECT_EQ(report->measured, 2u);
  EXPECT_EQ(report->factors.size(), 7u);
  EXPECT_FALSE(report->rateFpm);

  std::string text;
  report->serialize(text);
  // Fixes the members' names and order as well as the numbers' form. What wasn't measured is
  // written as null and not left out, and points keep a decimal, as in 0.0.
  EXPECT_EQ(
      text,
      "{\"score\":75,\"measured\":2,\"lat\":0.0,\"lon\":0.0,\"rateFpm\":null,\"runway\":null,\"kind\":null,"
      "\"factors\":["
      "{\"key\":\"rate\",\"label\":\"Touchdown rate\",\"value\":null,\"unit\":\"fpm\",\"earned\":0.0,"
      "\"max\":30.0,\"advice\":null},"
      "{\"key\":\"g\",\"label\":\"G\",\"value\":null,\"unit\":\"G\",\"earned\":0.0,\"max\":15.0,"
      "\"advice\":null},"
      "{\"key\":\"bounces\",\"label\":\"Bounces\",\"value\":0.0,\"unit\":\"\",\"earned\":10.0,\"max\":10.0,"
      "\"advice\":null},"
      "{\"key\":\"zone\",\"label\":\"Touchdown zone\",\"value\":null,\"unit\":\"ft\",\"earned\":0.0,"
      "\"max\":15.0,\"advice\":null},"
      "{\"key\":\"centreline\",\"label\":\"Centreline\",\"value\":null,\"unit\":\"ft\",\"earned\":0.0,"
      "\"max\":10.0,\"advice\":null},"
      "{\"key\":\"speed\",\"label\":\"Speed\",\"value\":null,\"unit\":\"kt\",\"earned\":0.0,\"max\":10.0,"
      "\"advice\":null},"
      "{\"key\":\"attitude\",\"label\":\"Pitch and bank\",\"value\":-1.0,\"unit\":\"°\",\"earned\":5.0,"
      "\"max\":10.0,\"advice\":\"1.0° nose down: it touched nose wheel first. Flare a little to land on "
      "the mains.\"}],"
      "\"approach\":null}");
}

TEST(LandingReport, NoneForImportsAndFlightsWithoutTouchdown) {
  Logged flight;
  EXPECT_FALSE(landing_report_items(flight));
  flight.touchdown = jet_touchdown();
  // An import gets no report even with a full touchdown.
  flight.imported = Imported{};
  EXPECT_FALSE(landing_report_items(flight));
}

TEST(LandingReport, TypicalSpeed) {
  EXPECT_EQ(typical_touchdown_kt(AircraftKind::jet, std::nullopt), 135);
  // The type's own figure goes before the kind's. A helicopter has no typical speed even when a
  // figure is given, while an unknown kind with a figure uses that.
  EXPECT_EQ(typical_touchdown_kt(AircraftKind::jet, 128), 128);
  EXPECT_EQ(typical_touchdown_kt(AircraftKind::quad, std::nullopt), 150);
  EXPECT_EQ(typical_touchdown_kt(AircraftKind::heli, 60), std::nullopt);
  EXPECT_EQ(typical_touchdown_kt(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(typical_touchdown_kt(std::nullopt, 110), 110);
}

TEST(LandingReport, RunwayFoundAgainFromTheTrack) {
  // Landing west on Heathrow's 27L, stored without heading or runway.
  const auto touched = position_at(51.46500, -0.43407, 270, 1500, -8);
  // 4500 ft east of the touchdown on the same line, so the track between the two points gives the
  // missing heading of 270.
  const auto earlier = position_at(51.46500, -0.43407, 270, -3000, -8);
  Logged flight;
  flight.destination = airports::Place{"EGLL", {}, {}, {}, 51.4706, -0.4619};
  Touchdown td;
  td.t = 1000;
  td.lat = touched.lat;
  td.lon = touched.lon;
  flight.touchdown = td;
  // Measured from the middle point, about 3650 ft further north, the track would run some 39° off
  // the runway, more than the 30° an end allows, and no runway would be found.
  flight.points = {{980, earlier.lat, earlier.lon, 0, 0, 0},
                   {999, earlier.lat + 0.01, earlier.lon, 0, 0, 0},  // within 2 s: not used
                   {1000, touched.lat, touched.lon, 0, 0, 0}};
  const auto runway = report_runway(flight);
  ASSERT_TRUE(runway);
  EXPECT_EQ(runway->end, "27L");
  EXPECT_EQ(runway->alongFt, 1500);
  EXPECT_EQ(runway->acrossFt, -8);

  Logged headed = flight;
  // The track is searched only for a touchdown that has no heading. With one stored, the missing
  // runway is taken as the answer, although 270 would fit 27L.
  headed.touchdown->heading = 270;
  EXPECT_FALSE(report_runway(headed));
  Logged nowhere = flight;
  // The destination's code tells which airport's runways to search.
  nowhere.destination.reset();
  EXPECT_FALSE(report_runway(nowhere));
  Logged stored = flight;
  // A stored runway is returned as it is, even though the track fits 27L.
  stored.touchdown->runway = runway_36(10);
  EXPECT_EQ(report_runway(stored)->end, "36");
}

TEST(GateVerdicts, ReasonsInOrder) {
  Gate bad;
  // Sets all four grounds at once to fix their order: sink, bank, change of speed, gear. The bank
  // of 12.4 is written as 12.
  bad.sinkFpm = 1200;
  bad.bankDeg = 12.4;
  bad.slowedKt = 15;
  bad.gearDown = false;
  const auto verdict = unstable_reasons(bad);
  EXPECT_EQ(verdict.stable, false);
  EXPECT_EQ(verdict.reasons,
            (std::vector<std::string>{"sinking 1,200 fpm", "12° of bank", "slowing 15 kt", "gear up"}));

  Gate fast;
  // Negative slowing means gaining speed, and it is judged by its size but worded differently.
  fast.slowedKt = -12;
  fast.bankDeg = 12.5;  // written without decimals, the half to even
  EXPECT_EQ(unstable_reasons(fast).reasons, (std::vector<std::string>{"12° of bank", "speeding up 12 kt"}));

  Gate steady;
  // Each value sits exactly on its limit and still counts as stable: 1000 fpm, 10° and 10 kt in
  // either direction.
  steady.sinkFpm = 1000;
  steady.bankDeg = 10;
  steady.slowedKt = -10;
  EXPECT_EQ(unstable_reasons(steady).stable, true);

  Gate geared;
  geared.gearDown = true;
  EXPECT_EQ(unstable_reasons(geared).stable, true);
  EXPECT_TRUE(unstable_reasons(geared).reasons.empty());

  Gate unknown;
  // Airspeed alone isn't judged, so there is no verdict. The check below therefore asks whether
  // stable has a value at all, unlike the first one in this test, which compares it with false.
  unknown.iasKt = 140;
  EXPECT_FALSE(unstable_reasons(unknown).stable);
}

TEST(GateVerdicts, ApproachViewJudgesThePath) {
  // 2.5 and 3.5 themselves are still on the path.
  const std::pair<double, std::string_view> paths[] = {
      {2.5, "on"}, {2.4, "shallow"}, {3.5, "on"}, {3.6, "steep"}};
  for (const auto& [deg, path] : paths) {
    Approach approach;
    approach.glideDeg = deg;
    EXPECT_EQ(approach_view(approach).path, path) << deg;
  }
  Approach approach;
  approach.thresholdFt = 48;
  Gate gate;
  gate.ft = 500;
  gate.s = 31;
  gate.sinkFpm = 750;
  approach.gates = {gate};
  const auto view = approach_view(approach);
  EXPECT_FALSE(view.path);
  // A missing figure is treated in two ways: the approach writes glideDeg and path as null, while
  // the gate leaves out airspeed, bank and the others it doesn't have.
  EXPECT_EQ(rec::to_text(view),
            "{\"glideDeg\":null,\"glideFromFt\":null,\"path\":null,\"thresholdFt\":48.0,\"gates\":["
            "{\"ft\":500.0,\"s\":31.0,\"sinkFpm\":750.0,\"stable\":true,\"unstable\":[]}]}");
}

TEST(WholeNumberText, RoundsGroupsAndSigns) {
  // Rounding goes half away from zero and comes before grouping, so 999.5 gets its comma as 1,000.
  // The sign is a true minus, not a hyphen, and is dropped when the result is 0. Values too large
  // for a 64-bit integer stop at its limits.
  const std::pair<double, std::string_view> cases[] = {
      {-0.4, "0"},
      {-0.5, "\u22121"},
      {999.5, "1,000"},
      {1234567, "1,234,567"},
      {100, "100"},
      {-12345.6, "\u221212,346"},
      {kNaN, "0"},
      {1e30, "9,223,372,036,854,775,807"},
      {-1e30, "\u22129,223,372,036,854,775,808"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(whole_number_text(value), text) << value;
}

TEST(FlightAnswer, AddsAirTimeAndEachGatesVerdict) {
  Logged flight;
  flight.id = "20240501-090000";
  flight.takeoff = Fix{1000, 0, 0};
  flight.touchdown = jet_touchdown();
  // Moves the touchdown from 1000, which would equal the takeoff, to an hour later.
  flight.touchdown->t = 4600;
  Approach approach;
  Gate unstable;
  unstable.ft = 1000;
  unstable.gearDown = false;
  Gate unjudged;
  unjudged.ft = 500;
  approach.gates = {unstable, unjudged};
  flight.touchdown->approach = approach;

  const auto answer = approach_gates_text(flight);
  ASSERT_FALSE(answer.failure);
  EXPECT_EQ(answer.value["airS"], 3600.0);
  const auto& gates = answer.value["touchdown"]["approach"]["gates"];
  ASSERT_EQ(gates.size(), 2u);
  EXPECT_EQ(gates[0]["stable"], false);
  // A gate that can't be judged gets null, which a reader must keep apart from false. The reasons
  // are not part of this answer, only the verdict.
  EXPECT_TRUE(gates[1]["stable"].is_null());
  EXPECT_FALSE(gates[0].contains("unstable"));

  flight.takeoff.reset();
  EXPECT_TRUE(approach_gates_text(flight).value["airS"].is_null());

  // A byte that isn't valid UTF-8 can't be written as JSON: the answer then carries a failure, so
  // a caller has to check that before using the value.
  flight.callsign = "bad \xff byte";
  EXPECT_TRUE(approach_gates_text(flight).failure);
}

}  // namespace
