/*
 * Streaming programs are recognised here from a /proc-like folder, and the streamer mode that
 * follows them is tested on top. start_streamer_with reads the stored choice, then a watcher looks
 * at the folder at a set interval and puts what it finds into the store's streamer view. The tests
 * change the folder or call the setters, then poll that view. The file holds the pilot's own
 * choices, while a mode turned on by detection shows as byApp and leaves the file alone. The
 * watcher has to stop before its App goes.
 */
#include "link/streamer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "app/state.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "fakes/recording_shell.h"
#include "support/temp_dir.h"

// POSIX leaves it to the program to declare this; posix_spawn gets it below so that the child
// inherits the environment.
extern char** environ;

namespace tbn::streamer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Looks up to 1000 times with 10 ms between, so about ten seconds, and once more after the last
// sleep. It returns as soon as the condition holds.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// A missing file reads as an empty string, which then fails the comparison with the expected text.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A process directory as /proc shows one: the executable's link and the kernel's short name.
void fake_process(const fs::path& proc, int id, const std::string& comm, const std::string& exe = {}) {
  const fs::path dir = proc / std::to_string(id);
  fs::create_directories(dir);
  std::ofstream(dir / "comm") << comm << "\n";
  // The link's target need not exist, so the program's name has to come from the link itself and
  // not from opening the file.
  if (!exe.empty()) fs::create_symlink(exe, dir / "exe");
}

TEST(StreamingApps, KnownByTheWholeExecutableNameInAnyCase) {
  // nullptr stands for a name that isn't known. The match is exact apart from case: a trailing
  // space spoils it, and "obs" is known while "obs64" without its ending is not.
  const std::pair<const char*, const char*> cases[] = {
      {"obs", "OBS"},
      {"OBS", "OBS"},
      {"obs64.exe", "OBS"},
      {"OBS64.EXE", "OBS"},
      {"obs32.exe", "OBS"},
      {"Obs.Exe", "OBS"},
      {"Streamlabs OBS.exe", "Streamlabs"},
      {"streamlabs desktop.exe", "Streamlabs"},
      {"xobs64.exe", nullptr},
      {"obs64.exe ", nullptr},
      {"obs64", nullptr},
      {"obs-ffmpeg-mux", nullptr},
      {"libobs.so", nullptr},
      {"Streamlabs Desk", nullptr},
      {"", nullptr},
  };
  for (const auto& [name, program] : cases) {
    const std::optional<std::string> got = streaming_app_for_process(name);
    if (program) {
      EXPECT_EQ(got, program) << name;
    } else {
      EXPECT_FALSE(got) << name;
    }
  }
}

TEST(StreamingApps, FirstKnownProcessInIdOrderNamesTheProgram) {
  tbn::testing::TempDir dir;
  const fs::path proc = dir.path() / "proc";
  EXPECT_FALSE(find_streaming_app(proc));
  fake_process(proc, 7, "bash", "/usr/bin/bash");
  // A folder whose name isn't a number is no process and is passed over.
  fs::create_directories(proc / "self");
  EXPECT_FALSE(find_streaming_app(proc));
  // The executable's name counts in full even where the short name is cut.
  fake_process(proc, 200, "Streamlabs Desk", "/opt/x/Streamlabs Desktop.exe");
  EXPECT_EQ(find_streaming_app(proc), "Streamlabs");
  // Without a readable executable the short name serves.
  fake_process(proc, 30, "obs64.exe");
  // Ids are ordered as numbers: 30 comes before 200, though as text "200" would come first and
  // give Streamlabs.
  EXPECT_EQ(find_streaming_app(proc), "OBS");
}

