/*
 * Turns each hangar command into a Change, a function that edits the Hangar it is given, and has
 * run_change run it on the blocking pool. There Hangars::change calls it under the lock, and saves
 * and sends only when the answer is ok. Group names and airport codes are tested before the pool
 * is used; whatever depends on the hangar's content is tested under the lock, where times and
 * group ids are taken too.
 */
#include "hangar/hangar_commands.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "airports/airports.h"
#include "core/text.h"

namespace tbn::hangar {
namespace {

using boost::asio::awaitable;

constexpr std::size_t kGroupNameChars = 40;
constexpr std::string_view kNoName = "A group needs a name";
constexpr std::string_view kNoGroup = "There's no such group";
constexpr std::string_view kNoRegistration = "That isn't a registration";
constexpr std::string_view kTooManyGroups = "That's as many groups as there can be";

// The change comes in by value because the awaitable only starts once awaited, when the function
// that made the change may have returned; the coroutine frame owns it first, then the work. The
// last argument of state::blocking is the answer for work that broke off. app is held by reference
// and has to outlive the work.
template <class T>
awaitable<app::Result<T>> run_change(app::App& app, Change<T> change) {
  auto work = [&app, change = std::move(change)]() -> app::Result<T> {
    auto* hangars = app.try_state<Hangars>();
    if (!hangars) return app::Failure(std::string(kCouldnt));
    return hangars->change(app, change);
  };
  auto changing = state::blocking(app, std::move(work), app::Result<T>(app::Failure(std::string(kCouldnt))));
  co_return co_await std::move(changing);
}

// The home airport's record; none for a missing or blank code.
app::Result<std::optional<airports::Place>> home_airport(const std::optional<std::string>& home) {
  const std::string code = home ? text::upper_text(text::trim_text(*home)) : std::string();
  // No code is a success without a place, which set_aircraft_home uses to clear the home; an
  // unknown code is a failure.
  if (code.empty()) return std::optional<airports::Place>();
  std::optional<airports::Place> place = airports::airport_by_code(code);
  if (!place) return app::Failure(code + " isn't in the list of airports");
  return place;
}

// The pointer goes into hangar.groups: it holds only until that vector changes, and only under the
// lock.
Group* group_of(Hangar& hangar, const std::string& id) {
  const auto found =
      std::find_if(hangar.groups.begin(), hangar.groups.end(), [&](const Group& g) { return g.id == id; });
  return found == hangar.groups.end() ? nullptr : &*found;
}

double now_of(const app::App& app) {
  // A clock before the epoch gives 0, which as a removal still hides an aircraft that never flew,
  // whose time in merge_fleet is 0 too.
  return std::max(0.0, app.clock().now_unix_seconds());
}

}  // namespace

awaitable<app::Result<>> change_hangar(app::App& app, Change<void> change) {
  return run_change<void>(app, std::move(change));
}

awaitable<app::Result<std::string>> change_hangar(app::App& app, Change<std::string> change) {
  return run_change<std::string>(app, std::move(change));
}

std::string new_group_id(const Hangar& hangar, double now_unix_seconds) {
  // 12.5 seconds give "g12500", and "g12501" if that's taken; a time at or before the epoch starts
  // from "g0".
  std::uint64_t ms = now_unix_seconds > 0 ? static_cast<std::uint64_t>(now_unix_seconds * 1000.0) : 0;
  const auto taken = [&](const std::string& id) {
    return std::any_of(hangar.groups.begin(), hangar.groups.end(),
                       [&](const Group& g) { return g.id == id; });
  };
  std::string id = "g" + std::to_string(ms);
  while (taken(id)) id = "g" + std::to_string(++ms);
  return id;
}

awaitable<app::Result<>> keep_aircraft(app::App& app, std::string registration,
                                       std::optional<std::string> aircraft_type,
                                       std::optional<std::string> airline) {
  // keep_aircraft isn't a coroutine itself: its arguments are gone once it returns the awaitable,
  // so the change takes them over by value.
  Change<void> change = [&app, registration = std::move(registration),
                         aircraft_type = std::move(aircraft_type),
                         airline = std::move(airline)](Hangar& hangar) {
    return hangar.keep(registration, aircraft_type, airline, now_of(app));
  };
  return change_hangar(app, std::move(change));
}

awaitable<app::Result<>> set_aircraft_home(app::App& app, std::string registration,
                                           std::optional<std::string> home) {
  // The airport is looked up first, outside the lock, so an unknown code fails without the hangar
  // being touched.
  app::Result<std::optional<airports::Place>> place = home_airport(home);
  app::Result<> answer;
  if (!place.ok()) {
    answer = app::Failure(place.sentence());
  } else {
    Change<void> change = [&app, registration = std::move(registration),
                           place = std::move(place.value())](Hangar& hangar) -> app::Result<> {
      const std::optional<std::string> tidied = tidy_registration(registration);
      if (!tidied) return app::Failure(std::string(kNoRegistration));
      const auto kept = std::find_if(hangar.aircraft.begin(), hangar.aircraft.end(),
                                     [&](const Kept& k) { return k.registration == *tidied; });
      if (kept != hangar.aircraft.end()) {
        kept->home = place;
      } else if (hangar.aircraft.size() >= kMostAircraft) {
        return app::Failure(std::string(kFull));
      } else {
        // An aircraft without a record yet, such as one known only from the logbook, gets one here
        // with no type or airline.
        hangar.aircraft.push_back(Kept{*tidied, std::nullopt, std::nullopt, place, now_of(app)});
      }
      return {};
    };
    auto changing = change_hangar(app, std::move(change));
    answer = co_await std::move(changing);
  }
  co_return answer;
}

awaitable<app::Result<>> remove_aircraft(app::App& app, std::string registration) {
  Change<void> change = [&app, registration = std::move(registration)](Hangar& hangar) -> app::Result<> {
    // A registration without a normal form changes nothing, yet the hangar is written and told.
    if (const std::optional<std::string> tidied = tidy_registration(registration)) {
      std::erase_if(hangar.aircraft, [&](const Kept& k) { return k.registration == *tidied; });
      for (Group& group : hangar.groups) std::erase(group.members, *tidied);
      // A flown aircraft may have no record to erase; the time kept here is what holds it out of
      // the fleet until it flies again.
      hangar.removed[*tidied] = now_of(app);
    }
    return {};
  };
  return change_hangar(app, std::move(change));
}

awaitable<app::Result<std::string>> make_group(app::App& app, std::string name) {
  std::optional<std::string> tidied = tidy_text(name, kGroupNameChars, false);
  // This refusal stands as the answer unless the name survives tidying; a name of white space or
  // control characters alone doesn't.
  app::Result<std::string> answer = app::Failure(std::string(kNoName));
  if (tidied) {
    Change<std::string> change = [&app,
                                  name = std::move(*tidied)](Hangar& hangar) -> app::Result<std::string> {
      // Tested before anything is altered: Hangars::change skips saving on a refusal but rolls
      // nothing back.
      if (hangar.groups.size() >= kMostGroups) return app::Failure(std::string(kTooManyGroups));
      // Made under the lock, so that two groups made in the same millisecond can't get the same
      // id.
      std::string id = new_group_id(hangar, app.clock().now_unix_seconds());
      hangar.groups.push_back(Group{id, name, {}});
      return id;
    };
    auto changing = change_hangar(app, std::move(change));
    answer = co_await std::move(changing);
  }
  co_return answer;
}

awaitable<app::Result<>> rename_group(app::App& app, std::string id, std::string name) {
  std::optional<std::string> tidied = tidy_text(name, kGroupNameChars, false);
  app::Result<> answer = app::Failure(std::string(kNoName));
  if (tidied) {
    Change<void> change = [id = std::move(id), name = std::move(*tidied)](Hangar& hangar) -> app::Result<> {
      Group* group = group_of(hangar, id);
      if (!group) return app::Failure(std::string(kNoGroup));
      // Groups are told apart by id alone, so the members stay and two groups may share a name.
      group->name = name;
      return {};
    };
    auto changing = change_hangar(app, std::move(change));
    answer = co_await std::move(changing);
  }
  co_return answer;
}

awaitable<app::Result<>> delete_group(app::App& app, std::string id) {
  Change<void> change = [id = std::move(id)](Hangar& hangar) -> app::Result<> {
    // An unknown id isn't refused, unlike in rename_group: the answer is ok, and the hangar is
    // saved and sent as it was. The group's aircraft stay in the hangar.
    std::erase_if(hangar.groups, [&](const Group& g) { return g.id == id; });
    return {};
  };
  return change_hangar(app, std::move(change));
}

awaitable<app::Result<>> set_in_group(app::App& app, std::string id, std::string registration, bool on) {
  std::optional<std::string> tidied = tidy_registration(registration);
  app::Result<> answer = app::Failure(std::string(kNoRegistration));
  if (tidied) {
    Change<void> change = [id = std::move(id), registration = std::move(*tidied),
                           on](Hangar& hangar) -> app::Result<> {
      Group* group = group_of(hangar, id);
      if (!group) return app::Failure(std::string(kNoGroup));
      // Erased first in both cases, so a registration stands in a group once at most; adding one
      // that's there already moves it to the end. The aircraft needn't have a record in the
      // hangar.
      std::erase(group->members, registration);
      if (on) group->members.push_back(registration);
      return {};
    };
    auto changing = change_hangar(app, std::move(change));
    answer = co_await std::move(changing);
  }
  co_return answer;
}

void register_hangar_commands(app::Commands& commands) {
  commands.sync("hangar", [](app::App& app) { return hangar_answer(app); });
  // The names in braces stand in the same order as the handler's parameters and have to move with
  // them.
  commands.async("keep_aircraft", {"registration", "aircraftType", "airline"},
                 [](app::App& app, std::string registration, std::optional<std::string> aircraft_type,
                    std::optional<std::string> airline) {
                   return keep_aircraft(app, std::move(registration), std::move(aircraft_type),
                                        std::move(airline));
                 });
  commands.async("set_aircraft_home", {"registration", "home"},
                 [](app::App& app, std::string registration, std::optional<std::string> home) {
                   return set_aircraft_home(app, std::move(registration), std::move(home));
                 });
  commands.async("remove_aircraft", {"registration"}, [](app::App& app, std::string registration) {
    return remove_aircraft(app, std::move(registration));
  });
  commands.async("make_group", {"name"},
                 [](app::App& app, std::string name) { return make_group(app, std::move(name)); });
  commands.async("rename_group", {"id", "name"}, [](app::App& app, std::string id, std::string name) {
    return rename_group(app, std::move(id), std::move(name));
  });
  commands.async("delete_group", {"id"},
                 [](app::App& app, std::string id) { return delete_group(app, std::move(id)); });
  commands.async("set_in_group", {"id", "registration", "on"},
                 [](app::App& app, std::string id, std::string registration, bool on) {
                   return set_in_group(app, std::move(id), std::move(registration), on);
                 });
}

}  // namespace tbn::hangar
