// The map drawn as a globe in the program's own web view, fed by the fake X-Plane: the plane's
// marker and the camera follow a minute of its readings, and every map look switched with the
// globe on leaves the page as it was (no reload after a crash) with its zoom buttons and Back to
// the flight answering. The following is kept as a screenshot.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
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

bool page_says(const std::string& body) {
  return wait_for_page(*the_shell, "main", body);
}

// Heading east over the Cook Strait at an airliner's pace: 0.003° of longitude (250 m) a reading.
constexpr double kStartLat = -41.2;
constexpr double kStartLon = 174.8;
constexpr double kStep = 0.003;

// The map module and its map as the page has them, the globe on, and the aircraft's place in the
// latest "state" event kept, so that the test can wait for each reading to reach the page.
const std::string open_globe = R"JS(
  window.tbnMap = (await import("./app.js")).map;
  window.gl = await window.tbnMap.ready();
  if (!window.heard) {
    window.heard = null;
    const bridge = await import("./bridge.js");
    await bridge.listen("state", (s) => {
      const a = s && s.aircraft;
      if (a && Number.isFinite(a.longitude) && Number.isFinite(a.latitude)) window.heard = [a.longitude, a.latitude];
    });
  }
  window.tbnMap.globeOn(true);
  return true;)JS";

const std::string on_globe =
    "return window.gl.getProjection()?.type === 'globe' && !!window.tbnMap.flightState().at;";

// True once the camera has nothing more to do: no follow step waiting and the map still.
const std::string settled =
    "const c = window.tbnMap.cameraState(); return !c.ticking && !c.gliding && !window.gl.isMoving();";

// Where the plane is drawn, how far (px) from its spot right of the panel, and the map's middle.
const std::string where_drawn = R"JS(
  const map = window.gl;
  const canvas = map.getCanvas();
  const panel = document.getElementById("panel");
  const spot = [canvas.clientWidth / 2 + (panel.hidden ? 24 : panel.offsetWidth + 24) / 2, canvas.clientHeight / 2];
  const at = window.tbnMap.flightState().at;
  const p = map.project(at);
  return { at, off: Math.hypot(p.x - spot[0], p.y - spot[1]), centre: map.getCenter().lng, zoom: map.getZoom(),
           following: window.tbnMap.flightState().following };)JS";

// A page body that is true once the page has heard the aircraft at this longitude (as a float
// crosses the wire).
std::string heard_at(double lon) {
  return "return !!window.heard && Math.abs(window.heard[0] - " + std::to_string(lon) + ") < 2e-5;";
}

std::filesystem::path artefact(const std::string& name) {
  const std::filesystem::path png = artefacts_dir() / name;
  std::filesystem::create_directories(png.parent_path());
  std::filesystem::remove(png);
  return png;
}

class GlobeWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(wait_for_page_at(*the_shell, "main", "index.html"));
    set_cook_strait_flight(*the_xplane);
    the_xplane->set(
        {{"sim/flightmodel/position/psi", 90.0f}, {"sim/flightmodel/position/groundspeed", 250.0f}});
    the_xplane->answer(true);
  }

  // The globe on, the Flight view following the plane at zoom `zoom`.
  static void follow_at(double zoom) {
    const auto opened = in_page(open_globe);
    ASSERT_TRUE(opened.ok) << opened.text;
    ASSERT_TRUE(page_says(on_globe)) << in_page(where_drawn).text;
    ASSERT_TRUE(in_page("window.gl.jumpTo({ zoom: " + std::to_string(zoom) +
                        " }); await window.tbnMap.recentre(); return true;")
                    .ok);
    ASSERT_TRUE(page_says(settled)) << in_page(where_drawn).text;
  }
};

