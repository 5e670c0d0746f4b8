/*
 * Checks when two flights count as one. Small factories build airport ends and keys from codes,
 * positions and times, and a table feeds pairs of them to keys_match in both orders. The other two
 * tests cover the steps around that comparison: turning a record into a key, and comparing an
 * imported logbook entry with one the logbook already keeps. Times are seconds since 1970, UTC.
 */
#include "transfer/flight_keys.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/helpers.h"
#include "logbook/neighbours.h"

namespace tbn::transfer {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kNow = static_cast<double>(days_from_civil(2026, 12, 15)) * 86400 + 12 * 3600;
const double kDay = static_cast<double>(days_from_civil(2026, 4, 3)) * 86400;
const double k9 = kDay + 9 * 3600;
const double k10 = kDay + 10 * 3600;
const double k11 = kDay + 11 * 3600;

// Gives an end no position, so a match has to come from the code.
KeyEnd code(const char* text) {
  return KeyEnd{text};
}
KeyEnd place(const char* text, double lat, double lon) {
  return KeyEnd{text, lat, lon};
}
const KeyEnd kEgll = place("EGLL", 51.4775, -0.4614);
const KeyEnd kLfpg = place("LFPG", 49.0097, 2.5479);
const KeyEnd kLfpo = place("LFPO", 48.7233, 2.3794);
// 40 nm north of the first, and a field 3 nm from it under another code.
const KeyEnd kNorth = place("EDAA", 50, 8);
// A minute of latitude is a nautical mile, so 40.0 / 60 of a degree along one meridian is 40 nm.
const KeyEnd kFar = place("EDBB", 50 + 40.0 / 60, 8);
const KeyEnd kNear = place("EDCC", 50 + 3.0 / 60, 8);

airports::Place airport(const char* code, double lat, double lon) {
  airports::Place found;
  found.code = code;
  found.latitude = lat;
  found.longitude = lon;
  return found;
}

FlightKey key(double start, double end, std::optional<KeyEnd> from, std::optional<KeyEnd> to) {
  FlightKey k;
  k.start = start;
  k.end = end;
  k.origin = std::move(from);
  k.destination = std::move(to);
  return k;
}

// Start and end are the same value; dateOnly makes the calendar day count, not that instant.
FlightKey day_only(double day, std::optional<KeyEnd> from, std::optional<KeyEnd> to) {
  FlightKey k = key(day, day, std::move(from), std::move(to));
  k.dateOnly = true;
  return k;
}

TEST(KeysMatch, IdsTimesAndEnds) {
  // The second key lies 30 days earlier and joins other airports, so only the shared id can make
  // the pair match.
  FlightKey same_id_a = key(k9, k10, kEgll, kLfpg);
  FlightKey same_id_b = key(kDay - 86400 * 30, kDay - 86400 * 30, kLfpo, kEgll);
  same_id_a.flightId = same_id_b.flightId = "20260403-090000";
  // Copied crosswise and given differing flight ids, which leaves the import key as the one thing
  // the pair shares.
  FlightKey imported_a = same_id_b;
  FlightKey imported_b = same_id_a;
  imported_a.flightId = "20260101-000000";
  imported_a.importKey = imported_b.importKey = "v-77";
  // The key it's compared with has no flight id, so equal times and ends have to carry the match.
  FlightKey other_case = same_id_a;
  other_case.flightId = "20260403-090000x";

  // With differing ends the shared time decides. 09:00-11:00 against 09:10-11:00 shares all 110
  // minutes of the shorter flight and matches across 40 nm; against 10:30-12:00 it shares 30 of 90
  // and doesn't. Where a code is missing and the other end agrees, one shared minute (09:59-10:00)
  // is enough. For day-only keys, kDay + 60 is still 3 April, while kDay - 60 is 23:59 on the 2nd.
  const struct {
    const char* what;
    FlightKey a;
    FlightKey b;
    bool same;
  } cases[] = {
      {"same flight id", same_id_a, same_id_b, true},
      {"same import key", imported_a, imported_b, true},
      {"ids that differ say nothing", other_case, key(k9, k10, kEgll, kLfpg), true},
      {"day only, codes in any case", day_only(kDay + 60, code("egll"), code("lfpg")),
       key(k9, k10, kEgll, kLfpg), true},
      {"day only, another airport", day_only(kDay + 60, code("EGLL"), code("LFPO")),
       key(k9, k10, kEgll, kLfpg), false},
      {"day only, positions near", day_only(kDay, kNorth, kFar), key(k9, k10, kNear, kFar), true},
      {"day only, no destination code", day_only(kDay, code("EGLL"), std::nullopt),
       key(k9, k10, kEgll, kLfpg), false},
      {"day only, another day", day_only(kDay - 60, code("EGLL"), code("LFPG")), key(k9, k10, kEgll, kLfpg),
       false},
      {"times only touch", key(k9, k10, kEgll, kLfpg), key(k10, k11, kEgll, kLfpg), false},
      {"an instant at the end", key(k9, k10, kEgll, kLfpg), key(k10, k10, kEgll, kLfpg), true},
      {"apart in time", key(k9, k10, kEgll, kLfpg), key(k11, k11 + 60, kEgll, kLfpg), false},
      {"40 nm diversion, mostly shared", key(k9, k11, kEgll, kNorth), key(k9 + 600, k11, kEgll, kFar), true},
      {"40 nm apart, little shared", key(k9, k11, kEgll, kNorth), key(k11 - 1800, k11 + 3600, kEgll, kFar),
       false},
      {"origins differ, mostly shared", key(k9, k10, kLfpo, kEgll), key(k9, k10, kLfpg, kEgll), true},
      {"origins differ, little shared", key(k9, k10, kLfpo, kEgll), key(k10 - 600, k11, kLfpg, kEgll), false},
      {"no origin code: the ends decide", key(k9, k10, std::nullopt, kLfpg),
       key(k10 - 60, k11, kEgll, code("lfpg")), true},
      {"no destination code", key(k9, k10, kEgll, std::nullopt), key(k10 - 60, k11, kEgll, kLfpo), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keys_match(c.a, c.b), c.same) << c.what;
    // The answer mustn't depend on which key comes first, so each pair is tried both ways.
    EXPECT_EQ(keys_match(c.b, c.a), c.same) << c.what << " (the other way)";
  }
  // The second key's times that aren't numbers are taken from the first.
  EXPECT_TRUE(keys_match(key(k9, k10, kEgll, kLfpg), key(kNaN, kNaN, kEgll, kLfpo)));
}

TEST(RecordKey, OnlyForFlightsPlacedInTime) {
  Candidate candidate;
  candidate.record.departure = k9;
  candidate.record.arrival = k10;
  candidate.record.origin.code = "egll";
  candidate.record.destination.code = "LFPG";
  candidate.record.id = "v-1";
  candidate.arrival = airport("LFPG", 49.0097, 2.5479);
  const auto timed = record_key(candidate, kNow);
  ASSERT_TRUE(timed);
  EXPECT_EQ(timed->start, k9);
  EXPECT_EQ(timed->end, k10);
  EXPECT_EQ(timed->origin->code, "EGLL");
  // Only the arrival airport was given to the candidate, so the origin has its code but no
  // position.
  EXPECT_TRUE(std::isnan(timed->origin->latitude));
  EXPECT_EQ(timed->destination->latitude, 49.0097);
  EXPECT_EQ(timed->importKey, "v-1");
  EXPECT_FALSE(timed->dateOnly);

  Candidate by_day;
  by_day.record.fallback = kDay;
  by_day.record.flightId = "20260403-090000";
  const auto day = record_key(by_day, kNow);
  ASSERT_TRUE(day);
  EXPECT_TRUE(day->dateOnly);
  // Without an airport code there's no end at all, rather than an end with an empty code.
  EXPECT_FALSE(day->origin);
  EXPECT_EQ(day->flightId, "20260403-090000");

  const double dec31_1989 = static_cast<double>(days_from_civil(1989, 12, 31)) * 86400;
  // One start is a day before 1990, the other three days after kNow; both fall outside the dates a
  // key is made for.
  for (const double start : {dec31_1989, kNow + 3 * 86400}) {
    Candidate implausible;
    implausible.record.departure = start;
    EXPECT_FALSE(record_key(implausible, kNow)) << start;
  }
  // A candidate's track is emptied: a record timed only by its track has no key.
  Candidate tracked;
  tracked.points = 2;
  EXPECT_FALSE(record_key(tracked, kNow));
}

TEST(SameFlight, AnImportedCopyOfAFlightFromTheAccount) {
  logbook::Entry imported;
  imported.id = "20260403-090200";
  imported.from = airport("EGLL", 51.4775, -0.4614);
  imported.to = airport("LFPG", 49.0097, 2.5479);
  imported.started = k9 + 120;
  imported.stopped = k10;
  imported.imported.emplace();
  imported.imported->from = "volanta";
  imported.imported->batch = "1";
  imported.imported->key = "v-1";
  logbook::Entry kept = imported;
  kept.id = "20260403-090000";
  kept.imported.reset();
  // The copies now share 09:02-10:00, 58 minutes, under different ids and with only one import
  // marker.
  kept.started = k9;
  kept.stopped = k10 + 300;
  EXPECT_TRUE(logbook::same_flight(imported, kept));
  // The same airports aren't enough once the times no longer overlap.
  kept.started = k11;
  kept.stopped = k11 + 3600;
  EXPECT_FALSE(logbook::same_flight(imported, kept));
}

}  // namespace
}  // namespace tbn::transfer
