/*
 * Checks how X-Plane's RREF datagrams become an XplaneState, and how that state becomes a
 * SimAircraft, a polling interval, a wait and a touchdown rate. Input takes the real datagram
 * path: `reply` encodes pairs of index and value, `state_with` feeds them into a fresh state, and
 * `sample_with` adds a position and asks for a reading. Both clocks are passed in as plain values,
 * t0 for the monotonic one and kNow for the wall clock, so no result depends on when the tests
 * run. The state keeps the last value of each dataref between replies and NaN marks an unknown
 * one, which many of the cases rest on.
 */
#include "sim/xplane_sample.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace tbn::xplane;
using namespace std::chrono_literals;
using tbn::sim::SimAircraft;
using Bytes = std::vector<std::uint8_t>;
using Values = std::vector<std::pair<std::int32_t, float>>;

// Sent as a value, it has to leave the dataref just as unknown as one that never came.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
const Mono t0{};
// 2024-06-15 12:00:00 UTC
constexpr double kNow = 1718452800;

// Lays out a datagram as five header bytes, then eight bytes a pair: a 32-bit index and the bits
// of a 32-bit float, least significant byte first. The pair {1, 1.0f} becomes 01 00 00 00 00 00 80
// 3F. Without pairs just the header is left.
Bytes reply(const Values& pairs) {
  Bytes out = {'R', 'R', 'E', 'F', ','};
  auto put = [&out](std::uint32_t v) {
    // Shifting instead of copying memory gives the same byte order on any machine.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  for (const auto& [index, value] : pairs) {
    // The cast keeps the bits of a negative index, so -1 travels as FF FF FF FF and reaches the
    // parser as a number outside the table.
    put(static_cast<std::uint32_t>(index));
    put(std::bit_cast<std::uint32_t>(value));
  }
  return out;
}

// Even without pairs the header alone is taken as data, so the state returned here has last_data
// at t0. A test that needs a silent X-Plane must reset it.
XplaneState state_with(const Values& pairs) {
  XplaneState state;
  xplane_take_datagram(state, reply(pairs), t0);
  return state;
}

// A position, so that a sample is built, plus `more`.
SimAircraft sample_with(const Values& more) {
  // 47.25 and 8.5 are exact as floats, so the expected coordinates can be worked out from double
  // literals without a conversion error.
  Values pairs = {{latitude, 47.25f}, {longitude, 8.5f}};
  pairs.insert(pairs.end(), more.begin(), more.end());
  auto sample = xplane_reading(state_with(pairs), kNow);
  // A missing sample is reported here, and the empty aircraft returned in its place lets the
  // caller's checks go on without reading an empty optional.
  EXPECT_TRUE(sample.has_value());
  return sample.value_or(SimAircraft{});
}

// Every number of the sample, written or not, is finite or absent.
void expect_no_nan(const SimAircraft& a) {
  // Unpacks the tuple of member descriptions and checks each through its pointer to member, so a
  // number added to the description is covered without touching this test.
  std::apply(
      [&](const auto&... m) {
        auto check = [&](const auto& member) {
          const auto& value = a.*(member.ptr);
          // The members differ in type; for those that aren't optional doubles the body is dropped
          // at compile time, as isfinite may not accept them.
          if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::optional<double>>) {
            EXPECT_TRUE(!value || std::isfinite(*value)) << member.key;
          }
        };
        (check(m), ...);
      },
      SimAircraft::describe().members);
  // Named separately, so it is covered whether or not the description lists it.
  EXPECT_TRUE(!a.simTime || std::isfinite(*a.simTime));
}

