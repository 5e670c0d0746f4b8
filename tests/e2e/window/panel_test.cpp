// The popped-out panel in its real window on a desktop with a window manager, used through its
// bar with a real pointer: its views drawn over the window's whole height, Put back, Pin (the window
// manager's "above" state) and Fold (the bar's height), both kept across a restart.
#include "desktop/panel.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/state.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "desktop/windows.h"
#include "program/startup.h"
#include "shots/picture.h"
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

constexpr const char* kAbove = "_NET_WM_STATE_ABOVE";

Evaluation in_page(std::string_view window, const std::string& body) {
  return evaluate(*the_shell, window, body);
}

void keep_picture(const picture::Image& image, const std::string& name) {
  const std::filesystem::path png = artefacts_dir() / name;
  std::filesystem::create_directories(png.parent_path());
  std::ofstream(png, std::ios::binary) << picture::encode_png(image);
}

bool is_magenta(const std::uint8_t* rgb) {
  return rgb[0] > 240 && rgb[1] < 16 && rgb[2] > 240;
}

bool magenta_in(const picture::Image& image) {
  for (std::size_t at = 0; at + 2 < image.pixels.size(); at += 3)
    if (is_magenta(&image.pixels[at])) return true;
  return false;
}

// Whether the screen shows the bar's words over the window: something as light as they are.
bool words_in(const picture::Image& image) {
  for (std::size_t at = 0; at + 2 < image.pixels.size(); at += 3)
    if (image.pixels[at] > 180 && image.pixels[at + 1] > 180 && image.pixels[at + 2] > 180) return true;
  return false;
}

// A real click, through the X server, on the middle of the element with this id in the panel.
bool click(const std::string& id) {
  const auto window = the_shell->x11_window("panel");
  const auto origin = window ? on_screen(*window) : std::nullopt;
  const auto middle =
      in_page("panel", "const r = document.getElementById(" + nlohmann::json(id).dump() +
                           ").getBoundingClientRect();"
                           "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];");
  if (!origin || !middle.ok) return false;
  const int x = (*origin)[0] + middle.value()[0].get<int>(), y = (*origin)[1] + middle.value()[1].get<int>();
  return xdotool({"mousemove", std::to_string(x), std::to_string(y)}, *the_folders) &&
         xdotool({"click", "1"}, *the_folders);
}

// What the panel's page says of the button with this id: "true", "false", or "" when it can't say.
std::string pressed(const std::string& id) {
  const auto said = in_page("panel", "return document.getElementById(" + nlohmann::json(id).dump() +
                                         ").getAttribute('aria-pressed');")
                        .value();
  return said.is_string() ? said.get<std::string>() : "";
}

// The panel popped out, shown, and its page drawn.
std::optional<std::uint64_t> panel_drawn() {
  std::optional<std::uint64_t> window;
  const bool shown = eventually([&] {
    return (window = the_shell->x11_window("panel")).has_value() && the_shell->is_visible("panel") == true;
  });
  if (!shown || !wait_for_page_at(*the_shell, "panel", "panel.html") ||
      !wait_for_page(*the_shell, "panel", "return !!document.querySelector('#view-flight .card');"))
    return std::nullopt;
  return window;
}

class Panel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wait_for_page_at(*the_shell, "main", "index.html")); }
};

