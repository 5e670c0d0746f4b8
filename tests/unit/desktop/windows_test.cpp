/*
 * Checks the parsing behind the window theme and the theme's path from a call to the windows, the
 * store and theme.json. The free functions for colours, feature names, theme kinds and time
 * formats are tested with tables. The fixture's tests then call setup_theme, change the theme and
 * look at what each window was given. They also cover refused input, a file that can't be written,
 * and windows that open with the theme in force.
 */
#include "desktop/windows.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/state.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/runtime.h"
#include "platform/headless_shell.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

namespace tbn::windows {
namespace {

namespace fs = std::filesystem;
using platform::HeadlessShell;
using platform::Rgba;
using platform::ThemeKind;

TEST(ParseColour, TakesSevenBytesOfHashAndHexOfEitherCase) {
  // Several bad rows have the right length and fail on content: "#+1+2+3" is seven bytes, but a
  // sign isn't a hex digit even though number parsers often accept one. In "#aBcDeF" the pairs ab,
  // cd and ef give 171, 205 and 239.
  const std::pair<const char*, std::optional<Colour>> cases[] = {
      {"#141218", Colour{20, 18, 24}}, {"#FEF7FF", Colour{254, 247, 255}}, {"#aBcDeF", Colour{171, 205, 239}},
      {"#abc", std::nullopt},          {"1abcdef", std::nullopt},          {"#abcdef0", std::nullopt},
      {"#abcdeg", std::nullopt},       {"# bcdef", std::nullopt},          {"", std::nullopt},
      {"#+1+2+3", std::nullopt},
  };
  for (const auto& [text, colour] : cases) EXPECT_EQ(parse_colour(text), colour) << text;
}

TEST(NormaliseExperimental, KeepsTheKnownNamesSortedOnce) {
  // Names are matched by exact case, so "Glass" is dropped along with "bogus", and the repeated
  // "glass" is kept once.
  EXPECT_EQ(normalise_experimental(std::vector<std::string>{"typing", "glass", "glass", "bogus", "Glass"}),
            (std::vector<std::string>{"glass", "typing"}));
  EXPECT_EQ(normalise_experimental(std::vector<std::string>{"wxscene", "expressive"}),
            (std::vector<std::string>{"expressive", "wxscene"}));
  EXPECT_TRUE(normalise_experimental(std::nullopt).empty());
}

TEST(ThemeKindOf, OnlyLightAndSystemAreTheirOwn) {
  EXPECT_EQ(theme_kind("light"), ThemeKind::light);
  EXPECT_EQ(theme_kind("system"), ThemeKind::system);
  // Anything unrecognised, including a different case or an empty string, falls back to dark.
  for (const char* other : {"dark", "blue", "Light", ""})
    EXPECT_EQ(theme_kind(other), ThemeKind::dark) << other;
}

TEST(TimeFormat, TwentyFourHourConversionsWithoutATwelveHourOne) {
  // A format needs a 24-hour conversion and must have no 12-hour or AM/PM one, so "%H:%M %p"
  // fails. In "%%H %M" the doubled percent is a literal, which leaves H as plain text and no hour
  // at all. The O modifier in "%OH" is skipped over, and a lone "%" at the end must be handled
  // without reading further.
  const std::pair<const char*, bool> cases[] = {
      {"%H:%M:%S", true},      {"%T", true},           {"%R", true},      {"%k.%M", true},
      {"%OH:%OM", true},       {"%I:%M:%S %p", false}, {"%r", false},     {"%l:%M %p", false},
      {"%p %I시 %M분", false}, {"%H:%M %p", false},    {"%%H %M", false}, {"", false},
      {"%M:%S", false},        {"%", false},
  };
  for (const auto& [format, twenty_four] : cases)
    EXPECT_EQ(time_format_is_24_hour(format), twenty_four) << format;
}

// Opens a main window and a panel, because the theme treats the two differently, and keeps
// theme.json inside a temporary home.
class ThemeTest : public ::testing::Test {
 protected:
  ThemeTest() {
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    shell.open_window("main");
    shell.open_window("panel");
    app.manage<state::Store>();
  }
  ~ThemeTest() override { ::unsetenv("XDG_DATA_HOME"); }

  fs::path file() { return *platform::data_dir() / "theme.json"; }
  app::Result<> set(const std::string& choice, const std::string& background,
                    std::optional<std::string> accent = std::nullopt) {
    // The last two arguments are left out, so the stored file shows the defaults for the
    // experimental list and the fuel unit.
    return set_window_theme(app, choice, background, accent, std::nullopt, std::nullopt);
  }
  std::optional<Rgba> background(std::string_view window) { return shell.look(window)->background; }

