// The messages a SimConnect simulator sends its clients, built byte by byte: 32-bit little-endian
// words, led by the size, the protocol version and the message id. Used by the fake client
// library and by tests that replay recorded sequences.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tbn::testing::simconnect_messages {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kProtocol = 4;

enum : std::uint32_t { EXCEPTION = 1, OPEN = 2, QUIT = 3, EVENT = 4, EVENT_FRAME = 7, SIMOBJECT_DATA = 8 };

class Writer {
 public:
  explicit Writer(std::uint32_t id, std::uint32_t protocol = kProtocol) {
    word(0);
    word(protocol);
    word(id);
  }
  Writer& word(std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
    return *this;
  }
  Writer& real32(float v) { return word(std::bit_cast<std::uint32_t>(v)); }
  Writer& real64(double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int shift = 0; shift < 64; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(bits >> shift));
    return *this;
  }
  // A 256-byte text field: the bytes as given (at most 256), then zero bytes.
  Writer& text(std::string_view v) {
    for (std::size_t i = 0; i < 256; ++i)
      bytes_.push_back(i < v.size() ? static_cast<std::uint8_t>(v[i]) : 0);
    return *this;
  }
  // The message with its size filled in.
  Bytes done() {
    const auto size = static_cast<std::uint32_t>(bytes_.size());
    for (int i = 0; i < 4; ++i) bytes_[i] = static_cast<std::uint8_t>(size >> (8 * i));
    return bytes_;
  }

 private:
  Bytes bytes_;
};

using Version = std::array<std::uint32_t, 4>;

inline Bytes open_answer(std::string_view application, Version application_version,
                         Version simconnect_version = {11, 0, 62651, 3}, std::uint32_t protocol = kProtocol) {
  Writer w(OPEN, protocol);
  w.text(application);
  for (auto v : application_version) w.word(v);
  for (auto v : simconnect_version) w.word(v);
  w.word(0).word(0);  // reserved
  return w.done();
}

inline Bytes quit() {
  return Writer(QUIT).done();
}

inline Bytes exception(std::uint32_t code, std::uint32_t send_id, std::uint32_t index) {
  return Writer(EXCEPTION).word(code).word(send_id).word(index).done();
}

inline Bytes event(std::uint32_t group, std::uint32_t event_id, std::uint32_t data) {
  return Writer(EVENT).word(group).word(event_id).word(data).done();
}

inline Bytes frame(std::uint32_t event_id, float frame_rate, float sim_speed) {
  return Writer(EVENT_FRAME)
      .word(0xFFFFFFFF)
      .word(event_id)
      .word(0)
      .real32(frame_rate)
      .real32(sim_speed)
      .done();
}

// A datum of tagged data: its id, then a 64-bit float or a 256-byte text.
struct Datum {
  Datum(std::uint32_t datum_id, double value) : id(datum_id), number(value) {}
  Datum(std::uint32_t datum_id, std::string value) : id(datum_id), text(std::move(value)) {}
  std::uint32_t id;
  std::optional<double> number;
  std::string text;
};

// The answer to a one-off tagged request.
inline Bytes data(std::uint32_t request, std::uint32_t definition, const std::vector<Datum>& datums) {
  Writer w(SIMOBJECT_DATA);
  w.word(request).word(1).word(definition).word(2).word(1).word(1);
  w.word(static_cast<std::uint32_t>(datums.size()));
  for (const auto& d : datums) {
    w.word(d.id);
    if (d.number) {
      w.real64(*d.number);
    } else {
      w.text(d.text);
    }
  }
  return w.done();
}

// A facility-data record of a facility query's answer: type, list flag and index, then its values
// from byte 40.
inline Writer facility_record(std::uint32_t type, std::uint32_t list = 0, std::uint32_t index = 0) {
  Writer w(28);
  w.word(1).word(0).word(0).word(type).word(list).word(index).word(0);
  return w;
}

}  // namespace tbn::testing::simconnect_messages