TEST_F(GlobeWindow, TheMarkerAndTheCameraFollowAMinuteOfTheFakeXPlanesReadings) {
  // At zoom 8 the plane moves under a pixel a second: the map keeps it in view by its 30 px slack.
  follow_at(8);
  const Json first = in_page(where_drawn).value();
  ASSERT_TRUE(first.is_object());

  // Each reading is the next second of flight, given once the page has heard the one before.
  double lon = kStartLon;
  for (int n = 1; n <= 60; ++n) {
    lon = kStartLon + kStep * n;
    the_xplane->set("sim/flightmodel/position/longitude", static_cast<float>(lon));
    ASSERT_TRUE(page_says(heard_at(lon))) << "reading " << n << ": " << in_page("return window.heard;").text;
  }
  ASSERT_TRUE(page_says(settled)) << in_page(where_drawn).text;

  const Json last = in_page(where_drawn).value();
  ASSERT_TRUE(last.is_object()) << last.dump();
  EXPECT_EQ(last["following"], true);
  // Drawn at the last reading or coasted on from it at its pace, for at most 1.6 readings' time.
  const double drawn = last["at"][0].get<double>();
  EXPECT_GT(drawn, lon - 1e-4) << "the marker kept up with the readings: " << last.dump();
  EXPECT_LT(drawn, lon + 1.6 * kStep + 1e-4) << last.dump();
  EXPECT_GT(last["centre"].get<double>() - first["centre"].get<double>(), kStep * 30)
      << "the map followed: " << first.dump() << " → " << last.dump();
  EXPECT_LE(last["off"].get<double>(), 32.0) << "the plane kept near its spot: " << last.dump();

  EXPECT_TRUE(snapshot(*the_shell, "main", artefact("globe-following.png")));
}

TEST_F(GlobeWindow, EveryMapLookSwitchedWithTheGlobeOnLeavesThePageAliveAndItsControlsAnswering) {
  follow_at(6);
  // A crashed page is loaded again: this document's own mark would be gone.
  ASSERT_TRUE(in_page("window.sameDocument = true; return true;").ok);
  for (const char* look : {"colour", "satellite", "dark", "satellite", "colour", "dark"}) {
    SCOPED_TRACE(look);
    // As the map menu picks it.
    ASSERT_TRUE(in_page(std::string("document.querySelector('#map-looks [value=\"") + look +
                        "\"]').click(); return true;")
                    .ok);
    ASSERT_TRUE(
        page_says(std::string("return document.getElementById('map').dataset.look === '") + look + "';"));
    ASSERT_TRUE(page_says(settled)) << in_page(where_drawn).text;
    ASSERT_EQ(in_page("return window.sameDocument === true;").value(), true) << "the page was loaded again";

    // The zoom buttons, round the followed plane.
    const double zoom = in_page(where_drawn).value()["zoom"].get<double>();
    ASSERT_TRUE(in_page("document.getElementById('zoom-in').click(); return true;").ok);
    EXPECT_TRUE(page_says("return Math.abs(window.gl.getZoom() - " + std::to_string(zoom + 1) + ") < 0.01;"))
        << in_page(where_drawn).text;
    ASSERT_TRUE(in_page("document.getElementById('zoom-out').click(); return true;").ok);
    EXPECT_TRUE(page_says("return Math.abs(window.gl.getZoom() - " + std::to_string(zoom) + ") < 0.01;"))
        << in_page(where_drawn).text;
    ASSERT_TRUE(page_says(settled)) << in_page(where_drawn).text;

    // Away from the plane, then Back to the flight.
    ASSERT_TRUE(in_page("await window.tbnMap.lookAt(150, -20); return true;").ok);
    ASSERT_TRUE(
        page_says("return !window.tbnMap.flightState().following && window.gl.getCenter().lng < 160;"))
        << in_page(where_drawn).text;
    ASSERT_TRUE(page_says(settled)) << in_page(where_drawn).text;
    ASSERT_TRUE(in_page("document.getElementById('recentre').click(); return true;").ok);
    ASSERT_TRUE(page_says("return window.tbnMap.flightState().following;"));
    ASSERT_TRUE(page_says(settled)) << in_page(where_drawn).text;
    const Json back = in_page(where_drawn).value();
    EXPECT_LT(back["off"].get<double>(), 3.0) << "back on its spot: " << back.dump();
  }
  EXPECT_EQ(in_page("return window.sameDocument === true;").value(), true) << "the page was loaded again";
}

}  // namespace

int main(int argc, char** argv) {
  return tbn::testing::run_window_tests(
      argc, argv, the_shell, [](app::Commands&) {},
      [](platform::GtkShell&, XplanePeer& xplane) { the_xplane = &xplane; });
}
