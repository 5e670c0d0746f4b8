#include "logbook/logbook.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/state.h"
#include "build_settings.h"
#include "core/clock.h"
#include "core/files.h"
#include "core/log.h"
#include "core/runtime.h"
#include "fakes/recording_shell.h"
#include "logbook/commands.h"
#include "support/gate.h"
#include "support/sim_samples.h"
#include "support/temp_dir.h"

namespace {

using namespace tbn;
using namespace tbn::logbook;
namespace fs = std::filesystem;
using tbn::testing::TempDir;

constexpr double t0 = 1'751'364'000;  // 2025-07-01 10:00:00 UTC
const std::string kId = "20250701-100000";
constexpr double zurich_lat = 47.4647;
constexpr double zurich_lon = 8.5492;
constexpr double geneva_lat = 46.2381;
constexpr double geneva_lon = 6.1090;

// Degrees of latitude for a distance along a meridian, by the great-circle radius of the logbook.
double degrees_of(double nm) {
  return nm / 3440.065 * 180 / std::numbers::pi;
}

Reading reading(double t, double lat, double lon, bool on_ground, double alt = 1416, double gs = 0) {
  Reading r;
  r.t = t;
  r.lat = lat;
  r.lon = lon;
  r.alt = alt;
  r.gnd = on_ground ? alt : 400;
  r.gs = gs;
  r.heading = 280;
  r.on_ground = on_ground;
  r.fuel_kg = 5000;
  r.rate = 1;
  return r;
}

std::vector<std::string> ids_of(const std::vector<Entry>& entries) {
  std::vector<std::string> ids;
  for (const auto& e : entries) ids.push_back(e.id);
  return ids;
}

std::vector<Entry> index_file(const fs::path& flights) {
  auto bytes = read_file_quietly(flights / "index.json");
  if (!bytes) return {};
  Index index = deserialize_logbook_index(*bytes);
  EXPECT_EQ(index.version, 5u);
  return index.entries;
}

std::vector<std::string> unsaved_file(const fs::path& flights) {
  std::vector<std::string> ids;
  if (auto bytes = read_file_quietly(flights / "unsaved.json")) {
    for (const auto& f : read_logged_list(*bytes)) ids.push_back(f.id);
  }
  return ids;
}

// Zurich to Geneva by day: begun parked at Zurich, ended parked at Geneva.
Logged flown_flight(Logbook& book) {
  FlightRecorder& r = book.recorder;
  book.begin_flight(r, reading(t0, zurich_lat, zurich_lon, true));
  Logged& f = *r.flight;
  f.takeoff = Fix{t0 + 600, 47.46, 8.54};
  for (int i = 1; i <= 30; ++i) {
    const double x = i / 30.0;
    f.points.push_back({t0 + 600 + 80 * i, zurich_lat + x * (geneva_lat - zurich_lat),
                        zurich_lon + x * (geneva_lon - zurich_lon), 20000 * std::sin(x * std::numbers::pi),
                        400, 300});
  }
  Touchdown td;
  td.t = t0 + 3000;
  td.lat = geneva_lat;
  td.lon = geneva_lon;
  td.rateFpm = 150;
  td.g = 1.2;
  td.speedKt = 130;
  f.touchdown = td;
  f.distanceNm = 123;
  f.maxSpeedKt = 300;
  f.maxAltitudeFt = 20000;
  r.phase = FlightPhase::landed;
  r.still_since = t0 + 3300;
  auto kept = Logbook::keep_or_drop(r, reading(t0 + 3400, geneva_lat, geneva_lon, true));
  EXPECT_TRUE(kept);
  return kept.value_or(Logged{});
}

// The logbook with a data folder of its own; nothing is written until the test asks for it.
class LogbookFiles : public ::testing::Test {
 protected:
  TempDir data;
  FakeClock clock{t0, 120};
  SharedLogbook shared{Logbook::read_files(data.path(), clock)};
  LockedLogbook book() { return shared.lock(); }
  fs::path flights() const { return data.path() / "flights"; }
  // A directory where the file should be: its write fails, even for root.
  void block(const std::string& name) { fs::create_directories(flights() / name / "in the way"); }
  void unblock(const std::string& name) { fs::remove_all(flights() / name); }
};

// ---------------------------------------------------------------------------------------------
// Beginning a flight

TEST(BeginFlight, FromAReadingOnTheGroundOrInTheAir) {
  struct Case {
    const char* name;
    Reading at;
    std::optional<std::string> origin;
    std::optional<double> max_alt;
    std::optional<double> max_speed;
    FlightPhase phase;
    bool moved;
    const char* log;
  };
  const Case cases[] = {
      {"taxiing at 4 kt", reading(t0 + 0.06, zurich_lat, zurich_lon, true, 1416.4, 4), "LSZH", std::nullopt,
       std::nullopt, FlightPhase::ground, true, "logbook: started 20250701-100000 Ground at 1416 ft, 4 kt"},
      {"at 3 kt", reading(t0, zurich_lat, zurich_lon, true, 1416, 3), "LSZH", std::nullopt, std::nullopt,
       FlightPhase::ground, false, "Ground at 1416 ft, 3 kt"},
      {"in the air", reading(t0, 47, 8, false, 12345.5, 250.5), std::nullopt, 12346, 251, FlightPhase::air,
       true, "logbook: started 20250701-100000 Air at 12346 ft, 251 kt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock{t0, 120};
    Logbook book;
    book.clock = &clock;
    book.recorder.held_since = t0 - 50;
    book.recorder.recent.push_back({});
    log::Capture capture;
    book.begin_flight(book.recorder, c.at);
    ASSERT_TRUE(book.recorder.flight);
    const Logged& f = *book.recorder.flight;
    EXPECT_EQ(f.id, kId);
    EXPECT_EQ(f.app, build::version);
    EXPECT_EQ(f.started, c.at.t);
    EXPECT_EQ(f.ended, c.at.t);
    EXPECT_EQ(f.origin ? std::optional(f.origin->code) : std::nullopt, c.origin);
    EXPECT_EQ(f.maxAltitudeFt, c.max_alt);
    EXPECT_EQ(f.maxSpeedKt, c.max_speed);
    EXPECT_EQ(f.fuelStartKg, 5000);
    EXPECT_EQ(f.utcOffsetMin, 120);
    EXPECT_EQ(f.nightLandings, 0u);
    ASSERT_EQ(f.points.size(), 1u);
    EXPECT_DOUBLE_EQ(f.points[0].t, std::round(c.at.t * 10) / 10);
    EXPECT_EQ(f.points[0].alt, std::round(c.at.alt));
    EXPECT_EQ(book.recorder.phase, c.phase);
    EXPECT_EQ(book.recorder.moved, c.moved);
    EXPECT_FALSE(book.recorder.held_since);
    EXPECT_TRUE(book.recorder.recent.empty());
    EXPECT_EQ(book.recorder.fuel_low, 5000);
    EXPECT_EQ(book.recorder.point_heading, 280);
    EXPECT_TRUE(capture.contains(c.log));
  }
}

TEST(BeginFlight, TakesTheSetUpNoteOrCarriesOnFromADroppedFlight) {
  const Note set_up_note{"Set up", false};
  const Note carried{"Carried", true};
  struct Case {
    const char* name;
    bool unconfirmed;
    std::optional<double> dropped_s_before;
    double dropped_nm_away;
    std::optional<std::string> note;
    bool carries_on;
  };
  const Case cases[] = {
      {"the set-up's note", false, std::nullopt, 0, "Set up", false},
      {"an unconfirmed set-up gives none", true, std::nullopt, 0, std::nullopt, false},
      {"dropped 10800 s before, 1.999 nm away", false, 10800, 1.999, "Carried", true},
      {"dropped 10801 s before", false, 10801, 0, "Set up", false},
      {"dropped 2.01 nm away", false, 60, 2.01, "Set up", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Logbook book;
    book.set_up = Upcoming{"20250701-090000", "plan-1", set_up_note};
    book.set_up_unconfirmed = c.unconfirmed;
    if (c.dropped_s_before) {
      book.recorder.dropped_unflown =
          DroppedFlight{"20250701-070000", reading(t0 - *c.dropped_s_before, zurich_lat, zurich_lon, true)};
      book.recorder.carried_note = carried;
    }
    log::Capture capture;
    book.begin_flight(book.recorder,
                      reading(t0, zurich_lat + degrees_of(c.dropped_nm_away), zurich_lon, true));
    const auto& note = book.recorder.flight->note;
    EXPECT_EQ(note ? std::optional(note->text) : std::nullopt, c.note);
    EXPECT_FALSE(book.set_up);
    EXPECT_FALSE(book.recorder.carried_note);
    EXPECT_FALSE(book.recorder.dropped_unflown);
    EXPECT_EQ(book.recorder.pending_relink.has_value(), c.carries_on);
    if (c.carries_on) {
      EXPECT_EQ(book.recorder.pending_relink->from, "20250701-070000");
      EXPECT_EQ(book.recorder.pending_relink->to, kId);
      EXPECT_TRUE(capture.contains(
          "logbook: 20250701-100000 begins where 20250701-070000 (never flown) was dropped: it carries on"));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Ending a flight

TEST(NeverFlew, ShortOrLoadingFlightsNeverFlew) {
  auto base = [] {
    Logged f;
    f.started = t0;
    f.ended = t0 + 600;
    f.distanceNm = 0.4;
    f.maxSpeedKt = 29;
    // A point a minute, so that the track has no still gaps that count as pauses.
    for (int i = 0; i <= 10; ++i) f.points.push_back({t0 + 60 * i, 47, 8, 1400, 1400, 0});
    return f;
  };
  auto at_loading_place = [&] {
    Logged f = base();
    f.points[1].lat = 0;
    f.points[1].lon = 90;
    return f;
  };
  struct Case {
    const char* name;
    Logged flight;
    bool never;
  };
  Case cases[] = {
      {"ten minutes", base(), false},
      {"59 s", base(), true},
      {"55 s unpaused", base(), true},
      {"a track point where the simulator loads", at_loading_place(), true},
      {"a track point far below the sea", base(), true},
      {"loading place but a touch-and-go", at_loading_place(), false},
      {"loading place but 0.5 nm", at_loading_place(), false},
      {"loading place but 30 kt", at_loading_place(), false},
  };
  cases[1].flight.ended = t0 + 59;
  cases[2].flight.pauses = {{t0 + 50, t0 + 595}};
  cases[4].flight.points[1].alt = -10001;
  cases[5].flight.touchAndGoes = 1;
  cases[6].flight.distanceNm = 0.5;
  cases[7].flight.maxSpeedKt = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(never_flew(c.flight), c.never);
  }
}

TEST(KeepOrDrop, ClosesTheFlightAtTheReading) {
  Logbook book;
  FlightRecorder& r = book.recorder;
  book.begin_flight(r, reading(t0, zurich_lat, zurich_lon, true));
  r.flight->takeoff = Fix{t0 + 300, zurich_lat, zurich_lon};
  r.flight->fuelEndKg.reset();
  r.held_since = t0 + 1000;
  r.still_since = t0 + 1100;
  r.jump = Jump{};
  r.ended_waiting = EndedWaiting{"20250701-080000", "LSZH", false, t0 - 10};
  r.may_begin = true;
  Reading end = reading(t0 + 1200, zurich_lat, zurich_lon, true);
  end.fuel_kg = 4000;
  const auto kept = Logbook::keep_or_drop(r, end);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(r.flight);
  EXPECT_TRUE(kept->slewed);
  EXPECT_EQ(kept->ended, t0 + 1200);
  ASSERT_EQ(kept->pauses.size(), 1u);
  EXPECT_EQ(kept->pauses[0].from, t0 + 1000);
  EXPECT_EQ(kept->pauses[0].to, t0 + 1200);
  EXPECT_EQ(kept->parked, t0 + 1100);
  EXPECT_EQ(kept->fuelEndKg, 4000);
  EXPECT_EQ(kept->points.back().t, t0 + 1200);
  EXPECT_EQ(r.phase, FlightPhase::ground);
  EXPECT_FALSE(r.may_begin || r.moved || r.still_since || r.ended_waiting || r.held_since || r.jump);
}

TEST(KeepOrDrop, WithoutTakeoffOrTouchdownUnderOneMileIsDropped) {
  for (const double nm : {0.9, 1.0}) {
    SCOPED_TRACE(nm);
    Logbook book;
    FlightRecorder& r = book.recorder;
    book.begin_flight(r, reading(t0, zurich_lat, zurich_lon, true));
    r.flight->distanceNm = nm;
    r.flight->note = Note{"Going nowhere", false};
    log::Capture capture;
    const auto kept = Logbook::keep_or_drop(r, reading(t0 + 1200, zurich_lat, zurich_lon, true));
    EXPECT_EQ(kept.has_value(), nm >= 1);
    EXPECT_EQ(r.dropped_unflown.has_value(), nm < 1);
    EXPECT_EQ(r.carried_note.has_value(), nm < 1);
    EXPECT_TRUE(
        capture.contains(nm < 1 ? "logbook: 20250701-100000 over in the Ground phase, not kept: it never flew"
                                : "logbook: 20250701-100000 over in the Ground phase, kept"));
  }
}

TEST(EndFlightNow, EndsAWaitingFlightWhereItCrashed) {
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    Logbook book;
    FlightRecorder& r = book.recorder;
    Logged flight = flown_flight(book);
    flight.landingScore = 80;
    r.flight = flight;
    r.phase = FlightPhase::air;
    r.last = reading(t0 + 2000, 46.5, 6.5, false, 3000, 200);
    const Reading elsewhere = reading(t0 + 2500, 40, 2, true);
    r.waiting = Waiting{t0 + 2000, elsewhere, false};
    r.crash_waiting = Crashed{t0 + 2000, 46.5, 6.5, "it hit a mountain"};
    r.inner = std::make_unique<FlightRecorder>();
    log::Capture capture;
    const auto kept = Logbook::end_flight_now(r, keep);
    EXPECT_TRUE(capture.contains("logbook: 20250701-100000 ended where it crashed: it hit a mountain"));
    EXPECT_EQ(kept.has_value(), keep);
    if (kept) {
      ASSERT_TRUE(kept->crashed);
      EXPECT_EQ(kept->crashed->why, "it hit a mountain");
      EXPECT_FALSE(kept->touchdown);
      EXPECT_FALSE(kept->landingScore);
    }
    EXPECT_FALSE(r.flight || r.waiting || r.crash_waiting || r.inner);
    EXPECT_TRUE(r.ended_notice);
    EXPECT_FALSE(r.may_begin);
    ASSERT_TRUE(r.last);
    EXPECT_EQ(r.last->t, elsewhere.t);
  }
}

TEST(EndFlightNow, WithoutAReadingDiscardsTheFlight) {
  Logbook book;
  book.begin_flight(book.recorder, reading(t0, zurich_lat, zurich_lon, true));
  book.recorder.last.reset();
  book.recorder.held_since = t0 + 5;
  EXPECT_FALSE(Logbook::end_flight_now(book.recorder, true));
  EXPECT_FALSE(book.recorder.flight || book.recorder.held_since);
}

// ---------------------------------------------------------------------------------------------
// Airports, track positions and night

TEST(AirportAtEnd, KeepsThePlannedAirportWithinTenMiles) {
  Place planned;
  planned.code = "LSZH";
  planned.name = "Zurich";
  planned.latitude = zurich_lat;
  planned.longitude = zurich_lon;
  const auto table = airports::airport_by_code("LSZH");
  ASSERT_TRUE(table);

  EXPECT_FALSE(airport_at_end(planned, std::nullopt)->iata);

  const auto near = airport_at_end(planned, Position{zurich_lat + degrees_of(9.99), zurich_lon});
  ASSERT_TRUE(near);
  EXPECT_EQ(near->code, "LSZH");
  EXPECT_EQ(near->name, "Zurich");
  EXPECT_EQ(near->iata, table->iata);
  EXPECT_EQ(near->town, table->town);

  const auto code_of = [](const std::optional<Place>& place) {
    return place ? std::optional(place->code) : std::nullopt;
  };
  const Position far{zurich_lat + degrees_of(10.01), zurich_lon};
  const auto nearest = code_of(airports::nearest_airport(far.lat, far.lon));
  EXPECT_NE(nearest, "LSZH");
  EXPECT_EQ(code_of(airport_at_end(planned, far)), nearest);
  EXPECT_EQ(code_of(airport_at_end(std::nullopt, far)), nearest);

  Place unknown = planned;
  unknown.code = "ZZZZ";
  unknown.iata = "ZZZ";
  unknown.town = "Nowhere";
  const auto kept = airport_at_end(unknown, Position{zurich_lat, zurich_lon});
  EXPECT_EQ(kept->iata, "ZZZ");
  EXPECT_FALSE(kept->town);
}

TEST(PositionAt, InterpolatesAlongTheTrack) {
  const std::vector<Point> points = {
      {100, 0, 179, 0, 0, 0}, {110, 10, -179, 1000, 0, 0}, {120, 20, -179, 2000, 0, 0}};
  struct Case {
    double t;
    double lat;
    double lon;
    double alt;
  };
  const Case cases[] = {{50, 0, 179, 0},
                        {102.5, 2.5, 179.5, 250},
                        {105, 5, -180, 500},
                        {115, 15, -179, 1500},
                        {500, 20, -179, 2000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    const auto at = position_at(points, c.t);
    ASSERT_TRUE(at);
    EXPECT_NEAR(at->lat, c.lat, 1e-9);
    EXPECT_NEAR(at->lon, c.lon, 1e-9);
    EXPECT_NEAR(at->alt, c.alt, 1e-9);
  }
  EXPECT_FALSE(position_at({}, 100));
}

TEST(NightSeconds, CountsUnpausedTimeInTheDarkBySimulatorClock) {
  const double midnight = 1'751'328'000;  // 2025-07-01 00:00 UTC
  auto flight_from = [](double start) {
    Logged f;
    f.started = start - 300;
    f.takeoff = Fix{start, 0, 0};
    for (int i = 0; i <= 60; ++i) f.points.push_back({start + 60 * i, 0, 0.01 * i, 10000, 0, 250});
    Touchdown td;
    td.t = start + 3600;
    f.touchdown = td;
    f.ended = start + 3900;
    f.pauses = {{start + 600, start + 1200}};
    return f;
  };
  Logged no_takeoff = flight_from(midnight);
  no_takeoff.takeoff.reset();
  Logged noon_by_sim_clock = flight_from(midnight + 43200);
  noon_by_sim_clock.clock = {{midnight, 43200}};
  struct Case {
    const char* name;
    Logged flight;
    std::optional<double> night;
  };
  const Case cases[] = {
      {"at midnight", flight_from(midnight), 3000},
      {"at noon", flight_from(midnight + 43200), 0},
      {"at noon with the sim's clock twelve hours ahead", noon_by_sim_clock, 3000},
      {"without a takeoff", no_takeoff, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(night_seconds(c.flight), c.night);
  }
}

// ---------------------------------------------------------------------------------------------
// Finishing and saving

TEST_F(LogbookFiles, AFlightThatFlewIsKeptFirstInTheIndexOnceItsFileIsWritten) {
  Entry older;
  older.id = "20250630-080000";
  book()->index_entries.push_back(older);
  log::Capture capture;
  const Logged flight = flown_flight(*book());
  book()->finish_flight(flight);
  EXPECT_TRUE(book()->keeps_flight(kId)) << "known while its file waits for the writer";
  EXPECT_EQ(book()->index_entries.size(), 1u);
  EXPECT_FALSE(fs::exists(flights() / (kId + ".json")));

  shared.written();
  EXPECT_TRUE(capture.contains("logbook: 20250701-100000 over in the Landed phase, kept"));
  EXPECT_TRUE(capture.contains("logbook: kept 20250701-100000 (\"LSZH\" to \"LSGG\")"));
  const std::vector<Entry> entries = book()->index_entries;
  EXPECT_EQ(ids_of(entries), (std::vector<std::string>{kId, older.id}));
  EXPECT_EQ(ids_of(index_file(flights())), ids_of(entries));
  const LastFlight last = last_flight_of(entries[0]);
  EXPECT_EQ(last.from, "LSZH");
  EXPECT_EQ(last.to, "LSGG");
  EXPECT_TRUE(last.landed);
  EXPECT_EQ(last.departed, t0 + 600);
  EXPECT_TRUE(last.landingScore);
  const auto stored = read_flight_file(flights(), kId);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->landingScore, last.landingScore);
  EXPECT_EQ(stored->nightS, 0);
  EXPECT_EQ(stored->parked, t0 + 3300);
  EXPECT_EQ(stored->destination->code, "LSGG");
  EXPECT_FALSE(fs::exists(flights() / "unsaved.json"));

  // The same flight again replaces its entry, still first.
  Logged again = flight;
  again.distanceNm = 124;
  book()->finish_flight(again);
  shared.written();
  const auto written = index_file(flights());
  EXPECT_EQ(ids_of(written), (std::vector<std::string>{kId, older.id}));
  EXPECT_EQ(written[0].distanceNm, 124);
}

TEST_F(LogbookFiles, TheFinishSettlesTheAirportsFromThePlan) {
  Logged flight = flown_flight(*book());
  Place planned;
  planned.code = "LSGG";
  planned.name = "Planned Geneva";
  planned.latitude = geneva_lat;
  planned.longitude = geneva_lon;
  flight.plannedDestination = planned;
  flight.plannedOrigin = planned;  // far from the takeoff: the airport nearest the takeoff stands
  book()->finish_flight(flight);

  // Without a takeoff the planned departure stands as it was, and there is no arrival.
  Logged taxied = flight;
  taxied.id = "20250701-120000";
  taxied.takeoff.reset();
  taxied.touchdown.reset();
  taxied.plannedOrigin = planned;
  book()->finish_flight(taxied);
  shared.written();

  const auto stored = read_flight_file(flights(), kId);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->origin->code, "LSZH");
  EXPECT_EQ(stored->destination->name, "Planned Geneva");
  EXPECT_FALSE(stored->plannedOrigin || stored->plannedDestination);
  const auto ground = read_flight_file(flights(), taxied.id);
  ASSERT_TRUE(ground);
  EXPECT_EQ(ground->origin->name, "Planned Geneva");
  EXPECT_FALSE(ground->destination || ground->nightS || ground->landingScore);
}

TEST_F(LogbookFiles, AFlightThatNeverFlewIsNotKept) {
  {
    auto held = book();
    held->begin_flight(held->recorder, reading(t0, zurich_lat, zurich_lon, true, 1416, 2));
    held->recorder.flight->distanceNm = 0.1;
    log::Capture capture;
    EXPECT_FALSE(Logbook::keep_or_drop(held->recorder, reading(t0 + 50, zurich_lat, zurich_lon, true)));
    EXPECT_TRUE(
        capture.contains("logbook: 20250701-100000 over in the Ground phase, not kept: it never flew"));
    held->save_current(t0 + 50);
  }
  shared.written();
  EXPECT_FALSE(fs::exists(flights() / (kId + ".json")));
  EXPECT_FALSE(fs::exists(flights() / "current.json"));
  EXPECT_TRUE(book()->index_entries.empty());
}

TEST_F(LogbookFiles, AFlightWhoseFileCantBeWrittenWaitsInUnsavedAndIsRetried) {
  {
    auto held = book();
    held->begin_flight(held->recorder, reading(t0, zurich_lat, zurich_lon, true));
    held->save_current(t0);
  }
  shared.written();
  ASSERT_TRUE(fs::exists(flights() / "current.json"));
  const Logged flight = flown_flight(*book());
  block(kId + ".json");

  log::Capture capture;
  book()->finish_flight(flight);
  book()->save_current(t0 + 3400);
  shared.written();
  EXPECT_TRUE(capture.contains("logbook: can't keep flight 20250701-100000 yet: "));
  EXPECT_EQ(unsaved_file(flights()), std::vector<std::string>{kId});
  EXPECT_TRUE(book()->index_entries.empty());
  EXPECT_TRUE(fs::exists(flights() / "current.json"));

  // Still refused at the first retry; not tried again within 30 s.
  book()->retry_unsaved(t0 + 3400);
  shared.written();
  EXPECT_EQ(book()->unsaved_flights.size(), 1u);
  unblock(kId + ".json");
  book()->retry_unsaved(t0 + 3429);
  shared.written();
  EXPECT_EQ(book()->unsaved_flights.size(), 1u);

  book()->retry_unsaved(t0 + 3430);
  EXPECT_EQ(book()->unsaved_flights.size(), 1u) << "unsaved until its file is written";
  shared.written();
  EXPECT_TRUE(book()->unsaved_flights.empty());
  EXPECT_TRUE(read_flight_file(flights(), kId));
  EXPECT_EQ(ids_of(index_file(flights())), std::vector<std::string>{kId});
  EXPECT_FALSE(fs::exists(flights() / "unsaved.json"));
  EXPECT_FALSE(fs::exists(flights() / "current.json"));
}

TEST(NoDataFolder, AFinishedFlightIsKeptInMemoryAndSaid) {
  FakeClock clock{t0};
  SharedLogbook shared{Logbook::read_files(std::nullopt, clock)};
  const Logged flight = flown_flight(*shared.lock());
  log::Capture capture;
  shared.lock()->finish_flight(flight);
  shared.written();
  EXPECT_TRUE(capture.contains("logbook: can't keep flight 20250701-100000 yet: there is no data folder"));
  ASSERT_EQ(shared.lock()->unsaved_flights.size(), 1u);
  shared.lock()->retry_unsaved(t0 + 3600);
  shared.written();
  EXPECT_EQ(shared.lock()->unsaved_flights.size(), 1u);
}

TEST_F(LogbookFiles, SaveCurrentWritesTheSetUpOnlyWhenItChanged) {
  const auto save_at = [this](double now) {
    book()->save_current(now);
    shared.written();
  };
  book()->set_up = Upcoming{"20250701-090000", "plan-1", Note{"Off to Geneva", false}};
  save_at(t0);
  const fs::path upcoming = flights() / "upcoming.json";
  ASSERT_TRUE(fs::exists(upcoming));
  EXPECT_EQ(load_upcoming(upcoming)->note->text, "Off to Geneva");
  EXPECT_EQ(book()->last_current_save, t0);

  fs::remove(upcoming);
  save_at(t0 + 1);
  EXPECT_FALSE(fs::exists(upcoming));

  // A failed write is tried again at the next call.
  book()->set_up->note->friends = true;
  block("upcoming.json");
  log::Capture capture;
  save_at(t0 + 2);
  EXPECT_TRUE(capture.contains("logbook: can't save " + upcoming.string() + ": "));
  unblock("upcoming.json");
  save_at(t0 + 3);
  EXPECT_TRUE(load_upcoming(upcoming)->note->friends);

  book()->set_up.reset();
  save_at(t0 + 4);
  EXPECT_FALSE(fs::exists(upcoming));
}

TEST_F(LogbookFiles, CurrentJsonLivesWhileAFlightIsInProgress) {
  {
    auto held = book();
    held->begin_flight(held->recorder, reading(t0, zurich_lat, zurich_lon, true));
    held->save_current(t0);
  }
  shared.written();
  const fs::path current = flights() / "current.json";
  EXPECT_EQ(load_recorder(current).flight->id, kId);
  {
    auto held = book();
    held->recorder.flight.reset();
    held->save_current(t0 + 10);
  }
  shared.written();
  EXPECT_FALSE(fs::exists(current));
  book()->save_current(t0 + 20);  // already gone counts as done
  shared.written();
  EXPECT_FALSE(fs::exists(current));
}

// ---------------------------------------------------------------------------------------------
// Reading the files back

TEST_F(LogbookFiles, FirstStartHasDefaultsAndWritesNothing) {
  shared.written();
  auto held = book();
  EXPECT_TRUE(held->autoLog);
  EXPECT_FALSE(held->recorder.flight);
  EXPECT_TRUE(held->index_entries.empty());
  EXPECT_FALSE(held->set_up);
  EXPECT_TRUE(held->recorder.gap);
  EXPECT_TRUE(held->recorder.may_begin);
  EXPECT_TRUE(held->stop_handled);
  EXPECT_EQ(held->folder, flights());
  EXPECT_FALSE(fs::exists(flights()));
}

TEST_F(LogbookFiles, ReadingBackMendsWhatWasLeftHalfDone) {
  // The flight was kept, but the program ended before unsaved.json and current.json caught up.
  {
    auto held = book();
    held->begin_flight(held->recorder, reading(t0, zurich_lat, zurich_lon, true));
    held->save_current(t0);
  }
  const Logged flight = flown_flight(*book());
  book()->finish_flight(flight);
  shared.written();
  ASSERT_FALSE(write_atomic(flights() / "unsaved.json", rec::to_text(std::vector<Logged>{flight})));
  Recorder leftover;
  leftover.flight = flight;
  ASSERT_FALSE(save_recorder(flights() / "current.json", leftover));
  ASSERT_FALSE(save_upcoming(flights() / "upcoming.json",
                             Upcoming{"20250701-120000", std::nullopt, Note{"Next", false}}));

  SharedLogbook again{Logbook::read_files(data.path(), clock)};
  again.written();
  auto held = again.lock();
  EXPECT_EQ(ids_of(held->index_entries), std::vector<std::string>{kId});
  EXPECT_TRUE(held->unsaved_flights.empty());
  EXPECT_FALSE(fs::exists(flights() / "unsaved.json"));
  EXPECT_FALSE(held->recorder.flight);
  ASSERT_TRUE(held->set_up);
  EXPECT_TRUE(held->set_up_unconfirmed);
  // Unchanged, the set-up is not written again.
  const auto written = fs::last_write_time(flights() / "upcoming.json");
  held->save_current(t0 + 4000);
  held.release();
  again.written();
  EXPECT_EQ(fs::last_write_time(flights() / "upcoming.json"), written);
}

TEST_F(LogbookFiles, AFlightInProgressDropsTheSetUp) {
  {
    auto held = book();
    held->begin_flight(held->recorder, reading(t0, zurich_lat, zurich_lon, true));
    held->save_current(t0);
  }
  shared.written();
  ASSERT_FALSE(
      save_upcoming(flights() / "upcoming.json", Upcoming{"20250701-120000", std::nullopt, std::nullopt}));
  SharedLogbook again{Logbook::read_files(data.path(), clock)};
  ASSERT_TRUE(again.lock()->recorder.flight);
  EXPECT_FALSE(again.lock()->set_up);
  again.lock()->save_current(t0 + 10);
  again.written();
  EXPECT_FALSE(fs::exists(flights() / "upcoming.json"));
}

// ---------------------------------------------------------------------------------------------
// The writer

// The writer's hook for one test, taken away again at its end.
class WriterHook {
 public:
  explicit WriterHook(std::function<void()> hook) { set_writer_hook(std::move(hook)); }
  ~WriterHook() { set_writer_hook({}); }
  WriterHook(const WriterHook&) = delete;
  WriterHook& operator=(const WriterHook&) = delete;
};

// An app for the writer to run in; its blocking jobs finish before it goes, as at the program's end.
struct WriterApp {
  explicit WriterApp(const Clock& clock) : app(shell, runtime, clock) {}
  ~WriterApp() { runtime.finish(); }
  WriterApp(const WriterApp&) = delete;
  WriterApp& operator=(const WriterApp&) = delete;

  tbn::testing::RecordingShell shell;
  Runtime runtime{2, 4};
  app::App app;
};

void switch_auto_log(SharedLogbook& shared, bool on) {
  auto held = shared.lock();
  held->autoLog = on;
  held->save_settings();
}

TEST_F(LogbookFiles, TheWriterLeavesTheLockFreeWhileItWrites) {
  WriterApp program(clock);
  auto& running = program.app.manage<SharedLogbook>(Logbook::read_files(data.path(), clock));
  running.write_for(program.app);
  tbn::testing::Gate gate;
  const WriterHook hook([&gate] { gate.pass(); });

  switch_auto_log(running, false);
  gate.wait_until_reached();
  // The writer waits before the file: were it holding the lock, this would never get it.
  switch_auto_log(running, true);
  EXPECT_FALSE(fs::exists(data.path() / "logbook.json"));
  gate.open();
  running.written();
  EXPECT_EQ(read_file_quietly(data.path() / "logbook.json"), R"({"auto":true})");
}

TEST_F(LogbookFiles, TheWriterNeverLandsAnOlderSnapshotOverANewerOne) {
  const Logged flight = flown_flight(*book());
  {
    auto held = book();
    Entry older;
    older.id = "20250630-080000";
    held->index_entries.push_back(older);
    held->write_index();
    // Its entry comes once its file is written, after the change below.
    held->finish_flight(flight);
    held->index_entries.back().distanceNm = 20;
    held->write_index();
  }
  shared.written();
  const auto entries = index_file(flights());
  EXPECT_EQ(ids_of(entries), (std::vector<std::string>{kId, "20250630-080000"}));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].distanceNm, 20);
}

TEST_F(LogbookFiles, WhatIsLeftToWriteIsWrittenWhenTheLogbookGoes) {
  {
    SharedLogbook ending{Logbook::read_files(data.path(), clock)};
    const Logged flight = flown_flight(*ending.lock());
    ending.lock()->finish_flight(flight);
  }
  EXPECT_TRUE(read_flight_file(flights(), kId));
  EXPECT_EQ(ids_of(index_file(flights())), std::vector<std::string>{kId});
}

// Between any two pieces of the writer's work a restart reads the files back and finds the flight
// that just ended: in its own file, among the unsaved flights, or still under way in current.json.
TEST_F(LogbookFiles, AFinishedFlightIsAlwaysWhereARestartFindsIt) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "its file refused" : "its file written");
    fs::remove_all(flights());
    SharedLogbook running{Logbook::read_files(data.path(), clock)};
    {
      auto held = running.lock();
      held->begin_flight(held->recorder, reading(t0, zurich_lat, zurich_lon, true));
      held->save_current(t0);
    }
    running.written();
    if (refused) block(kId + ".json");

