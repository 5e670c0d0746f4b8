// The credential store's calls bounded in time: what a store that doesn't answer does to its callers.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "fakes/hanging_secrets.h"
#include "fakes/memory_secrets.h"
#include "platform/secrets.h"

namespace tbn::platform {
namespace {

using namespace std::chrono_literals;
using tbn::testing::HangingSecrets;
using tbn::testing::MemorySecrets;

// A std::string, so that it compares directly with the optional texts the store's calls return.
const std::string kNoAnswer(secrets_no_answer);

TEST(BoundedSecrets, PassesEveryCallOnAndItsAnswerBack) {
  MemorySecrets inner;
  // A minute is far more than a store in memory needs, so the limit plays no part in this test.
  BoundedSecrets store(inner, 60s);
  EXPECT_EQ(store.store("key", "label", "one"), std::nullopt);
  EXPECT_EQ(store.lookup("key").secret, "one");
  EXPECT_FALSE(store.lookup("other").secret);
  // The inner store's own failure must come through word for word, not as the sentence for a
  // missing answer.
  inner.failure = "the keyring is locked";
  EXPECT_EQ(store.store("key", "label", "two"), "the keyring is locked");
  EXPECT_EQ(store.lookup("key").error, "the keyring is locked");
  inner.failure.reset();
  EXPECT_EQ(store.remove("key"), std::nullopt);
  EXPECT_FALSE(store.lookup("key").secret);
}

TEST(BoundedSecrets, AStoreThatDoesntAnswerInTimeFailsEveryCallUntilItAnswersAgain) {
  HangingSecrets inner;
  {
    BoundedSecrets store(inner, 100ms);
    const Secrets::Found late = store.lookup("key");
    EXPECT_EQ(late.error, kNoAnswer);
    EXPECT_FALSE(late.secret);
    EXPECT_EQ(store.store("key", "label", "one"), kNoAnswer);
    EXPECT_EQ(store.remove("key"), kNoAnswer);
    // At most one, not exactly one: the first look-up may run out of time before it has reached
    // the inner store.
    EXPECT_LE(inner.calls(), 1) << "nothing queues behind a call the store doesn't answer";

    inner.answer();
    // The store answers the call it held, which frees the way for the next.
    std::optional<std::string> stored = kNoAnswer;
    // Tries until the held call has cleared. The pauses alone allow about 60 seconds, so a slow
    // machine passes and a store that stays stuck still ends the test.
    for (int i = 0; i < 6000 && stored == kNoAnswer; ++i) {
      stored = store.store("key", "label", "two");
      if (stored == kNoAnswer) std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(stored, std::nullopt);
    EXPECT_EQ(inner.kept.get("key"), "two");
  }
}

TEST(BoundedSecrets, GivingUpEndsTheWaitsAtOnceAndRefusesEveryLaterCall) {
  HangingSecrets inner;
  {
    // With a limit of a day, only give_up() can end the wait within the test.
    BoundedSecrets store(inner, 24h);
    Secrets::Found waited;
    std::thread waiting([&] { waited = store.lookup("key"); });
    const bool asked = inner.asked();
    store.give_up();
    waiting.join();
    // Checked after the join, because leaving the test with the thread still joinable would end
    // the program. The join also makes it right to read waited here.
    EXPECT_TRUE(asked);
    EXPECT_EQ(waited.error, kNoAnswer);
    EXPECT_EQ(store.store("key", "label", "one"), kNoAnswer);
    EXPECT_EQ(inner.calls(), 1);
    inner.answer();
  }
}

}  // namespace
}  // namespace tbn::platform
