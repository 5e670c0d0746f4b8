// The windows' look and place on a desktop with a window manager: a window opened in the light
// theme is never drawn dark, the popped-out panel comes back where the pilot left it, and the
// native maximise button over the main page hovers and maximises under a real pointer.
#include "desktop/windows.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "app/state.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "desktop/panel.h"
#include "platform/picture.h"
#include "program/startup.h"
#include "support/temp_dir.h"
#include "window/desktop.h"

// Last: Xlib's macros would clash with the names above.
#include "support/build_paths.h"
#include "window/x_desktop.h"

namespace {

using namespace tbn;
using namespace tbn::testing;

platform::GtkShell* the_shell = nullptr;
app::App* the_app = nullptr;
Folders* the_folders = nullptr;

// What the screen shows at (x, y) of the window's inside, once the window is viewable; none before.
std::optional<std::array<int, 3>> pixel(std::uint64_t window, int x, int y) {
  const auto area = on_screen_area(window, x, y, 1, 1);
  if (!area) return std::nullopt;
  return std::array<int, 3>{area->pixels[0], area->pixels[1], area->pixels[2]};
}

bool xdotool(const std::vector<std::string>& args) {
  return tbn::testing::xdotool(args, *the_folders);
}

Evaluation in_page(std::string_view window, const std::string& body) {
  return evaluate(*the_shell, window, body);
}

class Desktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wait_for_page_at(*the_shell, "main", "index.html")); }
};

TEST_F(Desktop, ASummaryOpenedInTheLightThemeIsNeverDrawnDark) {
  // The pilot picks the light theme in the main window's settings.
  ASSERT_TRUE(
      in_page("main", "const t = await import('./theme.js'); await t.setTheme('light'); return true;").ok);
  ASSERT_TRUE(eventually([] { return windows::current_theme(*the_app).choice == "light"; }));
  // Nothing of the program's lies under the summary: what it shows is its own or the bare screen.
  const auto main = the_shell->x11_window("main");
  ASSERT_TRUE(main);
  ASSERT_TRUE(xdotool({"windowminimize", std::to_string(*main)}));
  ASSERT_TRUE(eventually([] { return the_shell->is_minimised("main") == true; }));
  ASSERT_TRUE(windows::open_summary(*the_app, "20260305-141500").ok());

  // Every frame read while it opens is unpainted (black) or light; the dark theme's colour never.
  std::optional<std::uint64_t> summary;
  std::vector<std::array<int, 3>> frames;
  ASSERT_TRUE(eventually([&] {
    if (!summary) summary = the_shell->x11_window("summary");
    if (!summary) return false;
    if (auto seen = pixel(*summary, 8, 600)) frames.push_back(*seen);
    return !frames.empty() && frames.back()[0] > 200 &&
           in_page("summary", "return document.readyState === 'complete';").value() == true;
  }));
  for (const auto& f : frames)
    EXPECT_TRUE(f == (std::array<int, 3>{0, 0, 0}) || f[0] > 200) << f[0] << "," << f[1] << "," << f[2];
  const auto drawn = pixel(*summary, 8, 600);
  ASSERT_TRUE(drawn);
  EXPECT_GT((*drawn)[0] + (*drawn)[1] + (*drawn)[2], 600) << "the page itself draws light";

  const std::filesystem::path png = artefacts_dir() / "summary-light.png";
  std::filesystem::create_directories(png.parent_path());
  EXPECT_TRUE(snapshot(*the_shell, "summary", png));
  EXPECT_TRUE(the_shell->close_window("summary"));
  ASSERT_TRUE(
      in_page("main", "const t = await import('./theme.js'); await t.setTheme('dark'); return true;").ok);
  ASSERT_TRUE(eventually([] { return windows::current_theme(*the_app).choice == "dark"; }));
  ASSERT_TRUE(xdotool({"windowactivate", std::to_string(*main)}));
  ASSERT_TRUE(eventually([] { return the_shell->is_minimised("main") == false; }));
}

