/*
 * Drives read_body with a fake stream whose length, piece size, way of answering and point of
 * failure are set for each case. read_from builds the stream, runs the answers that were put off,
 * waits for the result and joins the threads. The tests then compare that result with what Given
 * recorded from the stream's side: the bytes handed over and whether the stream was destroyed. The
 * bytes follow one repeating pattern, so the content of a body can be checked as well as its size.
 */
#include "platform/body_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tbn::platform {
namespace {

// The bytes every stream sends, over and over: a prime length, so that no read lines up with it.
const std::string& pattern() {
  static const std::string bytes = [] {
    std::string out(4093, '\0');
    // The letters run from a to w. 4093 is 177 * 23 + 22, so the pattern ends on v and the next
    // copy starts at a, which breaks the rhythm of 23 at each wrap.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>('a' + i % 23);
    return out;
  }();
  return bytes;
}

// Visits the runs of `size` bytes from `from` on, each with its part of the pattern.
template <class Visit>
bool each_run(std::size_t from, std::size_t size, Visit visit) {
  const std::string& p = pattern();
  for (std::size_t done = 0; done < size;) {
    const std::size_t at = (from + done) % p.size();
    // A run ends where the pattern wraps. From 4090 with size 10 the visits are 3 bytes at done 0,
    // then 7 bytes at done 3.
    const std::size_t n = std::min(p.size() - at, size - done);
    if (!visit(done, std::string_view(p).substr(at, n))) return false;
    done += n;
  }
  return true;
}

// An empty body passes, since no run is visited, so the tests check the size separately.
bool is_pattern(const std::string& bytes) {
  return each_run(0, bytes.size(), [&](std::size_t at, std::string_view run) {
    return std::string_view(bytes).substr(at, run.size()) == run;
  });
}

enum class Answering { at_once, later, from_a_thread };

// What a stream gave the reader.
struct Given {
  // Counted as the bytes are copied, before the answer is delivered.
  std::size_t bytes = 0;
  bool gone = false;  // the reader let the stream go
};

// `total` bytes of a pattern, or an endless run of it, in pieces of at most `piece` bytes; or a
// failure once `fails_at` bytes have gone.
class PatternStream final : public ByteStream {
 public:
  struct Setup {
    std::optional<std::size_t> total = std::nullopt;  // none: endless
    std::size_t piece = kBodyChunk;
    Answering answering = Answering::at_once;
    // Looked at only when a read starts, so the piece that reaches this count is still delivered
    // and the next read fails.
    std::optional<std::size_t> fails_at = std::nullopt;
  };

  // The stream keeps references to all but the setup, so read_from's locals have to outlive it.
  PatternStream(Setup setup, Given& given, std::deque<std::function<void()>>& later,
                std::vector<std::thread>& threads)
      : setup_(setup), given_(given), later_(later), threads_(threads) {}
  ~PatternStream() override { given_.gone = true; }

  void read(std::span<char> into, ReadDone done) override {
    std::function<void()> answer;
    if (setup_.fails_at && sent_ >= *setup_.fails_at) {
      answer = [done = std::move(done)] { done(0, "the sender went away"); };
    } else {
      std::size_t n = std::min(into.size(), setup_.piece);
      // sent_ never passes the total, so the subtraction can't wrap. Once all is sent, n is 0 and
      // the answer is 0 bytes without an error, which ends the body.
      if (setup_.total) n = std::min(n, *setup_.total - sent_);
      each_run(sent_, n, [&](std::size_t at, std::string_view run) {
        std::copy(run.begin(), run.end(), into.begin() + static_cast<std::ptrdiff_t>(at));
        return true;
      });
      sent_ += n;
      given_.bytes += n;
      answer = [done = std::move(done), n] { done(n, std::nullopt); };
    }
    // The counts are already up to date here, because an answer given at once may start the next
    // read or destroy the stream before it returns. No member is used after it.
    switch (setup_.answering) {
      case Answering::at_once:
        answer();
        break;
      case Answering::later:
        later_.push_back(std::move(answer));
        break;
      case Answering::from_a_thread:
        threads_.emplace_back(std::move(answer));
        break;
    }
  }

