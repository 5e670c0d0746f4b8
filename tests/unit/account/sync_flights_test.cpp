// The flights stage: what is deleted, uploaded and fetched, how the site's refusals end it, and the
// books kept after it.
#include <gtest/gtest.h>

#include "account/sync.h"
#include "core/log.h"
#include "sync_fixture.h"

namespace tbn::account {
namespace {

using Json = nlohmann::ordered_json;
using Request = tbn::testing::FakeSite::Request;

// The ids begin with the date, so their order as text is their order in time, A the oldest and D
// the newest.
const std::string A = "20240101-100000";
const std::string B = "20240102-100000";
const std::string C = "20240103-100000";
const std::string D = "20240104-100000";

std::string listing(const std::vector<std::string>& flights, const std::vector<std::string>& deleted = {}) {
  return Json{{"flights", flights}, {"deleted", deleted}}.dump();
}

// Adds to SyncTest a view of the requests narrowed to flights and XP, and a way back to a blank
// state between the cases of a table.
class FlightsSyncTest : public SyncTest {
 protected:
  // The flights requests, each as "METHOD target".
  std::vector<std::string> flights_sent() {
    std::vector<std::string> lines;
    // Leaves out the sync's other requests, such as the one for the account itself, so the
    // expected lists hold this stage's traffic alone.
    for (const std::string& line : sent())
      if (line.find("/api/account/flights") != std::string::npos || line.ends_with("/xp"))
        lines.push_back(line);
    return lines;
  }
  std::string put(const std::string& id, bool more) {
    return "PUT /api/account/flights/" + id + (more ? "?more=1" : "");
  }
  // Signed out, with an empty logbook and no books kept, for the next case of a table.
  void fresh() {
    // The files go after the calls on the app, so whatever those write is removed as well. The
    // site's log of requests and its script aren't reset, which is why the tables count from a
    // `before`.
    Accounts::save(app, std::nullopt);
    app.state<logbook::SharedLogbook>().lock()->index_entries.clear();
    Accounts::sync_owners(app, std::nullopt, "", {}, {});
    fs::remove_all(flights());
    fs::remove(owners_json());
  }
  std::vector<std::string> warnings(const log::Capture& capture) {
    std::vector<std::string> found;
    // Other parts of the program may warn too; the record's target picks out the account's own
    // warnings.
    for (const auto& record : capture.records())
      if (record.level == spdlog::level::warn && record.target.ends_with("account"))
        found.push_back(record.text);
    return found;
  }
};

TEST_F(FlightsSyncTest, ThePlanKeepsEachListToItsRule) {
  // B is on both sides and in step. D, 05 and 06 were deleted on the site: D was in step and goes,
  // 05 wasn't in step, and 06 is imported, so both stay. Of the site's flights missing here, 07
  // and 09 are fetched, while 08 waits for its own deletion.
  FlightSets sets;
  sets.here = {C, A, B, D, "20240105-100000", "20240106-100000"};
  sets.site = {B, "20240107-100000", "20240108-100000", "20240109-100000"};
  sets.deleted = {D, "20240105-100000", "20240106-100000"};
  sets.synced = {B, D, "20240106-100000"};
  sets.imported = {"20240106-100000", C};
  sets.others = {A};
  sets.deleting = {"20240108-100000"};
  const FlightSyncPlan plan = plan_flight_sync(sets);
  EXPECT_EQ(plan.remove, std::vector<std::string>{D}) << "never in step, and imported, stay";
  EXPECT_TRUE(plan.upload.empty()) << "another account's, on the site, deleted there, imported";
  EXPECT_EQ(plan.fetch, (std::vector<std::string>{"20240107-100000", "20240109-100000"}));

  // With no other account owning A, it becomes an upload, next to the new flight that no list
  // mentions. C still isn't one, as it's imported.
  sets.others.clear();
  sets.here.insert("20240110-100000");
  EXPECT_EQ(plan_flight_sync(sets).upload, (std::vector<std::string>{A, "20240110-100000"}));
}

TEST_F(FlightsSyncTest, ARefusedDeletionEndsTheStageAndStaysQueued) {
  struct Case {
    int status;
    std::string sentence;
  };
  // A 404 to a deletion counts as a refusal like the 500, not as a flight that's already gone; the
  // two differ just in the sentence.
  for (const Case& c : {Case{500, "The site's having trouble: your flights sync again in a while"},
                        Case{404, "The site turned the sync down (error 404)"}}) {
    SCOPED_TRACE(c.status);
    fresh();
    // The first entry isn't a flight's id and would lead to another address if joined to the path.
    // It has to be dropped with a warning before a request is made of it.
    sign_in(R"(,"deleting":["../../api/admin",")" + A + R"(",")" + B + R"("])");
    answer("DELETE /api/account/flights/" + A, Answer::json(c.status, "{}"));
    const std::size_t before = site.requests().size();
    log::Capture capture;
    const SyncOutcome outcome = sync_once();
    EXPECT_EQ(outcome.sentence(), c.sentence);
    const auto all = sent();
    // Skips the two requests the sync makes before this stage. After them comes a single DELETE: B
    // isn't tried once A is refused, and the list isn't asked for.
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before) + 2, all.end()),
              std::vector<std::string>{"DELETE /api/account/flights/" + A});
    // The refused A and the untried B both stay queued for a later sync; the bad entry is gone.
    EXPECT_EQ(session().deleting, (std::vector<std::string>{A, B}));
    const auto warned = warnings(capture);
    ASSERT_EQ(warned.size(), 2u);
    EXPECT_EQ(warned[0],
              R"(account: "../../api/admin" in the deletions isn't a flight's id, so it's taken off them)");
    EXPECT_EQ(warned[1], "account: the site answered " + std::to_string(c.status) + " to deleting a flight");
    EXPECT_FALSE(fs::exists(owners_json())) << "no books kept";
  }
}

