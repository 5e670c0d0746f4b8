// The tray icon of the real program on a desktop with a window manager and a fake
// StatusNotifierWatcher on the test's own session bus: the item registers, its menu has its four
// entries, its title follows the State, and its entries are chosen the way a desktop's tray
// chooses them (dbusmenu's Event). The main window's close asks the pilot first, then hides to
// the tray; with no watcher left on the bus, it minimises instead.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "core/log.h"
#include "desktop/idle.h"
#include "fakes/fake_site.h"
#include "fakes/xplane_peer.h"
#include "net/site.h"
#include "platform/paths.h"
#include "platform/x11_cover.h"
#include "window/desktop.h"
#include "window/window_main.h"

// Last: Xlib's macros would clash with the names above.
#include "support/build_paths.h"
#include "window/x_desktop.h"

namespace {

using namespace tbn;
using namespace tbn::testing;

platform::GtkShell* the_shell = nullptr;
XplanePeer* the_xplane = nullptr;
Process* the_watcher = nullptr;
// Set when the page first reaches the program's commands.
app::App* the_app = nullptr;

void attach_probes(app::Commands& commands) {
  if (commands.attached("import_flights")) return;
  commands.async("import_flights", {"on"}, [](app::App& app, bool) -> boost::asio::awaitable<void> {
    the_app = &app;
    co_return;
  });
}

const std::string invoke = "window.__TAILBEACON__.core.invoke";

// What the watcher answers to `command`.
Json watcher(const std::string& command) {
  the_watcher->send(command);
  return the_watcher->json_line([](const Json&) { return true; }).value_or(Json{{"error", "no answer"}});
}

std::string title() {
  return watcher("look").value("title", "");
}

// The menu's entries as (label, type, toggle state).
std::vector<std::tuple<std::string, std::string, int>> entries() {
  std::vector<std::tuple<std::string, std::string, int>> found;
  const Json menu = watcher("menu");
  for (const auto& e : menu.value("menu", Json::array()))
    found.emplace_back(e.value("label", ""), e.value("type", ""), e.value("state", -1));
  return found;
}

int sharing_mark() {
  for (const auto& [label, type, state] : entries()) {
    if (label == "Sharing") return state;
  }
  return -1;
}

void choose(const std::string& label) {
  const Json chosen = watcher("event " + label);
  ASSERT_EQ(chosen.value("event", ""), label) << chosen.dump();
}

// The window manager's close button on the main window: WM_DELETE_WINDOW.
void ask_to_close(std::uint64_t window) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
}

class Tray : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(wait_for_page_at(*the_shell, "main", "index.html"));
    ASSERT_TRUE(
        evaluate(*the_shell, "main", "await " + invoke + "('import_flights', {on: true}); return true;").ok);
    ASSERT_TRUE(eventually([] { return the_app != nullptr; }));
    main_window_ = the_shell->x11_window("main");
    ASSERT_TRUE(main_window_);
    reader_ = platform::X11Cover::open().release();
    ASSERT_NE(reader_, nullptr);
    ASSERT_TRUE(eventually([] { return !watcher("items").value("items", Json::array()).empty(); }))
        << "the item registered with the watcher";
  }
  static void TearDownTestSuite() { delete reader_; }

  // Whether the main window is mapped and not minimised, as the X server has it.
  static bool up() { return reader_->check(*main_window_).up; }
  static bool hidden() { return idle::idle_of(*the_app).hidden; }

  static inline std::optional<std::uint64_t> main_window_;
  static inline platform::X11Cover* reader_ = nullptr;
};

TEST_F(Tray, TheItemRegistersWithItsFourEntries) {
  EXPECT_TRUE(eventually([] { return the_shell->tray_hosted(); }));
  const auto menu = entries();
  ASSERT_EQ(menu.size(), 4u) << watcher("menu").dump();
  EXPECT_EQ(std::get<0>(menu[0]), "Show Tailbeacon");
  EXPECT_EQ(std::get<0>(menu[1]), "Sharing");
  EXPECT_EQ(std::get<1>(menu[2]), "separator");
  EXPECT_EQ(std::get<0>(menu[3]), "Quit");
  EXPECT_EQ(watcher("menu")["menu"][1].value("toggle", ""), "checkmark");
  EXPECT_EQ(watcher("look").value("status", ""), "Active");
}

