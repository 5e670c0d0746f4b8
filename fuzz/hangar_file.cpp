// Feeds arbitrary bytes to the hangar's readers: hangar.json, and the site's "adds" taken in. What
// reads must write back to the same bytes; the fleet must stay ordered without repeats, and what
// the site is told was handled must be registrations in their normal form, each once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "app/app.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "hangar/hangar.h"
#include "platform/headless_shell.h"

namespace {

using namespace tbn::hangar;

tbn::app::App& fuzz_app() {
  static tbn::platform::HeadlessShell shell;
  static tbn::Runtime runtime(1, 1);
  static tbn::FakeClock clock(1'700'000'000.5);
  static tbn::app::App app(shell, runtime, clock);
  return app;
}

void check_fleet(const std::vector<std::string>& fleet) {
  if (!std::is_sorted(fleet.begin(), fleet.end())) __builtin_trap();
  if (std::adjacent_find(fleet.begin(), fleet.end()) != fleet.end()) __builtin_trap();
}

void as_hangar(std::string_view text) {
  Hangar hangar;
  try {
    hangar = tbn::rec::read_text<Hangar>(text);
  } catch (const tbn::rec::Error&) {
    return;
  }
  const std::string written = tbn::rec::to_text(hangar);
  if (tbn::rec::to_text(tbn::rec::read_text<Hangar>(written)) != written) __builtin_trap();
  std::vector<Flown> flown;
  for (const auto& [registration, at] : hangar.removed) flown.emplace_back(registration, at + 1);
  check_fleet(merge_fleet(hangar, flown));
}

void as_adds(std::string_view text) {
  std::vector<Waiting> adds;
  try {
    adds = tbn::rec::read_text<std::vector<Waiting>>(text);
  } catch (const tbn::rec::Error&) {
    return;
  }
  Hangar start;
  start.removed = {{"D-ABCD", 1'600'000'000.0}};
  Hangars hangars(std::move(start), std::nullopt);
  const std::vector<std::string> done = hangars.take_site_adds(fuzz_app(), {{"g-abcd", 1.0}}, adds);
  std::set<std::string> once;
  for (const std::string& registration : done) {
    if (tidy_registration(registration) != registration || !once.insert(registration).second)
      __builtin_trap();
  }
  const Hangar after = hangars.copy();
  if (after.aircraft.size() > kMostAircraft || after.aircraft.size() > done.size()) __builtin_trap();
  check_fleet(merge_fleet(after, {}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  as_hangar(text);
  as_adds(text);
  if (const auto tidied = tidy_registration(text); tidied && tidy_registration(*tidied) != tidied)
    __builtin_trap();
  tidy_text(std::string(text), 40, true);
  return 0;
}
