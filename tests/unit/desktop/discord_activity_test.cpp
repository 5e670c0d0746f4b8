/*
 * Checks how build_activity turns the app's state, a PresenceMemory and a time in seconds into the
 * JSON of a Discord presence. States are built in layers: in_sim gives the aircraft's numbers,
 * with_flight adds a logbook flight and sign_in an account. The memory carries the chosen text,
 * the phase and the idle start time from call to call, so tests that share one depend on the order
 * of their calls, while most tables use a new one per case. Time is passed in, so nothing here has
 * to wait.
 */
#include "desktop/discord_activity.h"

#include <gtest/gtest.h>

#include "net/site.h"

namespace tbn::discord {
namespace {

using state::State;
// The index stands for the phase, and tests use it as a bare number: 0 no sim, 1 parked or
// preflight, 2 taxi, 3 climb, 4 cruise, 5 descent, 6 arrived. Order inside a list counts too,
// since expected texts are found by position. A text in two lists would make list_of report the
// first.
const std::vector<std::vector<std::string>> kLists = {
    {"Rushing through security", "Planespotting before the flight", "Waiting for a coffee",
     "Thinking of where to fly", "Recording out the window", "Checking the departures board",
     "Browsing the duty free", "Hunting for a plug at the gate", "Watching the planes from the terminal"},
    {"Waiting for the pushback tug", "Waiting for passengers to board", "Watching the bags go on",
     "Doing the walkaround", "Waiting for the fuel truck", "Running the before start checklist"},
    {"Taxiing to the runway", "Following the yellow line", "Holding short", "Number two for departure",
     "Waiting for takeoff clearance"},
    {"Climbing out", "Watching the city shrink", "Waiting for the seatbelt sign to go off",
     "Climbing through the clouds"},
    {"Looking out the window", "Waiting for the snack trolley", "Watching the clouds go by",
     "Picking an in-flight film", "Trying to sleep in economy", "Filming the wing",
     "Counting the towns below"},
    {"Starting the descent", "Seatbelt sign's back on", "Putting the tray table up",
     "Watching the ground come up"},
    {"Taxiing to the gate", "Waiting for the doors to open", "Waiting at baggage claim",
     "Stretching the legs"},
};

// Which list a text is from, or -1.
int list_of(const Json& details) {
  for (std::size_t i = 0; i < kLists.size(); ++i)
    for (const auto& t : kLists[i])
      if (details == t) return static_cast<int>(i);
  return -1;
}

State in_sim(double altitude_ft, double speed_kt, double vs_fpm, bool on_ground) {
  State s;
  s.sim = state::SimStatus::flying;
  s.aircraft = sim::SimAircraft{};
  s.aircraft->altitudeFt = altitude_ft;
  s.aircraft->groundSpeedKt = speed_kt;
  s.aircraft->verticalSpeedFpm = vs_fpm;
  s.aircraft->onGround = on_ground;
  return s;
}

// Takes the state by value, so the caller's copy stays as it was. Keys in extra win over the
// defaults, which is how a test gives the flight another id.
State with_flight(State s, const char* stage, state::Json extra = state::Json::object()) {
  state::Json flight = {{"id", "20261215-101500"}, {"stage", stage}, {"started", 1765793700.25}};
  flight.update(extra);
  s.logbook.flight = flight;
  return s;
}

void sign_in(State& s, bool is_private) {
  s.account.account = account::Account{};
  s.account.account->handle = "wren";
  s.account.account->isPrivate = is_private;
}

TEST(DiscordActivity, EachPhaseHasItsListWordForWordAndItsTextsInTurn) {
  State arrived =
      with_flight(in_sim(50, 8, 0, true), "landed", {{"to", {{"code", "EIDW"}, {"town", "Dublin"}}}});
  State arrived_private = arrived;
  sign_in(arrived_private, true);
  struct Case {
    const char* name;
    State state;
    std::vector<std::string> texts;
  };
  // The welcome comes last and makes five texts, so offset 4 gives it and offset 5 is back at the
  // first. With a private account the list stays at four and the town isn't shown.
  std::vector<std::string> welcome = kLists[6];
  welcome.push_back("Welcome to Dublin");
  const Case cases[] = {
      {"no sim", State{}, kLists[0]},
      {"parked without a flight", in_sim(300, 0, 0, true), kLists[1]},
      {"preflight", with_flight(in_sim(300, 0, 0, true), "preflight"), kLists[1]},
      {"taxi", with_flight(in_sim(300, 12, 0, true), "taxi"), kLists[2]},
      {"climb", with_flight(in_sim(3000, 180, 1800, false), "air"), kLists[3]},
      {"cruise", with_flight(in_sim(36000, 450, 0, false), "air"), kLists[4]},
      {"descent", with_flight(in_sim(20000, 400, -1800, false), "air"), kLists[5]},
      {"airborne without a flight", in_sim(20000, 400, -1800, false), kLists[5]},
      {"arrived", arrived, welcome},
      {"arrived, private", arrived_private, kLists[6]},
  };
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < c.texts.size() + 1; ++i) {
      PresenceMemory memory;
      // The nanoseconds within the second choose the text, modulo the list's length: with six
      // texts, i = 6 gives text 0 again. A kept memory would hold on to the first text instead.
      const Json activity = build_activity(c.state, memory, 1000 + static_cast<double>(i) * 1e-9);
      EXPECT_EQ(activity["details"], c.texts[i % c.texts.size()]) << c.name << " " << i;
    }
  }
}

