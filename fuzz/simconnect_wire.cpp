// Feeds arbitrary bytes, in reads of arbitrary lengths, to the framing of the SimConnect client's
// inbound stream and to the wait for the Open answer: no crash, every message handed out is whole
// and of a possible size, the buffer never holds more than what came in nor more than its bound,
// and the wait keeps no more than its share.
#include "sim/simconnect_wire.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "sim/simconnect_types.h"

using namespace tbn::simconnect;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the read length, so messages split across reads get exercised.
  const std::size_t chunk = 1 + data[0];
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  wire::Inbox inbox;
  wire::OpenWait wait;
  std::size_t taken = 0;
  while (!rest.empty() && !inbox.impossible()) {
    // Fed only when it asks, as the client feeds it.
    if (inbox.wants_bytes()) {
      const auto read = rest.first(std::min(chunk, rest.size()));
      rest = rest.subspan(read.size());
      inbox.append(read);
      taken += read.size();
    }
    if (inbox.buffered() > taken || inbox.buffered() > wire::kMostBuffered) __builtin_trap();
    while (const auto message = inbox.next()) {
      const auto framed = word_at(*message, at::size);
      if (!framed || *framed != message->size()) __builtin_trap();
      if (message->size() < wire::kSmallestMessage || message->size() > wire::kLargestMessage)
        __builtin_trap();
      wait.take(*message);
      if (wait.kept_bytes() > wire::kOpenWaitKept + wire::kLargestMessage) __builtin_trap();
    }
    if (inbox.impossible() && inbox.buffered() != 0) __builtin_trap();
  }
  (void)wait.failure(true, wire::kOpenWaitSeconds);
  return 0;
}