    std::vector<int> lost_at;
    int moment = 0;
    const WriterHook hook([&] {
      const Logbook restarted = Logbook::read_files(data.path(), clock);
      const auto& under_way = restarted.recorder.flight;
      if (!restarted.keeps_flight(kId) && !(under_way && under_way->id == kId)) lost_at.push_back(moment);
      ++moment;
    });
    std::string next;
    {
      // The flight ends, and the next one begins at once somewhere else.
      auto held = running.lock();
      held->finish_flight(flown_flight(*held));
      held->begin_flight(held->recorder, reading(t0 + 3600, geneva_lat, geneva_lon, true));
      next = held->recorder.flight->id;
      held->save_current(t0 + 3600);
    }
    running.written();
    EXPECT_TRUE(lost_at.empty()) << "lost at moment " << lost_at.front() << " of " << moment;
    const Logbook restarted = Logbook::read_files(data.path(), clock);
    EXPECT_TRUE(restarted.keeps_flight(kId));
    EXPECT_EQ(restarted.unsaved_flights.size(), refused ? 1u : 0u);
    ASSERT_TRUE(restarted.recorder.flight);
    EXPECT_EQ(restarted.recorder.flight->id, next);
  }
}

// Readings on one thread, the pilot's commands on another, the writer on the blocking pool: every
// write goes through, and the files end as the logbook holds them.
TEST_F(LogbookFiles, ChangesFromSeveralThreadsEndInTheFiles) {
  WriterApp program(clock);
  app::App& app = program.app;
  app.manage<state::Store>();
  auto& running = app.manage<SharedLogbook>(Logbook::read_files(data.path(), clock));
  running.write_for(app);
  log::Capture capture;
  Logbook::take_reading(app, tbn::testing::cruising(47.0), std::nullopt, "X-Plane 12");
  ASSERT_TRUE(running.lock()->recorder.flight);

  std::thread readings([&] {
    for (int i = 1; i <= 300; ++i) {
      clock.set_unix_seconds(t0 + i);
      Logbook::take_reading(app, tbn::testing::cruising(47.0 + i * 0.001), std::nullopt, "X-Plane 12");
    }
  });
  std::thread pilot([&] {
    for (int i = 0; i < 100; ++i) {
      EXPECT_TRUE(pause_flight(app, i % 2 == 0).ok());
      set_auto_log(app, i % 3 == 0);
    }
  });
  readings.join();
  pilot.join();
  running.lock()->save_current(t0 + 301);
  running.written();

  EXPECT_FALSE(capture.contains("can't save"));
  const Recorder stored = load_recorder(flights() / "current.json");
  auto held = running.lock();
  ASSERT_TRUE(stored.flight);
  EXPECT_EQ(stored.flight->points.size(), held->recorder.flight->points.size());
  EXPECT_EQ(stored.flight->pauses.size(), held->recorder.flight->pauses.size());
  EXPECT_EQ(stored.held_since, held->recorder.held_since);
  EXPECT_EQ(load_settings(data.path() / "logbook.json").autoLog, held->autoLog);
}

