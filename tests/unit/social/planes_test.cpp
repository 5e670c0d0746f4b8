/*
 * Follows the site's planes answer into the State's pilots section. The first tests cover the
 * steps one by one: which planes stay, their kind, the debrief year, the blog entry and the wait.
 * The site tests then run whole cycles and compare the section, where version goes up when the
 * list of planes changes, while the Store's own change count shows whether the State was touched
 * at all. The last test runs the poll loop on a hand-driven timer.
 */
#include "social/planes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "account/accounts.h"
#include "app/state.h"
#include "core/sync.h"
#include "desktop/idle.h"
#include "social/pilots.h"
#include "support/hand_timer.h"
#include "support/run_task.h"
#include "unit/account/site_fixture.h"

namespace tbn::pilots {
namespace {

using namespace std::chrono_literals;
using tbn::testing::FakeSite;

Json parse(std::string_view text) {
  return Json::parse(text);
}

TEST(PlanesList, OnlyOtherPilotsPlanesWithAPlaceStay) {
  struct Case {
    std::string plane;
    std::optional<std::string> own;
    bool kept;
  };
  // Only a true "mine" or an exact match with the own code marks a plane as one's own: "yes" and
  // the lower-case code don't. Both coordinates must be numbers, and 0, 0 is a place like the
  // others. A plane without a usable code stays, since it can't be matched.
  const Case cases[] = {
      {R"({"mine":true,"lat":1,"lon":1})", std::nullopt, false},
      {R"({"mine":true,"code":"OTHERS","lat":1,"lon":1})", "QWERTY", false},
      {R"({"mine":false,"code":"QWERTY","lat":1,"lon":1})", "QWERTY", false},
      {R"({"mine":false,"code":"qwerty","lat":1,"lon":1})", "QWERTY", true},
      {R"({"mine":"yes","code":"ABCDEF","lat":1,"lon":1})", "QWERTY", true},
      {R"({"code":"ABCDEF","lat":"1","lon":2})", "QWERTY", false},
      {R"({"code":"ABCDEF","lat":1})", "QWERTY", false},
      {R"({"code":"ABCDEF","lat":null,"lon":1})", "QWERTY", false},
      {R"({"code":"ZZZZZZ","lat":0,"lon":0})", "QWERTY", true},
      {R"({"code":"ZZZZZZ","lat":-33.9,"lon":151.2})", "QWERTY", true},
      {R"({"lat":1,"lon":1})", std::nullopt, true},
      {R"({"lat":1,"lon":1})", "QWERTY", true},
      {R"({"code":5,"lat":1,"lon":1})", std::nullopt, true},
      {R"([1,2])", std::nullopt, false},
      {R"("plane")", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plane + " own " + c.own.value_or("none"));
    EXPECT_EQ(keep_others_planes(c.own, parse(c.plane)), c.kept);
  }
}

TEST(PlanesList, PreparedPlanesKeepTheSitesOrderAndMembersAndGetTheirKindFromTheModel) {
  const Json site = parse(R"([
    {"code":"BBBBBB","lat":2,"lon":2,"kind":"heli","extra":{"a":1}},
    {"mine":true,"lat":1,"lon":1},
    {"code":"AAAAAA","lat":1,"lon":1,"model":"Airbus A320neo","kind":"x"},
    {"code":"CCCCCC","lat":3,"lon":3,"model":42}
  ])");
  // Works on a copy, as the list is handed over to be changed.
  const Json prepared = prepare_planes(Json(site), "QWERTY");
  ASSERT_EQ(prepared.size(), 3u);
  // The site's "heli" is overwritten where it stands, so the member keeps its position; without a
  // model the kind is null.
  EXPECT_EQ(prepared[0].dump(), R"({"code":"BBBBBB","lat":2,"lon":2,"kind":null,"extra":{"a":1}})");
  EXPECT_EQ(prepared[1]["code"], "AAAAAA");
  // The kind comes from the model "Airbus A320neo"; the site's "x" has no say.
  EXPECT_EQ(prepared[1]["kind"], "jet");
  EXPECT_EQ(prepared[2]["kind"], nullptr);
  EXPECT_EQ(prepare_planes(Json::array(), std::nullopt), Json::array());
}

TEST(PlanesAnswer, TheDebriefYearIsAWholeNumberFrom2026To2999) {
  // Both ends of the range count. 2026.0 is refused although it is equal in value, because JSON
  // with a decimal point is read as a floating-point number.
  const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
      {R"({"debrief":2026})", 2026},           {R"({"debrief":2999})", 2999},
      {R"({"debrief":2025})", std::nullopt},   {R"({"debrief":3000})", std::nullopt},
      {R"({"debrief":2026.0})", std::nullopt}, {R"({"debrief":"2026"})", std::nullopt},
      {R"({"debrief":-2026})", std::nullopt},  {R"({})", std::nullopt},
  };
  for (const auto& [text, year] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_debrief(parse(text)), year);
  }
}

