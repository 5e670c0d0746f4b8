/*
 * Checks the tray icon's tooltip and what closing, hiding and showing the main window do. The
 * tooltip text is first tested as a plain function of the state, then through the store, whose
 * updates reach the tray by way of the registered refresher. The closing tests turn on the "told"
 * flag in tray.json: without it a close asks the page, with it the window hides at once. Requests,
 * events and tray looks are gathered by sinks on the headless shell, and the tests run its pending
 * work before reading them.
 */
#include "desktop/tray.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/state.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/runtime.h"
#include "desktop/idle.h"
#include "platform/headless_shell.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

namespace tbn::tray {
namespace {

namespace fs = std::filesystem;
using platform::HeadlessShell;
using platform::WindowRequest;
using state::ServerStatus;
using state::SimStatus;

TEST(TrayTooltip, FollowsSharingTheSimTheSiteAndTheViewers) {
  struct Case {
    bool sharing;
    SimStatus sim;
    ServerStatus server;
    std::uint32_t viewers;
    std::string text;
  };
  // The rows fix the order of precedence. Sharing off hides everything else, then a sim that isn't
  // flying wins over the server's status (closed and offline still reads as waiting for the sim),
  // then a server that isn't online. The viewer count shows just in the live case and is left out
  // at 0; the largest 32-bit count must print whole.
  const std::vector<Case> cases = {
      {false, SimStatus::flying, ServerStatus::online, 5, "Tailbeacon · Sharing off"},
      {true, SimStatus::menu, ServerStatus::online, 0, "Tailbeacon · Waiting for the sim"},
      {true, SimStatus::closed, ServerStatus::offline, 3, "Tailbeacon · Waiting for the sim"},
      {true, SimStatus::flying, ServerStatus::online, 0, "Tailbeacon · Sharing live"},
      {true, SimStatus::flying, ServerStatus::online, 1, "Tailbeacon · Sharing live, 1 watching"},
      {true, SimStatus::flying, ServerStatus::online, 2, "Tailbeacon · Sharing live, 2 watching"},
      {true, SimStatus::flying, ServerStatus::online, 4294967295u,
       "Tailbeacon · Sharing live, 4294967295 watching"},
      {true, SimStatus::flying, ServerStatus::offline, 2, "Tailbeacon · Connecting to the site"},
      {true, SimStatus::flying, ServerStatus::connecting, 0, "Tailbeacon · Connecting to the site"},
  };
  for (const Case& c : cases) {
    state::State s;
    s.sharing = c.sharing;
    s.sim = c.sim;
    s.server = c.server;
    s.viewers = c.viewers;
    EXPECT_EQ(tray_tooltip(s), (TrayLook{c.sharing, c.text})) << c.text;
  }
}

// Builds a working tray around a headless shell, with the data folder moved into a temporary
// directory so that tray.json never touches the user's own.
class TrayTest : public ::testing::Test {
 protected:
  TrayTest() {
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    shell.open_window("main");
    // The sinks are in place before build_tray, so whatever it sends is recorded as well.
    shell.set_event_sink([this](const HeadlessShell::Event& event) { events.push_back(event); });
    shell.set_request_sink([this](const std::string& window, WindowRequest request) {
      // Requests to other windows are dropped here; a test that cares about the panel installs its
      // own sink.
      if (window == "main") requests.push_back(request);
    });
    shell.set_tray_sink([this](const HeadlessShell::TrayLook& look) { looks.push_back(look); });
    // This pointer is the link from a state change to the tray: without it, store updates would
    // leave the tooltip as it was.
    app.manage<state::Store>().set_tooltip_refresher(&refresh_tray_tooltip);
    build_tray(app);
  }
  ~TrayTest() override { ::unsetenv("XDG_DATA_HOME"); }

