/*
 * Checks the bytes that make up SimConnect's packets and the parts that deal with the incoming
 * stream, without any socket. Requests are built, stamped with a send id and compared word by
 * word, and three of them also with packets from another client. The inbox cuts a stream of bytes
 * into messages by the size word that each begins with, and the open wait collects those messages
 * until an answer or a quit arrives. Both are fed by hand here, which allows cuts, floods and
 * sizes at the exact limits.
 */
#include "sim/simconnect_wire.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fakes/simconnect_fake/messages.h"
#include "sim/simconnect_types.h"

namespace {

using namespace tbn::simconnect;
using namespace tbn::simconnect::wire;
namespace msg = tbn::testing::simconnect_messages;
using Bytes = std::vector<std::uint8_t>;

// value() throws when word_at finds no word there, so an offset beyond the packet fails the test
// instead of reading stray memory.
std::uint32_t u32(const Packet& p, std::size_t offset) {
  return word_at(p, offset).value();
}

// Reads up to the first zero, so the field must hold one; TextFieldsKeepAFinalZero checks that
// even a full field does.
std::string text_field(const Packet& p, std::size_t offset) {
  return std::string(reinterpret_cast<const char*>(&p[offset]));
}

// Checks from up to but not including to, which mustn't lie beyond the packet's end.
bool zeros(const Packet& p, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    if (p[i] != 0) return false;
  return true;
}

TEST(SimConnectWire, OpenPacketBytes) {
  auto open = open_packet(kClientName);
  stamp(open, 1);
  ASSERT_EQ(open.size(), 296u);
  EXPECT_EQ(u32(open, 0), 296u);
  EXPECT_EQ(u32(open, 4), 4u);
  EXPECT_EQ(u32(open, 8), 0xF0000001u);
  EXPECT_EQ(u32(open, 12), 1u);
  EXPECT_EQ(text_field(open, 16), "Tailbeacon");
  // The name's 10 letters end at byte 26, and the rest of its 256-byte field, up to byte 271, has
  // to be zero so that no stray bytes are sent.
  EXPECT_TRUE(zeros(open, 16 + 10, 272));
  EXPECT_EQ(u32(open, 272), 0u);
  EXPECT_EQ(Bytes(open.begin() + 276, open.begin() + 280), (Bytes{0x00, 'X', 'S', 'F'}));
  EXPECT_EQ(u32(open, 280), 10u);
  EXPECT_EQ(u32(open, 284), 0u);
  EXPECT_EQ(u32(open, 288), 61259u);
  EXPECT_EQ(u32(open, 292), 0u);
}

// Every request: its type, total size and the words after the header.
TEST(SimConnectWire, RequestLayouts) {
  // Each pair is a byte offset and the word expected there. Offsets below 16 belong to the header
  // and are checked for every case in the loop.
  struct Case {
    Packet packet;
    std::uint32_t type;
    std::size_t size;
    std::vector<std::pair<std::size_t, std::uint32_t>> words;
  };
  // Text fields take 256 bytes each. A subscription is 16 + 4 + 256 = 276 bytes, and a datum, with
  // a name and a unit, is 16 + 4 + 256 + 256 + 3 * 4 = 544.
  const std::vector<Case> cases = {
      {map_client_event_packet(4, "PAUSE_SET"), 0xF0000004, 276, {{16, 4}}},
      {transmit_pause_packet(PauseCommand::pause),
       0xF0000005,
       36,
       {{16, 0}, {20, 4}, {24, 1}, {28, 1}, {32, 0x10}}},
      {transmit_pause_packet(PauseCommand::resume), 0xF0000005, 36, {{24, 0}}},
      {add_client_event_to_group_packet(1, 5), 0xF0000007, 28, {{16, 1}, {20, 5}, {24, 0}}},
      {set_group_priority_packet(1, 1), 0xF0000009, 24, {{16, 1}, {20, 1}}},
      {add_to_data_definition_packet(2, "PLANE LATITUDE", "degrees", 4, 7),
       0xF000000C,
       544,
       {{16, 2}, {532, 4}, {536, 0}, {540, 7}}},
      {request_data_packet(2),
       0xF000000E,
       48,
       {{16, 2}, {20, 2}, {24, 0}, {28, 1}, {32, 2}, {36, 0}, {40, 0}, {44, 0}}},
      {subscribe_packet(1, "Sim"), 0xF0000017, 276, {{16, 1}}},
  };
  for (const auto& c : cases) {
    Packet p = c.packet;
    // Stamps a copy, as the cases are constant. The send id 9 appears in none of the expected
    // words, so a stamp in the wrong place would show.
    stamp(p, 9);
    ASSERT_EQ(p.size(), c.size) << std::hex << c.type;
    EXPECT_EQ(u32(p, 0), c.size);
    EXPECT_EQ(u32(p, 4), 4u);
    EXPECT_EQ(u32(p, 8), c.type);
    EXPECT_EQ(u32(p, 12), 9u);
    for (const auto& [offset, value] : c.words)
      EXPECT_EQ(u32(p, offset), value) << std::hex << c.type << " @" << std::dec << offset;
  }
  const auto map = map_client_event_packet(4, "PAUSE_SET");
  EXPECT_EQ(text_field(map, 20), "PAUSE_SET");
  const auto define = add_to_data_definition_packet(2, "PLANE LATITUDE", "degrees", 4, 7);
  EXPECT_EQ(text_field(define, 20), "PLANE LATITUDE");
  EXPECT_EQ(text_field(define, 276), "degrees");
  // A datum without a unit still carries the whole field, as zeros; leaving it out would shift the
  // words behind it.
  const auto unitless = add_to_data_definition_packet(2, "TITLE", std::nullopt, 9, 0);
  EXPECT_TRUE(zeros(unitless, 276, 532));
}

// Another SimConnect client's packets for the same calls, captured once into a fixture.
std::vector<Packet> reference_packets() {
  std::filesystem::path source = __FILE__;
  // The compiler may have been given a relative path, which would depend on the working directory.
  // It is then resolved from the directory of the running program, found through Linux's /proc.
  if (source.is_relative()) source = std::filesystem::read_symlink("/proc/self/exe").parent_path() / source;
  // Three steps up from the source file lead from tests/unit/sim to tests. A missing file gives no
  // packets, which the caller's check for three catches.
  std::ifstream in(source.parent_path().parent_path().parent_path() / "fixtures/simconnect/reference.txt");
  std::vector<Packet> packets;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    Packet packet;
    // Takes two hex digits per byte, so "2801" gives 0x28 and 0x01. An odd last digit is ignored.
    for (std::size_t i = 0; i + 1 < line.size(); i += 2)
      packet.push_back(static_cast<std::uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
    packets.push_back(std::move(packet));
  }
  return packets;
}

TEST(SimConnectWire, PacketsMatchAnIndependentClientsApartFromTheSendId) {
  const auto reference = reference_packets();
  ASSERT_EQ(reference.size(), 3u);
  // Packets are compared by position, so this order has to match the lines of the fixture.
  std::vector<Packet> ours = {
      open_packet("Tailbeacon"),
      add_to_data_definition_packet(1, "PLANE LATITUDE", "degrees",
                                    static_cast<std::uint32_t>(DatumType::float64), 7),
      request_data_packet(3),
  };
  for (std::size_t i = 0; i < ours.size(); ++i) {
    stamp(ours[i], 1);
    Packet theirs = reference[i];
    ASSERT_EQ(ours[i].size(), theirs.size()) << i;
    // Bytes 12 to 15 hold the send id, each client's own count.
    std::fill(theirs.begin() + 12, theirs.begin() + 16, 0);
    std::fill(ours[i].begin() + 12, ours[i].begin() + 16, 0);
    EXPECT_EQ(ours[i], theirs) << i;
  }
}

// 255 letters fill a field and leave its last byte for the zero. Of 300 letters the first 255 are
// kept, and the packet stays at 276 bytes.
TEST(SimConnectWire, TextFieldsKeepAFinalZero) {
  const std::string exact(255, 'a');
  const auto full = subscribe_packet(1, exact);
  EXPECT_EQ(text_field(full, 20), exact);
  EXPECT_EQ(full[20 + 255], 0);
  const auto cut = subscribe_packet(1, std::string(300, 'b'));
  ASSERT_EQ(cut.size(), 276u);
  EXPECT_EQ(text_field(cut, 20), std::string(255, 'b'));
}

TEST(SimConnectWire, SendCounterCountsOnlySentPackets) {
  SendCounter counter;
  EXPECT_EQ(counter.next(), 1u);
  // next() only looks at the coming number; sent() uses it up. After sent(1), next() gives 2 and
  // last() gives 1.
  counter.sent(counter.next());
  EXPECT_EQ(counter.next(), 2u);
  // A refused send takes no number: next() stays put until sent() is called.
  EXPECT_EQ(counter.next(), 2u);
  EXPECT_EQ(counter.last(), 1u);
}

TEST(SimConnectWire, InboxFramesTheStream) {
  Inbox inbox;
  const auto quit = msg::quit();
  const auto ex = msg::exception(5, 3, 1);
  Bytes two = ex;
  two.insert(two.end(), quit.begin(), quit.end());
  inbox.append(two);
  auto first = inbox.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(Bytes(first->begin(), first->end()), ex);
  auto second = inbox.next();
  ASSERT_TRUE(second);
  EXPECT_EQ(Bytes(second->begin(), second->end()), quit);
  EXPECT_FALSE(inbox.next());
  EXPECT_EQ(inbox.buffered(), 0u);

  // Split across reads, even inside the size word.
  const auto open = msg::open_answer("Prepar3D", {5, 0, 24, 0});
  // The cuts fall inside the 4-byte size word, inside the body, and one byte before the end. An
  // incomplete message must stay in the inbox and come out whole once the rest is appended.
  for (std::size_t cut : {std::size_t{2}, std::size_t{100}, open.size() - 1}) {
    Inbox split;
    split.append(std::span(open).first(cut));
    EXPECT_FALSE(split.next()) << cut;
    split.append(std::span(open).subspan(cut));
    auto whole = split.next();
    ASSERT_TRUE(whole) << cut;
    EXPECT_EQ(Bytes(whole->begin(), whole->end()), open);
  }

  // A header-only message is a message.
  Inbox smallest;
  // 12 bytes, the header alone, is the smallest size allowed; one less counts as impossible.
  smallest.append(msg::Writer(99).done());
  ASSERT_TRUE(smallest.next());
  EXPECT_FALSE(smallest.impossible());
}

TEST(SimConnectWire, InboxAsksForBytesOnlyWhileNoWholeMessageWaits) {
  Inbox inbox;
  EXPECT_TRUE(inbox.wants_bytes());
  const auto quit = msg::quit();
  Bytes two = quit;
  two.insert(two.end(), quit.begin(), quit.end());
  two.push_back(20);  // the start of a third
  inbox.append(two);
  EXPECT_FALSE(inbox.wants_bytes());
  ASSERT_TRUE(inbox.next());
  EXPECT_FALSE(inbox.wants_bytes()) << "the second is whole";
  ASSERT_TRUE(inbox.next());
  EXPECT_TRUE(inbox.wants_bytes()) << "the third has only begun";
  EXPECT_EQ(inbox.buffered(), 1u);

  // Fed only when it asks, by a peer that never stops, it holds no more than one message coming
  // and one read.
  Inbox fed;
  // A valid message needs just its size word set; the zeros in the rest aren't looked at here.
  Bytes largest(kLargestMessage, 0);
  for (int i = 0; i < 4; ++i) largest[i] = static_cast<std::uint8_t>(kLargestMessage >> (8 * i));
  Bytes stream;
  for (int i = 0; i < 3; ++i) {
    stream.insert(stream.end(), largest.begin(), largest.end());
    // One largest message and 5000 small ones per round. The small ones make many whole messages
    // pile up in a single read, which is when the inbox mustn't ask for more.
    for (int j = 0; j < 5000; ++j) stream.insert(stream.end(), quit.begin(), quit.end());
  }
  std::size_t handed_out = 0;
  for (std::size_t at = 0; at < stream.size();) {
    // Each turn reads at most one chunk and hands out at most one message. The loop moves on
    // because an inbox that doesn't want bytes has a whole message to give.
    if (fed.wants_bytes()) {
      const std::size_t read = std::min(kReadChunk, stream.size() - at);
      fed.append(std::span(stream).subspan(at, read));
      at += read;
    }
    // Checked right after the read and before a message is taken out, when the inbox is at its
    // fullest.
    EXPECT_LE(fed.buffered(), kMostBuffered);
    if (fed.next()) ++handed_out;
  }
  while (fed.next()) ++handed_out;
  EXPECT_EQ(handed_out, 3u * 5001u);
}

TEST(SimConnectWire, ImpossibleSizesStopTheInbox) {
  // The sizes allowed run from 12 to 1048576, so 11 and 1048577 are the nearest outside, with the
  // smallest and largest values of the word beside them.
  for (std::uint32_t size : {0u, 11u, 1048577u, 0xFFFFFFFFu}) {
    Inbox inbox;
    Bytes bytes(16, 0);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(size >> (8 * i));
    inbox.append(bytes);
    EXPECT_FALSE(inbox.next()) << size;
    ASSERT_TRUE(inbox.impossible()) << size;
    EXPECT_EQ(inbox.impossible()->size, size);
    // Nothing more is taken in.
    inbox.append(msg::quit());
    EXPECT_FALSE(inbox.next());
    EXPECT_EQ(inbox.buffered(), 0u);
  }
  EXPECT_EQ(impossible_size_text(11), "a message of 11 bytes");

  // The largest size is allowed: it just waits for the rest.
  Inbox large;
  Bytes head(12, 0);
  // The third byte of the size word counts 65536s, and 0x10 of them make 1048576, the largest
  // size.
  head[2] = 0x10;
  large.append(head);
  EXPECT_FALSE(large.next());
  EXPECT_FALSE(large.impossible());
}

// The flag given to failure() says whether the pipe was closed, as opposed to the time running
// out. Asking for the text doesn't clear the names collected, so the second text repeats the first
// name.
TEST(SimConnectWire, OpenWaitKeepsTheMessagesAndNamesExceptions) {
  OpenWait wait;
  EXPECT_EQ(wait.take(msg::exception(5, 1, 0)), OpenWait::Outcome::waiting);
  EXPECT_EQ(wait.failure(false, kOpenWaitSeconds), "no answer in 5 s, having said VERSION_MISMATCH");
  // Code 99 has no name, so its number stands in the text.
  EXPECT_EQ(wait.take(msg::exception(99, 1, 0)), OpenWait::Outcome::waiting);
  EXPECT_EQ(wait.failure(true, kOpenWaitSeconds),
            "the sim closed the pipe, having said VERSION_MISMATCH, 99");
  const auto open = msg::open_answer("Prepar3D", {5, 0, 24, 0});
  EXPECT_EQ(wait.take(open), OpenWait::Outcome::answered);
  const auto kept = wait.take_messages();
  // The two exceptions are handed over along with the answer, in the order they came, so that the
  // session can replay them.
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept.back(), open);

