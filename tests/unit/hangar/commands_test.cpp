// The seven commands that change the hangar: their refusals, their changes, the file and the event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "hangar/hangar_commands.h"
#include "hangar_fixture.h"
#include "support/run_task.h"

namespace tbn::hangar {
namespace {

using testing::HangarFixture;
using testing::kNow;
using testing::read_all;

// Starts the hangar before each test and runs the commands to completion one at a time, so the
// file, the event count and the answer can be read straight after a call.
class HangarCommands : public HangarFixture, public ::testing::Test {
 protected:
  HangarCommands() { start(); }

  template <class T>
  T run(boost::asio::awaitable<T> task) {
    // An awaitable does nothing until it is run, and it can be run once, so it is moved in.
    return tbn::testing::run_task(runtime, std::move(task));
  }
  // The refusal's sentence, or "ok".
  template <class T>
  std::string outcome(boost::asio::awaitable<app::Result<T>> task) {
    app::Result<T> answer = run(std::move(task));
    return answer.ok() ? "ok" : answer.sentence();
  }
  std::string stored() const { return read_all(file()); }
  // Reads the hangar through the same answer the pages get, not by parsing the file.
  Hangar now() { return hangar_answer(app); }
};

TEST_F(HangarCommands, KeepAndRemoveAnAircraft) {
  // The registration and type are trimmed and put in capitals before they are stored: " d-abcd "
  // becomes "D-ABCD".
  EXPECT_EQ(outcome(keep_aircraft(app, " d-abcd ", " a 320 neo ", std::nullopt)), "ok");
  EXPECT_EQ(events(), 1u);
  EXPECT_EQ(
      stored(),
      R"({"aircraft":[{"registration":"D-ABCD","aircraftType":"A 320 NEO","airline":null,"home":null,"added":1700000000.25}],"groups":[],"removed":{}})");
  const std::string group = run(make_group(app, "Club")).value();
  ASSERT_EQ(outcome(set_in_group(app, group, "d-abcd", true)), "ok");
  // G-XYZ isn't a kept aircraft, which shows that a group may hold registrations the hangar
  // doesn't list.
  ASSERT_EQ(outcome(set_in_group(app, group, "G-XYZ", true)), "ok");

  clock.set_unix_seconds(kNow + 60);
  // One removal does three things: it takes the aircraft off the list, takes it out of its groups,
  // and notes the time under "removed", here 60 seconds after it was added.
  EXPECT_EQ(outcome(remove_aircraft(app, " D-ABCD")), "ok");
  EXPECT_EQ(
      stored(),
      R"({"aircraft":[],"groups":[{"id":"g1700000000250","name":"Club","members":["G-XYZ"]}],"removed":{"D-ABCD":1700000060.25}})");

  // Without a normal form nothing changes, but the file is written and the windows told.
  std::filesystem::remove(file());
  const std::size_t before = events();
  // "X" is below the two-character minimum, so it has no normal form.
  EXPECT_EQ(outcome(remove_aircraft(app, "X")), "ok");
  EXPECT_EQ(events(), before + 1);
  EXPECT_TRUE(std::filesystem::exists(file()));
  // The one entry is still D-ABCD from before; "X" left no note.
  EXPECT_EQ(now().removed.size(), 1u);
}

TEST_F(HangarCommands, RefusalsChangeNothingAndTellNobody) {
  ASSERT_EQ(run(make_group(app, "Club")).value(), "g1700000000250");
  // The file and event count are taken after the group is made, so any refused command that writes
  // or announces shows up below.
  const std::string before = stored();
  const std::size_t told = events();
  struct Case {
    const char* name;
    boost::asio::awaitable<app::Result<>> call;
    const char* sentence;
  };
  // Filled with push_back because an awaitable can't be copied out of an initializer list. The
  // commands run in the loop further down, not here.
  std::vector<Case> cases;
  cases.push_back({"keep", keep_aircraft(app, "D/ABC", std::nullopt, std::nullopt),
                   "A registration is 2 to 10 letters, numbers and hyphens"});
  // The registration is bad as well, so this row shows that the airport is checked first. The
  // sentence quotes the code trimmed and in capitals.
  cases.push_back(
      {"home code", set_aircraft_home(app, "bad/reg", " zzzz "), "ZZZZ isn't in the list of airports"});
  cases.push_back(
      {"home name", set_aircraft_home(app, "D-ABCD", "Heathrow"), "HEATHROW isn't in the list of airports"});
  // Here the airport is good, so the registration's refusal comes through.
  cases.push_back({"home registration", set_aircraft_home(app, "D", "EGLL"), "That isn't a registration"});
  // A name made of spaces, tabs and control characters counts as blank.
  cases.push_back({"rename blank", rename_group(app, "g1700000000250", " \t\x01 "), "A group needs a name"});
  // Group ids are compared by exact case, so a capital G finds nothing.
  cases.push_back({"rename unknown", rename_group(app, "G1700000000250", "New"), "There's no such group"});
  cases.push_back({"in group registration", set_in_group(app, "g1700000000250", "D ABC", true),
                   "That isn't a registration"});
  cases.push_back({"in group unknown", set_in_group(app, "g1", "D-ABCD", true), "There's no such group"});
  for (Case& c : cases) EXPECT_EQ(outcome(std::move(c.call)), c.sentence) << c.name;
  // Kept out of the table because make_group answers with an id, which gives it a different result
  // type.
  EXPECT_EQ(run(make_group(app, "  ")).sentence(), "A group needs a name");
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(events(), told);
}

TEST_F(HangarCommands, HomeAirports) {
  ASSERT_EQ(outcome(keep_aircraft(app, "D-ABCD", "A320", "Club")), "ok");
  // Setting a home changes that field alone: the type and the time the aircraft was added must
  // come through untouched.
  ASSERT_EQ(outcome(set_aircraft_home(app, " d-abcd ", " egll ")), "ok");
  const Hangar kept = now();
  ASSERT_TRUE(kept.aircraft[0].home.has_value());
  EXPECT_EQ(kept.aircraft[0].home->code, "EGLL");
  EXPECT_EQ(kept.aircraft[0].aircraftType, "A320");
  EXPECT_EQ(kept.aircraft[0].added, kNow);
  EXPECT_NE(stored().find(R"("home":{"code":"EGLL","iata":"LHR",)"), std::string::npos);

  // Both no value and a blank one clear the home, rather than being refused as an unknown airport.
  for (const std::optional<std::string>& none :
       {std::optional<std::string>(), std::optional<std::string>(" ")}) {
    ASSERT_EQ(outcome(set_aircraft_home(app, "D-ABCD", none)), "ok");
    EXPECT_FALSE(now().aircraft[0].home.has_value());
  }

  clock.set_unix_seconds(kNow + 5);
  // G-NEW isn't in the hangar yet, so giving it a home adds it, with the clock's current time and
  // no type or airline.
  ASSERT_EQ(outcome(set_aircraft_home(app, "G-NEW", "EGLL")), "ok");
  const Kept added = now().aircraft[1];
  // The first 70 characters end just inside the home object, which keeps the airport's details out
  // of the comparison.
  EXPECT_EQ(rec::to_text(added).substr(0, 70),
            R"({"registration":"G-NEW","aircraftType":null,"airline":null,"home":{"co)");
  EXPECT_EQ(added.added, kNow + 5);
}

// The limit of 2000 applies to additions. D-MORE would be one more and is refused, while N10000
// gets its home because no entry has to be added for it.
TEST(HangarCommandsFull, TakesNoNewAircraftWithAHome) {
  HangarFixture full;
  full.app.manage<Hangars>(testing::with_aircraft(2000), full.file());
  EXPECT_EQ(tbn::testing::run_task(full.runtime, set_aircraft_home(full.app, "D-MORE", "EGLL")).sentence(),
            "The hangar's full");
  EXPECT_TRUE(tbn::testing::run_task(full.runtime, set_aircraft_home(full.app, "N10000", "EGLL")).ok());
}

TEST_F(HangarCommands, Groups) {
  // Outer whitespace goes and inner runs shrink to one space, so this name ends up equal to the
  // next one; two groups may share a name.
  const std::string a = run(make_group(app, "  Weekend \t  club  ")).value();
  const std::string b = run(make_group(app, "Weekend club")).value();
  EXPECT_EQ(a, "g1700000000250");
  // The id is "g" and the time in milliseconds: 1700000000.25 seconds gives 1700000000250. The
  // clock hasn't moved, so the second group takes the next number, ending in 251.
  EXPECT_EQ(b, "g1700000000251") << "two groups made in one millisecond get two ids";
  ASSERT_EQ(outcome(rename_group(app, b, std::string(50, 'n'))), "ok");
  EXPECT_EQ(now().groups[0].name, "Weekend club");
  // A long name is cut to 40 characters instead of being refused.
  EXPECT_EQ(now().groups[1].name, std::string(40, 'n'));

  ASSERT_EQ(outcome(set_in_group(app, a, "G-ONE", true)), "ok");
  ASSERT_EQ(outcome(set_in_group(app, a, "G-TWO", true)), "ok");
  // Adding a member again moves it to the end, so G-ONE now follows G-TWO and still appears once.
  ASSERT_EQ(outcome(set_in_group(app, a, " g-one ", true)), "ok");
  EXPECT_EQ(now().groups[0].members, (std::vector<std::string>{"G-TWO", "G-ONE"}));
  // Taking out a registration that was never in the group succeeds and changes nothing.
  ASSERT_EQ(outcome(set_in_group(app, a, "G-NONE", false)), "ok");
  ASSERT_EQ(outcome(set_in_group(app, a, "G-TWO", false)), "ok");
  EXPECT_EQ(now().groups[0].members, std::vector<std::string>{"G-ONE"});

  ASSERT_EQ(outcome(delete_group(app, a)), "ok");
  ASSERT_EQ(now().groups.size(), 1u);
  EXPECT_EQ(now().groups[0].id, b) << "the other group stays";
  const std::size_t told = events();
  // Deleting an unknown group is accepted and still announced, unlike renaming one, which is
  // refused.
  ASSERT_EQ(outcome(delete_group(app, "g0")), "ok");
  EXPECT_EQ(events(), told + 1);
}

TEST_F(HangarCommands, AHundredGroups) {
  // The clock stands still, so this also needs a hundred distinct ids from one millisecond.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(run(make_group(app, "G" + std::to_string(i))).ok());
  EXPECT_EQ(run(make_group(app, "One more")).sentence(), "That's as many groups as there can be");
  const std::string first = now().groups[0].id;
  // At the limit just making a group is refused; renaming, filling and deleting still work.
  EXPECT_EQ(outcome(rename_group(app, first, "Renamed")), "ok");
  EXPECT_EQ(outcome(set_in_group(app, first, "G-ONE", true)), "ok");
  EXPECT_EQ(outcome(delete_group(app, first)), "ok");
  EXPECT_EQ(now().groups.size(), 99u);
}

TEST_F(HangarCommands, TheEventGoesOutBeforeTheAnswer) {
  const std::string id = run(make_group(app, "Club")).value();
  // Nothing is pumped between the answer and this check, so the event must already be out when the
  // command returns.
  ASSERT_EQ(events(), 1u);
  EXPECT_EQ(shell.payloads("hangar")[0], "null");
  EXPECT_NE(stored().find(id), std::string::npos);
}

TEST(HangarCommandsFailing, AFailedWriteIsLoggedAndTheChangeStays) {
  HangarFixture f;
  // The hangar's file lies under a path that can't be written, so the command reaches the write
  // and fails there.
  f.start_unwritable();
  log::Capture capture;
  EXPECT_TRUE(
      tbn::testing::run_task(f.runtime, keep_aircraft(f.app, "D-ABCD", std::nullopt, std::nullopt)).ok());
  EXPECT_TRUE(
      capture.contains("hangar: can't keep " + (f.dir.path() / "blocker" / "hangar.json").string() + ": "));
  // The change in memory isn't rolled back and the windows are still told, so they show what the
  // program holds, not what the file has.
  EXPECT_EQ(hangar_answer(f.app).aircraft.size(), 1u);
  EXPECT_EQ(f.events(), 1u);
}

TEST(HangarCommandsFailing, WithoutTheHangarNothingChanges) {
  // The fixture is left unstarted, so the app has no hangar. A change is refused with a sentence,
  // while reading gives an empty hangar instead of an error.
  HangarFixture f;
  EXPECT_EQ(tbn::testing::run_task(f.runtime, make_group(f.app, "Club")).sentence(),
            "The hangar couldn't be changed");
  EXPECT_EQ(rec::to_text(hangar_answer(f.app)), R"({"aircraft":[],"groups":[],"removed":{}})");
}

}  // namespace
}  // namespace tbn::hangar
