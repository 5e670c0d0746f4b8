// tbn-logbook-replay: recorded flights fed to the real logbook and its files, one flight after the
// other, with a clock that follows the readings. The crash test kills it anywhere and starts it
// again from a later step, as the simulator flies on while the program is down.
//
//   tbn-logbook-replay <first step> <recorded flight>...   (names in tests/fixtures/flights)
//
// Each flight begins ten minutes after the one before it ended and is followed by the simulator
// stopping. The data folder follows HOME and the XDG variables, as in the program. In, a line each:
// the last step to feed before waiting for the next line; at the end of the input it runs to the
// end. Out, a line each: "steps <count>", "loaded <id>..." (the flights in the logbook once it is
// loaded), "fed <step>", "landed <id>" and, at the end, "done". Logs go to standard error.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/app.h"
#include "app/state.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "logbook/logbook.h"
#include "platform/headless_shell.h"
#include "records/aircraft.h"
#include "support/flight_fixture.h"

namespace {

using tbn::sim::SimAircraft;

constexpr double kBetweenFlightsS = 600;

struct Step {
  double t = 0;
  std::optional<SimAircraft> sample;  // none: the simulator stopped flying
  std::optional<double> touchdown_fpm;
};

using Setter = std::function<void(SimAircraft&, double)>;

template <class T>
Setter set(std::optional<T> SimAircraft::*member) {
  return [member](SimAircraft& a, double v) { a.*member = static_cast<T>(v); };
}

const std::map<std::string, Setter>& setters() {
  static const std::map<std::string, Setter> table = {
      {"lat", set(&SimAircraft::latitude)},
      {"lon", set(&SimAircraft::longitude)},
      {"alt", set(&SimAircraft::altitudeFt)},
      {"true_alt", set(&SimAircraft::trueAltitudeFt)},
      {"gs", set(&SimAircraft::groundSpeedKt)},
      {"vs", set(&SimAircraft::verticalSpeedFpm)},
      {"heading", set(&SimAircraft::heading)},
      {"fuel_kg", set(&SimAircraft::fuelKg)},
      {"g", set(&SimAircraft::gForce)},
      {"ias", set(&SimAircraft::iasKt)},
      {"bank", set(&SimAircraft::bank)},
      {"rate", set(&SimAircraft::simRate)},
      {"sim_time", set(&SimAircraft::simTime)},
      {"on_ground", [](SimAircraft& a, double v) { a.onGround = v != 0; }},
      {"engines_running", [](SimAircraft& a, double v) { a.enginesRunning = v != 0; }},
      {"parking_brake", [](SimAircraft& a, double v) { a.parkingBrake = v != 0; }},
      {"gear_down", [](SimAircraft& a, double v) { a.gearDown = v != 0; }},
      {"crashed", [](SimAircraft& a, double v) { a.crashed = v != 0; }},
  };
  return table;
}

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "tbn-logbook-replay: %s\n", why.c_str());
  std::exit(2);
}

Step reading(const tbn::testing::FlightFixture::Values& values) {
  Step step;
  SimAircraft a;
  a.simRate = 1;
  std::optional<double> ground;
  for (const auto& [column, v] : values) {
    if (column == "t") {
      step.t = v;
    } else if (column == "gnd") {
      ground = v;
    } else if (column == "touchdown_fpm") {
      step.touchdown_fpm = v;
    } else if (auto setter = setters().find(column); setter != setters().end()) {
      setter->second(a, v);
    } else {
      fail("unknown column " + column);
    }
  }
  if (ground) a.altitudeAglFt = a.trueAltitudeFt.value_or(a.altitudeFt.value_or(0)) - *ground;
  step.sample = a;
  return step;
}

std::vector<Step> flight(const std::string& name) {
  std::vector<Step> steps;
  for (const auto& step : tbn::testing::read_flight_fixture(name).steps) {
    if (const auto* values = std::get_if<tbn::testing::FlightFixture::Values>(&step)) {
      steps.push_back(reading(*values));
    } else if (std::get<std::string>(step) == "stopped") {
      steps.push_back({steps.empty() ? 0 : steps.back().t, std::nullopt, std::nullopt});
    } else {
      fail(name + ": no " + std::get<std::string>(step) + " here");
    }
  }
  if (steps.empty()) fail(name + " has no readings");
  return steps;
}

std::vector<Step> flights(const std::vector<std::string>& names) {
  std::vector<Step> all;
  for (const std::string& name : names) {
    std::vector<Step> steps = flight(name);
    const double shift = all.empty() ? 0 : all.back().t + kBetweenFlightsS - steps.front().t;
    for (Step& step : steps) {
      step.t += shift;
      if (step.sample && step.sample->simTime) *step.sample->simTime += shift;
    }
    all.insert(all.end(), steps.begin(), steps.end());
    all.push_back({all.back().t, std::nullopt, std::nullopt});
  }
  return all;
}

// Standard output carries the lines alone: the logs, which go to standard output, go to standard error.
class Output {
 public:
  Output() : file_(::fdopen(::dup(STDOUT_FILENO), "w")) { ::dup2(STDERR_FILENO, STDOUT_FILENO); }
  void line(const std::string& text) {
    std::fputs((text + "\n").c_str(), file_);
    std::fflush(file_);
  }

 private:
  std::FILE* file_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) fail("usage: tbn-logbook-replay <first step> <recorded flight>...");
  Output out;
  const std::vector<Step> steps = flights(std::vector<std::string>(argv + 2, argv + argc));
  const std::size_t first = std::stoul(argv[1]);
  out.line("steps " + std::to_string(steps.size()));

  tbn::FakeClock clock(steps[std::min(first, steps.size() - 1)].t);
  tbn::platform::HeadlessShell shell;
  shell.open_window("main");
  shell.set_event_sink([&out](const tbn::platform::HeadlessShell::Event& event) {
    if (event.event == "landed")
      out.line("landed " + nlohmann::json::parse(event.payload).at("id").get<std::string>());
  });
  tbn::Runtime runtime{1, 1};
  tbn::app::App app{shell, runtime, clock};
  app.manage<tbn::state::Store>();

  tbn::logbook::Logbook::load(app);
  shell.run_pending();
  std::string loaded = "loaded";
  for (const auto& entry : tbn::logbook::Logbook::entries(app.state<tbn::logbook::SharedLogbook>()))
    loaded += " " + entry.id;
  out.line(loaded);

  // The test paces the steps, so that its kill lands on the step it chose, not far behind a replay
  // that ran ahead while its lines waited in the pipe.
  std::optional<std::size_t> allowed;
  for (std::size_t i = first; i < steps.size(); ++i) {
    while (!allowed || i > *allowed) {
      std::string line;
      allowed = std::getline(std::cin, line) ? std::stoul(line) : std::numeric_limits<std::size_t>::max();
    }
    const Step& step = steps[i];
    clock.set_unix_seconds(step.t);
    if (step.sample) {
      tbn::logbook::Logbook::take_reading(app, *step.sample, step.touchdown_fpm, std::string("X-Plane 12"));
    } else {
      tbn::logbook::Logbook::sim_stopped(app, true);
    }
    shell.run_pending();
    // "fed" says the step's files are written, as when the logbook wrote them itself; the kill
    // then lands in the next step, its writes included.
    app.state<tbn::logbook::SharedLogbook>().written();
    out.line("fed " + std::to_string(i));
  }
  runtime.finish();
  shell.run_pending();
  out.line("done");
  return 0;
}
