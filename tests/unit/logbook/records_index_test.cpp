/*
 * Checks the logbook's stored files: the index of flights, the settings and the upcoming flight,
 * and how an index entry is made from a flight. check_index compares the index with the flight
 * files and returns the entries with a changed flag; the caller then writes them with save_index,
 * after which a second check has to report no change. JSON is compared as exact text, so the order
 * of members and the form of numbers count too. Tests that write work in a temporary folder or on
 * a copy of the fixtures, which keeps the originals as they are.
 */
#include "logbook/records_index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/log.h"
#include "logbook/landing.h"
#include "support/temp_dir.h"

namespace {

using namespace tbn;
using namespace tbn::logbook;
namespace fs = std::filesystem;

fs::path fixtures() {
  fs::path source = __FILE__;
  // The compiler may have been given a relative path. It is then taken from the folder of the
  // running test program, found through Linux's /proc, so the result doesn't depend on the
  // directory the tests are started in.
  if (source.is_relative()) source = fs::read_symlink("/proc/self/exe").parent_path() / source;
  // Three steps up from the source file lead from tests/unit/logbook to tests. Moving this file to
  // another depth breaks the path.
  return source.parent_path().parent_path().parent_path() / "fixtures" / "logbook";
}

// Binary, so that the bytes compared are the bytes in the file. A file that can't be opened fails
// the test but still returns an empty string.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "can't read " << path;
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write(const fs::path& path, std::string_view text) {
  // The stream is a temporary and closes at the end of the statement, so the text is in the file
  // before anything reads it back. An existing file is replaced.
  std::ofstream(path, std::ios::binary) << text;
}

// Gives the error's message, or "(read)" when the text is accepted, so one comparison covers both
// a wrong message and a missing refusal.
template <class T>
std::string refusal(std::string_view text) {
  try {
    rec::read_text<T>(text);
  } catch (const rec::Error& e) {
    return e.what();
  }
  return "(read)";
}

// A copy of a fixture's flights folder to work on.
struct Logbook {
  // Has to come first: members are initialised in the order they are declared, and the two paths
  // below are built from it.
  tbn::testing::TempDir dir;
  fs::path flights = dir.path() / "flights";
  fs::path index = flights / "index.json";
  explicit Logbook(std::string_view fixture) {
    fs::copy(fixtures() / fixture / "flights", flights, fs::copy_options::recursive);
  }
};

TEST(IndexFile, OlderIndexIsRebuiltFromTheFlightFiles) {
  Logbook logbook("older-index");
  const CheckedIndex checked = check_index(logbook.index, logbook.flights);
  EXPECT_TRUE(checked.changed);
  // The save functions return something that tests true on failure, so ASSERT_FALSE means it was
  // saved.
  ASSERT_FALSE(save_index(logbook.index, checked.entries));
  EXPECT_EQ(read(logbook.index), read(fixtures() / "older-index" / "index.written.json"));
  // The same document as the record's declaration writes it.
  EXPECT_EQ(rec::to_text(Index{.version = index_version, .entries = checked.entries}), read(logbook.index));

  // Read again at the next start: kept as it is, nothing to write back.
  const CheckedIndex again = check_index(logbook.index, logbook.flights);
  EXPECT_FALSE(again.changed);
  EXPECT_EQ(rec::to_text(again.entries), rec::to_text(checked.entries));
}

TEST(IndexFile, DamagedIndexIsRebuiltAndNeverPutAside) {
  // One fault anywhere gives up the whole index, even if the rest could be read: a null or
  // negative count, a member given twice, or more text after the document.
  const std::string_view damaged[] = {
      "",
      "not json",
      R"({"entries":[]})",  // no version reads as 0
      R"({"version":5,"entries":[{"id":"20251214-081500","bounces":null}]})",
      R"({"version":5,"entries":[{"id":"20251214-081500","bounces":-1}]})",
      R"({"version":5,"entries":[{"id":"20251214-081500","id":"20251214-081500"}]})",
      R"({"version":5,"entries":[]} {})",
  };
  for (auto text : damaged) {
    SCOPED_TRACE(text);
    Logbook logbook("older-index");
    // Replaces the index of a fresh copy, so no case sees the files of the one before.
    write(logbook.index, text);
    log::Capture logged;
    const CheckedIndex checked = check_index(logbook.index, logbook.flights);
    EXPECT_TRUE(checked.changed);
    ASSERT_EQ(checked.entries.size(), 3u);
    // None of the damaged texts holds a callsign, so this one must have come from the flight's own
    // file.
    EXPECT_EQ(checked.entries[0].callsign, "SWR 319");
    // The index can be made again from the flights, so damage to it is neither logged nor kept
    // under another name.
    EXPECT_TRUE(logged.records().empty());
    EXPECT_FALSE(fs::exists(logbook.flights / "index.bad.json"));
  }
  Logbook missing("older-index");
  fs::remove(missing.index);
  EXPECT_EQ(check_index(missing.index, missing.flights).entries.size(), 3u);
  // No flight files: a missing index stays missing, an older one is overwritten all the same.
  const fs::path nowhere = missing.dir.path() / "nowhere";
  // Nothing stored and nothing found agree with each other, so there is nothing to write.
  EXPECT_FALSE(check_index(missing.index, nowhere).changed);
  const CheckedIndex emptied = check_index(fixtures() / "older-index" / "flights" / "index.json", nowhere);
  EXPECT_TRUE(emptied.entries.empty());
  EXPECT_TRUE(emptied.changed);
}

TEST(IndexFile, StoredEntriesStandForTheirFlights) {
  Logbook logbook("older-index");
  Entry kept;
  kept.id = "20251214-081500";
  kept.callsign = "KEPT";
  Entry gone;
  gone.id = "20251201-000000";  // its file was deleted
  // The stored index is wrong in four ways: an entry without a file, an entry given twice, two
  // flights missing and the order not newest first. The check has to put all of them right in one
  // go.
  ASSERT_FALSE(save_index(logbook.index, {gone, kept, kept}));

  const CheckedIndex checked = check_index(logbook.index, logbook.flights);
  EXPECT_TRUE(checked.changed);
  ASSERT_EQ(checked.entries.size(), 3u);
  EXPECT_EQ(checked.entries[0].callsign, "KEPT");  // not read again from its file
  // This flight and the next weren't in the stored index, so they are read from their files. The
  // order is by id, newest first.
  EXPECT_EQ(checked.entries[1].id, "20251213-101500");
  EXPECT_EQ(checked.entries[2].id, "20251212-090000");

  ASSERT_FALSE(save_index(logbook.index, checked.entries));
  EXPECT_FALSE(check_index(logbook.index, logbook.flights).changed);
}

TEST(IndexFile, FlightFilesByTheirIds) {
  Logbook logbook("older-index");
  // Goes by the file names alone: the flight that was cut short is listed although it can't be
  // read, and index.json isn't taken for a flight.
  EXPECT_EQ(flight_ids_in(logbook.flights), (std::vector<std::string>{"20251214-081500", "20251213-101500",
                                                                      "20251212-090000", "20251210-000000"}));
  EXPECT_TRUE(read_flight_file(logbook.flights, "20251213-101500"));
  EXPECT_FALSE(read_flight_file(logbook.flights, "20251210-000000"));  // cut short
  EXPECT_FALSE(read_flight_file(logbook.flights, "20251201-000000"));
  // A folder under a flight's name is no flight, and the index is made without it.
  fs::create_directories(logbook.flights / "20251215-000000.json" / "inside");
  EXPECT_FALSE(read_flight_file(logbook.flights, "20251215-000000"));
  EXPECT_EQ(check_index(logbook.index, logbook.flights).entries.size(), 3u);
}

TEST(IndexEntry, WritesEachMemberByItsRule) {
  EXPECT_EQ(
      rec::to_text(Entry{}),
      R"({"id":"","callsign":null,"aircraft":null,"model":null,"registration":null,"sim":null,"from":null,)"
      R"("to":null,"started":0.0,"takeoff":null,"touchdown":null,"stopped":0.0,"distanceNm":0.0,)"
      R"("maxAltitudeFt":null,"fuelKg":null,"landingFpm":null,"landingG":null,"landingScore":null,)"
      R"("bounces":0,"touchAndGoes":0,"airS":null,"track":[],"spedUp":false,"slewed":false,)"
      R"("rateUnknown":false})");
  // These members are left out of the text while unset, as the entry above shows. Once set they
  // are written even when zero, so a 0 and a missing figure stay apart. crashed is written when
  // true.
  Entry zeros;
  zeros.nightS = 0.0;
  zeros.nightLandings = 0;
  zeros.utcOffsetMin = 0;
  zeros.crashed = true;
  zeros.note = Note{};
  const std::string text = rec::to_text(zeros);
  EXPECT_EQ(text.substr(text.find(R"("rateUnknown")")),
            R"("rateUnknown":false,"nightS":0.0,"nightLandings":0,"crashed":true,"note":{"text":""},)"
            R"("utcOffsetMin":0})");

  // The value has to match the text member for member, but not in order: nlohmann::json sorts its
  // keys, so airS comes first here while the text starts with id.
  const nlohmann::json value = zeros.to_value();
  EXPECT_EQ(value, nlohmann::json::parse(text));
  EXPECT_EQ(value.begin().key(), "airS");
}

// The entry's own writer takes a short cut for most reals; it must give what the declaration gives.
TEST(IndexEntry, OwnWriterMatchesTheDeclaration) {
  // Both zeros, numbers on either side of where an exponent comes in, the smallest positive
  // double, sums that need all their digits, and NaN and infinity, for which JSON has no number.
  const double reals[] = {0.0,
                          -0.0,
                          1e-5,
                          0.0001,
                          -0.00012345,
                          51.4775,
                          -0.461389,
                          1765700100.5,
                          999999999.9999,
                          1e9,
                          123456789.1234567,
                          1e15,
                          1e16,
                          -1234.5,
                          5e-324,
                          0.1 + 0.2,
                          2204.622621848776,
                          std::numeric_limits<double>::quiet_NaN(),
                          -std::numeric_limits<double>::infinity()};
  Entry full;
  full.id = "20251214-081500";
  // The quotes and the line break have to be escaped in the same way by both writers.
  full.callsign = "A \"quoted\"\n name";
  full.from.emplace().code = "EGLL";
  // Copied before iata is set, so one place is written without it and the other with it.
  full.to = full.from;
  full.to->iata = "LHR";
  full.landingScore = 0;
  full.group = GroupRef{.id = "g", .letter = "A", .mode = "joint"};
  full.xp = FlightXp{.xp = 3, .parts = {nlohmann::ordered_json::object()}, .levelUp = 2};
  full.againstPlan = AgainstPlan{};
  full.againstPlan->units = Units::lb;
  full.nightS = 0.5;
  // The largest unsigned 32-bit value; a writer that went through a signed type would show it as
  // negative.
  full.nightLandings = 4294967295u;
  full.imported = Imported{};
  full.crashed = true;
  full.note = Note{.text = "", .friends = true};
  // The smallest 32-bit int, written as a subtraction because 2147483648 itself doesn't fit an
  // int.
  full.utcOffsetMin = -2147483647 - 1;
  for (double v : reals) {
    // The same value goes through plain, optional, nested and list members, as each may be written
    // by a different piece of code.
    full.started = full.stopped = full.distanceNm = v;
    full.takeoff = full.airS = v;
    full.from->latitude = v;
    full.againstPlan->fuelLeft = v;
    full.track = {{v, -v}, {1, v}};
    std::string own;
    full.serialize(own);
    EXPECT_EQ(own, rec::to_text(full)) << v;
  }
  std::string own;
  Entry{}.serialize(own);
  EXPECT_EQ(own, rec::to_text(Entry{}));
}

TEST(IndexEntry, ReadsWhatTheRulesAllow) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"(["20251214-081500"])", R"({"id":"20251214-081500","callsign":null,)"},
      {R"({"later":{"deep":[1,{"x":null}]},"id":"a"})", R"({"id":"a",)"},
      {R"({"started":3,"track":[[1,2]],"bounces":2})", R"("started":3.0,)"},
      {R"({"againstPlan":{"units":{"lb":null}}})", R"("againstPlan":{"units":"lb","enrouteS":null,)"},
  };
  for (const auto& [text, part] : cases) {
    // Read and written again, so the part looked for shows both that the text was accepted and
    // what was made of it. An array fills the members by position, unknown members are skipped,
    // and a whole number is good enough for a real.
    const std::string back = rec::to_text(deserialize_entry(text));
    EXPECT_NE(back.find(part), std::string::npos) << text << "\n" << back;
  }
  // An array may stop early; the members it doesn't reach keep their defaults, so an empty one
  // gives an empty entry.
  EXPECT_EQ(rec::to_text(deserialize_entry("[]")), rec::to_text(Entry{}));

  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"({"id":"a","id":"a"})", "duplicate field `id` at line 1 column 14"},
      {R"({"bounces":null})", "invalid type: null, expected u32 at line 1 column 15"},
      {R"({"bounces":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 13"},
      {R"({"track":[[1,2,3]]})", "trailing characters at line 1 column 16"},
      {R"({"againstPlan":{"units":"LB"}})",
       "unknown variant `LB`, expected `kg` or `lb` at line 1 column 28"},
      {"7", "invalid type: integer `7`, expected struct Entry at line 1 column 1"},
  };
  // The whole message is compared, position included. Columns count from 1 and point to the last
  // character read: in the first case the second `id` with its quotes ends at column 14.
  for (const auto& [text, message] : refused) EXPECT_EQ(refusal<Entry>(text), message) << text;
  EXPECT_EQ(refusal<Index>("true"), "invalid type: boolean `true`, expected struct Index at line 1 column 4");
}