TEST(DiscordActivity, TheTextChangesEvery900SecondsAndNeverToTheSameOne) {
  const State s = in_sim(300, 0, 0, true);
  PresenceMemory memory;
  Json last = build_activity(s, memory, 1000.000000003)["details"];
  EXPECT_EQ(last, kLists[1][3]);
  // 899 seconds on, the old text stays, though 5 ns would point at index 5.
  EXPECT_EQ(build_activity(s, memory, 1899.000000005)["details"], last);
  // Steps of 901 whole seconds keep the fraction near 3 ns, so the clock alone would point at
  // index 3 each time. The texts can differ only if the last one is ruled out.
  for (int k = 1; k <= 12; ++k) {
    const Json now = build_activity(s, memory, 1000.000000003 + 901.0 * k)["details"];
    EXPECT_NE(now, last) << k;
    last = now;
  }
  // A phase change picks a text in the same pass, however recent the last choice.
  EXPECT_EQ(list_of(build_activity(with_flight(s, "taxi"), memory, 11801)["details"]), 2);
}

TEST(DiscordActivity, ClimbCruiseAndDescentNeedTwoLooksFiveSecondsApart) {
  struct Look {
    double t;
    const char* stage;
    double vs;
    int list;
  };
  // 150 ft/min is first seen at 45 s and takes hold at 60 s. The -600 first seen at 75 s is just 3
  // s old at 78 s, so cruise stays till 84 s, when it's 9 s old. Stage changes count at once, and
  // the stage wins over the aircraft, which is airborne even in the taxi row.
  const Look looks[] = {
      {0, "taxi", 0, 2},    {15, "air", 450, 3},   {30, "air", 300, 3},   {45, "air", 150, 3},
      {60, "air", 150, 4},  {75, "air", -600, 4},  {78, "air", -600, 4},  {84, "air", -600, 5},
      {99, "air", -150, 5}, {105, "air", -150, 4}, {114, "landed", 0, 6},
  };
  PresenceMemory memory;
  for (const Look& l : looks) {
    const State s = with_flight(in_sim(5000, 200, l.vs, false), l.stage);
    EXPECT_EQ(list_of(build_activity(s, memory, 1000 + l.t)["details"]), l.list) << l.t;
  }
  // Another flight starts from the 400 ft/min rule again.
  State next = with_flight(in_sim(5000, 200, 450, false), "air", {{"id", "20261215-120000"}});
  EXPECT_EQ(list_of(build_activity(next, memory, 2000)["details"]), 3);
}