TEST_F(Desktop, ThePanelComesBackWhereThePilotMovedIt) {
  ASSERT_TRUE(panel::open_panel(*the_app).ok());
  std::optional<std::uint64_t> window;
  ASSERT_TRUE(eventually([&] {
    return (window = the_shell->x11_window("panel")).has_value() && the_shell->is_visible("panel") == true;
  }));
  ASSERT_TRUE(xdotool({"windowmove", std::to_string(*window), "333", "122"}));
  ASSERT_TRUE(eventually([&] {
    return panel::panel_state(*the_app).at == std::array<std::int32_t, 2>{333, 122};
  }));
  const auto size = panel::panel_state(*the_app).size;
  // The program's end: its place kept with the panel out, the window gone with the program.
  panel::save_panel_state(*the_app);
  EXPECT_TRUE(the_shell->close_window("panel"));
  ASSERT_TRUE(eventually([] { return !the_shell->has_window("panel"); }));

  // The next start, on the same desktop: a program of its own that reads panel.json.
  Runtime runtime(1, 1);
  app::App next(*the_shell, runtime, real_clock());
  panel::setup_panel(next);
  ASSERT_TRUE(eventually([&] { return (window = the_shell->x11_window("panel")).has_value(); }));
  ASSERT_TRUE(eventually([&] {
    const auto at = the_shell->outer_position("panel");
    return at && *at == platform::PhysicalPoint{333, 122};
  })) << "at "
      << the_shell->outer_position("panel").value_or(platform::PhysicalPoint{}).y;
  EXPECT_EQ(panel::panel_state(next).size, size);
  EXPECT_TRUE(the_shell->close_window("panel"));
  runtime.stop();
}

TEST_F(Desktop, ThePointerOverTheMaximiseButtonHoversOnceAndAClickMaximisesAndRestores) {
  ASSERT_TRUE(in_page("main", R"JS(
    window.hovers = [];
    await window.__TAILBEACON__.event.listen("max-hover", (e) => window.hovers.push(e.payload));
    return true;)JS")
                  .ok);
  const auto main = the_shell->x11_window("main");
  ASSERT_TRUE(main);
  const auto rect = in_page("main", R"JS(
    const r = document.getElementById("win-max").getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];)JS");
  ASSERT_TRUE(rect.ok) << rect.text;
  const auto origin = on_screen(*main);
  ASSERT_TRUE(origin);
  const int x = (*origin)[0] + rect.value()[0].get<int>(), y = (*origin)[1] + rect.value()[1].get<int>();
  const auto hovers = [] { return in_page("main", "return window.hovers;").value(); };

  ASSERT_TRUE(xdotool({"mousemove", std::to_string(x - 200), std::to_string(y + 300)}));
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(x), std::to_string(y)}));
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(x + 3), std::to_string(y + 2)}));
  ASSERT_TRUE(eventually([&] { return hovers() == nlohmann::json::array({true}); })) << hovers().dump();
  EXPECT_EQ(
      in_page("main", "return document.getElementById('win-max').classList.contains('hovered');").value(),
      true);
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(x - 200), std::to_string(y + 300)}));
  ASSERT_TRUE(eventually([&] {
    return hovers() == nlohmann::json::array({true, false});
  })) << hovers().dump();

  const auto maximised = [] {
    return in_page("main", "return await window.__TAILBEACON__.window.getCurrentWindow().isMaximized();")
        .value();
  };
  ASSERT_EQ(maximised(), false);
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(x), std::to_string(y)}));
  ASSERT_TRUE(xdotool({"click", "1"}));
  ASSERT_TRUE(eventually([&] { return maximised() == true; }));
  // The button follows the page's, now at the maximised window's corner.
  ASSERT_TRUE(eventually([&] {
    const auto moved = in_page("main", R"JS(
      const r = document.getElementById("win-max").getBoundingClientRect();
      return Math.round(r.left + r.width / 2);)JS");
    return moved.ok && moved.value().get<int>() != rect.value()[0].get<int>();
  }));
  const auto again = in_page("main", R"JS(
    await new Promise((r) => setTimeout(r, 0));
    const r = document.getElementById("win-max").getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];)JS");
  const auto corner = on_screen(*main);
  ASSERT_TRUE(corner);
  ASSERT_TRUE(xdotool({"mousemove", std::to_string((*corner)[0] + again.value()[0].get<int>()),
                       std::to_string((*corner)[1] + again.value()[1].get<int>())}));
  ASSERT_TRUE(xdotool({"click", "1"}));
  EXPECT_TRUE(eventually([&] { return maximised() == false; }));
}

}  // namespace

int main(int argc, char** argv) {
  return run_tests_on_desktop(
      argc, argv,
      [](DesktopProgram program) {
        the_shell = &program.shell;
        the_app = &program.app;
        the_folders = &program.beside;
      },
      // Only the start steps these windows need.
      [](app::App& app) {
        // Every second click a double-click, as a quick pilot's would be, whatever the machine's pace.
        g_object_set(gtk_settings_get_default(), "gtk-double-click-time", 600000, nullptr);
        windows::setup_theme(app);
        panel::setup_panel(app);
      });
}
