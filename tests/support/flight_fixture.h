// The recorded flights of tests/fixtures/flights: a reading a line under a "columns" line naming its
// members, "-" for a value the simulator did not give; "log" lines are the records a replay must
// write, in this order. Between readings: "stop" (the simulator not heard from), "stopped" (it
// stopped flying), "slew" and "pause" (a sample with that flag), "restart" (the program ends and
// starts again).
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tbn::testing {

struct FlightFixture {
  // The values given, by column name.
  using Values = std::vector<std::pair<std::string, double>>;
  std::vector<std::variant<Values, std::string>> steps;
  std::vector<std::string> logs;
};

inline std::filesystem::path flight_fixtures() {
  std::filesystem::path source = __FILE__;
  if (source.is_relative()) source = std::filesystem::read_symlink("/proc/self/exe").parent_path() / source;
  return source.parent_path().parent_path() / "fixtures" / "flights";
}

// The flight's steps; throws when the file can't be read or a reading doesn't fit its columns.
inline FlightFixture read_flight_fixture(const std::string& name) {
  std::ifstream in(flight_fixtures() / (name + ".txt"));
  if (!in) throw std::runtime_error("no flight fixture " + name);
  FlightFixture fixture;
  std::vector<std::string> columns;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "columns") {
      columns.clear();
      for (std::string c; words >> c;) columns.push_back(c);
    } else if (first == "stop" || first == "stopped" || first == "slew" || first == "pause" ||
               first == "restart") {
      fixture.steps.emplace_back(first);
    } else if (first == "log") {
      std::getline(words >> std::ws, line);
      fixture.logs.push_back(line);
    } else {
      std::vector<std::string> texts{first};
      for (std::string text; words >> text;) texts.push_back(text);
      if (texts.size() != columns.size()) throw std::runtime_error("a reading off its columns: " + line);
      FlightFixture::Values values;
      for (std::size_t i = 0; i < texts.size(); ++i)
        if (texts[i] != "-") values.emplace_back(columns[i], std::stod(texts[i]));
      fixture.steps.emplace_back(std::move(values));
    }
  }
  return fixture;
}

}  // namespace tbn::testing
