// The aurora forecast through the harness against the fake NOAA service: the answer, its cache, a
// refusal and the short answer after it, and the monitor's relay answering the same body.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fakes/fake_noaa.h"
#include "support/build_paths.h"
#include "support/loopback.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

constexpr const char* kAsk = R"({"window":"main","invoke":"aurora","args":{}})";

// The grid's byte at `index`, out of its base64.
int byte_at(const std::string& base64, std::size_t index) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string group = base64.substr(index / 3 * 4, 4);
  std::uint32_t bits = 0;
  // The mask keeps the value within six bits even for a character outside the alphabet, so such
  // input gives a wrong byte and not an error.
  for (const char c : group) bits = (bits << 6) | static_cast<std::uint32_t>(alphabet.find(c) & 63);
  return static_cast<int>((bits >> (16 - 8 * (index % 3))) & 0xff);
}

// The body of a GET on the monitor's server, whose link is http://127.0.0.1:<port>/<secret>/.
std::string fetched(const std::string& link, const std::string& rest) {
  const auto port = static_cast<std::uint16_t>(std::stoi(link.substr(17, link.find('/', 17) - 17)));
  // The link ends with a slash, so the rest is given without one.
  const std::string target = link.substr(link.find('/', 17)) + rest;
  const int fd = connect_loopback(port);
  if (fd < 0) return {};
  // "Connection: close" makes the server end the connection after its answer. The read loop below
  // depends on that, as it stops at the end of the stream and doesn't look at any length.
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return {};
  std::string got;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    got.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  // The body starts after the blank line, four characters on. A failure gives an empty string,
  // which the caller parses without exceptions, so it shows as a failed comparison.
  const auto body = got.find("\r\n\r\n");
  return body == std::string::npos ? std::string() : got.substr(body + 4);
}

// The count of requests at the service is checked after the second ask and again after the relay,
// so all three answers must come from a single fetch.
TEST(Aurora, AnswersTheGridFromOneRequestAndTheRelayAnswersTheSame) {
  Folders folders;
  FakeNoaa noaa;
  Process harness({harness_path(), "--noaa=" + noaa.base()}, folders, {"TAILBEACON_MONITOR_LOCAL=1"});

  harness.send(kAsk);
  const auto first = harness.answer_to("aurora");
  ASSERT_TRUE(first.has_value());
  // The message is cut at 300 characters because a whole answer would fill the output with the
  // grid.
  ASSERT_TRUE(first->contains("answer")) << first->dump().substr(0, 300);
  const Json& answer = first->at("answer");
  std::vector<std::string> members;
  for (const auto& [key, value] : answer.items()) members.push_back(key);
  EXPECT_EQ(members, (std::vector<std::string>{"observed", "forecast", "grid"}));
  EXPECT_EQ(answer.at("observed"), "2024-06-10T12:00:00Z");
  EXPECT_EQ(answer.at("forecast"), "2024-06-10T13:05:00Z");
  const std::string grid = answer.at("grid");
  // 86,880 characters of base64 hold 86,880 / 4 * 3 = 65,160 bytes, which is 360 * 181: one byte
  // for each whole degree of longitude and latitude, both poles included. The count divides by
  // three, so there is no padding.
  EXPECT_EQ(grid.size(), 86'880u);
  EXPECT_EQ(byte_at(grid, 32'750), 43);
  EXPECT_EQ(byte_at(grid, 0), FakeNoaa::value_at(0, -90));

  harness.send(kAsk);
  const auto second = harness.answer_to("aurora");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->at("answer"), answer);
  EXPECT_EQ(noaa.asked(), 1u);

  harness.send(R"({"window":"main","invoke":"set_monitor","args":{"on":true}})");
  // The monitor's link appears in the state some time after the command, so the test waits for it
  // to become a string.
  const auto on =
      state_when(harness, [](const Json& state) { return state.at("monitor").at("url").is_string(); });
  ASSERT_TRUE(on.has_value());
  const std::string link = on->at("monitor").at("url");
  ASSERT_TRUE(link.starts_with("http://127.0.0.1:")) << link;
  // The relay must give the same content as the command, without the "answer" wrapper.
  EXPECT_EQ(Json::parse(fetched(link, "ask/aurora"), nullptr, false), answer);
  EXPECT_EQ(noaa.asked(), 1u);

  harness.send(R"({"quit":true})");
  EXPECT_EQ(harness.wait(), 0);
}

TEST(Aurora, ARefusalIsLoggedAndAnsweredShortlyWithoutAsking) {
  Folders folders;
  FakeNoaa noaa;
  // Set before the harness starts, so even its first request is refused.
  noaa.refuse(503);
  Process harness({harness_path(), "--noaa=" + noaa.base()}, folders);

  harness.send(kAsk);
  const auto refused = harness.answer_to("aurora");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->at("error"), "NOAA said 503 Service Unavailable");
  // The log line may be written after the answer has gone out, so it is polled for.
  EXPECT_TRUE(FakeSite::wait_until([&] {
    return read_file(folders.log_file()).find("aurora: NOAA said 503 Service Unavailable") !=
           std::string::npos;
  }));

  harness.send(kAsk);
  const auto after = harness.answer_to("aurora");
  ASSERT_TRUE(after.has_value());
  // The second ask gets a different, shorter error. The unchanged count of one shows that a recent
  // refusal is remembered and the service is not asked again straight away.
  EXPECT_EQ(after->at("error"), "NOAA's aurora forecast couldn't be had just now");
  EXPECT_EQ(noaa.asked(), 1u);

  harness.send(R"({"quit":true})");
  EXPECT_EQ(harness.wait(), 0);
}

}  // namespace
