// The pilot's SimBrief link: the Pilot ID kept in simbrief.json, the worker that fetches the latest
// OFP and is the five-second heartbeat of the plan section and the top-of-descent watch, the State's
// "simbrief" section and the briefing kept for the OFP tab.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "briefing/simbrief_briefing.h"
#include "briefing/simbrief_ofp.h"
#include "core/sync.h"
#include "net/http.h"
#include "plan/plan.h"

namespace tbn::state {
struct State;
}

namespace tbn::briefing {

inline constexpr std::string_view kNoSimBriefPilot = "Set your SimBrief Pilot ID in Settings first";

// simbrief.json.
struct Saved {
  std::string pilot;
  static constexpr auto describe() {
    using namespace rec;
    return record("Saved", member("pilot", &Saved::pilot));
  }
};

struct SimBrief {
  explicit SimBrief(http::Client c) : client(std::move(c)) {}

  http::Client client;
  Notifier notify;  // wakes the worker

  std::optional<Briefing> held() const;
  void hold(std::optional<Briefing> briefing);

  // Fetches under way, the worker's and the plan import's; changed only inside Store::update so
  // that "looking" stays true while any of them runs.
  int fetching = 0;

 private:
  mutable std::mutex mutex_;
  std::optional<Briefing> briefing_;
};

// SimBrief's OFP fetcher (scheme and host): the build setting, unless the test harness moved it.
std::string simbrief_url();
void set_simbrief_url(std::string base);

std::optional<std::filesystem::path> simbrief_json_path();

// Reads simbrief.json, registers SimBrief (unless already managed) and spawns the worker.
void start(app::App& app);
void register_simbrief_commands(app::Commands& commands);

void set_simbrief(app::App& app, std::string_view pilot);
// The kept briefing while it belongs to the plan the State shows, else none.
std::optional<Briefing> simbrief_briefing(app::App& app);

// "userid=123456" for digits alone, else "username=" and the text percent-encoded.
std::string pilot_query(std::string_view pilot);

// SimBrief's latest plan with its fixes, or the sentence that says why there is none. Updates the
// State's section and the kept briefing either way.
boost::asio::awaitable<app::Result<plan::OfpSummary>> fetch_latest_ofp(app::App& app);

using Mono = std::chrono::steady_clock::time_point;

// What one worker cycle sees of the State.
struct CycleView {
  std::optional<std::string> flight;  // the id of the flight being recorded
  bool flying = false;
  bool current = false;
  bool pilot = false;
  bool fetching = false;  // the worker's own fetch is still under way
};
CycleView cycle_view(const state::State& state, bool fetching);

// The worker's memory between cycles.
struct WorkerState {
  bool wake = true;
  std::optional<Mono> last_fetch;
  std::optional<std::string> seen_flight;
};

inline constexpr std::chrono::seconds kWorkerCycle{5};
inline constexpr std::chrono::seconds kRefetchUnfitting{600};

// One cycle's decision: whether the worker starts a fetch now.
bool worker_step(WorkerState& worker, const CycleView& view, Mono now);

// Whether SimBrief's plan is the recorded flight's, keeping the flight it last fitted in `matched`.
bool plan_fits_flight(const state::State& state, std::optional<std::string>& matched);
// The same on a snapshot, with simbrief.current set to the answer.
void ofp_fits_flight(app::App& app, std::optional<std::string>& matched);

}  // namespace tbn::briefing
