// The commands that change what is watched, through the command layer as the pages call them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "shots/shots.h"
#include "support/answer_box.h"
#include "unit/shots/shots_fixture.h"

namespace tbn::shots {
namespace {

namespace fs = std::filesystem;
using tbn::testing::Answered;
using testing::read_all;

class SettingsTest : public ::testing::Test, public testing::ShotsFixture {
 protected:
  // No screenshots.json exists yet when start() runs, so every test begins with the suggested
  // folder watched and the clipboard on.
  SettingsTest() {
    app.manage<platform::DialogHost>().dialogs = dialogs;
    register_shots_commands(commands);
    start({suggested});
  }

  // Sends the command as JSON text from the "main" window and waits for its answer. If none comes,
  // a failed Answered with the text "no answer" is returned, so the test fails on a comparison and
  // not on an empty optional. A command with nothing to return answers "null".
  Answered call(const std::string& command, const nlohmann::json& args) {
    platform::Call c{"main", command, args.dump(), std::nullopt, {}};
    tbn::testing::AnswerBox box;
    EXPECT_TRUE(app::dispatch_command(app, commands, c, box.answer()));
    return box.wait().value_or(Answered{false, "no answer"});
  }
  std::vector<std::string> watched() {
    Shots& shots = app.state<Shots>();
    std::lock_guard lock(shots.mutex);
    return shots.folders;
  }
  // Reads the file anew on each call, so it shows what has reached the disk and not what is in
  // memory.
  nlohmann::json saved() { return nlohmann::json::parse(read_all(dir.path() / "screenshots.json")); }

  // dir belongs to the ShotsFixture base, which is built before these members, so its path can be
  // used here. The constructor body runs after all of them, when dialogs and commands exist.
  std::string suggested = (dir.path() / "Pictures" / "Screenshots").string();
  std::string picked = (dir.path() / "Games").string();
  std::shared_ptr<platform::ScriptedDialogs> dialogs = std::make_shared<platform::ScriptedDialogs>();
  app::Commands commands;
};

TEST_F(SettingsTest, AMissingFileWatchesTheSuggestedFoldersWithTheClipboardOnAndIsWritten) {
  EXPECT_EQ(watched(), std::vector<std::string>{suggested});
  EXPECT_EQ(saved(), nlohmann::json::parse(R"({"clipboard":true,"folders":[")" + suggested + R"("]})"));
}

TEST_F(SettingsTest, AddingASuggestedFolderNeedsNoDialogAnyOtherPathOpensOne) {
  call("remove_shot_folder", {{"path", suggested}});
  EXPECT_TRUE(watched().empty());
  EXPECT_EQ(saved().at("folders"), nlohmann::json::array());

  EXPECT_EQ(call("add_shot_folder", {{"path", suggested}}).text, "null");
  EXPECT_TRUE(dialogs->opened().empty());

  // No dialog answer has been scripted at this point, so the dialog counts as cancelled: the
  // command still succeeds and the list stays as it was.
  EXPECT_EQ(call("add_shot_folder", {{"path", picked}}).text, "null") << "cancelled";
  ASSERT_EQ(dialogs->opened().size(), 1u);
  EXPECT_EQ(dialogs->opened()[0].title, "Watch a folder for screenshots");
  EXPECT_EQ(dialogs->opened()[0].mode, platform::PickMode::Folder);
  EXPECT_EQ(watched(), std::vector<std::string>{suggested}) << "the text given isn't used";

  // The same folder is picked twice. The second call succeeds too but adds nothing, so the saved
  // list holds two folders, not three.
  dialogs->answer({{picked}, std::nullopt});
  EXPECT_EQ(call("add_shot_folder", {{"path", nullptr}}).text, "null");
  dialogs->answer({{picked}, std::nullopt});
  EXPECT_EQ(call("add_shot_folder", {{"path", nullptr}}).text, "null");
  EXPECT_EQ(watched(), (std::vector<std::string>{suggested, picked})) << "added once";
  EXPECT_EQ(saved().at("folders").size(), 2u);

  dialogs->answer({{}, std::string("the dialog couldn't open")});
  const Answered failed = call("add_shot_folder", {{"path", nullptr}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, "the dialog couldn't open");
}

TEST_F(SettingsTest, TheLibrarysOwnFolderCantBeWatched) {
  // The last path has to be resolved before it is compared: "x/../screenshots" is the library's
  // folder under another spelling, and no folder "x" is created here.
  for (const fs::path& inside : {folder() / "thumbs", folder(), dir.path() / "x" / ".." / "screenshots"}) {
    dialogs->answer({{inside}, std::nullopt});
    const Answered refused = call("add_shot_folder", {{"path", nullptr}});
    EXPECT_FALSE(refused.ok) << inside;
    EXPECT_EQ(refused.text, "that folder is where the screenshots are kept: pick another one");
  }
  EXPECT_EQ(watched(), std::vector<std::string>{suggested});
}

TEST_F(SettingsTest, TheClipboardSwitchIsSavedAndPublished) {
  // start() has already published once, so the test counts from here and not from zero.
  const auto before = shell.payloads("shots").size();
  EXPECT_EQ(call("set_shot_clipboard", {{"on", false}}).text, "null");
  EXPECT_EQ(saved().at("clipboard"), false);
  EXPECT_EQ(app.state<state::Store>().snapshot().shots.clipboard, false);
  EXPECT_EQ(call("ignore_clipboard", nlohmann::json::object()).text, "null");
  EXPECT_EQ(shell.payloads("shots").size(), before + 1) << "ignoring publishes nothing";
}

}  // namespace
}  // namespace tbn::shots
