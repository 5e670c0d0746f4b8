/*
 * Covers the app icon from its table of designs to the files that remember the choice. Pure
 * functions work out which limited editions are claimed or claimable on a date; the commands apply
 * a choice to the open windows and keep it in icon.json and icon-claims.json. Tests build an App
 * from a recording shell, a fake clock and a temporary folder, run the setup, then issue commands
 * and compare answers, window calls and file contents. What lies in the folder and which windows
 * are open must be arranged before the setup, as it reads the files and shows a kept icon at once.
 */
#include "desktop/appicon.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "core/clock.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/runtime.h"
#include "fakes/recording_shell.h"
#include "platform/picture.h"
#include "support/temp_dir.h"

namespace tbn::appicon {
namespace {

namespace fs = std::filesystem;
using Ids = std::vector<std::string>;

const std::string kXmas = "christmas-2026";

// Unix seconds of a local date and time at `offset` minutes east of UTC.
double local_time(std::int64_t y, std::uint32_t mo, std::uint32_t d, std::uint32_t h, std::uint32_t mi,
                  int offset) {
  // The date is first counted as if it were UTC, then moved back by the offset: 00:30 on 1
  // December at 600 minutes is 14:30 UTC on 30 November.
  return static_cast<double>(days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60) - offset * 60.0;
}

// A missing file reads as empty text, so tests that care about absence check for it separately.
// Binary mode keeps the comparison exact to the byte.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The App is the last member because it is built from the shell, runtime and clock, and it is
// destroyed before them. The setup is left to start(), so that a test can first open windows or
// swap the table.
class AppIconTest : public ::testing::Test {
 protected:
  // Mid-December 2026, local time in New Zealand.
  AppIconTest() : clock(local_time(2026, 12, 15, 12, 0, 780), 780) {}

  // The table is passed as a span and not owned, so a test with rows of its own has to keep them
  // alive while the app is in use.
  AppIcon& start(std::span<const IconRow> table = icon_table()) {
    AppIconSetup setup;
    setup.folder = home.path();
    setup.table = table;
    setup_app_icon_with(app, std::move(setup));
    return app.state<AppIcon>();
  }
  std::string chosen() {
    AppIcon& icon = app.state<AppIcon>();
    // The choice is guarded by this mutex, so it is copied out under the lock.
    std::lock_guard lock(icon.chosen_mutex);
    return icon.chosen;
  }
  std::string file(const char* name) { return read_file(home.path() / name); }
  bool exists(const char* name) { return fs::exists(home.path() / name); }
  // Both are set together, since the local date that decides about claims depends on the instant
  // and on the offset.
  void at(double unix_seconds, int offset) {
    clock.set_unix_seconds(unix_seconds);
    clock.set_utc_offset_minutes(offset);
  }