TEST(StreamingApps, LinuxProgramsAreKnownByTheirExecutable) {
  tbn::testing::TempDir dir;
  const fs::path proc = dir.path() / "proc";
  // OBS's helper, and the name the kernel keeps for a long one, cut where no program is known.
  fake_process(proc, 10, "obs-ffmpeg-mux", "/usr/bin/obs-ffmpeg-mux");
  fake_process(proc, 11, "Streamlabs Desk");
  EXPECT_FALSE(find_streaming_app(proc));
  // OBS from the distribution's package, and from a Flatpak, where the executable is all there is.
  fake_process(proc, 400, "obs", "/usr/bin/obs");
  EXPECT_EQ(find_streaming_app(proc), "OBS");
  // Taken away first, so that the next find can come from process 300 alone.
  fs::remove_all(proc / "400");
  fake_process(proc, 300, "", "/app/bin/obs");
  EXPECT_EQ(find_streaming_app(proc), "OBS");
}

class StreamerTest : public ::testing::Test {
 protected:
  void SetUp() override { app.manage<state::Store>(state::no_aircraft_lookups()); }
  void TearDown() override {
    // The watcher is stopped while the runtime still runs. A test that starts no streamer on this
    // App has none to stop, hence try_state.
    if (auto* streamer = app.try_state<Streamer>()) streamer->stop_watching();
    runtime.stop();
  }

  void start(std::optional<std::string> stored, std::chrono::steady_clock::duration every = 20ms,
             std::optional<fs::path> proc = std::nullopt) {
    // The file has to be there before the start, which reads it; without stored text there is no
    // file at all.
    if (stored) std::ofstream(file()) << *stored;
    start_streamer_with(app, StreamerSetup{file(), every, proc.value_or(fake_proc())});
  }
  fs::path file() const { return dir.path() / "streamer.json"; }
  fs::path fake_proc() const { return dir.path() / "proc"; }
  state::StreamerView view() { return app.state<state::Store>().snapshot().streamer; }
  bool is(bool on, bool by_app, std::optional<std::string> running) {
    // One snapshot serves the three comparisons, so a change by the watcher can't mix two states.
    const state::StreamerView v = view();
    return v.on == on && v.byApp == by_app && v.running == running;
  }

  tbn::testing::TempDir dir;
  tbn::testing::RecordingShell shell;
  Runtime runtime;
  app::App app{shell, runtime, real_clock()};
};

TEST_F(StreamerTest, StartReadsTheFileOrTakesBothOff) {
  struct Case {
    std::optional<std::string> stored;
    bool on;
    bool autoOn;
    bool put_aside;
  };
  // An unknown key is ignored, and an array is read as on, then auto. A repeated key counts as
  // broken just like text that doesn't parse: both switches go off and the file is moved to
  // streamer.bad.json.
  const Case cases[] = {
      {std::nullopt, false, false, false}, {R"({"on":true,"other":1})", true, false, false},
      {"[true,true]", true, true, false},  {R"({"on":true,"on":false})", false, false, true},
      {"{nope", false, false, true},
  };
  for (const Case& c : cases) {
    tbn::testing::TempDir folder;
    tbn::testing::RecordingShell own_shell;
    app::App own{own_shell, runtime, real_clock()};
    own.manage<state::Store>(state::no_aircraft_lookups());
    const fs::path path = folder.path() / "streamer.json";
    if (c.stored) std::ofstream(path) << *c.stored;
    start_streamer_with(own, StreamerSetup{path, 10min, folder.path() / "proc"});
    const state::StreamerView v = own.state<state::Store>().snapshot().streamer;
    EXPECT_EQ(v.on, c.on) << c.stored.value_or("none");
    EXPECT_EQ(v.autoOn, c.autoOn) << c.stored.value_or("none");
    EXPECT_FALSE(v.byApp);
    EXPECT_FALSE(v.running);
    EXPECT_EQ(fs::exists(folder.path() / "streamer.bad.json"), c.put_aside) << c.stored.value_or("none");
    // The runtime outlives this App, and TearDown knows nothing of it, so its watcher is stopped
    // here.
    own.state<Streamer>().stop_watching();
  }
}

