// Liquid glass in the main window of the program on the desktop shell: turned on by its switch in
// Settings, its canvases show over the map, drawn by the web view's own WebGL, and nothing of the
// glass complains, neither in the page's console nor in the program's log.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/log.h"
#include "support/hang.h"
#include "window/desktop.h"
#include "window/window_main.h"

namespace {

using namespace tbn;
using namespace tbn::testing;
using Json = nlohmann::json;

platform::GtkShell* the_shell = nullptr;

Evaluation in_page(const std::string& body) { return evaluate(*the_shell, "main", body); }

// Each glass canvas: what it is for, whether it shows (laid out, not hidden) and whether it has
// been drawn (its buffer sized past the 1 x 1 it starts at); and what the web view offers.
const std::string surfaces = R"JS(
  return {
    glass: document.documentElement.classList.contains("glass"),
    webgl2: !!document.createElement("canvas").getContext("webgl2"),
    canvases: [...document.querySelectorAll(".glass-canvas")].map((c) => ({
      name: c.dataset.glass,
      shown: !c.hidden && getComputedStyle(c).display !== "none" && c.offsetWidth > 1 && c.offsetHeight > 1,
      drawn: c.width > 1 && c.height > 1,
    })),
    warned: window.warned,
  };)JS";

const std::string shows = R"JS(
  const shown = (name) => [...document.querySelectorAll(`.glass-canvas[data-glass="${name}"]`)]
    .some((c) => !c.hidden && getComputedStyle(c).display !== "none" && c.offsetWidth > 1 && c.offsetHeight > 1 && c.width > 1 && c.height > 1);
  return document.documentElement.classList.contains("glass") && !!window.__glass && shown("map") && shown("panel");)JS";

// Log records that speak of the glass, whichever of its modules wrote them.
std::vector<std::string> glass_lines(const log::Capture& capture) {
  std::vector<std::string> lines;
  for (const auto& record : capture.records()) {
    if (record.text.find("glass:") != std::string::npos) lines.push_back(record.text);
  }
  return lines;
}

TEST(GlassWindow, TheSwitchInSettingsShowsTheGlassCanvasesOverTheMapAndNothingWarns) {
  ASSERT_TRUE(wait_for_page_at(*the_shell, "main", "index.html"));
  ASSERT_TRUE(wait_for_page(*the_shell, "main", "return !!document.getElementById('exp-glass');"));
  log::Capture capture;

  // The page's console stays the page's: its warnings are kept where the test can read them.
  const auto on = in_page(R"JS(
    window.warned = [];
    for (const kind of ["warn", "error"]) {
      const was = console[kind].bind(console);
      console[kind] = (...args) => {
        window.warned.push(args.map((a) => (a && a.message) || String(a)).join(" "));
        was(...args);
      };
    }
    const box = document.getElementById("exp-glass");
    if (box.checked) throw new Error("glass was on before the switch");
    box.click();
    return localStorage.getItem("tbn.exp.glass");)JS");
  ASSERT_TRUE(on.ok) << on.text;
  ASSERT_EQ(on.value(), "1");

  const bool shown = wait_for_page(*the_shell, "main", shows, std::chrono::milliseconds(100));
  const auto seen = in_page(surfaces);
  ASSERT_TRUE(seen.ok) << seen.text;
  ASSERT_TRUE(shown) << seen.text;

  // A few more of the map's frames, each copied under the glass, before the screenshot and the look at the log.
  ASSERT_TRUE(in_page(R"JS(
    for (let i = 0; i < 10; i++) await new Promise((r) => requestAnimationFrame(r));
    return true;)JS")
                  .ok);
  const std::filesystem::path png = std::filesystem::path(TBN_ARTEFACTS) / "glass-main-window.png";
  std::filesystem::create_directories(png.parent_path());
  EXPECT_TRUE(snapshot(*the_shell, "main", png));

  const auto after = in_page(surfaces);
  ASSERT_TRUE(after.ok) << after.text;
  EXPECT_EQ(after.value().at("glass"), true);
  for (const auto& warning : after.value().at("warned"))
    EXPECT_EQ(warning.get<std::string>().find("glass:"), std::string::npos) << warning;
  EXPECT_EQ(glass_lines(capture), std::vector<std::string>{});
}

}  // namespace

int main(int argc, char** argv) {
  return tbn::testing::run_window_tests(argc, argv, the_shell, [](app::Commands&) {});
}
