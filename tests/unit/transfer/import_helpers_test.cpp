/*
 * Takes the small steps of an import one by one: filtering track points, marking duplicate rows,
 * building preview rows, sorting source entries into kinds, and pulling pictures, landings and
 * numbers out of loose JSON or text. Inputs are built in memory by small helpers, and only the
 * entry-size checks touch the disk, in a temp folder. The point filters edit the vector they are
 * given, so a check reads that same vector afterwards. The duplicate test chains several steps:
 * logbook keys feed the marks, the marks feed the routes, and both feed the preview. Marks belong
 * to rows by index alone, so the two lists must grow together.
 */
#include "transfer/import_helpers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/helpers.h"
#include "support/temp_dir.h"
#include "transfer/import_record_lists.h"

namespace tbn::transfer {
namespace {

namespace fs = std::filesystem;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kNow = static_cast<double>(days_from_civil(2026, 12, 15)) * 86400 + 12 * 3600;
// Midnight exactly, as whole days times 86400 leave no time of day. It serves as the fallback
// start of a row that knows only its day.
const double kApril3 = static_cast<double>(days_from_civil(2026, 4, 3)) * 86400;

// The default height of 1000 is an accepted one, so a case that leaves it out is judged on time
// and position alone.
logbook::Point point(double t, double lat, double lon, double alt = 1000) {
  return logbook::Point{t, lat, lon, alt, kNaN, kNaN};
}

TEST(KeepPlausiblePoints, DropsNullIslandsOffTheGlobeAndTooHigh) {
  struct Case {
    logbook::Point point;
    bool kept;
  };
  // Two spots on the equator count as no position: near longitude 0 and near longitude 90. 0.02,
  // 90 is already far enough away, and 0, -90 is an ordinary place. The height limit is inclusive,
  // as 60000 stays and 60000.5 goes, and NaN in time, latitude, longitude or height drops the
  // point.
  const std::vector<Case> cases = {
      {point(1, 0.005, 0.005), false}, {point(1, 0.005, 89.995), false}, {point(1, 0.02, 90), true},
      {point(1, 0, -90), true},        {point(1, 50, 8, 60000), true},   {point(1, 50, 8, 60000.5), false},
      {point(1, 50, 8, -500), true},   {point(1, 50, 8, kNaN), false},   {point(1, 90, -180), true},
      {point(1, 90.0001, 8), false},   {point(1, kNaN, 8), false},       {point(1, 50, kNaN), false},
      {point(kNaN, 50, 8), false},     {point(1, 50, 180.5), false},
  };
  for (const auto& c : cases) {
    std::vector<logbook::Point> points = {c.point};
    keep_plausible_points(points);
    EXPECT_EQ(points.size(), c.kept ? 1u : 0u) << c.point.lat << " " << c.point.lon << " " << c.point.alt;
  }
  // With the bad point in the middle, the later one must move up and keep its order.
  std::vector<logbook::Point> track = {point(1, 50, 8), point(2, 0, 0), point(3, 51, 9)};
  keep_plausible_points(track);
  ASSERT_EQ(track.size(), 2u);
  EXPECT_EQ(track[1].t, 3);
}

TEST(KeepRisingTimes, DropsRepeatedTimes) {
  // Of the two points at time 10 the first listed stays, which latitude 50 shows.
  std::vector<logbook::Point> track = {point(10, 50, 8), point(10, 51, 8), point(11, 52, 8)};
  keep_rising_times(track);
  ASSERT_EQ(track.size(), 2u);
  EXPECT_EQ(track[0].lat, 50);
  EXPECT_EQ(track[1].t, 11);
  std::vector<logbook::Point> empty;
  keep_rising_times(empty);
  EXPECT_TRUE(empty.empty());
  std::vector<logbook::Point> one = {point(5, 50, 8)};
  keep_plausible_points(one);
  keep_rising_times(one);
  EXPECT_EQ(one.size(), 1u);
}

// An empty takeoff makes a row that takeoff_key gives no key, so it can't be matched with
// anything.
Candidate row(std::optional<std::string> from, std::optional<std::string> to, std::optional<double> takeoff) {
  Candidate candidate;
  candidate.record.origin.code = std::move(from);
  candidate.record.destination.code = std::move(to);
  candidate.record.takeoff = takeoff;
  return candidate;
}

logbook::Entry entry(std::string id, std::optional<std::string> from, std::optional<std::string> to) {
  logbook::Entry e;
  e.id = std::move(id);
  // Only the code is filled in. An end passed as nullopt stays unset on the entry, which is how a
  // route with a missing arrival is made below.
  if (from) e.from = airports::Place{*from, std::nullopt, std::nullopt, std::nullopt, 0, 0};
  if (to) e.to = airports::Place{*to, std::nullopt, std::nullopt, std::nullopt, 0, 0};
  return e;
}

// A stand-in key: the takeoff time, when the row has one.
std::optional<double> takeoff_key(const Candidate& candidate) {
  return candidate.record.takeoff;
}

TEST(DuplicateMarks, LogbookFirstThenEarlierRows) {
  const std::vector<Candidate> rows = {row("EDDF", "EGLL", 100),          row("EDDF", "EGLL", 100),
                                       row("EDDF", "EGLL", 200),          row("EDDF", "EGLL", std::nullopt),
                                       row("EDDF", "EGLL", std::nullopt), row("EDDF", "EGLL", 300)};
  const std::vector<logbook::Entry> entries = {entry("20260403-100000", "EDDF", "EGLL"),
                                               entry("20260403-110000", "EDDF", std::nullopt)};
  int asked = 0;
  // The counter shows that the key is worked out once for each entry, not again for each row
  // compared with it.
  const auto keys = logbook_keys<double>(entries, [&](const logbook::Entry& e) {
    ++asked;
    return e.id == "20260403-100000" ? 200.0 : 300.0;
  });
  EXPECT_EQ(asked, 2);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1].id, "20260403-110000");
  // The comparison is passed in apart from the key, so a caller may also treat keys that are
  // merely close as the same.
  const auto same = [](double a, double b) { return a == b; };
  const auto marks = duplicate_marks<double>(rows, keys, takeoff_key, same);
  // Row 1 repeats row 0 and gets "file"; row 2 has key 200, that of the first entry, and row 5 has
  // 300, that of the second. Rows 3 and 4 are alike but have no key, so neither marks the other.
  const std::vector<DuplicateMark> expected = {std::nullopt, "file",       "20260403-100000",
                                               std::nullopt, std::nullopt, "20260403-110000"};
  EXPECT_EQ(marks, expected);

