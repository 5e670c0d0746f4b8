// The screenshot library through the harness: the index as stored comes back from the shots
// command, and the flight monitor serves kept pictures and thumbnails but nothing pending; during
// a flight a picture saved into a watched folder is taken for review, served to the pages, kept,
// saved elsewhere and deleted.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/xplane_peer.h"
#include "support/build_paths.h"
#include "support/loopback.h"
#include "support/png_file.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

// Both entries are compared as text further down, so their key order, their lack of spaces and
// forms such as 3500.0 are part of the test.
const std::string kPending =
    R"({"id":"1700000000001","t":1700000000.5,"source":"clipboard","file":"1700000000001.png","name":null,)"
    R"("width":3,"height":2,"flight":"20261024-133000","lat":50.5,"lon":8.25,"alt":3500.0,"counted":true})";
const std::string kKept =
    R"({"id":"1700000000002","t":1699999000.25,"source":"import","file":"1700000000002.jpg","name":"Alps.JPG",)"
    R"("width":4000,"height":3000,"flight":null,"lat":null,"lon":null,"alt":null,"batch":"55"})";

// Makes the parent folders first, since the stream won't. The stream is a temporary, closed at the
// end of its statement, so the bytes are written before the caller goes on.
void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The head is the status line and headers without the blank line after them. An answer with no
// blank line is all head, and a failed connection leaves both empty.
struct Got {
  std::string head;
  std::string body;
};

// Reads until the peer closes the connection or the receive fails, without looking at a length, so
// it counts on the server closing after its answer.
Got http_get(std::uint16_t port, const std::string& path) {
  const int fd = connect_loopback(port);
  if (fd < 0) return {};
  // The empty line ends the request. MSG_NOSIGNAL turns a peer that has already gone into an
  // error, where SIGPIPE would end the whole test program.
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
  // The pending picture and its thumbnail are really on disk, so a 404 for either can't be put
  // down to a missing file.
  put(shots / "pending/1700000000001.png", "pending picture");
  put(shots / "thumbs/1700000000001.jpg", "pending thumb");
  put(shots / "library/1700000000002.jpg", "kept picture");
  put(shots / "thumbs/1700000000002.jpg", "kept thumb");

  Process harness({harness_path()}, folders, {"TAILBEACON_MONITOR_LOCAL=1"});
  harness.send(R"({"window":"main","invoke":"shots","args":{}})");
  // The answer is cut out of the line as raw text. Parsing and dumping it again could hide a
  // change in how a number or the spacing was written.
  const std::string prefix = R"({"window":"main","invoke":"shots","answer":)";
  std::optional<std::string> answer;
  while (auto line = harness.line()) {
    if (line->starts_with(prefix)) {
      // The last character is the brace that closes the envelope, not part of the answer.
      answer = line->substr(prefix.size(), line->size() - prefix.size() - 1);
      break;
    }
  }
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, index);
  // Reading the index must not rewrite it.
  EXPECT_EQ(read_file(shots / "index.json"), index);

  harness.send(R"({"window":"main","invoke":"set_monitor","args":{"on":true}})");
  // The link is taken from a state event, and events sent before there is one have something other
  // than a string as the url, so they are passed over.
  const auto with_link = harness.json_line([](const Json& line) {
    return line.value("event", "") == "state" && line.at("payload").at("monitor").at("url").is_string();
  });
  ASSERT_TRUE(with_link);
  const std::string link = with_link->at("payload").at("monitor").at("url").get<std::string>();
  ASSERT_TRUE(link.starts_with("http://127.0.0.1:")) << link;
  const std::string rest = link.substr(std::string("http://127.0.0.1:").size());
  // With "8123/abc/" left over, the port is 8123 and the base "/abc/". The base has to end in a
  // slash, as the paths below are joined straight to it.
  const auto port = static_cast<std::uint16_t>(std::stoi(rest.substr(0, rest.find('/'))));
  const std::string base = rest.substr(rest.find('/'));

  const Got thumb = http_get(port, base + "shot/thumb/1700000000002");
  EXPECT_TRUE(thumb.head.starts_with("HTTP/1.1 200 OK")) << thumb.head;
  EXPECT_NE(thumb.head.find("image/jpeg"), std::string::npos) << thumb.head;
  EXPECT_EQ(thumb.body, "kept thumb");
  EXPECT_EQ(http_get(port, base + "shot/library/1700000000002").body, "kept picture");
  // The pending picture by its thumbnail, as itself and as if it were kept, then the kept one as
  // if it were pending: the section asked for has to match where the picture is.
  for (const char* refused : {"shot/thumb/1700000000001", "shot/pending/1700000000001",
                              "shot/library/1700000000001", "shot/pending/1700000000002"}) {
    const Got got = http_get(port, base + refused);
    EXPECT_TRUE(got.head.starts_with("HTTP/1.1 404 Not Found")) << refused;
    EXPECT_EQ(got.body, "") << refused;
  }
  const Got asked = http_get(port, base + "ask/shots");
  // The monitor's page gets the same index with the pending list emptied and the kept entry
  // unchanged.
  EXPECT_EQ(asked.body, R"({"pending":[],"library":[)" + kKept + "]}");
  harness.close_input();
  EXPECT_EQ(harness.wait(), 0);
}