// ---------------------------------------------------------------------------------------------
// The start step

// Sets environment variables for its lifetime (nullptr unsets one).
class Env {
 public:
  Env(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* old = ::getenv(name);
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      set(name, value);
    }
  }
  ~Env() {
    for (const auto& [name, value] : saved_) set(name, value ? value->c_str() : nullptr);
  }

 private:
  static void set(const char* name, const char* value) {
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(FlightsFolder, LiesInTheDataFolder) {
  {
    Env env{{"XDG_DATA_HOME", "/data"}};
    EXPECT_EQ(flights_folder(), fs::path("/data") / build::app_id / "flights");
  }
  Env none{{"XDG_DATA_HOME", nullptr}, {"HOME", nullptr}};
  EXPECT_FALSE(flights_folder());
}

TEST(LogbookLoad, RegistersTheLogbookAndPutsItsViewIntoTheStore) {
  TempDir home;
  const fs::path data = home.path() / build::app_id;
  {
    SharedLogbook before{Logbook::read_files(data, real_clock())};
    const Logged flight = flown_flight(*before.lock());
    before.lock()->finish_flight(flight);
    before.written();
  }
  ASSERT_FALSE(save_settings(data / "logbook.json", Settings{false}));

  Env env{{"XDG_DATA_HOME", home.path().c_str()}};
  FakeClock clock{t0};
  tbn::testing::RecordingShell shell;
  Runtime runtime{1, 1};
  app::App app{shell, runtime, clock};
  auto& store = app.manage<state::Store>();
  Logbook::load(app);

  ASSERT_TRUE(app.try_state<SharedLogbook>());
  EXPECT_EQ(app.state<SharedLogbook>().lock()->index_entries.size(), 1u);
  const state::LogbookView section = store.read([](const state::State& s) { return s.logbook; });
  EXPECT_FALSE(section.autoLog);
  EXPECT_EQ(section.flights, 1u);
  EXPECT_TRUE(section.flight.is_null());
  EXPECT_EQ(section.last["id"], kId);
  EXPECT_EQ(section.last["to"], "LSGG");
}

}  // namespace
