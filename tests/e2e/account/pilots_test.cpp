// Other pilots' planes and the pilots on the site through the harness against the fake site, with
// a throwaway keyring (the link keeps its token there) and a recording xdg-open first on PATH.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fakes/fake_site.h"
#include "support/build_paths.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

// Each of the first three planes has its own reason to be dropped: it is marked as mine, it bears
// the link's own code, or its latitude is a string. ZZZZZZ is kept although it lies at 0,0, but
// its unknown kind becomes null. The blog title is padded to show that it gets trimmed.
constexpr std::string_view kPlanes =
    R"({"planes":[{"mine":true,"lat":1,"lon":1},{"code":"QWERTY","lat":1,"lon":1},)"
    R"({"code":"ABCDEF","lat":"1","lon":2},{"code":"ZZZZZZ","lat":0,"lon":0,"kind":"x"}],)"
    R"("debrief":2026,"blog":{"id":"p0123456789ab","slug":"hello-world","title":"  Hi there  ","t":5}})";
// The blog entry as the State should show it, with the title's outer spaces gone.
constexpr std::string_view kBlog = R"({"id":"p0123456789ab","slug":"hello-world","title":"Hi there","t":5})";

// Runs the harness against the fake site with PATH changed, so that pages it opens are written to
// a file instead of reaching a browser. The site's answer about planes is switched by a flag while
// the harness runs.
class PilotsThroughTheHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folders.share_session_bus()) << "run under the keyring wrapper";
    ASSERT_TRUE(site.listening());
    fs::create_directories(folders.data());
    const fs::path bin = folders.run() / "bin";
    fs::create_directory(bin);
    // The script appends its first argument as a line of its own, so several openings add up in
    // one file.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_file().string()
                                    << "'\n";
    // Without the execute permission the script couldn't be run as a command.
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    // This code must match the QWERTY plane in kPlanes, which is dropped as the pilot's own
    // because of it.
    site.otherwise("/api/link", FakeSite::Answer::json(200, R"({"code":"QWERTY","token":"tok-pilots"})"));
    site.otherwise("/api/push", FakeSite::Answer::json(200, R"({"viewers":0})"));
    // Until the test has seen the link's code, the site has no planes to tell of.
    site.respond("/api/planes", [this](const FakeSite::Request&) {
      // The flag is read at each request, so flipping it changes what the next cycle gets without
      // setting up the route again.
      return FakeSite::Answer::json(200, answering_planes ? std::string(kPlanes) : std::string("{}"));
    });
  }
  // The environment belongs to the whole test process, so the change must not leak into the tests
  // that run after this one.
  void TearDown() override { ::setenv("PATH", path.c_str(), 1); }

  fs::path opened_file() const { return folders.run() / "opened.txt"; }
  fs::path pilots_json() const { return folders.data() / "pilots.json"; }
  Process harness() { return Process({harness_path(), "--site=" + site.base()}, folders); }

  // The planes poller's wake-up: the main window out of sight and back.
  static void wake_planes(Process& process) {
    process.send(R"({"window":"main","event":"minimise"})");
    process.send(R"({"window":"main","event":"restore"})");
  }
  // Reads lines up to a "state" event that `wanted` accepts, keeping every event on the way.
  std::optional<Json> event_when(Process& process, const std::function<bool(const Json&)>& wanted) {
    auto line = process.json_line([&](const Json& l) {
      if (l.value("event", "") != "state" || l.value("window", "") != "main") return false;
      // Stored before `wanted` is asked, so the accepted event is itself the last element of
      // `events`.
      events.push_back(l.at("payload"));
      return wanted(l.at("payload"));
    });
    if (!line) return std::nullopt;
    return line->at("payload");
  }
  // The pilots section with the planes put back from the State's parts, where they travel.
  static Json with_planes(const Json& state) {
    // Needs a State that carries the planes: `at` throws if its parts lack them, as they do in an
    // event sent while the list is unchanged.
    Json pilots = state.at("pilots");
    pilots["planes"] = state.at("parts").at("planes");
    return pilots;
  }
  // Gives an empty list while the file doesn't exist yet, so it can be polled before the first
  // page has been opened.
  std::vector<std::string> opened() const {
    std::vector<std::string> lines;
    std::ifstream in(opened_file());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Initialised when the fixture is constructed, before SetUp changes PATH, so it holds the value
  // to restore.
  const std::string path = std::getenv("PATH");
  FakeSite site;
  Folders folders;
  std::atomic<bool> answering_planes{false};
  std::vector<Json> events;
};

