// Airport layouts from the simulator's facility data: runways, taxi paths, stands with jetways, the
// indexed lists, when the simulator may be asked, and what is remembered.
#include "sim/layout.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/state.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "fakes/recording_shell.h"
#include "fakes/simconnect_fake/messages.h"
#include "sim/facility.h"
#include "sim/simconnect_loop.h"

namespace {

using namespace tbn;
using namespace tbn::sim;
using Bytes = std::vector<std::uint8_t>;
namespace msg = tbn::testing::simconnect_messages;

using msg::facility_record;
// Without an index the point goes in as no list item and lands at the list's end; with one it is
// placed at that position, so a test can leave gaps or replace an entry.
Bytes taxi_point(float x, float z, std::optional<std::uint32_t> index = std::nullopt) {
  return facility_record(14, index ? 1 : 0, index.value_or(0)).word(0).real32(x).real32(z).done();
}
// The text is appended after done() has written the header, so the length at the front has to be
// set again. One byte is rewritten, which holds while the whole message stays under 256 bytes.
Bytes taxi_name(const Bytes& text, std::optional<std::uint32_t> index = std::nullopt) {
  Bytes message = facility_record(17, index ? 1 : 0, index.value_or(0)).done();
  message.insert(message.end(), text.begin(), text.end());
  message[0] = static_cast<std::uint8_t>(message.size());
  return message;
}
// Type, heading, radius and offsets are fixed, because matching a jetway to its stand depends on
// name, suffix and number alone.
Bytes stand(std::uint32_t name, std::int32_t suffix, std::uint32_t number) {
  return facility_record(15)
      .word(8)
      .word(name)
      .word(static_cast<std::uint32_t>(suffix))
      .word(number)
      .real32(0)
      .real32(10)
      .real32(0)
      .real32(0)
      .done();
}
// The last word can mean either a stand's position in the list or its number;
// JetwaysMarkTheirStands tries both readings.
Bytes jetway(std::int32_t gate, std::int32_t suffix, std::int32_t spot) {
  return facility_record(18)
      .word(static_cast<std::uint32_t>(gate))
      .word(static_cast<std::uint32_t>(suffix))
      .word(static_cast<std::uint32_t>(spot))
      .done();
}

TEST(RunwayEndName, NumbersCompassPointsAndDesignators) {
  // Numbers up to 36 are padded to two digits, and 37 and 44 turn into compass points. A number
  // outside the range adds nothing but the designator still counts, so 45 with designator 4 gives
  // just "W", while -1 with 7 gives an empty name.
  const std::vector<std::tuple<std::int32_t, std::int32_t, std::string>> cases = {
      {9, 1, "09L"}, {27, 2, "27R"}, {27, 0, "27"}, {37, 0, "N"}, {44, 3, "NWC"},
      {0, 0, ""},    {36, 6, "36B"}, {45, 4, "W"},  {-1, 7, ""},
  };
  for (const auto& [number, designator, name] : cases) EXPECT_EQ(runway_end_name(number, designator), name);
}

TEST(RunwayFromFacility, SurfaceLeavesSomeOutAndTheHeadingIsNormal) {
  // Surfaces 2 and 29 lie between accepted values, so the choice is made value by value and not by
  // one range. An empty kind means that the whole runway is left out.
  const std::vector<std::pair<std::int32_t, std::optional<std::string>>> cases = {
      {0, "hard"},       {10, "hard"},       {3, "soft"},  {22, "soft"},
      {2, std::nullopt}, {29, std::nullopt}, {32, "hard"},
  };
  for (const auto& [surface, kind] : cases) {
    // The fields run latitude, longitude, heading, length, width, surface, then number and
    // designator for both ends. The heading of -90 comes out as 270.
    const auto runway = runway_from_facility({1, 2, -90, 3000, 45, surface, 9, 1, 27, 2});
    // A fatal check, since a runway made where none was expected would have the empty kind
    // dereferenced below.
    ASSERT_EQ(runway.has_value(), kind.has_value()) << surface;
    if (!runway) continue;
    EXPECT_EQ(runway->surface, *kind);
    EXPECT_EQ(runway->heading, 270);
    EXPECT_EQ(runway->ends, (std::array<std::string, 2>{"09L", "27R"}));
  }
  // Numbers that aren't leave the runway out.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(runway_from_facility({nan, 2, -90, 3000, 45, 0, 9, 1, 27, 2}));
  // 200 is a finite number but no coordinate on the globe, so being finite isn't enough.
  EXPECT_FALSE(runway_from_facility({1, 200, -90, 3000, 45, 0, 9, 1, 27, 2}));
  EXPECT_FALSE(runway_from_facility({1, 2, inf, 3000, 45, 0, 9, 1, 27, 2}));
  EXPECT_FALSE(runway_from_facility({1, 2, -90, 3000, -inf, 0, 9, 1, 27, 2}));
}

TEST(PathFromFacility, WidthOffsetEndsAndName) {
  LayoutDecode decode;
  const float inf = std::numeric_limits<float>::infinity();
  // Paths refer to these by position: 0 is the origin, 1 lies 100 m along x, 2 never arrived and 3
  // has no usable place.
  decode.points = {TaxiPointRecord{0, 0}, TaxiPointRecord{100, 0}, std::nullopt, TaxiPointRecord{inf, 0}};
  // The stand sits at position 2, where the points have a gap, so a path ending at 2 shows which
  // of the two lists was consulted.
  decode.parking = {std::nullopt, std::nullopt, ParkingRecord{8, 12, 0, 1, 0, 10, 0, 100}};
  // An empty name at 1, a missing one at 2 and a position past the end such as 9 must all come out
  // as no name.
  decode.names = {std::string("A1"), std::string(""), std::nullopt};
  struct Case {
    TaxiPathRecord path;
    bool made;
    double width;
    double offset;
    std::optional<std::string> name;
  };
  // The second to fourth numbers are the plain width and the two half widths. Halves of 10 and 12
  // give a width of 22 and an offset of (12 - 10) / 2 = 1. Halves that are nearly equal, or one of
  // them zero, fall back to the plain 15. A negative or infinite width becomes 0 without losing
  // the path, but an end that can't be placed loses it.
  const std::vector<Case> cases = {
      {{1, 15, 10, 12, 1, 0, 1, 0}, true, 22, 1, "A1"},
      {{1, 15, 10, 10.005f, 0, 0, 1, 1}, true, 15, 0, std::nullopt},
      {{4, 15, 0, 12, 0, 0, 1, 2}, true, 15, 0, std::nullopt},
      {{5, -3, 0, 0, 0, 0, 1, 9}, true, 0, 0, std::nullopt},
      {{3, 15, 0, 0, 0, 0, 2, 0}, true, 15, 0, "A1"},
      {{1, 15, 0, 0, 0, 0, 2, 0}, false, 0, 0, std::nullopt},
      {{2, 15, 0, 0, 0, 0, 1, 0}, false, 0, 0, std::nullopt},
      {{1, 15, 0, 0, 0, -1, 1, 0}, false, 0, 0, std::nullopt},
      {{1, 15, 0, 0, 0, 0, 3, 0}, false, 0, 0, std::nullopt},
      {{1, inf, 0, 0, 0, 0, 1, 0}, true, 0, 0, "A1"},
      {{1, 15, inf, 12, 0, 0, 1, 0}, true, 0, 0, "A1"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const auto path = path_from_facility(c.path, decode);
    ASSERT_EQ(path.has_value(), c.made) << i;
    if (!path) continue;
    EXPECT_FLOAT_EQ(path->widthM, c.width) << i;
    EXPECT_FLOAT_EQ(path->offsetM, c.offset) << i;
    EXPECT_EQ(path->name, c.name) << i;
  }
  // A parking path ends at the stand, which lies north; a taxi path at the point east.
  EXPECT_GT(path_from_facility(cases[4].path, decode)->to[1], 0);
  // x is kept in the first coordinate and z in the second, so the stand at x 0, z 100 moves the
  // end along the second one alone.
  EXPECT_EQ(path_from_facility(cases[4].path, decode)->to[0], 0);
  EXPECT_GT(path_from_facility(cases[0].path, decode)->to[0], 0);
  EXPECT_TRUE(path_from_facility(cases[0].path, decode)->centreLine);
}

TEST(TakeLayoutMessage, IndexedListsAndTaxiNames) {
  LayoutDecode decode;
  // Exactly 32 letters with no terminating zero, so reading has to stop at the end of the bytes
  // and not wait for a zero.
  const Bytes long_name(32, 'B');
  const std::vector<Bytes> messages = {
      taxi_point(1, 1),
      taxi_point(2, 2, 100001),
      taxi_point(3, 3, 100000),
      taxi_point(4, 4, 0),
      taxi_name({' ', 'A', '1', ' ', 0, 'x'}),
      taxi_name(long_name),
      taxi_name({'C', 0xff, 'D'}, 5),
  };
  // No message before the end yields an outcome, not even the point at 100001, which is dropped
  // silently.
  for (const auto& m : messages) EXPECT_FALSE(take_layout_message(decode, m, "EGLL"));
  // Position 100000 is the last one accepted, which makes the list 100001 long; the positions
  // between hold no value.
  ASSERT_EQ(decode.points.size(), 100001u);
  EXPECT_EQ(decode.points[0]->bias_x, 4) << "replaced at its index";
  EXPECT_EQ(decode.points[100000]->bias_x, 3);
  // Two names without an index take positions 0 and 1, and the one sent for 5 stretches the list
  // to six.
  ASSERT_EQ(decode.names.size(), 6u);
  // The text ends at the zero byte, which drops the x, and is then trimmed of its spaces.
  EXPECT_EQ(decode.names[0], "A1");
  EXPECT_EQ(decode.names[1], std::string(32, 'B'));
  // The byte 0xff isn't valid UTF-8 and becomes the replacement character. The literal is split
  // because D is a hex digit and would otherwise be read as part of the escape before it.
  EXPECT_EQ(decode.names[5],
            "C\xef\xbf\xbd"
            "D");
  EXPECT_FALSE(decode.names[3].has_value());

  // Points and names were taken, but no airport record came, and without one the end message gives
  // the failure text.
  const auto end = take_layout_message(decode, msg::Writer(29).done(), "EGLL");
  EXPECT_EQ(std::get<std::string>(*end), "the sim doesn't know EGLL");
}

TEST(TakeLayoutMessage, JetwaysMarkTheirStands) {
  LayoutDecode decode;
  const std::vector<Bytes> messages = {
      facility_record(0).real64(51).real64(0).real64(80).done(),
      stand(12, 0, 1),
      stand(12, 0, 2),
      stand(13, 0, 7),
      stand(14, 0, 9),
      jetway(12, 0, 1),   // position 1: the second stand
      jetway(13, 0, 7),   // no stand 7 at position 7: the first Gate B 7
      jetway(14, 13, 9),  // the suffix differs: nothing
  };
  for (const auto& m : messages) EXPECT_FALSE(take_layout_message(decode, m, "EGLL"));
  // The stands must be in the list before a jetway can be matched by position, so the marks are
  // looked at in the finished layout.
  const auto end = take_layout_message(decode, msg::Writer(29).done(), "EGLL");
  const auto& layout = std::get<Layout>(*end);
  EXPECT_EQ(layout.code, "EGLL");
  EXPECT_EQ(layout.lat, 51);
  ASSERT_EQ(layout.spots.size(), 4u);
  // Gate A 1 has the number 1 that the first jetway carries, yet it stays unmarked: a fitting
  // stand at position 1 wins over a fitting number.
  EXPECT_EQ(layout.spots[0].jetway, false);
  EXPECT_EQ(layout.spots[1].jetway, true);
  EXPECT_EQ(layout.spots[2].jetway, true);
  EXPECT_EQ(layout.spots[3].jetway, false);
  EXPECT_EQ(layout.spots[1].name, "Gate A 2");
}

TEST(TakeLayoutMessage, ListsInArrivalOrderStopAtTheRecordCap) {
  LayoutDecode decode;
  const Bytes runway = facility_record(1)
                           .real64(51)
                           .real64(0)
                           .real32(90)
                           .real32(3000)
                           .real32(45)
                           .word(4)
                           .word(9)
                           .word(1)
                           .word(27)
                           .word(2)
                           .done();
  const Bytes path =
      facility_record(16).word(1).real32(20).real32(10).real32(10).word(1).word(0).word(1).word(0).done();
  const Bytes gate = jetway(12, 0, 1);
  // The three kinds are sent in turn without an index, so they share the arrival order but must be
  // capped separately. The three rounds past the cap are ignored and don't end the answer.
  for (std::size_t i = 0; i < facility::kMostRecords + 3; ++i) {
    for (const Bytes* m : {&runway, &path, &gate}) EXPECT_FALSE(take_layout_message(decode, *m, "EGLL"));
  }
  EXPECT_EQ(decode.runways.size(), facility::kMostRecords);
  EXPECT_EQ(decode.paths.size(), facility::kMostRecords);
  EXPECT_EQ(decode.jetways.size(), facility::kMostRecords);
}

// Runs layout_known against a real store whose simulator state the tests set, with no simulator
// connection behind it.
class Asking : public ::testing::Test {
 protected:
  Asking() {
    // The store's timer does nothing here, so work it puts off doesn't run during a test.
    store.set_deferred_timer([](app::App&, std::chrono::steady_clock::duration) {});
  }
  // The flag outlives the fixture, so it is put back even when a test fails halfway; left set, it
  // would make later tests refuse to ask.
  ~Asking() override { wire_session_open = false; }
  void set(state::SimStatus sim, std::optional<std::string> name) {
    store.update(app, [&](state::State& s) {
      s.sim = sim;
      s.simName = name;
    });
  }
  // layout_known gives either a key, meaning that the simulator has to be asked, or a finished
  // answer. Both are folded into one text, "ask EGLL" or the reason, so the tests can compare them
  // alike.
  std::optional<std::string> why(std::optional<std::string> code, std::optional<double> lat = std::nullopt,
                                 std::optional<double> lon = std::nullopt) {
    auto known = layout_known(store, std::move(code), lat, lon);
    if (auto* key = std::get_if<std::string>(&known)) return "ask " + *key;
    return std::get<LayoutAnswer>(known).why;
  }

  // Members are initialised in the order they are declared: app needs the shell, runtime and
  // clock, and store comes out of app, so this order has to stay.
  FakeClock clock{1718452800};
  tbn::testing::RecordingShell shell;
  Runtime runtime{1, 1};
  app::App app{shell, runtime, clock};
  state::Store& store = app.manage<state::Store>(state::no_aircraft_lookups());
};

TEST_F(Asking, OnlyARunningMsfsIsAsked) {
  const std::string only = "only MSFS says how its airports are laid out";
  // The store is still fresh at this point, and its starting state counts as no simulator running.
  EXPECT_EQ(why("egll"), "the sim isn't running");
  // A simulator that hasn't given a name is asked all the same. A given name must begin with MSFS
  // in capitals, so "MSF" and "msfs" are both refused.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "ask EGLL"},
      {"MSFS 2024", "ask EGLL"},
      {"Prepar3D v5", only},
      {"MSF", only},
      {"msfs", only},
  };
  for (const auto& [name, expected] : cases) {
    set(state::SimStatus::menu, name);
    EXPECT_EQ(why(" egll"), expected) << name.value_or("(none)");
  }
  set(state::SimStatus::flying, "MSFS 2020");
  // An open wire session refuses even a simulator named MSFS 2020, so the name alone doesn't
  // decide.
  wire_session_open = true;
  EXPECT_EQ(why("EGLL"), only);
}

TEST_F(Asking, WithoutACodeOrAnAirportNearbyThereIsNone) {
  set(state::SimStatus::flying, "MSFS 2020");
  // "-/" holds no letter or digit, so its key is empty and it counts as no code at all.
  for (const auto& code :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("-/")}) {
    const auto known = layout_known(store, code, std::nullopt, std::nullopt);
    EXPECT_EQ(rec::to_text(std::get<LayoutAnswer>(known)),
              R"({"from":null,"code":null,"why":"no airport there"})");
  }
  // Half a position is treated as none; the next check gives a whole one, but out at sea with no
  // airport near.
  EXPECT_EQ(why(std::nullopt, 51.4775, std::nullopt), "no airport there");
  EXPECT_EQ(why(std::nullopt, 0.0, -30.0), "no airport there");
  // The position is close to another airport, yet the code given wins.
  EXPECT_EQ(why("lfpg", 51.4775, -0.4614), "ask LFPG");
}