 private:
  Setup setup_;
  Given& given_;
  std::deque<std::function<void()>>& later_;
  std::vector<std::thread>& threads_;
  std::size_t sent_ = 0;
};

struct Outcome {
  BodyRead read;
  Given given;
};

Outcome read_from(PatternStream::Setup setup, std::size_t limit) {
  Outcome out;
  std::deque<std::function<void()>> later;
  std::vector<std::thread> threads;
  // A promise takes one value, so a second call of the callback would throw in set_value.
  std::promise<BodyRead> done;
  auto result = done.get_future();
  read_body(std::make_unique<PatternStream>(setup, out.given, later, threads), limit,
            [&done](BodyRead read) { done.set_value(std::move(read)); });
  while (!later.empty()) {
    // Moved out and popped before it runs, because the answer may start another read that pushes
    // onto the same queue.
    auto answer = std::move(later.front());
    later.pop_front();
    answer();
  }
  out.read = result.get();
  // Each thread has given its answer, but may not have returned yet.
  for (auto& thread : threads) thread.join();
  return out;
}

TEST(BodyReader, TakesABodyUpToTheLimitAndRefusesOneByteMoreHavingTakenNoMore) {
  constexpr std::size_t limit = kMostCallBodyBytes;
  const struct {
    std::optional<std::size_t> total;
    BodyRead::Outcome outcome;
  } cases[] = {
      {0, BodyRead::Outcome::whole},
      {1, BodyRead::Outcome::whole},
      {kBodyChunk, BodyRead::Outcome::whole},
      {limit, BodyRead::Outcome::whole},
      {limit + 1, BodyRead::Outcome::too_long},
      {3 * limit, BodyRead::Outcome::too_long},
      {std::nullopt, BodyRead::Outcome::too_long},
  };
  for (const auto& c : cases) {
    const std::string name = c.total ? std::to_string(*c.total) + " bytes" : "endless";
    const Outcome out = read_from({.total = c.total}, limit);
    EXPECT_EQ(out.read.outcome, c.outcome) << name;
    if (c.outcome == BodyRead::Outcome::whole) {
      EXPECT_EQ(out.read.bytes.size(), *c.total) << name;
      EXPECT_TRUE(is_pattern(out.read.bytes)) << name;
    } else {
      EXPECT_TRUE(out.read.bytes.empty()) << name;
    }
    // One byte past the limit is enough to tell a body that just fits from one that is too long.
    EXPECT_LE(out.given.bytes, limit + 1) << name;
    EXPECT_TRUE(out.given.gone) << name;
  }
}

TEST(BodyReader, ReadsAlikeWhereverAndWheneverTheStreamAnswers) {
  // The odd 3 bytes keep the limit from being a whole number of chunks.
  constexpr std::size_t limit = 5 * kBodyChunk + 3;
  for (const Answering answering : {Answering::at_once, Answering::later, Answering::from_a_thread}) {
    const auto name = static_cast<int>(answering);
    const Outcome whole = read_from({.total = limit, .piece = 1000, .answering = answering}, limit);
    EXPECT_EQ(whole.read.outcome, BodyRead::Outcome::whole) << name;
    EXPECT_EQ(whole.read.bytes.size(), limit) << name;
    EXPECT_TRUE(is_pattern(whole.read.bytes)) << name;

    const Outcome endless = read_from({.total = std::nullopt, .answering = answering}, limit);
    EXPECT_EQ(endless.read.outcome, BodyRead::Outcome::too_long) << name;
    EXPECT_LE(endless.given.bytes, limit + 1) << name;

    // Two chunks have been delivered when this fails, yet the result must hold none of their
    // bytes.
    const Outcome failed =
        read_from({.total = limit, .answering = answering, .fails_at = 2 * kBodyChunk}, limit);
    EXPECT_EQ(failed.read.outcome, BodyRead::Outcome::failed) << name;
    EXPECT_EQ(failed.read.error, "the sender went away") << name;
    EXPECT_TRUE(failed.read.bytes.empty()) << name;
    EXPECT_TRUE(failed.given.gone) << name;
  }
}

// A stream that answers every byte at once must not take the stack one frame deeper per read.
TEST(BodyReader, AnEndlessStreamOfSingleBytesAnsweredAtOnceEndsWithTheRefusal) {
  const Outcome out = read_from({.total = std::nullopt, .piece = 1}, 1'000'000);
  EXPECT_EQ(out.read.outcome, BodyRead::Outcome::too_long);
  // A million bytes fit, and the next single byte brings the refusal.
  EXPECT_EQ(out.given.bytes, 1'000'001u);
}

}  // namespace
}  // namespace tbn::platform
