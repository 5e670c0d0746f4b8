// One sync's steps before and after the flights: the account, the plane's code, the screenshots'
// count, the experience answers and the hangar.
#include "account/sync.h"

#include <gtest/gtest.h>

#include "account/neighbours.h"
#include "core/log.h"
#include "hangar/hangar.h"
#include "link/link.h"
#include "sync_fixture.h"

namespace tbn::account {
namespace {

using Json = nlohmann::ordered_json;

// What a sync sends, in this order, when there are no flights and no plane's code to tell. Tests
// compare the whole list, so a step added or moved in the sync changes it here too.
const std::vector<std::string> kQuiet = {"GET /api/account", "PUT /api/account/screenshots",
                                         "GET /api/account/flights", "PUT /api/account/hangar"};

TEST_F(SyncTest, AQuietSyncTellsTheCountOnceAndSendsTheEmptyFleet) {
  sign_in();
  EXPECT_TRUE(sync_once().is_done());
  EXPECT_EQ(sent(), kQuiet);
  EXPECT_EQ(site.requests_to("/api/account/screenshots").at(0).body, R"({"count":0})");
  EXPECT_EQ(site.requests_to("/api/account/hangar").at(0).body, R"({"have":[]})");
  for (const auto& request : site.requests()) EXPECT_EQ(request.header("authorization"), "Bearer tok");
  // A told count of 0 differs from no count told. Were the two mixed up, the second sync below
  // would send the screenshots' count again.
  EXPECT_EQ(session().shotsTold, 0u);

  EXPECT_TRUE(sync_once().is_done());
  EXPECT_EQ(site.requests_to("/api/account/screenshots").size(), 1u) << "the count was told already";
}

TEST_F(SyncTest, TheAccountAnswerRefreshesTheSessionOrLeavesIt) {
  struct Case {
    const char* name;
    Answer answer;
    std::string handle;
    std::optional<double> created;
  };
  // The first two answers read as accounts and replace what the session holds; the last two don't
  // and leave it alone. The second case cuts the closing brace off kKea to add another member.
  // None of the four, the 404 included, stops the sync.
  const Case cases[] = {
      {"another name and created",
       Answer::json(200, R"({"account":{"handle":"kea2","name":"K","avatar":"",)"
                         R"("private":false,"created":1700000500}})"),
       "kea2", 1700000500},
      {"the same members, another created",
       Answer::json(200, R"({"account":)" + kKea.substr(0, kKea.size() - 1) + R"(,"created":5}})"), "kea", 5},
      {"a 404 with an error alone", Answer::json(404, R"({"error":"no"})"), "kea", 1700000000},
      {"an account that doesn't read", Answer::json(200, R"({"account":{"handle":7}})"), "kea", 1700000000},
  };
  sign_in();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts from the same saved session. Without this, the handle kea2 from the first
    // case would still be there when the 404 is expected to leave kea.
    Accounts::save(app,
                   Saved{"tok", 1700000000, 0, Account{"kea", "Kea", "", false, std::nullopt}, {}, {}, {}});
    answer("GET /api/account", c.answer);
    EXPECT_TRUE(sync_once().is_done());
    EXPECT_EQ(session().account->handle, c.handle);
    EXPECT_EQ(session().created, c.created);
  }
}

// A moderator member in the answer decides by itself, even against the type: false with a tester
// gives false. Only without it does the type count, and then tester gives true and pilot false.
TEST_F(SyncTest, TheModeratorFlagComesFromTheAnswer) {
  EXPECT_TRUE(read_account_answer(Json::parse(R"({"account":{"type":"tester"}})")).moderator);
  EXPECT_FALSE(
      read_account_answer(Json::parse(R"({"moderator":false,"account":{"type":"tester"}})")).moderator);
  EXPECT_TRUE(read_account_answer(Json::parse(R"({"moderator":true})")).moderator);
  EXPECT_FALSE(read_account_answer(Json::parse(R"({"error":"x"})")).moderator);
  EXPECT_FALSE(read_account_answer(Json::parse(R"({"account":{"type":"pilot"}})")).moderator);
}

// The body ends this sync, not the status: an error status with readable JSON, like the 404 in the
// test above, lets it go on. Nothing after the account request is sent.
TEST_F(SyncTest, AnAccountAnswerThatIsntJsonEndsTheSync) {
  sign_in();
  Answer page;
  page.status = 500;
  page.body = "<html>down</html>";
  answer("GET /api/account", page);
  const SyncOutcome outcome = sync_once();
  EXPECT_EQ(outcome.kind(), SyncOutcome::Kind::failed);
  EXPECT_EQ(outcome.sentence(), "The site's answer made no sense: try again later");
  EXPECT_EQ(sent(), std::vector<std::string>{"GET /api/account"});
}

TEST_F(SyncTest, NoAnswerIsWordedForTheSiteAndTriedAgainLater) {
  sign_in();
  // Nothing is expected to listen on this local port, so the request fails to connect instead of
  // getting an answer, which has its own sentence.
  net::set_site_url("http://127.0.0.1:9");
  const SyncOutcome outcome = sync_once();
  EXPECT_EQ(outcome.kind(), SyncOutcome::Kind::failed);
  EXPECT_EQ(outcome.sentence(), "Can't reach the site: trying again later");
}

TEST_F(SyncTest, TheLinksCodeIsToldWhateverTheSharingAndARefusalGoesOn) {
  sign_in();
  // The link is managed first and then given its claim through change. The code and the token of
  // that claim are what the plane's request carries.
  app.manage<link::Link>(http::Client(http::ClientOptions{}), std::nullopt, secrets)
      .change(app, [](const std::optional<link::Claim>&) {
        return link::Claim{"ABCDEF", "ltok", false};
      });
  answer("POST /api/account/plane", Answer::json(500, "{}"));
  log::Capture capture;
  EXPECT_TRUE(sync_once().is_done());
  EXPECT_EQ(sent().at(1), "POST /api/account/plane");
  EXPECT_EQ(Json::parse(site.requests_to("/api/account/plane").at(0).body),
            Json::parse(R"({"code":"ABCDEF","token":"ltok"})"));
  EXPECT_TRUE(capture.contains("account: the site answered 500 to the plane's code"));
  // The four quiet requests and the plane's one make five, so the 500 was only logged and the
  // steps after it still ran.
  EXPECT_EQ(sent().size(), kQuiet.size() + 1);
}

TEST_F(SyncTest, TheScreenshotsAnswerGivesTheLevelAndAtMostAHundredAchievements) {
  sign_in();
  // 151 entries go in. The first has no key and is dropped before the limit is applied, so the
  // hundred kept are many[1] to many[100], not many[0] to many[99].
  Json many = Json::array();
  many.push_back({{"name", "no key"}});
  for (int i = 0; i < 150; ++i)
    many.push_back({{"name", "A" + std::to_string(i)}, {"key", std::to_string(i)}, {"xp", 5}});
  Json body{{"xp",
             {{"total", 30},
              {"level", 2},
              {"flights", {{"20240101-100000", {{"xp", 1}, {"parts", Json::array()}}}}}}},
            {"achievements", many}};
  answer("PUT /api/account/screenshots", Answer::json(200, body.dump()));
  EXPECT_TRUE(sync_once().is_done());
  ASSERT_EQ(achievements.size(), 100u);
  EXPECT_EQ(achievements.front(), many[1]);
  EXPECT_EQ(achievements.back(), many[100]);
  EXPECT_EQ(session().account->level, 2u);
}

TEST_F(SyncTest, AScreenshotsRefusalTellsTheCountAgainAndA401EndsTheSync) {
  sign_in();
  answer("PUT /api/account/screenshots", Answer::json(503, "{}"));
  EXPECT_TRUE(sync_once().is_done());
  // The 503 leaves the count untold. The next sync therefore sends it again, and that is how the
  // 401 below gets to be the answer to a screenshots request.
  EXPECT_FALSE(session().shotsTold);

  answer("PUT /api/account/screenshots", Answer::json(401, "{}"));
  const std::size_t before = site.requests().size();
  EXPECT_EQ(sync_once().kind(), SyncOutcome::Kind::refused);
  const auto all = sent();
  // Only the requests after the first sync are compared. The list stops at the screenshots, so a
  // 401 there keeps the flights and the hangar from being asked.
  EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
            (std::vector<std::string>{"GET /api/account", "PUT /api/account/screenshots"}));
}