  testing::TempDir home;
  FakeClock clock;
  testing::RecordingShell shell;
  Runtime runtime{1, 1};
  app::App app{shell, runtime, clock};
};

TEST(IconTable, HoldsTheTwentyFourDesignsInThePagesOrderEachAt32And64Pixels) {
  const std::array<std::string_view, 24> ids = {
      "classic",  "flower",    "clover", "sunny", "burst", "light",   "inverse", "mono",
      "progress", "rainbow",   "trans",  "bi",    "pan",   "lesbian", "mlm",     "nonbinary",
      "asexual",  "aromantic", "night",  "pass",  "retro", "snow",    "sunset",  "christmas-2026"};
  ASSERT_EQ(icon_table().size(), ids.size());
  // Compared by position, so a design moved within the table fails just like a missing one.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const IconRow& row = icon_table()[i];
    EXPECT_EQ(row.id, ids[i]);
    for (auto [png, side] : {std::pair{row.png32, 32}, std::pair{row.png64, 64}}) {
      auto decoded = platform::decode_png(png);
      ASSERT_TRUE(std::holds_alternative<platform::Picture>(decoded)) << row.id;
      const auto& picture = std::get<platform::Picture>(decoded);
      EXPECT_EQ(picture.width, side) << row.id;
      EXPECT_EQ(picture.height, side) << row.id;
      // Transparent round the design.
      EXPECT_EQ(picture.rgba[3], 0) << row.id;
    }
  }
}

// The lookup neither folds case nor trims nor accepts a prefix; a miss gives a null pointer.
TEST(IconTable, IdsMatchExactlyAndWhole) {
  EXPECT_NE(icon_by_id("night"), nullptr);
  for (const char* id : {"Night", "NIGHT", " night", "night ", "nigh", "", "Christmas-2026"})
    EXPECT_EQ(icon_by_id(id), nullptr) << '"' << id << '"';
}

TEST(Editions, ClaimsAndClaimableFollowTheTableOrderEachOnce) {
  // Ordinary and unknown ids are dropped and the repeated edition is listed once.
  EXPECT_EQ(claimed_editions({"night", kXmas, "nope", kXmas}), Ids{kXmas});
  EXPECT_EQ(claimed_editions({"Christmas-2026", " christmas-2026"}), Ids{});
  EXPECT_EQ(claimable_editions({2026, 12, 1}, {}), Ids{kXmas});
  // An edition that is already claimed is no longer offered, even inside its window.
  EXPECT_EQ(claimable_editions({2026, 12, 1}, {kXmas}), Ids{});
  EXPECT_EQ(claimable_editions({2027, 1, 1}, {}), Ids{});
  const IconClaims answer = claims_answer({}, {2026, 12, 31});
  EXPECT_EQ(rec::to_text(answer), R"({"claimed":[],"claimable":["christmas-2026"]})");
}

TEST(Editions, TodayIsTheLocalDateAndAClockBefore1970CountsAsIt) {
  // The same instant falls on two dates: 00:30 on 1 December at 600 minutes, but 14:30 on 30
  // November in UTC.
  FakeClock clock(local_time(2026, 12, 1, 0, 30, 600), 600);
  EXPECT_EQ(today(clock), (CivilDate{2026, 12, 1}));
  clock.set_utc_offset_minutes(0);
  EXPECT_EQ(today(clock), (CivilDate{2026, 11, 30}));
  // Would be 22:36:40 on 31 December 1969; the date is held at the first day of 1970 instead.
  clock.set_unix_seconds(-5000);
  EXPECT_EQ(today(clock), (CivilDate{1970, 1, 1}));
}

TEST_F(AppIconTest, TheClaimWindowIsDecemberByTheLocalCalendarOnBothSidesOfUtc) {
  struct Case {
    CivilDate date;
    std::uint32_t hour, minute;
    bool claims;
  };
  // The last minute before the window, its first and last minutes, and the first minute after it.
  const Case cases[] = {
      {{2026, 11, 30}, 23, 59, false},
      {{2026, 12, 1}, 0, 0, true},
      {{2026, 12, 31}, 23, 59, true},
      {{2027, 1, 1}, 0, 0, false},
  };
  // Far from UTC the two calendars disagree at the edges. At -300 the last minute of December is
  // already 04:59 on 1 January in UTC and must still count; at 780 the first minute of December is
  // 11:00 on 30 November and must count too.
  for (int offset : {780, 60, 0, -300, -600}) {
    for (const Case& c : cases) {
      // Each case gets its own folder and app, because a claim is kept and would let the later
      // dates succeed as well.
      testing::TempDir folder;
      testing::RecordingShell own_shell;
      FakeClock own_clock(local_time(c.date.year, c.date.month, c.date.day, c.hour, c.minute, offset),
                          offset);
      app::App own(own_shell, runtime, own_clock);
      AppIconSetup setup;
      setup.folder = folder.path();
      setup_app_icon_with(own, std::move(setup));
      const auto answer = claim_app_icon(own, kXmas);
      const std::string where = std::to_string(c.date.month) + "/" + std::to_string(c.date.day) + " " +
                                std::to_string(c.hour) + ":" + std::to_string(c.minute) + " at " +
                                std::to_string(offset);
      if (c.claims) {
        ASSERT_TRUE(answer.ok()) << where << ": " << answer.sentence();
        EXPECT_EQ(answer.value().claimed, Ids{kXmas}) << where;
        EXPECT_EQ(answer.value().claimable, Ids{}) << where;
      } else {
        ASSERT_FALSE(answer.ok()) << where;
        EXPECT_EQ(answer.sentence(), "it can't be claimed now") << where;
        // A refused claim must leave nothing behind that the next start could take for a claim.
        EXPECT_FALSE(fs::exists(folder.path() / "icon-claims.json")) << where;
      }
    }
  }
}

TEST_F(AppIconTest, CommandsRefuseWhatIsNoIconOrNotClaimed) {
  start();
  struct Case {
    std::string id;
    // Empty means the command would succeed for this id and isn't tried: an ordinary icon can be
    // set, and the edition could be claimed, as the fixture's clock stands in December.
    std::string set, claim;
  };
  const Case cases[] = {
      {"Night", "no such icon", "it isn't a limited edition"},
      {" night", "no such icon", "it isn't a limited edition"},
      {"nope", "no such icon", "it isn't a limited edition"},
      {"night", "", "it isn't a limited edition"},
      {kXmas, "it hasn't been claimed", ""},
  };
  for (const Case& c : cases) {
    if (!c.set.empty()) {
      const auto set = set_app_icon(app, c.id);
      ASSERT_FALSE(set.ok()) << c.id;
      EXPECT_EQ(set.sentence(), c.set) << c.id;
    }
    if (!c.claim.empty()) {
      const auto claim = claim_app_icon(app, c.id);
      ASSERT_FALSE(claim.ok()) << c.id;
      EXPECT_EQ(claim.sentence(), c.claim) << c.id;
    }
  }
  // None of the refusals may have altered the choice made at the start.
  EXPECT_EQ(chosen(), "classic");
}

TEST_F(AppIconTest, SettingShowsTheIconOnEveryWindowAndKeepsItOnlyWhenItChanges) {
  shell.open = {"main", "panel"};
  start();
  ASSERT_TRUE(set_app_icon(app, "night").ok());
  // The shell records a call for each window, with the side of the picture it was given.
  EXPECT_EQ(shell.window_icons(), (std::vector<std::pair<std::string, int>>{{"main", 64}, {"panel", 64}}));
  EXPECT_EQ(file("icon.json"), R"({"id":"night"})");
  EXPECT_FALSE(exists("icon-claims.json"));

  // With the file removed, a needless write would show by bringing it back.
  fs::remove(home.path() / "icon.json");
  ASSERT_TRUE(set_app_icon(app, "night").ok());
  EXPECT_EQ(shell.window_icons().size(), 2u) << "the same choice again changes no picture";
  EXPECT_FALSE(exists("icon.json"));

  ASSERT_TRUE(set_app_icon(app, "classic").ok());
  // The list keeps growing: two calls for night and two more for classic.
  EXPECT_EQ(shell.window_icons().size(), 4u) << "classic's own pictures go on every window";
  EXPECT_EQ(file("icon.json"), R"({"id":"classic"})");
}

TEST_F(AppIconTest, APictureThatCantBeDecodedLeavesTheChoiceAsItWasSoTheNextTryAppliesItAgain) {
  // A copy of the real table with one picture spoiled, so that the failure comes from decoding and
  // not from an unknown id.
  std::vector<IconRow> table(icon_table().begin(), icon_table().end());
  for (IconRow& row : table)
    if (row.id == "night") row.png64 = "not a picture";
  shell.open = {"main"};
  start(table);
  // The second try is the telling one: had the first stored night in spite of the failure, this
  // would pass as an unchanged choice and report success.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto set = set_app_icon(app, "night");
    ASSERT_FALSE(set.ok()) << attempt;
    EXPECT_FALSE(set.sentence().empty());
    EXPECT_EQ(chosen(), "classic");
  }
  EXPECT_TRUE(shell.window_icons().empty());
  EXPECT_FALSE(exists("icon.json"));
}

