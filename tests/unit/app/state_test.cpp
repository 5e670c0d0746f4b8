/*
 * Exercises the shared application state and the store that guards it. A change is a function
 * handed to Store::update, which runs it, works out the derived members, compares the result with
 * what was there, and only on a real difference raises the version, sends the state to the windows
 * and refreshes the tooltip. The bulky parts (planes, plan and pending plan) travel separately and
 * only when they differ from the last send. The remaining tests cover the derivation of aircraft
 * type and code, the reading methods, the viewer counters and the streamer switch.
 */
#include "app/state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/neighbours.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "fakes/recording_shell.h"
#include "platform/shell.h"

namespace {

using namespace tbn;
using state::Json;
using state::SimStatus;
using state::State;
using state::Store;

// Keeps every event sent to a window; "*" stands for every window.
using tbn::testing::RecordingShell;

// Member order is part of the design: app is built from shell, runtime and clock, so they must be
// declared before it, and they are destroyed after it. The store belongs to app; the harness holds
// only a reference.
struct Harness {
  FakeClock clock;
  RecordingShell shell;
  Runtime runtime{1, 1};
  app::App app{shell, runtime, clock};
  Store& store = app.manage<Store>();
  int tooltips = 0;

  Harness() {
    // The callback keeps the address of this harness, so a Harness has to stay where it was built.
    // The counter shows how many updates led to a refresh.
    store.set_tooltip_refresher([this](app::App&) { ++tooltips; });
  }
};

Json parsed(const std::string& text) {
  return Json::parse(text);
}

// Compared as text, so key order and number form count: 30.0 is not 30. The planes and plan look
// empty in their usual places because their values go in "parts" at the end.
constexpr std::string_view kDefaultAsSent =
    R"({"code":null,"url":null,"server":"connecting","viewers":0,"sharing":true,"sim":"closed",)"
    R"("simName":null,"simError":null,"aircraft":null,"aircraftKind":null,"aircraftType":null,)"
    R"("aircraftCode":null,"simMonth":null,"volanta":{"enabled":false,"connected":false,"flight":null},)"
    R"("simbrief":{"pilot":null,"plan":null,"current":false,"error":null,"next":null,"looking":false},)"
    R"("plan":{"plan":null,"pending":null,"progress":null,"alongNm":null,"toGoNm":null,"totalNm":null,)"
    R"("leg":null,"eteS":null,"eta":null,"etePlanned":false,"canUndo":false,"alternate":null,"pastNm":null},)"
    R"("descent":{"remind":true,"nm":30.0,"on":true,"played":false,"plan":null,"pause":false,"pauseOn":false,)"
    R"("pauseDone":false,"paused":null},"weather":[],)"
    R"("logbook":{"auto":false,"flight":null,"flights":0,"hours":0.0,"distanceNm":0.0,"last":null,)"
    R"("imported":0,"crashed":false,"note":null,"noteFor":null,"endedWaiting":null},)"
    R"("account":{"account":null,"pendingDeletion":null,"code":null,"syncing":false,"synced":null,)"
    R"("error":null,"others":null},)"
    R"("pilots":{"shown":"everyone","planes":[],"version":0,"debrief":null,"blog":null},)"
    R"("friends":{"requests":0},"group":{"group":null,"invites":[]},)"
    R"("shots":{"pending":0,"library":0,"watching":false,"clipboard":false,"folders":[],"suggested":[]},)"
    R"("update":null,"discord":{"on":true,"connected":false,"told":false},)"
    R"("monitor":{"on":false,"url":null,"screens":0,"error":null,"overlay":false,"overlayUrl":null,"overlays":0},)"
    R"("appearance":{"theme":"dark","accent":"#6750a4","experimental":[],"clock24":false,"fuel":"kg"},)"
    R"("diagnostics":{"on":false,"ask":false,"key":false,"sent":0,"held":0},"noteHeard":"unheard",)"
    R"("streamer":{"on":false,"auto":false,"byApp":false,"running":null},)"
    R"("parts":{"planes":[],"plan":null,"pending":null}})";

TEST(GetState, FreshStateIsTheDefaultIn32KeysWithAllParts) {
  Harness h;
  const std::string text = state::get_state_json(h.app);
  // The raw text is compared before any parsing, since a parsed comparison would let differences
  // in number form through.
  EXPECT_EQ(text, kDefaultAsSent);
  EXPECT_EQ(parsed(text).size(), 32u);
  // Not a send: the first change still carries every part.
  h.store.set_sharing(h.app, false);
  // take hands over the recorded events and empties the recorder, so each later call shows only
  // what was sent since.
  auto sent = h.shell.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(parsed(sent[0].payload)["parts"].dump(), R"({"planes":[],"plan":null,"pending":null})");
}

TEST(State, SimStatusAsJsonValue) {
  // The result is a complete JSON value, hence the quotation marks inside the expected text.
  EXPECT_EQ(state::serialize(SimStatus::closed), R"("closed")");
  EXPECT_EQ(state::serialize(SimStatus::flying), R"("flying")");
}

TEST(State, PartsTravelOnlyWhenTheyChanged) {
  State s;
  s.pilots.planes = Json::array({Json{{"callsign", "ABC1"}}});
  s.plan.plan = Json{{"id", "tbn-1"}, {"revision", 0}};

  // A null previous state means that nothing has been sent yet, so all three parts are included,
  // even the pending plan that is null. The returned copy has them emptied from their usual
  // places, while s itself keeps them and serves as the baseline below.
  State first = State::take_parts(s, nullptr);
  Json sent = parsed(first.serialize());
  EXPECT_EQ(sent["pilots"]["planes"], Json::array());
  EXPECT_TRUE(sent["plan"]["plan"].is_null());
  EXPECT_EQ(sent["parts"].dump(),
            R"({"planes":[{"callsign":"ABC1"}],"plan":{"id":"tbn-1","revision":0},"pending":null})");

  const State last = s;
  struct Case {
    const char* what;
    void (*change)(State&);
    const char* parts;
  };
  // A missing key tells the receiver that the part is unchanged, while an explicit null tells it
  // that the part is gone. Removing the plan must therefore give {"plan":null} and not {}.
  const Case cases[] = {
      {"nothing changed", [](State&) {}, "{}"},
      {"equal planes, rebuilt",
       [](State& x) {
         // A new array with equal content: parts are compared by value, so rebuilding a list
         // without changing it costs no send.
         x.pilots.planes = Json::array({Json{{"callsign", "ABC1"}}});
       },
       "{}"},
      {"a plane moved", [](State& x) { x.pilots.planes.edit()[0]["lat"] = 1.5; },
       R"({"planes":[{"callsign":"ABC1","lat":1.5}]})"},
      {"one plane more",
       [](State& x) {
         x.pilots.planes.edit().push_back(Json{{"callsign", "X"}});
       },
       R"({"planes":[{"callsign":"ABC1"},{"callsign":"X"}]})"},
      {"plan removed", [](State& x) { x.plan.plan = Json(); }, R"({"plan":null})"},
      {"pending set",
       [](State& x) {
         x.plan.pending = Json{{"id", "tbn-2"}};
       },
       R"({"pending":{"id":"tbn-2"}})"},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh copy of the baseline, so the changes do not add up from row to
    // row.
    State now = last;
    c.change(now);
    EXPECT_EQ(parsed(State::take_parts(now, &last).serialize())["parts"].dump(), c.parts) << c.what;
  }
  // A part changed in one copy leaves the other copies as they were.
  EXPECT_EQ((*last.pilots.planes)[0].size(), 1u);
}

TEST(Store, UpdateThatChangesNothingSendsNothing) {
  Harness h;
  // NaN is planted here on purpose. It is unequal to itself in ordinary floating-point comparison,
  // so a plain == would find a change in every later update and send the state again and again.
  h.store.update(h.app, [](State& s) {
    s.sim = SimStatus::flying;
    state::SimAircraft a;
    a.latitude = std::numeric_limits<double>::quiet_NaN();
    a.simTime = std::numeric_limits<double>::quiet_NaN();
    a.title = "Cessna";
    s.aircraft = a;
  });
  ASSERT_EQ(h.shell.take().size(), 1u);
  const auto version = h.store.changes().version();

  // Each assignment writes the value that is already there. The result of the change function is
  // still passed back to the caller, whether or not anything is sent.
  const int answer = h.store.update(h.app, [](State& s) {
    s.sharing = true;
    s.aircraft->latitude = std::numeric_limits<double>::quiet_NaN();
    s.aircraft->title = "Cessna";
    return 7;
  });
  EXPECT_EQ(answer, 7);
  h.store.set_sharing(h.app, true);
  EXPECT_TRUE(h.shell.take().empty());
  EXPECT_EQ(h.store.changes().version(), version);
  // The single refresh comes from the first update; the two that changed nothing added none.
  EXPECT_EQ(h.tooltips, 1);
}

// Two changes give two events, each with the state as it was right after its own change: the first
// shows sharing off and still no code. The second carries empty parts because the first already
// delivered them.
TEST(Store, RealChangeIsSentBumpedAndRefreshed) {
  Harness h;
  h.store.set_sharing(h.app, false);
  h.store.update(h.app, [](State& s) { s.code = "ABCDEF"; });
  const auto sent = h.shell.take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].window, "*");
  EXPECT_FALSE(parsed(sent[0].payload)["sharing"].get<bool>());
  EXPECT_TRUE(parsed(sent[0].payload)["code"].is_null());
  EXPECT_EQ(parsed(sent[1].payload)["code"], "ABCDEF");
  EXPECT_EQ(parsed(sent[1].payload)["parts"].dump(), "{}");
  // One step for each real change, counted from zero.
  EXPECT_EQ(h.store.changes().version(), 2u);
  EXPECT_EQ(h.tooltips, 2);
  EXPECT_FALSE(h.store.sharing());
}

