/*
 * Exercises the descent reminder from its settings to the pause card. Settings go through the
 * State and descent.json, while the chime and the wording are checked on their own. decide and
 * app_pause_step are fed one look at a time, with the memory or status carried from look to look,
 * since their answers depend on what came before. The last tests run the whole path: watch_at puts
 * a plan and aircraft in the State, check_top_of_descent acts on them, and the recording shell
 * shows which windows opened and closed.
 */
#include "logbook/descent.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/state.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/runtime.h"
#include "fakes/recording_shell.h"
#include "logbook/descent_pause.h"
#include "plan/descent_watch.h"
#include "sim/sim.h"
#include "support/sim_samples.h"
#include "support/temp_dir.h"

namespace tbn::descent {
namespace {

namespace fs = std::filesystem;
constexpr double t0 = 1781524800;

// A file that can't be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Descent : public ::testing::Test {
 protected:
  // Returns a copy, so call it again after each change to see the new values.
  state::DescentStatus descent() {
    return store.read([](const state::State& s) { return s.descent; });
  }
  fs::path file() const { return dir.path() / "descent.json"; }

  tbn::testing::TempDir dir;
  FakeClock clock{t0};
  tbn::testing::RecordingShell shell;
  Runtime runtime{1, 1};
  // App is built from the three members above it, so they have to be declared first; they are then
  // also destroyed after it.
  app::App app{shell, runtime, clock};
  state::Store& store = app.manage<state::Store>();
};

TEST_F(Descent, SettingsAreClampedStoredAndWritten) {
  struct Case {
    std::optional<double> nm;
    double stored;
    const char* text;
  };
  // The rows run in order on one store. The last passes no distance and keeps the 42.5 of the row
  // before, while NaN goes to 30 instead of keeping the earlier 100.
  const Case cases[] = {
      {3, 5, R"({"remind":true,"nm":5.0,"pause":false})"},
      {250, 100, R"({"remind":true,"nm":100.0,"pause":false})"},
      {std::numeric_limits<double>::quiet_NaN(), 30, R"({"remind":true,"nm":30.0,"pause":false})"},
      {42.5, 42.5, R"({"remind":true,"nm":42.5,"pause":false})"},
      {std::nullopt, 42.5, R"({"remind":true,"nm":42.5,"pause":false})"},
  };
  for (const Case& c : cases) {
    set_descent_settings(app, file(), std::nullopt, c.nm, std::nullopt);
    EXPECT_EQ(descent().nm, c.stored);
    EXPECT_EQ(read_file(file()), c.text);
  }
}

// Changes of different settings from two threads: none is lost, in the State or in descent.json.
TEST_F(Descent, SettingsChangedTogetherAllStayAndTheFileFollowsTheLast) {
  // Each thread passes only its own setting and leaves the others empty, so the end result is
  // known however the calls interleave: i = 99 gives remind false and 5 + 99 * 0.25 = 29.75.
  std::thread reminders([this] {
    for (int i = 0; i < 100; ++i) set_descent_settings(app, file(), i % 2 == 0, std::nullopt, std::nullopt);
  });
  std::thread distances([this] {
    for (int i = 0; i < 100; ++i) set_descent_settings(app, file(), std::nullopt, 5 + i * 0.25, std::nullopt);
  });
  reminders.join();
  distances.join();
  const state::DescentStatus now = descent();
  EXPECT_FALSE(now.remind) << "the last of the reminders";
  EXPECT_EQ(now.nm, 29.75) << "the last of the distances";
  EXPECT_EQ(read_file(file()), R"({"remind":false,"nm":29.75,"pause":false})");
}

TEST_F(Descent, PerPlanSwitchesFollowOnlyAChangedSetting) {
  // This switches on for the current plan only; remind, the stored setting, stays true.
  set_descent_reminder(app, false);
  store.update(app, [](state::State& s) { s.descent.played = true; });
  // The same remind leaves the pilot's choice for this plan alone.
  set_descent_settings(app, std::nullopt, true, 20.0, std::nullopt);
  EXPECT_FALSE(descent().on);
  EXPECT_TRUE(descent().played);
  // Going to false and back makes two real changes, so on follows remind again and played is
  // cleared.
  set_descent_settings(app, std::nullopt, false, std::nullopt, std::nullopt);
  set_descent_settings(app, std::nullopt, true, std::nullopt, std::nullopt);
  EXPECT_TRUE(descent().on);
  EXPECT_FALSE(descent().played);

  set_descent_pause(app, true);
  set_descent_settings(app, std::nullopt, std::nullopt, std::nullopt, false);
  EXPECT_TRUE(descent().pauseOn) << "pause was false already";
  set_descent_settings(app, std::nullopt, std::nullopt, std::nullopt, true);
  EXPECT_TRUE(descent().pause);
  EXPECT_EQ(descent().nm, 20);
  EXPECT_TRUE(descent().remind);

  store.update(app, [](state::State& s) { s.descent.played = true; });
  // Switching off keeps played; only switching on clears it, so the chime can sound again for this
  // plan.
  set_descent_reminder(app, false);
  EXPECT_TRUE(descent().played);
  set_descent_reminder(app, true);
  EXPECT_FALSE(descent().played);
}

TEST_F(Descent, StoredSettingsLoadOrArePutAside) {
  struct Case {
    const char* text;
    bool kept;  // false: put aside, defaults stand
    bool remind;
    double nm;
    bool pause;
  };
  // Both the object and the older-looking array form are accepted, with pause false when absent,
  // unknown keys ignored and the distance clamped (1000 becomes 100). A missing nm, a repeated key
  // or a wrong type rejects the whole file: remind stays true even where the text says false.
  const Case cases[] = {
      {R"({"remind":false,"nm":12.5})", true, false, 12.5, false},
      {R"({"remind":true,"nm":1000,"pause":true,"extra":[1]})", true, true, 100, true},
      {R"([false,20])", true, false, 20, false},
      {R"([true,7,true])", true, true, 7, true},
      {R"({"remind":false})", false, true, 30, false},
      {R"({"remind":false,"nm":10,"nm":11})", false, true, 30, false},
      {R"({"remind":"no","nm":10})", false, true, 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Defaults are put back and the last bad file removed, so that a row can't pass on what the
    // one before it left.
    store.update(app, [](state::State& s) { s.descent = state::DescentStatus{}; });
    fs::remove(dir.path() / "descent.bad.json");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load.
    std::ofstream(file()) << c.text;
    load_settings_from(app, file());
    const auto d = descent();
    EXPECT_EQ(fs::exists(dir.path() / "descent.bad.json"), !c.kept);
    EXPECT_EQ(d.remind, c.remind);
    EXPECT_EQ(d.on, c.remind);
    EXPECT_EQ(d.nm, c.nm);
    EXPECT_EQ(d.pause, c.pause);
    EXPECT_EQ(d.pauseOn, c.pause);
  }
}

// Copies the bytes because the offset needn't be aligned. The value is in the machine's byte
// order, which matches the wave format's on little-endian machines. The caller makes sure that
// four bytes are there.
std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

TEST(DescentChime, IsA16BitMonoWaveOfOnePointSixSecondsFiveDecibelsDown) {
  const std::string& wav = chime_wav();
  // 22050 samples a second for 1.6 s are 35280 samples, or 70560 bytes at two bytes each; the
  // 44-byte header makes 70604. This has to hold before the fixed offsets below are read.
  ASSERT_EQ(wav.size(), 70604u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 70604 - 8.
  EXPECT_EQ(u32_at(wav, 4), 70596u);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  // Two 16-bit fields are read as one number here, the format in the low half and the channel
  // count in the high half. The bits per sample at 32 are taken from the high half in the same
  // way.
  EXPECT_EQ(u32_at(wav, 20) & 0xffff, 1u) << "PCM";
  EXPECT_EQ(u32_at(wav, 20) >> 16, 1u) << "mono";
  EXPECT_EQ(u32_at(wav, 24), 22050u);
  EXPECT_EQ(u32_at(wav, 32) >> 16, 16u);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(u32_at(wav, 40), 70560u);
  int loudest = 0;
  int tail = 0;
  for (std::size_t i = 44; i < wav.size(); i += 2) {
    std::int16_t s;
    std::memcpy(&s, wav.data() + i, 2);
    loudest = std::max(loudest, std::abs(int{s}));
    // The last 2000 bytes are 1000 samples, about 45 ms.
    if (i >= wav.size() - 2000) tail = std::max(tail, std::abs(int{s}));
  }
  // Five decibels below full scale is a peak of about 18,430, so the tail has to stay under about
  // 370.
  EXPECT_NEAR(20 * std::log10(loudest / 32768.0), -5, 0.2);
  EXPECT_LT(tail, loudest / 50) << "rings out to near silence";
}

// A player that reports no sound service and counts the calls to play, so a test can tell that
// nothing was played.
class SilentPlayer : public platform::SoundPlayer {
 public:
  std::optional<std::string> unavailable() override { return "no sound service"; }
  bool play(const std::filesystem::path&) override {
    ++played;
    return false;
  }
  int played = 0;
};

TEST(DescentChime, WithoutASoundServiceOnlyTheFirstCallLogs) {
  SilentPlayer player;
  use_sound_player(player);
  log::Capture capture;
  play_descent_sound();
  play_descent_sound();
  int told = 0;
  for (const auto& r : capture.records())
    told += r.text.find("descent: no sound: no sound service") != std::string::npos;
  EXPECT_EQ(told, 1);
  EXPECT_EQ(player.played, 0);
}

// The choice between feet and flight level is made before rounding: 17960 rounds to 18,000 but is
// still below 18000, so it stays in feet. Feet go to the nearest hundred, which is why 40 becomes
// 0.
TEST(DescentWords, AltitudesAndNumbers) {
  EXPECT_EQ(altitude_words(17960), "18,000 ft");
  EXPECT_EQ(altitude_words(18000), "FL180");
  EXPECT_EQ(altitude_words(35049), "FL350");
  EXPECT_EQ(altitude_words(9870), "9,900 ft");
  EXPECT_EQ(altitude_words(40), "0 ft");
  EXPECT_EQ(number_words(1234.4), "1,234");
  EXPECT_EQ(number_words(-1234567.5), "-1,234,568");
  EXPECT_EQ(number_words(87), "87");
  EXPECT_EQ(number_words(100000), "100,000");
}

// The app's pause as the follower finds it, one look at a time.
TEST(AppPauseStep, EndsForTheRightReason) {
  struct Case {
    const char* name;
    state::SimStatus sim;
    std::optional<bool> paused;
    bool seen;
    double after_s;
    bool follow;
    std::optional<std::string> reason;
    bool seen_after;
  };
  using enum state::SimStatus;
  // The limit of 15 s is inclusive: at 15 the pause is still followed, at 15.5 it's given up. It
  // doesn't run out in the menu or while the flag is unknown, both still waiting at 30 s. An
  // unpaused sim ends the pause at once if it was seen paused before.
  const Case cases[] = {
      {"closed", closed, std::nullopt, false, 1, false, "the sim's closed", false},
      {"menu waits", menu, false, false, 30, true, std::nullopt, false},
      {"flag unknown", flying, std::nullopt, false, 30, true, std::nullopt, false},
      {"seen paused", flying, true, false, 10, true, std::nullopt, true},
      {"unpaused", flying, false, true, 2, false, "unpaused in the sim", true},
      {"not yet", flying, false, false, 15, true, std::nullopt, false},
      {"never paused", flying, false, false, 15.5, false, "the sim didn't pause", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state::DescentStatus d;
    AppPause pause;
    pause.at = t0;
    pause.active = true;
    pause.seen = c.seen;
    pause.title = "Paused at top of descent";
    set_app_pause(d, pause);
    std::optional<sim::SimAircraft> aircraft = tbn::testing::cruising();
    aircraft->paused = c.paused;
    const PauseStep step = app_pause_step(d, c.sim, aircraft, t0 + c.after_s, 15);
    EXPECT_EQ(step.follow, c.follow);
    EXPECT_EQ(step.reason, c.reason);
    // The step writes its findings back into d. A pause that has ended stays there with active
    // false, so it can still be read.
    const auto after = app_pause_of(d);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->active, !c.reason);
    EXPECT_EQ(after->seen, c.seen_after);
  }
  // With no pause stored there is nothing to follow.
  state::DescentStatus none;
  EXPECT_FALSE(app_pause_step(none, state::SimStatus::flying, std::nullopt, t0, 15).follow);
}

// A route due north along 8° E from 47° to 49°, its top of descent 60 nm before the end.
plan::FlightPlan northbound() {
  auto p = plan::FlightPlan::make_new(plan::PlanSource::Blank, t0);
  p.id = "tbn-1";
  p.cruiseFt = 30000;
  // Half a degree of latitude is 30 nm, so the five fixes lie at 0, 30, 60, 90 and 120 nm, and a
  // latitude in the tests converts at 60 nm a degree from 47°.
  for (int i = 0; i <= 4; ++i) {
    plan::Fix f;
    f.ident = "WP" + std::to_string(i);
    f.lat = 47 + 0.5 * i;
    f.lon = 8;
    f.atNm = 30.0 * i;
    p.fixes.push_back(f);
  }
  p.topOfDescent = plan::Descent{48, 8, 30000, 1, 60};
  return p;
}

// The defaults are level flight at the plan's cruise altitude. slew and paused are set outright,
// so a test that wants either has to change it afterwards.
state::State flying_at(double lat, double vs = 0, double alt = 30000) {
  state::State s;
  s.sim = state::SimStatus::flying;
  auto a = tbn::testing::cruising(lat);
  a.altitudeFt = alt;
  a.verticalSpeedFpm = vs;
  a.slew = false;
  a.paused = false;
  s.aircraft = a;
  return s;
}

// left is the distance in nm to the top of descent, negative once past it; dt is the seconds since
// the step before.
struct Step {
  double lat;
  double left;
  double vs = 0;
  double alt = 30000;
  double dt = 5;
};

// Plays the steps on one memory and returns only the last decision, so what an earlier step
// decided is lost. The plan must hold a value, and with no steps the decision is a default one.
Decision run(const std::vector<Step>& steps, const std::optional<plan::FlightPlan>& plan = northbound()) {
  WatchMemory memory;
  Decision last;
  double now = t0;
  for (const Step& st : steps) {
    now += st.dt;
    WatchInput in{plan_key(*plan), st.left, true, false};
    last = decide(memory, in, flying_at(st.lat, st.vs, st.alt), plan, now);
  }
  return last;
}

TEST(DescentWatch, DecidesAtTheTopOfDescent) {
  // Seen 6 nm ahead and then reached: the plain case, which pauses.
  Decision d = run({{47.9, 6}, {48.0, 0}});
  EXPECT_TRUE(d.pause_tod);
  EXPECT_TRUE(d.tod_done);
  EXPECT_FALSE(d.reason);

  // The descent at 800 fpm is seen in two looks 12 s apart, so it has begun before the top of
  // descent and there's nothing to pause for.
  d = run({{47.9, 6}, {47.95, 3, -800, 30000, 0}, {48.0, 0, -800, 29000, 12}});
  EXPECT_FALSE(d.pause_tod);
  EXPECT_EQ(d.reason, "already on the way down");

  // Level, but 6100 ft below the cruise altitude, which also counts as being on the way down.
  d = run({{47.9, 6}, {48.0, 0, 0, 23900}});
  EXPECT_EQ(d.reason, "already on the way down");

  // Found 25 nm past the point: too late to pause, yet it's marked done so that it isn't tried
  // again.
  d = run({{47.9, 6}, {48.42, -25}});
  EXPECT_EQ(d.reason, "gone by");
  EXPECT_TRUE(d.tod_done);

  d = run({{48.0, 0}});
  EXPECT_FALSE(d.tod_done) << "never seen ahead";
}

TEST(DescentWatch, WaitsForSteadyFlightAtTheTopOfDescent) {
  auto plan = northbound();
  WatchMemory memory;
  WatchInput in{plan_key(plan), 6, true, false};
  decide(memory, in, flying_at(47.9), plan, t0);
  in.left_nm = 0;
  auto slewing = flying_at(48.0);
  slewing.aircraft->slew = true;
  // A look while slewing, or away from the route, neither pauses nor uses up the top of descent.
  EXPECT_FALSE(decide(memory, in, slewing, plan, t0 + 5).tod_done);
  auto off_route = flying_at(48.0);
  off_route.aircraft->longitude = 9;  // 40 nm east
  EXPECT_FALSE(decide(memory, in, off_route, plan, t0 + 10).tod_done);
  // Five nm past is still near enough to pause, unlike the 25 nm above, because the memory holds
  // that the point was seen ahead.
  in.left_nm = -5;
  EXPECT_TRUE(decide(memory, in, flying_at(48.08), plan, t0 + 15).pause_tod);
}

TEST(DescentWatch, PausesAtAMarkedWaypointOnceEvenWhenJumpedOver) {
  auto plan = northbound();
  plan.fixes[3].pause = true;  // 90 nm along, at 48.5°
  // Without a top of descent only the marked waypoint can cause a pause, and the input has no
  // distance left to give.
  plan.topOfDescent.reset();
  WatchMemory memory;
  WatchInput in{plan_key(plan), std::nullopt, true, false};
  EXPECT_FALSE(decide(memory, in, flying_at(48.2), plan, t0).waypoint);
  // From 72 nm along to 96 nm: crossed between two calls.
  auto d = decide(memory, in, flying_at(48.6), plan, t0 + 5);
  ASSERT_TRUE(d.waypoint);
  EXPECT_EQ(d.waypoint->ident, "WP3");
  // 48.5° is the waypoint itself, so only the memory of the earlier pause keeps this from being
  // another.
  EXPECT_FALSE(decide(memory, in, flying_at(48.5), plan, t0 + 10).waypoint) << "once";

  // A fresh memory is needed, as the first has already used up WP3. From 54 nm to 96 nm is too far
  // for one look to count as flown, where the 24 nm above did.
  WatchMemory jumped;
  decide(jumped, in, flying_at(47.9), plan, t0);
  EXPECT_FALSE(decide(jumped, in, flying_at(48.6), plan, t0 + 5).waypoint) << "a jump of 42 nm";
}

// The aircraft in steady flight along the plan, then the watch's look.
void watch_at(app::App& app, const plan::FlightPlan& plan, double lat, double to_go) {
  // The State holds the plan as JSON, so it goes through text here. to_go is measured to the end
  // of the route, not to the top of descent: 72 leaves 12 nm.
  app.state<state::Store>().update(app, [&](state::State& s) {
    s.plan.plan = state::Json::parse(plan.to_value().dump());
    s.plan.toGoNm = to_go;
    s.sim = state::SimStatus::flying;
    s.aircraft = flying_at(lat).aircraft;
  });
  check_top_of_descent(app);
}

TEST_F(Descent, WatchChimesOnceAndPausesNothingWithoutASim) {
  SilentPlayer player;
  use_sound_player(player);
  auto plan = northbound();
  log::Capture capture;
  const auto at = [&](double lat, double to_go) { watch_at(app, plan, lat, to_go); };
  store.update(app, [](state::State& s) { s.descent.pause = true; });
  // 40 nm before the top of descent, outside the default 30 nm, so no chime yet. This first look
  // also takes the plan's key and sets pauseOn from the stored pause.
  at(47.4, 100);
  EXPECT_EQ(descent().plan, "tbn-1:");
  EXPECT_TRUE(descent().pauseOn);
  EXPECT_FALSE(descent().played);
  // 72 - 60 = 12 nm, inside the reminder distance, so the chime is due here; the look at 66 must
  // not repeat it.
  at(47.8, 72);
  at(47.9, 66);
  EXPECT_TRUE(descent().played);
  at(48.0, 60);
  // The pause counts as done even though there was no sim to send it to, and no pause is recorded.
  EXPECT_TRUE(descent().pauseDone);
  EXPECT_TRUE(descent().paused.is_null());
  int chimes = 0;
  for (const auto& r : capture.records())
    chimes += r.text.find("nm to the top of descent") != std::string::npos;
  EXPECT_EQ(chimes, 1);
  EXPECT_TRUE(capture.contains("descent: 12 nm to the top of descent"));
  EXPECT_TRUE(capture.contains("descent: no sim being read to pause"));

  // The new id changes the plan's key, which starts the per-plan state afresh.
  plan.id = "tbn-2";
  at(47.4, 100);
  EXPECT_FALSE(descent().pauseDone) << "a new plan";
  EXPECT_EQ(resume_sim(app, "Resume").sentence(), kNotPaused);
  EXPECT_FALSE(pause_card(app));
}

// SimConnect is the simulator being read while it lives; the pause requests it takes stay in the slot.
struct SimConnectRead {
  SimConnectRead() { sim::reading_sim = sim::SimSource::simconnect; }
  // The simulator source and the request slot are shared by the whole process. Both are cleared
  // here, so a later test doesn't find this one's request waiting.
  ~SimConnectRead() {
    sim::reading_sim = sim::SimSource::none;
    (void)sim::take_pause_request(std::chrono::steady_clock::now());
  }
};

TEST_F(Descent, ThePauseOpensTheCardAfterClosingAnOldOneAndHideOrResumeCloseIt) {
  static SilentPlayer player;
  use_sound_player(player);
  SimConnectRead simconnect;
  // Stands for a card left open from an earlier pause; it has to be closed before a new one opens
  // under the same label.
  shell.open.push_back("pause");
  const auto plan = northbound();
  const auto at = [&](double lat, double to_go) { watch_at(app, plan, lat, to_go); };
  store.update(app, [](state::State& s) { s.descent.pause = true; });
  at(47.9, 66);
  at(48.0, 60);
  ASSERT_TRUE(pause_card(app));

  EXPECT_EQ(shell.closed(), std::vector<std::string>{"pause"}) << "the old card first";
  const auto opened = shell.opened();
  ASSERT_EQ(opened.size(), 1u);
  const platform::WindowSpec& card = opened[0];
  EXPECT_EQ(card.label, "pause");
  EXPECT_EQ(card.page, "pause.html");
  EXPECT_EQ(card.title, "Sim paused · Tailbeacon");
  EXPECT_EQ(card.width, 584);
  EXPECT_EQ(card.height, 84);
  EXPECT_EQ(card.below_top, 24);
  EXPECT_TRUE(card.transparent && card.always_on_top);
  EXPECT_FALSE(card.focused || card.decorations || card.resizable);

  hide_pause_card(app);
  EXPECT_FALSE(shell.has_window("pause"));
  EXPECT_TRUE(pause_card(app)) << "hiding the card leaves the pause on";

  // Hiding closed the card, so it's opened by hand to show that resuming closes it too.
  ASSERT_TRUE(shell.open_window(pause_card_window()));
  ASSERT_TRUE(resume_sim(app, "Resume").ok());
  EXPECT_FALSE(shell.has_window("pause"));
  // The old card, the hidden one and the one closed by resuming.
  EXPECT_EQ(shell.closed().size(), 3u);
  EXPECT_FALSE(pause_card(app));
}

TEST_F(Descent, ThePauseEndingByItselfClosesTheCard) {
  // These timings aren't tied to the App, so they'd carry over to later tests; the defaults are
  // put back once the wait is over.
  set_pause_timings({std::chrono::milliseconds(1), 15});
  log::Capture capture;
  // The pause is written straight into the State, so no simulator has to take a request.
  store.update(app, [](state::State& s) {
    s.sim = state::SimStatus::flying;
    s.aircraft = flying_at(48).aircraft;
    AppPause pause;
    pause.tod = true;
    pause.at = t0;
    pause.active = true;
    pause.title = "Paused at top of descent";
    set_app_pause(s.descent, pause);
  });
  ASSERT_TRUE(shell.open_window(pause_card_window()));
  // The following goes on in the background. It starts while the sim is still flying, so the
  // change to closed below is what ends the pause.
  follow_app_pause(app);
  store.update(app, [](state::State& s) { s.sim = state::SimStatus::closed; });
  // Only a bound against hangs.
  for (int i = 0; i < 6000 && shell.has_window("pause"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  set_pause_timings({});
  EXPECT_FALSE(shell.has_window("pause"));
  EXPECT_TRUE(capture.contains("descent: the app's pause is over: the sim's closed"));
}

}  // namespace
}  // namespace tbn::descent
