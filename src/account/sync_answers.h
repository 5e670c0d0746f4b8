// The site's answers to the account sync, read without a request in sight: the account, the lists
// of the account's flights, an experience answer's awards and achievements, and the plan of what
// the flights stage does.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "account/files.h"
#include "net/requests.h"
#include "records/account.h"

namespace tbn::account {

using net::Json;

// An achievement the site granted: an object with a text "name" and "key", passed on whole.
using Achievements = std::vector<net::Json>;
// An answer brings at most this many.
inline constexpr std::size_t achievements_per_answer = 100;

// The object's member, or null for a missing one or a value that isn't an object.
const Json& member_of(const Json& value, const char* key);

struct AccountAnswer {
  bool moderator = false;
  std::optional<double> created;
  // None when the answer's "account" doesn't read as one.
  std::optional<Account> account;
};
AccountAnswer read_account_answer(const Json& answer);

// The flight ids among the texts of the answer's array `key`; anything else is left out.
std::vector<std::string> listed_flight_ids(const Json& answer, const char* key);

// The flights' awards of an experience answer: the given flight's "flight" first, then "flights"
// in key order, flight ids only.
std::vector<std::pair<std::string, net::Json>> awards_in(const Json& answer, const std::optional<std::string>& id);
// The answer's achievements appended in order, at most achievements_per_answer of them.
void take_achievements(const Json& answer, Achievements& into);

using IdSet = std::unordered_set<std::string>;

struct FlightSets {
  IdSet here;      // in the logbook
  IdSet site;      // on the account
  IdSet deleted;   // deleted from the account
  IdSet deleting;  // deleted here, waiting to be told
  IdSet synced;    // known on both sides
  IdSet imported;  // came from the flight import
  IdSet others;    // other accounts' flights
};

// Each list sorted, oldest first.
struct FlightSyncPlan {
  std::vector<std::string> remove;
  std::vector<std::string> upload;
  std::vector<std::string> fetch;
};
FlightSyncPlan plan_flight_sync(const FlightSets& sets);

// The account section's count of other accounts' flights among those here; none when there are none.
std::optional<OtherFlights> other_flights_here(const std::vector<Owner>& owners, const IdSet& others,
                                               const IdSet& here);

}  // namespace tbn::account