// The "flight" award belongs to the id just uploaded and comes first; the others follow sorted by
// id, though the answer lists 0103 before 0101. The uploaded id isn't repeated from "flights", so
// its award has xp 1 and not 5, and "x/../y" is dropped as no flight id.
TEST_F(SyncTest, ExperienceAnswersGiveTheirAwardsInOrder) {
  const Json answer =
      Json::parse(R"({"xp":{"flight":{"xp":1},"flights":{"20240103-100000":{"xp":3},"x/../y":{"xp":9},)"
                  R"("20240101-100000":{"xp":4},"20240102-100000":{"xp":5}}}})");
  const auto awards = awards_in(answer, std::string("20240102-100000"));
  std::vector<std::string> ids;
  for (const auto& [id, award] : awards) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::string>{"20240102-100000", "20240101-100000", "20240103-100000"}));
  EXPECT_EQ(awards[0].second, Json::parse(R"({"xp":1})"));
  // The awards are looked for under an outer "xp" member, so handing in the inner object finds
  // none. Without an uploaded id, "flight" has nothing to belong to and just the three good ids of
  // "flights" remain.
  EXPECT_TRUE(awards_in(answer["xp"], std::nullopt).empty());
  EXPECT_EQ(awards_in(answer, std::nullopt).size(), 3u);
}