// The function writes viewers = 9 before it throws. The exception reaches the caller, but the
// half-made change is dropped: viewers reads 0 again and no window hears of it.
TEST(Store, ChangeThatThrowsLeavesTheStateAsItWas) {
  Harness h;
  EXPECT_THROW(h.store.update(h.app,
                              [](State& s) {
                                s.viewers = 9;
                                throw std::runtime_error("no");
                              }),
               std::runtime_error);
  EXPECT_EQ(h.store.snapshot().viewers, 0u);
  EXPECT_TRUE(h.shell.take().empty());
}

TEST(StoreDeathTest, CallingTheStoreFromInsideAChangeStops) {
  // In this style the test binary is started anew for the child process instead of only being
  // forked, which is the suitable choice when threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Harness h;
        h.store.update(h.app, [&h](State& s) { s.sharing = !h.store.sharing(); });
      },
      "called again while its own lock was held");
}

// Type tables for the derivations.
state::AircraftLookups fake_tables() {
  using Name = std::optional<state::AircraftTypeName>;
  state::AircraftLookups l;
  l.type_by_code = [](std::optional<std::string_view> code, std::optional<std::string_view> title) -> Name {
    if (code == "A320") return state::AircraftTypeName{"A320", "Airbus A320"};
    if (code == "E175") return state::AircraftTypeName{"E175", "Embraer 175"};
    // A type that is found but has an empty name, which must be kept apart from a type that is not
    // found at all.
    if (code == "NONAME") return state::AircraftTypeName{"XX", ""};
    // The title counts only when there is no code, so a wrong code is not rescued by a good title.
    if (!code && title == "Cessna Skyhawk") return state::AircraftTypeName{"C172", "Cessna 172"};
    return std::nullopt;
  };
  // B73X is known only here and not in type_by_code, so an answer of B738 proves that the family
  // lookup was used after the type lookup had failed.
  l.family_by_code = [](std::optional<std::string_view> code) -> Name {
    if (code == "B73X") return state::AircraftTypeName{"B738", "Boeing 737"};
    return std::nullopt;
  };
  l.kind = [](std::optional<std::string_view> code, std::optional<std::string_view> title,
              std::optional<std::uint32_t> engines) -> std::optional<state::AircraftKind> {
    if (code == "A320" || code == "B73X") return state::AircraftKind::jet;
    if (title == "Cessna Skyhawk") return state::AircraftKind::single;
    if (engines == 4u) return state::AircraftKind::quad;
    return std::nullopt;
  };
  return l;
}

