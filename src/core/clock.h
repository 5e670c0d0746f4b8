// Wall clock, monotonic clock and time-zone offset behind one interface, so that code which
// depends on time can be driven by a fake clock in tests.
#pragma once

#include <chrono>
#include <mutex>

namespace tbn {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since the Unix epoch, with the fraction.
  virtual double now_unix_seconds() const = 0;
  virtual std::chrono::steady_clock::time_point mono_now() const = 0;
  // Offset of the local time zone east of UTC, at this moment.
  virtual int utc_offset_minutes() const = 0;
};

class RealClock final : public Clock {
 public:
  double now_unix_seconds() const override;
  std::chrono::steady_clock::time_point mono_now() const override;
  int utc_offset_minutes() const override;
};

// Stands still until told otherwise; safe to read and set from any thread.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(double unix_seconds = 0, int utc_offset_minutes = 0);

  double now_unix_seconds() const override;
  std::chrono::steady_clock::time_point mono_now() const override;
  int utc_offset_minutes() const override;

  void set_unix_seconds(double seconds);
  void set_mono(std::chrono::steady_clock::time_point time);
  void set_utc_offset_minutes(int minutes);
  // Moves the wall and the monotonic time together.
  void advance(std::chrono::steady_clock::duration step);

 private:
  mutable std::mutex mutex_;
  double wall_;
  std::chrono::steady_clock::time_point mono_{};
  int offset_;
};

const Clock& real_clock();

}  // namespace tbn