TEST(PlanesAnswer, ABlogEntryBreakingAnyRuleGivesNoPost) {
  const std::string title200(200, 'a');
  const std::string slug81(81, 'a');
  // The arguments are pieces of raw JSON that bring their own quotes, so a case can put a bare 7
  // where a text belongs.
  auto blog = [](std::string_view id, std::string_view slug, std::string_view title, std::string_view t) {
    return parse(R"({"blog":{"id":)" + std::string(id) + R"(,"slug":)" + std::string(slug) + R"(,"title":)" +
                 std::string(title) + R"(,"t":)" + std::string(t) + "}}");
  };
  const Json good = blog(R"("p0123456789ab")", R"("hello-world-2")", R"("  Hi there  ")", "5");
  EXPECT_EQ(read_blog_entry(good)->dump(),
            R"({"id":"p0123456789ab","slug":"hello-world-2","title":"Hi there","t":5})");
  // A title that is too long is cut, here from 200 characters to 160, whereas a slug that is too
  // long loses the whole post.
  EXPECT_EQ(read_blog_entry(blog(R"("p0123456789ab")", R"("a")", "\"" + title200 + "\"", "0"))->at("title"),
            std::string(160, 'a'));
  // The JSON escapes stand for an ideographic space and a no-break space, so trimming has to know
  // more than the ASCII space.
  EXPECT_EQ(read_blog_entry(blog(R"("p0123456789ab")", R"("a")", R"("\u3000é\u00a0")", "0"))->at("title"),
            "é");
  // A slug is lower-case words joined by single hyphens, so a hyphen at either end or two in a row
  // break it. The title of spaces is empty once trimmed, and t must be a whole number that isn't
  // negative.
  const std::pair<std::string, Json> broken[] = {
      {"upper-case hex", blog(R"("p0123456789AB")", R"("a")", R"("t")", "1")},
      {"id too short", blog(R"("p0123456789a")", R"("a")", R"("t")", "1")},
      {"id without p", blog(R"("q0123456789ab")", R"("a")", R"("t")", "1")},
      {"two hyphens", blog(R"("p0123456789ab")", R"("a--b")", R"("t")", "1")},
      {"leading hyphen", blog(R"("p0123456789ab")", R"("-a")", R"("t")", "1")},
      {"trailing hyphen", blog(R"("p0123456789ab")", R"("a-")", R"("t")", "1")},
      {"capital in slug", blog(R"("p0123456789ab")", R"("Hello")", R"("t")", "1")},
      {"empty slug", blog(R"("p0123456789ab")", R"("")", R"("t")", "1")},
      {"81 characters", blog(R"("p0123456789ab")", "\"" + slug81 + "\"", R"("t")", "1")},
      {"only spaces", blog(R"("p0123456789ab")", R"("a")", R"("   ")", "1")},
      {"title a number", blog(R"("p0123456789ab")", R"("a")", "7", "1")},
      {"negative t", blog(R"("p0123456789ab")", R"("a")", R"("t")", "-1")},
      {"fraction t", blog(R"("p0123456789ab")", R"("a")", R"("t")", "1.5")},
      {"no blog", parse("{}")},
      {"blog a text", parse(R"({"blog":"p0123456789ab"})")},
  };
  for (const auto& [why, answer] : broken) {
    SCOPED_TRACE(why);
    EXPECT_FALSE(read_blog_entry(answer).has_value());
  }
  // 80 characters is the longest slug that passes, one less than the refused one above.
  EXPECT_TRUE(read_blog_entry(blog(R"("p0123456789ab")", "\"" + std::string(80, 'a') + "\"", R"("t")", "1")));
}

