#include "app/app.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/runtime.h"
#include "fakes/recording_shell.h"

namespace {

using namespace tbn;

std::vector<std::string> ended;

struct Older {
  ~Older() { ended.push_back("older"); }
};

// Like a module whose destructor waits for its own thread, which still looks the states up.
struct Newer {
  explicit Newer(app::App& app) : app(app) {}
  ~Newer() {
    std::thread([this] {
      found_older = app.try_state<Older>() != nullptr;
      found_self = app.try_state<Newer>() != nullptr;
    }).join();
    ended.push_back(found_older && !found_self ? "newer, the older still there" : "newer, alone");
  }
  app::App& app;
  bool found_older = false;
  bool found_self = true;
};

TEST(AppStates, EndNewestFirstAndThoseStillToEndCanBeFound) {
  ended.clear();
  {
    FakeClock clock;
    tbn::testing::RecordingShell shell;
    Runtime runtime{1, 1};
    app::App app{shell, runtime, clock};
    app.manage<Older>();
    app.manage<Newer>(app);
    app.manage<Older>();  // a second registration neither makes nor ends one
  }
  EXPECT_EQ(ended, (std::vector<std::string>{"newer, the older still there", "older"}));
}

}  // namespace