  const Routes routes = duplicate_routes(entries, marks);
  // The mark "file" is no entry id and adds no route, so two routes come from three marks.
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(routes.at("20260403-110000").to, std::nullopt);

  Candidate held = row("EDDF", "EGLL", std::nullopt);
  held.record.fallback = kApril3;
  held.record.callsign = "hold me";
  std::vector<Candidate> all = rows;
  all.push_back(held);
  std::vector<DuplicateMark> all_marks = marks;
  // The added row needs a mark of its own at the same index, here an empty one so that only the
  // held reason can unselect it.
  all_marks.push_back(std::nullopt);
  const HeldReason reason = [](const Candidate& c) -> std::optional<std::string> {
    if (c.record.callsign == "hold me") return "it's held";
    return std::nullopt;
  };
  const auto preview = preview_rows(all, all_marks, routes, reason, kNow);
  ASSERT_EQ(preview.size(), 7u);
  // A row starts out chosen only if it is neither a duplicate nor held: row 1 fails by its mark,
  // row 6 by its reason.
  EXPECT_TRUE(preview[0].chosen);
  EXPECT_FALSE(preview[1].chosen);
  // Row 2 matches an entry with its very own route and shows none. The entry behind row 5 lacks an
  // arrival, so the route is shown with a question mark for that end.
  EXPECT_EQ(preview[2].duplicateRoute, std::nullopt);
  EXPECT_EQ(preview[5].duplicateRoute, "EDDF \u2192 ?");
  EXPECT_EQ(preview[6].held, "it's held");
  EXPECT_FALSE(preview[6].chosen);
  // Without a takeoff the start comes from the fallback, and the row is flagged as knowing its day
  // only.
  EXPECT_TRUE(preview[6].dayOnly);
  EXPECT_EQ(preview[6].started, kApril3);
  EXPECT_EQ(preview[6].n, 6u);
  // A takeoff of 100 seconds isn't accepted as a start, so the field stays 0. row_start_times
  // leaves such rows out, which is why one time remains of seven rows.
  EXPECT_EQ(preview[0].started, 0);
  EXPECT_EQ(row_start_times(preview), std::vector<double>{kApril3});
}