TEST_F(AppIconTest, AClaimInDecemberKeepsBothFilesAndSelectsTheEdition) {
  shell.open = {"main"};
  start();
  const auto answer = claim_app_icon(app, kXmas);
  ASSERT_TRUE(answer.ok()) << answer.sentence();
  EXPECT_EQ(rec::to_text(answer.value()), R"({"claimed":["christmas-2026"],"claimable":[]})");
  EXPECT_EQ(chosen(), kXmas);
  EXPECT_EQ(file("icon-claims.json"), R"({"claimed":["christmas-2026"]})");
  // icon.json repeats the claims, so that either file names the edition.
  EXPECT_EQ(file("icon.json"), R"({"id":"christmas-2026","claimed":["christmas-2026"]})");

  // Claimed once, it stays claimable again at any date, rewriting both files.
  ASSERT_TRUE(set_app_icon(app, "night").ok());
  // June 2031 is far outside the window; what counts from here on is the earlier claim.
  at(local_time(2031, 6, 1, 8, 0, 0), 0);
  fs::remove(home.path() / "icon-claims.json");
  ASSERT_TRUE(claim_app_icon(app, kXmas).ok());
  EXPECT_EQ(chosen(), kXmas);
  EXPECT_EQ(file("icon-claims.json"), R"({"claimed":["christmas-2026"]})");
  EXPECT_EQ(file("icon.json"), R"({"id":"christmas-2026","claimed":["christmas-2026"]})");
}

