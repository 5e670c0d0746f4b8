#include "platform/body_reader.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace tbn::platform {
namespace {

class Reader : public std::enable_shared_from_this<Reader> {
 public:
  Reader(std::unique_ptr<ByteStream> stream, std::size_t limit, std::function<void(BodyRead)> done)
      : stream_(std::move(stream)), limit_(limit), done_(std::move(done)) {
    // Room for the limit and one byte from the start, so the body is never copied as it grows (a
    // growing string's copy would hold it twice); pages that no byte reaches cost nothing.
    body_.reserve(limit_ + 1);
  }

  // Asks for one chunk after another for as long as the stream answers within read(); a stream that
  // answers later carries on from its answer. So an endless stream that answers at once runs in this
  // loop, never deeper on the stack, and the stream is never let go while inside its own read().
  void next() {
    for (;;) {
      if (outcome_) return finish();
      const std::size_t start = body_.size();
      const std::size_t room = std::min(kBodyChunk, limit_ + 1 - start);
      body_.resize(start + room);
      phase_.store(kAsking);
      stream_->read(
          std::span<char>(body_.data() + start, room),
          [self = shared_from_this(), start, room](std::size_t got, std::optional<std::string> error) {
            self->answered(start, std::min(got, room), std::move(error));
          });
      if (phase_.exchange(kReturned) != kAnswered) return;
    }
  }

 private:
  static constexpr int kAsking = 0, kReturned = 1, kAnswered = 2;

  void answered(std::size_t start, std::size_t got, std::optional<std::string> error) {
    body_.resize(start + got);
    if (error) {
      outcome_ = BodyRead{BodyRead::Outcome::failed, {}, std::move(*error)};
    } else if (body_.size() > limit_) {
      outcome_ = BodyRead{BodyRead::Outcome::too_long, {}, {}};
    } else if (got == 0) {
      outcome_ = BodyRead{BodyRead::Outcome::whole, std::move(body_), {}};
    }
    if (phase_.exchange(kAnswered) == kReturned) next();
  }

  void finish() {
    stream_.reset();
    std::string().swap(body_);
    std::exchange(done_, {})(*std::exchange(outcome_, std::nullopt));
  }

  std::unique_ptr<ByteStream> stream_;
  std::size_t limit_;
  std::function<void(BodyRead)> done_;
  std::string body_;
  std::optional<BodyRead> outcome_;
  std::atomic<int> phase_{kAsking};
};

}  // namespace

void read_body(std::unique_ptr<ByteStream> stream, std::size_t limit, std::function<void(BodyRead)> done) {
  std::make_shared<Reader>(std::move(stream), limit, std::move(done))->next();
}

}  // namespace tbn::platform
