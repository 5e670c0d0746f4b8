// The main of a window test program that runs its tests beside the program.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "fakes/xplane_peer.h"
#include "sim/xplane.h"
#include "support/temp_dir.h"
#include "window/desktop.h"

namespace tbn::testing {

// A window test program's main: a home of its own, a silent simulator of its own (so that the
// program reaches for no other), the real shell with the main window, made ready by `prepare`, and
// the tests run while the program runs. `shell` points at the shell while they run.
inline int run_window_tests(int argc, char** argv, platform::GtkShell*& shell,
                            const std::function<void(app::Commands&)>& more_commands,
                            const std::function<void(platform::GtkShell&, XplanePeer&)>& prepare = {}) {
  ::testing::InitGoogleTest(&argc, argv);
  TempDir home;
  use_own_home(home.path());
  XplanePeer xplane(0, false);
  if (!xplane.bound()) return 1;
  xplane::set_xplane_endpoint({.port = xplane.port()});

  const app::Context context = app::build_context();
  platform::GtkShell own(desktop_options(context));
  if (prepare) prepare(own, xplane);
  own.open_window(window_spec(context.main_window));
  shell = &own;
  return run_driven(own, more_commands, [] { return RUN_ALL_TESTS(); });
}

}  // namespace tbn::testing