TEST(SettingsFile, MissingOrDamagedMeansAutomatic) {
  tbn::testing::TempDir dir;
  const fs::path path = dir.path() / "logbook.json";
  const std::pair<std::string_view, bool> cases[] = {
      {"{}", true}, {R"({"auto":false})", false}, {"[false]", false}, {R"({"auto":null})", true}, {"", true},
  };
  // There is no file yet at this point.
  EXPECT_TRUE(load_settings(path).autoLog);
  // Anything short of a clear false leaves flights being logged by themselves: a null and an empty
  // file both do. The array form of the settings is read as well.
  for (const auto& [text, automatic] : cases) {
    write(path, text);
    EXPECT_EQ(load_settings(path).autoLog, automatic) << text;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "logbook.bad.json"));
  ASSERT_FALSE(save_settings(path, Settings{.autoLog = false}));
  EXPECT_EQ(read(path), R"({"auto":false})");
}

TEST(UpcomingFile, WrittenReadAndRemoved) {
  tbn::testing::TempDir dir;
  const fs::path path = dir.path() / "upcoming.json";
  EXPECT_FALSE(load_upcoming(path));
  ASSERT_FALSE(
      save_upcoming(path, Upcoming{.key = "20251214-081500", .plan = std::nullopt, .note = std::nullopt}));
  // Empty members are written as null instead of being left out.
  EXPECT_EQ(read(path), R"({"key":"20251214-081500","plan":null,"note":null})");

  const Upcoming set_up{.key = "20251214-081500", .plan = "plan-77", .note = Note{"Boarding", true}};
  ASSERT_FALSE(save_upcoming(path, set_up));
  EXPECT_EQ(read(path),
            R"({"key":"20251214-081500","plan":"plan-77","note":{"text":"Boarding","friends":true}})");
  EXPECT_EQ(load_upcoming(path)->note->text, "Boarding");

  // The key is fine but the note isn't one, and that is enough to give up the whole file. It stays
  // where it is and no copy is put aside.
  write(path, R"({"key":"x","note":7})");
  EXPECT_FALSE(load_upcoming(path));
  EXPECT_FALSE(fs::exists(dir.path() / "upcoming.bad.json"));
  // Saving nothing removes the file, and doing so again is no failure, so callers needn't check
  // whether it exists.
  ASSERT_FALSE(save_upcoming(path, std::nullopt));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(save_upcoming(path, std::nullopt));  // already gone
}

