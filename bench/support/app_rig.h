// An App over the null shell with its Store, for benchmarks of what a State change sets off.
#pragma once

#include "app/app.h"
#include "app/state.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "null_shell.h"

namespace tbn::bench {

struct AppRig {
  explicit AppRig(double unix_seconds = 0) : clock(unix_seconds) {}

  FakeClock clock;  // standing still, so the spell never turns idle and every change goes out
  NullShell shell;
  Runtime runtime{1, 1};
  app::App app{shell, runtime, clock};
  state::Store& store = app.manage<state::Store>();
};

}  // namespace tbn::bench
