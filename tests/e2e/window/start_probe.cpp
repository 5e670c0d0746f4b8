// tbn-start-probe: the program as src/main.cpp starts it on the desktop, plus a driver that waits
// until the main page's module has run, has the page listen to "state", changes the State through
// a command from the page and prints "first-state-at <ms since the epoch>" when the page's handler
// runs. bench/start_to_state.sh measures from just before it starts the probe to that moment.
#include <cstdio>
#include <string>

#include "app/state.h"
#include "window/desktop.h"

namespace {

using namespace tbn;

}  // namespace

int main() {
  const app::Context context = app::build_context();
  platform::GtkShell shell(testing::desktop_options(context));
  shell.exit_on_stop_signals();
  shell.open_window(testing::window_spec(context.main_window));
  return testing::run_driven(shell, {}, [&shell] {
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
    std::printf("first-state-at %s\n", arrived.text.c_str());
    std::fflush(stdout);
    return 0;
  });
}