// Takes two digits at a time: "4a46" gives the bytes 0x4a and 0x46. An odd digit at the end is
// dropped, and a pair that doesn't start with a hex digit makes stoi throw.
std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The State, with the names of the events that came before its answer.
std::optional<Json> state_seeing(Process& harness, std::vector<std::string>& events) {
  harness.send(R"({"window":"main","invoke":"get_state","args":{}})");
  // The test for the wanted line also collects: it runs on the lines read on the way to the answer
  // and notes each event's name. The list isn't cleared, so it grows over repeated calls.
  auto answer = harness.json_line([&events](const Json& line) {
    if (line.contains("event")) events.push_back(line.at("event").get<std::string>());
    return line.value("invoke", "") == "get_state";
  });
  if (!answer) return std::nullopt;
  return answer->at("answer");
}

// The answer is known by the path it repeats. With no answer the result is null, and the caller's
// at() then throws. The header pair is built with Json::array because nested braces holding two
// strings would turn into an object.
Json shot_request(Process& harness, const std::string& path, const std::string& origin) {
  harness.send(Json{{"shot", path}, {"headers", Json::array({Json::array({"Origin", origin})})}}.dump());
  return harness.json_line([&path](const Json& line) { return line.value("shot", "") == path; })
      .value_or(Json());
}

