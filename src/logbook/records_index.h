// The logbook's small files beside the flights: the index of logged flights (index.json), the logbook's
// setting (logbook.json) and the flight set up before it starts (upcoming.json); and how an index entry
// is made from a stored flight, with its simplified track and its comparison with the SimBrief plan.
//
// None of these files is ever put aside: a damaged or older index is rebuilt from the flight files,
// a damaged logbook.json means flights start and end by themselves, a damaged upcoming.json that no
// flight is set up.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/record.h"
#include "logbook/records.h"

namespace tbn::logbook {

// The flight against its SimBrief plan.
struct AgainstPlan {
  Units units = Units::kg;  // of fuelPlanned and fuelLeft
  std::optional<double> enrouteS;
  std::optional<double> airS;
  std::optional<double> blockPlannedS;
  std::optional<double> blockS;
  std::optional<double> outPlanned;
  std::optional<double> out;
  std::optional<double> inPlanned;
  std::optional<double> in;
  std::optional<double> fuelPlanned;
  std::optional<double> fuelLeft;

  void serialize(std::string& text) const;
  nlohmann::json to_value() const;

  static constexpr auto describe() {
    using namespace rec;
    using A = AgainstPlan;
    return record("AgainstPlan", member("units", &A::units, defaulted),
                  member("enrouteS", &A::enrouteS, defaulted), member("airS", &A::airS, defaulted),
                  member("blockPlannedS", &A::blockPlannedS, defaulted),
                  member("blockS", &A::blockS, defaulted), member("outPlanned", &A::outPlanned, defaulted),
                  member("out", &A::out, defaulted), member("inPlanned", &A::inPlanned, defaulted),
                  member("in", &A::in, defaulted), member("fuelPlanned", &A::fuelPlanned, defaulted),
                  member("fuelLeft", &A::fuelLeft, defaulted));
  }
};

// [latitude, longitude] of the drawn track, to 4 decimal places.
using TrackPair = std::array<double, 2>;

// One logged flight as the logbook list, its totals, the map and the hangar see it, so that they never
// open the flight files.
struct Entry {
  std::string id;
  std::optional<std::string> callsign;
  std::optional<std::string> aircraft;
  std::optional<std::string> model;
  std::optional<std::string> registration;
  std::optional<std::string> sim;
  std::optional<Place> from;
  std::optional<Place> to;
  double started = 0;
  std::optional<double> takeoff;
  std::optional<double> touchdown;
  double stopped = 0;  // parked, else ended: the end of block time
  double distanceNm = 0;
  std::optional<double> maxAltitudeFt;
  std::optional<double> fuelKg;
  std::optional<double> landingFpm;
  std::optional<double> landingG;
  std::optional<std::uint32_t> landingScore;
  std::uint32_t bounces = 0;
  std::uint32_t touchAndGoes = 0;
  std::optional<double> airS;
  std::vector<TrackPair> track;
  std::optional<GroupRef> group;
  bool spedUp = false;
  bool slewed = false;
  bool rateUnknown = false;
  std::optional<FlightXp> xp;
  std::optional<AgainstPlan> againstPlan;
  std::optional<double> nightS;
  std::optional<std::uint32_t> nightLandings;
  std::optional<Imported> imported;
  bool crashed = false;
  std::optional<Note> note;
  std::optional<std::int32_t> utcOffsetMin;

  void serialize(std::string& text) const;
  // The same members as a value, keyed in byte order (the monitor's relay).
  nlohmann::json to_value() const;

