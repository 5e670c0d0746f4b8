/*
 * Builds the JSON answer for one airport: wind components for the runway ends, the ends in use,
 * and the conditions from what was heard. airport_answer sets the components first, which also
 * clears old marks, then tries the named sources, ATIS before report, and falls back to the wind
 * or to calm when neither names a runway the airport has. That order matters because the later
 * choices read the components. HeardSlot keeps the last heard data behind a mutex, and
 * airport_info answers from it without fetching.
 */
#include "airports/airport_answer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "airports/neighbours.h"
#include "core/text.h"

namespace tbn::airports {
namespace {

constexpr double kRadians = 0.017453292519943295;
constexpr double kCalmBelowKt = 3.0;
constexpr double kMostCrosswindKt = 20.0;
constexpr double kMostTailwindKt = 5.0;
constexpr double kParallelWithinDeg = 30.0;

// A runway source: the ATIS by its name, or the report.
struct Named {
  std::string name;
  std::vector<std::string> arrivals;
  std::vector<std::string> departures;
};

bool holds(std::span<const std::string> names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

void add_once(std::vector<std::string>& names, std::optional<std::string> name) {
  if (name && !holds(names, *name)) names.push_back(std::move(*name));
}

// Rounds halves away from zero, so 8.66 becomes 8.7 and -0.04 becomes -0.0, which still passes a
// test for >= 0.
double tenths(double value) {
  return std::round(10 * value) / 10;
}

void set_components(std::vector<Runway>& runways, std::optional<double> from, std::optional<double> speed) {
  for (Runway& runway : runways) {
    for (RunwayEnd& end : runway.ends) {
      if (from && speed) {
        // The angle is signed: wind from 270 at 10 kt on an end heading 240 gives 30 degrees, so
        // 8.7 kt of headwind and 5.0 kt of crosswind. A negative headwind is a tailwind, and a
        // negative crosswind comes from the left.
        const double theta = (*from - end.heading) * kRadians;
        end.headwindKt = tenths(*speed * std::cos(theta));
        end.crosswindKt = tenths(*speed * std::sin(theta));
      } else {
        // Speed without direction, or the reverse, gives no components, and values already in the
        // record must not survive as if they were current.
        end.headwindKt.reset();
        end.crosswindKt.reset();
      }
      // Marks start out false because the calm choice sets a single end and leaves the others
      // untouched.
      end.arrivals = end.departures = end.active = false;
    }
  }
}

void mark(RunwayEnd& end, bool arrivals, bool departures) {
  end.arrivals = arrivals;
  end.departures = departures;
  end.active = arrivals || departures;
}

// The first source naming a runway the airport has marks its runways; false when none does.
bool mark_named(AirportRecord& record, const std::vector<Named>& sources) {
  const std::vector<std::string> designators = runway_designators(record.runways);
  for (const Named& source : sources) {
    std::vector<std::string> arrivals = common_names(source.arrivals, designators);
    std::vector<std::string> departures = common_names(source.departures, designators);
    if (arrivals.empty() && departures.empty()) continue;
    // A source that gives only one kind of use counts for both, so arrivals on 27L alone also mark
    // 27L for departures.
    if (arrivals.empty()) arrivals = departures;
    if (departures.empty()) departures = arrivals;
    // Only the report's names may be turned to the opposite end by the wind; an ATIS is taken at
    // its word.
    if (source.name == "report") {
      for (std::string& name : arrivals) name = report_runway_for_wind(name, record.runways);
      for (std::string& name : departures) name = report_runway_for_wind(name, record.runways);
    }
    for (Runway& runway : record.runways) {
      for (RunwayEnd& end : runway.ends) {
        // Ends are compared by the same canonical form as the names. An end without a designator
        // gets no marks.
        const std::optional<std::string> name = split_runway_name(end.name);
        mark(end, name && holds(arrivals, *name), name && holds(departures, *name));
      }
    }
    // Set only on a match, so sources that name no known runway leave the record for the wind or
    // calm choice.
    record.inUseFrom = source.name;
    return true;
  }
  return false;
}

// Lower than any end's headwind, so that any end beats it.
constexpr BestEnd kNoEnd{-std::numeric_limits<double>::infinity(), 0, 0, 0};

// Tries twice: first among long enough runways, paved ones if there are any, and then among all
// ends if that gives nothing within the crosswind limit. The heading found then marks every end
// that points roughly the same way, which brings in parallel runways.
void choose_for_wind(std::vector<Runway>& runways) {
  const bool paved = std::any_of(runways.begin(), runways.end(), paved_surface);
  double longest = 0;
  for (const Runway& runway : runways) {
    // Once one runway is paved, the unpaved ones no longer count here, so a long grass strip can't
    // raise the bar for the paved ones.
    if (!paved || paved_surface(runway)) longest = std::max(longest, runway.lengthFt.value_or(0.0));
  }
  bool candidates = false;
  for (const Runway& runway : runways) {
    // With a longest of 9000 ft, 6000 ft still qualifies. A missing length counts as 0, which
    // passes only when no length is known at all.
    const bool long_enough = runway.lengthFt.value_or(0.0) >= longest * 2.0 / 3.0;
    if (!runway.ends.empty() && long_enough && (!paved || paved_surface(runway))) candidates = true;
  }
  std::optional<double> heading;
  if (candidates) {
    const BestEnd best = best_end_for_wind(runways, true, paved, longest, kNoEnd);
    // The side of the crosswind doesn't matter, and exactly 20 kt is still accepted. Beyond that
    // the heading stays empty and the wider search below runs.
    if (std::abs(best.crosswind) <= kMostCrosswindKt) heading = best.heading;
  }
  const bool any_end =
      std::any_of(runways.begin(), runways.end(), [](const Runway& r) { return !r.ends.empty(); });
  if (!heading && any_end) {
    heading = best_end_for_wind(runways, false, false, 0, kNoEnd).heading;
  }
  // Reached only when no runway has an end; the marks then stay cleared.
  if (!heading) return;
  for (Runway& runway : runways) {
    for (RunwayEnd& end : runway.ends) {
      // The smallest angle between two headings, across north too: for 10 and 350, 540 + 10 - 350
      // is 200, less 180 is 20. Adding 540 keeps the sum positive for headings from 0 to 360, as
      // fmod keeps the sign of its argument.
      const double apart = std::abs(std::fmod(540 + end.heading - *heading, 360.0) - 180);
      // The headwind test leaves out an end that is nearly parallel but has a tailwind, however
      // small.
      const bool along = apart <= kParallelWithinDeg && (!end.headwindKt || *end.headwindKt >= 0);
      mark(end, along, along);
    }
  }
}

void choose_for_calm(std::vector<Runway>& runways) {
  Runway* longest = nullptr;
  for (Runway& runway : runways) {
    if (runway.ends.empty()) continue;
    // With >=, the later of two equally long runways wins. Missing lengths count as 0, so a runway
    // is still found when none has a length.
    if (longest == nullptr || runway.lengthFt.value_or(0.0) >= longest->lengthFt.value_or(0.0))
      longest = &runway;
  }
  // Calm wind favours neither direction, so the first listed end stands for the runway.
  if (longest != nullptr) mark(longest->ends.front(), true, true);
}

// Missing values become null instead of being dropped, so the keys of the answer are the same for
// every airport.
nlohmann::json number(std::optional<double> value) {
  if (!value) return nullptr;
  return *value;
}

template <class T>
nlohmann::json optional_value(const std::optional<T>& value) {
  if (!value) return nullptr;
  return rec::to_value(*value);
}

nlohmann::json optional_text(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

nlohmann::json runway_value(const Runway& runway) {
  nlohmann::json ends = nlohmann::json::array();
  for (const RunwayEnd& end : runway.ends) {
    ends.push_back({{"active", end.active},
                    {"arrivals", end.arrivals},
                    {"crosswindKt", number(end.crosswindKt)},
                    {"departures", end.departures},
                    {"heading", end.heading},
                    {"headwindKt", number(end.headwindKt)},
                    {"lat", number(end.lat)},
                    {"lon", number(end.lon)},
                    {"name", end.name}});
  }
  return {{"ends", std::move(ends)},
          {"lengthFt", number(runway.lengthFt)},
          {"surface", optional_text(runway.surface)},
          {"widthFt", number(runway.widthFt)}};
}

nlohmann::json airport_value(const AirportRecord& record) {
  nlohmann::json runways = nlohmann::json::array();
  for (const Runway& runway : record.runways) runways.push_back(runway_value(runway));
  const Place& place = record.place;
  return {{"code", place.code},
          {"country", optional_text(record.country)},
          {"elevationFt", number(record.elevationFt)},
          {"iata", optional_text(place.iata)},
          {"inUseFrom", optional_text(record.inUseFrom)},
          {"latitude", place.latitude},
          {"longitude", place.longitude},
          {"name", optional_text(place.name)},
          {"runways", std::move(runways)},
          {"size", optional_text(record.size)},
          {"town", optional_text(place.town)}};
}

// The bounds check lets callers look several words ahead without checking the length themselves.
bool word_is(const std::vector<std::string>& words, std::size_t i, std::string_view text) {
  return i < words.size() && words[i] == text;
}

// What follows a runway's "R27L/" when it tells the state of the runway (deposit, depth and
// braking: 590230, or CLRD// once cleared), which says nothing of its being in use, unlike a visual
// range (P1500, 0800V1200U).
bool runway_state(std::string_view group) {
  if (group.starts_with("CLRD")) return true;
  // The length tells a state from a plain visual range: 590230 has six digits and is a state,
  // while 1200 has four and is a range.
  return group.size() >= 6 &&
         std::all_of(group.begin(), group.end(), [](char c) { return (c >= '0' && c <= '9') || c == '/'; });
}

}  // namespace

void HeardSlot::store(std::string code, Heard heard) {
  const auto now = clock_.mono_now();
  std::lock_guard lock(mutex_);
  // There is one slot for all airports, so storing one airport drops whatever was held for
  // another.
  stored_.emplace(Stored{std::move(code), now, std::move(heard)});
}

std::optional<Heard> HeardSlot::recent(std::string_view code) const {
  const auto now = clock_.mono_now();
  std::lock_guard lock(mutex_);
  if (!stored_ || stored_->code != code) return std::nullopt;
  // The cast cuts off fractions, so an age of 119.9 s is still served and 120 s is not.
  if (std::chrono::duration_cast<std::chrono::seconds>(now - stored_->at) >= kept) return std::nullopt;
  // Copied while the lock is held, so a store on another thread can't change what the caller got.
  return stored_->heard;
}

HeardSlot& last_heard(app::App& app) {
  return app.manage<HeardSlot>(app.clock());
}

std::optional<Heard> recent_heard(app::App& app, std::string_view code) {
  return last_heard(app).recent(code);
}

std::vector<std::string> report_runways(std::string_view raw) {
  const std::vector<std::string> words = text::white_space_words(raw);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.starts_with('R')) {
      const std::string_view rest = std::string_view(word).substr(1);
      const std::size_t slash = rest.find('/');
      const std::string_view next = i + 1 < words.size() ? std::string_view(words[i + 1]) : "";
      // The runway, and what is said of it: after its "/", or in the next word when the "/" ends
      // this one or is missing.
      const bool said_here = slash != std::string_view::npos && slash + 1 < rest.size();
      if (said_here || next.starts_with('/')) {
        const std::string_view said = said_here ? rest.substr(slash + 1) : next.substr(1);
        // Without a slash the whole rest of the word is tried as a runway. Other words that begin
        // with R fall out here, since add_once ignores an empty name.
        if (!runway_state(said)) add_once(names, split_runway_name(rest.substr(0, slash)));
      }
    }
    if (word == "RWY" || word == "RWYS") {
      if (word_is(words, i + 1, "IN") && word_is(words, i + 2, "USE")) {
        // The list has no end mark, so it runs up to the first word that isn't a runway name.
        for (std::size_t j = i + 3; j < words.size(); ++j) {
          std::optional<std::string> name = split_runway_name(words[j]);
          if (!name) break;
          add_once(names, std::move(name));
        }
      } else if (i + 1 < words.size() && word_is(words, i + 2, "IN") && word_is(words, i + 3, "USE")) {
        add_once(names, split_runway_name(words[i + 1]));
      }
    }
    if ((word == "ACT" || word == "ACTIVE") && word_is(words, i + 1, "RWY") && i + 2 < words.size()) {
      add_once(names, split_runway_name(words[i + 2]));
    }
  }
  return names;
}

std::string report_runway_for_wind(const std::string& name, std::span<const Runway> runways) {
  for (const Runway& runway : runways) {
    for (const RunwayEnd& end : runway.ends) {
      // An end without a designator compares unequal to any name and is passed over.
      if (split_runway_name(end.name) != name) continue;
      // Exactly 5 kt of tailwind keeps the name and 5.1 turns it. Without components there is no
      // ground for turning it.
      if (!end.headwindKt || *end.headwindKt >= -kMostTailwindKt) return name;
      for (const RunwayEnd& other : runway.ends) {
        const std::optional<std::string> designator = split_runway_name(other.name);
        // Skips the named end itself; the first end after that decides. If it has no designator,
        // or there is no other end, the name stays.
        if (designator == name) continue;
        return designator ? *designator : name;
      }
      return name;
    }
  }
  return name;
}

nlohmann::json airport_answer(AirportRecord record, const Heard& heard) {
  std::optional<double> from;
  std::optional<double> speed;
  // Direction and speed come from the same source, never mixed. A report with a speed but no
  // direction therefore keeps the direction empty, even if the local weather has one.
  if (heard.metar && heard.metar->windKt) {
    from = heard.metar->windFrom;
    speed = heard.metar->windKt;
  } else if (heard.local) {
    from = heard.local->windFrom;
    speed = heard.local->windKt;
  }

  std::vector<Named> sources;
  // The order of this list is the order of preference: mark_named stops at the first source that
  // matches.
  if (heard.atis) sources.push_back({heard.atis->source, heard.atis->arrivals, heard.atis->departures});
  if (heard.metar) {
    std::vector<std::string> named = report_runways(heard.metar->raw);
    // The report's text doesn't tell arrivals from departures, so its names go in as both.
    sources.push_back({"report", named, named});
  }

  record.inUseFrom.reset();
  set_components(record.runways, from, speed);
  // Without a speed and without a named runway nothing is marked, and inUseFrom stays null.
  if (!mark_named(record, sources) && speed) {
    // Exactly 3 kt counts as wind. A stronger wind without a direction is handled as calm, since
    // no end can be favoured.
    if (*speed >= kCalmBelowKt && from) {
      record.inUseFrom = "wind";
      choose_for_wind(record.runways);
    } else {
      record.inUseFrom = "calm";
      choose_for_calm(record.runways);
    }
  }

  nlohmann::json conditions = heard_conditions(heard, record.runways);
  return {{"airport", airport_value(record)},
          {"atis", optional_value(heard.atis)},
          {"conditions", std::move(conditions)},
          {"local", optional_value(heard.local)},
          {"metar", optional_value(heard.metar)}};
}

std::string cleaned_code(std::string_view typed) {
  return text::upper_text(text::trim_text(typed));
}

std::string not_listed(std::string_view code) {
  return std::string(code) + " isn't in the list of airports";
}

app::Result<app::JsonText> airport_info(app::App& app, std::string_view typed) {
  const std::string code = cleaned_code(typed);
  std::optional<AirportRecord> record = airport_with_runways(code);
  if (!record) return app::Failure(not_listed(code));
  // Looked up by the code in the record, the one heard_for stores under, and read before the
  // record is moved away below.
  const std::optional<Heard> heard = recent_heard(app, record->place.code);
  // With nothing in the slot an empty Heard goes in, so no runway is marked; "heard" tells the
  // page which case it has.
  nlohmann::json answer = airport_answer(std::move(*record), heard.value_or(Heard{}));
  answer["heard"] = heard.has_value();
  return app::JsonText{rec::to_text(answer)};
}

}  // namespace tbn::airports
