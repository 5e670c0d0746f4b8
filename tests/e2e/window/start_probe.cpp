// tbn-start-probe: the program as src/main.cpp starts it on the desktop, plus a driver that prints
// "first-state-painted-at <ms since the epoch>": when the frame that paints the main page's first
// State was done, by the page's own mark. It also waits until the page's module has run, has the
// page listen to "state", changes the State through a command from the page and prints
// "first-state-at <ms since the epoch>" when that handler runs: its two round trips wait behind
// whatever the page does then, which after the first paint is loading the map's library.
// bench/start_to_state.sh measures from just before it starts the probe to those moments.
// With --trace it then prints where the time went, one "trace <ms since main> <what>" a line: the
// page's navigation, each asset it fetched, its paints and its own marks.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/state.h"
#include "platform/web_process_env.h"
#include "window/desktop.h"

namespace {

using namespace tbn;

long long epoch_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Every time is the page's own epoch milliseconds, so that they line up with the probe's.
constexpr const char* kTimeline = R"JS(
  const at = (t) => performance.timeOrigin + t;
  const nav = performance.getEntriesByType("navigation")[0] || {};
  const out = [[performance.timeOrigin, "navigation starts"]];
  for (const [key, what] of [
    ["responseEnd", "index.html arrived"],
    ["domInteractive", "the document is parsed"],
    ["domContentLoadedEventStart", "the page's modules have run (DOMContentLoaded)"],
    ["loadEventEnd", "load"],
  ]) if (nav[key] > 0) out.push([at(nav[key]), what]);
  for (const e of performance.getEntriesByType("resource"))
    out.push([at(e.responseEnd), `fetched ${e.name.replace(location.origin + "/", "")} (asked at ${Math.round(e.startTime)} ms)`]);
  for (const e of performance.getEntriesByType("paint")) out.push([at(e.startTime), e.name]);
  for (const e of performance.getEntriesByType("mark")) out.push([at(e.startTime), `mark ${e.name}`]);
  return out;
)JS";

}  // namespace

int main(int argc, char** argv) {
  const long long began = epoch_ms();
  platform::lighten_processes();
  const bool trace = argc > 1 && std::strcmp(argv[1], "--trace") == 0;
  const app::Context context = app::build_context();
  platform::GtkShell shell(testing::desktop_options(context));
  shell.exit_on_stop_signals();
  shell.open_window(testing::window_spec(context.main_window));
  return testing::run_driven(shell, {}, [&shell, trace, began] {
    using namespace std::chrono_literals;
    // The page's own module has run once DOMContentLoaded is over: from then on the page listens.
    const bool listening = testing::wait_for_page(shell, "main", R"JS(
      const loaded = performance.getEntriesByType("navigation")[0];
      return location.href === "tailbeacon://localhost/index.html" && !!window.__TAILBEACON__ &&
        !!loaded && loaded.domContentLoadedEventEnd > 0;
    )JS",
                                                  5ms);
    if (!listening) return 1;
    const auto arrived = testing::evaluate(shell, "main", R"JS(
      let arrived;
      const first = new Promise((resolve) => (arrived = resolve));
      await window.__TAILBEACON__.event.listen("state", () => arrived(Date.now()));
      await window.__TAILBEACON__.core.invoke("set_streamer", { on: true });
      return await first;
    )JS");
    if (!arrived.ok) {
      std::fprintf(stderr, "no state event: %s\n", arrived.text.c_str());
      return 1;
    }
    // Read once the handler has run, so that asking doesn't hold the round trips back.
    const bool painted = testing::wait_for_page(
        shell, "main", R"JS(return performance.getEntriesByName("first state painted").length > 0;)JS", 5ms);
    const auto painted_at = testing::evaluate(shell, "main", R"JS(
      return Math.round(performance.timeOrigin + performance.getEntriesByName("first state painted")[0].startTime);
    )JS");
    if (!painted || !painted_at.ok) {
      std::fprintf(stderr, "the page never marked its first State painted\n");
      return 1;
    }
    std::printf("first-state-painted-at %s\nfirst-state-at %s\n", painted_at.text.c_str(), arrived.text.c_str());
    if (trace) {
      // The page goes on after its first State: what it does next is part of the picture.
      std::this_thread::sleep_for(2s);
      const auto timeline = testing::evaluate(shell, "main", kTimeline).value();
      std::vector<std::pair<double, std::string>> lines;
      for (const auto& line : timeline)
        lines.emplace_back(line.at(0).get<double>(), line.at(1).get<std::string>());
      lines.emplace_back(std::stod(arrived.text), "the first state event");
      std::stable_sort(lines.begin(), lines.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& [at, what] : lines)
        std::printf("trace %6.0f %s\n", at - static_cast<double>(began), what.c_str());
    }
    std::fflush(stdout);
    return 0;
  });
}
