/*
 * Encodes and decodes length-prefixed frames over a ByteStream, and provides a stream on memory.
 * Writing builds the whole frame before any byte goes out; reading takes a header, then its
 * payload, and answers pings until another frame turns up. Failures come back as values from the
 * stream functions, while encode_frame itself may throw.
 */
#include "desktop/discord_frames.h"

#include <algorithm>
#include <cstring>

#include "core/record.h"

namespace tbn::discord {
namespace {

// Payloads arrive in pieces of this size, so a header announcing much costs only what follows it.
constexpr std::size_t kPiece = 64 * 1024;

// Shifting makes the byte order independent of the machine: 0x01020304 goes out as 04 03 02 01.
void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

std::uint32_t get_u32(const char* p) {
  std::uint32_t v = 0;
  // The cast keeps bytes from 0x80 up from being sign-extended and spoiling the higher bits.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

}  // namespace

std::string encode_frame(std::uint32_t opcode, const Json& payload) {
  const std::string text = payload.dump();
  std::string out;
  out.reserve(kHeaderSize + text.size());
  put_u32(out, opcode);
  put_u32(out, static_cast<std::uint32_t>(text.size()));
  out += text;
  return out;
}

Json decode_payload(std::string_view bytes) {
  try {
    return Json(rec::parse(bytes));
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::optional<IpcError> write_frame(ByteStream& stream, std::uint32_t opcode, const Json& payload) {
  std::string bytes;
  try {
    // Encoding fails before anything is written, so the stream isn't left with half a frame.
    bytes = encode_frame(opcode, payload);
  } catch (const std::exception& e) {
    return IpcError{e.what()};
  }
  return stream.write_all(bytes);
}

FrameResult read_frame(ByteStream& stream) {
  for (;;) {
    char header[kHeaderSize];
    if (auto error = stream.read_exact(header, kHeaderSize)) return {std::nullopt, std::move(*error)};
    const std::uint32_t opcode = get_u32(header);
    const std::uint32_t length = get_u32(header + 4);
    // Refused with the payload still unread, so the stream no longer stands at a frame's start and
    // can't be read further.
    if (length > kMaxPayload) return {std::nullopt, IpcError{"a frame too big"}};
    std::string bytes;
    while (bytes.size() < length) {
      const std::size_t had = bytes.size();
      // A length of 150000 is read as 65536, 65536 and 18928 bytes.
      const std::size_t piece = std::min<std::size_t>(kPiece, length - had);
      bytes.resize(had + piece);
      if (auto error = stream.read_exact(bytes.data() + had, piece)) return {std::nullopt, std::move(*error)};
    }
    Json payload = decode_payload(bytes);
    if (opcode == Opcode::ping) {
      // The pong carries the ping's payload back, or null if that wasn't JSON.
      if (auto error = write_frame(stream, Opcode::pong, payload)) return {std::nullopt, std::move(*error)};
      continue;
    }
    if (opcode == Opcode::close)
      return {std::nullopt, IpcError{"closed: " + string_member(payload, "message").value_or("")}};
    return {Frame{opcode, std::move(payload)}, {}};
  }
}

std::optional<IpcError> MemoryStream::read_exact(char* out, std::size_t n) {
  // A short read fails without consuming what is left.
  if (bytes_.size() < n) return IpcError{"unexpected end of file"};
  std::memcpy(out, bytes_.data(), n);
  bytes_.remove_prefix(n);
  return std::nullopt;
}

std::optional<IpcError> MemoryStream::write_all(std::string_view bytes) {
  written_ += bytes;
  return std::nullopt;
}

}  // namespace tbn::discord
