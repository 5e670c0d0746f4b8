// Liquid glass in the main window of the program on the desktop shell: turned on by its switch in
// Settings, its canvases show over the map, drawn by the web view's own WebGL, and nothing of the
// glass complains, neither in the page's console nor in the program's log.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "core/log.h"
#include "shots/picture.h"
#include "support/build_paths.h"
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

// The window's picture as it is now, kept as `name`.
picture::Image picture_of(const std::string& name) {
  const std::filesystem::path png = artefacts_dir() / name;
  std::filesystem::create_directories(png.parent_path());
  if (!snapshot(*the_shell, "main", png)) return {};
  std::ifstream in(png, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  return picture::decode(bytes, picture::Format::png, {});
}

// Pixels in rows [top, bottom) and columns [left, right) where the pictures differ by more than
// a rounding's worth in any colour.
int differing(const picture::Image& a, const picture::Image& b, int left, int right, int top, int bottom) {
  int count = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * a.width + x) * a.channels;
      for (std::size_t c = 0; c < 3; ++c) {
        if (std::abs(a.pixels[at + c] - b.pixels[at + c]) > 8) {
          ++count;
          break;
        }
      }
    }
  }
  return count;
}

// Without liquid glass the panel's frost is drawn from the map, read from the web view's own WebGL
// in the frame that drew it: over bold stripes of red and blue its texels carry both, in turn
// across the panel, and the panel's own backdrop filter is off. (The view's snapshot leaves out
// what WebGL and accelerated canvases draw, so the pictures can't be compared here.)
TEST(GlassWindow, ThePanelsFrostIsReadFromTheMapInTheFrameThatDrewIt) {
  ASSERT_TRUE(wait_for_page_at(*the_shell, "main", "index.html"));
  ASSERT_TRUE(in_page(R"JS(
    const map = await (await import("./app.js")).map.ready();
    const features = [];
    for (let i = 0; i < 40; i++) {
      const x = 8.3 + i * 0.01;
      const ring = [[x, 47.2], [x + 0.01, 47.2], [x + 0.01, 47.55], [x, 47.55], [x, 47.2]];
      features.push({ type: "Feature", properties: { red: i % 2 === 0 }, geometry: { type: "Polygon", coordinates: [ring] } });
    }
    map.addSource("stripes", { type: "geojson", data: { type: "FeatureCollection", features } });
    map.addLayer({ id: "stripes", type: "fill", source: "stripes", paint: { "fill-color": ["case", ["get", "red"], "#ff2020", "#2040ff"] } });
    map.jumpTo({ center: [8.54, 47.37], zoom: 12 });
    return true;)JS")
                  .ok);
  // The frost's middle row: how far its red and its blue range across the panel.
  const std::string spans = R"JS(
    const c = document.querySelector(".frost-canvas");
    const row = c.getContext("2d").getImageData(0, Math.floor(c.height / 2), c.width, 1).data;
    const reds = [], blues = [];
    for (let i = 0; i < row.length; i += 4) reds.push(row[i]), blues.push(row[i + 2]);
    const span = (v) => Math.max(...v) - Math.min(...v);)JS";
  // The stripes come in from MapLibre's worker, and the copy with them once the map has drawn them.
  const bool striped = wait_for_page(*the_shell, "main",
                                spans + R"JS(
    return document.documentElement.classList.contains("frost-drawn") && span(reds) > 40 && span(blues) > 40;)JS",
                                std::chrono::milliseconds(100));
  const auto laid = in_page(spans + R"JS(
    const map = await (await import("./app.js")).map.ready();
    const panel = document.getElementById("panel");
    const [a, b] = [c.getBoundingClientRect(), panel.getBoundingClientRect()];
    map.removeLayer("stripes");
    map.removeSource("stripes");
    return { same: [a.x - b.x, a.y - b.y, a.width - b.width, a.height - b.height].every((d) => Math.abs(d) < 0.5),
             filter: getComputedStyle(panel).backdropFilter || getComputedStyle(panel).webkitBackdropFilter,
             red: span(reds), blue: span(blues) };)JS");
  ASSERT_TRUE(laid.ok) << laid.text;
  EXPECT_TRUE(striped) << laid.text;
  EXPECT_EQ(laid.value().at("same"), true);
  EXPECT_EQ(laid.value().at("filter"), "none");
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
  const std::filesystem::path png = artefacts_dir() / "glass-main-window.png";
  std::filesystem::create_directories(png.parent_path());
  EXPECT_TRUE(snapshot(*the_shell, "main", png));

  const auto after = in_page(surfaces);
  ASSERT_TRUE(after.ok) << after.text;
  EXPECT_EQ(after.value().at("glass"), true);
  for (const auto& warning : after.value().at("warned"))
    EXPECT_EQ(warning.get<std::string>().find("glass:"), std::string::npos) << warning;
  EXPECT_EQ(glass_lines(capture), std::vector<std::string>{});
}