  fs::path settings() { return *platform::data_dir() / "tray.json"; }
  void write_settings(const std::string& text) {
    // The data folder doesn't exist in a fresh home, and an ofstream doesn't create missing
    // folders.
    fs::create_directories(settings().parent_path());
    std::ofstream(settings()) << text;
  }
  std::string read_settings() {
    std::ifstream in(settings());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void close_main() {
    on_main_close_requested(app);
    shell.run_pending();
  }

  testing::TempDir home;
  log::Capture capture;
  HeadlessShell shell;
  FakeClock clock;
  Runtime runtime{1, 1};
  // Declared after the shell, runtime and clock because it is built from them, and so it is also
  // destroyed before them.
  app::App app{shell, runtime, clock};
  std::vector<HeadlessShell::Event> events;
  std::vector<WindowRequest> requests;
  std::vector<HeadlessShell::TrayLook> looks;
};

TEST_F(TrayTest, RefreshHandsTheTrayOnlyAChangedLook) {
  auto& store = app.state<state::Store>();
  store.update(app, [](state::State& s) { s.sharing = false; });
  shell.run_pending();
  ASSERT_FALSE(looks.empty());
  EXPECT_EQ(looks.back(), (HeadlessShell::TrayLook{"Tailbeacon · Sharing off", {{"sharing", false}}}));
  // Counting from here leaves out the looks sent by the build and the first update.
  const auto shown = looks.size();

  // The viewer count does feed the tooltip, but with sharing off the text stays "Sharing off", so
  // the look is equal to the last one and isn't sent again.
  store.update(app, [](state::State& s) {
    s.viewers = 9;
    s.simName = "X-Plane";
  });
  shell.run_pending();
  EXPECT_EQ(looks.size(), shown) << "a change keeping the four fields posts nothing";

  store.update(app, [](state::State& s) {
    s.sharing = true;
    s.sim = SimStatus::flying;
    s.server = ServerStatus::online;
  });
  shell.run_pending();
  ASSERT_GT(looks.size(), shown);
  // The 9 viewers set while sharing was off turn up now, since the store kept them.
  EXPECT_EQ(looks.back(),
            (HeadlessShell::TrayLook{"Tailbeacon · Sharing live, 9 watching", {{"sharing", true}}}));
}

TEST_F(TrayTest, UntilToldAClosePutsTheWindowForwardAndAsksThePage) {
  // A missing file (the empty string), a false flag, an absent key and unreadable text all count
  // as not told, so damage to the file leads to the question being asked rather than to a window
  // vanishing unexplained.
  const std::vector<std::string> not_told = {"", R"({"told":false})", "{}", R"({"other":true})", "not json"};
  for (const std::string& text : not_told) {
    // Clears the file left by the previous round; otherwise the empty case would read the old text
    // instead of finding no file.
    fs::remove_all(home.path());
    if (!text.empty()) write_settings(text);
    events.clear();
    requests.clear();
    close_main();
    ASSERT_EQ(events.size(), 1u) << text;
    EXPECT_EQ(events[0], (HeadlessShell::Event{"main", "closing", "null"})) << text;
    // The order matters to the comparison: the window is restored and shown before it is given the
    // focus.
    EXPECT_EQ(requests, (std::vector<WindowRequest>{WindowRequest::unminimise, WindowRequest::show,
                                                    WindowRequest::focus}))
        << text;
    EXPECT_FALSE(idle::main_hidden(app)) << text;
  }
}

TEST_F(TrayTest, HideToTrayRemembersAndTheNextCloseHidesAtOnce) {
  hide_to_tray(app);
  shell.run_pending();
  // Hiding is what writes the flag, and the later close in this test depends on it.
  EXPECT_EQ(read_settings(), R"({"told":true})");
  EXPECT_EQ(requests, std::vector<WindowRequest>{WindowRequest::hide});
  EXPECT_TRUE(capture.contains("idle: the main window's page hidden (to the tray)"));
  EXPECT_TRUE(idle::main_hidden(app));

  on_tray_menu(app, "show");
  shell.run_pending();
  EXPECT_TRUE(capture.contains("idle: the main window's page shown (the tray)"));
  EXPECT_FALSE(idle::main_hidden(app));

  // Drops the hide and show requests so far, so that what follows comes from the close alone.
  requests.clear();
  events.clear();
  close_main();
  EXPECT_EQ(requests, std::vector<WindowRequest>{WindowRequest::hide});
  // No "closing" event this time: the page isn't asked once the flag is stored.
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(idle::main_hidden(app));
}

TEST_F(TrayTest, WhereNothingShowsTheTrayHidingMinimisesAndSaysSoOnce) {
  shell.set_tray_hosted(false);
  hide_to_tray(app);
  // hide_to_tray has already stored the flag, so this close goes straight to hiding, which here
  // means a second minimise.
  close_main();
  shell.run_pending();
  EXPECT_EQ(requests, (std::vector<WindowRequest>{WindowRequest::minimise, WindowRequest::minimise}));
  std::size_t said = 0;
  for (const auto& record : capture.records())
    if (record.text.starts_with("tray: nothing on this desktop shows the tray icon")) ++said;
  // Two minimises but one log line: the notice isn't repeated for each hide.
  EXPECT_EQ(said, 1u);
  // A minimised window counts as hidden for the idle code, just as one in the tray does.
  EXPECT_TRUE(idle::main_hidden(app));
}

TEST_F(TrayTest, ShowBringsThePanelUpWithoutTheFocus) {
  shell.open_window("panel", false);
  std::vector<std::pair<std::string, WindowRequest>> all;
  // Replaces the fixture's sink, which would drop the panel's requests.
  shell.set_request_sink(
      [&](const std::string& window, WindowRequest request) { all.emplace_back(window, request); });
  on_tray_menu(app, "show");
  // An unknown menu id must add no requests, which the exact list below confirms.
  on_tray_menu(app, "nothing");
  shell.run_pending();
  const std::vector<std::pair<std::string, WindowRequest>> expected = {
      {"main", WindowRequest::unminimise},
      {"main", WindowRequest::show},
      {"main", WindowRequest::focus},
      {"panel", WindowRequest::unminimise},
      {"panel", WindowRequest::show_inactive}};
  EXPECT_EQ(all, expected);
  EXPECT_TRUE(shell.visible("panel"));
  EXPECT_FALSE(*shell.is_active("panel"));
}

}  // namespace
}  // namespace tbn::tray