TEST(IndexFile, FailedSavesAreLogged) {
  tbn::testing::TempDir dir;
  // A path below a plain file can't be created by any user, so the saves fail even where the tests
  // run with full rights.
  write(dir.path() / "file", "");
  const fs::path blocked = dir.path() / "file" / "x.json";  // its folder is a file
  log::Capture logged;
  EXPECT_TRUE(save_index(blocked, {}));
  EXPECT_TRUE(save_settings(blocked, {}));
  EXPECT_TRUE(save_upcoming(blocked, Upcoming{}));
  EXPECT_TRUE(logged.contains("logbook: can't save the index: "));
  EXPECT_TRUE(logged.contains("logbook: can't save its settings: "));
  // This message names the path, where the two above name what was being saved.
  EXPECT_TRUE(logged.contains("logbook: can't save " + blocked.string() + ": "));
}

// ---------------------------------------------------------------------------------------------
// Entries made from flights

Point at(double lat, double lon, double t = 0, double gs = 0) {
  // The tracks are judged by place alone, so time and speed may be left at 0; the tests against a
  // plan pass both.
  return {.t = t, .lat = lat, .lon = lon, .alt = 0, .gnd = 0, .gs = gs};
}

TEST(IndexEntry, SimplifiedTrack) {
  using Track = std::vector<TrackPair>;
  EXPECT_EQ(simplified_track({}), Track{});
  EXPECT_EQ(simplified_track({at(51.47751, -0.461389)}), (Track{{51.4775, -0.4614}}));
  // Places are rounded to four decimals with halves going away from zero, so -2.00005 becomes
  // -2.0001. Two points have nothing between them to leave out, so both stay.
  EXPECT_EQ(simplified_track({at(1.00004, 2), at(-1.00006, -2.00005)}),
            (Track{{1.0, 2.0}, {-1.0001, -2.0001}}));

  // Three points with the middle one on the segment; a straight line of a hundred.
  EXPECT_EQ(simplified_track({at(0, 0), at(1, 1), at(2, 2)}), (Track{{0, 0}, {2, 2}}));
  std::vector<Point> line;
  for (int i = 0; i < 100; ++i) line.push_back(at(40 + i * 0.01, 10 + i * 0.02));
  // All 98 points between the ends lie on the line, apart from rounding in the sums, and are
  // dropped.
  EXPECT_EQ(simplified_track(line).size(), 2u);

  // The tolerance is never below 0.0002 degrees, however short the track.
  EXPECT_EQ(simplified_track({at(0, 0), at(0.00019, 0.0005), at(0, 0.001)}).size(), 2u);
  // 1/600 of a span of 0.001 degrees would be far less than 0.0002, so the lower bound decides:
  // 0.00021 off the line is kept, 0.00019 isn't.
  EXPECT_EQ(simplified_track({at(0, 0), at(0.00021, 0.0005), at(0, 0.001)}).size(), 3u);
  // Above it, 1/600 of the larger span: 6 degrees wide keeps a point 0.011 off the line, not 0.009.
  EXPECT_EQ(simplified_track({at(0, 0), at(0.009, 3), at(0, 6)}).size(), 2u);
  EXPECT_EQ(simplified_track({at(0, 0), at(0.011, 3), at(0, 6)}).size(), 3u);

  // Across the 180th meridian the track keeps its shape and its longitudes.
  EXPECT_EQ(simplified_track({at(10, 179.5), at(10.4, 179.9), at(10.6, -179.9), at(11, -179.5)}),
            (Track{{10, 179.5}, {11, -179.5}}));
}