TEST_F(SyncTest, AnUploadsAwardReachesTheFlightAndTheLevelTheAccount) {
  logged("20240101-100000");
  sign_in();
  // The answer is applied directly, without a sync, so the award on the logbook's entry, the
  // account's level and the collected achievement all come from this one call.
  run(apply_xp_answer(app, Json::parse(kAward), "20240101-100000", achievements));
  const auto entries = logbook::Logbook::entries(app.state<logbook::SharedLogbook>());
  ASSERT_TRUE(entries.at(0).xp);
  EXPECT_EQ(entries[0].xp->xp, 10u);
  EXPECT_EQ(session().account->level, 2u);
  EXPECT_EQ(achievements.size(), 1u);
}

// A hangar with a fixed fleet that takes in the first add and names it as done. The fleet doesn't
// grow, so the second push repeats the same "have" and differs only in "done". It expects at least
// one add: at(0) throws on an empty list.
class HangarWithAdds final : public SyncHangar {
 public:
  std::vector<std::string> fleet(app::App&) override { return {"EI-DCL", "G-ABCD"}; }
  std::optional<std::vector<std::string>> take_site_adds(
      app::App&, const Json& adds, const std::vector<std::pair<std::string, double>>&) override {
    return std::vector<std::string>{adds.at(0).at("registration").get<std::string>()};
  }
};

TEST_F(SyncTest, TheHangarsAddsAreTakenInAndToldDoneOnce) {
  sign_in();
  app.manage<HangarSeat>(HangarSeat{std::make_shared<HangarWithAdds>()});
  // Both pushes get this same answer. If the adds in the second were acted on too, each push would
  // lead to another and the sync would not end.
  answer("PUT /api/account/hangar", Answer::json(200, R"({"adds":[{"registration":"D-EFGH"}]})"));
  log::Capture capture;
  EXPECT_TRUE(sync_once().is_done());
  const auto pushes = site.requests_to("/api/account/hangar");
  ASSERT_EQ(pushes.size(), 2u) << "an answer to the second push waits for the next sync";
  EXPECT_EQ(pushes[0].body, R"({"have":["EI-DCL","G-ABCD"]})");
  EXPECT_EQ(pushes[1].body, R"({"have":["EI-DCL","G-ABCD"],"done":["D-EFGH"]})");
  EXPECT_TRUE(capture.contains("hangar: 1 from the site"));
}

