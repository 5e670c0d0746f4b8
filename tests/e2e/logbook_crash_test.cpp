// Recorded flights through the real logbook and its files, the program killed with SIGKILL at random
// moments and started again each time: every file reads back, the flights carry on, and no flight
// once logged is ever lost. The seed is printed; TBN_CRASH_SEED replays one.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/build_paths.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

constexpr int kKills = 20;

const std::vector<std::string> kFlights = {"circuit", "bounce", "circuit"};

std::vector<std::string> replay_args(std::size_t first) {
  std::vector<std::string> args = {logbook_replay_path(), std::to_string(first)};
  args.insert(args.end(), kFlights.begin(), kFlights.end());
  return args;
}

std::vector<std::string> words_after(const std::string& line, const std::string& first) {
  std::istringstream in(line);
  std::string word;
  in >> word;
  EXPECT_EQ(word, first) << line;
  std::vector<std::string> rest;
  while (in >> word) rest.push_back(word);
  return rest;
}

// What one run of the replay said.
struct Heard {
  std::size_t steps = 0;
  std::set<std::string> loaded;
  std::set<std::string> landed;
  std::optional<std::size_t> last_fed;
  bool done = false;

  // Takes the line; whether it was a step fed.
  bool take(const std::string& line) {
    if (line.starts_with("fed ")) {
      last_fed = std::stoul(line.substr(4));
      return true;
    }
    if (line.starts_with("landed ")) landed.insert(line.substr(7));
    if (line == "done") done = true;
    return false;
  }
};

Heard start(std::optional<Process>& replay, const Folders& folders, std::size_t first) {
  replay.emplace(replay_args(first), folders);
  Heard run;
  const auto steps = replay->line();
  const auto loaded = replay->line();
  if (!steps || !loaded) {
    ADD_FAILURE() << "the replay didn't start: " << read_file(folders.errors());
    return run;
  }
  run.steps = std::stoul(words_after(*steps, "steps").at(0));
  for (auto& id : words_after(*loaded, "loaded")) run.loaded.insert(std::move(id));
  return run;
}

// Every file the logbook keeps reads as JSON, and none was put aside as unreadable.
void expect_every_file_reads(const fs::path& data) {
  // Killed before its first write, the program has no folder yet.
  if (!fs::exists(data)) return;
  for (const auto& entry : fs::recursive_directory_iterator(data)) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.ends_with(".bad.json")) << entry.path();
    if (!entry.is_regular_file() || !name.ends_with(".json")) continue;
    EXPECT_FALSE(Json::parse(read_file(entry.path()), nullptr, false).is_discarded()) << entry.path();
  }
}

std::set<std::string> flight_files(const fs::path& flights) {
  std::set<std::string> ids;
  for (const auto& entry : fs::directory_iterator(flights)) {
    const std::string name = entry.path().filename().string();
    // A flight's id is its start: eight digits, a dash and six digits.
    if (name.size() == 20 && name[8] == '-' && name.ends_with(".json")) ids.insert(name.substr(0, 15));
  }
  return ids;
}

TEST(LogbookKilledAnywhere, EveryFileReadsBackAndNoLoggedFlightIsLost) {
  const char* chosen = std::getenv("TBN_CRASH_SEED");
  const unsigned seed = chosen ? static_cast<unsigned>(std::stoul(chosen)) : std::random_device{}();
  std::cout << "seed " << seed << " (TBN_CRASH_SEED=" << seed << " replays it)" << std::endl;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);

  Folders folders;
  std::optional<Process> replay;
  Heard run = start(replay, folders, 0);
  ASSERT_GT(run.steps, 0u);
  std::vector<std::size_t> kills;
  std::uniform_int_distribution<std::size_t> step(0, run.steps - 1);
  for (int i = 0; i < kKills; ++i) kills.push_back(step(random));
  std::sort(kills.begin(), kills.end());
  std::uniform_int_distribution<int> pause_us(0, 2000);

  std::set<std::string> landed;
  std::set<std::string> loaded;
  int killed = 0;
  std::size_t first = 0;
  for (std::size_t kill : kills) {
    // Past the moment already: the next kill comes later.
    if (kill < first) continue;
    // One step past the kill is let go, so that the kill lands while it is under way.
    replay->send(std::to_string(kill + 1));
    for (auto line = replay->line(); line; line = replay->line()) {
      if (run.take(*line) && *run.last_fed >= kill) break;
    }
    ASSERT_TRUE(run.last_fed && *run.last_fed >= kill) << read_file(folders.errors());
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
    replay->signal(SIGKILL);
    replay->wait();
    ++killed;
    while (auto line = replay->line()) run.take(*line);
    landed.insert(run.landed.begin(), run.landed.end());

    // The simulator flew on while the program was down: the step that may have been cut short is
    // never fed again, unless it is the last, which ends the last flight.
    first = *run.last_fed + 1;
    if (first + 1 < run.steps) ++first;
    const std::set<std::string> before = loaded;
    run = start(replay, folders, first);
    SCOPED_TRACE("started again at step " + std::to_string(first) + " of " + std::to_string(run.steps));
    expect_every_file_reads(folders.data());
    for (const auto& id : before) EXPECT_TRUE(run.loaded.contains(id)) << id << " was in the logbook";
    loaded = run.loaded;
  }
  std::cout << "killed " << killed << " times" << std::endl;
  replay->close_input();
  for (auto line = replay->line(); line; line = replay->line()) run.take(*line);
  ASSERT_TRUE(run.done) << read_file(folders.errors());
  EXPECT_EQ(replay->wait(), 0);
  landed.insert(run.landed.begin(), run.landed.end());

  Heard last = start(replay, folders, run.steps);
  replay->close_input();
  for (auto line = replay->line(); line; line = replay->line()) last.take(*line);
  EXPECT_TRUE(last.done);
  EXPECT_EQ(replay->wait(), 0);
  expect_every_file_reads(folders.data());
  for (const auto& id : landed) EXPECT_TRUE(last.loaded.contains(id)) << id << " landed";
  EXPECT_EQ(last.loaded.size(), kFlights.size());
  EXPECT_EQ(flight_files(folders.data() / "flights"), last.loaded);
}

}  // namespace
