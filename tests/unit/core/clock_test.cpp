/*
 * Tests the fake clock that other tests steer by hand, and the real one against the system's time
 * and time zone. Both give wall time, monotonic time and an offset from UTC.
 */
#include "core/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace tbn {
namespace {

using namespace std::chrono_literals;

TEST(FakeClock, AdvanceMovesWallAndMonotonicTogether) {
  FakeClock clock(1'700'000'000.25, 120);
  const auto start = clock.mono_now();
  clock.advance(1500ms);
  EXPECT_DOUBLE_EQ(clock.now_unix_seconds(), 1'700'000'001.75);
  EXPECT_EQ(clock.mono_now() - start, 1500ms);
  EXPECT_EQ(clock.utc_offset_minutes(), 120);
}

TEST(FakeClock, SettersMoveOneReadingOnly) {
  FakeClock clock;
  const auto mono = clock.mono_now();
  clock.set_unix_seconds(42.5);
  clock.set_utc_offset_minutes(-330);
  // Checked before set_mono, to show that the wall setters left it alone.
  EXPECT_EQ(clock.mono_now(), mono);
  clock.set_mono(mono + 3s);
  EXPECT_DOUBLE_EQ(clock.now_unix_seconds(), 42.5);
  EXPECT_EQ(clock.mono_now(), mono + 3s);
  EXPECT_EQ(clock.utc_offset_minutes(), -330);
}

TEST(RealClock, ReadsTheSystemClocks) {
  const Clock& clock = real_clock();
  const auto wall =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The two readings are taken at different moments, so the wide margin keeps a slow machine from
  // failing this.
  EXPECT_NEAR(clock.now_unix_seconds(), wall, 60.0);
  const auto first = clock.mono_now();
  EXPECT_LE(first, clock.mono_now());
}

// POSIX TZ strings count hours west of UTC; the offset we report counts east.
TEST(RealClock, UtcOffsetFollowsTheTimeZone) {
  // Copied into a string below, because setenv may invalidate the pointer getenv returned.
  const char* saved = std::getenv("TZ");
  const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  const struct {
    const char* tz;
    int minutes;
  } cases[] = {{"UTC0", 0}, {"XXX-05:30", 330}, {"YYY+03", -180}, {"ZZZ-12:45", 765}};
  for (const auto& c : cases) {
    setenv("TZ", c.tz, 1);
    // Makes the C library read the changed TZ.
    tzset();
    EXPECT_EQ(real_clock().utc_offset_minutes(), c.minutes) << c.tz;
  }
  // Puts the zone back, since the environment is shared by the whole process.
  if (previous) {
    setenv("TZ", previous->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace tbn
