// What the pages see of the logbook, written only: the "logbook" section of the State with the flight
// under way, the totals, the last flight and the status note, and the last flight again as the "landed"
// event's payload. Every member is always written, null when it has no value. The view is built whole
// from the logbook each time; nothing in it is kept between builds.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"
#include "logbook/landing.h"
#include "logbook/records.h"
#include "logbook/records_index.h"
#include "logbook/records_recorder.h"
#include "records/flight_stage.h"

namespace tbn::logbook {

// The stage's JSON name as a JSON string, as the live link writes it.
std::string stage_text(FlightStage stage);

FlightStage stage_of(FlightPhase phase, bool moved);

// The flight under way.
struct CurrentFlight {
  std::string id;
  FlightStage stage = FlightStage::preflight;
  double started = 0;
  std::optional<double> takeoff;
  std::optional<double> touchdown;
  double distanceNm = 0;
  std::optional<double> progress;
  std::optional<Place> from;
  std::optional<Place> to;
  std::optional<LandingScore> landing;
  double pausedS = 0;
  std::optional<double> pausedSince;
  std::optional<double> heldSince;
  std::optional<double> waitingSince;
  std::optional<double> waitingNm;
  std::optional<std::string> waitingCrash;
  std::optional<double> maxAltitudeFt;
  std::optional<double> maxSpeedKt;
  std::optional<double> fuelStartKg;
  std::optional<GroupRef> group;
  bool spedUp = false;
  bool slewed = false;
  bool rateUnknown = false;
  std::optional<AgainstPlan> againstPlan;

  void serialize(std::string& text) const;

  static constexpr auto describe() {
    using namespace rec;
    using C = CurrentFlight;
    return record("CurrentFlight", member("id", &C::id), member("stage", &C::stage),
                  member("started", &C::started), member("takeoff", &C::takeoff),
                  member("touchdown", &C::touchdown), member("distanceNm", &C::distanceNm),
                  member("progress", &C::progress), member("from", &C::from), member("to", &C::to),
                  member("landing", &C::landing), member("pausedS", &C::pausedS),
                  member("pausedSince", &C::pausedSince), member("heldSince", &C::heldSince),
                  member("waitingSince", &C::waitingSince), member("waitingNm", &C::waitingNm),
                  member("waitingCrash", &C::waitingCrash), member("maxAltitudeFt", &C::maxAltitudeFt),
                  member("maxSpeedKt", &C::maxSpeedKt), member("fuelStartKg", &C::fuelStartKg),
                  member("group", &C::group), member("spedUp", &C::spedUp), member("slewed", &C::slewed),
                  member("rateUnknown", &C::rateUnknown), member("againstPlan", &C::againstPlan));
  }
};

// A logged flight in short: the view's last flight and the "landed" event's payload.
struct LastFlight {
  std::string id;
  std::optional<std::string> callsign;
  std::optional<std::string> from;
  std::optional<std::string> to;
  double departed = 0;
  double arrived = 0;
  std::optional<double> airS;
  bool landed = false;
  std::optional<double> landingFpm;
  std::optional<std::uint32_t> landingScore;
  std::optional<FlightXp> xp;
  std::optional<AgainstPlan> againstPlan;
  bool crashed = false;

  void serialize(std::string& text) const;

  static constexpr auto describe() {
    using namespace rec;
    using L = LastFlight;
    return record("LastFlight", member("id", &L::id), member("callsign", &L::callsign),
                  member("from", &L::from), member("to", &L::to), member("departed", &L::departed),
                  member("arrived", &L::arrived), member("airS", &L::airS), member("landed", &L::landed),
                  member("landingFpm", &L::landingFpm), member("landingScore", &L::landingScore),
                  member("xp", &L::xp), member("againstPlan", &L::againstPlan),
                  member("crashed", &L::crashed));
  }
};

LastFlight last_flight_of(const Entry& entry);

// A waiting flight that ended because another began.
struct EndedWaiting {
  std::string id;
  std::optional<std::string> from;
  bool crashed = false;
  double at = 0;  // the time of the reading at which it ended; not written

  void serialize(std::string& text) const;

  static constexpr auto describe() {
    using namespace rec;
    using E = EndedWaiting;
    return record("EndedWaiting", member("id", &E::id), member("from", &E::from),
                  member("crashed", &E::crashed));
  }
};

// The State's "logbook".
struct LogbookView {
  bool autoLog = true;
  std::optional<CurrentFlight> flight;
  std::uint64_t flights = 0;
  double hours = 0;
  double distanceNm = 0;
  std::optional<LastFlight> last;
  std::uint64_t imported = 0;
  bool crashed = false;
  std::optional<Note> note;
  std::optional<std::string> noteFor;
  std::optional<EndedWaiting> endedWaiting;

  void serialize(std::string& text) const;

  static constexpr auto describe() {
    using namespace rec;
    using V = LogbookView;
    return record("LogbookView", member("auto", &V::autoLog), member("flight", &V::flight),
                  member("flights", &V::flights), member("hours", &V::hours),
                  member("distanceNm", &V::distanceNm), member("last", &V::last),
                  member("imported", &V::imported), member("crashed", &V::crashed), member("note", &V::note),
                  member("noteFor", &V::noteFor), member("endedWaiting", &V::endedWaiting));
  }
};

// How far along the flight is, 0 to 1 to three decimals: 1 once landed, else the plan's progress, the
// followed Volanta flight's, or the distance flown against the simulator's distance to go.
std::optional<double> flight_progress(FlightStage stage, std::optional<double> plan,
                                      std::optional<double> volanta, double distance_nm,
                                      std::optional<double> to_go_nm);

// What the view is built from: the logbook's own members, and what only the running recorder knows.
// The landing report and the flight against its plan are made only once the flight has landed.
struct ViewSources {
  const Recorder& recorder;
  const std::vector<Entry>& entries;
  const std::optional<Upcoming>& set_up;
  bool set_up_unmatched = false;  // read back at start-up and not yet matched with a plan
  bool autoLog = true;
  std::optional<double> progress;          // kept at each reading
  std::optional<double> sim_paused_since;  // the simulator first seen paused, slewing or replaying
  bool crash_mark = false;                 // the recorder holds the aircraft as crashed
  std::optional<EndedWaiting> ended_waiting;
};

LogbookView logbook_view(const ViewSources& sources);

}  // namespace tbn::logbook