TEST_F(PilotsThroughTheHarness, PlanesOfOtherPilotsReachTheStateOnlyWhenTheyChange) {
  Process process = harness();
  // The code has to be known before any planes arrive, or the harness couldn't tell that QWERTY is
  // its own plane.
  ASSERT_TRUE(event_when(process, [](const Json& s) { return s.value("code", Json()) == "QWERTY"; }));
  const auto asked = site.requests_to("/api/planes").size();
  answering_planes = true;
  wake_planes(process);
  // The version counts changes of the list: 1 for the first planes, 2 once they are gone. The "{}"
  // answers before that leave it alone.
  const auto first = event_when(process, [](const Json& s) { return s.at("pilots").at("version") == 1; });
  ASSERT_TRUE(first);
  EXPECT_GT(site.requests_to("/api/planes").size(), asked);
  EXPECT_EQ(with_planes(*first).dump(),
            R"({"shown":"everyone","planes":[{"code":"ZZZZZZ","lat":0,"lon":0,"kind":null}],)"
            R"("version":1,"debrief":2026,"blog":)" +
                std::string(kBlog) + "}");
  const auto full = state_of(process);
  ASSERT_TRUE(full);
  // A State asked for outright carries the planes as well, though events leave them out when
  // unchanged.
  EXPECT_EQ(with_planes(*full), with_planes(*first));

  // The next cycles come on their own: the same answer, then one without planes.
  const std::size_t seen = events.size();
  const auto before = site.requests_to("/api/planes").size();
  // Lets a cycle with the same planes reach the site before the answer is switched, so there is an
  // unchanged list to check on below.
  ASSERT_TRUE(FakeSite::wait_until([&] { return site.requests_to("/api/planes").size() > before; }));
  answering_planes = false;
  const auto emptied = event_when(process, [](const Json& s) { return s.at("pilots").at("version") == 2; });
  ASSERT_TRUE(emptied);
  // The "{}" answer empties the planes, but the debrief year and the blog entry stay as last told.
  EXPECT_EQ(
      with_planes(*emptied).dump(),
      R"({"shown":"everyone","planes":[],"version":2,"debrief":2026,"blog":)" + std::string(kBlog) + "}");
  // Stops one short of the end, because the last event is the accepted one and rightly carries the
  // emptied list. With `seen` at 3 and five events stored, only index 3 is checked.
  for (std::size_t i = seen; i + 1 < events.size(); ++i)
    EXPECT_FALSE(events[i].at("parts").contains("planes")) << "the unchanged list went out again";
  process.send(R"({"quit":true})");
  EXPECT_EQ(process.wait(), 0);
}

