// The import's steps one at a time: the batch record, tying pictures to flights, the ends' airports,
// the reasons a flight is held, and the flight built from a record read again.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/helpers.h"
#include "transfer/import_build.h"
#include "transfer/import_gather.h"
#include "transfer/import_preview.h"
#include "transfer/imports_file.h"

namespace tbn::transfer {
namespace {

// Passed as the current time wherever a time's plausibility is judged. It lies about 417 days
// after kT0, so flights at kT0 are well in the past.
constexpr double kNow = 1765800000;
constexpr double kT0 = 1729765800;

TEST(ImportsFile, ReadsLenientlyAndCountsNothingElse) {
  // A batch may be an array, read by position (id, from, file, at, done, flights, shots,
  // shotBytes), or an object, read by key. Unknown keys such as "new" and "later" are skipped, and
  // a null time reads as 0.
  const auto read = parse_batches(
      R"({"batches":[["5","csv","a.csv",1.5,false,["20241024-103000"],[],7],)"
      R"({"id":"6","new":{"x":[1]},"at":null,"done":true}],"later":0})");
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].id, "5");
  EXPECT_EQ(read[0].flights, std::vector<std::string>{"20241024-103000"});
  EXPECT_EQ(read[0].shotBytes, 7u);
  EXPECT_EQ(read[1].at, 0);
  EXPECT_TRUE(read[1].done);
  // Broken JSON, a wrong outer type and a numeric id all give an empty list here; this reader has
  // no way to tell them from a file with no batches.
  for (const char* empty : {"", "{", "[]", R"({"batches":{}})", R"({"batches":[{"id":5}]})", "{}"}) {
    EXPECT_TRUE(parse_batches(empty).empty()) << empty;
  }
}

TEST(ImportsFile, AKeyTwiceOrAWrongTypeRefusesTheWholeFile) {
  const std::string good = R"({"id":"1","done":true})";
  // Each fault follows a good batch, so an empty result shows that the good one isn't kept on its
  // own. Null is refused for shots and inside an array, although it passes for "at".
  for (const char* fault : {R"({"id":"2","id":"2"})", R"({"done":"yes"})", R"({"flights":[1]})",
                            R"({"shots":null})", R"({"shotBytes":-1})", R"({"at":"now"})", R"(["3",null])"}) {
    const auto read = parse_stored_batches(R"({"batches":[)" + good + "," + fault + "]}");
    // parse_stored_batches reports the fault, so a caller can tell a damaged file from an empty
    // one; parse_batches turns the same fault into an empty list.
    EXPECT_FALSE(read.ok()) << fault;
    EXPECT_TRUE(parse_batches(R"({"batches":[)" + good + "," + fault + "]}").empty()) << fault;
  }
  // An array may stop early: the fields after "csv" keep their defaults, so done is false.
  const auto read = parse_stored_batches(R"({"batches":[)" + good + R"(,["3","csv"]]})");
  ASSERT_TRUE(read.ok()) << read.sentence();
  ASSERT_EQ(read.value().size(), 2u);
  EXPECT_EQ(read.value()[1].from, "csv");
  EXPECT_FALSE(read.value()[1].done);
}

TEST(ImportsFile, OnlyIdsOfTheirOwnFormNameFiles) {
  Batch batch;
  // These ids become file names, so anything that could lead to another folder must be filtered
  // out. A valid id with "/.." behind it fails too, as the whole text has to fit the form.
  batch.flights = {"20241024-103000", "../../x", "", "20241024-103000/..", "/etc/passwd", "20241024-113000"};
  batch.shots = {"1700000000001", "../../x", "", "17a", "-1"};
  EXPECT_EQ(batch_flight_ids(batch), (std::vector<std::string>{"20241024-103000", "20241024-113000"}));
  EXPECT_EQ(batch_shot_ids(batch), std::vector<std::string>{"1700000000001"});
}

TEST(ImportsFile, BatchIdsSkipThoseStored) {
  std::vector<Batch> stored(3);
  stored[0].id = "1000001";
  stored[1].id = "1000000";
  stored[2].id = "7";
  // The id is the time in milliseconds, raised until it is free: 1000.0 s gives 1000000, which is
  // stored, as is 1000001, so 1000002 is next. For 1000.5 the first try, 1000500, is free.
  EXPECT_EQ(next_batch_id(stored, 1000.0), "1000002");
  EXPECT_EQ(next_batch_id(stored, 1000.5), "1000500");
  // Times outside the range are clamped: below zero to 0, and far above to the largest 64-bit
  // unsigned number.
  EXPECT_EQ(next_batch_id({}, -3), "0");
  EXPECT_EQ(next_batch_id({}, 1e30), "18446744073709551615");
}