TEST(ScreenshotsThroughTheHarness, APictureSavedDuringAFlightIsTakenServedKeptSavedAndDeleted) {
  XplanePeer peer;
  ASSERT_TRUE(peer.bound());
  // Set before the harness starts, so its first readings already show an aircraft in the air.
  peer.set(kAirborneOverZurich);
  Folders folders;
  const fs::path watched = folders.home() / "Pictures" / "Screenshots";
  // In the folder before the flight, so it must not be taken; its name doesn't start with "shot",
  // which is how the check below would tell.
  put(watched / "before.png", png_file(1920, 1080, 1, 2, 3));
  // With the clipboard off, the watched folder is the only source a picture can come from here.
  put(folders.data() / "screenshots.json",
      R"({"clipboard":false,"folders":[")" + watched.string() + R"("]})");
  Process harness({harness_path(), "--xplane=127.0.0.1:" + std::to_string(peer.port())}, folders);

  // The watcher's first look after the flight began takes nothing, so pictures keep coming, a
  // different one each time, until one is taken.
  std::vector<std::string> events;
  std::optional<Json> state;
  // Up to 40 rounds with 700 ms between them, so about 28 s before giving up. The red value, 10 +
  // i, ends at 49 and fits its byte.
  for (int i = 0; i < 40; ++i) {
    state = state_seeing(harness, events);
    ASSERT_TRUE(state);
    if (state->at("shots").at("pending").get<int>() > 0) break;
    // Nothing is saved until the State says the folder is being watched, since a picture already
    // there at the first look isn't taken.
    if (state->at("shots").at("watching") == true)
      put(watched / ("shot" + std::to_string(i) + ".png"),
          png_file(1920, 1080, static_cast<std::uint8_t>(10 + i), 20, 30));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
  }
  ASSERT_GT(state->at("shots").at("pending").get<int>(), 0);
  const std::string flight = state->at("logbook").at("flight").at("id").get<std::string>();
  EXPECT_NE(std::find(events.begin(), events.end(), "shot"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "shots"), events.end());

  const Json shots = ask(harness, "shots").at("answer");
  const Json& taken = shots.at("pending").at(0);
  const std::string id = taken.at("id").get<std::string>();
  const std::string name = taken.at("name").get<std::string>();
  ASSERT_TRUE(name.starts_with("shot")) << name << ": never one from before the flight";
  // For "shot7.png" stoi reads the 7 and stops at the dot, giving 17, the red value that round
  // wrote. The same picture can then be made again and compared with the stored bytes.
  const auto n = static_cast<std::uint8_t>(10 + std::stoi(name.substr(4)));
  const std::string bytes = png_file(1920, 1080, n, 20, 30);
  EXPECT_EQ(taken.at("source"), "folder");
  EXPECT_EQ(taken.at("flight"), flight);
  EXPECT_EQ(taken.at("width"), 1920);
  EXPECT_EQ(read_file(folders.data() / "screenshots/pending" / (id + ".png")), bytes);
  EXPECT_NE(read_file(folders.log_file()).find("screenshots: " + id + " from the Folder, for review"),
            std::string::npos);

  const Json thumb = shot_request(harness, "/thumb/" + id, "tailbeacon://localhost");
  EXPECT_EQ(thumb.at("status"), 200);
  EXPECT_EQ(thumb.at("headers"),
            Json::parse(R"([["Content-Type","image/jpeg"],)"
                        R"(["Access-Control-Allow-Origin","tailbeacon://localhost"],)"
                        R"(["Vary","Origin"],["Cache-Control","max-age=31536000, immutable"]])"));
  // A quarter of 1920 by 1080 each way, so the shape is kept.
  EXPECT_EQ(jpeg_size(from_hex(thumb.at("bodyHex").get<std::string>())), std::make_pair(480u, 270u));
  const Json foreign = shot_request(harness, "/thumb/" + id, "https://example.com");
  // One header fewer than the four the app's own origin gets.
  EXPECT_EQ(foreign.at("headers").size(), 3u);
  // The first path is a real picture that is still pending, so it isn't in the library yet. The
  // same path answers 200 once the picture is kept, which is why a stored 404 would do harm and
  // no-store is checked.
  for (const std::string& path : {"/library/" + id, std::string("/board"), std::string("/board/../x.jpg")}) {
    const Json missing = shot_request(harness, path, "tailbeacon://localhost");
    EXPECT_EQ(missing.at("status"), 404) << path;
    EXPECT_EQ(missing.at("bodyHex"), "") << path;
    EXPECT_EQ(missing.at("headers").at(0), Json::array({"Content-Type", "text/plain"})) << path;
    EXPECT_EQ(missing.at("headers").at(3), Json::array({"Cache-Control", "no-store"})) << path;
  }

  EXPECT_EQ(ask(harness, "review_shot", {{"id", id}, {"keep", true}}).at("answer"), nullptr);
  EXPECT_EQ(shot_request(harness, "/library/" + id, "tailbeacon://localhost").at("status"), 200);

  const fs::path copy = folders.home() / "Desktop" / "mine.png";
  fs::create_directories(copy.parent_path());
  // The dialog's result is handed over before the command that opens the dialog, so it is ready
  // when asked for.
  harness.send(Json{{"dialog", {{"paths", {copy.string()}}}}}.dump());
  EXPECT_EQ(ask(harness, "export_shot", {{"id", id}}).at("answer"), "mine.png");
  EXPECT_EQ(read_file(copy), bytes);
  // A dialog result without paths stands for a cancelled one: the answer is null, not an error.
  harness.send(R"({"dialog":{}})");
  EXPECT_EQ(ask(harness, "export_shot", {{"id", id}}).at("answer"), nullptr) << "cancelled";
  EXPECT_EQ(ask(harness, "export_shot", {{"id", "1"}}).at("error"), "no such screenshot");

  put(folders.home() / "not.png", "not a picture");
  put(folders.home() / "other.png", png_file(640, 480, 9, 9, 9));
  harness.send(
      Json{{"dialog",
            {{"paths", {(folders.home() / "other.png").string(), (folders.home() / "not.png").string()}}}}}
          .dump());
  // Two files were chosen and one is a picture. The other is left out of the count without failing
  // the import.
  EXPECT_EQ(ask(harness, "import_shots", {{"flight", nullptr}}).at("answer"), 1);

  EXPECT_EQ(ask(harness, "delete_shot", {{"id", id}}).at("answer"), nullptr);
  EXPECT_FALSE(fs::exists(folders.data() / "screenshots/library" / (id + ".png")));
  // The one left is the imported picture.
  EXPECT_EQ(ask(harness, "shots").at("answer").at("library").size(), 1u);
  harness.close_input();
  EXPECT_EQ(harness.wait(), 0);
}

}  // namespace
