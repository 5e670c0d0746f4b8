// The sync task: when it syncs, what the account section shows, the "achievements" event, signing
// out on a 401, and its wait, driven by the test in place of the 900 s timer.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "account/sync.h"
#include "core/log.h"
#include "core/sync.h"
#include "sync_fixture.h"

namespace tbn::account {
namespace {

using Json = nlohmann::ordered_json;
using Request = tbn::testing::FakeSite::Request;
using tbn::testing::FakeSite;

// The loop's wait is swapped for a coroutine that records the duration it was asked for and then
// suspends on tick, so the test decides when the next pass begins. The number of recorded waits is
// the tests' clock: once the n-th wait is recorded, the pass before it is over and its requests
// and view can be checked.
class SyncLoopTest : public SyncTest {
 protected:
  static boost::asio::awaitable<void> pause_for_test(SyncLoopTest* test,
                                                     std::chrono::steady_clock::duration d) {
    {
      // The lock ends with this block, before the coroutine suspends. Held across the co_await, it
      // would keep pauses() on the test's thread from ever reading the count.
      std::lock_guard lock(test->pauses_mutex);
      test->asked.push_back(d);
    }
    co_await test->tick.wait();
  }
  void start() {
    runtime.spawn(account_sync_loop(
        app, [this](std::chrono::steady_clock::duration d) { return pause_for_test(this, d); }));
  }
  std::size_t pauses() {
    std::lock_guard lock(pauses_mutex);
    return asked.size();
  }
  // Until the loop has begun its n-th wait.
  void wait_for_pause(std::size_t n) {
    ASSERT_TRUE(FakeSite::wait_until([&] { return pauses() >= n; }));
  }
  std::size_t asked_for(const std::string& path) { return site.requests_to(path).size(); }

  Notifier tick;
  std::mutex pauses_mutex;
  std::vector<std::chrono::steady_clock::duration> asked;
};

// Both rounds share one loop. The first finds no waits, starts the loop and sees waits 1 and 2;
// the second finds 2, so it starts nothing, wakes the loop and looks for wait 3.
TEST_F(SyncLoopTest, SignedOutOrDeletingNothingIsSentAndEachPassOnlyWaits) {
  for (const std::string more :
       {"", R"(,"pendingDeletion":{"at":1,"purge":2,"handle":"kea","name":"","avatar":""})"}) {
    SCOPED_TRACE(more);
    if (more.empty()) {
      start_account_with(app, {account_json(), owners_json()}, secrets);
    } else {
      // The stream is a temporary, so the file is flushed and closed at the end of this statement,
      // before load reads it. The session checked below shows that the pending deletion is what
      // holds the sync back, not a missing sign-in.
      std::ofstream(account_json()) << R"({"token":"tok","account":)" + kKea + more + "}";
      app.state<Accounts>().load(app);
      ASSERT_TRUE(Accounts::session(app));
    }
    const state::AccountView before = view();
    std::size_t from = pauses();
    if (from == 0) {
      start();
      wait_for_pause(++from);
    }
    tick.notify();
    wait_for_pause(from + 1);
    EXPECT_TRUE(site.requests().empty());
    EXPECT_EQ(rec::to_text(view()), rec::to_text(before));
  }
}

TEST_F(SyncLoopTest, ASyncShowsItsTimeAndThreeWakesDuringItGiveOneMore) {
  sign_in();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> accounts{0};
  answer("GET /api/account", [&](const Request&) {
    // The increment yields the old value, so only the first request is held, which keeps the first
    // sync open while the wakes arrive. The second finds 1 and is answered at once.
    if (accounts++ == 0) released.wait();
    return Answer::json(200, R"({"account":)" + kKea + "}");
  });
  start();
  ASSERT_TRUE(FakeSite::wait_until([&] { return accounts.load() == 1; }));
  EXPECT_TRUE(view().syncing);
  for (int i = 0; i < 3; ++i) Accounts::wake(app);
  release.set_value();

  wait_for_pause(2);
  EXPECT_EQ(asked_for("/api/account"), 2u);
  // Read without the mutex: the loop is suspended in its second wait, so nothing is being added to
  // the list.
  EXPECT_EQ(asked.at(0), sync_period);
  EXPECT_FALSE(view().syncing);
  EXPECT_EQ(view().synced, 1700001234.5);
  EXPECT_EQ(view().error, std::nullopt);

  clock.set_unix_seconds(1700002000);
  tick.notify();
  wait_for_pause(3);
  EXPECT_EQ(asked_for("/api/account"), 3u);
  EXPECT_EQ(view().synced, 1700002000);
}

// The second flight's 507 fails the sync, yet what was earned before it still goes out as one
// event: the screenshots' achievement, then the first flight's. The entry without a key is
// dropped, and synced stays empty because no sync has succeeded.
TEST_F(SyncLoopTest, AchievementsGoOutOnceAfterASyncThatFailedToo) {
  logged("20240101-100000");
  logged("20240102-100000");
  sign_in();
  answer(
      "PUT /api/account/screenshots",
      Answer::json(200, R"({"achievements":[{"name":"Snap","key":"snap","icon":"i"},{"name":"no key"}]})"));
  answer("PUT /api/account/flights/20240101-100000", Answer::json(200, kAward));
  answer("PUT /api/account/flights/20240102-100000", Answer::json(507, "{}"));
  start();
  wait_for_pause(1);
  const auto events = shell.payloads("achievements");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Json::parse(events[0]),
            Json::parse(R"([{"name":"Snap","key":"snap","icon":"i"},{"name":"First","key":"first"}])"));
  EXPECT_EQ(view().error, "Your account on the site is full, so newer flights are only on this PC");
  EXPECT_EQ(view().synced, std::nullopt);
  EXPECT_FALSE(view().syncing);
}

TEST_F(SyncLoopTest, A401SignsOutHereAndNothingIsSentAfter) {
  sign_in();
  start();
  wait_for_pause(1);
  const std::optional<double> synced = view().synced;
  ASSERT_TRUE(synced);

  // Changed only after a good pass, so there is an earlier sync time for the signed-out view to
  // keep.
  answer("GET /api/account", Answer::json(401, "{}"));
  log::Capture capture;
  tick.notify();
  wait_for_pause(2);
  EXPECT_TRUE(capture.contains("account: signed out on the site"));
  EXPECT_FALSE(fs::exists(account_json()));
  EXPECT_EQ(secrets.get(std::string(token_key)), "");
  const state::AccountView shown = view();
  EXPECT_FALSE(shown.account);
  EXPECT_FALSE(shown.syncing);
  EXPECT_EQ(shown.synced, synced);
  EXPECT_EQ(shown.error, "Signed out: from the site, or the account's been deleted");

  const std::size_t before = site.requests().size();
  tick.notify();
  wait_for_pause(3);
  EXPECT_EQ(site.requests().size(), before);
}

}  // namespace
}  // namespace tbn::account
