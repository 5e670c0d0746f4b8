/*
 * Gives the time either from the system or from values held in memory. The fake's getters and
 * setters share one mutex, so a thread may move the time while others read it. The real clock
 * holds no state, so one instance serves all callers of real_clock.
 */
#include "core/clock.h"

#include <ctime>

namespace tbn {

double RealClock::now_unix_seconds() const {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::chrono::steady_clock::time_point RealClock::mono_now() const {
  return std::chrono::steady_clock::now();
}

int RealClock::utc_offset_minutes() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return 0;
  // The field counts seconds east of UTC: 19800 gives 330, and a zone to the west gives a negative
  // number.
  return static_cast<int>(local.tm_gmtoff / 60);
}

FakeClock::FakeClock(double unix_seconds, int utc_offset_minutes)
    : wall_(unix_seconds), offset_(utc_offset_minutes) {}

double FakeClock::now_unix_seconds() const {
  const std::lock_guard lock(mutex_);
  return wall_;
}

std::chrono::steady_clock::time_point FakeClock::mono_now() const {
  const std::lock_guard lock(mutex_);
  return mono_;
}

int FakeClock::utc_offset_minutes() const {
  const std::lock_guard lock(mutex_);
  return offset_;
}

void FakeClock::set_unix_seconds(double seconds) {
  const std::lock_guard lock(mutex_);
  wall_ = seconds;
}

void FakeClock::set_mono(std::chrono::steady_clock::time_point time) {
  const std::lock_guard lock(mutex_);
  mono_ = time;
}

void FakeClock::set_utc_offset_minutes(int minutes) {
  const std::lock_guard lock(mutex_);
  offset_ = minutes;
}

void FakeClock::advance(std::chrono::steady_clock::duration step) {
  // Both times change under one lock, so a thread that has seen the new wall time can't then read
  // the old monotonic one.
  const std::lock_guard lock(mutex_);
  wall_ += std::chrono::duration<double>(step).count();
  mono_ += step;
}

const Clock& real_clock() {
  static const RealClock clock;
  return clock;
}

}  // namespace tbn