  OpenWait quiet;
  EXPECT_EQ(quiet.failure(false, 5), "no answer in 5 s");
  EXPECT_EQ(quiet.failure(true, 5), "the sim closed the pipe");
  // An exception too short for its code counts as code 0.
  EXPECT_EQ(quiet.take(msg::Writer(1).done()), OpenWait::Outcome::waiting);
  EXPECT_EQ(quiet.failure(false, 5), "no answer in 5 s, having said NONE");
  EXPECT_EQ(quiet.take(msg::quit()), OpenWait::Outcome::quit);
}

TEST(SimConnectWire, OpenWaitKeepsABoundedShareOfWhatComesBeforeTheAnswer) {
  OpenWait wait;
  const auto exception = msg::exception(1, 1, 0);
  const std::size_t sent = 10000;
  for (std::size_t i = 0; i < sent; ++i) EXPECT_EQ(wait.take(exception), OpenWait::Outcome::waiting);
  // Messages are kept until the next one wouldn't fit, so the total ends within one exception's
  // size of the limit.
  EXPECT_LE(wait.kept_bytes(), kOpenWaitKept);
  EXPECT_GT(wait.kept_bytes(), kOpenWaitKept - exception.size());
  std::string named = "no answer in 5 s, having said ERROR";
  for (std::size_t i = 1; i < kOpenWaitNames; ++i) named += ", ERROR";
  // The count covers all 10000 exceptions, including those that weren't kept, less the ones named.
  EXPECT_EQ(wait.failure(false, kOpenWaitSeconds),
            named + fmt::format(" and {} more", sent - kOpenWaitNames));

  // The answer is kept whatever came before it, and last.
  Bytes answer = msg::open_answer("Prepar3D", {5, 0, 24, 0});
  answer.resize(kLargestMessage);
  for (int i = 0; i < 4; ++i) answer[i] = static_cast<std::uint8_t>(kLargestMessage >> (8 * i));
  EXPECT_EQ(wait.take(answer), OpenWait::Outcome::answered);
  const auto kept = wait.take_messages();
  // The division rounds down to the number of whole exceptions that fit the limit; the 1 is the
  // answer, which doesn't have to fit.
  EXPECT_EQ(kept.size(), kOpenWaitKept / exception.size() + 1);
  EXPECT_EQ(kept.back(), answer);
}

}  // namespace