TEST_F(FlightsSyncTest, TheUploadsGoOldestFirstAndTheLastWithoutMore) {
  // Logged out of order and with equal times, so the order of the uploads has to come from the
  // ids.
  for (const auto& id : {C, A, B}) logged(id);
  sign_in();
  EXPECT_TRUE(sync_once().is_done());
  // "more" tells the site that further flights follow. C is the last, so it goes without and
  // closes the batch.
  EXPECT_EQ(flights_sent(), (std::vector<std::string>{"GET /api/account/flights", put(A, true), put(B, true),
                                                      put(C, false)}));
  EXPECT_EQ(session().synced, (std::vector<std::string>{A, B, C}));
}

TEST_F(FlightsSyncTest, WhenTheLastRecordCantBeMadeTheBatchsXpIsAskedFor) {
  for (const auto& id : {A, B, C}) logged(id);
  sign_in();
  // C stays in the index and so in the plan, but its record can't be read. A and B have been sent
  // with "more" by then, and no upload is left to close the batch, so the XP is asked for
  // separately.
  fs::remove(flights() / (C + ".json"));
  answer("PUT /api/account/flights/" + A, Answer::json(200, kAward));
  answer("POST /api/account/xp", Answer::json(200, R"({"xp":{"total":50,"level":3,"flights":{")" + B +
                                                       R"(":{"xp":20,"parts":[]}}}})"));
  EXPECT_TRUE(sync_once().is_done());
  EXPECT_EQ(flights_sent(), (std::vector<std::string>{"GET /api/account/flights", put(A, true), put(B, true),
                                                      "POST /api/account/xp"}));
  EXPECT_EQ(site.requests_to("/api/account/xp").at(0).body, "{}");
  // The later answer wins: A's upload said level 2, the XP request says 3.
  EXPECT_EQ(session().account->level, 3u);
  for (const auto& entry : logbook::Logbook::entries(app.state<logbook::SharedLogbook>())) {
    if (entry.id == B) {
      // B's own upload was answered with an empty object, so its 20 XP can have come from the XP
      // request alone.
      EXPECT_EQ(entry.xp.value().xp, 20u);
    }
  }
  // The one achievement came with A's upload and survives the later XP answer, which has none.
  EXPECT_EQ(achievements.size(), 1u);
}

