// The frames of the Discord client's local IPC: an opcode and a length (both u32, little-endian)
// and that many bytes of JSON. Kept apart from the socket so the byte format can be tested and
// fuzzed on memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tbn::discord {

// Objects keep their keys sorted, so what goes out has them in ascending order.
using Json = nlohmann::json;

enum Opcode : std::uint32_t { handshake = 0, frame = 1, close = 2, ping = 3, pong = 4 };

inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::uint32_t kMaxPayload = 1'048'576;

struct Frame {
  std::uint32_t opcode = 0;
  Json payload;
};

// A failure's text, as the log shows it.
struct IpcError {
  std::string text;
};

// Either a frame or why there is none.
struct FrameResult {
  std::optional<Frame> frame;
  IpcError error;
};

// The two ways the codec touches a connection; each answers the failure or nothing.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  virtual std::optional<IpcError> read_exact(char* out, std::size_t n) = 0;
  virtual std::optional<IpcError> write_all(std::string_view bytes) = 0;
};

// The member `key` of an object when it is text; none for anything else.
template <class J>
std::optional<std::string> string_member(const J& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->template get<std::string>();
}

// Header and compact JSON in one buffer; throws nlohmann's type_error for text that isn't UTF-8.
std::string encode_frame(std::uint32_t opcode, const Json& payload);
// The payload as received: text that isn't JSON, an empty payload included, is null.
Json decode_payload(std::string_view bytes);

std::optional<IpcError> write_frame(ByteStream& stream, std::uint32_t opcode, const Json& payload);
// The next frame that isn't a ping (each ping is answered with a pong on the way); a close frame
// is an error.
FrameResult read_frame(ByteStream& stream);

// Bytes already received, for decoding frames without a connection; pongs are kept in `written`.
class MemoryStream final : public ByteStream {
 public:
  explicit MemoryStream(std::string_view bytes) : bytes_(bytes) {}
  std::optional<IpcError> read_exact(char* out, std::size_t n) override;
  std::optional<IpcError> write_all(std::string_view bytes) override;
  const std::string& written() const { return written_; }

 private:
  std::string_view bytes_;
  std::string written_;
};

}  // namespace tbn::discord
