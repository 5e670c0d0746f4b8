/*
 * Turns raw machine and display readings into the specs of a diagnostics report. Text is made
 * valid UTF-8 and tidied, counts are clamped to 32 bits and sizes are rounded. Graphics adapters
 * pass a chain of filters in their listed order, each compared with those already accepted, so the
 * first of several alike is the one kept. specs_from works on its arguments alone, and
 * gather_machine_facts feeds it live readings.
 */
#include "updates/machine_facts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <tuple>
#include <vector>

#include "core/text.h"
#include "platform/perf_counters.h"

namespace tbn::diagnostics {
namespace {

constexpr std::size_t kMostCharacters = 64;
constexpr std::size_t kMostRelease = 8;
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

// Takes one whole UTF-8 character, which must not be empty. The lead byte 0xc2 covers U+0080 to
// U+00BF, so the second byte decides: c2 85 is a control character, c2 a0 is not.
bool control(std::string_view character) {
  const auto c = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) return c < 0x20 || c == 0x7f;
  // U+0080 to U+009F
  return character.size() == 2 && c == 0xc2 && static_cast<unsigned char>(character[1]) <= 0x9f;
}

std::int32_t small(std::uint64_t value) {
  return static_cast<std::int32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

// Stands in for a missing adapter name. The masks hold each number to four hex digits, so the text
// is always nine characters and fits the buffer: 0x1a and 0x2b give "001a:002b".
std::string numbers_of(const platform::Adapter& adapter) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%04x", adapter.vendor & 0xffff, adapter.device & 0xffff);
  return text;
}

}  // namespace

std::optional<std::string> tidy_text(std::string_view raw) {
  const std::string text = text::lossy_utf8(raw);
  std::string blanked;
  for (std::size_t at = 0; at < text.size();) {
    // At least one byte, so the loop moves on even if no sequence is recognised.
    const std::size_t length = std::max<std::size_t>(text::utf8_sequence(text, at), 1);
    const std::string_view character(text.data() + at, length);
    if (control(character)) {
      blanked += ' ';
    } else {
      blanked += character;
    }
    at += length;
  }
  std::string squeezed = text::squeeze_white_space(blanked);
  // Counts characters while end moves in bytes, so the cut never splits one: 64 two-byte
  // characters keep 128 bytes.
  std::size_t end = 0;
  for (std::size_t kept = 0; end < squeezed.size() && kept < kMostCharacters; ++kept)
    end += std::max<std::size_t>(text::utf8_sequence(squeezed, end), 1);
  squeezed.resize(end);
  if (squeezed.empty()) return std::nullopt;
  return squeezed;
}

DisplayReadings read_displays(platform::Shell& shell, bool main_window) {
  DisplayReadings displays;
  if (auto monitors = shell.monitors()) displays.count = small(monitors->size());
  if (!main_window) return displays;
  if (auto monitor = shell.current_monitor("main")) {
    displays.width = small(monitor->size.width);
    displays.height = small(monitor->size.height);
  }
  // A scale that is zero, negative or not finite is treated as unread.
  if (auto scale = shell.scale_factor("main"); scale && std::isfinite(*scale) && *scale > 0)
    displays.scale = scale;
  return displays;
}

Specs specs_from(const platform::MachineFacts& machine, const DisplayReadings& displays,
                 const std::optional<std::string>& program_adapter,
                 const std::set<std::string>& known_adapters) {
  Specs specs;
  if (machine.release) {
    auto release = tidy_text(*machine.release);
    // The limit is in bytes, and a longer release is left out, not cut short.
    if (release && release->size() <= kMostRelease) specs.windows.release = std::move(release);
  }
  if (machine.cpu_name) specs.cpu.name = tidy_text(*machine.cpu_name);
  specs.cpu.cores = small(machine.cores);
  specs.cpu.threads = small(std::max<std::uint32_t>(machine.threads, 1));
  if (machine.ram_bytes)
    specs.ramGb = platform::round_to(static_cast<double>(*machine.ram_bytes) / kGiB, 0.5);

  using Ids = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;
  std::vector<Ids> listed_ids;
  // Limits the adapters looked at, not those listed: one skipped below still uses up a place.
  const std::size_t tried = std::min(machine.adapters.size(), kMostAdapters);
  for (std::size_t i = 0; i < tried; ++i) {
    const platform::Adapter& adapter = machine.adapters[i];
    // The numbers replace only a missing name. A name that is there but tidies to nothing drops
    // the adapter.
    auto name = tidy_text(adapter.name.value_or(numbers_of(adapter)));
    if (!name) continue;
    const Ids ids{adapter.vendor, adapter.device, adapter.subsystem, adapter.revision};
    // When the counters know any adapters, the address decides. Otherwise an adapter is dropped if
    // its four numbers match one already listed.
    if (!known_adapters.empty()) {
      if (!known_adapters.contains(adapter.address)) continue;
    } else if (std::find(listed_ids.begin(), listed_ids.end(), ids) != listed_ids.end()) {
      continue;
    }
    // Applies in both cases above: of two adapters with the same tidied name only the first is
    // listed.
    const bool named_before = std::any_of(specs.gpus.begin(), specs.gpus.end(),
                                          [&](const GpuSpec& gpu) { return gpu.name == *name; });
    if (named_before) continue;
    GpuSpec gpu;
    gpu.name = std::move(*name);
    // Rounded up to the next half GiB, so 7.8 GiB becomes 15.6 halves, then 16, then 8. Unread
    // memory gives 0.
    gpu.vramGb = std::ceil(static_cast<double>(adapter.vram_total.value_or(0)) / kGiB * 2.0) / 2.0;
    gpu.tbn = program_adapter && *program_adapter == adapter.address;
    specs.gpus.push_back(std::move(gpu));
    listed_ids.push_back(ids);
  }

  specs.displays.count = displays.count;
  specs.displays.width = displays.width;
  specs.displays.height = displays.height;
  if (displays.scale) specs.displays.scale = platform::round_to(*displays.scale, 0.05);
  return specs;
}

Specs gather_machine_facts(platform::Shell& shell, bool main_window,
                           const std::optional<std::string>& program_adapter,
                           const std::set<std::string>& known_adapters, const platform::MachineRoots& roots) {
  return specs_from(platform::read_machine_facts(roots), read_displays(shell, main_window), program_adapter,
                    known_adapters);
}

}  // namespace tbn::diagnostics
