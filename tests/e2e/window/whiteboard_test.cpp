// The whiteboard kept across a restart: the program on the desktop shell, run twice as a process of
// its own on one data folder. The first run draws a pen stroke through the page and ends once the
// board's index.json holds it; the second must show the stroke on the map and leave the file as it
// found it. A picture on the board is turned a quarter by its handle in the same way, and drawn
// turned after the restart.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fakes/xplane_peer.h"
#include "sim/xplane.h"
#include "support/build_paths.h"
#include "support/process.h"
#include "window/desktop.h"

namespace {

using namespace tbn;
using namespace tbn::testing;
platform::GtkShell* the_shell = nullptr;

constexpr std::string_view kRunFlag = "--board-run";

// The page's waiting, bounded so that a page that never gets there gives an answer.
const std::string until = R"JS(
  const until = async (find) => {
    for (let waited = 0; !find() && waited < 60000; waited += 20) await new Promise((r) => setTimeout(r, 20));
    return find();
  };
  const gl = await (await import("./app.js")).map.ready();
  if (!(await until(() => gl.getLayer("wb-draft-measure")))) throw new Error("the board never came onto the map");
)JS";

std::filesystem::path board_index() {
  return platform::data_dir().value() / "whiteboard" / "index.json";
}

// Whether index.json's items come to be as `holds` wants before the wait gives up.
template <typename Holds>
bool board_comes_to(Holds holds) {
  const auto give_up_at = std::chrono::steady_clock::now() + kHang;
  while (std::chrono::steady_clock::now() < give_up_at) {
    const Json index = Json::parse(read_file(board_index()), nullptr, false);
    if (index.is_object() && holds(index.value("items", Json::array()))) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

int failed(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return 1;
}

// The first run: the board opened and a stroke drawn with the pointer across the middle of the map.
int draw_a_stroke() {
  if (!wait_for_page_at(*the_shell, "main", "index.html")) return failed("the main page never loaded");
  const auto drawn = evaluate(*the_shell, "main", until + R"JS(
    document.getElementById("board-open").click();
    const sheet = document.getElementById("wb-sheet");
    if (!(await until(() => !sheet.hidden))) throw new Error("the board never opened");
    const box = sheet.getBoundingClientRect();
    const at = (dx, dy) => ({ clientX: box.left + box.width / 2 + dx, clientY: box.top + box.height / 2 + dy });
    const press = (type, dx, dy, buttons) =>
      sheet.dispatchEvent(new PointerEvent(type, { ...at(dx, dy), button: type === "pointermove" ? -1 : 0, buttons,
                                                   pointerId: 1, pointerType: "mouse", isPrimary: true, bubbles: true }));
    press("pointerdown", -120, -40, 1);
    for (const [dx, dy] of [[-60, 0], [0, 30], [60, 10], [120, 50]]) press("pointermove", dx, dy, 1);
    press("pointerup", 120, 50, 0);
    return true;)JS");
  if (!drawn.ok) return failed("drawing: " + drawn.text);

  // The page saves a moment after the last change; the run ends once the file holds the stroke.
  const bool kept = board_comes_to([](const Json& items) { return items.size() == 1; });
  return kept ? 0 : failed("index.json never held the stroke: " + read_file(board_index()));
}

// The second run: the drawings on the map once the board is read, told on standard output. It
// stays past the page's saving delay, so that a save the page wrongly makes on reading is caught.
int tell_the_map() {
  if (!wait_for_page_at(*the_shell, "main", "index.html")) return failed("the main page never loaded");
  const auto features = evaluate(*the_shell, "main", until + R"JS(
    const source = gl.getSource("whiteboard");
    let data = await source.getData();
    for (let waited = 0; data.features.length === 0 && waited < 60000; waited += 50) {
      await new Promise((r) => setTimeout(r, 50));
      data = await source.getData();
    }
    await new Promise((r) => setTimeout(r, 1500));
    return (await source.getData()).features;)JS");
  if (!features.ok) return failed("reading the map: " + features.text);
  std::printf("{\"features\":%s}\n", features.text.c_str());
  std::fflush(stdout);
  return 0;
}

// A first run on a board that keeps a picture: picked, and turned a quarter clockwise by its handle
// with Shift held; the run ends once index.json keeps the turn.
int turn_the_picture() {
  if (!wait_for_page_at(*the_shell, "main", "index.html")) return failed("the main page never loaded");
  const auto turned = evaluate(*the_shell, "main", until + R"JS(
    if (!(await until(() => gl.getSource("wb-pic-turned")))) throw new Error("the picture never came onto the map");
    gl.jumpTo({ center: [8.2, 46.8], zoom: 7 });
    document.getElementById("board-open").click();
    const sheet = document.getElementById("wb-sheet");
    if (!(await until(() => !sheet.hidden))) throw new Error("the board never opened");
    document.querySelector('.wb-tool[data-tool="select"]').click();
    const box = gl.getCanvas().getBoundingClientRect();
    const middle = gl.project([8.2, 46.8]);
    const [mx, my] = [box.left + middle.x, box.top + middle.y];
    const press = (target, type, x, y, buttons) =>
      target.dispatchEvent(new PointerEvent(type, { clientX: x, clientY: y, button: type === "pointermove" ? -1 : 0, buttons,
                                                    shiftKey: true, pointerId: 1, pointerType: "mouse", isPrimary: true, bubbles: true }));
    press(sheet, "pointerdown", mx, my, 1);
    press(sheet, "pointerup", mx, my, 0);
    const handle = document.querySelector(".wb-turn");
    if (!handle || !(await until(() => !handle.hidden))) throw new Error("no turning handle on the picked picture");
    const at = handle.getBoundingClientRect();
    const [hx, hy] = [at.left + at.width / 2, at.top + at.height / 2];
    const reach = my - hy;
    press(handle, "pointerdown", hx, hy, 1);
    for (const k of [1, 2, 3, 4]) {
      const a = (k / 4) * (Math.PI / 2);
      press(sheet, "pointermove", mx + reach * Math.sin(a), my - reach * Math.cos(a), 1);
    }
    press(sheet, "pointerup", mx + reach, my, 0);
    return true;)JS");
  if (!turned.ok) return failed("turning: " + turned.text);
  const bool kept = board_comes_to(
      [](const Json& items) { return items.size() == 1 && items[0].value("rotation", 0.0) != 0.0; });
  return kept ? 0 : failed("index.json never kept the turn: " + read_file(board_index()));
}

// A run on a board that keeps a turned picture: its corners on the map, told on standard output,
// and the window kept as a screenshot with the picture in the middle.
int show_the_picture() {
  if (!wait_for_page_at(*the_shell, "main", "index.html")) return failed("the main page never loaded");
  const auto corners = evaluate(*the_shell, "main", until + R"JS(
    if (!(await until(() => gl.getSource("wb-pic-turned")))) throw new Error("the picture never came onto the map");
    const source = gl.getSource("wb-pic-turned");
    gl.jumpTo({ center: [8.2, 46.8], zoom: 7 });
    // For the screenshot only: tiles that never come don't hold it up for long.
    await Promise.race([new Promise((r) => gl.once("idle", r)), new Promise((r) => setTimeout(r, 10000))]);
    return source.coordinates;)JS");
  if (!corners.ok) return failed("reading the map: " + corners.text);
  const std::filesystem::path png = artefacts_dir() / "whiteboard-turned-window.png";
  std::filesystem::create_directories(png.parent_path());
  if (!snapshot(*the_shell, "main", png)) return failed("no screenshot");
  std::printf("{\"corners\":%s}\n", corners.text.c_str());
  std::fflush(stdout);
  return 0;
}

// One run of the program in this process, with a silent simulator of its own, driven by `drive`.
int run_once(const std::string& phase) {
  XplanePeer xplane(0, false);
  if (!xplane.bound()) return failed("no port for the simulator");
  xplane::set_xplane_endpoint({.port = xplane.port()});
  const app::Context context = app::build_context();
  platform::GtkShell shell(desktop_options(context));
  shell.open_window(window_spec(context.main_window));
  the_shell = &shell;
  return run_driven(
      shell, [](app::Commands&) {},
      phase == "draw"      ? draw_a_stroke
      : phase == "turn"    ? turn_the_picture
      : phase == "picture" ? show_the_picture
                           : tell_the_map);
}

// This test program as a process of its own on the folders' home, with the test's display and bus.
struct ProgramRun {
  explicit ProgramRun(Folders& folders, const std::string& phase)
      : process({std::filesystem::read_symlink("/proc/self/exe").string(), std::string(kRunFlag), phase},
                folders, display()) {}
  static std::vector<std::string> display() {
    std::vector<std::string> env;
    for (const char* name : {"DISPLAY", "XAUTHORITY"})
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    return env;
  }
  // Reads the run's output to its end; its exit status.
  int finish() {
    while (process.line()) {
    }
    return process.wait();
  }
  Process process;
};

TEST(WhiteboardWindow, AStrokeSavedIsOnTheMapAgainAfterARestartAndItsFileIsLeftAlone) {
  Folders folders;
  ASSERT_TRUE(folders.share_session_bus());
  const auto index = folders.data() / "whiteboard" / "index.json";
  {
    ProgramRun first(folders, "draw");
    ASSERT_EQ(first.finish(), 0) << read_file(folders.errors());
  }
  const std::string saved = read_file(index);
  const Json board = Json::parse(saved, nullptr, false);
  ASSERT_TRUE(board.is_object()) << saved;
  ASSERT_EQ(board.at("items").size(), 1u) << saved;
  const Json& stroke = board.at("items").at(0);
  EXPECT_EQ(stroke.at("kind"), "pen");
  EXPECT_GE(stroke.at("points").size(), 3u) << "the stroke follows the pointer";

  ProgramRun second(folders, "show");
  const auto told = second.process.json_line([](const auto& line) { return line.contains("features"); });
  ASSERT_TRUE(told) << read_file(folders.errors());
  EXPECT_EQ(second.finish(), 0) << read_file(folders.errors());
  const Json& features = told->at("features");
  ASSERT_EQ(features.size(), 1u) << features;
  EXPECT_EQ(features[0].at("properties").at("id"), stroke.at("id"));
  EXPECT_EQ(features[0].at("properties").at("colour"), stroke.at("colour"));
  EXPECT_EQ(features[0].at("geometry").at("type"), "LineString");
  EXPECT_EQ(features[0].at("geometry").at("coordinates"), stroke.at("points"));
  EXPECT_EQ(read_file(index), saved) << "the restart rewrote index.json";
}

TEST(WhiteboardWindow, APictureTurnedByItsHandleIsKeptAndDrawnTurnedAfterARestart) {
  Folders folders;
  ASSERT_TRUE(folders.share_session_bus());
  std::filesystem::path source = __FILE__;
  if (source.is_relative()) source = std::filesystem::read_symlink("/proc/self/exe").parent_path() / source;
  const auto board = folders.data() / "whiteboard";
  std::filesystem::create_directories(board / "images");
  std::filesystem::copy_file(source.parent_path().parent_path().parent_path() / "fixtures/shots/noon.png",
                             board / "images" / "1700000000001.png");
  // 64 by 40 pixels, 40 km wide, not yet turned.
  const Json picture = {
      {"id", "turned"}, {"flight", nullptr}, {"colour", "#ffffff"}, {"width", 3},
      {"opacity", 1},   {"dash", "solid"},   {"kind", "image"},     {"image", "1700000000001.png"},
      {"px", {64, 40}}, {"at", {8.2, 46.8}}, {"widthM", 40000},     {"rotation", 0}};
  {
    std::ofstream out(board / "index.json", std::ios::binary);
    out << Json{{"items", {picture}}}.dump();
  }
  {
    ProgramRun first(folders, "turn");
    ASSERT_EQ(first.finish(), 0) << read_file(folders.errors());
  }
  // Only the rotation changed; a quarter clockwise, its top edge runs from north to south.
  const std::string kept = read_file(board / "index.json");
  Json turned = picture;
  turned["rotation"] = 90;
  EXPECT_EQ(Json::parse(kept).at("items"), Json::array({turned})) << kept;

  ProgramRun run(folders, "picture");
  const auto told = run.process.json_line([](const auto& line) { return line.contains("corners"); });
  ASSERT_TRUE(told) << read_file(folders.errors());
  EXPECT_EQ(run.finish(), 0) << read_file(folders.errors());
  const Json& corners = told->at("corners");
  ASSERT_EQ(corners.size(), 4u) << corners;
  const double top_left_lon = corners[0][0], top_left_lat = corners[0][1];
  const double top_right_lon = corners[1][0], top_right_lat = corners[1][1];
  EXPECT_NEAR(top_left_lon, top_right_lon, 0.01) << corners;
  EXPECT_GT(top_left_lat, top_right_lat) << corners;
  EXPECT_EQ(read_file(board / "index.json"), kept) << "showing the picture rewrote index.json";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && argv[1] == kRunFlag) return run_once(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