TEST(Derive, AircraftTypeAndCodeFromPlanVolantaOrSample) {
  struct Case {
    const char* what;
    std::optional<std::string> planned, followed, model, title;
    std::optional<std::uint32_t> engines;
    std::optional<state::AircraftKind> kind;
    std::optional<std::string> name, code;
  };
  using K = state::AircraftKind;
  // Sources rank plan, then Volanta, then the simulator's sample. In "the plan wins" all three
  // disagree: B73X beats A320 and E175 and gives B738. The code sent can differ from the one
  // looked up, as with E175, which becomes E75L, and a kind can be known from the engine count
  // alone.
  const Case cases[] = {
      {"nothing to go by", {}, {}, {}, {}, {}, {}, {}, {}},
      {"the sample's model", {}, {}, "A320", {}, {}, K::jet, "Airbus A320", "A320"},
      {"E175 is sent as E75L", {}, {}, "E175", {}, {}, {}, "Embraer 175", "E75L"},
      {"the plan wins", "B73X", "A320", "E175", {}, {}, K::jet, "Boeing 737", "B738"},
      {"Volanta over the sample", {}, "A320", "E175", {}, {}, K::jet, "Airbus A320", "A320"},
      {"by the title", {}, {}, {}, "Cessna Skyhawk", {}, K::single, "Cessna 172", "C172"},
      {"an empty name stays empty", {}, {}, "NONAME", {}, {}, {}, "", "XX"},
      {"a kind without a name", {}, {}, "ZZZZ", {}, 4u, K::quad, {}, {}},
  };
  const auto tables = fake_tables();
  for (const auto& c : cases) {
    State s;
    if (c.planned) s.plan.plan = Json{{"aircraftType", *c.planned}};
    if (c.followed) s.volanta.flight = Json{{"aircraft", *c.followed}};
    // The sample is created only if a row uses it, so the first row also covers a state with no
    // aircraft at all.
    if (c.model || c.title || c.engines) {
      s.aircraft.emplace();
      s.aircraft->model = c.model;
      s.aircraft->title = c.title;
      s.aircraft->engines = c.engines;
    }
    const auto type = state::derive_aircraft_type(s, tables);
    EXPECT_EQ(type.kind, c.kind) << c.what;
    EXPECT_EQ(type.name, c.name) << c.what;
    EXPECT_EQ(state::derive_aircraft_code(s, tables), c.code) << c.what;
  }
}

