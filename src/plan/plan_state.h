// Plans: the plan module's managed state, the one place where the pilot's own plan lives, with the
// route's undo list, the SimBrief plan put aside and the counter that orders publications. It keeps
// plan.json and dismissed.json. Also the publication of the plan into the State, where a position
// lies along a route, and the estimates at a waypoint.
//
// Lock order: plan_command_lock, then the Store or the Logbook (each only for a copy or a question,
// released at once), then Plans. Nothing takes Plans while it holds the Store or the Logbook.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/commands.h"
#include "app/state.h"
#include "plan/plan.h"

namespace tbn::app {
class App;
}

namespace tbn::plan {

struct FilePlan;

// A group flight as the group module reads it from the site.
struct GroupFlight {
  std::string id;
  std::string letter;  // this pilot's letter in the group
  std::string mode;    // "joint": everyone flies the host's callsign and type
  std::string origin;
  std::string destination;
  std::optional<std::string> callsign;
  std::optional<std::string> flightNumber;
  std::optional<std::string> airline;
  std::optional<std::string> aircraft;
};

// One undo step of the route: the route's thirteen fields as they were.
struct SavedRoute {
  std::optional<Place> origin;
  std::optional<Place> destination;
  std::optional<std::string> alternate;
  std::optional<std::string> originRunway;
  std::optional<std::string> destinationRunway;
  std::optional<double> cruiseFt;
  std::optional<std::string> route;
  std::vector<Fix> fixes;
  std::optional<Descent> topOfDescent;
  std::vector<std::string> unresolved;
  std::optional<std::string> ofp;
  std::optional<double> enrouteS;
  std::optional<std::string> file;

  static SavedRoute of(const FlightPlan& plan);
  // Puts the saved fields in place of the plan's own; one more revision.
  void restore(FlightPlan& plan) const;
};

constexpr std::size_t kUndoSteps = 20;

// What the Plans lock guards.
struct PlansContent {
  std::optional<FlightPlan> plan;
  std::deque<SavedRoute> undo;                // oldest first
  std::optional<std::filesystem::path> path;  // plan.json; none: nothing goes to disk
  std::optional<std::string> dismissed;
  std::uint64_t generation = 0;
};

class Plans {
 public:
  explicit Plans(PlansContent content) : content_(std::move(content)) {}
  Plans(const Plans&) = delete;
  Plans& operator=(const Plans&) = delete;

  // The content, with the lock held until released or gone.
  class LockedContent {
   public:
    explicit LockedContent(Plans& plans) : lock_(plans.mutex_), content_(&plans.content_) {}
    PlansContent& operator*() const { return *content_; }
    PlansContent* operator->() const { return content_; }
    void release() { lock_.unlock(); }

   private:
    std::unique_lock<std::mutex> lock_;
    PlansContent* content_;
  };
  LockedContent lock() { return LockedContent(*this); }

  // The start step: reads plan.json and dismissed.json from the data folder and registers Plans.
  static void load(app::App& app);
  // What load reads from a folder (none: nothing kept on disk).
  static PlansContent read_files(const std::optional<std::filesystem::path>& data_folder);

  // Makes `plan` the pilot's plan and keeps it in plan.json (removed for none), the caller holding
  // the lock. A failure is logged and given back; the plan stays in memory as set.
  static std::error_code set_plan(PlansContent& plans, std::optional<FlightPlan> plan);
  static std::error_code save_dismissed(PlansContent& plans, std::string id);
  // Adds the route as it was to the undo list, first emptying it when it belongs to another plan.
  static void remember_route(PlansContent& plans, const FlightPlan& edited, SavedRoute saved);
  // The copy a command changes: the automatic plan shown, the pilot's own, SimBrief's offer, or a
  // new plan for the aircraft.
  static FlightPlan plan_to_edit(const PlansContent& plans, const state::State& state);

  // Installs a newly made plan as the pilot's own and publishes it.
  static void adopt(app::App& app, FlightPlan plan);
  // Settles which flight the plan belongs to and writes the State's plan section. Takes every lock
  // it needs itself: the caller holds none.
  static void publish(app::App& app);
  // The descent module paused the simulator at a waypoint: its pause goes.
  static void clear_pause_at(app::App& app, const std::string& ident, double lat, double lon);

  // The pilot's plan made the group flight's (its airports, and in a joint group its identity), or
  // the sentence that refuses it with nothing changed.
  static std::optional<std::string> fit_group(app::App& app, const GroupFlight& group);
  // The plan of that group flight let go from it; anything else stays.
  static void drop_group(app::App& app, const std::string& group_id);

  // SimBrief's plan merged into `plan` and installed, the caller holding the lock; the pauses lost.
  static std::vector<std::string> merge_ofp(PlansContent& plans, FlightPlan plan, const OfpSummary& ofp);
  // A plan file's airports and route taken into `plan` and installed, the caller holding the lock:
  // the pauses lost and the sentence for the pilot, or the refusal with nothing changed.
  struct Taken {
    std::vector<std::string> lost;
    std::string answer;
  };
  static app::Result<Taken> take_file_plan(PlansContent& plans, FlightPlan plan, const FilePlan& file,
                                           const std::string& file_name, const std::vector<Fix>& known);

 private:
  std::mutex mutex_;
  PlansContent content_;
  // The highest generation written into the Store; raised under the Store's lock, read outside
  // the Plans lock.
  std::atomic<std::uint64_t> applied_{0};
};

// SimBrief's airport by its code: from the table, else at SimBrief's first or last point.
Place ofp_place(const std::string& code, const std::vector<Fix>& fixes, bool first);

// Every plan command's work holds it from its start to its answer.
std::mutex& plan_command_lock();

// The automatic plan SimBrief's latest plan offers for the flight, unless it was put aside.
std::optional<FlightPlan> plan_from_ofp_summary(const state::State& state,
                                                const std::optional<std::string>& dismissed);

// Where a position lies along a route of at least two fixes.
struct RoutePosition {
  double alongNm = 0;
  double totalNm = 0;
  double offNm = 0;
  std::size_t leg = 0;
};
std::optional<RoutePosition> locate_on_route(const std::vector<Fix>& fixes, double lat, double lon);

// The answer of waypoint_estimate.
struct Estimate {
  double nm = 0;
  std::optional<double> s;
  std::optional<double> kg;
  std::optional<double> at;
  bool planned = false;
  bool passed = false;

  static constexpr auto describe() {
    using namespace rec;
    return record("Estimate", member("nm", &Estimate::nm), member("s", &Estimate::s),
                  member("kg", &Estimate::kg), member("at", &Estimate::at),
                  member("planned", &Estimate::planned), member("passed", &Estimate::passed));
  }
  std::string serialize() const;
  Json to_value() const;
};

// From what the State holds: the distance along the route last published, the flight's plan, the
// aircraft while flying.
std::optional<Estimate> estimate_at(std::optional<double> along_nm, const std::optional<FlightPlan>& plan,
                                    const std::optional<sim::SimAircraft>& aircraft, std::uint64_t index,
                                    double now);
std::optional<Estimate> waypoint_estimate(app::App& app, std::uint64_t index);

}  // namespace tbn::plan
