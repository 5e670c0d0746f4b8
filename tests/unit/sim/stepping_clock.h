// A clock for the waits on a simulator's first answer that moves only when it is looked at (a
// millisecond a look) or idled on, so that a wait ends after the same steps however fast the
// machine is. Standing still, it lets a wait last until the answer comes instead.
#pragma once

#include <chrono>
#include <thread>

#include "sim/simconnect_wire_client.h"

namespace tbn::testing {

class SteppingClock {
 public:
  simconnect::ConnectTiming timing(std::chrono::milliseconds pipe_wait = std::chrono::seconds(5)) {
    return {[this] { return still_ ? at_ : at_ += std::chrono::milliseconds(1); },
            [this](std::chrono::milliseconds pause) {
              if (still_) {
                std::this_thread::sleep_for(pause);
              } else {
                at_ += pause;
              }
            },
            pipe_wait};
  }
  // From now on the clock stands still and idling takes real time: for a simulator that answers,
  // however slowly the machine lets it.
  void stand_still() { still_ = true; }
  std::chrono::steady_clock::duration passed() const { return at_.time_since_epoch(); }

 private:
  std::chrono::steady_clock::time_point at_{};
  bool still_ = false;
};

// Waits that last until the simulator's answer comes, however slowly the machine lets it.
inline simconnect::ConnectTiming patient_timing(
    std::chrono::milliseconds pipe_wait = std::chrono::seconds(5)) {
  return {[] { return std::chrono::steady_clock::time_point{}; },
          [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }, pipe_wait};
}

}  // namespace tbn::testing