TEST(DiscordActivity, TheSpeedLineIsTheLargeText) {
  struct Case {
    const char* name;
    State state;
    const char* text;
  };
  // Numbers are rounded: 12.6 becomes 13 kt, and 4460 ft becomes 4,500, to the nearest hundred.
  // High up, 36000 ft is written in hundreds as FL360. Creeping at 2.4 kt shows the app's name
  // instead of a speed, and a progress of 0 leaves the flown part out.
  const Case cases[] = {
      {"creeping while taxiing", with_flight(in_sim(300, 2.4, 0, true), "taxi"), "Tailbeacon"},
      {"taxiing", with_flight(in_sim(300, 12.6, 0, true), "taxi"), "13 kt"},
      {"in cruise", with_flight(in_sim(36000, 452.4, 0, false), "air", {{"progress", 0.42}}),
       "FL360 \u00b7 452 kt \u00b7 42% flown"},
      {"low, nothing flown yet", with_flight(in_sim(4460, 160, 0, false), "air", {{"progress", 0}}),
       "4,500 ft \u00b7 160 kt"},
      {"not flying", State{}, "Tailbeacon"},
  };
  for (const Case& c : cases) {
    PresenceMemory memory;
    EXPECT_EQ(build_activity(c.state, memory, 1000)["assets"],
              Json({{"large_image", net::site_url() + "/assets/discord-icon.png"}, {"large_text", c.text}}))
        << c.name;
  }
}

TEST(DiscordActivity, TheStateLineNamesCallsignRouteAndAircraft) {
  auto planned = [](state::Json plan, const char* model) {
    State s = with_flight(in_sim(36000, 450, 0, false), "air");
    s.plan.plan = std::move(plan);
    s.aircraft->model = model;
    s.aircraftType = "A320";
    return s;
  };
  const state::Json full = {
      {"callsign", "ABC123"}, {"origin", {{"code", "EGLL"}}}, {"destination", {{"code", "KJFK"}}}};
  // Mixes two sources: the logbook gives the origin, Volanta's flight the callsign and the
  // arrival.
  State volanta = with_flight(in_sim(36000, 450, 0, false), "air", {{"from", {{"code", "LFPG"}}}});
  volanta.volanta.flight = {{"callsign", "VOL9"}, {"arrival", {{"icao", "EDDF"}}}};
  State menu;
  menu.sim = state::SimStatus::menu;
  struct Case {
    const char* name;
    State state;
    const char* line;
  };
  // Unknown parts drop out together with their separator. A model that can pass for a type code
  // wins and is put in capitals (a20n becomes A20N); "Airbus A320" and "x" give way to the
  // aircraft type. With no part at all, the line falls back to a text for the sim's status.
  const Case cases[] = {
      {"a plan", planned(full, "a20n"), "ABC123 \u00b7 EGLL \u2192 KJFK \u00b7 A20N"},
      {"a long model", planned(full, "Airbus A320"), "ABC123 \u00b7 EGLL \u2192 KJFK \u00b7 A320"},
      {"only a destination", planned({{"destination", {{"code", "KJFK"}}}}, "B738"), "To KJFK \u00b7 B738"},
      {"only an origin", planned({{"origin", {{"code", "EGLL"}}}}, "x"), "From EGLL \u00b7 A320"},
      {"Volanta and the logbook", volanta, "VOL9 \u00b7 LFPG \u2192 EDDF"},
      {"nothing known", with_flight(in_sim(36000, 450, 0, false), "air"), "Flying"},
      {"the sim's menu", menu, "Getting the sim ready"},
      {"no sim", State{}, "(idle)"},
  };
  for (const Case& c : cases) {
    PresenceMemory memory;
    EXPECT_EQ(build_activity(c.state, memory, 1000)["state"], c.line) << c.name;
  }
}

