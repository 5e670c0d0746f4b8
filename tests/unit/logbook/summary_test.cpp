/*
 * Checks how a finished picture gets from an upload to a file: the PNG and header checks, the
 * suggested file name, and the commands that save it and show it again. The first tests call the
 * helper functions directly. The SummaryCommands tests send calls through dispatch_command, with
 * ScriptedDialogs standing in for the pilot's choice and a callback noting which path was to be
 * shown. Summary holds the flight and the last saved path between calls, so the order of calls
 * within a test matters.
 */
#include "logbook/summary.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/clock.h"
#include "core/helpers.h"
#include "core/runtime.h"
#include "fakes/recording_shell.h"
#include "logbook/file_names.h"
#include "logbook/logbook.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "support/answer_box.h"
#include "support/temp_dir.h"

namespace tbn::logbook {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using tbn::testing::Answered;

// The eight bytes every PNG begins with. The upload check goes by these and the size, so the test
// pictures need no real image data.
const std::string kSignature = "\x89PNG\r\n\x1A\n";
// Midnight UTC in seconds; adding 43200 gives noon.
const double k5Mar2026 = static_cast<double>(days_from_civil(2026, 3, 5)) * 86400;

// The size includes the signature, so png(8) is the signature alone. A size below 8 would cut into
// it.
std::string png(std::size_t size) {
  std::string bytes = kSignature;
  bytes.resize(size, 'p');
  return bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The limit itself is allowed and one byte more is not. The damaged signature differs only in its
// last byte and is followed by plenty of data, so it can't be turned down for its length.
TEST(SummaryUpload, OnlyAPngWithinTheLimitComesThrough) {
  const struct {
    const char* what;
    std::string bytes;
    bool taken;
  } cases[] = {
      {"nothing (a JSON call)", "", false},
      {"7 bytes of the signature", kSignature.substr(0, 7), false},
      {"the signature alone", kSignature, true},
      {"exactly 32 MiB", png(kMostPictureBytes), true},
      {"one byte over 32 MiB", png(kMostPictureBytes + 1), false},
      {"a JPEG", "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", false},
      {"a damaged signature", "\x89PNG\r\n\x1A\r" + std::string(100, 'p'), false},
  };
  for (const auto& c : cases) {
    app::RawBody body{c.bytes, {}};
    auto picture = png_upload(body);
    // Must stop on a mismatch, because the lines below read either the value or the sentence,
    // depending on the outcome.
    ASSERT_EQ(picture.ok(), c.taken) << c.what;
    if (c.taken) {
      EXPECT_EQ(picture.value().size(), c.bytes.size()) << c.what;
    } else {
      EXPECT_EQ(picture.sentence(), kPictureLost) << c.what;
    }
  }
}

// One unsuitable character empties the whole value rather than being cut out, so a damaged id
// can't turn into a different valid one. Tab and space are kept; a line break, \x7F and é are not.
// A missing header reads as empty too.
TEST(SummaryUpload, HeadersOfVisibleAsciiOnly) {
  const struct {
    std::optional<std::string> value;
    std::string read;
  } cases[] = {
      {std::nullopt, ""},     {"20260305-101500", "20260305-101500"},
      {"a b\tc~", "a b\tc~"}, {"20260305-10150é", ""},
      {"2026\x7F", ""},       {"line\nbreak", ""},
  };
  for (const auto& c : cases) {
    app::RawBody body{png(8), {}};
    // Stored with capitals and read in lower case, as header names don't depend on case.
    if (c.value) body.headers["X-Flight"] = *c.value;
    EXPECT_EQ(header_text(body, "x-flight"), c.read) << c.value.value_or("(missing)");
  }
}

// Parts that can't be used drop out while the rest of the name stays. The route needs both codes,
// each reduced to letters and digits and at most eight of them: EG-LL becomes EGLL. A created of
// 0, or one held as text, gives no date. The date is local: 23:30 UTC with an offset of 60 minutes
// is 00:30 on the next day.
TEST(SummaryPictureName, FromTheKeptResults) {
  const double noon = k5Mar2026 + 43200;
  const struct {
    const char* what;
    Json results;
    int offset_min;
    std::string expected;
  } cases[] = {
      {"codes and date",
       {{"origin", {{"code", "EGLL"}}}, {"destination", {{"code", "LFPG"}}}, {"created", noon}},
       0,
       "Group flight EGLL-LFPG 2026-03-05.png"},
      {"codes cut to letters and digits",
       {{"origin", {{"code", "EG-LL"}}}, {"destination", {{"code", "ABCDEFGHIJ"}}}, {"created", noon}},
       0,
       "Group flight EGLL-ABCDEFGH 2026-03-05.png"},
      {"a destination without an origin",
       {{"destination", {{"code", "LFPG"}}}, {"created", noon}},
       0,
       "Group flight 2026-03-05.png"},
      {"a code that isn't text",
       {{"origin", {{"code", 7}}}, {"destination", {{"code", "LFPG"}}}},
       0,
       "Group flight.png"},
      {"created 0",
       {{"origin", {{"code", "EGLL"}}}, {"destination", {{"code", "LFPG"}}}, {"created", 0}},
       0,
       "Group flight EGLL-LFPG.png"},
      {"created as text", {{"created", "1772712000"}}, 0, "Group flight.png"},
      {"created late at night, in this computer's time zone",
       {{"created", k5Mar2026 + 23.5 * 3600}},
       60,
       "Group flight 2026-03-06.png"},
      {"a fraction of a second", {{"created", noon + 0.25}}, 0, "Group flight 2026-03-05.png"},
      {"not an object", Json::array(), 0, "Group flight.png"},
  };
  for (const auto& c : cases) {
    const FakeClock clock(noon, c.offset_min);
    EXPECT_EQ(summary_picture_name(c.results, clock), c.expected) << c.what;
  }
}

// The summary's commands through the dispatcher, with a data folder and a Pictures folder of their
// own, a scripted save dialog and a file manager that only notes what it was asked to show.
class SummaryCommands : public ::testing::Test {
 protected:
  // Both folders lead into the temporary home, so the commands read and write nothing of the
  // user's own. The scripted dialogs must be in place before a save command runs.
  SummaryCommands() {
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    ::setenv("XDG_PICTURES_DIR", (home.path() / "Pictures").c_str(), 1);
    app.manage<platform::DialogHost>().dialogs = dialogs;
    register_summary_commands(commands);
  }
  // The environment belongs to the whole process, so the variables are removed before the next
  // test can pick them up.
  ~SummaryCommands() override {
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_PICTURES_DIR");
  }

  // Leaving out the body makes a plain JSON call, which carries no picture. If no answer arrives,
  // a failed Answered is returned, so the test's own comparison reports it instead of an empty
  // optional being read.
  Answered call(std::string command, std::optional<std::string> body = std::nullopt,
                std::map<std::string, std::string> headers = {}) {
    platform::Call c{"summary", std::move(command), "{}", std::move(body), std::move(headers)};
    tbn::testing::AnswerBox box;
    EXPECT_TRUE(dispatch_command(app, commands, c, box.answer()));
    return box.wait().value_or(Answered{false, "no answer"});
  }
  // Copies the list under the mutex that the callback also locks, so it can be read whichever
  // thread the callback ran on.
  std::vector<fs::path> shown() const {
    const std::lock_guard lock(shown_mutex);
    return shown_paths;
  }

  // Declaration order matters: clock, shell and runtime must exist before the app built from them,
  // and summary refers to an object the app manages.
  tbn::testing::TempDir home;
  FakeClock clock{k5Mar2026 + 43200};
  tbn::testing::RecordingShell shell;
  Runtime runtime{1, 1};
  app::App app{shell, runtime, clock};
  mutable std::mutex shown_mutex;
  std::vector<fs::path> shown_paths;
  Summary& summary = app.manage<Summary>([this](const fs::path& path) {
    const std::lock_guard lock(shown_mutex);
    shown_paths.push_back(path);
  });
  std::shared_ptr<platform::ScriptedDialogs> dialogs = std::make_shared<platform::ScriptedDialogs>();
  app::Commands commands;
};

// Answers are JSON text: null before a flight is set, then the latest id in quotes.
TEST_F(SummaryCommands, SummaryFlightAnswersTheLastFlightSet) {
  EXPECT_EQ(call("summary_flight").text, "null");
  summary.set_flight("20260305-101500");
  summary.set_flight("20260305-141500");
  EXPECT_EQ(call("summary_flight").text, "\"20260305-141500\"");
}

TEST_F(SummaryCommands, SaveSummaryOffersTheFlightsNameOrTheDefault) {
  Logged flight;
  flight.id = "20260305-101500";
  flight.started = k5Mar2026 + 36000;
  flight.ended = flight.started + 3600;
  flight.callsign = "BAW304";
  flight.origin = Place{"EGLL", std::nullopt, std::nullopt, std::nullopt, 51.47, -0.46};
  flight.destination = Place{"LFPG", std::nullopt, std::nullopt, std::nullopt, 49.01, 2.55};
  // The app isn't handed this logbook, so the commands can only find the flight through the data
  // folder. written() and the check that nothing is left unsaved make sure it's there before the
  // first call.
  SharedLogbook book{Logbook::read_files(platform::data_dir(), clock)};
  book.lock()->save_flight(flight);
  book.written();
  ASSERT_TRUE(book.lock()->unsaved_flights.empty());

  // The name comes from a flight found in the logbook, never from the header's own text. An
  // unreadable, unknown or path-like id therefore gets the default.
  const struct {
    std::map<std::string, std::string> headers;
    std::string offered;
  } cases[] = {
      {{}, "Flight summary.png"},
      {{{"X-Flight", flight.id}}, flight_file_name(flight, "png", clock)},
      {{{"x-flight", "20260305-101500\xC3\xA9"}}, "Flight summary.png"},
      {{{"x-flight", "20260101-000000"}}, "Flight summary.png"},
      {{{"x-flight", "../../etc/passwd"}}, "Flight summary.png"},
  };
  for (const auto& c : cases) {
    // No answer has been scripted, so the dialog counts as cancelled and the command answers null,
    // yet the request is still recorded.
    EXPECT_EQ(call("save_summary", png(64), c.headers).text, "null") << "the pilot cancels";
    const platform::SaveDialog request = dialogs->saved().back();
    EXPECT_EQ(request.file_name, c.offered);
    EXPECT_EQ(request.title, "Save the summary");
    EXPECT_EQ(request.window, "summary");
    EXPECT_EQ(request.folder, home.path() / "Pictures");
    EXPECT_EQ(request.filters, (std::vector<platform::FileFilter>{{"PNG picture", {"png"}}}));
  }
  // The table takes its expected name from flight_file_name itself, so these two lines fix the
  // actual wording.
  EXPECT_EQ(dialogs->saved().front().file_name, "Flight summary.png");
  EXPECT_EQ(dialogs->saved()[1].file_name, "BAW304 EGLL-LFPG 2026-03-05.png");

  const Answered jpeg = call("save_summary", "\xFF\xD8\xFF\xE0 not a png");
  EXPECT_FALSE(jpeg.ok);
  EXPECT_EQ(jpeg.text, kPictureLost);
  EXPECT_EQ(call("save_summary").text, kPictureLost) << "a JSON call carries no picture";
  // The picture is checked before the dialog opens, so the two refused calls add no request to
  // those from the table.
  EXPECT_EQ(dialogs->saved().size(), std::size(cases)) << "no dialog for a picture that didn't come through";
}

TEST_F(SummaryCommands, OnlyASuccessfulSaveIsRememberedAndShown) {
  EXPECT_EQ(call("show_saved").text, "null");
  EXPECT_TRUE(shown().empty()) << "nothing saved yet";

  // The file already exists, so the save has to replace its content. The answer holds only the
  // file name, not the folder.
  const fs::path target = home.path() / "Flight summary.png";
  { std::ofstream(target, std::ios::binary) << "an older picture"; }
  const std::string picture = png(4096);
  dialogs->answer({{target}, std::nullopt});
  EXPECT_EQ(call("save_summary", picture).text, "\"Flight summary.png\"");
  EXPECT_EQ(read_file(target), picture);
  EXPECT_EQ(call("show_saved").text, "null");
  EXPECT_EQ(shown(), std::vector<fs::path>{target});

  // The scripted answer was used up by the save above, so this call is cancelled and must leave
  // the file alone.
  EXPECT_EQ(call("save_summary", png(8)).text, "null") << "cancelled";
  EXPECT_EQ(read_file(target), picture);

  // A file where a folder should be: the write fails and the older picture stays remembered.
  dialogs->answer({{target / "inside.png"}, std::nullopt});
  const Answered failed = call("save_summary", png(8));
  EXPECT_FALSE(failed.ok);
  // rfind from position 0 tests for the prefix; the size check then makes sure that a reason
  // follows it.
  EXPECT_EQ(failed.text.rfind("couldn't write it: ", 0), 0u) << failed.text;
  EXPECT_GT(failed.text.size(), std::string("couldn't write it: ").size());

  dialogs->answer({{}, std::string("The dialog couldn't open")});
  EXPECT_EQ(call("save_summary", png(8)).text, "The dialog couldn't open");

  // After a cancel, a failed write and a dialog error, the first picture is still the one
  // remembered, so it is shown a second time.
  EXPECT_EQ(call("show_saved").text, "null");
  EXPECT_EQ(shown(), (std::vector<fs::path>{target, target}));
  EXPECT_EQ(read_file(target), picture);

  // The answer is the name as text, whatever bytes the file system holds.
  const fs::path odd = home.path() / "caf\xE9.png";
  dialogs->answer({{odd}, std::nullopt});
  EXPECT_EQ(call("save_summary", picture).text, "\"caf\uFFFD.png\"");
  EXPECT_EQ(read_file(odd), picture);
  EXPECT_EQ(summary.saved(), odd);
}

TEST_F(SummaryCommands, GroupPicturesNeedAFinishedGroupFlight) {
  const std::string over = "Group flight EGLL-LFPG 2026-03-05.png";
  EXPECT_EQ(call("save_group_picture", png(8), {{"x-group", "g1"}}).text, kNoGroupResults)
      << "no groups module: no group has results";

  // Only g1 has results. An unknown, missing or unreadable id is answered like a group without
  // results, and the dialog opens in none of these cases.
  app.manage<GroupResults>().results = [](app::App&, std::string_view id) -> std::optional<Json> {
    if (id != "g1") return std::nullopt;
    return Json{{"origin", {{"code", "EGLL"}}}, {"destination", {{"code", "LFPG"}}}, {"created", k5Mar2026}};
  };
  EXPECT_EQ(call("save_group_picture", png(8), {{"x-group", "g2"}}).text, kNoGroupResults);
  EXPECT_EQ(call("save_group_picture", png(8)).text, kNoGroupResults);
  EXPECT_EQ(call("save_group_picture", png(8), {{"x-group", "g1\xC3\xA9"}}).text, kNoGroupResults);
  EXPECT_EQ(call("save_group_picture", "GIF89a..", {{"x-group", "g1"}}).text, kPictureLost);
  EXPECT_TRUE(dialogs->saved().empty());

  const fs::path target = home.path() / "results.png";
  dialogs->answer({{target}, std::nullopt});
  // A group picture is remembered in the same place as a flight's, so the latest save of either
  // kind is the one that Summary holds.
  EXPECT_EQ(call("save_group_picture", png(100), {{"X-Group", "g1"}}).text, "\"results.png\"");
  const platform::SaveDialog request = dialogs->saved().back();
  EXPECT_EQ(request.title, "Save the results");
  EXPECT_EQ(request.file_name, over);
  EXPECT_EQ(read_file(target), png(100));
  EXPECT_EQ(summary.saved(), target);
}

}  // namespace
}  // namespace tbn::logbook