// December's drift on the panel: the snow is kept on whatever the date, and the page says where
// the drift lies and where the panel's top edge is.
const std::string drift = R"JS(
  const root = document.documentElement;
  window.keptSnow ??= new MutationObserver(() => root.classList.contains("snow") || root.classList.add("snow"));
  window.keptSnow.observe(root, { attributes: true, attributeFilter: ["class"] });
  root.classList.add("snow");
  for (let i = 0; i < 3; i++) await new Promise((r) => requestAnimationFrame(r));
  const stage = document.querySelector(".stage").getBoundingClientRect();
  const after = getComputedStyle(document.querySelector(".stage"), "::after");
  const left = stage.left + parseFloat(after.left);
  const top = stage.top + parseFloat(after.top);
  return { left: Math.ceil(left), right: Math.floor(left + parseFloat(after.width)), top: Math.ceil(top),
           bottom: Math.floor(top + parseFloat(after.height)), edge: Math.ceil(document.getElementById("panel").getBoundingClientRect().top) };)JS";

const std::string glass_off = R"JS(
  return !document.documentElement.classList.contains("glass") &&
    ![...document.querySelectorAll(".glass-canvas")].some((c) => !c.hidden && getComputedStyle(c).display !== "none");)JS";

// The drift behind the panel shows only above its top edge, whether the panel's fill is the frost
// (which a renderer may draw without its blur) or the clear panel over liquid glass: below the
// edge the window looks as it does with the drift taken away.
TEST(GlassWindow, DecembersDriftOnThePanelShowsOnlyAboveItsEdgeWithTheGlassOnOrOff) {
  ASSERT_TRUE(wait_for_page_at(*the_shell, "main", "index.html"));
  ASSERT_TRUE(wait_for_page(*the_shell, "main", "return !!document.getElementById('exp-glass');"));
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "glass on" : "glass off");
    const std::string want = on ? "true" : "false";
    ASSERT_TRUE(in_page("const box = document.getElementById('exp-glass'); if (box.checked !== " + want +
                        ") box.click(); return true;")
                    .ok);
    ASSERT_TRUE(wait_for_page(*the_shell, "main", on ? shows : glass_off, std::chrono::milliseconds(100)));
    const auto box = in_page(drift);
    ASSERT_TRUE(box.ok) << box.text;
    const auto at = box.value();
    const int left = at.at("left"), right = at.at("right"), top = at.at("top"), bottom = at.at("bottom"),
              edge = at.at("edge");
    ASSERT_LT(top, edge);
    ASSERT_LT(edge, bottom);

    const auto with = picture_of(on ? "snow-glass-on.png" : "snow-glass-off.png");
    ASSERT_TRUE(in_page(R"JS(
      const away = Object.assign(document.createElement("style"), { id: "drift-away" });
      away.textContent = ".stage::after { visibility: hidden; }";
      document.head.append(away);
      for (let i = 0; i < 3; i++) await new Promise((r) => requestAnimationFrame(r));
      return true;)JS")
                    .ok);
    const auto without = picture_of("snow-away.png");
    ASSERT_TRUE(in_page("document.getElementById('drift-away').remove(); return true;").ok);
    ASSERT_GT(with.width, static_cast<std::uint32_t>(right));
    ASSERT_EQ(with.width, without.width);
    ASSERT_EQ(with.channels, without.channels);

    // Short of the drift's last 16 px, which round the panel's corner.
    EXPECT_GT(differing(with, without, left, right - 16, top, edge), (right - left) / 2);
    EXPECT_EQ(differing(with, without, left, right - 16, edge, bottom), 0);
  }
  EXPECT_TRUE(in_page("window.keptSnow.disconnect(); return true;").ok);
}

}  // namespace

int main(int argc, char** argv) {
  return tbn::testing::run_window_tests(argc, argv, the_shell, [](app::Commands&) {});
}