TEST(PlanesRhythm, SixtySecondsOnlyWhileNothingShowsThePlanes) {
  // The arguments are whether the main window is hidden, whether the panel is out and how many
  // monitor screens there are. One of them showing the planes is enough for the short wait.
  EXPECT_EQ(planes_wait(true, false, 0), 60s);
  EXPECT_EQ(planes_wait(false, false, 0), 10s);
  EXPECT_EQ(planes_wait(true, true, 0), 10s);
  EXPECT_EQ(planes_wait(true, false, 1), 10s);
}

// Of the four planes only ZZZZZZ is left: the first is marked as one's own, the second has the own
// code set in SetUp, and the third has its latitude as a text.
constexpr std::string_view kAnswer =
    R"({"planes":[{"mine":true,"lat":1,"lon":1},{"code":"QWERTY","lat":1,"lon":1},)"
    R"({"code":"ABCDEF","lat":"1","lon":2},{"code":"ZZZZZZ","lat":0,"lon":0,"kind":"x"}],)"
    R"("debrief":2026,"blog":{"id":"p0123456789ab","slug":"hello-world","title":"  Hi there  ","t":5}})";

class PlanesSiteTest : public account::AccountSiteTest {
 protected:
  void SetUp() override {
    AccountSiteTest::SetUp();
    manage_pilots(app, std::nullopt);
    // The pilot's own code, which the cycle takes from the State to leave out their own plane.
    app.state<state::Store>().update(app, [](state::State& s) { s.code = "QWERTY"; });
  }

  void answer(FakeSite::Answer a) { site.otherwise("/api/planes", std::move(a)); }
  std::chrono::seconds cycle() { return tbn::testing::run_task(runtime, planes_cycle(app)); }
  state::PilotsView pilots() const { return app.state<state::Store>().snapshot().pilots; }
  // The section as one text, so a single comparison covers each member and their order.
  std::string section() const {
    return rec::to_text(app.state<state::Store>().snapshot().pilots, rec::Style::compact);
  }
  // The Store's count of changes, which is separate from the version inside the pilots section.
  std::uint64_t changes() { return app.state<state::Store>().changes().version(); }
};

TEST_F(PlanesSiteTest, ACycleFillsTheSectionAndOnlyARealChangeTouchesTheState) {
  answer(FakeSite::Answer::json(200, std::string(kAnswer)));
  EXPECT_EQ(cycle(), 10s);
  EXPECT_EQ(section(),
            R"({"shown":"everyone","planes":[{"code":"ZZZZZZ","lat":0,"lon":0,"kind":null}],"version":1,)"
            R"("debrief":2026,"blog":{"id":"p0123456789ab","slug":"hello-world","title":"Hi there","t":5}})");

  // An equal answer must leave the Store alone, not just the version.
  const auto before = changes();
  cycle();
  EXPECT_EQ(changes(), before) << "the same answer changes nothing";
  EXPECT_EQ(pilots().version, 1u);

  // Without a planes list the answer counts as failed: the list is emptied and version becomes 2,
  // but the year and the post stay.
  answer(FakeSite::Answer::json(200, "{}"));
  cycle();
  EXPECT_EQ(changes(), before + 1) << "only the planes changed";
  EXPECT_EQ(section(), R"({"shown":"everyone","planes":[],"version":2,"debrief":2026,)"
                       R"("blog":{"id":"p0123456789ab","slug":"hello-world","title":"Hi there","t":5}})");

  // This answer has a list, so it is taken in full despite the 503, and the missing year and post
  // are cleared. The list was empty already, so version stays at 2.
  answer(FakeSite::Answer::json(503, R"({"planes":[]})"));
  cycle();
  EXPECT_EQ(section(), R"({"shown":"everyone","planes":[],"version":2,"debrief":null,"blog":null})")
      << "an error status with a planes list is used; nothing to replace in an empty list";
}