TEST(PreviewRows, FoundCodesNamesAndAirTime) {
  Candidate candidate = row("FRA", "lhr", kApril3 + 3600);
  candidate.departure = airports::Place{"EDDF", "FRA", std::nullopt, std::nullopt, 50, 8};
  // The landing lies half an hour before the takeoff, so the air time comes out as 0, not
  // negative.
  candidate.record.landing = kApril3 + 1800;
  candidate.record.flightNumber = "LH900";
  candidate.record.title = "Airbus A320";
  candidate.points = 120;
  candidate.shots = {4, 7};
  // Empty marks and routes are accepted and mean that no row is a duplicate.
  const auto preview = preview_rows(
      std::span(&candidate, 1), {}, {}, [](const Candidate&) { return std::nullopt; }, kNow);
  ASSERT_EQ(preview.size(), 1u);
  const PreviewFlight& flight = preview[0];
  // The code of a looked-up airport wins over the record's "FRA"; the arrival has none, so the
  // record's text is shown as written. Flight number and title likewise fill in for the callsign
  // and aircraft that aren't given.
  EXPECT_EQ(flight.from, "EDDF");
  EXPECT_EQ(flight.to, "lhr");
  EXPECT_EQ(flight.callsign, "LH900");
  EXPECT_EQ(flight.aircraft, "Airbus A320");
  EXPECT_EQ(flight.airS, 0);
  EXPECT_EQ(flight.started, kApril3 + 3600);
  EXPECT_FALSE(flight.dayOnly);
  EXPECT_EQ(flight.points, 120u);
  EXPECT_EQ(flight.shots, 2u);
  EXPECT_TRUE(flight.chosen);

  std::set<std::string, std::less<>> codes;
  flight_codes(std::span(&candidate, 1), codes);
  // The codes to look up come from the record, in capitals, so the EDDF already found isn't among
  // them.
  EXPECT_EQ(codes, (std::set<std::string, std::less<>>{"FRA", "LHR"}));
  EXPECT_EQ(gather_picture_lists(std::span(&candidate, 1)), (std::vector<std::size_t>{4, 7}));
}

TEST(ChosenRows, KeepsNumbersBelowTheCountInOrder) {
  const std::vector<std::uint64_t> chosen = {5, 2, 2, 99};
  // The count is exclusive: 5 is the last valid number of 6 rows and 99 is dropped. Repeats and
  // order are left as they came.
  EXPECT_EQ(chosen_rows(chosen, 6), (std::vector<std::uint64_t>{5, 2, 2}));
}