TEST_F(AppIconTest, ThePagesKnownClaimsCountAtAnyDateAndAreWrittenOnce) {
  start();
  // Asking is not claiming: the edition is offered in December and no longer in March, and neither
  // call creates a file.
  EXPECT_EQ(rec::to_text(app_icon_claims(app, {})), R"({"claimed":[],"claimable":["christmas-2026"]})");
  at(local_time(2027, 3, 1, 0, 0, 0), 0);
  EXPECT_EQ(rec::to_text(app_icon_claims(app, {})), R"({"claimed":[],"claimable":[]})");
  EXPECT_FALSE(exists("icon-claims.json"));

  // The page's list is filtered like any other: the ordinary and the unknown id are dropped, and
  // the edition is accepted although March is outside its window.
  const Ids known = {kXmas, "night", "nope"};
  EXPECT_EQ(rec::to_text(app_icon_claims(app, known)), R"({"claimed":["christmas-2026"],"claimable":[]})");
  EXPECT_EQ(file("icon-claims.json"), R"({"claimed":["christmas-2026"]})");
  // The claim is recorded without selecting the edition, so the id stays classic.
  EXPECT_EQ(file("icon.json"), R"({"id":"classic","claimed":["christmas-2026"]})");
  fs::remove(home.path() / "icon-claims.json");
  fs::remove(home.path() / "icon.json");
  // The claims now match what the app holds in memory, so nothing is written, although the files
  // are gone from the disk.
  app_icon_claims(app, known);
  EXPECT_FALSE(exists("icon-claims.json")) << "a second identical call writes nothing";
  EXPECT_FALSE(exists("icon.json"));
  EXPECT_EQ(chosen(), "classic");
}

