// The windows' theme, the summary window and the popped-out panel through the harness, in a home of
// their own: theme.json and panel.json byte for byte, the State's appearance, the events the pages
// get, and what a restart brings back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/build_paths.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

// Events as the windows got them: the window and the payload.
using Sent = std::vector<std::pair<std::string, Json>>;

// A command's answer line, with the events that reached the windows before it.
struct Answered {
  // Stays an empty object when no answer came, so reading "answer" from it with `at` throws
  // instead of passing quietly.
  Json line;
  std::vector<Json> events;
  // The windows that got `event` before the answer, with its payload.
  Sent got(const std::string& event) const {
    // Keeps the order of arrival, so comparing with a `Sent` also checks which window was told
    // first and that no other window was told.
    Sent found;
    for (const Json& e : events)
      if (e.value("event", "") == event) found.emplace_back(e.value("window", ""), e.at("payload"));
    return found;
  }
};

// Sends one command as a line of JSON and reads on to its answer. The answer is recognised by the
// command's name alone, so one call has to be answered before the same command is sent again.
Answered invoked(Process& harness, const std::string& command, const Json& args = Json::object(),
                 const std::string& window = "main") {
  harness.send(Json{{"window", window}, {"invoke", command}, {"args", args}}.dump());
  Answered out;
  // The predicate is also the collector: an event line it is shown on the way to the answer is put
  // in `out.events`, while the test itself is false for such a line and the reading goes on.
  auto line = harness.json_line([&](const Json& v) {
    if (v.contains("event")) out.events.push_back(v);
    return v.value("invoke", "") == command;
  });
  // A function that returns a value can't use ASSERT, so a missing answer is noted here and the
  // caller goes on with the empty object.
  EXPECT_TRUE(line) << command;
  out.line = line.value_or(Json::object());
  return out;
}

Json answer_of(Process& harness, const std::string& command, const Json& args = Json::object(),
               const std::string& window = "main") {
  return invoked(harness, command, args, window).line;
}

// What the harness reports of a window. Null stands for a window that isn't there, which the panel
// test relies on after the panel is put back; a missing reply is null too, but fails the
// expectation first.
Json look_of(Process& harness, const std::string& window) {
  harness.send(Json{{"window", window}, {"look", true}}.dump());
  auto look = harness.json_line([](const Json& v) { return v.contains("look"); });
  EXPECT_TRUE(look) << window;
  return look ? look->at("look") : Json();
}

// Waits for the process to end and not just for the request to be sent, so a following harness on
// the same folders finds the files as this one left them.
void quit(Process& harness) {
  harness.send(R"({"quit":true})");
  EXPECT_EQ(harness.wait(), 0);
}

// Has to run before the harness that is to read the file starts. The stream is a temporary, closed
// at the end of the statement, so the text is on disk when this returns; binary mode keeps it byte
// for byte.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(ThemeThroughTheHarness, AChangedThemeIsKeptExactlyPublishedAndGivenToTheWindows) {
  Folders folders;
  const fs::path file = folders.data() / "theme.json";
  Process harness({harness_path()}, folders);
  // A second window, so that the look at the end shows the theme reaching more than the main one.
  harness.send(R"({"open":"pause"})");

  // The default theme changes nothing, so nothing is written.
  EXPECT_TRUE(answer_of(harness, "set_window_theme", {{"choice", "dark"}, {"background", "#141218"}})
                  .at("answer")
                  .is_null());
  EXPECT_FALSE(fs::exists(file));

  // The second row is wrong in both choice and background and expects the theme's error, so the
  // choice is checked first. The colours fail by having five digits, three digits, and eight
  // characters with no "#".
  const struct {
    Json args;
    std::string error;
  } refusals[] = {
      {{{"choice", "Dark"}, {"background", "#141218"}}, "no such theme"},
      {{{"choice", "blue"}, {"background", "nope"}}, "no such theme"},
      {{{"choice", "light"}, {"background", "#14121"}}, "not a colour"},
      {{{"choice", "light"}, {"background", "#141218"}, {"accent", "#abc"}}, "not a colour"},
      {{{"choice", "light"}, {"background", "#141218"}, {"accent", "1abcdef0"}}, "not a colour"},
  };
  for (const auto& refusal : refusals)
    EXPECT_EQ(answer_of(harness, "set_window_theme", refusal.args).value("error", ""), refusal.error)
        << refusal.args.dump();
  // A refused theme must leave no trace on disk, not even the valid fields beside the wrong one.
  EXPECT_FALSE(fs::exists(file));

  // Values that are accepted but not kept as given: the colours are in upper case, "experimental"
  // is unsorted with a duplicate and an unknown name, and "LB" isn't a unit the program knows in
  // that spelling.
  const Json light = {{"choice", "light"},
                      {"background", "#FEF7FF"},
                      {"accent", "#ABCDEF"},
                      {"experimental", {"typing", "glass", "glass", "bogus"}},
                      {"fuel", "LB"}};
  EXPECT_TRUE(answer_of(harness, "set_window_theme", light).at("answer").is_null());
  // The text is compared, not the parsed JSON, so key order and spacing count too. #FEF7FF becomes
  // [254,247,255] (FE is 254, F7 is 247), the accent goes to lower case, the list is sorted with
  // "glass" once and "bogus" dropped, and "LB" falls back to "kg".
  EXPECT_EQ(
      read_file(file),
      R"({"choice":"light","background":[254,247,255],"accent":"#abcdef","experimental":["glass","typing"],"fuel":"kg"})");
  // Waits for a State that already has the new theme, since one from before the change may still
  // be unread.
  const auto appearance =
      state_when(harness, [](const Json& s) { return s["appearance"]["theme"] == "light"; });
  ASSERT_TRUE(appearance);
  const Json& shown = appearance->at("appearance");
  EXPECT_EQ(shown.at("accent"), "#abcdef");
  EXPECT_EQ(shown.at("experimental"), Json({"glass", "typing"}));
  EXPECT_EQ(shown.at("fuel"), "kg");
  EXPECT_TRUE(shown.at("clock24").is_boolean());
  for (const std::string window : {"main", "pause"}) {
    const Json look = look_of(harness, window);
    EXPECT_EQ(look.at("theme"), "light") << window;
    EXPECT_EQ(look.at("background"), Json({254, 247, 255})) << window;
  }

  // The same theme again: the file isn't written again.
  fs::remove(file);
  EXPECT_TRUE(answer_of(harness, "set_window_theme", light).at("answer").is_null());
  // The file was removed after the first write, so any write at all would bring it back. Its
  // absence shows that the theme is compared with the one the process holds, not with the disk.
  EXPECT_FALSE(fs::exists(file));
  quit(harness);
}