TEST_F(PlanesSiteTest, AFailedRequestOrAnAnswerWithoutPlanesEmptiesTheListButKeepsTheAnnouncements) {
  const std::vector<std::pair<std::string, FakeSite::Answer>> failures = {
      {"not JSON",
       [] {
         FakeSite::Answer a;
         a.body = "<html>";
         return a;
       }()},
      {"an error", FakeSite::Answer::json(500, R"({"error":"down"})")},
      {"planes not a list", FakeSite::Answer::json(200, R"({"planes":{},"debrief":2030})")},
      {"hung up",
       [] {
         FakeSite::Answer a;
         a.hang_up = true;
         return a;
       }()},
  };
  std::uint64_t version = 0;
  for (const auto& [why, failure] : failures) {
    SCOPED_TRACE(why);
    // The good answer comes first each time, so that every failure has a list to empty and
    // announcements to keep.
    answer(FakeSite::Answer::json(200, std::string(kAnswer)));
    cycle();
    answer(failure);
    cycle();
    // Each round changes the list twice, filling it and emptying it: version is 2 after the first
    // failure and 8 after the fourth.
    version += 2;
    EXPECT_EQ(pilots().version, version);
    EXPECT_EQ(*pilots().planes, Json::array());
    EXPECT_EQ(pilots().debrief, 2026u);
    EXPECT_EQ(pilots().blog["slug"], "hello-world");
  }
}

TEST_F(PlanesSiteTest, TheSamePlanesInAnotherOrderAreAChange) {
  // Version is 1 after this list and 2 after the reversed one: the lists are compared in order,
  // with no sorting by code.
  answer(FakeSite::Answer::json(200,
                                R"({"planes":[{"code":"A","lat":1,"lon":1},{"code":"B","lat":2,"lon":2}]})"));
  cycle();
  answer(FakeSite::Answer::json(200,
                                R"({"planes":[{"code":"B","lat":2,"lon":2},{"code":"A","lat":1,"lon":1}]})"));
  cycle();
  EXPECT_EQ(pilots().version, 2u);
  EXPECT_EQ((*pilots().planes)[0]["code"], "B");
}

TEST_F(PlanesSiteTest, TheRequestCarriesTheTokenOnlyWhileSignedIn) {
  answer(FakeSite::Answer::json(200, R"({"planes":[]})"));
  cycle();
  std::ofstream(account_json())
      << R"({"token":"tok-1","account":{"handle":"kea","name":"Kea","avatar":"","private":false}})";
  // The account starts between the two cycles with no other change, so the token must be looked up
  // for each request and not once at the start.
  account::start_account_with(app, {account_json(), std::nullopt}, secrets);
  cycle();
  const auto requests = site.requests_to("/api/planes");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_FALSE(requests[0].header("Authorization"));
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok-1");
}

using HandTimer = tbn::testing::HandTimer<std::chrono::seconds>;

TEST_F(PlanesSiteTest, ThePollersWaitsFollowWhatShowsThePlanesAndAWakeUpStartsACycleAtOnce) {
  answer(FakeSite::Answer::json(200, R"({"planes":[]})"));
  // The main window exists but is hidden, so the first wait is the long one.
  shell.open = {"main"};
  idle::idle_of(app).hidden = true;
  HandTimer timer;
  spawn_planes_poll_loop(app, timer.pause());
  EXPECT_EQ(timer.waits(1), std::vector<std::chrono::seconds>{60s}) << "hidden, no panel, no screen";

  // The timer isn't released here: the wake-up alone cuts the pause short, which gives a second
  // request and a second wait.
  wake_pilots(app);
  EXPECT_EQ(timer.waits(2), (std::vector<std::chrono::seconds>{60s, 60s}));
  EXPECT_EQ(site.requests_to("/api/planes").size(), 2u);

  platform::WindowSpec panel;
  panel.label = "panel";
  shell.open_window(panel);
  // Opening the panel doesn't wake the loop by itself; the wait is worked out anew after each
  // cycle, so the 10 s show up once the running pause is released.
  timer.release();
  EXPECT_EQ(timer.waits(3), (std::vector<std::chrono::seconds>{60s, 60s, 10s})) << "the panel is out";

  // The panel is closed first, so the next 10 s can only come from the monitor screen.
  shell.close_window("panel");
  app.state<state::Store>().update(app, [](state::State& s) { s.monitor.screens = 1; });
  timer.release();
  EXPECT_EQ(timer.waits(4).back(), 10s) << "a monitor screen shows them";

  // With the screen gone too nothing shows the planes, and the wait goes back to 60 s.
  app.state<state::Store>().update(app, [](state::State& s) { s.monitor.screens = 0; });
  timer.release();
  EXPECT_EQ(timer.waits(5).back(), 60s);
  // The loop pauses through the local timer, so it must stop before the timer is destroyed.
  runtime.stop();
}

}  // namespace
}  // namespace tbn::pilots