TEST(Derive, WithTheEmbeddedTypeTables) {
  struct Case {
    std::optional<std::string> model, title;
    std::optional<std::uint32_t> engines;
    std::optional<state::AircraftKind> kind;
    std::optional<std::string> name, code;
  };
  // These rows run against the real tables: a lower-case code is accepted, a title alone can yield
  // C172, and an unknown code with a telling title still gives a kind but no code.
  const Case cases[] = {
      {"e175", {}, 2, state::AircraftKind::jet, "Embraer 175", "E75L"},
      {{}, "Cessna C172 Skyhawk", 1, state::AircraftKind::single, {}, "C172"},
      {"B744", {}, 4, state::AircraftKind::quad, {}, "B744"},
      {"A10", {}, {}, state::AircraftKind::jet, {}, "A10"},
      {"QQ99", "Some helicopter", {}, state::AircraftKind::heli, {}, {}},
  };
  const auto tables = state::aircraft_lookups();
  for (const auto& c : cases) {
    State s;
    s.aircraft.emplace();
    s.aircraft->model = c.model;
    s.aircraft->title = c.title;
    s.aircraft->engines = c.engines;
    const auto type = state::derive_aircraft_type(s, tables);
    EXPECT_EQ(state::derive_aircraft_code(s, tables), c.code) << c.model.value_or("-");
    EXPECT_EQ(type.kind, c.kind) << c.model.value_or("-");
    // A row without a name makes no claim about it; an empty column here means "not checked",
    // unlike in the test above.
    if (c.name) {
      EXPECT_EQ(type.name, c.name);
    }
  }
}

TEST(Derive, StoreKeepsDerivedMembersAndSimMonth) {
  FakeClock clock;
  RecordingShell shell;
  Runtime runtime{1, 1};
  app::App app{shell, runtime, clock};
  // Set up by hand instead of through Harness, because the store has to be given the fake tables
  // when it is created.
  Store& store = app.manage<Store>(fake_tables());

  store.update(app, [](State& s) {
    s.sim = SimStatus::flying;
    s.aircraft.emplace();
    s.aircraft->model = "E175";
    // Leap day in a century year that does have one: a calendar that skipped it would land on 1
    // March and give month 3 instead of 2.
    s.aircraft->simTime = 951782400.5;  // 2000-02-29T00:00:00.5Z
  });
  State s = store.snapshot();
  EXPECT_EQ(s.aircraftCode, "E75L");
  EXPECT_EQ(s.aircraftType, "Embraer 175");
  EXPECT_EQ(s.simMonth, 2u);

  // Losing the aircraft clears the derived code at once, but the month stays as long as the
  // simulator is open; only the closed status below removes it.
  store.update(app, [](State& x) {
    x.sim = SimStatus::menu;
    x.aircraft.reset();
  });
  s = store.snapshot();
  EXPECT_EQ(s.simMonth, 2u);
  EXPECT_FALSE(s.aircraftCode);

  store.update(app, [](State& x) { x.sim = SimStatus::closed; });
  EXPECT_FALSE(store.snapshot().simMonth);
}