TEST_F(StreamerTest, DetectionFollowsTheProgramAndNeverWritesTheFile) {
  fake_process(fake_proc(), 40, "obs64.exe");
  start(R"({"on":false,"auto":true})");
  ASSERT_TRUE(eventually([&] { return is(true, true, "OBS"); }));
  EXPECT_EQ(read_file(file()), R"({"on":false,"auto":true})");

  // Another program counts as a change of name only.
  fs::remove_all(fake_proc() / "40");
  fake_process(fake_proc(), 50, "Streamlabs OBS.exe");
  ASSERT_TRUE(eventually([&] { return is(true, true, "Streamlabs"); }));
  fs::remove_all(fake_proc() / "50");
  ASSERT_TRUE(eventually([&] { return is(false, false, std::nullopt); }));
  EXPECT_EQ(read_file(file()), R"({"on":false,"auto":true})");
}

TEST_F(StreamerTest, ThePilotsChoiceOutlivesTheProgram) {
  fake_process(fake_proc(), 40, "obs64.exe");
  start(R"({"auto":true})");
  ASSERT_TRUE(eventually([&] { return is(true, true, "OBS"); }));

  // Turned off while OBS runs: it stays off until OBS ends and starts anew.
  set_streamer(app, false);
  EXPECT_EQ(read_file(file()), R"({"auto":true})");
  // Long enough for several looks at 20 ms, none of which may turn the mode on again.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(is(false, false, "OBS"));
  fs::remove_all(fake_proc() / "40");
  ASSERT_TRUE(eventually([&] { return is(false, false, std::nullopt); }));
  fake_process(fake_proc(), 41, "obs64.exe");
  ASSERT_TRUE(eventually([&] { return is(true, true, "OBS"); }));

  // Turned on while on because of OBS: now the pilot's own, kept after OBS ends.
  set_streamer(app, true);
  EXPECT_EQ(read_file(file()), R"({"on":true,"auto":true})");
  fs::remove_all(fake_proc() / "41");
  ASSERT_TRUE(eventually([&] { return is(true, false, std::nullopt); }));
}

TEST_F(StreamerTest, TurningAutoOffKeepsTheModeAsThePilotsOwnAndOnLooksAtOnce) {
  fake_process(fake_proc(), 40, "obs.exe");
  // A look only every ten minutes: the first comes at start, the next only when woken.
  start(R"({"auto":true})", 10min);
  ASSERT_TRUE(eventually([&] { return is(true, true, "OBS"); }));
  set_streamer_auto(app, false);
  // Checked without polling: the setter changes the view before it returns.
  EXPECT_TRUE(is(true, false, std::nullopt));
  EXPECT_EQ(read_file(file()), R"({"on":true,"auto":false})");

  set_streamer(app, false);
  // Turning auto on has to wake the watcher. Its next regular look is ten minutes off, far beyond
  // the ten seconds that eventually waits.
  set_streamer_auto(app, true);
  ASSERT_TRUE(eventually([&] { return is(true, true, "OBS"); }));
  EXPECT_EQ(read_file(file()), R"({"on":false,"auto":true})");
}

TEST_F(StreamerTest, ARunningBroadcasterTurnsTheModeOnAndItsEndOff) {
  const fs::path program = dir.path() / "bin" / "obs64.exe";
  fs::create_directories(program.parent_path());
  fs::copy_file("/bin/sleep", program);
  std::string path = program.string();
  std::string seconds = "120";
  char* argv[] = {path.data(), seconds.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, environ), 0);

  // These are the machine's real processes, so the test needs no other known program running.
  start(R"({"auto":true})", 50ms, fs::path("/proc"));
  // The result is kept and asserted after the child is ended, since a failed ASSERT returns at
  // once and would leave it running. waitpid matters too: a process that has ended keeps its /proc
  // entry until it is reaped.
  const bool seen = eventually([&] { return is(true, true, "OBS"); });
  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(eventually([&] { return is(false, false, std::nullopt); }));
  EXPECT_EQ(read_file(file()), R"({"auto":true})");
}

}  // namespace
}  // namespace tbn::streamer
