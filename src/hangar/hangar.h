// The pilot's hangar: the aircraft kept by hand, the pilot's groups and the registrations taken
// out, kept in hangar.json behind one lock; the rules by which it changes, and the fleet the site is
// told about.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "airports/airports.h"
#include "app/app.h"
#include "app/commands.h"
#include "core/file_writes.h"
#include "core/record.h"

namespace tbn::hangar {

inline constexpr std::string_view kLog = "hangar";
inline constexpr std::size_t kMostAircraft = 2000;
inline constexpr std::size_t kMostGroups = 100;
inline constexpr std::string_view kNotRegistration = "A registration is 2 to 10 letters, numbers and hyphens";
inline constexpr std::string_view kFull = "The hangar's full";

// One aircraft kept by hand.
struct Kept {
  std::string registration;
  std::optional<std::string> aircraftType;
  std::optional<std::string> airline;
  std::optional<airports::Place> home;
  double added = 0;

  static constexpr auto describe() {
    using namespace rec;
    return record("Kept", member("registration", &Kept::registration, defaulted),
                  member("aircraftType", &Kept::aircraftType, defaulted),
                  member("airline", &Kept::airline, defaulted), member("home", &Kept::home, defaulted),
                  member("added", &Kept::added, defaulted));
  }
};

// One of the pilot's own groups of aircraft.
struct Group {
  std::string id;
  std::string name;
  std::vector<std::string> members;

  static constexpr auto describe() {
    using namespace rec;
    return record("Group", member("id", &Group::id, defaulted), member("name", &Group::name, defaulted),
                  member("members", &Group::members, defaulted));
  }
};

// An aircraft the pilot added on the site, as the account sync hears of it; never stored.
struct Waiting {
  std::string registration;
  std::optional<std::string> type;
  std::optional<std::string> airline;
  double at = 0;

  static constexpr auto describe() {
    using namespace rec;
    return record("Waiting", member("registration", &Waiting::registration, defaulted),
                  member("type", &Waiting::type, defaulted), member("airline", &Waiting::airline, defaulted),
                  member("at", &Waiting::at, defaulted));
  }
};

// A logbook registration as stored with the time its flight stopped.
using Flown = std::pair<std::string, double>;

// Everything hangar.json holds.
struct Hangar {
  std::vector<Kept> aircraft;
  std::vector<Group> groups;
  // Registration to the latest time it was taken out; byte order of the keys.
  std::map<std::string, double> removed;

  // Keeps the aircraft by hand, or changes the type and airline of the one kept already; `now`
  // becomes a new record's "added". The caller holds the lock and saves.
  app::Result<> keep(std::string_view registration, const std::optional<std::string>& aircraft_type,
                     const std::optional<std::string>& airline, double now);

  static constexpr auto describe() {
    using namespace rec;
    return record("Hangar", member("aircraft", &Hangar::aircraft, defaulted),
                  member("groups", &Hangar::groups, defaulted),
                  member("removed", &Hangar::removed, defaulted));
  }
};

// Trimmed of Unicode white space, upper-cased, then 2 to 10 of A-Z, 0-9 and "-"; else none.
std::optional<std::string> tidy_registration(std::string_view text);
// White space runs made one space and the ends trimmed, then the first `count` characters that
// aren't control characters, upper-cased when asked; an empty result is none.
std::optional<std::string> tidy_text(const std::optional<std::string>& text, std::size_t count, bool upper);
// The ASCII letters and digits of the text, in order.
std::string alphanumerics_only(std::string_view text);

// The registrations the pilot flies or keeps, upper case, in byte order, less those taken out
// since their last flight stopped.
std::vector<std::string> merge_fleet(const Hangar& hangar, const std::vector<Flown>& registrations);

// The hangar's managed state: the hangar and its file behind one mutex.
class Hangars {
 public:
  // No path: the hangar lives in memory only.
  Hangars(Hangar hangar, std::optional<std::filesystem::path> path)
      : hangar_(std::move(hangar)), path_(std::move(path)) {}

  // The whole hangar, copied under the lock.
  Hangar copy() const;

  // Runs `change` on the hangar under the lock; unless it refuses (a Result's failure) the hangar is
  // taken as it stands before the lock goes, written after, and "hangar" is sent.
  template <class Change>
  auto change(app::App& app, Change&& change);

  // The fleet of the current logbook and hangar; the logbook's lock is let go before the hangar's
  // is taken.
  static std::vector<std::string> fleet(app::App& app);
  // Takes in the aircraft the pilot added on the site; the registrations the site may forget.
  std::vector<std::string> take_site_adds(app::App& app, const std::vector<Flown>& registrations,
                                          const std::vector<Waiting>& adds);

 private:
  // Takes hangar.json with the lock held, releases the lock and writes it; false when that failed
  // (logged).
  bool save(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  FileWrites writes_;
  Hangar hangar_;
  std::optional<std::filesystem::path> path_;
};

// Tells every window that the hangar changed.
void send_changed(app::App& app);

template <class Change>
auto Hangars::change(app::App& app, Change&& change) {
  std::unique_lock lock(mutex_);
  auto answer = change(hangar_);
  if (answer.ok()) {
    save(lock);
    send_changed(app);
  }
  return answer;
}

// Reads hangar.json from the data folder (putting a bad one aside) and registers `Hangars`, and
// the hangar the account sync meets.
void start_hangar(app::App& app);
// The same over a given data folder; none keeps the hangar in memory.
Hangars& manage_hangars(app::App& app, const std::optional<std::filesystem::path>& folder);

// The whole hangar for the pages and the flight monitor; the empty hangar while there is none.
Hangar hangar_answer(app::App& app);

}  // namespace tbn::hangar