TEST(Store, NamedReads) {
  Harness h;
  EXPECT_FALSE(h.store.flying_aircraft());
  EXPECT_FALSE(h.store.plan());
  // An aircraft is present, yet the status is menu, so the reads must hold it back. The plan and
  // the distance along it do not depend on the status and are returned either way.
  h.store.update(h.app, [](State& s) {
    s.sim = SimStatus::menu;
    s.aircraft.emplace().title = "Cessna";
    s.plan.plan = Json{{"id", "tbn-1"}};
    s.plan.alongNm = 12.5;
  });
  EXPECT_FALSE(h.store.flying_aircraft());
  auto both = h.store.plan_and_aircraft();
  EXPECT_EQ(both.alongNm, 12.5);
  EXPECT_EQ((*both.plan)["id"], "tbn-1");
  EXPECT_FALSE(both.aircraft);
  // Only the status changes; the aircraft stored earlier becomes visible through both reads.
  h.store.update(h.app, [](State& s) { s.sim = SimStatus::flying; });
  EXPECT_EQ(h.store.flying_aircraft()->title, "Cessna");
  EXPECT_EQ(h.store.plan_and_aircraft().aircraft->title, "Cessna");
}

TEST(Store, MonitorViewersCountWhileTheirGuardsLive) {
  Harness h;
  {
    // Each guard adds one to the counter chosen by the member pointer and takes it off again when
    // destroyed.
    auto a = Store::viewer_joined(h.app, &state::MonitorView::screens);
    auto b = Store::viewer_joined(h.app, &state::MonitorView::screens);
    auto c = Store::viewer_joined(h.app, &state::MonitorView::overlays);
    EXPECT_EQ(h.store.snapshot().monitor.screens, 2u);
    EXPECT_EQ(h.store.snapshot().monitor.overlays, 1u);
    // The new guard takes over the place held by a, and both go out of scope at the end of the
    // block, after which the counters must be back at zero.
    auto moved = std::move(a);
  }
  EXPECT_EQ(h.store.snapshot().monitor.screens, 0u);
  EXPECT_EQ(h.store.snapshot().monitor.overlays, 0u);
  // Leaving when nobody is counted keeps the counter at zero instead of taking it below.
  Store::viewer_left(h.app, &state::MonitorView::screens);
  EXPECT_EQ(h.store.snapshot().monitor.screens, 0u);
}

TEST(Store, StreamerSwitchAndDetection) {
  Harness h;
  // Automatic mode off: a streaming program changes nothing, not even "running".
  EXPECT_FALSE(h.store.set_streamer_state(h.app, "OBS"));
  EXPECT_FALSE(h.store.snapshot().streamer.running);

  h.store.update(h.app, [](State& s) { s.streamer.autoOn = true; });
  EXPECT_TRUE(h.store.streamer_auto());
  // Switched on by the app: the pilot's own choice is unchanged.
  EXPECT_FALSE(h.store.set_streamer_state(h.app, "OBS"));
  auto streamer = h.store.snapshot().streamer;
  EXPECT_TRUE(streamer.on);
  EXPECT_TRUE(streamer.byApp);
  EXPECT_EQ(streamer.running, "OBS");
  // No running program: what the app switched on, it switches off again, and byApp is cleared with
  // it.
  EXPECT_FALSE(h.store.set_streamer_state(h.app, std::nullopt));
  streamer = h.store.snapshot().streamer;
  EXPECT_FALSE(streamer.on);
  EXPECT_FALSE(streamer.byApp);

  EXPECT_TRUE(h.store.set_streamer_on(h.app, true));
  // Repeating the same choice changes nothing and so answers false.
  EXPECT_FALSE(h.store.set_streamer_on(h.app, true));
  // The pilot's own choice survives the program going away.
  EXPECT_FALSE(h.store.set_streamer_state(h.app, "Streamlabs"));
  EXPECT_FALSE(h.store.set_streamer_state(h.app, std::nullopt));
  EXPECT_TRUE(h.store.snapshot().streamer.on);
}

TEST(Store, DiscordStatus) {
  Harness h;
  h.store.set_discord_status(h.app, true);
  EXPECT_TRUE(h.store.snapshot().discord.connected);
}

TEST(Same, NanEqualsNanAndJsonComparesWhatIsWritten) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(state::same(nan, nan));
  EXPECT_FALSE(state::same(nan, 0.0));
  // JSON values are compared by their written form. NaN is written as null, so two of them match,
  // while 1 and 1.0 differ, and so do equal members in another order.
  EXPECT_TRUE(state::same(Json{{"a", nan}}, Json{{"a", nan}}));
  EXPECT_FALSE(state::same(Json{{"a", 1}}, Json{{"a", 1.0}}));
  EXPECT_FALSE(state::same(Json{{"a", 1}, {"b", 2}}, Json{{"b", 2}, {"a", 1}}));
  state::SimAircraft a, b;
  b.simTime = 5;  // not written, but a change all the same
  EXPECT_FALSE(state::same(a, b));
}

}  // namespace
