// The one command-line option, `--perf on|off`: a second launch hands it to the running copy, whose
// main page switches its performance mode and says what it did. This module only passes it on and
// logs; it keeps no state.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"

namespace tbn::app {
class App;
}

namespace tbn::cli {

enum class PerfArg { none, on, off, invalid };

// The whole command line, the program's path first.
PerfArg parse_perf_arg(std::span<const std::string> args);

// The main page's answer, the payload of "perf-set".
struct Told {
  std::string was;
  std::string now;
  std::vector<std::string> options;

  static constexpr auto describe() {
    return rec::record("Told", rec::member("was", &Told::was), rec::member("now", &Told::now),
                       rec::member("options", &Told::options, rec::defaulted));
  }
};

inline constexpr std::array<std::string_view, 6> PERF_OPTIONS = {"blur",     "motion", "map",
                                                                 "pictures", "lights", "terrain"};

// The names of PERF_OPTIONS, in that order, that stand among `options`.
std::vector<std::string> perf_options_text(const std::vector<std::string>& options);

// The log line for the page's answer; none when it isn't understood.
std::optional<std::string> describe_perf_mode(std::string_view payload);

// The listener of "perf-set".
void read_perf_answer(std::string_view payload);

// A later launch's command line, on the running copy.
void take_second_launch(app::App& app, std::span<const std::string> args);
void on_second_launch(app::App& app, std::span<const std::string> args, const std::string& cwd);

}  // namespace tbn::cli