TEST(ThemeThroughTheHarness, AStoredThemeIsUsedAtStartAndAnUnreadableOneIsPutAside) {
  Folders folders;
  const fs::path file = folders.data() / "theme.json";
  // Has a key the program doesn't know and lacks the accent: the first must not make the file
  // unreadable, and the second is filled with the default #6750a4 below.
  write_file(file, R"({"choice":"system","background":[1,2,3],"extra":true})");
  {
    // The inner scope ends this process before the file is replaced for the second start.
    Process harness({harness_path()}, folders);
    const auto state = state_of(harness);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->at("appearance").at("theme"), "system");
    EXPECT_EQ(state->at("appearance").at("accent"), "#6750a4");
    const Json look = look_of(harness, "main");
    EXPECT_EQ(look.at("theme"), "system");
    EXPECT_EQ(look.at("background"), Json({1, 2, 3}));
    EXPECT_EQ(look.at("keysOff"), true);
    quit(harness);
  }

  // 300 doesn't fit a colour's 0 to 255, and that one number spoils the whole file: the theme
  // falls back to "dark" although "light" by itself would be valid.
  write_file(file, R"({"choice":"light","background":[20,18,300]})");
  Process harness({harness_path()}, folders);
  const auto state = state_of(harness);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->at("appearance").at("theme"), "dark");
  EXPECT_FALSE(fs::exists(file));
  // Put aside unchanged, so what the user had can still be looked at.
  EXPECT_EQ(read_file(folders.data() / "theme.bad.json"), R"({"choice":"light","background":[20,18,300]})");
  quit(harness);
}

TEST(SummaryThroughTheHarness, OpensTheWindowOnceThenSendsItTheNextFlightAlone) {
  Folders folders;
  Process harness({harness_path()}, folders);
  // One digit short after the dash: five where the accepted id below has six.
  EXPECT_EQ(answer_of(harness, "open_summary", {{"id", "20260305-14150"}}).value("error", ""),
            "no such flight");
  // Null until a summary has been opened; the refused id above must not have been remembered.
  EXPECT_TRUE(answer_of(harness, "summary_flight").at("answer").is_null());

  // Set before the summary window exists, so the look below can tell that the window was created
  // with this theme.
  ASSERT_TRUE(answer_of(harness, "set_window_theme", {{"choice", "light"}, {"background", "#fef7ff"}})
                  .at("answer")
                  .is_null());
  // The test stores no flight under this id, yet it is accepted: what is checked here is the id's
  // form, not whether the flight exists.
  EXPECT_TRUE(answer_of(harness, "open_summary", {{"id", "20260305-141500"}}).at("answer").is_null());
  const Json look = look_of(harness, "summary");
  EXPECT_EQ(look.at("title"), "Flight summary");
  EXPECT_EQ(look.at("size"), Json({1080, 900}));
  EXPECT_EQ(look.at("least"), Json({640, 560}));
  EXPECT_EQ(look.at("keysOff"), true);
  // Light from its first frame: the theme and the colour are the window's own from the start.
  EXPECT_EQ(look.at("theme"), "light");
  // The new window asks for its flight itself, which works however late its page is ready to
  // listen for events.
  EXPECT_EQ(answer_of(harness, "summary_flight", Json::object(), "summary").at("answer"), "20260305-141500");

  const Answered again = invoked(harness, "open_summary", {{"id", "20260306-090000"}});
  EXPECT_TRUE(again.line.at("answer").is_null());
  // Exactly one entry: the open window is told of the next flight and the main window isn't.
  EXPECT_EQ(again.got("summary"), (Sent{{"summary", "20260306-090000"}}));
  EXPECT_EQ(answer_of(harness, "summary_flight").at("answer"), "20260306-090000");
  EXPECT_EQ(look_of(harness, "summary").at("size"), Json({1080, 900}));
  quit(harness);
}