TEST(ImportsFile, ViewsListFinishedImportsNewestFirstWithTheFlightsStillIn) {
  std::vector<Batch> batches(3);
  batches[0] = {"1", "csv", "a.csv", 10, true, {"x", "y"}, {"s"}, 5};
  batches[1] = {"2", "volanta", "b.zip", 20, true, {"z"}, {}, 0};
  // The newest of the three, but unfinished, so it must not show up in the views.
  batches[2] = {"3", "volanta", "c.zip", 30, false, {}, {}, 0};
  std::vector<logbook::Entry> entries(2);
  entries[0].imported = logbook::Imported{"csv", 10, "1", "a.csv", {}, {}, {}};
  entries[1].imported = logbook::Imported{"csv", 10, "1", "a.csv", {}, {}, {}};
  // Flights are counted from the logbook entries that name the batch, not from the batch's own
  // list; batch 2 lists "z" and still shows 0. Pictures are counted from the batch itself.
  const auto views = batch_views(batches, entries);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].id, "2");
  EXPECT_EQ(views[0].flights, 0u) << "its flight was deleted on its own";
  EXPECT_EQ(views[1].flights, 2u);
  EXPECT_EQ(views[1].shots, 1u);
}

Candidate with(std::vector<std::string> pictures, std::optional<std::string> id = std::nullopt) {
  Candidate candidate;
  candidate.record.pictures = std::move(pictures);
  candidate.record.id = std::move(id);
  return candidate;
}

TEST(TyingPictures, ByReferenceThenIdThenLink) {
  // The order matters: the first flight links to b.png before the fourth names it plainly, so a
  // single pass from top to bottom would tie it to the wrong one.
  std::vector<Candidate> candidates = {
      with({"https://cdn.example/x/b.png?w=2", "//cdn.example/e.png"}),
      with({"Screenshots\\A.PNG", "c.png?size=2"}),
      with({"d.png"}, "flight-77"),
      with({"b.png"}),
      with({}, "short"),
  };
  const std::vector<SourceEntry> entries = {
      {"screenshots/a.png", 1}, {"pics/b.png", 2}, {"c.png", 3},           {"flights/FLIGHT-77/z.jpg", 4},
      {"x/flight-77-1.jpg", 5}, {"e.png", 6},      {"short/q.png", 7},    {"notes.txt", 8},
  };
  // Kinds belong to entries by index. notes.txt is the one that is no picture, so it must not
  // count as left over.
  std::vector<ExportFileKind> kinds(entries.size(), ExportFileKind::Picture);
  kinds[7] = ExportFileKind::Other;
  EXPECT_EQ(tie_pictures(candidates, entries, kinds), 1u) << "short/q.png: an id of 5 ties nothing";
  EXPECT_EQ(candidates[0].shots, std::vector<std::size_t>{5}) << "a link ties only what nothing else did";
  // "Screenshots\A.PNG" finds screenshots/a.png because slashes and case are evened out, and the
  // query behind c.png is ignored.
  EXPECT_EQ(candidates[1].shots, (std::vector<std::size_t>{0, 2}));
  // Neither file is named by the record. The id ties both, once as a folder in other capitals and
  // once as the start of a file name.
  EXPECT_EQ(candidates[2].shots, (std::vector<std::size_t>{3, 4}));
  EXPECT_EQ(candidates[3].shots, std::vector<std::size_t>{1}) << "a plain reference beats an earlier link";
  count_links(candidates, entries, kinds);
  // Both web addresses count, even though e.png was tied through one of them.
  EXPECT_EQ(candidates[0].links, 2u);
  EXPECT_EQ(candidates[2].links, 1u) << "d.png names no picture of the source";
  EXPECT_EQ(candidates[1].links, 0u);
}

TEST(TyingPictures, TheEarliestFlightOfTheSameReferenceWins) {
  // All three references fit the one picture, the third by its full path. A longer match gives no
  // advantage; the position in the list decides.
  std::vector<Candidate> candidates = {with({"b/a.png"}), with({"a.png"}), with({"x/b/a.png"})};
  const std::vector<SourceEntry> entries = {{"x/b/a.png", 1}};
  const std::vector<ExportFileKind> kinds = {ExportFileKind::Picture};
  tie_pictures(candidates, entries, kinds);
  EXPECT_EQ(candidates[0].shots.size(), 1u);
}

