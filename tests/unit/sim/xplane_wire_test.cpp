/*
 * Pins the X-Plane UDP format byte by byte: subscription requests and pause commands going out,
 * RREF replies coming in. Expected datagrams are string literals turned into bytes, joined with +
 * where a header and pairs are combined. Integers and floats are little-endian throughout. No
 * socket is opened: the functions are called directly and their results compared.
 */
#include "sim/xplane_wire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace tbn::xplane;
using Bytes = std::vector<std::uint8_t>;

// A literal holding \0 must come in as a string_view with its length given; converted from a plain
// char pointer it would end at the first zero byte.
Bytes bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(XplaneWire, SubscriptionRequestLayout) {
  const auto request = subscription_datagram(10, 37, "sim/version/xplane_internal_version");
  // 4 letters, a zero byte, 4 bytes of rate, 4 of index and a 400-byte path field: 5 + 8 + 400 =
  // 413. Asserted first because the lines below index into the buffer.
  ASSERT_EQ(request.size(), 413u);
  const Bytes head(request.begin(), request.begin() + 13);
  EXPECT_EQ(head, bytes(std::string_view("RREF\0\x0a\0\0\0\x25\0\0\0", 13)));
  const std::string path(reinterpret_cast<const char*>(&request[13]), 35);
  EXPECT_EQ(path, "sim/version/xplane_internal_version");
  for (std::size_t i = 13 + 35; i < request.size(); ++i) ASSERT_EQ(request[i], 0) << i;

  const auto stop = subscription_datagram(0, 41, XPLANE_DATAREFS[41]);
  // Bytes 4 to 12: the zero after the letters, rate 0, which tells X-Plane to stop sending, then
  // index 41 as 0x29.
  EXPECT_EQ(Bytes(stop.begin() + 4, stop.begin() + 13), bytes(std::string_view("\0\0\0\0\0\x29\0\0\0", 9)));

  const auto negative = subscription_datagram(-2, -1, "");
  // -2 and -1 go out in two's complement, lowest byte first.
  EXPECT_EQ(Bytes(negative.begin() + 5, negative.begin() + 13), bytes("\xfe\xff\xff\xff\xff\xff\xff\xff"));

  // A path that fills the field leaves no terminator; a longer one is cut.
  const std::string long_path(450, 'x');
  const auto cut = subscription_datagram(10, 0, long_path);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&cut[13]), 400), std::string(400, 'x'));
}

TEST(XplaneWire, TheTableHas42DatarefsWithTheEnginesInOrder) {
  EXPECT_EQ(XPLANE_DATAREFS[latitude], "sim/flightmodel/position/latitude");
  EXPECT_EQ(XPLANE_DATAREFS[engine_ff_0 + 3], "sim/flightmodel/engine/ENGN_FF_[3]");
  EXPECT_EQ(XPLANE_DATAREFS[wind_speed_kt], "sim/weather/wind_speed_kt");
  EXPECT_EQ(XPLANE_DATAREFS[engine_running_0 + 2], "sim/flightmodel/engine/ENGN_running[2]");
  EXPECT_EQ(XPLANE_DATAREFS[sim_speed], "sim/time/sim_speed");
  EXPECT_EQ(XPLANE_DATAREFS[has_crashed], "sim/flightmodel2/misc/has_crashed");
}

TEST(XplaneWire, PauseAndResumeCommands) {
  // 27 is 5 + 22 and 28 is 5 + 23, so the path ends at its last letter with no closing zero. True
  // picks pause_off, the resume.
  EXPECT_EQ(pause_command_datagram(false), bytes(std::string_view("CMND\0sim/operation/pause_on", 27)));
  EXPECT_EQ(pause_command_datagram(true), bytes(std::string_view("CMND\0sim/operation/pause_off", 28)));
}

TEST(XplaneWire, ReplyDecoding) {
  // index 3 = 1.5f, index -1 = -2.0f, index 42 = 100.0f, little-endian
  const Bytes pair3 = bytes(std::string_view("\x03\0\0\0\0\0\xc0\x3f", 8));
  const Bytes pair_neg = bytes(std::string_view("\xff\xff\xff\xff\0\0\0\xc0", 8));
  const Bytes pair42 = bytes(std::string_view("\x2a\0\0\0\0\0\xc8\x42", 8));
  const Bytes header = bytes(std::string_view("RREF,", 5));

  struct Case {
    std::string name;
    Bytes datagram;
    // nullopt means not a reply at all; an empty list means a reply that carries no whole 8-byte
    // pair.
    std::optional<std::vector<std::pair<std::int32_t, float>>> pairs;
  };
  const std::vector<Case> cases = {
      {"empty", {}, std::nullopt},
      {"four letters only", bytes("RREF"), std::nullopt},
      {"other letters", bytes(std::string_view("RREG,", 5)) + pair3, std::nullopt},
      {"lower case", bytes(std::string_view("rref,", 5)) + pair3, std::nullopt},
      {"a command", bytes(std::string_view("CMND\0sim/operation/pause_on", 27)), std::nullopt},
      {"header alone", header, std::vector<std::pair<std::int32_t, float>>{}},
      {"any fifth byte", bytes(std::string_view("RREF\0", 5)) + pair3,
       std::vector<std::pair<std::int32_t, float>>{{3, 1.5f}}},
      {"short tail ignored", header + Bytes(7, 0xff), std::vector<std::pair<std::int32_t, float>>{}},
      {"pairs in order, tail ignored", header + pair3 + pair_neg + pair42 + Bytes{1, 2, 3},
       std::vector<std::pair<std::int32_t, float>>{{3, 1.5f}, {-1, -2.0f}, {42, 100.0f}}},
  };
  for (const auto& c : cases) {
    const auto reply = decode_reply(c.datagram);
    ASSERT_EQ(reply.has_value(), c.pairs.has_value()) << c.name;
    if (!reply) continue;
    std::vector<std::pair<std::int32_t, float>> got;
    for (std::size_t i = 0; i < reply->size(); ++i) got.emplace_back((*reply)[i].index, (*reply)[i].value);
    EXPECT_EQ(got, *c.pairs) << c.name;
  }

  // NaN isn't equal to itself, so this pair, 0x7fc00000, can't go in the table above, where lists
  // are compared with ==.
  const Bytes nan_pair = bytes(std::string_view("\x01\0\0\0\0\0\xc0\x7f", 8));
  const Bytes datagram = header + nan_pair;
  const auto reply = decode_reply(datagram);
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(std::isnan((*reply)[0].value));
}

}  // namespace