TEST(PanelThroughTheHarness, PopsOutFoldsPinsAndComesBackFoldedAfterARestart) {
  Folders folders;
  const fs::path file = folders.data() / "panel.json";
  {
    Process harness({harness_path()}, folders);
    // Open beforehand, so the event below can be seen to reach a window that has nothing to do
    // with the panel.
    harness.send(R"({"open":"pause"})");
    const Answered opened = invoked(harness, "open_panel");
    EXPECT_TRUE(opened.line.at("answer").is_null());
    EXPECT_EQ(opened.got("panel-out"), (Sent{{"main", true}, {"panel", true}, {"pause", true}}));
    // No "at" or "size" yet: they appear once the window has reported a place.
    EXPECT_EQ(read_file(file), R"({"out":true,"pinned":false,"folded":false})");
    EXPECT_EQ(answer_of(harness, "panel_status", Json::object(), "panel").at("answer"),
              Json::parse(R"({"out":true,"pinned":false,"folded":false})"));

    // Stands for the user moving and resizing the panel. It comes before the fold, so 700 is the
    // height to remember.
    harness.send(R"({"window":"panel","event":"place","x":300,"y":200,"width":500,"height":700})");
    EXPECT_TRUE(answer_of(harness, "set_panel_pinned", {{"on", true}}, "panel").at("answer").is_null());
    EXPECT_EQ(look_of(harness, "panel").at("onTop"), true);
    EXPECT_TRUE(answer_of(harness, "set_panel_folded", {{"on", true}}, "panel").at("answer").is_null());
    // Folding keeps the width and takes the height down to 44, while the file keeps the unfolded
    // 500 by 700 to open it to later.
    EXPECT_EQ(look_of(harness, "panel").at("size"), Json({500, 44}));
    EXPECT_EQ(read_file(file), R"({"out":true,"pinned":true,"folded":true,"at":[300,200],"size":[500,700]})");
    quit(harness);
  }
  {
    // Out and folded at the end, so it pops out again folded, in its place.
    Process harness({harness_path()}, folders);
    // Nothing was invoked in this run, so the event can come from the start alone.
    const auto told = harness.json_line([](const Json& v) { return v.value("event", "") == "panel-out"; });
    ASSERT_TRUE(told);
    EXPECT_EQ(told->at("payload"), true);
    const Json look = look_of(harness, "panel");
    EXPECT_EQ(look.at("at"), Json({300, 200}));
    EXPECT_EQ(look.at("size"), Json({500, 44}));
    EXPECT_EQ(look.at("onTop"), true);

    const Answered back = invoked(harness, "put_panel_back", Json::object(), "panel");
    EXPECT_TRUE(back.line.at("answer").is_null());
    // Just the main window is told: the panel is gone by then, and the pause window was never
    // opened in this run.
    EXPECT_EQ(back.got("panel-out"), (Sent{{"main", false}}));
    EXPECT_TRUE(look_of(harness, "panel").is_null());
    // The status leaves out place and size, while the file below still has both, along with the
    // pin and the fold.
    EXPECT_EQ(answer_of(harness, "panel_status").at("answer"),
              Json::parse(R"({"out":false,"pinned":true,"folded":true})"));
    EXPECT_EQ(read_file(file),
              R"({"out":false,"pinned":true,"folded":true,"at":[300,200],"size":[500,700]})");
    quit(harness);
  }
}

TEST(PanelThroughTheHarness, APlaceOffEveryMonitorIsNotUsedButTheSizeIs) {
  Folders folders;
  // "pinned" and "folded" are missing and count as false: the full height of 900 below shows the
  // panel isn't folded. The left edge at 1870 is still on the monitor, so that alone isn't enough
  // for the place to be used.
  write_file(folders.data() / "panel.json", R"({"out":true,"at":[1870,100],"size":[480,900]})");
  Process harness({harness_path()}, folders);
  ASSERT_TRUE(harness.line_with(R"("event":"panel-out")"));
  const Json look = look_of(harness, "panel");
  // (1870 + 60, 100 + 16) lies right of the one 1920-wide monitor.
  EXPECT_EQ(look.at("at"), Json({0, 0}));
  EXPECT_EQ(look.at("size"), Json({480, 900}));
  quit(harness);
}

}  // namespace