TEST_F(FlightsSyncTest, TheSitesRefusalsOfAnUpload) {
  struct Case {
    int status;
    std::vector<std::string> requests;  // after the list
    std::optional<std::string> sentence;
    std::vector<std::string> synced;
  };
  // B's upload is the one refused. On 507, 429 and 418 the uploads stop there: C isn't sent, D
  // isn't fetched, and because A went with "more" the batch's XP is asked for. A 413 concerns that
  // flight alone: C still goes and closes the batch, D is fetched, and the sync ends well with B
  // not in step.
  const Case cases[] = {
      {507,
       {put(A, true), put(B, true), "POST /api/account/xp"},
       "Your account on the site is full, so newer flights are only on this PC",
       {A}},
      {429,
       {put(A, true), put(B, true), "POST /api/account/xp"},
       "The site's taking the rest of the flights in a while",
       {A}},
      {418,
       {put(A, true), put(B, true), "POST /api/account/xp"},
       "The site turned the sync down (error 418)",
       {A}},
      {413,
       {put(A, true), put(B, true), put(C, false), "GET /api/account/flights/" + D},
       std::nullopt,
       {A, C, D}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    fresh();
    for (const auto& id : {A, B, C}) logged(id);
    sign_in();
    answer("GET /api/account/flights", Answer::json(200, listing({D})));
    answer("GET /api/account/flights/" + D, Answer::json(200, record_of(D)));
    answer("PUT /api/account/flights/" + B, Answer::json(c.status, "{}"));
    // The requests of earlier cases are still in the fake's log. The comparison starts one past
    // this count, since the list request comes first in each case.
    const std::size_t before = flights_sent().size();
    log::Capture capture;
    const SyncOutcome outcome = sync_once();
    const auto all = flights_sent();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before) + 1, all.end()), c.requests);
    EXPECT_EQ(outcome.is_done() ? std::nullopt : std::optional(outcome.sentence()), c.sentence);
    EXPECT_EQ(session().synced, c.synced);
    if (c.status == 413) {
      // The flight is passed over without a sentence for the user, so the log has to name it.
      EXPECT_EQ(warnings(capture), std::vector<std::string>{"account: the site won't take " + B + " (413)"});
    }
  }
}

TEST_F(FlightsSyncTest, A409TakesTheFlightOutButPutsItsFileAside) {
  logged(A);
  sign_in();
  // The 409 takes the flight out of the logbook but keeps its data: the file is renamed to end in
  // ".bad.json", where it can still be found.
  answer("PUT /api/account/flights/" + A, Answer::json(409, "{}"));
  EXPECT_TRUE(sync_once().is_done());
  EXPECT_TRUE(here().empty());
  EXPECT_FALSE(fs::exists(flights() / (A + ".json")));
  EXPECT_TRUE(fs::exists(flights() / (A + ".bad.json")));
  // The removal isn't queued as a deletion to send to the site, nor is the flight counted as in
  // step.
  EXPECT_TRUE(session().deleting.empty());
  EXPECT_TRUE(session().synced.empty());
}

TEST_F(FlightsSyncTest, DeletedOnTheSiteLeavesHereOnlyWhenItWasInStep) {
  logged(A);
  logged(B);
  logged(C, true);
  // Just A was in step with the account. B is here without having been in step and C is imported,
  // so the site's deletion doesn't reach them.
  sign_in(R"(,"synced":[")" + A + R"("])");
  answer("GET /api/account/flights", Answer::json(200, listing({}, {A, B, C})));
  log::Capture capture;
  EXPECT_TRUE(sync_once().is_done());
  EXPECT_TRUE(capture.contains("account: " + A + " was deleted from the account"));
  EXPECT_EQ(here(), (std::vector<std::string>{C, B}));
  // B and C stay on this PC but aren't sent up either, or the upload would undo the deletion on
  // the site.
  EXPECT_EQ(flights_sent(), std::vector<std::string>{"GET /api/account/flights"}) << "nothing uploaded";
  EXPECT_TRUE(session().synced.empty());
}

TEST_F(FlightsSyncTest, OnlyFlightIdsOfTheListAreFetchedAndQueuedOnesArent) {
  sign_in();
  // B is deleted here while the site lists it.
  answer("GET /api/account/flights", [this](const Request&) {
    // Happens inside the site's handler, so B is queued before the list reaches the sync. It must
    // be seen when the fetches are planned, although the sync was already under way.
    Accounts::forget_flight(app, B);
    return Answer::json(200, R"({"flights":[")" + A + R"(","x",7,")" + B + R"(",")" + C + R"("]})");
  });
  // A record that can't be read costs one warning and the flight; the sync goes on to C.
  answer("GET /api/account/flights/" + A, Answer::json(200, "not a flight"));
  answer("GET /api/account/flights/" + C, Answer::json(200, record_of(C)));
  log::Capture capture;
  EXPECT_TRUE(sync_once().is_done());
  EXPECT_EQ(flights_sent(),
            (std::vector<std::string>{"GET /api/account/flights", "GET /api/account/flights/" + A,
                                      "GET /api/account/flights/" + C}));
  const auto warned = warnings(capture);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_TRUE(warned[0].starts_with("account: " + A + " from the account: ")) << warned[0];
  EXPECT_EQ(here(), std::vector<std::string>{C});
  EXPECT_EQ(session().synced, std::vector<std::string>{C});
  // B's deletion stays queued for a later sync: no DELETE was among the requests, as the deletions
  // go before the list.
  EXPECT_EQ(session().deleting, std::vector<std::string>{B});
}