TEST(EndPlaces, CodeIataPositionAndNearest) {
  CodeTable codes;
  airports::Place heathrow{"EGLL", "LHR", "Heathrow", "London", 51.4706, -0.461941};
  codes["EGLL"] = airports::AirportFacts{heathrow, std::nullopt, std::nullopt};
  IataTable iata{{"LHR", heathrow}};
  const NearestAirport nearest = [&](double, double) { return heathrow; };
  const auto resolve = [&](std::optional<std::string> code, std::optional<double> lat, std::optional<double> lon) {
    // Each case passes the same name, "Given", so code and position alone make the difference.
    return resolve_end_place(codes, iata, RecordAirport{lat, lon, code, std::string("Given")}, nearest);
  };
  EXPECT_EQ(resolve("egll", std::nullopt, std::nullopt), heathrow);
  EXPECT_EQ(resolve("LHR", std::nullopt, std::nullopt), heathrow);
  const auto far = resolve("EGLL", 52.1, -0.46);  // about 38 nm north
  ASSERT_TRUE(far);
  EXPECT_EQ(far->code, "EGLL");
  // The position in the record is too far from the table's airport, so the record's wins and the
  // IATA code, which belongs to the other place, is left out.
  EXPECT_EQ(far->latitude, 52.1);
  EXPECT_FALSE(far->iata);
  // 51.5 is about 1.8 nm north of the airport and 51.7 about 13.8 nm, on either side of the limit.
  EXPECT_EQ(resolve(std::nullopt, 51.5, -0.46), heathrow) << "within 5 nm, no code";
  EXPECT_FALSE(resolve(std::nullopt, 51.7, -0.46)) << "beyond 5 nm, no code";
  // A code that is given but unknown isn't replaced by the airport next to it; with a position it
  // still makes a place.
  EXPECT_EQ(resolve("XXXX", 51.47, -0.46)->code, "XXXX") << "near, but another code";
  EXPECT_EQ(resolve("EGLL", 0, 0), heathrow) << "0, 0 is no position";
  EXPECT_FALSE(resolve("ZZZZ", std::nullopt, std::nullopt));
}

TEST(HeldFlights, StatusThenAirTime) {
  const auto held = [](std::optional<std::string> status, std::optional<double> air, std::optional<double> nm) {
    FlightRecord record;
    record.status = std::move(status);
    record.airS = air;
    record.distanceNm = nm;
    return held_reason(record);
  };
  // A completed status settles it, so 10 seconds in the air no longer matter. Case and hyphens are
  // ignored in the comparison.
  EXPECT_FALSE(held("Completed", 10, std::nullopt));
  EXPECT_FALSE(held("com-pleted", std::nullopt, std::nullopt));
  // The status must match as a whole; one that merely contains "completed" holds the flight,
  // however long it was.
  EXPECT_EQ(held("Not completed", 3600, 1), "Not completed in Volanta");
  EXPECT_EQ(held("Planned", std::nullopt, std::nullopt), "Planned in Volanta");
  // A status without letters says nothing, so the air time decides: 20 seconds are under the 30
  // required.
  EXPECT_EQ(held("12-3", 20, std::nullopt), "Under half a minute in the air");
  EXPECT_EQ(held("Abgebrochen \u00e9", 3600, std::nullopt), "Abgebrochen \u00e9 in Volanta");
  // With no status at all, 20 seconds with 1 nm covered aren't held, nor is a record that knows
  // none of the three values.
  EXPECT_FALSE(held(std::nullopt, 20, 1));
  EXPECT_FALSE(held(std::nullopt, std::nullopt, std::nullopt));
}

// Longitude stays at 8, so tracks run along a meridian, where a sixtieth of a degree of latitude
// is one nautical mile.
RecordPoint point(double t, double alt, double gs = 250, double lat = 47) {
  return RecordPoint{t, lat, 8, alt, 0, gs};
}

TEST(ImportedTrack, CleanedThenThinned) {
  const double nan = std::nan("");
  // Six points out of order. The one at 70000 and the one near 0, 90 are dropped, as is the second
  // at +60, leaving +0, +30 and +60. Sorting must keep the order of equal times, or the wrong one
  // of the two at +60 would stay.
  const auto cleaned = cleaned_track({point(kT0 + 60, 100, nan, 47 + 1.0 / 60), point(kT0, 100, 0),
                                      point(kT0 + 60, 900), point(kT0 + 30, 100, nan), point(kT0 + 5, 70000),
                                      RecordPoint{kT0 + 7, 0.001, 90.001, 100, 0, 1}});
  ASSERT_EQ(cleaned.size(), 3u);
  EXPECT_EQ(cleaned[1].t, kT0 + 30);
  EXPECT_EQ(cleaned[1].gs, 60) << "1 nm in 60 s between its neighbours";
  EXPECT_EQ(cleaned[2].alt, 100) << "of two points at one time the first stays";

  std::vector<logbook::Point> cruise;
  // The height swings between 30000 and 30020 at every step. So small a change must not save a
  // point, and one every 20 seconds remains.
  for (int s = 0; s <= 100; s += 2) cruise.push_back({kT0 + s, 47, 8, 30000 + (s % 4) * 10.0, 0, 450});
  std::vector<double> times;
  for (const auto& p : thinned_track(cruise)) times.push_back(p.t - kT0);
  EXPECT_EQ(times, (std::vector<double>{0, 20, 40, 60, 80, 100}));
  // Four points within 5 seconds, where cruise spacing would keep just the ends.
  const auto climb = thinned_track({{kT0, 47, 8, 30, 0, 0}, {kT0 + 3, 47, 8, 60, 0, 0}, {kT0 + 4, 47, 8, 62, 0, 0},
                                    {kT0 + 5, 47, 8, 64, 0, 0}});
  EXPECT_EQ(climb.size(), 3u) << "leaving the ground is kept";
}

