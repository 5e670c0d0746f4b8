// Reads the raw body of a page's call from a stream that answers each read later, and stops as soon
// as the body is over its limit: whatever the sender sends, no more than the limit and one byte is
// ever held, and an endless body ends with the refusal.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tbn::platform {

// Raw-body calls carry pictures, and the largest picture any command takes is 32 MiB.
inline constexpr std::size_t kMostCallBodyBytes = 33'554'432;
// The refusal of a body over that, or one that couldn't be read: the pictures' own sentence.
inline constexpr std::string_view kCallBodyLost = "the picture didn't come through";
// The most bytes asked of the stream at once.
inline constexpr std::size_t kBodyChunk = 64 * 1024;

// A source of bytes. Each read is answered once, within read() or later from any thread, and the
// next read is asked only after that answer.
class ByteStream {
 public:
  // How many bytes the read put at the start of `into` (0 at the end), or why it failed.
  using ReadDone = std::function<void(std::size_t got, std::optional<std::string> error)>;
  virtual ~ByteStream() = default;
  virtual void read(std::span<char> into, ReadDone done) = 0;
};

struct BodyRead {
  enum class Outcome { whole, too_long, failed };
  Outcome outcome = Outcome::whole;
  std::string bytes;  // whole: the body
  std::string error;  // failed: the stream's reason
};

// Reads `stream` to its end; `done` gets the outcome once, on the thread of the stream's last
// answer. The stream is let go as soon as the outcome is known.
void read_body(std::unique_ptr<ByteStream> stream, std::size_t limit, std::function<void(BodyRead)> done);

}  // namespace tbn::platform
