// hangar.json as it is read and written, the normal forms, keeping an aircraft, the fleet and the
// aircraft added on the site.
#include "hangar/hangar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/log.h"
#include "hangar_fixture.h"

namespace tbn::hangar {
namespace {

using testing::HangarFixture;
using testing::kNow;
using testing::read_all;
using testing::with_aircraft;
using testing::write_all;

// Each text is read and, where that works, written out again, so one table pins both what is
// accepted and the exact form on disk.
TEST(HangarFile, ReadsItsFormsAndRefusesWhatIsDamaged) {
  struct Case {
    const char* text;
    bool readable;
    const char* written;  // the same hangar written again
  };
  // A record may be an object or a list of its members in order. Missing members take their
  // defaults and unknown ones are skipped, but a wrong type, a list that is too long or a record
  // member given twice refuses the whole text. The map of removed aircraft differs: a repeated key
  // keeps its last value, so b ends as 3.5, and the keys are written in order.
  const Case cases[] = {
      {"{}", true, R"({"aircraft":[],"groups":[],"removed":{}})"},
      {R"({"aircraft":[{"registration":"D-ABCD"}],"x":[1,{"y":2}]})", true,
       R"({"aircraft":[{"registration":"D-ABCD","aircraftType":null,"airline":null,"home":null,"added":0.0}],"groups":[],"removed":{}})"},
      {R"({"aircraft":[{"added":5,"what":1}]})", true,
       R"({"aircraft":[{"registration":"","aircraftType":null,"airline":null,"home":null,"added":5.0}],"groups":[],"removed":{}})"},
      {R"([[["G-ABCD","C172"]],[["g1","Club",["G-ABCD"]]]])", true,
       R"({"aircraft":[{"registration":"G-ABCD","aircraftType":"C172","airline":null,"home":null,"added":0.0}],"groups":[{"id":"g1","name":"Club","members":["G-ABCD"]}],"removed":{}})"},
      {R"({"removed":{"b":2,"a":1,"b":3.5}})", true,
       R"({"aircraft":[],"groups":[],"removed":{"a":1.0,"b":3.5}})"},
      {R"({"aircraft":[],"aircraft":[]})", false, nullptr},
      {R"({"aircraft":[{"registration":"A","registration":"B"}]})", false, nullptr},
      {R"({"aircraft":[{"registration":5}]})", false, nullptr},
      {R"({"aircraft":[{"added":"now"}]})", false, nullptr},
      {R"({"aircraft":[{"home":{"code":"EGLL"}}]})", false, nullptr},
      {R"({"groups":[["g1","a",[],"extra"]]})", false, nullptr},
      {R"([[],[],{},1])", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Stays empty when reading throws rec::Error; an exception of another type isn't caught here
    // and fails the test.
    std::optional<Hangar> read;
    try {
      read = rec::read_text<Hangar>(c.text);
    } catch (const rec::Error&) {
    }
    // This has to be an ASSERT: it leaves the test on a mismatch, so a text that was read against
    // expectation isn't compared with a null written form.
    ASSERT_EQ(read.has_value(), c.readable);
    if (read) {
      EXPECT_EQ(rec::to_text(*read), c.written);
    }
  }
}

// Starting without a file leaves the folder as it was. A damaged file is moved, not deleted, so
// its bytes can still be recovered from hangar.bad.json while the hangar begins empty.
TEST(HangarFile, StartsEmptyWithoutAFileAndPutsADamagedOneAside) {
  {
    HangarFixture f;
    f.start();
    EXPECT_EQ(rec::to_text(hangar_answer(f.app)), R"({"aircraft":[],"groups":[],"removed":{}})");
    EXPECT_FALSE(std::filesystem::exists(f.file()));
  }
  HangarFixture f;
  const std::string damaged = R"({"aircraft":[],"aircraft":[{"registration":"D-ABCD"}]})";
  write_all(f.file(), damaged);
  // Made before start(), because the damaged file is read and reported during the start.
  log::Capture capture;
  f.start();
  EXPECT_TRUE(hangar_answer(f.app).aircraft.empty());
  EXPECT_FALSE(std::filesystem::exists(f.file()));
  EXPECT_EQ(read_all(f.dir.path() / "hangar.bad.json"), damaged);
  // The message is checked in two pieces, leaving open the reason between the brackets and the
  // path at the end.
  EXPECT_TRUE(capture.contains("hangar.json can't be read ("));
  EXPECT_TRUE(capture.contains("), so it's put aside as "));
}

TEST(HangarRules, NormalForms) {
  struct Case {
    const char* text;
    std::optional<std::string> registration;
  };
  // Ends are trimmed first, including the wide space U+3000, then letters are raised and the
  // length is checked: 2 and 10 characters pass, 1 and 11 don't. A space or slash inside, or a
  // letter such as Ä, refuses the text instead of being dropped.
  const Case registrations[] = {
      {" d-abcd ", "D-ABCD"},       {"\u3000n12345\t", "N12345"}, {"AB", "AB"},
      {"ABCDEFGHIJ", "ABCDEFGHIJ"}, {"A", std::nullopt},          {"ABCDEFGHIJK", std::nullopt},
      {"D ABC", std::nullopt},      {"D/ABC", std::nullopt},      {"", std::nullopt},
      {"ÄB", std::nullopt},
  };
  for (const Case& c : registrations) EXPECT_EQ(tidy_registration(c.text), c.registration) << c.text;

  struct TextCase {
    std::optional<std::string> text;
    std::size_t count;
    bool upper;
    std::optional<std::string> tidied;
  };
  // Runs of white space, Unicode ones included, become one space, control characters vanish, and
  // text with nothing left becomes no text. The count applies to the tidied result: a, b, the
  // space made from U+0085 and c are exactly 4. That literal is in two pieces because a b straight
  // after \x01 would be read as part of the escape.
  const TextCase texts[] = {
      {std::nullopt, 10, false, std::nullopt},
      {"  Club \t of\u00a0\u00a0 three  ", 40, false, "Club of three"},
      {" \t\u2003 ", 40, false, std::nullopt},
      {"\x01\x02 \x7f", 40, false, std::nullopt},
      {"a \x01 b", 40, false, "a b"},
      {"a\x01"
       "b\u0085c",
       4, false, "ab c"},
      {"straße", 32, true, "STRASSE"},
      {std::string(50, 'x'), 40, false, std::string(40, 'x')},
  };
  for (const TextCase& c : texts)
    EXPECT_EQ(tidy_text(c.text, c.count, c.upper), c.tidied) << c.text.value_or("none");

  // Hyphen, underscore, space and the accented letter all go, while the case of what remains is
  // left alone.
  EXPECT_EQ(alphanumerics_only("d-ab_c é9"), "dabc9");
}

// keep tidies its three texts, then looks for the registration: a new one is appended, a known one
// is changed in place. These steps build on one hangar, so their order matters.
TEST(HangarRules, KeepingAnAircraft) {
  Hangar hangar;
  ASSERT_TRUE(hangar.keep(" d-abcd ", " a 320  neo ", "  Lufthansa  Cargo ", 10).ok());
  ASSERT_EQ(hangar.aircraft.size(), 1u);
  EXPECT_EQ(hangar.aircraft[0].registration, "D-ABCD");
  EXPECT_EQ(hangar.aircraft[0].aircraftType, "A 320 NEO");
  EXPECT_EQ(hangar.aircraft[0].airline, "Lufthansa Cargo");
  EXPECT_EQ(hangar.aircraft[0].added, 10);

  // Kept again: type and airline replaced, home and the time it was first kept stay.
  hangar.aircraft[0].home = airports::Place{"EGLL", "LHR", "Heathrow", "London", 51.47, -0.46};
  // Two spellings of the same letters are marked as removed, to show that keeping one clears the
  // entry with exactly its text and leaves the other.
  hangar.removed["D-ABCD"] = 5;
  hangar.removed["DABCD"] = 5;
  // Passing no type clears the stored A 320 NEO instead of leaving it, and the 70 letters of the
  // airline are cut to 64.
  ASSERT_TRUE(hangar.keep("D-ABCD", std::nullopt, std::string(70, 'a'), 20).ok());
  EXPECT_EQ(hangar.aircraft[0].aircraftType, std::nullopt);
  EXPECT_EQ(hangar.aircraft[0].airline, std::string(64, 'a'));
  EXPECT_TRUE(hangar.aircraft[0].home.has_value());
  EXPECT_EQ(hangar.aircraft[0].added, 10);
  EXPECT_EQ(hangar.removed.count("D-ABCD"), 0u) << "keeping it again takes it back in";
  EXPECT_EQ(hangar.removed.count("DABCD"), 1u) << "only the same text";

  // The type is raised and cut at 32 characters, and an airline of blanks counts as none.
  ASSERT_TRUE(hangar.keep("G-TYPE", std::string(40, 'b') + "c", "  ", 30).ok());
  EXPECT_EQ(hangar.aircraft[1].aircraftType, std::string(32, 'B'));
  EXPECT_EQ(hangar.aircraft[1].airline, std::nullopt);

  // A registration that doesn't pass is refused with a sentence the pilot can read, and the hangar
  // keeps its two aircraft.
  for (const char* bad : {"A", "ABCDEFGHIJK", "D ABC", "D/ABC"}) {
    const app::Result<> refused = hangar.keep(bad, std::nullopt, std::nullopt, 40);
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_EQ(refused.sentence(), "A registration is 2 to 10 letters, numbers and hyphens");
  }
  EXPECT_EQ(hangar.aircraft.size(), 2u);
}

// The limit counts rows: 1,999 plus D-LAST makes 2,000, so D-MORE is refused. Changing D-LAST
// afterwards adds no row, so a full hangar must still allow it.
TEST(HangarRules, TheTwoThousandthAircraftIsTheLast) {
  Hangar hangar = with_aircraft(1999);
  ASSERT_TRUE(hangar.keep("D-LAST", std::nullopt, std::nullopt, 1).ok());
  const app::Result<> full = hangar.keep("D-MORE", std::nullopt, std::nullopt, 1);
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.sentence(), "The hangar's full");
  EXPECT_TRUE(hangar.keep("D-LAST", "B738", "Club", 1).ok()) << "one of the 2,000 can still change";
  EXPECT_EQ(hangar.aircraft.back().aircraftType, "B738");
  EXPECT_EQ(hangar.aircraft.size(), 2000u);
}

TEST(HangarRules, TheFleet) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<Flown> flown;
    std::vector<std::string> kept;
    std::map<std::string, double> removed;
    std::vector<std::string> fleet;
  };
  // Flown and kept aircraft are merged under their trimmed, upper-case text and listed in order.
  // An entry that was removed comes back only through a later flight: with flights at 10, 30 and
  // 20 and a removal at 25, the 30 brings G-ABCD back, while a removal at 30 hides it. N1 has no
  // flight at all, so even a removal at time 0 hides it. Text that is no valid registration, such
  // as ODD ONE!, still appears, but blanks don't.
  const Case cases[] = {
      {"empty", {}, {}, {}, {}},
      {"case and ends are one entry",
       {{" g-abcd", 10}, {"G-ABCD ", 30}, {"g-abcd", 20}, {"  ", 40}, {"odd one!", 1}},
       {},
       {{"G-ABCD", 25}},
       {"G-ABCD", "ODD ONE!"}},
      {"removed at the very time of the last flight",
       {{"G-ABCD", 30}, {"g-abcd", 20}},
       {},
       {{"G-ABCD", 30}},
       {}},
      {"a time that isn't a number leaves it",
       {{"G-ABCD", 30}, {"G-ABCD", nan}},
       {},
       {{"G-ABCD", 29}},
       {"G-ABCD"}},
      {"kept by hand and never flown", {}, {"N1", "D-ABCD"}, {{"N1", 0}}, {"D-ABCD"}},
      {"kept and flown", {{"d-abcd", 5}}, {"D-ABCD"}, {{"D-ABCD", 4}}, {"D-ABCD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hangar hangar;
    for (const std::string& r : c.kept)
      hangar.aircraft.push_back(Kept{r, std::nullopt, std::nullopt, std::nullopt, 0});
    hangar.removed = c.removed;
    EXPECT_EQ(merge_fleet(hangar, c.flown), c.fleet);
  }
}

// Every add with a usable registration is reported back as done, whether it was taken in, already
// known or turned down by an earlier removal. What is done and what is now in the hangar are
// therefore checked separately.
TEST(HangarSiteAdds, TakesInWhatThePilotDoesNotHave) {
  HangarFixture f;
  Hangar start;
  start.aircraft.push_back(Kept{"D-ABCD", "A320", std::nullopt, std::nullopt, 1});
  start.removed = {{"G-OUT1", 100}, {"G-OUT2", 100}, {"GOUT2", 50}};
  // The starting hangar goes through the file, so start() has to come after this line to pick it
  // up.
  write_all(f.file(), rec::to_text(start));
  Hangars& hangars = f.start();
  log::Capture capture;
  const std::vector<Waiting> adds = {
      {"DABCD", "B738", "Other", 500},               // a hyphen apart from a kept one
      {"n-flown", std::nullopt, std::nullopt, 500},  // flown in the logbook, by letters and digits
      {"G-OUT1", "C172", std::nullopt, 100},         // added when it was taken out
      {"G-OUT2", "C172", std::nullopt, 99},          // added before it was taken out
      {"g-new ", " pa28 ", " Club ", 7},
      {"G-NEW", "B744", std::nullopt, 8},    // a repeat
      {"x", std::nullopt, std::nullopt, 9},  // no registration at all
  };
  // The logbook has NFLOWN and the site n-flown: they match once the hyphen and the case are
  // ignored, so it is done without a new row. G-OUT1 was added at 100 and removed at 100, which is
  // enough to come back; G-OUT2 was added at 99 and stays out.
  const std::vector<std::string> done = hangars.take_site_adds(f.app, {{"NFLOWN", 1}}, adds);
  EXPECT_EQ(done, (std::vector<std::string>{"DABCD", "N-FLOWN", "G-OUT1", "G-OUT2", "G-NEW"}));
  const Hangar now = hangar_answer(f.app);
  // Three rows: the one from the file, G-OUT1 and a single G-NEW, where the first of the two adds
  // decides the type.
  ASSERT_EQ(now.aircraft.size(), 3u);
  EXPECT_EQ(now.aircraft[0].aircraftType, "A320") << "the aircraft the pilot has stays as it is";
  EXPECT_EQ(now.aircraft[1].registration, "G-OUT1");
  EXPECT_EQ(now.aircraft[2].registration, "G-NEW");
  EXPECT_EQ(now.aircraft[2].aircraftType, "PA28");
  EXPECT_EQ(now.aircraft[2].airline, "Club");
  EXPECT_EQ(now.aircraft[2].added, kNow) << "taken in now, not when added on the site";
  // Taking in G-OUT1 also cleared its removal; the entries of the aircraft that stayed out are
  // untouched.
  EXPECT_EQ(now.removed, (std::map<std::string, double>{{"G-OUT2", 100}, {"GOUT2", 50}}));
  EXPECT_EQ(read_all(f.file()), rec::to_text(now));
  // The whole batch is announced once, however many aircraft it brought.
  EXPECT_EQ(f.events(), 1u);
}

// An add missing from the returned list counts as not dealt with. Two causes are tried: no room,
// and a file that can't be written.
TEST(HangarSiteAdds, WhatTheHangarCouldNotKeepIsOfferedAgain) {
  {
    HangarFixture f;
    testing::write_all(f.file(), rec::to_text(with_aircraft(1999)));
    Hangars& hangars = f.start();
    log::Capture capture;
    // There is one free place, so the order of the adds decides which of the two gets it.
    const std::vector<Waiting> adds = {{"D-ONE", std::nullopt, std::nullopt, 1},
                                       {"D-TWO", std::nullopt, std::nullopt, 1}};
    EXPECT_EQ(hangars.take_site_adds(f.app, {}, adds), std::vector<std::string>{"D-ONE"});
    EXPECT_TRUE(capture.contains("hangar: D-TWO from the site not kept: The hangar's full"));
    EXPECT_EQ(hangar_answer(f.app).aircraft.size(), 2000u);
  }
  HangarFixture f;
  Hangars& hangars = f.start_unwritable();
  log::Capture capture;
  const std::vector<Waiting> adds = {{"D-ONE", std::nullopt, std::nullopt, 1}};
  EXPECT_TRUE(hangars.take_site_adds(f.app, {}, adds).empty()) << "the file wasn't written";
  EXPECT_TRUE(capture.contains("hangar: can't keep "));
  EXPECT_EQ(hangar_answer(f.app).aircraft.size(), 1u) << "kept in memory, written with the next change";
  // The change is announced even though saving failed, because the hangar in memory did change.
  EXPECT_EQ(f.events(), 1u);
}

}  // namespace
}  // namespace tbn::hangar