TEST_F(Tray, TheTitleFollowsTheStateAndSharingIsSwitchedFromTheMenu) {
  EXPECT_TRUE(eventually([] { return title() == "Tailbeacon \u00b7 Waiting for the sim"; })) << title();
  EXPECT_EQ(sharing_mark(), 1);

  the_xplane->answer(true);
  EXPECT_TRUE(eventually([] { return title() == "Tailbeacon \u00b7 Sharing live, 2 watching"; })) << title();

  choose("Sharing");
  EXPECT_TRUE(eventually([] { return title() == "Tailbeacon \u00b7 Sharing off"; })) << title();
  EXPECT_EQ(sharing_mark(), 0);
  EXPECT_TRUE(wait_for_page(*the_shell, "main",
                            "const s = await " + invoke + "('get_state'); return s.sharing === false;"));

  choose("Sharing");
  EXPECT_TRUE(eventually([] { return title() == "Tailbeacon \u00b7 Sharing live, 2 watching"; })) << title();
  EXPECT_EQ(sharing_mark(), 1);
}

const std::string closing_question =
    "return [...document.querySelectorAll('dialog[open] .m3-dialog-headline')]"
    ".some((h) => h.textContent === 'Still running in the tray');";

TEST_F(Tray, TheFirstCloseAsksThenHidesToTheTrayAndShowBringsTheWindowBack) {
  const auto told = platform::data_dir().value() / "tray.json";
  ASSERT_FALSE(std::filesystem::exists(told));
  log::Capture log;
  ask_to_close(*main_window_);
  ASSERT_TRUE(wait_for_page(*the_shell, "main", closing_question));
  EXPECT_TRUE(up()) << "the window stays until the pilot answers";
  EXPECT_FALSE(std::filesystem::exists(told));

  ASSERT_TRUE(evaluate(*the_shell, "main", R"JS(
    const buttons = document.querySelectorAll('dialog[open] .m3-dialog-actions button');
    [...buttons].find((b) => b.textContent === 'Got it').click();
    return true;
  )JS")
                  .ok);
  ASSERT_TRUE(eventually([&] { return log.contains("idle: the main window's page hidden (to the tray)"); }));
  EXPECT_EQ(read_file(told), R"({"told":true})");
  // Hidden, not minimised: the watcher shows the tray.
  ASSERT_TRUE(eventually([] { return !up(); }));
  EXPECT_EQ(the_shell->is_visible("main"), false);
  EXPECT_EQ(the_shell->is_minimised("main"), false);
  ASSERT_TRUE(eventually(&Tray::hidden));

  choose("Show Tailbeacon");
  EXPECT_TRUE(eventually([&] { return log.contains("idle: the main window's page shown (the tray)"); }));
  EXPECT_TRUE(eventually(&Tray::up));
  EXPECT_TRUE(wait_for_page(*the_shell, "main", "return document.visibilityState === 'visible';"));
  EXPECT_TRUE(eventually([] { return !hidden(); }));
}

TEST_F(Tray, WithNoWatcherTheCloseMinimisesTheWindowInstead) {
  ASSERT_TRUE(eventually(&Tray::up));
  the_watcher->close_input();
  ASSERT_EQ(the_watcher->wait(), 0);
  ASSERT_TRUE(eventually([] { return !the_shell->tray_hosted(); }));
  log::Capture log;
  ask_to_close(*main_window_);
  ASSERT_TRUE(eventually([&] { return log.contains("idle: the main window's page hidden (to the tray)"); }));
  EXPECT_TRUE(log.contains("tray: nothing on this desktop shows the tray icon"));
  EXPECT_TRUE(eventually([] { return the_shell->is_minimised("main") == true; }));
  EXPECT_EQ(the_shell->is_visible("main"), true) << "minimised, not hidden: the taskbar still has it";
  EXPECT_FALSE(up());
  EXPECT_TRUE(eventually(&Tray::hidden));
  EXPECT_EQ(evaluate(*the_shell, "main", closing_question).value(), false) << "the pilot was told before";
}

}  // namespace

int main(int argc, char** argv) {
  // The accessibility bus isn't under test, and its start on a busy machine holds up the session bus.
  ::setenv("NO_AT_BRIDGE", "1", 1);
  // A desktop of its own: openbox, and a watcher that shows tray items.
  Folders beside;
  WindowManager window_manager(beside);
  if (!window_manager.ready()) return 1;
  Process watcher({(source_dir() / "tests/fakes/sni_watcher.py").string()}, beside, desktop_environment());
  if (!watcher.json_line([](const Json& line) { return line.value("ready", false); })) return 1;
  the_watcher = &watcher;

  // The site hands out a code and says two pilots watch.
  FakeSite site;
  if (!site.listening()) return 1;
  site.otherwise("/api/link", FakeSite::Answer::json(200, R"({"code":"ABCDEF","token":"tok-tray"})"));
  site.otherwise("/api/push", FakeSite::Answer::json(200, R"({"viewers":2})"));
  return run_window_tests(argc, argv, the_shell, attach_probes,
                          [&site](platform::GtkShell&, XplanePeer& xplane) {
                            the_xplane = &xplane;
                            net::set_site_url(site.base() + "/");
                            set_cook_strait_flight(xplane);
                          });
}
