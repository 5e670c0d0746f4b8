/*
 * Reads `--perf` from a command line and carries it to the main window, then turns that window's
 * answer into a log line. A later launch comes in through on_second_launch, is sorted by
 * parse_perf_arg, and ends in the main window being shown, a "perf-asked" event sent to it, or a
 * warning. The answer comes back separately, as a payload for read_perf_answer, so nothing here
 * waits for it or matches it to the ask.
 */
#include "program/cli.h"

#include <algorithm>

#include "app/app.h"
#include "core/log.h"
#include "desktop/tray.h"

namespace tbn::cli {
namespace {

constexpr std::string_view kPerfPrefix = "--perf";
constexpr std::string_view kMain = "main";

bool known_mode(std::string_view mode) {
  return mode == "on" || mode == "off" || mode == "custom";
}

}  // namespace

PerfArg parse_perf_arg(std::span<const std::string> args) {
  // subspan(1) drops the program's path and needs at least one element, so an empty command line
  // must leave here.
  if (args.size() < 2) return PerfArg::none;
  const auto given = args.subspan(1);
  // A prefix match, so `--perf=on` counts as asked and comes out invalid, not none.
  const bool asked = std::any_of(given.begin(), given.end(),
                                 [](const std::string& arg) { return arg.starts_with(kPerfPrefix); });
  if (!asked) return PerfArg::none;
  if (given.size() != 2 || given[0] != kPerfPrefix) return PerfArg::invalid;
  if (given[1] == "on") return PerfArg::on;
  if (given[1] == "off") return PerfArg::off;
  return PerfArg::invalid;
}

std::vector<std::string> perf_options_text(const std::vector<std::string>& options) {
  std::vector<std::string> names;
  for (std::string_view name : PERF_OPTIONS) {
    // Walking PERF_OPTIONS gives its order and drops repeats and unknown names: map, blur, blur
    // gives blur, map.
    if (std::find(options.begin(), options.end(), name) != options.end()) names.emplace_back(name);
  }
  return names;
}

std::optional<std::string> describe_perf_mode(std::string_view payload) {
  Told told;
  try {
    told = rec::read_text<Told>(payload);
  } catch (const rec::Error&) {
    return std::nullopt;
  }
  if (!known_mode(told.was) || !known_mode(told.now)) return std::nullopt;
  std::string options;
  if (told.was == "custom") {
    options = ": ";
    const auto names = perf_options_text(told.options);
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) options += ',';
      options += names[i];
    }
  }
  // From custom with map and blur to on, the end reads "is on (it was custom: blur,map)".
  return "perf: the main window's performance mode is " + told.now + " (it was " + told.was + options + ")";
}

void read_perf_answer(std::string_view payload) {
  if (auto line = describe_perf_mode(payload)) {
    log::info("cli", *line);
  } else {
    log::warn("cli", "perf: the main window's answer wasn't understood");
  }
}

void take_second_launch(app::App& app, std::span<const std::string> args) {
  const PerfArg perf = parse_perf_arg(args);
  switch (perf) {
    case PerfArg::none:
      tray::show_main_window(app);
      return;
    case PerfArg::on:
    case PerfArg::off: {
      const bool on = perf == PerfArg::on;
      log::info("cli", "perf: performance mode {} asked from the command line (tailbeacon.exe --perf)",
                on ? "on" : "off");
      if (!app.shell().emit_to(kMain, "perf-asked", on ? "true" : "false")) {
        log::warn("cli", "perf: the main window wasn't told: there's no window labelled main");
      }
      return;
    }
    case PerfArg::invalid:
      log::warn("cli", "perf: a second launch's --perf ignored: only `--perf on` or `--perf off` is taken");
      return;
  }
}

void on_second_launch(app::App& app, std::span<const std::string> args, const std::string&) {
  take_second_launch(app, args);
}

}  // namespace tbn::cli