// The four letters and a length of at least five bytes decide; the accepted cases differ in their
// fifth byte, 0 and ','. Twelve bytes are a header and seven of the eight a pair needs, so they
// prove that X-Plane is there but store no value.
TEST(XplaneTakeDatagram, OnlyRrefRepliesCountAsData) {
  struct Case {
    std::string name;
    Bytes datagram;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"empty", {}, false},
      {"four bytes", {'R', 'R', 'E', 'F'}, false},
      {"wrong letters", {'D', 'A', 'T', 'A', '*', 1, 0, 0, 0, 0, 0, 0, 0}, false},
      {"header alone", {'R', 'R', 'E', 'F', 0}, true},
      {"twelve bytes", {'R', 'R', 'E', 'F', ',', 0, 0, 0, 0, 0, 0, 0}, true},
  };
  for (const auto& c : cases) {
    XplaneState state;
    // Arriving 3 s after t0 tells a stored arrival time from a default one, as t0 is itself the
    // default time point.
    EXPECT_EQ(xplane_take_datagram(state, c.datagram, t0 + 3s), c.taken) << c.name;
    EXPECT_EQ(state.last_data.has_value(), c.taken) << c.name;
    if (c.taken) {
      EXPECT_EQ(*state.last_data, t0 + 3s) << c.name;
    }
    for (double v : state.values) EXPECT_TRUE(std::isnan(v)) << c.name;
  }
}

TEST(XplaneTakeDatagram, IndicesOutOfTheTableAreIgnoredAndLaterValuesReplace) {
  // Indices come in from outside and must be checked before they pick a slot. 42 is the first past
  // the table, and -1 would turn into a huge position if it were merely made unsigned.
  XplaneState state = state_with({{psi, 10}, {42, 99}, {-1, 99}, {1000, 99}});
  EXPECT_EQ(xplane_value(state, psi), 10);
  for (std::size_t i = 0; i < kDatarefCount; ++i) {
    if (i != psi) {
      EXPECT_FALSE(xplane_value(state, static_cast<Dataref>(i)).has_value()) << i;
    }
  }
  xplane_take_datagram(state, reply({{psi, 20}}), t0);
  EXPECT_EQ(xplane_value(state, "sim/flightmodel/position/psi"), 20);
  // The path ends in a space: names are matched exactly, not trimmed.
  EXPECT_FALSE(xplane_value(state, "sim/flightmodel/position/psi ").has_value());
  // A value that isn't finite makes the dataref unknown again.
  xplane_take_datagram(state, reply({{psi, kNaN}}), t0);
  EXPECT_FALSE(xplane_value(state, psi).has_value());
  xplane_take_datagram(state, reply({{psi, std::numeric_limits<float>::infinity()}}), t0);
  EXPECT_FALSE(xplane_value(state, psi).has_value());
}

// The rate is set when a reply turns a known airborne state into on the ground, and it is the
// vertical speed of the reply before. In "landing" that is -140, not the -20 that comes with the
// contact. It then stays until the next touchdown: in "bounce" -300 holds through the hop, and the
// second contact replaces it with 120.
TEST(XplaneTakeDatagram, TouchdownRateIsTheLastAirborneVerticalSpeed) {
  struct Step {
    std::optional<float> on_ground;  // none: the reply doesn't carry it and nothing is known yet
    float vs;
    std::optional<double> touchdown;
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"landing", {{0, -300, {}}, {0, -140, {}}, {1, -20, -140}, {1, 0, -140}}},
      {"first seen on the ground", {{1, -500, {}}, {1, 0, {}}}},
      {"unknown in between forgets airborne", {{0, -200, {}}, {std::nullopt, -100, {}}, {1, 0, {}}}},
      {"bounce", {{0, -300, {}}, {1, -50, -300}, {0, 120, -300}, {1, -90, 120}}},
  };
  for (const auto& c : cases) {
    XplaneState state;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      Values pairs = {{vh_ind_fpm, step.vs}};
      // Sent as NaN, not left out: the state would otherwise still hold the ground flag of the
      // step before, and the aircraft would count as airborne.
      pairs.push_back({onground_any, step.on_ground.value_or(kNaN)});
      xplane_take_datagram(state, reply(pairs), t0);
      // Checked after each step, so that a rate set too early or lost later shows at the step
      // where it happens.
      EXPECT_EQ(state.touchdown_fpm, step.touchdown) << c.name << " step " << i;
    }
  }
}

