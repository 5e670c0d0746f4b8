// The flight monitor's page against the real program: the harness with the monitor on (on the
// loopback address) and a fake X-Plane in flight, and Chromium on the monitor's link, driven by
// monitor_page.mjs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "fakes/xplane_peer.h"
#include "support/build_paths.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

// Datarefs in X-Plane's own units, metres and metres per second: 1066.8 m is 3500 ft above sea
// level, 609.6 m is 2000 ft above the ground, and 102.9 m/s is about 200 kt. The zero for
// onground_any goes with the stage "In the air" that the test expects on the page.
const std::map<std::string, float> kFlight = {
    {"sim/flightmodel/position/latitude", 47.4582f},  {"sim/flightmodel/position/longitude", 8.5555f},
    {"sim/flightmodel/position/elevation", 1066.8f},  {"sim/flightmodel/position/y_agl", 609.6f},
    {"sim/flightmodel/position/groundspeed", 102.9f}, {"sim/flightmodel/position/psi", 359.6f},
    {"sim/flightmodel/failures/onground_any", 0},     {"sim/aircraft/engine/acf_num_engines", 2},
    {"sim/version/xplane_internal_version", 121000},
};

// Tries the folders of PATH from left to right and returns the first one's file that may be
// executed. An unset PATH counts as empty and gives nullopt, as does a name that no folder holds.
std::optional<std::string> on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    // Without a colon left, find gives npos and substr takes the whole rest, so the last folder is
    // tried too. An empty entry leaves the bare name, which is looked for in the working
    // directory.
    const fs::path candidate = fs::path(rest.substr(0, colon)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
  }
  return std::nullopt;
}

// The harness's output read to its end on a thread of its own, so that it never waits on a full
// pipe while the browser works; it keeps the monitor's latest link. Going, it ends the harness's
// input, which quits it.
class Links {
 public:
  explicit Links(Process& harness)
      : harness_(harness), reader_([this, &harness] {
          while (auto text = harness.line()) {
            // With exceptions off, a line that isn't JSON comes back as discarded and is passed
            // over. A parse error thrown on this thread would end the whole test program.
            const Json line = Json::parse(*text, nullptr, false);
            if (line.is_discarded() || line.value("event", "") != "state") continue;
            const Json& monitor = line.at("payload").at("monitor");
            const std::lock_guard lock(mutex_);
            // The url may be something other than a string, and then the link seen before stays.
            if (monitor.at("url").is_string()) link_ = monitor.at("url").get<std::string>();
            // Set once and never cleared, so a later state that isn't flying doesn't undo it.
            if (line.at("payload").at("sim") == "flying") flying_ = true;
          }
        }) {}
  ~Links() {
    // This must come before the join: the reader leaves its loop when the harness's output ends,
    // which follows from its input ending. Joining first would wait for ever.
    harness_.close_input();
    reader_.join();
  }
  // The reader thread holds this object's address, so the object has to stay where it was made.
  Links(const Links&) = delete;
  Links& operator=(const Links&) = delete;

  // Returns a copy made under the lock, since the reader may replace the string at any moment.
  std::string link() {
    const std::lock_guard lock(mutex_);
    return link_;
  }
  bool flying() const { return flying_; }

 private:
  Process& harness_;
  std::mutex mutex_;
  std::string link_;
  std::atomic<bool> flying_ = false;
  // Declared last because members are built in order of declaration: the thread starts at once and
  // uses the mutex, the link and the flag, which must exist by then.
  std::thread reader_;
};

