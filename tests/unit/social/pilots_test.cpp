/*
 * Checks the stored choice of whose planes are shown, and when the planes' poller is woken. The
 * choice lives in pilots.json and in the State: manage_pilots copies it from the file at the
 * start, and set_pilots_shown writes the file and then the State. The wake-up tests look at the
 * Notifier inside Pilots without running a poller.
 */
#include "social/pilots.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/state.h"
#include "core/files.h"
#include "core/log.h"
#include "desktop/idle.h"
#include "fakes/recording_shell.h"
#include "support/temp_dir.h"

namespace tbn::pilots {
namespace {

using state::Shown;

// Sets the flag only once the wait has completed. Both references must outlive the coroutine.
boost::asio::awaitable<void> take(Notifier& notifier, bool& taken) {
  co_await notifier.wait();
  taken = true;
}

// Whether a wake-up is stored: a wait then completes with nothing else to run.
bool has_permit(Notifier& notifier) {
  boost::asio::io_context io;
  bool taken = false;
  boost::asio::co_spawn(io, take(notifier, taken), boost::asio::detached);
  io.poll();
  const bool stored = taken;
  // With nothing stored, take() is still suspended and refers to the locals here, so it is woken
  // and run to its end before they go. That sets taken as well, which is why the result was copied
  // first.
  if (!stored) {
    notifier.notify();
    io.poll();
  }
  return stored;
}

class PilotsTest : public ::testing::Test {
 protected:
  // The Store must be managed before manage_pilots runs, as that puts the choice into it.
  PilotsTest() { app.manage<state::Store>(state::no_aircraft_lookups()); }

  std::filesystem::path file() const { return dir.path() / "pilots.json"; }
  void write(const std::string& text) const { std::ofstream(file()) << text; }
  Shown shown() const { return app.state<state::Store>().snapshot().pilots.shown; }

  // The order matters: app refers to shell and runtime, so it is built after them and destroyed
  // before them.
  tbn::testing::TempDir dir;
  tbn::testing::RecordingShell shell;
  Runtime runtime{1, 1};
  app::App app{shell, runtime, real_clock()};
};

TEST_F(PilotsTest, TheStoredChoiceShownWinsOverTheOlderShowAndAnUnreadableFileIsPutAside) {
  struct Case {
    std::string text;
    Shown shown;
    bool put_aside = false;
  };
  // A null "shown" counts as absent, so the older "show" decides. An unknown word, a wrong capital
  // or a repeated key, even with equal values, makes the whole file unreadable: it is renamed and
  // everyone is shown.
  const Case cases[] = {
      {R"({"show":false})", Shown::you},
      {R"({"show":true})", Shown::everyone},
      {R"({"shown":"friends","show":false})", Shown::friends},
      {R"({"shown":null,"show":false})", Shown::you},
      {R"({"shown":"you","other":[1,2]})", Shown::you},
      {R"({})", Shown::everyone},
      {R"({"shown":"nobody"})", Shown::everyone, true},
      {R"({"shown":"Friends"})", Shown::everyone, true},
      {R"({"show":true,"show":false})", Shown::everyone, true},
      {R"({"shown":"you","shown":"you"})", Shown::everyone, true},
      {R"(not json)", Shown::everyone, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The file put aside by an earlier case would otherwise pass for this one's.
    std::filesystem::remove(dir.path() / "pilots.bad.json");
    write(c.text);
    log::Capture capture;
    EXPECT_EQ(read_shown(file()), c.shown);
    EXPECT_EQ(std::filesystem::exists(dir.path() / "pilots.bad.json"), c.put_aside);
    EXPECT_EQ(std::filesystem::exists(file()), !c.put_aside);
    EXPECT_EQ(!capture.records().empty(), c.put_aside);
  }
}

TEST_F(PilotsTest, NoFileOrNoDataFolderMeansEveryoneWithoutAWord) {
  log::Capture capture;
  EXPECT_EQ(read_shown(file()), Shown::everyone);
  EXPECT_EQ(read_shown(std::nullopt), Shown::everyone);
  EXPECT_TRUE(capture.records().empty());
}

TEST_F(PilotsTest, TheStartPutsTheStoredChoiceIntoTheState) {
  write(R"({"show":false})");
  manage_pilots(app, file());
  EXPECT_EQ(shown(), Shown::you);
  EXPECT_NE(app.try_state<Pilots>(), nullptr);
}

TEST_F(PilotsTest, SettingTheChoiceWritesExactlyShownAndThenTheState) {
  write(R"({"show":false,"other":1})");
  manage_pilots(app, file());
  set_pilots_shown(app, file(), Shown::friends);
  // The file is replaced, not merged: the older "show" and the unknown "other" are both gone.
  EXPECT_EQ(read_file_quietly(file()), R"({"shown":"friends"})");
  EXPECT_EQ(shown(), Shown::friends);
  EXPECT_EQ(read_shown(file()), Shown::friends);
}

TEST_F(PilotsTest, AChoiceThatCantBeSavedIsWarnedAboutAndStillShown) {
  manage_pilots(app, file());
  const auto blocked = dir.path() / "taken";
  // A folder stands where the file should go, so the write fails. The choice must still reach the
  // State.
  std::filesystem::create_directories(blocked / "pilots.json");
  log::Capture capture;
  set_pilots_shown(app, blocked / "pilots.json", Shown::you);
  EXPECT_EQ(shown(), Shown::you);
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, spdlog::level::warn);
  EXPECT_TRUE(records[0].text.starts_with("pilots: can't save " + (blocked / "pilots.json").string() + ": "))
      << records[0].text;
}

TEST_F(PilotsTest, SettingTheChoiceLeavesThePollerAsleepAndTheMainWindowComingBackWakesIt) {
  manage_pilots(app, file());
  idle::idle_of(app).wake_planes = [](app::App& woken) { wake_pilots(woken); };
  // A reference into the managed Pilots, so the checks below look at the very Notifier that
  // wake_pilots signals.
  Notifier& wake = app.state<Pilots>().wake;
  set_pilots_shown(app, file(), Shown::friends);
  EXPECT_FALSE(has_permit(wake));
  // Hiding the window stores no wake-up; only the step from hidden to shown does.
  idle::set_main_shown(app, false, false, "to the tray");
  EXPECT_FALSE(has_permit(wake));
  idle::set_main_shown(app, true, false, "the tray");
  EXPECT_TRUE(has_permit(wake));
}

}  // namespace
}  // namespace tbn::pilots
