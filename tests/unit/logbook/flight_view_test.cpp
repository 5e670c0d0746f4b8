/*
 * Checks that a flight put into the State by the logbook comes back unchanged when read from
 * there. shown_of runs a Recorder through logbook_view, state_section and shown_flight, and keeps
 * both the flight as built and the flight as read. The tests compare the two as text, in the air
 * and after landing, and then feed the reader a section with unusable members.
 */
#include "logbook/flight_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "logbook/logbook.h"

namespace {

using namespace tbn;
using namespace tbn::logbook;

// The flight as the logbook builds it, and as a reader of the State gets it back.
struct Shown {
  std::optional<CurrentFlight> built;
  std::optional<CurrentFlight> read;
};

Shown shown_of(const Recorder& recorder) {
  const std::vector<Entry> entries;
  const std::optional<Upcoming> set_up;
  const LogbookView view = logbook_view({.recorder = recorder,
                                         .entries = entries,
                                         .set_up = set_up,
                                         .set_up_unmatched = false,
                                         .autoLog = true,
                                         .progress = std::nullopt,
                                         .sim_paused_since = std::nullopt,
                                         .crash_mark = false,
                                         .ended_waiting = std::nullopt});
  // Both flights come from the same view, so a difference between them can only arise in writing
  // the section or in reading it back.
  return Shown{view.flight, shown_flight(state_section(view))};
}

TEST(ShownFlight, WhatTheLogbookShowsReadsBack) {
  Recorder recorder;
  EXPECT_FALSE(shown_of(recorder).read);

  Logged flight;
  flight.id = "20250101-120000";
  flight.started = 1000;
  flight.takeoff = Fix{.t = 1100, .lat = 47.46, .lon = 8.55};
  flight.origin = Place{"LSZH", "ZRH", "Zurich", std::nullopt, 47.46, 8.55};
  flight.slewed = true;
  recorder.flight = flight;
  recorder.phase = FlightPhase::air;
  recorder.moved = true;
  recorder.held_since = 1500;
  const Shown flying = shown_of(recorder);
  ASSERT_TRUE(flying.read);
  EXPECT_EQ(flying.read->id, flight.id);
  // These members are checked one by one first, since equal texts alone would also pass if a value
  // were lost before the view was built.
  EXPECT_EQ(flying.read->stage, FlightStage::air);
  EXPECT_EQ(flying.read->heldSince, 1500.0);
  EXPECT_EQ(rec::to_text(*flying.read), rec::to_text(*flying.built));

  Touchdown touchdown;
  touchdown.t = 5000;
  touchdown.lat = 46.24;
  touchdown.lon = 6.11;
  touchdown.rateFpm = 150;
  // The touchdown goes into the recorder's flight, which is what shown_of reads; the local flight
  // keeps its old state.
  recorder.flight->touchdown = touchdown;
  recorder.phase = FlightPhase::landed;
  const Shown landed = shown_of(recorder);
  // A landing must be present in the built flight, or the comparison below would say nothing about
  // it.
  ASSERT_TRUE(landed.read && landed.built->landing);
  EXPECT_EQ(rec::to_text(*landed.read), rec::to_text(*landed.built));
}

TEST(ShownFlight, AMemberMissingOrOfAnotherKindKeepsItsDefault) {
  state::LogbookView view;
  // "cruise" names no known stage and "soon" is no number: each falls back to its own default,
  // while the good members around them are still read.
  view.flight =
      state::Json{{"id", "20250101-120000"}, {"stage", "cruise"}, {"heldSince", "soon"}, {"slewed", true}};
  const auto shown = shown_flight(view);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->id, "20250101-120000");
  EXPECT_EQ(shown->stage, FlightStage::preflight);
  EXPECT_FALSE(shown->heldSince);
  EXPECT_TRUE(shown->slewed);
}

}  // namespace
