/*
 * Feeds what the running simulator reports into the app's Store, passing it through the flight
 * recorder first. Only one simulator is read at a time: the shared reading_sim holds its source,
 * reports from another are dropped, and pause requests go to whichever holds it. A pause for
 * SimConnect waits in a one-place slot until its session takes it, while one for X-Plane is sent
 * at once. The simulator's time of day, with or without a date, is also turned into Unix time
 * here.
 */
#include "sim/sim.h"

#include <cmath>
#include <limits>
#include <mutex>

#include "app/app.h"
#include "core/clock.h"
#include "core/helpers.h"
#include "logbook/logbook.h"
#include "logbook/neighbours.h"
#include "sim/xplane.h"

namespace tbn::sim {
namespace {

constexpr double kSecondsPerDay = 86400;

// The flight recorder's side of a report; it takes the logbook's lock and lets it go before the
// Store's is taken. Without a managed logbook nothing happens.
std::optional<state::LogbookView> logbook_take_reading(app::App& app, const SimAircraft& sample,
                                                       std::optional<double> touchdown,
                                                       const std::optional<std::string>& sim_name) {
  auto view = logbook::Logbook::take_reading(app, sample, touchdown, sim_name);
  if (!view) return std::nullopt;
  return logbook::state_section(*view);
}
void logbook_sim_stopped(app::App& app, bool stopped_flying) {
  logbook::Logbook::sim_stopped(app, stopped_flying);
}

// Holds one request with the time it was made; the mutex guards both, as posting and taking may
// happen on different threads.
struct PauseSlot {
  std::mutex mutex;
  std::optional<std::pair<bool, std::chrono::steady_clock::time_point>> request;
};
PauseSlot pause_slot;

bool claim(SimSource sim) {
  SimSource expected = SimSource::none;
  // A failed exchange writes the present holder into expected, so the second test lets the
  // simulator that already holds the claim through.
  return reading_sim.compare_exchange_strong(expected, sim) || expected == sim;
}

// The candidate nearest to `now`; the earlier one on a tie, as candidates come in time order.
struct Nearest {
  double now;
  std::optional<double> best;
  void offer(double candidate) {
    if (!best || std::abs(candidate - now) < std::abs(*best - now)) best = candidate;
  }
};

std::int64_t day_number(double now) {
  if (std::isnan(now)) return 0;
  // Floor, not truncation, puts times before 1970 on the right day: -1 s is day -1, not day 0.
  const double day = std::floor(now / kSecondsPerDay);
  constexpr double kLimit = 9.2233720368547758e18;  // 2^63
  // Casting a double outside the integer's range is undefined, so such days are clamped. 2^63
  // itself doesn't fit while -2^63 does, hence >= here and < below.
  if (day >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (day < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(day);
}

}  // namespace

void reading_arrived(app::App& app, SimSource sim, std::optional<SimAircraft> sample,
                     std::optional<double> touchdown, std::optional<std::string> sim_name,
                     bool stopped_flying) {
  if (!claim(sim)) return;
  // The recorder takes its own lock and lets it go before the Store's is taken.
  std::optional<state::LogbookView> view;
  // A report without a sample means the simulator runs but nobody is flying. The view then stays
  // empty, which leaves the Store's logbook section as it was.
  state::SimStatus status = state::SimStatus::menu;
  if (sample) {
    status = state::SimStatus::flying;
    view = logbook_take_reading(app, *sample, touchdown, sim_name);
  } else {
    logbook_sim_stopped(app, stopped_flying);
  }
  set_reading(app, status, sim_name, std::move(sample), std::move(view));
}

void xplane_gone(app::App& app) {
  SimSource expected = SimSource::xplane;
  // Gives up the claim only if X-Plane holds it. If another simulator is being read, the return
  // below keeps its state and its flight untouched.
  reading_sim.compare_exchange_strong(expected, SimSource::none);
  if (reading_sim.load() != SimSource::none) return;
  logbook_sim_stopped(app, true);
  set_sim_closed(app);
}

void set_sim_closed(app::App& app) {
  app.state<state::Store>().update(app, [](state::State& s) {
    s.sim = state::SimStatus::closed;
    s.simName.reset();
    s.aircraft.reset();
  });
}

void set_reading(app::App& app, state::SimStatus status, const std::optional<std::string>& sim_name,
                 std::optional<SimAircraft> sample, std::optional<state::LogbookView> logbook) {
  // Sample and logbook are moved out through references, so the function must run once, before
  // update returns. A missing name or sample clears the old one, but a missing logbook doesn't.
  app.state<state::Store>().update(app, [&](state::State& s) {
    s.sim = status;
    s.simName = sim_name;
    s.aircraft = std::move(sample);
    if (logbook) s.logbook = std::move(*logbook);
  });
}

bool request_sim_pause(bool resume) {
  switch (reading_sim.load()) {
    case SimSource::simconnect:
      // The SimConnect session carries it out on its own thread.
      post_pause_request(resume, real_clock().mono_now());
      // True means the request was posted, not that the simulator has paused.
      return true;
    case SimSource::xplane:
      return xplane::send_pause_command(resume);
    case SimSource::none:
      break;
  }
  return false;
}

void post_pause_request(bool resume, std::chrono::steady_clock::time_point now) {
  const std::lock_guard lock(pause_slot.mutex);
  // A newer request replaces one not yet taken, so only the last wish counts.
  pause_slot.request.emplace(resume, now);
}

std::optional<bool> take_pause_request(std::chrono::steady_clock::time_point now) {
  using namespace std::chrono_literals;
  const std::lock_guard lock(pause_slot.mutex);
  // The slot is emptied even when the request turns out too old, so a pause asked for 5 s ago or
  // more is dropped and can't take effect later.
  const auto request = std::exchange(pause_slot.request, std::nullopt);
  if (!request || now - request->second >= 5s) return std::nullopt;
  return request->first;
}

std::optional<double> sim_clock_time(std::optional<double> time_of_day,
                                     std::optional<std::pair<double, double>> date, double now) {
  // Both ends are excluded, so exactly 0 gives none, and so does NaN, which fails both
  // comparisons.
  if (!time_of_day || !(*time_of_day > 0 && *time_of_day < kSecondsPerDay)) return std::nullopt;
  const double tod = *time_of_day;
  Nearest nearest{now, std::nullopt};

  if (date) {
    const double month = std::round(date->first);
    const double day = std::round(date->second);
    if (month >= 1 && month <= 12 && day >= 1 && day <= 31) {
      const std::int64_t year = civil_from_unix(now).year;
      // The date has no year, so the years around now are tried. At 00:10 on 1 January, 31
      // December with 86000 s fits last year best, 1000 s ago. A year without a valid day count is
      // skipped.
      for (std::int64_t y = year - 1; y <= year + 1; ++y) {
        const auto days =
            checked_days_from_civil(y, static_cast<std::uint32_t>(month), static_cast<std::uint32_t>(day));
        if (days) nearest.offer(static_cast<double>(*days) * kSecondsPerDay + tod);
      }
      if (nearest.best) return nearest.best;
    }
  }

  // Without a usable date, yesterday, today and tomorrow compete. At 300 s past midnight, a time
  // of day of 86100 s is taken as yesterday's, 600 s away instead of 85800 s.
  const std::int64_t today = day_number(now);
  for (std::int64_t offset = -1; offset <= 1; ++offset) {
    // Added as doubles, since a day clamped to the integer's limit would overflow with the offset.
    nearest.offer((static_cast<double>(today) + static_cast<double>(offset)) * kSecondsPerDay + tod);
  }
  return nearest.best;
}

}  // namespace tbn::sim

// The simulator's side of the logbook's seam: the app's own pause ends through it.
bool tbn::logbook::request_sim_pause(bool resume) {
  // The full name matters: an unqualified call would find this function itself and recurse.
  return tbn::sim::request_sim_pause(resume);
}