  static constexpr auto describe() {
    using namespace rec;
    using E = Entry;
    constexpr unsigned or_null = defaulted;
    constexpr unsigned if_any = defaulted | skip;
    return record(
        "Entry", member("id", &E::id, defaulted), member("callsign", &E::callsign, or_null),
        member("aircraft", &E::aircraft, or_null), member("model", &E::model, or_null),
        member("registration", &E::registration, or_null), member("sim", &E::sim, or_null),
        member("from", &E::from, or_null), member("to", &E::to, or_null),
        member("started", &E::started, defaulted), member("takeoff", &E::takeoff, or_null),
        member("touchdown", &E::touchdown, or_null), member("stopped", &E::stopped, defaulted),
        member("distanceNm", &E::distanceNm, defaulted), member("maxAltitudeFt", &E::maxAltitudeFt, or_null),
        member("fuelKg", &E::fuelKg, or_null), member("landingFpm", &E::landingFpm, or_null),
        member("landingG", &E::landingG, or_null), member("landingScore", &E::landingScore, or_null),
        member("bounces", &E::bounces, defaulted), member("touchAndGoes", &E::touchAndGoes, defaulted),
        member("airS", &E::airS, or_null), member("track", &E::track, defaulted),
        member("group", &E::group, if_any), member("spedUp", &E::spedUp, defaulted),
        member("slewed", &E::slewed, defaulted), member("rateUnknown", &E::rateUnknown, defaulted),
        member("xp", &E::xp, if_any), member("againstPlan", &E::againstPlan, if_any),
        member("nightS", &E::nightS, if_any), member("nightLandings", &E::nightLandings, if_any),
        member("imported", &E::imported, if_any), member("crashed", &E::crashed, if_any),
        member("note", &E::note, if_any), member("utcOffsetMin", &E::utcOffsetMin, if_any));
  }
};

// The format of the entries that this program writes; an index of any other version is rebuilt.
inline constexpr std::uint32_t index_version = 5;

// index.json: the entries, newest first.
struct Index {
  std::uint32_t version = 0;
  std::vector<Entry> entries;

  void serialize(std::string& text) const;

  static constexpr auto describe() {
    using namespace rec;
    return record("Index", member("version", &Index::version, defaulted),
                  member("entries", &Index::entries, defaulted));
  }
};

// logbook.json.
struct Settings {
  bool autoLog = true;  // flights start when the aircraft moves off and end when it parks

  void serialize(std::string& text) const;

  static constexpr auto describe() {
    using namespace rec;
    return record("Settings", member("auto", &Settings::autoLog, defaulted));
  }
};

// upcoming.json: the flight set up before it starts.
struct Upcoming {
  std::string key;  // the flight id of the moment it was set up
  std::optional<std::string> plan;
  std::optional<Note> note;

  void serialize(std::string& text) const;

  static constexpr auto describe() {
    using namespace rec;
    return record("Upcoming", member("key", &Upcoming::key, defaulted),
                  member("plan", &Upcoming::plan, defaulted), member("note", &Upcoming::note, defaulted));
  }
};

// Readers of the object or array form, with nothing but white space after the value. Each throws
// rec::Error naming the first fault and where it lies.
Entry deserialize_entry(std::string_view text);
Index deserialize_logbook_index(std::string_view text);
Settings deserialize_logbook_settings(std::string_view text);
Upcoming deserialize_upcoming(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Entries made from flights

// The track simplified for drawing, as [lat, lon] pairs to 4 decimal places.
std::vector<TrackPair> simplified_track(const std::vector<Point>& points);

// The flight against its plan, reporting the air time given; none without planned figures or a
// touchdown.
std::optional<AgainstPlan> against_plan_of(const Logged& flight, std::optional<double> air_s);

// The flight's index entry. Its landing score is the flight's own, else that of the landing report
// made from it.
Entry entry_of(const Logged& flight);

// ---------------------------------------------------------------------------------------------
// The files

// Removes the file; one already gone counts as removed. Logs nothing.
std::error_code remove_quietly(const std::filesystem::path& path);

// flights/<id>.json read whole; none when it is missing or not a readable flight.
std::optional<Logged> read_flight_file(const std::filesystem::path& flights, std::string_view id);

// The ids of the flight files in the folder, newest first; none when it can't be listed.
std::vector<std::string> flight_ids_in(const std::filesystem::path& flights);

struct CheckedIndex {
  std::vector<Entry> entries;  // one per flight file, newest first
  bool changed = false;        // index.json must be written back
};

// The index as kept at start-up: one entry per flight file, the stored one when index.json (version 5)
// has it, else one made from the flight file; a flight that can't be read gets none. Writes nothing.
CheckedIndex check_index(const std::filesystem::path& index_file, const std::filesystem::path& flights);

// Each save writes compact JSON through a temporary file, logs a failure and gives it back; what is
// in memory stays as it is, to be written again at the next change.
std::error_code save_index(const std::filesystem::path& path, const std::vector<Entry>& entries);

// A missing or damaged logbook.json gives the default: flights start and end by themselves.
Settings load_settings(const std::filesystem::path& path);
std::error_code save_settings(const std::filesystem::path& path, const Settings& settings);

// A missing or damaged upcoming.json: no flight set up.
std::optional<Upcoming> load_upcoming(const std::filesystem::path& path);
// Writes the flight set up, or removes the file when there is none (already gone counts as done).
std::error_code save_upcoming(const std::filesystem::path& path, const std::optional<Upcoming>& set_up);

}  // namespace tbn::logbook