// The datarefs are in m/s and metres, the limits in knots and feet: 20 m/s × 1.94384 = 38.9 kt and
// 92 m × 3.28084 = 301.8 ft. Speed and height must both be known and within limits for the short
// interval; an unknown height doesn't count as low. The intervals include their end: 200 ms and
// 1000 ms are due, 199 ms and 999 ms are not.
TEST(XplaneDue, FiveTimesASecondOnlyLowAndFast) {
  struct Case {
    Values values;
    std::chrono::milliseconds since;
    bool due;
  };
  const std::vector<Case> cases = {
      {{}, 999ms, false},
      {{}, 1000ms, true},
      {{{groundspeed, 20}, {y_agl, 50}}, 200ms, true},  // 38.9 kt, 164 ft
      {{{groundspeed, 20}, {y_agl, 50}}, 199ms, false},
      {{{groundspeed, 15}, {y_agl, 50}}, 200ms, false},  // 29.2 kt
      {{{groundspeed, 20}, {y_agl, 92}}, 200ms, false},  // 301.8 ft
      {{{groundspeed, 20}}, 200ms, false},               // height unknown
      {{{groundspeed, 20}, {y_agl, kNaN}}, 200ms, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const XplaneState state = state_with(cases[i].values);
    EXPECT_EQ(xplane_due(state, t0, t0 + cases[i].since), cases[i].due) << i;
  }
}

// The loop sleeps until there is something to do: asking a silent X-Plane again, the next reading,
// or the silence that ends the connection, never past it.
TEST(XplaneWait, UntilTheNextRequestReadingOrSilenceIsDue) {
  // Fast enough and low enough for the 200 ms interval, so at 50 ms after a reading 150 ms are
  // left.
  const Values low_and_fast = {{groundspeed, 20}, {y_agl, 50}};
  using Ms = std::optional<std::chrono::milliseconds>;
  struct Case {
    Values values;
    Ms data_at;  // none: X-Plane hasn't answered
    // none: no reading has been made
    Ms read_at;
    // none: nothing has been asked yet, so the wait is 0 and the request can go out at once
    Ms subscribed_at;
    std::chrono::milliseconds now;
    std::chrono::milliseconds wait;
  };
  // While X-Plane is silent the last request counts: asked at 0 and now at 3200, 5000 - 3200 =
  // 1800 ms are left. With data, the nearer of two deadlines wins: data at 4000, a reading at 4700
  // and now at 4800 leave 5700 - 4800 = 900 ms to the reading against 9000 - 4800 = 4200 ms to the
  // silence. A deadline already past gives 0, not a negative wait.
  const std::vector<Case> cases = {
      {{}, {}, {}, 0ms, 0ms, 5000ms},         {{}, {}, {}, 0ms, 3200ms, 1800ms},
      {{}, {}, {}, 0ms, 7000ms, 0ms},         {{}, {}, {}, {}, 0ms, 0ms},
      {{}, {}, 0ms, 6000ms, 7000ms, 4000ms},  // a reading long ago doesn't count while silent
      {{}, 0ms, 0ms, 0ms, 300ms, 700ms},      {{}, 0ms, 0ms, 0ms, 1000ms, 0ms},
      {{}, 0ms, 0ms, 0ms, 1500ms, 0ms},       {low_and_fast, 0ms, 0ms, 0ms, 50ms, 150ms},
      {{}, 0ms, {}, 0ms, 100ms, 4900ms},  // no reading made yet: only the silence bounds it
      {{}, 0ms, {}, 0ms, 5000ms, 0ms},        {{}, 4000ms, 4700ms, 0ms, 4800ms, 900ms},
      {{}, 4000ms, 3000ms, 0ms, 8600ms, 0ms},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    XplaneState state = state_with(c.values);
    // state_with has just recorded data at t0; without this reset the cases with no data_at
    // wouldn't be silent ones.
    state.last_data.reset();
    if (c.data_at) state.last_data = t0 + *c.data_at;
    // Keeps a missing time missing; turning it into t0 would mean a reading or a request at the
    // very start.
    auto at = [](Ms ms) -> std::optional<Mono> { return ms ? std::optional(t0 + *ms) : std::nullopt; };
    EXPECT_EQ(xplane_wait(state, at(c.read_at), at(c.subscribed_at), t0 + c.now), c.wait) << i;
  }
  // A part of a millisecond left is waited out whole, so the reading is due when the wait ends.
  const XplaneState state = state_with({});
  // One microsecond is left. Rounded down the wait would be 0 with nothing due yet, and the loop
  // would go round without sleeping until that microsecond was over.
  EXPECT_EQ(xplane_wait(state, t0, t0, t0 + 999'999us), 1ms);
}

// A position is missing when either coordinate is unknown, or when both lie next to 0. One
// coordinate near 0 is a real place, such as 47° north on the Greenwich meridian, and has to pass.
TEST(XplaneReading, NoSampleWithoutAPositionOrDuringAReplay) {
  struct Case {
    std::string name;
    Values values;
    bool sample;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, false},
      {"latitude only", {{latitude, 47}}, false},
      {"NaN longitude", {{latitude, 47}, {longitude, kNaN}}, false},
      {"both near 0", {{latitude, 0.0000009f}, {longitude, -0.0000009f}}, false},
      {"latitude near 0 alone", {{latitude, 0.0000009f}, {longitude, 8}}, true},
      {"longitude near 0 alone", {{latitude, 47}, {longitude, 0}}, true},
      {"replay", {{latitude, 47}, {longitude, 8}, {replay_mode, 1}}, false},
      {"replay off", {{latitude, 47}, {longitude, 8}, {replay_mode, 0}}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xplane_reading(state_with(c.values), kNow).has_value(), c.sample) << c.name;
  }
}

// Raw values go in with X-Plane's mixed units and come out in feet, knots, kilograms and kg/h:
// 10668 m / 0.3048 = 35000 ft, 10200 m / 0.3048 = 33464.6, rounded to 33465 ft, and 231.5 m/s ×
// 1.94384 = 450 kt.
TEST(XplaneReading, ConvertsAndRoundsAFlight) {
  const SimAircraft a = sample_with({
      {elevation, 10668},  // m
      {altitude_ft_pilot, 34987.6f},
      {y_agl, 10200},         // m
      {groundspeed, 231.5f},  // m/s
      {indicated_airspeed, 251.5f},
      {true_airspeed, 240.2f},  // m/s
      {machno, 0.7815f},
      {vh_ind_fpm, -1234.5f},
      {psi, 359.6f},
      {mag_psi, -0.6f},
      {theta, 2.46f},
      {phi, -14.95f},
      {g_nrml, 1.016f},
      {m_fuel_total, 7890.4f},
      {engine_ff_0, 0.6f},  // kg/s
      {engine_ff_0 + 1, 0.61f},
      {engine_ff_0 + 2, 5},  // not an engine of this aircraft
      {wind_direction_degt, 360.4f},
      {wind_speed_kt, 20},  // m/s
      {temperature_ambient_c, -47.5f},
      {transponder_code, 421},
      {onground_any, 0},
      {servos_on, 1},
      {parking_brake_ratio, 0.5f},
      {gear_handle_down, 0},
      {acf_num_engines, 2},
      {engine_running_0, 0},
      {engine_running_0 + 1, 1},
      {time_paused, 0},
      {has_crashed, 0},
  });
  // EXPECT_EQ compares doubles exactly, so the expected value is made by the same division,
  // rounding and multiplication; a decimal literal could differ in its last bit.
  EXPECT_EQ(a.latitude, std::round(47.25 / 0.00001) * 0.00001);
  EXPECT_EQ(a.longitude, std::round(8.5 / 0.00001) * 0.00001);
  EXPECT_EQ(a.altitudeFt, 34988);
  EXPECT_EQ(a.trueAltitudeFt, 35000);
  EXPECT_EQ(a.altitudeAglFt, 33465);
  EXPECT_EQ(a.groundSpeedKt, 450);
  EXPECT_EQ(a.iasKt, 252);
  EXPECT_EQ(a.tasKt, 467);
  // Widened from the float, because that is what arrives: 0.7815 lies on the half step between
  // 0.781 and 0.782, where the float's small error decides the direction.
  EXPECT_EQ(a.mach, std::round(static_cast<double>(0.7815f) / 0.001) * 0.001);
  // Vertical speed is rounded to tens, so -1234.5 becomes -1230.
  EXPECT_EQ(a.verticalSpeedFpm, -1230);
  // 359.6 rounds to 360, which is written as 0: headings stay within 0 to 359.
  EXPECT_EQ(a.heading, 0);
  EXPECT_EQ(a.headingMagnetic, 359);
  EXPECT_EQ(a.pitch, std::round(static_cast<double>(2.46f) / 0.1) * 0.1);
  EXPECT_EQ(a.bank, std::round(static_cast<double>(-14.95f) / 0.1) * 0.1);
  EXPECT_EQ(a.gForce, std::round(static_cast<double>(1.016f) / 0.01) * 0.01);
  EXPECT_EQ(a.fuelKg, 7890);
  EXPECT_EQ(a.fuelFlowKgh, 4360);  // (0.6 + 0.61) × 3600 = 4356
  // Unlike a heading, a wind direction of 360 is kept and not turned into 0.
  EXPECT_EQ(a.windHeading, 360);
  // The dataref holds m/s in spite of its name: 20 × 1.94384 = 38.9.
  EXPECT_EQ(a.windSpeedKt, 39);
  EXPECT_EQ(a.oatC, -48);
  // Text, not a number, so that the leading zero of a four-digit code survives.
  EXPECT_EQ(a.transponder, "0421");
  EXPECT_EQ(a.onGround, false);
  EXPECT_EQ(a.autopilot, true);
  // The ratio has to be above a half: 0.5 is still released, while 0.51 in EdgeCases is set.
  EXPECT_EQ(a.parkingBrake, false);
  EXPECT_EQ(a.gearDown, false);
  EXPECT_EQ(a.engines, 2u);
  // One running engine is enough; the first one is off here.
  EXPECT_EQ(a.enginesRunning, true);
  EXPECT_FALSE(a.simRate.has_value());
  EXPECT_EQ(a.paused, false);
  EXPECT_EQ(a.crashed, false);
  // Nothing sent above fills these members, and they must stay absent instead of turning into
  // empty text or 0.
  for (const auto& none : {a.title, a.registration, a.airline, a.flightNumber, a.model, a.nextWaypoint}) {
    EXPECT_FALSE(none.has_value());
  }
  for (const auto& none : {a.nextWaypointNm, a.nextWaypointMin, a.destinationNm, a.destinationMin}) {
    EXPECT_FALSE(none.has_value());
  }
  EXPECT_FALSE(a.slew.has_value());
  expect_no_nan(a);
}

TEST(XplaneReading, EveryFieldIsAbsentWhenItsDatarefIs) {
  const SimAircraft a = sample_with({});
  EXPECT_FALSE(a.altitudeFt || a.trueAltitudeFt || a.altitudeAglFt || a.groundSpeedKt || a.iasKt || a.tasKt ||
               a.mach || a.verticalSpeedFpm || a.heading || a.headingMagnetic || a.pitch || a.bank ||
               a.gForce || a.fuelKg || a.fuelFlowKgh || a.windHeading || a.windSpeedKt || a.oatC ||
               a.simRate || a.simTime);
  EXPECT_FALSE(a.transponder || a.onGround || a.autopilot || a.parkingBrake || a.gearDown || a.engines ||
               a.enginesRunning || a.crashed);
  // The exception to the rule: an unknown pause state reads as not paused.
  EXPECT_EQ(a.paused, false);
}

// A transponder code has four digits from 0 to 7, so 1289 is refused for its 8 and 9 and 12000 for
// its length. A negative code reads as 0000.
TEST(XplaneReading, EdgeCases) {
  struct Case {
    std::string name;
    Values values;
    std::function<void(const SimAircraft&)> check;
  };
  // The simulation rate is the product of those speeds that are above 0: 2 × 4 = 8, while 0 and 2
  // give 2. With none above 0 it is absent, and 1.3 settles on the nearby step 1.25.
  const std::vector<Case> cases = {
      {"altimeter unknown: true altitude",
       {{elevation, 304.8f}},
       [](auto& a) { EXPECT_EQ(a.altitudeFt, 1000); }},
      {"heading 359.6 is 0", {{psi, 359.6f}}, [](auto& a) { EXPECT_EQ(a.heading, 0); }},
      {"heading -0.6 is 359", {{psi, -0.6f}}, [](auto& a) { EXPECT_EQ(a.heading, 359); }},
      {"heading -1 is 359", {{psi, -1}}, [](auto& a) { EXPECT_EQ(a.heading, 359); }},
      {"heading 720.2 is 0", {{psi, 720.2f}}, [](auto& a) { EXPECT_EQ(a.heading, 0); }},
      {"transponder 1200", {{transponder_code, 1200}}, [](auto& a) { EXPECT_EQ(a.transponder, "1200"); }},
      {"transponder 7", {{transponder_code, 7}}, [](auto& a) { EXPECT_EQ(a.transponder, "0007"); }},
      {"transponder 6.6 rounds",
       {{transponder_code, 6.6f}},
       [](auto& a) { EXPECT_EQ(a.transponder, "0007"); }},
      {"transponder 1289", {{transponder_code, 1289}}, [](auto& a) { EXPECT_FALSE(a.transponder); }},
      {"transponder 12000", {{transponder_code, 12000}}, [](auto& a) { EXPECT_FALSE(a.transponder); }},
      {"transponder negative", {{transponder_code, -5}}, [](auto& a) { EXPECT_EQ(a.transponder, "0000"); }},
      {"transponder huge", {{transponder_code, 1e12f}}, [](auto& a) { EXPECT_FALSE(a.transponder); }},
      {"no engines still looks at the first",
       {{acf_num_engines, 0}, {engine_ff_0, 0.1f}, {engine_ff_0 + 1, 9}, {engine_running_0, 1}},
       [](auto& a) {
         // The count is reported as it came, yet the first engine is still looked at: 0.1 kg/s ×
         // 3600 = 360 kg/h. The 9 of the second engine stays out of the sum.
         EXPECT_EQ(a.engines, 0u);
         EXPECT_EQ(a.fuelFlowKgh, 360);
         EXPECT_EQ(a.enginesRunning, true);
       }},
      {"unknown count looks at four",
       {{engine_ff_0 + 3, 0.1f}, {engine_running_0 + 3, 1}},
       [](auto& a) {
         // Without a count four engines are looked at, and the unknown ones add nothing instead of
         // making the whole sum unknown.
         EXPECT_FALSE(a.engines);
         EXPECT_EQ(a.fuelFlowKgh, 360);
         EXPECT_EQ(a.enginesRunning, true);
       }},
      {"count above four",
       {{acf_num_engines, 6.4f}, {engine_running_0 + 3, 0}},
       [](auto& a) {
         // 6.4 is held to 4. One engine known to be off is enough for false, although the other
         // three are unknown.
         EXPECT_EQ(a.engines, 4u);
         EXPECT_EQ(a.enginesRunning, false);
       }},
      {"engines off, no flow",
       {{acf_num_engines, 1}, {engine_ff_0, 0}, {engine_running_0, 0}},
       [](auto& a) {
         // A total flow of 0 is left out, while the engine state is known and stays false.
         EXPECT_FALSE(a.fuelFlowKgh);
         EXPECT_EQ(a.enginesRunning, false);
       }},
      {"sim speed 0, ground speed 2",
       {{sim_speed, 0}, {time_ground_speed, 2}},
       [](auto& a) { EXPECT_EQ(a.simRate, 2); }},
      {"sim speed 1.3 alone", {{sim_speed, 1.3f}}, [](auto& a) { EXPECT_EQ(a.simRate, 1.25); }},
      {"both speeds", {{sim_speed, 2}, {time_ground_speed, 4}}, [](auto& a) { EXPECT_EQ(a.simRate, 8); }},
      {"neither speed above 0",
       {{sim_speed, 0}, {time_ground_speed, -1}},
       [](auto& a) { EXPECT_FALSE(a.simRate); }},
      {"paused", {{time_paused, 1}}, [](auto& a) { EXPECT_EQ(a.paused, true); }},
      {"parking brake", {{parking_brake_ratio, 0.51f}}, [](auto& a) { EXPECT_EQ(a.parkingBrake, true); }},
      {"crashed", {{has_crashed, 1}}, [](auto& a) { EXPECT_EQ(a.crashed, true); }},
  };
  for (const auto& c : cases) {
    // The lambdas don't know their case, so the trace adds its name to their failures.
    SCOPED_TRACE(c.name);
    c.check(sample_with(c.values));
  }

  Values all_nan;
  // Starts at 2 because 0 and 1 are the position; NaN there would leave no sample to check.
  for (std::int32_t i = 2; i < static_cast<std::int32_t>(kDatarefCount); ++i) all_nan.push_back({i, kNaN});
  const SimAircraft nan_sample = sample_with(all_nan);
  expect_no_nan(nan_sample);
  EXPECT_FALSE(nan_sample.heading || nan_sample.simRate || nan_sample.engines || nan_sample.transponder);
}

// simTime joins the UTC time of day with X-Plane's local day of the year. The local day is moved
// to the UTC day by comparing the two times of day, and as no year is sent, the one nearest to
// `now` is taken. A UTC time of 0 or of a whole day counts as unknown.
TEST(XplaneReading, SimulatorClock) {
  struct Case {
    std::string name;
    Values values;
    double now;
    std::optional<double> sim_time;
  };
  // Days count from 0 on 1 January: 31 + 29 + 31 + 30 + 31 + 14 = 166 days lie before 15 June in a
  // leap year.
  constexpr double kToday = 1718409600;  // 2024-06-15 00:00 UTC, day 166 of the year
  // Without a usable date the day nearest to `now` is taken. At 23:59 a clock showing 1000 s is
  // 85340 s back today but only 1060 s ahead tomorrow, so tomorrow wins.
  const std::vector<Case> cases = {
      {"zulu 0", {{zulu_time_sec, 0}, {local_date_days, 166}, {local_time_sec, 100}}, kNow, std::nullopt},
      {"zulu a whole day", {{zulu_time_sec, 86400}}, kNow, std::nullopt},
      {"date and times at Greenwich",
       {{zulu_time_sec, 43000}, {local_date_days, 166}, {local_time_sec, 43000}},
       kNow,
       kToday + 43000},
      // 22:13 UTC is 08:13 the next local day at 150° east.
      {"local day ahead",
       {{longitude, 150}, {zulu_time_sec, 80000}, {local_date_days, 167}, {local_time_sec, 29600}},
       kNow,
       kToday + 80000},
      // 01:00 UTC is 15:00 the day before at 150° west.
      {"local day behind",
       {{longitude, -150}, {zulu_time_sec, 3600}, {local_date_days, 165}, {local_time_sec, 54000}},
       kNow,
       kToday + 3600},
      // Day 365 at 23:50 seen ten minutes into 2025: the last day of 2024 is nearest.
      {"new year",
       {{zulu_time_sec, 85800}, {local_date_days, 365}, {local_time_sec, 85800}},
       1735689600 + 600,
       1735689000},
      {"day out of range falls back to the nearest day",
       {{zulu_time_sec, 1000}, {local_date_days, 366}, {local_time_sec, 1000}},
       kToday + 86340,
       kToday + 86400 + 1000},
      {"no local time falls back",
       {{zulu_time_sec, 1000}, {local_date_days, 10}},
       kToday + 86340,
       kToday + 86400 + 1000},
      {"clock before 1970 reads as 1970", {{zulu_time_sec, 1000}}, -5e6, 1000},
  };
  for (const auto& c : cases) {
    // A case's own longitude comes later in the same datagram and replaces the 0.
    Values values = {{latitude, 10}, {longitude, 0}};
    values.insert(values.end(), c.values.begin(), c.values.end());
    const auto sample = xplane_reading(state_with(values), c.now);
    ASSERT_TRUE(sample.has_value()) << c.name;
    EXPECT_EQ(sample->simTime, c.sim_time) << c.name;
  }
}

// Five-digit versions hold the major number in thousands, 10510 / 1000 = 10, and six-digit ones in
// ten-thousands, 121000 / 10000 = 12. Rounding comes first: 99999.6 becomes 100000 and gives 10,
// where 99999 would give 99. 1e12 is held to the largest 32-bit number, 4294967295, hence 429496.
TEST(XplaneSimName, FromTheInternalVersion) {
  const std::vector<std::pair<std::optional<double>, std::string>> cases = {
      {121000, "X-Plane 12"},  {115501, "X-Plane 11"},    {10510, "X-Plane 10"}, {9999, "X-Plane"},
      {99999.6, "X-Plane 10"}, {std::nullopt, "X-Plane"}, {-5, "X-Plane"},       {1e12, "X-Plane 429496"},
  };
  for (const auto& [version, name] : cases) {
    EXPECT_EQ(xplane_sim_name(version), name) << version.value_or(-1);
  }
}

}  // namespace