TEST_F(SyncTest, TheSiteHearsOfTheRealFleetAndItsAddsComeIntoTheHangar) {
  sign_in();
  hangar::Hangars& kept = hangar::manage_hangars(app, data());
  ASSERT_TRUE(
      kept.change(app, [](hangar::Hangar& h) { return h.keep("D-ABCD", "A320", std::nullopt, 1); }).ok());
  // The registration has a leading space and small letters, and the type is small too. They are
  // kept as D-EFGH and C172, and the second push names the tidied registration in both lists.
  answer("PUT /api/account/hangar",
         Answer::json(200, R"({"adds":[{"registration":" d-efgh","type":"c172","airline":null,"at":5}]})"));
  log::Capture capture;
  EXPECT_TRUE(sync_once().is_done());
  const auto pushes = site.requests_to("/api/account/hangar");
  ASSERT_EQ(pushes.size(), 2u);
  EXPECT_EQ(pushes[0].body, R"({"have":["D-ABCD"]})");
  EXPECT_EQ(pushes[1].body, R"({"have":["D-ABCD","D-EFGH"],"done":["D-EFGH"]})");
  EXPECT_TRUE(capture.contains("hangar: 1 from the site"));
  const hangar::Hangar now = hangar::hangar_answer(app);
  ASSERT_EQ(now.aircraft.size(), 2u);
  EXPECT_EQ(now.aircraft[1].aircraftType, "C172");

  // Adds that don't read as aircraft are no adds at all.
  answer("PUT /api/account/hangar",
         Answer::json(200, R"({"adds":[{"registration":"D-IJKL"},{"registration":7}]})"));
  // The registration 7 spoils the whole list, so D-IJKL isn't taken in either. With nothing done
  // there is no second push: two requests before and one now make three.
  EXPECT_TRUE(sync_once().is_done());
  EXPECT_EQ(site.requests_to("/api/account/hangar").size(), 3u);
  EXPECT_EQ(hangar::hangar_answer(app).aircraft.size(), 2u);
}

// Each answer carries an add, but none is taken in on a refusal, so one push is sent per round.
// The 404 passes without a log line. A 401 here is only logged and the sync still finishes, unlike
// the 401 to the screenshots' count.
TEST_F(SyncTest, TheHangarsRefusalsChangeNothing) {
  struct Case {
    int status;
    const char* logged;
  };
  sign_in();
  app.manage<HangarSeat>(HangarSeat{std::make_shared<HangarWithAdds>()});
  for (const Case c : {Case{404, nullptr}, Case{401, "hangar: the site answered 401"},
                       Case{500, "hangar: the site answered 500"}}) {
    SCOPED_TRACE(c.status);
    answer("PUT /api/account/hangar", Answer::json(c.status, R"({"adds":[{"registration":"D-EFGH"}]})"));
    const std::size_t before = site.requests_to("/api/account/hangar").size();
    // A new capture for each round, so the line logged for the 401 can't stand in for the one the
    // 500 must log.
    log::Capture capture;
    EXPECT_TRUE(sync_once().is_done());
    EXPECT_EQ(site.requests_to("/api/account/hangar").size(), before + 1);
    bool any = false;
    for (const auto& record : capture.records()) any |= record.text.starts_with("hangar: ");
    EXPECT_EQ(any, c.logged != nullptr);
    if (c.logged) {
      EXPECT_TRUE(capture.contains(c.logged));
    }
  }
}

}  // namespace
}  // namespace tbn::account
