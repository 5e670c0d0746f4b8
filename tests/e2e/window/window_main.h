// The main of a window test program that runs its tests beside the program.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "fakes/xplane_peer.h"
#include "sim/xplane.h"
#include "support/temp_dir.h"
#include "window/desktop.h"

namespace tbn::testing {

// What the fake X-Plane says once it answers: flying at 12,000 ft over the Cook Strait.
inline void set_cook_strait_flight(XplanePeer& xplane) {
  xplane.set({
      {"sim/flightmodel/position/latitude", -41.2f},
      {"sim/flightmodel/position/longitude", 174.8f},
      {"sim/flightmodel/position/elevation", 3657.6f},
      {"sim/cockpit2/gauges/indicators/altitude_ft_pilot", 12000.0f},
      {"sim/flightmodel/position/y_agl", 3600.0f},
      {"sim/flightmodel/position/groundspeed", 128.6f},
      {"sim/flightmodel/position/psi", 210.0f},
      {"sim/flightmodel/failures/onground_any", 0},
      {"sim/aircraft/engine/acf_num_engines", 2},
      {"sim/version/xplane_internal_version", 121000},
  });
}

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