TEST_F(Panel, DrawsItsViewsOverItsWholeHeightAndPutBackAnswersARealClick) {
  ASSERT_TRUE(panel::open_panel(*the_app).ok());
  const auto window = panel_drawn();
  ASSERT_TRUE(window);
  const auto size = x_size(*window);
  ASSERT_TRUE(size);
  ASSERT_EQ(*size, (std::array<int, 2>{470, 800}));
  // A view as tall as the window, in a colour nothing else has: the screen shows it from under the
  // bar to the window's foot.
  ASSERT_TRUE(in_page("panel", R"JS(
    const tall = document.createElement("div");
    tall.id = "tall-view";
    tall.style.cssText = "flex: none; height: 2000px; background: #ff00ff";
    document.getElementById("view-flight").prepend(tall);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return true;)JS")
                  .ok);
  const int middle = (*size)[0] / 2;
  std::vector<int> missing;
  ASSERT_TRUE(eventually([&] {
    const auto column = on_screen_area(*window, middle, 0, 1, (*size)[1]);
    if (!column) return false;
    missing.clear();
    // Below the bar and the panel's inner margin, to 2 px above the window's foot.
    for (int y = 60; y < (*size)[1] - 2; ++y)
      if (!is_magenta(&column->pixels[static_cast<std::size_t>(y) * 3])) missing.push_back(y);
    return missing.empty();
  })) << missing.size()
      << " rows without the view, from y = " << (missing.empty() ? -1 : missing.front());
  ASSERT_TRUE(in_page("panel", "document.getElementById('tall-view').remove(); return true;").ok);
  // Kept once the screen shows the views again.
  std::optional<picture::Image> shown;
  ASSERT_TRUE(eventually([&] {
    shown = on_screen_area(*window);
    return shown && !magenta_in(*shown);
  }));
  keep_picture(*shown, "panel-window.png");

  ASSERT_TRUE(click("panel-back"));
  EXPECT_TRUE(eventually([] { return !the_shell->has_window("panel"); }));
  EXPECT_FALSE(panel::panel_state(*the_app).out);
}

TEST_F(Panel, PinAndFoldFromTheBarReachTheWindowManagerAndComeBackAfterARestart) {
  ASSERT_TRUE(panel::open_panel(*the_app).ok());
  auto window = panel_drawn();
  ASSERT_TRUE(window);
  const auto unfolded = x_size(*window);
  ASSERT_TRUE(unfolded);
  ASSERT_FALSE(has_net_wm_state(*window, kAbove));

  ASSERT_TRUE(click("panel-pin"));
  ASSERT_TRUE(eventually([&] { return has_net_wm_state(*window, kAbove); }));
  // What the shell answers the page asking, as well.
  EXPECT_EQ(
      in_page("panel", "return await window.__TAILBEACON__.core.invoke('plugin:window|is_always_on_top');")
          .value(),
      true);
  ASSERT_TRUE(click("panel-fold"));
  ASSERT_TRUE(eventually([&] { return x_size(*window) == std::array<int, 2>{(*unfolded)[0], 44}; }));
  ASSERT_TRUE(eventually([&] { return panel::panel_state(*the_app).folded; }));
  EXPECT_TRUE(panel::panel_state(*the_app).pinned);
  std::optional<picture::Image> folded;
  ASSERT_TRUE(eventually([&] {
    folded = on_screen_area(*window);
    return folded && folded->height == 44 && words_in(*folded);
  }));
  keep_picture(*folded, "panel-window-folded.png");

  // The program's end with the panel out, and the next start on the same desktop: a program of
  // its own that reads panel.json.
  panel::save_panel_state(*the_app);
  ASSERT_TRUE(the_shell->close_window("panel"));
  ASSERT_TRUE(eventually([] { return !the_shell->has_window("panel"); }));
  Runtime runtime(1, 1);
  app::App next(*the_shell, runtime, real_clock());
  panel::setup_panel(next);
  window = panel_drawn();
  ASSERT_TRUE(window);
  EXPECT_TRUE(eventually([&] { return has_net_wm_state(*window, kAbove); }));
  EXPECT_TRUE(eventually([&] { return x_size(*window) == std::array<int, 2>{(*unfolded)[0], 44}; }));
  EXPECT_TRUE(eventually([] { return pressed("panel-pin") == "true" && pressed("panel-fold") == "true"; }));

  ASSERT_TRUE(click("panel-pin"));
  EXPECT_TRUE(eventually([&] { return !has_net_wm_state(*window, kAbove); }));
  ASSERT_TRUE(click("panel-fold"));
  EXPECT_TRUE(eventually([&] { return x_size(*window) == unfolded; }));
  EXPECT_TRUE(eventually([] {
    const auto state = panel::panel_state(*the_app);
    return !state.pinned && !state.folded;
  }));
  ASSERT_TRUE(click("panel-back"));
  EXPECT_TRUE(eventually([] { return !the_shell->has_window("panel"); }));
  runtime.stop();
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
        windows::setup_theme(app);
        panel::setup_panel(app);
      });
}
