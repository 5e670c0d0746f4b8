// The logbook's commands through the harness, with no simulator running: refusals that must touch
// nothing, a logbook of 10,000 flights read back whole, and the State answered while the logbook
// is busy saving.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/build_paths.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

std::string flight_id(int n) {
  char id[32];
  std::snprintf(id, sizeof id, "2025%02d%02d-%02d%02d00", 1 + n / 900 % 12, 1 + n / 36 % 25, n / 6 % 6 + 10,
                n % 6 * 10);
  return id;
}

TEST(LogbookCommandsThroughTheHarness, RefusalsTouchNothing) {
  Folders folders;
  const fs::path flights = folders.data() / "flights";
  fs::create_directories(flights);
  // Where "../../etc" would lead from the flights folder.
  const fs::path bait = flights.parent_path().parent_path() / "etc.json";
  std::ofstream(bait) << "{}";
  Process harness({harness_path()}, folders);
  ASSERT_TRUE(state_of(harness));
  // What the refused commands could touch: the flights folder, and the bait checked below.
  const auto logbook_files = [&] {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(flights)) found.push_back(entry.path());
    return found;
  };
  const auto before = logbook_files();

  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"delete_flight", {{"id", "../../etc"}}, "no such flight"},
      {"end_flight", {{"id", "20250101-100000"}, {"keep", true}}, "That flight had already ended by itself"},
      {"end_flight",
       {{"id", "20250101-100000"}, {"keep", false}},
       "That flight had already ended by itself: delete it from the logbook if you don't want it"},
      {"start_flight", Json::object(),
       "there's no aircraft to start it with: load a flight in the sim first"},
  };
  for (const Case& c : cases) {
    const Json answer = ask(harness, c.command, c.args);
    EXPECT_EQ(answer.value("error", ""), c.error) << answer.dump();
  }
  EXPECT_TRUE(fs::exists(bait));
  EXPECT_EQ(logbook_files(), before);
}

TEST(LogbookCommandsThroughTheHarness, EntriesOfTenThousandFlightsComeBackNewestFirst) {
  Folders folders;
  const fs::path flights = folders.data() / "flights";
  fs::create_directories(flights);
  constexpr int kFlights = 10000;
  std::vector<std::string> ids;
  for (int n = 0; n < kFlights; ++n) ids.push_back(flight_id(n));
  std::sort(ids.begin(), ids.end(), std::greater<>());
  ASSERT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
  Json entries = Json::array();
  for (const auto& id : ids) {
    // The index stands for the files; their contents are read only when the index lacks them.
    std::ofstream(flights / (id + ".json")) << "{}";
    entries.push_back({{"id", id}, {"started", 1735725600}, {"stopped", 1735729200}, {"distanceNm", 120.5}});
  }
  std::ofstream(flights / "index.json") << Json{{"version", 5}, {"entries", entries}}.dump();

  Process harness({harness_path()}, folders);
  const Json answer = ask(harness, "logbook_entries", Json::object());
  ASSERT_TRUE(answer.contains("answer")) << answer.dump().substr(0, 200);
  const Json& got = answer.at("answer");
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kFlights));
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i].at("id"), ids[i]) << i;
  EXPECT_EQ(got[0].at("distanceNm"), 120.5);

  const Json state = state_of(harness).value();
  EXPECT_EQ(state.at("logbook").at("flights"), kFlights);
}

// The writer is held at set_auto_log's file: get_state is answered all the same, and set_auto_log
// once its file is written.
TEST(LogbookCommandsThroughTheHarness, TheStateIsAnsweredWhileTheLogbookSaves) {
  Folders folders;
  Process harness({harness_path(), "--hold-writes"}, folders);
  ASSERT_TRUE(state_of(harness));
  harness.send(R"({"window":"main","invoke":"set_auto_log","args":{"on":false}})");
  ASSERT_TRUE(harness.json_line([](const Json& l) { return l.value("writes", "") == "held"; }));

  harness.send(R"({"window":"main","invoke":"get_state","args":{}})");
  const auto first = harness.json_line([](const Json& l) { return l.contains("invoke"); });
  ASSERT_TRUE(first);
  EXPECT_EQ(first->at("invoke"), "get_state") << "answered first, while the logbook is saving";
  EXPECT_TRUE(first->contains("answer"));
  const fs::path settings = folders.data() / "logbook.json";
  EXPECT_FALSE(fs::exists(settings));

  harness.send(R"({"release_writes":true})");
  const auto answered = harness.answer_to("set_auto_log");
  ASSERT_TRUE(answered);
  EXPECT_TRUE(answered->at("answer").is_null());
  EXPECT_EQ(Json::parse(read_file(settings)), Json({{"auto", false}})) << "written before the answer";
  harness.send(R"({"quit":true})");
  EXPECT_EQ(harness.wait(), 0);
}

}  // namespace