TEST_F(Asking, TheSimsWordIsRememberedAndNothingElse) {
  set(state::SimStatus::flying, "MSFS 2020");
  // layout_heard takes no store, so what it remembers is shared by the whole test program. Made-up
  // codes keep the other tests' EGLL and LFPG from being answered from memory.
  EXPECT_EQ(rec::to_text(layout_heard("QQQQ", std::string("the sim didn't answer"))),
            R"({"from":null,"code":"QQQQ","why":"the sim didn't answer"})");
  // A missing answer may be different next time, so it isn't remembered and the simulator is asked
  // again.
  EXPECT_EQ(why("qqqq"), "ask QQQQ");
  layout_heard("QQQQ", std::string("the sim doesn't know QQQQ"));
  set(state::SimStatus::closed, std::nullopt);
  // The simulator is closed by now, so memory has to be consulted before the check that one is
  // running.
  EXPECT_EQ(why("qqqq"), "the sim doesn't know QQQQ");
  Layout layout;
  layout.code = "QQQR";
  EXPECT_EQ(
      rec::to_text(layout_heard("QQQR", layout)),
      R"({"from":"sim","code":"QQQR","layout":{"code":"QQQR","lat":0.0,"lon":0.0,"runways":[],"paths":[],)"
      R"("spots":[]}})");
  // Reading the answer out of the variant throws if a key came back instead, so this also shows
  // that nothing needs asking.
  EXPECT_EQ(std::get<LayoutAnswer>(layout_known(store, "QQQR", std::nullopt, std::nullopt)).from, "sim");
}

}  // namespace