TEST(MonitorPageThroughTheHarness, ChromiumFollowsTheFlightListsTheLogbookAndLosesTheOldLink) {
  const auto node = on_path("node");
  const fs::path driver = source_dir() / "tests/e2e/monitor/monitor_page.mjs";
  const char* chromium = std::getenv("TBN_CHROMIUM");
  // TBN_CHROMIUM overrides the usual place of the browser. Whichever of the three is absent, the
  // test is skipped rather than failed.
  if (!node || ::access(chromium ? chromium : "/usr/bin/chromium", X_OK) != 0 ||
      !fs::exists(source_dir() / "app/node_modules/playwright-core")) {
    GTEST_SKIP() << "needs node, playwright-core and Chromium";
  }
  XplanePeer peer;
  ASSERT_TRUE(peer.bound());
  // The flight is set before the harness starts, so there are values to give from its first
  // question on.
  peer.set(kFlight);
  Folders folders;
  fs::create_directories(folders.data());
  fs::copy(source_dir() / "tests/fixtures/logbook/older-index/flights", folders.data() / "flights",
           fs::copy_options::recursive);
  fs::remove(folders.data() / "flights/current.json");

  Process harness({harness_path(), "--xplane=127.0.0.1:" + std::to_string(peer.port())}, folders,
                  {"TAILBEACON_MONITOR_LOCAL=1"});
  harness.send(R"({"window":"main","invoke":"set_monitor","args":{"on":true}})");
  std::string link;
  {
    // While this object lives, its thread is the reader of the harness's output, so the test reads
    // state through it alone. The block ends before the harness is waited for: the destructor
    // closes the input, and without that the wait below would have nothing to end it.
    Links links(harness);
    ASSERT_TRUE(XplanePeer::wait_until([&] { return links.flying() && !links.link().empty(); }));
    link = links.link();
    ASSERT_TRUE(link.starts_with("http://127.0.0.1:")) << link;

    // Declared after the links, so it is destroyed first, while the harness still serves the page.
    Process browser({*node, driver.string(), link}, folders);
    const auto flight = browser.json_line([](const Json& v) { return v.contains("flight"); });
    ASSERT_TRUE(flight) << read_file(folders.errors());
    EXPECT_EQ(flight->at("flight").at("stage"), "In the air");

    const auto logbook = browser.json_line([](const Json& v) { return v.contains("logbook"); });
    ASSERT_TRUE(logbook);
    EXPECT_EQ(logbook->at("logbook").size(), 3u) << logbook->dump();
    // The name is searched with its quotes, so a longer name that merely contains it doesn't
    // count.
    EXPECT_NE(logbook->at("asked").dump().find("\"logbook_entries\""), std::string::npos);

    const auto sharing = browser.json_line([](const Json& v) { return v.contains("sharing"); });
    ASSERT_TRUE(sharing);
    EXPECT_EQ(sharing->at("sharing").at("refusal"), "That's only in the app, on your PC");
    EXPECT_EQ(sharing->at("sharing").at("snackbar"),
              "Couldn't turn sharing on: That's only in the app, on your PC");
    EXPECT_EQ(sharing->at("sharing").at("asked"), 0);

    const auto errors = browser.json_line([](const Json& v) { return v.contains("errors"); });
    ASSERT_TRUE(errors);
    EXPECT_EQ(errors->at("errors"), Json::array());
    EXPECT_EQ(errors->at("failed"), Json::array());

    // A handshake with the driver: it says it is ready, the test has the link replaced, and "go"
    // is sent once the new one has been seen. Sent earlier, the driver could try the old link
    // while it still worked.
    ASSERT_TRUE(browser.line_with("new link"));
    harness.send(R"({"window":"main","invoke":"new_monitor_link","args":{}})");
    // Compares with the copy taken at the start, as the object's own link changes under the test.
    ASSERT_TRUE(XplanePeer::wait_until([&] { return links.link() != link; }));
    browser.send("go");
    const auto old = browser.json_line([](const Json& v) { return v.contains("oldLink"); });
    ASSERT_TRUE(old);
    EXPECT_EQ(old->at("oldLink"), Json::parse(R"({"page":404,"stream":404,"ask":404})"));
    EXPECT_EQ(browser.wait(), 0);
  }
  EXPECT_EQ(harness.wait(), 0);
}

}  // namespace