TEST_F(PilotsThroughTheHarness, TheChoiceIsSavedWithoutAskingForPlanesAndReadAtTheStart) {
  // A file with the "show" member is understood too: false is read as "you".
  std::ofstream(pilots_json()) << R"({"show":false})";
  {
    Process process = harness();
    ASSERT_TRUE(state_when(process, [](const Json& s) { return s.at("pilots").at("shown") == "you"; }));
    // The poller asks once at the start and then not for ten seconds.
    ASSERT_TRUE(FakeSite::wait_until([&] { return !site.requests_to("/api/planes").empty(); }));
    // Counted after the request made at the start, so that one can't be mistaken for a request
    // caused by the choice.
    const auto asked = site.requests_to("/api/planes").size();
    EXPECT_EQ(ask(process, "set_pilots_shown", {{"who", "friends"}}).at("answer"), nullptr);
    EXPECT_EQ(read_file(pilots_json()), R"({"shown":"friends"})");
    EXPECT_EQ(state_of(process)->at("pilots").at("shown"), "friends");
    EXPECT_EQ(site.requests_to("/api/planes").size(), asked);
    // The names are matched with their case, and a refused one must leave both the saved file and
    // the choice as they were.
    const Json refused = ask(process, "set_pilots_shown", {{"who", "Friends"}});
    EXPECT_NE(refused.value("error", "").find("unknown variant `Friends`"), std::string::npos)
        << refused.dump();
    EXPECT_EQ(read_file(pilots_json()), R"({"shown":"friends"})");
    process.send(R"({"quit":true})");
    EXPECT_EQ(process.wait(), 0);
  }
  // A name that isn't known makes the harness start with "everyone" and move the file aside with
  // its content unchanged, so nothing the pilot had is overwritten.
  std::ofstream(pilots_json()) << R"({"shown":"nobody"})";
  Process process = harness();
  ASSERT_TRUE(state_of(process));
  EXPECT_EQ(state_of(process)->at("pilots").at("shown"), "everyone");
  EXPECT_FALSE(fs::exists(pilots_json()));
  EXPECT_EQ(read_file(folders.data() / "pilots.bad.json"), R"({"shown":"nobody"})");
  process.send(R"({"quit":true})");
  EXPECT_EQ(process.wait(), 0);
}

TEST_F(PilotsThroughTheHarness, FlightsSearchAndPagesOnTheSite) {
  site.queue("/api/flight/QWERTY", FakeSite::Answer::json(404, R"({"error":"no such flight"})"));
  // The body holds a pilot, but the status is 500: the search must ignore the body and answer with
  // empty lists, not with an error.
  site.queue("/api/search", FakeSite::Answer::json(500, R"({"pilots":[{"handle":"kea"}]})"));
  Process process = harness();
  // Five letters are too few for a code, so the command refuses before any request is made.
  EXPECT_EQ(ask(process, "pilot_flight", {{"code", "ABCDE"}}).value("error", ""), "not a code");
  EXPECT_TRUE(site.requests_to("/api/flight/ABCDE").empty());
  EXPECT_EQ(ask(process, "pilot_flight", {{"code", "QWERTY"}}).value("error", ""), "No such flight");
  EXPECT_EQ(ask(process, "find_on_site", {{"query", "  é b  "}}).at("answer").dump(),
            R"({"pilots":[],"flights":[]})");
  ASSERT_EQ(site.requests_to("/api/search").size(), 1u);
  // The outer spaces are trimmed before encoding; é becomes its two UTF-8 bytes, %C3%A9, and the
  // inner space %20.
  EXPECT_EQ(site.requests_to("/api/search")[0].target, "/api/search?q=%C3%A9%20b");

  // The first six must open nothing: a capital letter, a page that isn't offered, a path with
  // "..", a doubled hyphen, the bare root and an empty path. They still answer null like the last
  // three, so only the recorded openings tell them apart.
  const std::vector<std::string> paths = {"/Leaderboards",
                                          "/admin/",
                                          "/code/../admin",
                                          "/blog/a--b",
                                          "/",
                                          "",
                                          "/leaderboards?period=30d&scope=friends",
                                          "/@ab_1/debrief/2026",
                                          "/blog/hello-world"};
  for (const auto& page : paths)
    EXPECT_EQ(ask(process, "open_on_site", {{"path", page}}).at("answer"), nullptr);
  const std::vector<std::string> wanted = {site.base() + "/leaderboards?period=30d&scope=friends",
                                           site.base() + "/@ab_1/debrief/2026",
                                           site.base() + "/blog/hello-world"};
  // The answers don't wait for the script to have written its line, hence the polling.
  ASSERT_TRUE(FakeSite::wait_until([&] { return opened().size() >= wanted.size(); }));
  process.send(R"({"quit":true})");
  EXPECT_EQ(process.wait(), 0);
  auto got = opened();
  // Both lists are sorted because the scripts may finish in another order than the calls.
  // Comparing them whole also catches a page that should not have been opened.
  std::sort(got.begin(), got.end());
  auto sorted = wanted;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(got, sorted);
}

}  // namespace