// A flight with its plan, with round times so that the differences can be worked out by hand. The
// tests change single members of a fresh copy.
Logged planned_flight(std::string units) {
  Logged f;
  f.id = "20251214-081500";
  f.started = 10'000;
  f.ended = 20'000;
  f.takeoff = Fix{.t = 11'000, .lat = 0, .lon = 0};
  f.touchdown.emplace().t = 18'000;
  f.parked = 19'000;
  f.fuelEndKg = 1000;
  // Off blocks is the first point at a speed of 1 or more: 0.9 at 10,500 doesn't count, 1.0 at
  // 10,800 does.
  f.points = {at(0, 0, 9'000, 0), at(0, 0, 10'500, 0.9), at(0, 0, 10'800, 1.0), at(0, 0, 11'500, 200)};
  Planned& plan = f.planned.emplace();
  plan.units = std::move(units);
  plan.out = 10'700;
  plan.in = 19'500;
  plan.fuelLanding = 2500;
  return f;
}

TEST(AgainstPlan, ComparesTheFlightWithItsPlan) {
  // Planned block time is 19,500 less 10,700, so 8800; the real one runs from off blocks to
  // parked, 19,000 less 10,800, so 8200. The 1000 kg left become 2204.6 lb to match the plan's
  // units, while the planned fuel is already in them and stays 2500.
  const auto against = against_plan_of(planned_flight("lb"), 6400);
  ASSERT_TRUE(against);
  EXPECT_EQ(rec::to_text(*against),
            R"({"units":"lb","enrouteS":null,"airS":6400.0,"blockPlannedS":8800.0,"blockS":8200.0,)"
            R"("outPlanned":10700.0,"out":10800.0,"inPlanned":19500.0,"in":19000.0,"fuelPlanned":2500.0,)"
            R"("fuelLeft":2204.622621848776})");
  EXPECT_EQ(against->to_value()["units"], "lb");

  // Plan units in capitals count as kilograms.
  EXPECT_EQ(against_plan_of(planned_flight("LB"), std::nullopt)->fuelLeft, 1000.0);

  Logged far = planned_flight("kg");
  far.planned->out = 10'800 - 13 * 3600;  // 13 hours from the flight's off-block time
  // A block time given by the plan is used as it is, so it remains even when the plan's own times
  // are too far off to compare.
  far.planned->blockS = 7200;
  // Without a time of parking there is no arrival and no real block time, and without an end
  // figure no fuel left; each stays empty instead of being worked out from something else.
  far.parked.reset();
  far.fuelEndKg.reset();
  const auto apart = against_plan_of(far, std::nullopt);
  EXPECT_FALSE(apart->outPlanned);
  EXPECT_EQ(apart->out, 10'800.0);
  EXPECT_EQ(apart->blockPlannedS, 7200.0);
  EXPECT_FALSE(apart->in);
  EXPECT_FALSE(apart->inPlanned);
  EXPECT_FALSE(apart->blockS);
  EXPECT_FALSE(apart->fuelLeft);

  // Moving before the recording began: off blocks when it began. Never taking off: no off-block time.
  Logged early = planned_flight("kg");
  early.points[1].gs = 3;
  // Later than the first point but before the recording's start at 10,000, so the start is used in
  // its place.
  early.points[1].t = 9'500;
  EXPECT_EQ(against_plan_of(early, std::nullopt)->out, 10'000.0);
  Logged still = planned_flight("kg");
  // No point reaches a speed of 1, so the start of the recording stands in, as long as there was a
  // takeoff to show that the aircraft did leave.
  for (auto& p : still.points) p.gs = 0;
  EXPECT_EQ(against_plan_of(still, std::nullopt)->out, 10'000.0);
  still.takeoff.reset();
  EXPECT_FALSE(against_plan_of(still, std::nullopt)->out);

  // A comparison needs both a landing and a plan; with either missing there is none at all, not
  // one with empty members.
  Logged unlanded = planned_flight("kg");
  unlanded.touchdown.reset();
  EXPECT_FALSE(against_plan_of(unlanded, 1));
  Logged unplanned = planned_flight("kg");
  unplanned.planned.reset();
  EXPECT_FALSE(against_plan_of(unplanned, 1));
}

TEST(IndexEntry, MadeFromTheFlight) {
  Logged f = planned_flight("kg");
  f.fuelStartKg = 1001;  // 1 kg used is not enough to count
  f.maxRate = 1.05;
  // The pause lies within the time in the air and is taken off it: 18,000 less 11,000 less 600
  // gives 6400 s.
  f.pauses = {{12'000, 12'600}};
  Entry e = entry_of(f);
  EXPECT_FALSE(e.fuelKg);
  EXPECT_FALSE(e.spedUp);
  // The time of parking goes before the time the recording ended, 20,000, which is used further
  // down once parked is gone.
  EXPECT_EQ(e.stopped, 19'000.0);
  EXPECT_EQ(e.airS, 18'000.0 - 11'000 - 600);
  EXPECT_EQ(e.againstPlan->airS, e.airS);
  EXPECT_FALSE(e.crashed);

  f.fuelStartKg = 1001.5;
  f.maxRate = 1.06;
  f.parked.reset();
  // The import's own fuel figure is a fallback: 1.5 kg worked out from the flight goes before its
  // 300, which is used once the end figure is gone.
  f.imported.emplace().fuelKg = 300;
  e = entry_of(f);
  EXPECT_EQ(e.fuelKg, 1.5);
  EXPECT_TRUE(e.spedUp);
  EXPECT_EQ(e.stopped, 20'000.0);
  f.fuelEndKg.reset();
  EXPECT_EQ(entry_of(f).fuelKg, 300.0);

  // The stored score stands; without one the landing report's is taken, and an import has none.
  f.imported.reset();
  f.landingScore = 12;
  EXPECT_EQ(entry_of(f).landingScore, 12u);
  f.landingScore.reset();
  // The next line dereferences the report, so the flight has to have one.
  ASSERT_TRUE(landing_report_items(f));
  EXPECT_EQ(entry_of(f).landingScore, landing_report_items(f)->score);
  f.imported = Imported{};
  EXPECT_FALSE(entry_of(f).landingScore);
}

}  // namespace
