/*
 * Checks how the state of the app becomes the small record shown by the stream overlay.
 * overlay_view() takes the state, the view sent last, a phase memory and the time; the last view
 * steadies the numbers, and the memory steadies climb, cruise and descent through
 * vertical_phase(). The tests build a state by hand, mostly with JSON for the logbook, plan and
 * Volanta parts, and read single fields of the result. Where one memory serves several looks,
 * their order matters, because each look can depend on those before it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "link/overlay.h"

namespace tbn::overlay {
namespace {

using Json = state::Json;

// A fixed time in seconds, so that ages such as a landing's can be set exactly and don't depend on
// the clock.
constexpr double kNow = 1'700'000'000;

// A state with an aircraft in it. Tests that need the case without one build a plain State
// instead.
state::State flying(sim::SimAircraft aircraft = {}) {
  state::State s;
  s.sim = state::SimStatus::flying;
  s.aircraft = std::move(aircraft);
  return s;
}

// An airport in the form of the plan and the logbook. Town and name are Json and not strings, so
// that a test can pass null.
Json place(const std::string& code, Json town, Json name = nullptr) {
  return {{"code", code}, {"iata", nullptr}, {"name", name},
          {"town", town}, {"latitude", 0.0}, {"longitude", 0.0}};
}

// Comparing the serialized text pins the order of the keys, and that a missing value is written as
// null and not left out.
TEST(OverlayView, NothingToShowStillCarriesTheTheme) {
  state::State s;
  s.appearance.theme = "light";
  s.appearance.accent = "#123456";
  PhaseMemory memory;
  const OverlayView view = overlay_view(s, std::nullopt, memory, kNow);
  EXPECT_EQ(
      view.serialize(),
      R"({"flight":false,"callsign":null,"aircraft":null,"stage":null,"from":null,"to":null,"progress":null,)"
      R"("altitudeFt":null,"speedKt":null,"onGround":false,"landing":null,"theme":"light","accent":"#123456"})");
}

TEST(OverlayView, PlanWithoutAircraftGivesRouteButNoFlight) {
  state::State s;
  s.sim = state::SimStatus::menu;
  // Callsign and codes are expected trimmed, and the town is cut at its first comma: "London,
  // Heathrow" gives "London".
  s.plan.plan = Json{{"callsign", "  TBN12 "},
                     {"origin", place("EGLL", "London, Heathrow")},
                     {"destination", place(" LFPG ", ", Paris", "Charles de Gaulle")}};
  PhaseMemory memory;
  const OverlayView view = overlay_view(s, std::nullopt, memory, kNow);
  EXPECT_FALSE(view.flight);
  EXPECT_FALSE(view.stage);
  EXPECT_EQ(view.callsign, "TBN12");
  EXPECT_EQ(view.from, (OverlayEnd{"EGLL", "London"}));
  // A town that begins with a comma gives no town, not the place's name.
  EXPECT_EQ(view.to, (OverlayEnd{"LFPG", std::nullopt}));
}

// Each end is searched for by itself. The departure is found in the flight; the arrival is null
// there and has a blank code in the plan, so it comes from Volanta, even though the departure
// didn't.
TEST(OverlayView, EndsComeFromTheFlightThenThePlanThenVolanta) {
  state::State s;
  // With a null town the name is shown instead.
  s.logbook.flight = Json{
      {"id", "f1"}, {"stage", "taxi"}, {"from", place("KSEA", nullptr, "Seattle-Tacoma")}, {"to", nullptr}};
  s.plan.plan = Json{{"origin", place("KPDX", "Portland")}, {"destination", place("  ", "Nowhere")}};
  // This source names its fields differently: icao for the code, and arrival for the destination.
  s.volanta.flight =
      Json{{"origin", {{"icao", "CYVR"}}}, {"arrival", {{"icao", "KSFO"}, {"name", "San Francisco"}}}};
  PhaseMemory memory;
  const OverlayView view = overlay_view(s, std::nullopt, memory, kNow);
  EXPECT_EQ(view.from, (OverlayEnd{"KSEA", "Seattle-Tacoma"}));
  EXPECT_EQ(view.to, (OverlayEnd{"KSFO", "San Francisco"}));
  EXPECT_EQ(view.stage, Stage::taxi);
  EXPECT_TRUE(view.flight);
}

// The order is plan, Volanta, airline with number, registration, then title, and blank texts count
// as missing. An airline without a number, or a number without an airline, isn't enough, so those
// rows go on to "G-ABCD" and "A320 Neo".
TEST(OverlayView, CallsignFallsThroughItsSources) {
  struct Case {
    Json plan_callsign;
    Json volanta_callsign;
    sim::SimAircraft aircraft;
    std::optional<std::string> expected;
  };
  auto aircraft = [](std::optional<std::string> airline, std::optional<std::string> number,
                     std::optional<std::string> registration, std::optional<std::string> title) {
    sim::SimAircraft a;
    a.airline = airline;
    a.flightNumber = number;
    a.registration = registration;
    a.title = title;
    return a;
  };
  const std::vector<Case> cases = {
      {"PLAN1", "VOL1", aircraft("BAW", "12", "G-ABCD", "A320"), "PLAN1"},
      {"   ", "VOL1", aircraft("BAW", "12", "G-ABCD", "A320"), "VOL1"},
      {nullptr, nullptr, aircraft(" BAW ", " 12 ", "G-ABCD", "A320"), "BAW 12"},
      {nullptr, nullptr, aircraft("BAW", std::nullopt, "G-ABCD", "A320"), "G-ABCD"},
      {nullptr, nullptr, aircraft("BAW", "12", "", "A320 Neo"), "BAW 12"},
      {nullptr, nullptr, aircraft(std::nullopt, "12", " ", " A320 Neo "), "A320 Neo"},
      {nullptr, nullptr, aircraft(std::nullopt, std::nullopt, std::nullopt, std::nullopt), std::nullopt},
  };
  for (const auto& c : cases) {
    state::State s = flying(c.aircraft);
    s.plan.plan = Json{{"callsign", c.plan_callsign}};
    s.volanta.flight = Json{{"callsign", c.volanta_callsign}};
    PhaseMemory memory;
    EXPECT_EQ(overlay_view(s, std::nullopt, memory, kNow).callsign, c.expected) << c.plan_callsign;
  }
}

// Altitude goes to the nearest ten feet and speed to the nearest knot, with halves away from zero:
// -15 gives -20 and 0.5 gives 1. A speed sent before is held a little longer than rounding would:
// after 250, 250.7 still shows 250, while 250.8 shows 251.
TEST(OverlayView, AltitudeAndSpeedHoldAgainstSmallChanges) {
  struct Case {
    double alt;
    double gs;
    std::optional<std::int64_t> sent_alt, sent_gs;
    std::int64_t alt_shown, gs_shown;
  };
  const std::vector<Case> cases = {
      {10004, 250.7, 10000, 250, 10000, 250},
      {10008, 250.8, 10000, 250, 10010, 251},
      {10004, 250.4, std::nullopt, std::nullopt, 10000, 250},
      {-15, 0.5, std::nullopt, std::nullopt, -20, 1},
  };
  for (const auto& c : cases) {
    sim::SimAircraft a;
    a.altitudeFt = c.alt;
    a.groundSpeedKt = c.gs;
    a.onGround = true;
    // Stays empty in the rows without sent values, which stand for the first view.
    std::optional<OverlayView> last;
    if (c.sent_alt) {
      last = OverlayView{};
      last->altitudeFt = c.sent_alt;
      last->speedKt = c.sent_gs;
    }
    PhaseMemory memory;
    const OverlayView view = overlay_view(flying(a), last, memory, kNow);
    EXPECT_EQ(view.altitudeFt, c.alt_shown) << c.alt;
    EXPECT_EQ(view.speedKt, c.gs_shown) << c.gs;
    EXPECT_TRUE(view.onGround);
    // On the ground with no logbook flight, the stage is ready.
    EXPECT_EQ(view.stage, Stage::ready);
  }
  // Values that don't fit an integer mustn't reach the conversion, which C++ leaves undefined for
  // them. NaN gives no altitude, and the huge speed is held at the largest integer.
  sim::SimAircraft odd;
  odd.altitudeFt = std::numeric_limits<double>::quiet_NaN();
  odd.groundSpeedKt = 1e300;
  PhaseMemory memory;
  const OverlayView view = overlay_view(flying(odd), std::nullopt, memory, kNow);
  EXPECT_FALSE(view.altitudeFt);
  EXPECT_EQ(view.speedKt, std::numeric_limits<std::int64_t>::max());
}

// The start of the window counts and its end doesn't: an arrival 60 seconds ahead of now still
// shows, one exactly 900 seconds old no longer does. The flight must also have landed and have a
// score. Such a landing makes the view count as a flight, although none is under way.
TEST(OverlayView, LastFlightsLandingShowsFromAMinuteBeforeToFifteenMinutesAfter) {
  struct Case {
    double offset;  // now - arrived
    bool landed;
    Json score;
    bool shown;
  };
  const std::vector<Case> cases = {
      {-60, true, 87, true},  {-60.5, true, 87, false}, {899.9, true, 87, true},
      {900, true, 87, false}, {10, false, 87, false},   {10, true, nullptr, false},
  };
  for (const auto& c : cases) {
    state::State s;
    s.logbook.last = Json{{"id", "x"},
                          {"arrived", kNow - c.offset},
                          {"landed", c.landed},
                          {"landingFpm", 123.5},
                          {"landingScore", c.score}};
    PhaseMemory memory;
    const OverlayView view = overlay_view(s, std::nullopt, memory, kNow);
    EXPECT_EQ(view.landing.has_value(), c.shown) << c.offset;
    EXPECT_EQ(view.flight, c.shown) << c.offset;
    if (view.landing) {
      // The rate 123.5 is rounded to 124.
      EXPECT_EQ(*view.landing, (OverlayLanding{87, 124}));
    }
  }
}

TEST(OverlayView, CurrentFlightsLandingProgressAndPause) {
  state::State s = flying();
  s.logbook.flight = Json{{"id", "f"}, {"stage", "landed"}, {"progress", 1.2}, {"landing", nullptr}};
  // The same memory serves every look below, so the phase check at the end depends on the earlier
  // looks having left it alone.
  PhaseMemory memory;
  OverlayView view = overlay_view(s, std::nullopt, memory, kNow);
  EXPECT_FALSE(view.landing);
  EXPECT_TRUE(view.flight);
  EXPECT_EQ(view.stage, Stage::landed);
  // Progress is held between 0 and 1, so 1.2 gives 1 here and -0.1 gives 0 below.
  EXPECT_EQ(view.progress, 1.0);

  s.logbook.flight["landing"] = Json{{"score", 91}, {"rateFpm", -0.5}};
  s.logbook.flight["progress"] = -0.1;
  view = overlay_view(s, std::nullopt, memory, kNow);
  EXPECT_EQ(view.landing, (OverlayLanding{91, -1}));
  EXPECT_EQ(view.progress, 0.0);

  s.logbook.flight["stage"] = "air";
  s.logbook.flight["heldSince"] = kNow;
  EXPECT_EQ(overlay_view(s, std::nullopt, memory, kNow).stage, Stage::paused);
  // Neither the landed looks nor the paused one has touched the phase memory.
  EXPECT_FALSE(memory.flight);
  s.logbook.flight["heldSince"] = nullptr;
  // The second way into a pause is the aircraft's own flag, with the logbook no longer holding the
  // flight.
  s.aircraft->paused = true;
  EXPECT_EQ(overlay_view(s, std::nullopt, memory, kNow).stage, Stage::paused);
  s.aircraft->paused = false;
  s.aircraft->verticalSpeedFpm = -900;
  // This is the memory's first look at the flight, so descent shows at once, without five seconds
  // of agreement.
  EXPECT_EQ(overlay_view(s, std::nullopt, memory, kNow).stage, Stage::descent);
}

TEST(OverlayView, AircraftIsTheCodeElseTheType) {
  state::State s;
  s.aircraftType = "Airbus A320";
  PhaseMemory memory;
  EXPECT_EQ(overlay_view(s, std::nullopt, memory, kNow).aircraft, "Airbus A320");
  s.aircraftCode = "A320";
  EXPECT_EQ(overlay_view(s, std::nullopt, memory, kNow).aircraft, "A320");
}

TEST(VerticalPhase, ChangesOnlyAfterFiveSecondsOfAgreement) {
  PhaseMemory memory;
  // The first look at a flight decides at once; later looks must agree for a while before the
  // phase changes.
  EXPECT_EQ(vertical_phase(memory, "a", 0, 0), VerticalPhase::cruise);
  struct Look {
    double vs, t;
    VerticalPhase expected;
  };
  // Looks at 600 begin a wait at 2 seconds, but 300 at 7 breaks it off. The wait begins again at
  // 8, has lasted 4.9 seconds at 12.9, and gives climb at 13. Climb survives 250 and ends after
  // five seconds at 150. The -600 at 21 comes to nothing, because -150 at 26 no longer agrees.
  const std::vector<Look> looks = {
      {450, 1, VerticalPhase::cruise},  {600, 2, VerticalPhase::cruise},   {600, 6.9, VerticalPhase::cruise},
      {300, 7, VerticalPhase::cruise},  {600, 8, VerticalPhase::cruise},   {600, 12.9, VerticalPhase::cruise},
      {600, 13, VerticalPhase::climb},  {250, 14, VerticalPhase::climb},   {150, 15, VerticalPhase::climb},
      {150, 20, VerticalPhase::cruise}, {-600, 21, VerticalPhase::cruise}, {-150, 26, VerticalPhase::cruise},
  };
  for (const auto& look : looks)
    EXPECT_EQ(vertical_phase(memory, "a", look.vs, look.t), look.expected) << look.t;
  // A new flight id drops the old phase. 450 is a climb on a first look, though the same rate
  // didn't count as one from cruise above.
  EXPECT_EQ(vertical_phase(memory, "b", 450, 27), VerticalPhase::climb);
  EXPECT_EQ(vertical_phase(memory, "c", -401, 28), VerticalPhase::descent);
}

}  // namespace
}  // namespace tbn::overlay