TEST_F(FlightsSyncTest, ADownloadPastTheCapIsAnAnswerThatMadeNoSense) {
  sign_in();
  answer("GET /api/account/flights", Answer::json(200, listing({A, B})));
  Answer huge = Answer::json(200, "[]");
  // 65 MiB announced, with a body of two characters: the announced size alone must be enough to
  // refuse the download. Unlike an unreadable record, this ends the stage, so B isn't asked for.
  huge.announced = 65ULL * 1024 * 1024;
  answer("GET /api/account/flights/" + A, huge);
  const SyncOutcome outcome = sync_once();
  EXPECT_EQ(outcome.sentence(), "The site's answer made no sense: try again later");
  EXPECT_TRUE(site.requests_to("/api/account/flights/" + B).empty());
  EXPECT_TRUE(here().empty());
}

TEST_F(FlightsSyncTest, AnotherAccountsFlightIsCountedWithItsHandleAndNotSent) {
  // Written before sign_in, so that the owners are there when the account starts. It gives A to
  // another account, tui.
  std::ofstream(owners_json()) << R"({"accounts":[{"handle":"tui","flights":[")" + A + R"("]}]})";
  logged(A);
  logged(B);
  sign_in();
  EXPECT_TRUE(sync_once().is_done());
  // A isn't sent, so B is both the first and the last upload and goes without "more".
  EXPECT_EQ(flights_sent(), (std::vector<std::string>{"GET /api/account/flights", put(B, false)}));
  const auto others = view().others;
  ASSERT_TRUE(others);
  EXPECT_EQ(others->flights, 1u);
  EXPECT_EQ(others->handles, std::vector<std::string>{"tui"});
}

TEST_F(FlightsSyncTest, A401AmidTheUploadsStillKeepsTheBooks) {
  for (const auto& id : {A, B, C}) logged(id);
  sign_in();
  // The refusal comes after A has gone up. A must still be recorded, or the next sync wouldn't
  // know it was in step.
  answer("PUT /api/account/flights/" + B, Answer::json(401, "{}"));
  EXPECT_EQ(sync_once().kind(), SyncOutcome::Kind::refused);
  EXPECT_EQ(session().synced, std::vector<std::string>{A});
  // Parsed on both sides, so spacing doesn't count. Just A is put down as kea's: B was refused and
  // C wasn't reached.
  EXPECT_EQ(
      Json::parse(read_text(owners_json())),
      Json::parse(R"({"accounts":[{"created":1700000000.0,"handle":"kea","flights":[")" + A + R"("]}]})"));
  // After a 401 the token is of no use, so neither the batch's XP nor the next stage is requested.
  EXPECT_TRUE(site.requests_to("/api/account/xp").empty());
  EXPECT_TRUE(site.requests_to("/api/account/hangar").empty());
}

TEST_F(FlightsSyncTest, ADeletionQueuedWhileTheSyncSavesSurvives) {
  logged(A);
  sign_in();
  answer("PUT /api/account/flights/" + A, [this](const Request&) {
    // D is queued while A's upload is in flight, after the sync has begun. If the sync saved the
    // session it started with, D's deletion would be lost.
    Accounts::forget_flight(app, D);
    return Answer::json(200, "{}");
  });
  EXPECT_TRUE(sync_once().is_done());
  EXPECT_EQ(session().synced, std::vector<std::string>{A});
  EXPECT_EQ(session().deleting, std::vector<std::string>{D});
  // The file is checked as well as the session in memory, since a restart would read the queue
  // from there.
  EXPECT_EQ(Json::parse(read_text(account_json())).at("deleting"), Json::array({D}));
}

}  // namespace
}  // namespace tbn::account