TEST_F(AppIconTest, TheStartSettlesTheChoiceAndTheClaimsFromBothFiles) {
  struct Case {
    const char* name;
    // None means that the file doesn't exist when the app starts.
    std::optional<std::string> icon_json, claims_json;
    std::string chosen;
    Ids claims;
    std::optional<std::string> icon_after, claims_after;  // none: as before
    // The file is unusable and is expected to be moved to icon.bad.json.
    bool put_aside = false;
  };
  // Choosing an edition counts as having claimed it, so the second row fills in both files. Ids
  // that aren't editions are left out of the claims in memory, but that alone doesn't cause a
  // rewrite. A claim known only from icon-claims.json is copied into a new icon.json.
  const Case cases[] = {
      {"unknown id", R"({"id":"Night"})", std::nullopt, "classic", {}, std::nullopt, std::nullopt},
      {"edition named, no claims",
       R"({"id":"christmas-2026"})",
       std::nullopt,
       kXmas,
       {kXmas},
       R"({"id":"christmas-2026","claimed":["christmas-2026"]})",
       R"({"claimed":["christmas-2026"]})"},
      {"other ids among the claims stay on disk",
       R"({"id":"night","claimed":["night","nope"]})",
       std::nullopt,
       "night",
       {},
       std::nullopt,
       std::nullopt},
      {"a claim and no icon.json",
       std::nullopt,
       R"({"claimed":["christmas-2026"]})",
       "classic",
       {kXmas},
       R"({"id":"classic","claimed":["christmas-2026"]})",
       std::nullopt},
      {"both files agree",
       R"({"id":"night","claimed":["christmas-2026"]})",
       R"({"claimed":["christmas-2026"]})",
       "night",
       {kXmas},
       std::nullopt,
       std::nullopt},
      {"icon.json without id",
       R"({"claimed":["christmas-2026"]})",
       std::nullopt,
       "classic",
       {},
       std::nullopt,
       std::nullopt,
       true},
  };
  for (const Case& c : cases) {
    testing::TempDir folder;
    if (c.icon_json) write_file(folder.path() / "icon.json", *c.icon_json);
    if (c.claims_json) write_file(folder.path() / "icon-claims.json", *c.claims_json);
    testing::RecordingShell own_shell;
    app::App own(own_shell, runtime, clock);
    AppIconSetup setup;
    setup.folder = folder.path();
    setup_app_icon_with(own, std::move(setup));
    AppIcon& icon = own.state<AppIcon>();
    EXPECT_EQ(icon.chosen, c.chosen) << c.name;
    EXPECT_EQ(icon.claims, c.claims) << c.name;
    // The file without an id is kept byte for byte under the other name. Its claims aren't taken
    // over, which is why that row expects none.
    if (c.put_aside) {
      EXPECT_EQ(read_file(folder.path() / "icon.bad.json"), *c.icon_json) << c.name;
      EXPECT_FALSE(fs::exists(folder.path() / "icon.json")) << c.name;
      continue;
    }
    // Without an expected new text the file must still hold what it held before the start.
    const auto icon_after = c.icon_after ? c.icon_after : c.icon_json;
    const auto claims_after = c.claims_after ? c.claims_after : c.claims_json;
    if (icon_after) {
      EXPECT_EQ(read_file(folder.path() / "icon.json"), *icon_after) << c.name;
    }
    if (claims_after) {
      EXPECT_EQ(read_file(folder.path() / "icon-claims.json"), *claims_after) << c.name;
    }
    if (!c.icon_json && !c.icon_after) {
      EXPECT_FALSE(fs::exists(folder.path() / "icon.json")) << c.name;
    }
  }
}

TEST_F(AppIconTest, AKeptIconShowsAtTheStartAndOnWindowsOpenedLaterWhileClassicChangesNothing) {
  shell.open = {"main"};
  start();
  // The default icon needs no call to the shell, neither at the setup nor for a window opened
  // later.
  give_window_app_icon(app, "main");
  EXPECT_TRUE(shell.window_icons().empty()) << "classic: the window keeps the program's own icon";

  // A second app on the same folder stands for the next start of the program.
  write_file(home.path() / "icon.json", R"({"id":"night"})");
  testing::RecordingShell own_shell;
  app::App own(own_shell, runtime, clock);
  AppIconSetup setup;
  setup.folder = home.path();
  setup_app_icon_with(own, std::move(setup));
  EXPECT_EQ(own_shell.window_icons(), (std::vector<std::pair<std::string, int>>{{"main", 64}}));
  own_shell.open.push_back("summary");
  // A window opened after the start isn't covered by the setup and has to be given the icon by
  // this call.
  give_window_app_icon(own, "summary");
  EXPECT_EQ(own_shell.window_icons().back(), (std::pair<std::string, int>{"summary", 64}));
}

TEST_F(AppIconTest, AFileThatCantBeWrittenIsLoggedAndTheAnswerStands) {
  // A plain file where the folder should be makes writes beneath it fail, whatever the permissions
  // of the user running the test.
  const fs::path blocked = home.path() / "blocked";
  write_file(blocked, "a file where the folder should be");
  testing::RecordingShell own_shell;
  app::App own(own_shell, runtime, clock);
  AppIconSetup setup;
  setup.folder = blocked;
  setup_app_icon_with(own, std::move(setup));
  // Capturing begins after the setup, so the lines found below come from the two calls being
  // tested.
  log::Capture logs;
  // The choice takes effect for this run even though it can't be kept; the failure shows in the
  // log and not in the answer.
  EXPECT_TRUE(set_app_icon(own, "night").ok());
  EXPECT_TRUE(logs.contains("appicon: can't keep it in " + (blocked / "icon.json").string() + ": "));
  EXPECT_TRUE(app_icon_claims(own, {kXmas}).claimed == Ids{kXmas});
  EXPECT_TRUE(logs.contains("appicon: can't keep the icon or its claims in " + blocked.string() + ": "));
}

}  // namespace
}  // namespace tbn::appicon