  testing::TempDir home;
  log::Capture capture;
  HeadlessShell shell;
  FakeClock clock;
  Runtime runtime{1, 1};
  app::App app{shell, runtime, clock};
};

TEST_F(ThemeTest, ABackgroundAloneRepaintsEveryWindowButThePanelAndRewritesTheFile) {
  setup_theme(app);
  EXPECT_EQ(shell.look("main")->theme, ThemeKind::dark);
  EXPECT_TRUE(shell.look("main")->browser_keys_off);
  ASSERT_TRUE(set("light", "#fef7ff").ok());
  shell.run_pending();
  EXPECT_EQ(shell.look("panel")->theme, ThemeKind::light);
  EXPECT_EQ(background("main"), (Rgba{254, 247, 255, 255}));
  // The panel takes the theme kind but is given no background colour.
  EXPECT_EQ(background("panel"), std::nullopt);
  const auto appearance = [this] { return app.state<state::Store>().snapshot().appearance; };
  const state::Appearance published = appearance();
  EXPECT_EQ(published.theme, "light");

  // Opened between the two calls, so the second one must reach windows that weren't there for the
  // first.
  shell.open_window("summary");
  // Same choice, new background: the colour has to get through even though the theme's name is
  // unchanged.
  ASSERT_TRUE(set("light", "#000000").ok());
  shell.run_pending();
  EXPECT_EQ(background("main"), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(background("summary"), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(background("panel"), std::nullopt);
  std::ifstream in(file());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The accent wasn't passed, so a default is written in its place.
  EXPECT_EQ(text,
            R"({"choice":"light","background":[0,0,0],"accent":"#6750a4","experimental":[],"fuel":"kg"})");
  // The published appearance doesn't carry the background, so it must read the same before and
  // after the repaint.
  EXPECT_EQ(rec::to_text(appearance()), rec::to_text(published)) << "the appearance came out the same";
}

TEST_F(ThemeTest, ARefusedCallChangesNothingAndTheFirstCheckAnswers) {
  setup_theme(app);
  // Both arguments are bad here, and the answer shows that the choice is checked before the
  // colour. "Dark" fails because the match is by exact case.
  EXPECT_EQ(set("Dark", "nope").sentence(), "no such theme");
  EXPECT_EQ(set("light", "#fef7f").sentence(), "not a colour");
  EXPECT_EQ(set("light", "#fef7ff", "#abc").sentence(), "not a colour");
  EXPECT_EQ(current_theme(app), WindowTheme{});
  // 20, 18, 24 is #141218, the default dark background.
  EXPECT_EQ(background("main"), (Rgba{20, 18, 24, 255})) << "as the start left it";
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ThemeTest, AThemeThatCantBeKeptIsWarnedOfAndStaysInForce) {
  setup_theme(app);
  // The data folder is a file, so theme.json can't be written under it.
  fs::create_directories(file().parent_path().parent_path());
  std::ofstream(file().parent_path()) << "in the way";
  // The call succeeds although the write fails: the theme is applied for this run and the trouble
  // goes to the log.
  ASSERT_TRUE(set("light", "#fef7ff").ok());
  EXPECT_TRUE(capture.contains("windows: can't keep the theme in " + file().string() + ": "));
  EXPECT_EQ(current_theme(app).choice, "light");
}

TEST_F(ThemeTest, AThemedWindowOpensInTheCurrentThemeThenIsOnlyBroughtForward) {
  const ThemedWindow summary{"summary", "summary.html", "Flight summary", 1080, 900, 640, 560};
  // Before the module's start: the default theme.
  EXPECT_FALSE(open_themed_window(app, summary));
  EXPECT_EQ(shell.spec("summary")->background, "#141218");
  EXPECT_EQ(shell.spec("summary")->theme, ThemeKind::dark);
  // Closed so that the next call builds a new window instead of bringing this one forward.
  shell.close_window("summary");

  setup_theme(app);
  ASSERT_TRUE(set("light", "#FEF7FF").ok());
  EXPECT_FALSE(open_themed_window(app, summary));
  const auto spec = shell.spec("summary");
  // The colour was given in capitals and comes out in lower case, so a comparison of these strings
  // has to use the lowercase form.
  EXPECT_EQ(spec->background, "#fef7ff");
  EXPECT_EQ(spec->theme, ThemeKind::light);
  EXPECT_EQ((std::array{spec->width, spec->height, spec->min_width, spec->min_height}),
            (std::array{1080.0, 900.0, 640.0, 560.0}));
  EXPECT_EQ(spec->title, "Flight summary");
  EXPECT_TRUE(shell.look("summary")->browser_keys_off);

  // Minimised first, so that the next open has to restore the window as well as give it the focus.
  shell.request("summary", platform::WindowRequest::minimise);
  shell.run_pending();
  ASSERT_TRUE(set("dark", "#141218").ok());
  EXPECT_TRUE(open_themed_window(app, summary));
  shell.run_pending();
  EXPECT_EQ(shell.is_minimised("summary"), false);
  EXPECT_EQ(shell.is_active("summary"), true);
  EXPECT_EQ(shell.spec("summary")->theme, ThemeKind::light) << "an open window is left as it is";
}

}  // namespace
}  // namespace tbn::windows
