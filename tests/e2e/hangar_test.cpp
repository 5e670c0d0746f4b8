// The hangar through the harness: what the commands write to hangar.json, their refusals, and a
// damaged file put aside.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/build_paths.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

// Commands go to the harness through call(), which also counts the "hangar" events that tell of a
// change, and the results are then read from hangar.json itself. The first test keeps one count
// over all its calls, so the order of its steps matters: a change adds one, a refusal none. Times
// stamped by the harness can't be known beforehand, so they are checked against this clock, read
// before and after. The second test starts from a damaged file instead.
double wall_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Sends the command and reads to its answer line, counting the "hangar" events before it.
Json call(Process& harness, const std::string& command, const Json& args, int* events) {
  harness.send(Json{{"window", "main"}, {"invoke", command}, {"args", args}}.dump());
  while (auto text = harness.line()) {
    const Json line = Json::parse(*text, nullptr, false);
    // Lines that aren't JSON are passed over; only the end of the output ends the search without
    // an answer.
    if (line.is_discarded()) continue;
    if (line.value("event", "") == "hangar") {
      EXPECT_TRUE(line.at("payload").is_null());
      ++*events;
    }
    if (line.value("invoke", "") == command) return line;
  }
  ADD_FAILURE() << "no answer to " << command;
  return Json::object();
}

TEST(HangarThroughTheHarness, KeepsAndRemovesAnAircraftInTheFile) {
  Folders folders;
  const fs::path file = folders.data() / "hangar.json";
  Process harness({harness_path()}, folders);
  int events = 0;

  const double before = wall_now();
  const Json kept = call(
      harness, "keep_aircraft",
      Json{{"registration", " d-abcd "}, {"aircraftType", " a 320 neo "}, {"airline", nullptr}}, &events);
  ASSERT_TRUE(kept.contains("answer")) << kept.dump();
  EXPECT_TRUE(kept.at("answer").is_null());
  EXPECT_EQ(events, 1);
  const Json stored = Json::parse(read_file(file));
  const double added = stored.at("aircraft").at(0).at("added").get<double>();
  EXPECT_GE(added, before);
  EXPECT_LE(added, wall_now());
  // The registration and type come back trimmed and in capitals. The added time was checked above,
  // so its 0 here is replaced by the stored value and the rest can be compared whole.
  Json expected = Json::parse(
      R"({"aircraft":[{"registration":"D-ABCD","aircraftType":"A 320 NEO","airline":null,"home":null,"added":0}],"groups":[],"removed":{}})");
  expected["aircraft"][0]["added"] = added;
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(read_file(file).find('\n'), std::string::npos) << "written compactly";

  const Json removed = call(harness, "remove_aircraft", Json{{"registration", "D-ABCD"}}, &events);
  EXPECT_TRUE(removed.at("answer").is_null());
  const Json after = Json::parse(read_file(file));
  EXPECT_EQ(after.at("aircraft"), Json::array());
  EXPECT_EQ(after.at("groups"), Json::array());
  // A removed aircraft leaves its registration behind with a time, which can't be earlier than
  // when it was added.
  EXPECT_GE(after.at("removed").at("D-ABCD").get<double>(), added);
  EXPECT_EQ(after.at("removed").size(), 1u);

  const Json refused = call(harness, "keep_aircraft", Json{{"registration", "D/ABC"}}, &events);
  EXPECT_EQ(refused.value("error", ""), "A registration is 2 to 10 letters, numbers and hyphens");
  // The code is trimmed and put in capitals before it is looked up, as the error shows.
  const Json no_airport =
      call(harness, "set_aircraft_home", Json{{"registration", "D-ABCD"}, {"home", " zzzz "}}, &events);
  EXPECT_EQ(no_airport.value("error", ""), "ZZZZ isn't in the list of airports");
  // One event for keeping and one for removing.
  EXPECT_EQ(events, 2) << "refusals tell nobody";
}

TEST(HangarThroughTheHarness, ADamagedFileIsPutAsideAndTheHangarStartsEmpty) {
  Folders folders;
  const fs::path file = folders.data() / "hangar.json";
  fs::create_directories(file.parent_path());
  // A repeated key, which many parsers accept by keeping one of the two; here it makes the file
  // damaged, and it is put aside byte for byte.
  const std::string damaged = R"({"aircraft":[],"aircraft":[]})";
  std::ofstream(file, std::ios::binary) << damaged;
  Process harness({harness_path()}, folders);
  const Json answer = ask(harness, "hangar");
  EXPECT_EQ(answer.at("answer"), Json::parse(R"({"aircraft":[],"groups":[],"removed":{}})"));
  EXPECT_EQ(read_file(folders.data() / "hangar.bad.json"), damaged);
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
