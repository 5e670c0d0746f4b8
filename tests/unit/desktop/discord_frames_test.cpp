/*
 * Checks the framing used on Discord's socket, with a MemoryStream that feeds prepared bytes to
 * read_frame and records what is written back. encode_frame builds the bytes and write_frame sends
 * them, returning an error or nothing. read_frame gives either a frame or an error text, and
 * answers pings itself before it returns, so reading can also write.
 */
#include "desktop/discord_frames.h"

#include <gtest/gtest.h>

#include "fakes/discord_peer.h"

namespace tbn::discord {
namespace {

using Peer = testing::DiscordPeer;

TEST(DiscordFrames, GoOutAsHeaderAndCompactSortedJson) {
  const Json payload = Json::parse(R"({"v": 1, "client_id": "42", "args": {"pid": 7, "activity": null}})");
  // The header is two little-endian 32-bit numbers, opcode and payload length. The text is shorter
  // than 256 bytes, so its length fits in one byte followed by three zeros. The explicit 4 keeps
  // the zero bytes, which would otherwise end the literal.
  const std::string bytes = encode_frame(Opcode::frame, payload);
  const std::string text = R"({"args":{"activity":null,"pid":7},"client_id":"42","v":1})";
  EXPECT_EQ(bytes, std::string("\x01\x00\x00\x00", 4) + static_cast<char>(text.size()) +
                       std::string(3, '\0') + text);

  MemoryStream sink("");
  EXPECT_FALSE(write_frame(sink, Opcode::handshake, Json{{"client_id", "1"}, {"v", 1}}));
  EXPECT_EQ(sink.written(), Peer::raw(0, R"({"client_id":"1","v":1})"));
  // Text that isn't UTF-8 can't be written and says why.
  auto refused = write_frame(sink, Opcode::frame, Json(std::string("\xff")));
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->text.find("UTF-8"), std::string::npos) << refused->text;
}

TEST(DiscordFrames, ReadAsOpcodeAndJsonWithOddPayloadsAsNull) {
  struct Case {
    const char* name;
    std::string bytes;
    std::uint32_t opcode;
    Json payload;
  };
  // A payload that can't be parsed still gives a frame, with its opcode kept and null in place of
  // the value. In the last row two quotes and kMaxPayload - 2 letters make exactly the limit.
  const Case cases[] = {
      {"an answer", Peer::raw(1, R"({"evt":"READY"})"), 1, Json{{"evt", "READY"}}},
      {"not JSON", Peer::raw(1, "{evt"), 1, nullptr},
      {"empty", Peer::raw(4, ""), 4, nullptr},
      {"text after the value", Peer::raw(1, "1 2"), 1, nullptr},
      {"a bare value", Peer::raw(7, "[1,\"a\"]"), 7, Json::array({1, "a"})},
      {"exactly the limit", Peer::raw(1, "\"" + std::string(kMaxPayload - 2, 'x') + "\""), 1,
       Json(std::string(kMaxPayload - 2, 'x'))},
  };
  for (const Case& c : cases) {
    MemoryStream stream(c.bytes);
    FrameResult got = read_frame(stream);
    ASSERT_TRUE(got.frame) << c.name << ": " << got.error.text;
    EXPECT_EQ(got.frame->opcode, c.opcode) << c.name;
    EXPECT_EQ(got.frame->payload, c.payload) << c.name;
    EXPECT_TRUE(stream.written().empty()) << c.name;
  }
}

TEST(DiscordFrames, FailuresCarryTheirText) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  // The first row has a header and no payload at all, yet the error is about size and not the end
  // of the file: the length is checked before the payload is read.
  const Case cases[] = {
      {"one byte over the limit", Peer::header(1, kMaxPayload + 1), "a frame too big"},
      {"the largest length", Peer::header(1, 0xffffffff) + "{}", "a frame too big"},
      {"close with a message", Peer::frame(2, {{"code", 4000}, {"message", "Invalid Client ID"}}),
       "closed: Invalid Client ID"},
      {"close without one", Peer::frame(2, {{"code", 1000}}), "closed: "},
      {"close with a message that isn't text", Peer::frame(2, {{"message", 5}}), "closed: "},
      {"a short header", std::string("\x01\x00\x00", 3), "unexpected end of file"},
      {"a short payload", Peer::header(1, 10) + "{}", "unexpected end of file"},
      {"nothing", "", "unexpected end of file"},
  };
  for (const Case& c : cases) {
    MemoryStream stream(c.bytes);
    FrameResult got = read_frame(stream);
    EXPECT_FALSE(got.frame) << c.name;
    EXPECT_EQ(got.error.text, c.error) << c.name;
  }
}

TEST(DiscordFrames, PingsAreAnsweredWithTheirOwnPayloadOnTheWay) {
  const Json ping = {{"nonce", "x"}, {"a", {1, 2}}};
  const std::string bytes =
      Peer::frame(3, ping) + Peer::raw(3, "not json") + Peer::frame(1, {{"evt", "READY"}});
  MemoryStream stream(bytes);
  // One call goes through all three frames: two pings, each answered with opcode 4, then the frame
  // it returns. The ping that isn't JSON is answered with null.
  FrameResult got = read_frame(stream);
  ASSERT_TRUE(got.frame) << got.error.text;
  EXPECT_EQ(got.frame->payload, Json({{"evt", "READY"}}));
  EXPECT_EQ(stream.written(), Peer::frame(4, ping) + Peer::raw(4, "null"));
}

}  // namespace
}  // namespace tbn::discord
