// The screenshot library through the harness: the index as stored comes back from the shots
// command, and the flight monitor serves kept pictures and thumbnails but nothing pending.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/loopback.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

const std::string kPending =
    R"({"id":"1700000000001","t":1700000000.5,"source":"clipboard","file":"1700000000001.png","name":null,)"
    R"("width":3,"height":2,"flight":"20261024-133000","lat":50.5,"lon":8.25,"alt":3500.0,"counted":true})";
const std::string kKept =
    R"({"id":"1700000000002","t":1699999000.25,"source":"import","file":"1700000000002.jpg","name":"Alps.JPG",)"
    R"("width":4000,"height":3000,"flight":null,"lat":null,"lon":null,"alt":null,"batch":"55"})";

void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

struct Got {
  std::string head;
  std::string body;
};

Got http_get(std::uint16_t port, const std::string& path) {
  const int fd = connect_loopback(port);
  if (fd < 0) return {};
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string all;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    all.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  const auto end = all.find("\r\n\r\n");
  if (end == std::string::npos) return {all, ""};
  return {all.substr(0, end), all.substr(end + 4)};
}

TEST(ScreenshotsThroughTheHarness, TheStoredIndexComesBackAndTheMonitorServesOnlyKeptPictures) {
  Folders folders;
  const fs::path shots = folders.data() / "screenshots";
  const std::string index = R"({"pending":[)" + kPending + R"(],"library":[)" + kKept + "]}";
  put(shots / "index.json", index);
  put(shots / "pending/1700000000001.png", "pending picture");
  put(shots / "thumbs/1700000000001.jpg", "pending thumb");
  put(shots / "library/1700000000002.jpg", "kept picture");
  put(shots / "thumbs/1700000000002.jpg", "kept thumb");

  Process harness({TBN_HARNESS}, folders, {"TAILBEACON_MONITOR_LOCAL=1"});
  harness.send(R"({"window":"main","invoke":"shots","args":{}})");
  const std::string prefix = R"({"window":"main","invoke":"shots","answer":)";
  std::optional<std::string> answer;
  while (auto line = harness.line()) {
    if (line->starts_with(prefix)) {
      answer = line->substr(prefix.size(), line->size() - prefix.size() - 1);
      break;
    }
  }
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, index);
  EXPECT_EQ(read_file(shots / "index.json"), index);

  harness.send(R"({"window":"main","invoke":"set_monitor","args":{"on":true}})");
  const auto with_link = harness.json_line([](const Json& line) {
    return line.value("event", "") == "state" && line.at("payload").at("monitor").at("url").is_string();
  });
  ASSERT_TRUE(with_link);
  const std::string link = with_link->at("payload").at("monitor").at("url").get<std::string>();
  ASSERT_TRUE(link.starts_with("http://127.0.0.1:")) << link;
  const std::string rest = link.substr(std::string("http://127.0.0.1:").size());
  const auto port = static_cast<std::uint16_t>(std::stoi(rest.substr(0, rest.find('/'))));
  const std::string base = rest.substr(rest.find('/'));

  const Got thumb = http_get(port, base + "shot/thumb/1700000000002");
  EXPECT_TRUE(thumb.head.starts_with("HTTP/1.1 200 OK")) << thumb.head;
  EXPECT_NE(thumb.head.find("image/jpeg"), std::string::npos) << thumb.head;
  EXPECT_EQ(thumb.body, "kept thumb");
  EXPECT_EQ(http_get(port, base + "shot/library/1700000000002").body, "kept picture");
  for (const char* refused : {"shot/thumb/1700000000001", "shot/pending/1700000000001",
                              "shot/library/1700000000001", "shot/pending/1700000000002"}) {
    const Got got = http_get(port, base + refused);
    EXPECT_TRUE(got.head.starts_with("HTTP/1.1 404 Not Found")) << refused;
    EXPECT_EQ(got.body, "") << refused;
  }
  const Got asked = http_get(port, base + "ask/shots");
  EXPECT_EQ(asked.body, R"({"pending":[],"library":[)" + kKept + "]}");
  harness.close_input();
  EXPECT_EQ(harness.wait(), 0);
}

}  // namespace
