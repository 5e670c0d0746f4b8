// Decodes arbitrary bytes as the frames the Discord client sends: every frame is taken or refused
// with a reason, pings are answered with frames that decode again, and nothing crashes.
#include "desktop/discord_frames.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tbn::discord;
  MemoryStream stream(std::string_view(reinterpret_cast<const char*>(data), size));
  for (;;) {
    FrameResult got = read_frame(stream);
    if (!got.frame) {
      if (got.error.text.empty()) __builtin_trap();
      break;
    }
    if (got.frame->opcode == Opcode::ping || got.frame->opcode == Opcode::close) __builtin_trap();
  }
  MemoryStream pongs(stream.written());
  for (;;) {
    FrameResult again = read_frame(pongs);
    if (!again.frame) break;
    if (again.frame->opcode != Opcode::pong) __builtin_trap();
  }
  return 0;
}