TEST(PictureNames, FileNameLowerCasedWithoutQuery) {
  const std::vector<std::uint8_t> kinds = {entry_kind::picture, entry_kind::picture, entry_kind::table};
  // Both picture names shrink to img_01.png: a backslash separates folders too, anything from ? or
  // # on is cut, outer blanks go and capitals are lowered. The third name is skipped for its kind,
  // found at the same index.
  const std::vector<std::string> names = {"Pics\\IMG_01.PNG?raw=1", " a/b/img_01.png#x ", "log.csv"};
  std::set<std::string, std::less<>> found;
  picture_names(kinds, names, found);
  EXPECT_EQ(found, (std::set<std::string, std::less<>>{"img_01.png"}));
}

TEST(SourceEntries, KindsPositionsNamesAndSizes) {
  const std::vector<SourceEntry> entries = {{"flights.json", 10}, {"", 3}, {"a.csv", 5}, {"shot.png", 7}};
  const auto kinds = entry_kinds(entries, [](const SourceEntry& e) {
    return e.name.ends_with(".csv")   ? entry_kind::table
           : e.name.ends_with(".png") ? entry_kind::picture
                                      : entry_kind::flight_records;
  });
  // The entry without a name is passed over before the callback has a say, as the callback would
  // have called it flight_records.
  EXPECT_EQ(kinds, (std::vector<std::uint8_t>{entry_kind::flight_records, entry_kind::passed_over,
                                              entry_kind::table, entry_kind::picture}));
  const std::vector<std::uint8_t> readable = {entry_kind::flight_records, entry_kind::table};
  EXPECT_EQ(positions_of_kind(kinds, 0, kinds.size(), readable), (std::vector<std::size_t>{0, 2}));
  // An end beyond the list is cut to its length, and the start leaves out position 0 though its
  // kind fits.
  EXPECT_EQ(positions_of_kind(kinds, 1, 99, readable), (std::vector<std::size_t>{2}));

  // The ".." is dropped and not resolved, otherwise "b" would be gone. Below, a byte that isn't
  // valid UTF-8 becomes the replacement character.
  EXPECT_EQ(path_parts("/a/./b/../c"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(path_parts(fs::path("x") / "\xff.png"), (std::vector<std::string>{"x", "\ufffd.png"}));

  testing::TempDir dir;
  fs::create_directories(dir.path() / "shots");
  { std::ofstream(dir.path() / "shots" / "one.png") << "12345"; }
  // The stream above ends with its own block, so the five bytes are on disk before sizes are
  // taken. The second file doesn't exist and is still listed, with size 0, to keep the positions
  // of the list.
  const std::vector<fs::path> files = {dir.path() / "shots" / "one.png", dir.path() / "gone.png"};
  const auto sized = entry_sizes(dir.path(), files);
  ASSERT_EQ(sized.size(), 2u);
  EXPECT_EQ(sized[0].name, "shots/one.png");
  EXPECT_EQ(sized[0].size, 5u);
  EXPECT_EQ(sized[1].name, "gone.png");
  EXPECT_EQ(sized[1].size, 0u);
  EXPECT_EQ(folder_entries(dir.path()).size(), 1u);
  EXPECT_TRUE(folder_entries(dir.path() / "missing").empty());
}

TEST(RowCopies, PictureRefsAndSourceIds) {
  std::vector<Candidate> rows(2);
  rows[0].record.pictures = {"a.png"};
  rows[0].record.id = "v-1";
  EXPECT_EQ(row_picture_refs(rows), (std::vector<std::vector<std::string>>{{"a.png"}, {}}));
  EXPECT_EQ(row_source_ids(rows), (std::vector<std::optional<std::string>>{"v-1", std::nullopt}));
}

TEST(SourceRecords, KeepsWhatTheReaderMakes) {
  const std::vector<nlohmann::json> values = {1, "x", 3};
  int seen = 0;
  // The state is handed to the reader by reference, so it counts all three values, including the
  // string that makes no record.
  const auto records =
      source_records(values, seen, [](const nlohmann::json& v, int& count) -> std::optional<int> {
        ++count;
        if (!v.is_number()) return std::nullopt;
        return v.get<int>();
      });
  EXPECT_EQ(records, (std::vector<int>{1, 3}));
  EXPECT_EQ(seen, 3);
}

TEST(SplitNumbers, StopsAtThePieceThatIsNoNumber) {
  const auto numbers = split_numbers("1.5; 2 ;3", ';');
  ASSERT_TRUE(numbers.ok());
  EXPECT_EQ(numbers.value(), (std::vector<double>{1.5, 2, 3}));
  // An empty piece fails the whole text, and the numbers before it aren't returned.
  EXPECT_FALSE(split_numbers("1;;2", ';').ok());
  EXPECT_FALSE(split_numbers("1;x", ';').ok());
}

TEST(PictureRefs, StringsObjectsAndTheCap) {
  EXPECT_TRUE(collect_picture_refs(nullptr, 1000).empty());
  Json many = Json::array();
  for (int i = 0; i < 1500; ++i) many.push_back("shot" + std::to_string(i) + ".png");
  const auto refs = collect_picture_refs(&many, 1000);
  // The cap keeps the first 1000 references, so the last one is number 999 counted from 0.
  ASSERT_EQ(refs.size(), 1000u);
  EXPECT_EQ(refs.back(), "shot999.png");
  const auto list = Json::parse(R"([7, true, null, {"URL": "https://x/a.png"},
      {"path": "", "src": "b.png"}, {"name": 12}, {"other": "c.png"}, "  n/a "])");
  // Keys match whatever their case, a blank "path" gives way to "src", and a number under "name"
  // becomes text. A bare 7, an unknown key and "n/a" yield nothing.
  EXPECT_EQ(collect_picture_refs(&list, 1000), (std::vector<std::string>{"https://x/a.png", "b.png", "12"}));
}

TEST(LandingEvents, CollectedAndTheFinalOnes) {
  const auto list = Json::parse(R"([{"t": 69}, 5, {"t": 70}, {}, {"t": 100}])");
  const LandingReader read = [](const Json& v) -> std::optional<LandingEvent> {
    if (!v.is_object()) return std::nullopt;
    LandingEvent event;
    if (v.contains("t")) event.t = v["t"].get<double>();
    event.rateFpm = 100;
    return event;
  };
  const auto events = collect_landing_events(&list, read);
  // The bare 5 is refused by the reader, while the empty object makes an event without a time.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_TRUE(collect_landing_events(nullptr, read).empty());
  // 69, one without a time, 70 and 100.
  const std::vector<LandingEvent> timed = {events[0], events[2], events[1], events[3]};
  // Counted back from 100, the event at 70 is still in and the one at 69 is out; without a time an
  // event can't qualify. The results point into timed, which must outlive them.
  const auto last = final_landing_events(timed, 100);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0], &timed[2]);
  EXPECT_EQ(last[1], &timed[3]);
}

// A type of this test's own, which shows that ground_elevations needs just a time and the member
// pointer it is given.
struct TrackSample {
  double t = 0;
  std::optional<double> ground;
};

TEST(GroundElevations, OnlyPointsThatKnowTheGround) {
  const std::vector<TrackSample> points = {{1, 300}, {2, std::nullopt}, {3, 310}};
  EXPECT_EQ(ground_elevations(std::span<const TrackSample>(points), &TrackSample::ground),
            (std::vector<std::pair<double, double>>{{1, 300}, {3, 310}}));
}

TEST(NumbersInText, RunsOfDigitsAndPoints) {
  EXPECT_EQ(numbers_in_text("48°51'24.5N"), (std::vector<double>{48, 51, 24.5}));
  // A run with two points, such as 1.2.3, is dropped whole and not read as 1.2.
  EXPECT_EQ(numbers_in_text("1.2.3 and 7"), (std::vector<double>{7}));
  EXPECT_TRUE(numbers_in_text("north").empty());
  EXPECT_TRUE(numbers_in_text(". .").empty());
}

}  // namespace
}  // namespace tbn::transfer
