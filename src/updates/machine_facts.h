// The machine facts a diagnostics report carries: the system's release, the processor, the memory,
// the graphics adapters and the displays, picked and worded from the platform's raw readings.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/machine_facts.h"
#include "platform/shell.h"
#include "updates/diagnostics_report.h"

namespace tbn::diagnostics {

// Adapters tried at most.
inline constexpr std::size_t kMostAdapters = 16;

// Control characters made blanks, white space runs made one blank, ends trimmed, the first 64
// characters kept; none when nothing is left.
std::optional<std::string> tidy_text(std::string_view text);

// The displays as the shell sees them; the main window's monitor and scale only when it is known.
struct DisplayReadings {
  std::int32_t count = 0;
  std::optional<std::int32_t> width, height;
  std::optional<double> scale;  // the main window's scale factor
};
DisplayReadings read_displays(platform::Shell& shell, bool main_window);

// The facts from the readings: the release only when it fits 8 bytes; adapters that the counters
// don't know, or that repeat one listed already, left out; the program's adapter marked.
Specs specs_from(const platform::MachineFacts& machine, const DisplayReadings& displays,
                 const std::optional<std::string>& program_adapter,
                 const std::set<std::string>& known_adapters);

// Reads and picks them; `main_window` says whether the main window's monitor and scale count.
Specs gather_machine_facts(platform::Shell& shell, bool main_window,
                           const std::optional<std::string>& program_adapter,
                           const std::set<std::string>& known_adapters,
                           const platform::MachineRoots& roots = {});

}  // namespace tbn::diagnostics
