// Feeds raw-body calls (the pictures of save_summary and the like) to the body reader at the route's
// limit, as the shell's scheme handler does: bodies of any length up to the endless, in pieces of
// any size, answered at once or later, some failing at their end. Each must end as its length says,
// a whole body must come through byte for byte, and no allocation may be larger than the limit
// allows (the flag below makes libFuzzer fail on one).
//
// The input: one byte of flags (bits 0-1: 0 answered at once, 2 alternately, else later; bit 2:
// endless; bit 3: fails instead of ending), four bytes of little-endian repeat count, one byte for
// the piece size (1 to 256 KiB in KiB steps), then the pattern repeated to make the body.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/body_reader.h"

namespace {

using namespace tbn::platform;

struct Body {
  std::string_view pattern;
  std::string tile;                    // the pattern repeated to a read's length and one more pattern
  std::optional<std::uint64_t> total;  // none: endless
  std::size_t piece = 1;
  int answering = 0;
  bool fails = false;

  // The body's bytes from `at` on, at most a read's length of them.
  std::string_view from(std::uint64_t at, std::size_t n) const {
    return std::string_view(tile).substr(static_cast<std::size_t>(at % pattern.size()), n);
  }
};

class FuzzedStream final : public ByteStream {
 public:
  FuzzedStream(const Body& body, std::deque<std::function<void()>>& later) : body_(body), later_(later) {}

  void read(std::span<char> into, ReadDone done) override {
    std::function<void()> answer;
    const bool ended = body_.total && sent_ >= *body_.total;
    if (ended && body_.fails) {
      answer = [done = std::move(done)] { done(0, "the sender went away"); };
    } else {
      std::size_t n = std::min(into.size(), body_.piece);
      if (body_.total) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, *body_.total - sent_));
      const std::string_view bytes = body_.from(sent_, n);
      std::copy(bytes.begin(), bytes.end(), into.begin());
      sent_ += n;
      answer = [done = std::move(done), n] { done(n, std::nullopt); };
    }
    const bool now = body_.answering == 0 || (body_.answering == 2 && ++reads_ % 2 == 0);
    if (now) {
      answer();
    } else {
      later_.push_back(std::move(answer));
    }
  }

 private:
  const Body& body_;
  std::deque<std::function<void()>>& later_;
  std::uint64_t sent_ = 0;
  std::uint64_t reads_ = 0;
};

bool is_body(const std::string& bytes, const Body& body) {
  for (std::size_t at = 0; at < bytes.size(); at += kBodyChunk) {
    const std::size_t n = std::min(kBodyChunk, bytes.size() - at);
    if (std::string_view(bytes).substr(at, n) != body.from(at, n)) return false;
  }
  return true;
}

}  // namespace

// A run may name its own limit on the command line; this one comes first, so the run's wins.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static char malloc_limit[] = "-malloc_limit_mb=33";
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, malloc_limit);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size() - 1);
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  Body body;
  const std::uint8_t flags = data[0];
  std::uint32_t repeats = 0;
  std::memcpy(&repeats, data + 1, sizeof repeats);
  body.piece = (std::size_t{data[5]} + 1) * 1024;
  body.pattern = size > 6 ? std::string_view(reinterpret_cast<const char*>(data + 6), size - 6) : "\x89";
  while (body.tile.size() < kBodyChunk + body.pattern.size()) body.tile += body.pattern;
  body.answering = flags & 3;
  if ((flags & 4) == 0) body.total = std::uint64_t{repeats} * body.pattern.size();
  body.fails = (flags & 8) != 0;

  std::deque<std::function<void()>> later;
  std::optional<BodyRead> outcome;
  read_body(std::make_unique<FuzzedStream>(body, later), kMostCallBodyBytes,
            [&outcome](BodyRead read) { outcome = std::move(read); });
  while (!later.empty()) {
    auto answer = std::move(later.front());
    later.pop_front();
    answer();
  }
  if (!outcome) __builtin_trap();

  const bool too_long = !body.total || *body.total > kMostCallBodyBytes;
  if (too_long) {
    if (outcome->outcome != BodyRead::Outcome::too_long || !outcome->bytes.empty()) __builtin_trap();
  } else if (body.fails) {
    if (outcome->outcome != BodyRead::Outcome::failed || !outcome->bytes.empty()) __builtin_trap();
  } else if (outcome->outcome != BodyRead::Outcome::whole || outcome->bytes.size() != *body.total ||
             !is_body(outcome->bytes, body)) {
    __builtin_trap();
  }
  return 0;
}