TEST(ImportedFlight, DatedByItsTrackAloneIsStillTheSameFlight) {
  FlightRecord record;
  record.id = "v-9";
  record.track = {point(kT0, 0, 0), point(kT0 + 600, 5000), point(kT0 + 1200, 0, 0)};
  record.airS = 1100;
  Candidate candidate;
  candidate.record = record;
  // The start must be taken before the track is cleared, as this record has no other time. The
  // candidate then goes on without its points, and the full record is found again by its position
  // in records.
  candidate.start = record_start(record);
  candidate.record.track.clear();
  std::vector<ReadRow> records = {std::string("refused"), record};
  candidate.position = 1;
  const logbook::Imported marker{"volanta", kNow, "42", "export.json", {}, {}, {}};
  const auto flight = build_imported_flight(records, candidate, marker, kNow);
  ASSERT_TRUE(flight);
  EXPECT_EQ(flight->started, kT0);
  EXPECT_EQ(flight->imported->batch, "42");
  EXPECT_EQ(flight->imported->key, "v-9");
  // The air time is the record's own 1100 seconds, not the 1200 its track spans.
  EXPECT_EQ(flight->imported->airS, 1100);
  EXPECT_EQ(flight->points.size(), 3u);
  // The first build took the record out of the list, so the same call now finds nothing. The next
  // case needs a fresh list for that reason.
  EXPECT_FALSE(build_imported_flight(records, candidate, marker, kNow)) << "a record is taken once";

  std::vector<ReadRow> changed = {std::string("refused"), record};
  std::get<FlightRecord>(changed[1]).id = "v-10";
  EXPECT_FALSE(build_imported_flight(changed, candidate, marker, kNow)) << "its key changed";
  // A position past the end of the list gives no flight and must not be read.
  candidate.position = 5;
  EXPECT_FALSE(build_imported_flight(records, candidate, marker, kNow));
}

TEST(ImportedFlight, EndsFromTheRecordElseThePlaces) {
  FlightRecord record;
  record.takeoff = kT0;
  record.landing = kNow + 3 * 86400;  // ahead of any plausible time
  record.arrival = kT0 + 3600;
  record.landingFpm = 12000;
  // Like the landing rate of 12000, this is beyond what is believed and is dropped; a fuel use of
  // 0 counts as not known.
  record.distanceNm = 25000;
  record.fuelUsed = 0;
  // A single point at 0, 0 is no position, so the flight has no track and its ends must come from
  // the airports found.
  record.track = {RecordPoint{kT0, 0, 0, 100, 0, 1}};
  Candidate candidate;
  candidate.record = record;
  candidate.start = record_start(record);
  candidate.departure = airports::Place{"EGLL", {}, {}, {}, 51.47, -0.46};
  candidate.arrival = airports::Place{"LFPG", {}, {}, {}, 49.01, 2.55};
  std::vector<ReadRow> records = {record};
  const auto flight = build_imported_flight(records, candidate, {}, kNow);
  ASSERT_TRUE(flight);
  EXPECT_TRUE(flight->points.empty());
  ASSERT_TRUE(flight->takeoff);
  EXPECT_EQ(flight->takeoff->lat, 51.47);
  ASSERT_TRUE(flight->touchdown) << "on blocks with a landing rate stands in";
  // The landing ahead of kNow is rejected, so the arrival an hour after takeoff becomes the
  // touchdown, which also gives the air time of 3600.
  EXPECT_EQ(flight->touchdown->t, kT0 + 3600);
  EXPECT_EQ(flight->touchdown->lat, 49.01);
  EXPECT_FALSE(flight->touchdown->rateFpm);
  // With the stated distance rejected, the one between the two airports is used, rounded to a
  // tenth of a mile.
  EXPECT_EQ(flight->distanceNm, std::round(distance_nm(51.47, -0.46, 49.01, 2.55) * 10) / 10);
  EXPECT_FALSE(flight->imported->fuelKg);
  EXPECT_EQ(flight->imported->airS, 3600);
}

}  // namespace
}  // namespace tbn::transfer