TEST(DiscordActivity, ButtonsPrivacyAndStartTime) {
  const std::string site = net::site_url();
  State shared = with_flight(in_sim(36000, 450, 0, false), "air", {{"progress", 0.5}});
  shared.url = "https://example.test/f/abc";
  shared.sharing = true;
  shared.aircraftType = "A320";
  sign_in(shared, false);
  PresenceMemory memory;
  Json a = build_activity(shared, memory, 1000);
  EXPECT_EQ(a["buttons"], Json::parse(R"([{"label":"View flight","url":"https://example.test/f/abc"},)"
                                      R"({"label":"View profile","url":")" +
                                      site + R"(/@wren"}])"));
  EXPECT_EQ(a["timestamps"], Json({{"start", 1765793700250}}));
  EXPECT_EQ(a["state"], "A320");

  // Keeps the link and sharing on, so this shows that a private account overrides both: the flight
  // and profile buttons, the aircraft and the altitude all go.
  State hidden = shared;
  sign_in(hidden, true);
  a = build_activity(hidden, memory, 1015);
  const Json only_get = Json::parse(R"([{"label":"Get Tailbeacon","url":")" + site + R"("}])");
  EXPECT_EQ(a["buttons"], only_get);
  EXPECT_FALSE(a.contains("state"));
  EXPECT_EQ(a["assets"]["large_text"], "Tailbeacon");

  State idle;
  idle.sharing = false;
  idle.url = "https://example.test/f/abc";
  PresenceMemory fresh;
  a = build_activity(idle, fresh, 1234.5);
  EXPECT_EQ(a["buttons"], only_get);
  EXPECT_EQ(a["timestamps"], Json({{"start", 1234500}}));
  EXPECT_EQ(a["state"], "(idle)");
  // With no flight to take a start from, the first call's time is used and the memory keeps it, so
  // the elapsed time doesn't begin again on each update.
  EXPECT_EQ(build_activity(idle, fresh, 1300)["timestamps"], Json({{"start", 1234500}}));
}

TEST(DiscordActivity, AGroupFlightWithFriendsJoinedIsAParty) {
  auto grouped = [](state::Json members) {
    State s = with_flight(in_sim(36000, 450, 0, false), "air");
    s.group.group = {{"id", "g-7"}, {"members", std::move(members)}};
    return s;
  };
  const state::Json one = state::Json::parse(
      R"([{"status":"joined","me":true},{"status":"joined"},{"status":"invited","me":false}])");
  // Only a boolean true marks the user's own entry. The text "yes" doesn't, so both entries are
  // friends and the size, with the user added, is 3.
  const state::Json two =
      state::Json::parse(R"([{"status":"joined","me":"yes"},{"status":"joined","me":false}])");
  PresenceMemory memory;
  Json a = build_activity(grouped(one), memory, 1000);
  EXPECT_EQ(a["details"], "Flying with 1 friend");
  EXPECT_EQ(a["party"], Json({{"id", "g-7"}, {"size", {2, 10}}}));
  a = build_activity(grouped(two), memory, 1000);
  EXPECT_EQ(a["details"], "Flying with 2 friends");
  EXPECT_EQ(a["party"]["size"], Json({3, 10}));
  // A user alone in the group, and members that aren't an array, both fall back to the phase's
  // text, here cruise.
  for (const state::Json& members :
       {state::Json::parse(R"([{"status":"joined","me":true}])"), state::Json::object()}) {
    a = build_activity(grouped(members), memory, 1000);
    EXPECT_FALSE(a.contains("party"));
    EXPECT_EQ(list_of(a["details"]), 4);
  }
  State parked = grouped(one);
  parked.logbook.flight = nullptr;
  parked.aircraft.reset();
  EXPECT_FALSE(build_activity(parked, memory, 1000).contains("party"));
}

}  // namespace
}  // namespace tbn::discord
