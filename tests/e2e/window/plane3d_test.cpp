// The followed plane in 3D in the program's own web view: the fake X-Plane flies, the main page's
// map is zoomed until the model is about 80 px long, and the model draws over the map with no
// warning that the renderer gave up. The screenshot is kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/build_paths.h"
#include "window/desktop.h"
#include "window/window_main.h"

namespace {

using namespace tbn;
using namespace tbn::testing;
using Json = nlohmann::json;

platform::GtkShell* the_shell = nullptr;
XplanePeer* the_xplane = nullptr;

Evaluation in_page(const std::string& body) {
  return evaluate(*the_shell, "main", body);
}

// The map module as the page has it, and its map once loaded; page warnings kept from now on, since
// the page's console doesn't reach the program's log.
const std::string open_map = R"JS(
  window.tbnMap = (await import("./app.js")).map;
  window.gl = await window.tbnMap.ready();
  if (!window.warned) {
    window.warned = [];
    const warn = console.warn.bind(console);
    console.warn = (...args) => { window.warned.push(args.map(String).join(" ")); warn(...args); };
  }
  const probe = document.createElement("canvas");
  return { map: !!window.gl, webgl2: !!probe.getContext("webgl2") };)JS";

// Puts the map straight down over the plane with a model `L` metres long `px` pixels long, measured
// as the layer measures it: 10 m east and north of the place on the screen.
std::string zoom_onto_plane(double px, double L) {
  return "const px = " + std::to_string(px) + ", L = " + std::to_string(L) + ";" + R"JS(
    const map = window.gl;
    const at = window.tbnMap.flightState().at;
    const cos = Math.cos((at[1] * Math.PI) / 180);
    map.jumpTo({ center: at, zoom: Math.log2(((px / L) * 40075016.686 * cos) / 512), pitch: 0, bearing: 0 });
    const a = map.project(at);
    const e = map.project([at[0] + 10 / (111320 * cos), at[1]]);
    const n = map.project([at[0], at[1] + 10 / 110540]);
    const perM = Math.max(Math.hypot(e.x - a.x, e.y - a.y), Math.hypot(n.x - a.x, n.y - a.y)) / 10;
    map.jumpTo({ zoom: map.getZoom() + Math.log2(px / L / perM) });
    return true;)JS";
}

// True once the map has drawn everything it asked for.
const std::string map_idle = R"JS(
  const map = window.gl;
  return await new Promise((resolve) => {
    if (map.loaded() && map.areTilesLoaded() && !map.isMoving()) resolve(true);
    else map.once("idle", () => resolve(true));
    map.triggerRepaint();
  });)JS";

// The colours on a grid round the plane's place, read in a frame while it is in the buffer.
const std::string plane_grid = R"JS(
  return await new Promise((resolve) => {
    const map = window.gl;
    map.once("render", () => {
      const g = map.painter.context.gl;
      const r = window.devicePixelRatio;
      const c = map.project(window.tbnMap.flightState().at);
      const out = [];
      for (let dy = -24; dy <= 24; dy += 6) {
        for (let dx = -24; dx <= 24; dx += 6) {
          const px = new Uint8Array(4);
          g.readPixels(Math.round((c.x + dx) * r), g.drawingBufferHeight - Math.round((c.y + dy) * r), 1, 1, g.RGBA, g.UNSIGNED_BYTE, px);
          out.push([...px.slice(0, 3)]);
        }
      }
      resolve(out);
    });
    map.triggerRepaint();
  });)JS";

int differing(const Json& a, const Json& b) {
  int count = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (std::abs(a[i][k].get<int>() - b[i][k].get<int>()) > 6) {
        ++count;
        break;
      }
    }
  }
  return count;
}

const std::string layer_state = "return window.tbnMap.plane3dState();";
const std::string warnings = "return window.warned.filter((w) => w.startsWith('map: no 3D plane'));";

TEST(Plane3dWindow, ZoomedOntoTheFakeXPlanesAircraftTheModelDrawsWithNoWarning) {
  ASSERT_TRUE(wait_for_page_at(*the_shell, "main", "index.html"));
  set_cook_strait_flight(*the_xplane);
  the_xplane->answer(true);

  const auto opened = in_page(open_map);
  ASSERT_TRUE(opened.ok) << opened.text;
  ASSERT_EQ(opened.value(), (Json{{"map", true}, {"webgl2", true}})) << "WebGL2 in this web view";
  ASSERT_TRUE(wait_for_page(*the_shell, "main", "return !!window.tbnMap.flightState().at;"))
      << in_page("return window.tbnMap.flightState();").text;

  // Near enough for the layer to load its modules and choose a type; then at 80 px of that type.
  ASSERT_TRUE(in_page(zoom_onto_plane(80, 37.57)).ok);
  ASSERT_TRUE(wait_for_page(*the_shell, "main", "const s = window.tbnMap.plane3dState(); return !!s.type || s.broken;"))
      << in_page(layer_state).text;
  ASSERT_EQ(in_page(layer_state).value().at("broken"), false) << in_page(warnings).text;
  const auto length = in_page(
      "const s = window.tbnMap.plane3dState(); return (await import('./plane3d/model.js')).modelFor(s.type).L;");
  ASSERT_TRUE(length.ok) << length.text;
  ASSERT_TRUE(in_page(zoom_onto_plane(80, length.value().get<double>())).ok);
  ASSERT_TRUE(wait_for_page(*the_shell, "main", "return window.tbnMap.plane3dState().fade === 1;"))
      << in_page(layer_state).text;
  ASSERT_TRUE(in_page(map_idle).ok);

  // The model is there: the pixels at the plane differ from a frame with the switch off.
  const auto on = in_page(plane_grid);
  ASSERT_TRUE(on.ok) << on.text;
  ASSERT_TRUE(in_page("window.tbnMap.plane3dOn(false); return true;").ok);
  const auto off = in_page(plane_grid);
  ASSERT_TRUE(off.ok) << off.text;
  EXPECT_GT(differing(on.value(), off.value()), 10) << on.text << "\n" << off.text;

  // Back on and zoomed in again (off, the map can't zoom as far), kept as it looks.
  ASSERT_TRUE(in_page("window.tbnMap.plane3dOn(true); return true;").ok);
  ASSERT_TRUE(in_page(zoom_onto_plane(80, length.value().get<double>())).ok);
  ASSERT_TRUE(wait_for_page(*the_shell, "main", "return window.tbnMap.plane3dState().fade === 1;"))
      << in_page(layer_state).text;
  ASSERT_TRUE(in_page(map_idle).ok);
  ASSERT_TRUE(in_page(plane_grid).ok);
  const std::filesystem::path png = artefacts_dir() / "plane3d-window.png";
  std::filesystem::create_directories(png.parent_path());
  std::filesystem::remove(png);
  EXPECT_TRUE(snapshot(*the_shell, "main", png));

  EXPECT_EQ(in_page(layer_state).value().at("broken"), false);
  EXPECT_EQ(in_page(warnings).value(), Json::array());
}

}  // namespace

int main(int argc, char** argv) {
  return tbn::testing::run_window_tests(argc, argv, the_shell, [](app::Commands&) {},
                                        [](platform::GtkShell&, XplanePeer& xplane) { the_xplane = &xplane; });
}
