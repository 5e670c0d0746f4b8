/*
 * Reads the site's sync answers and works out what the flights stage has to do, without requests,
 * files or shared state. member_of is the base of the readers: a missing member and one of the
 * wrong type both come out as something to skip, so an odd answer yields less rather than an
 * exception. plan_flight_sync then compares sets of flight ids, and other_flights_here counts
 * other accounts' flights for display.
 */
#include "account/sync_answers.h"

#include <algorithm>
#include <set>

#include "logbook/flight_time.h"

namespace tbn::account {
namespace {

bool is_text(const Json& value, const char* key) {
  return member_of(value, key).is_string();
}

// The sets have no order of their own; sorting gives the same list for the same ids on every run.
std::vector<std::string> sorted(const IdSet& ids, auto keep) {
  std::vector<std::string> out;
  for (const std::string& id : ids)
    if (keep(id)) out.push_back(id);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

const Json& member_of(const Json& value, const char* key) {
  // Static, because a reference to it is returned. Since a null has no members either, lookups can
  // be chained without checks between them.
  static const Json none;
  if (!value.is_object()) return none;
  const auto it = value.find(key);
  return it == value.end() ? none : *it;
}

AccountAnswer read_account_answer(const Json& answer) {
  AccountAnswer read;
  const Json& account = member_of(answer, "account");
  const Json& moderator = member_of(answer, "moderator");
  // A boolean "moderator" decides, even when false; only without one does the account's type
  // count.
  if (moderator.is_boolean()) {
    read.moderator = moderator.get<bool>();
  } else {
    const Json& type = member_of(account, "type");
    read.moderator = type.is_string() && type.get_ref<const std::string&>() == "tester";
  }
  if (const Json& created = member_of(account, "created"); created.is_number())
    read.created = created.get<double>();
  try {
    // An account that doesn't read leaves `account` empty, while the moderator flag and creation
    // time already read are kept.
    read.account = Account::from_json(account);
  } catch (const rec::Error&) {
  }
  return read;
}

std::vector<std::string> listed_flight_ids(const Json& answer, const char* key) {
  std::vector<std::string> ids;
  const Json& list = member_of(answer, key);
  if (!list.is_array()) return ids;
  for (const Json& element : list) {
    if (element.is_string() && logbook::is_flight_id(element.get_ref<const std::string&>()))
      ids.push_back(element.get<std::string>());
  }
  return ids;
}

std::vector<std::pair<std::string, net::Json>> awards_in(const Json& answer,
                                                    const std::optional<std::string>& id) {
  std::vector<std::pair<std::string, net::Json>> awards;
  const Json& xp = member_of(answer, "xp");
  if (const Json& flight = member_of(xp, "flight"); id && flight.is_object())
    awards.emplace_back(*id, flight);
  const Json& flights = member_of(xp, "flights");
  if (!flights.is_object()) return awards;
  std::vector<std::pair<std::string, const Json*>> keyed;
  for (const auto& [key, award] : flights.items()) {
    // The given id is skipped here, as its award comes from "flight". With id B, a "flight" object
    // and "flights" holding C, B and A, the result is B, A, C.
    if (logbook::is_flight_id(key) && key != id) keyed.emplace_back(key, &award);
  }
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, award] : keyed) awards.emplace_back(key, *award);
  return awards;
}

void take_achievements(const Json& answer, Achievements& into) {
  const Json& list = member_of(answer, "achievements");
  if (!list.is_array()) return;
  std::size_t taken = 0;
  for (const Json& element : list) {
    if (taken == achievements_per_answer) break;
    // Malformed elements don't use up the limit: of 103 with the first two malformed, the 3rd to
    // the 102nd are taken.
    if (!element.is_object() || !is_text(element, "name") || !is_text(element, "key")) continue;
    into.push_back(element);
    ++taken;
  }
}

// No id lands in two lists: `remove` needs it deleted and here, `upload` here but not deleted,
// `fetch` not here. A flight deleted from the account but never known on both sides is neither
// removed nor sent again.
FlightSyncPlan plan_flight_sync(const FlightSets& s) {
  FlightSyncPlan plan;
  plan.remove = sorted(s.deleted, [&s](const std::string& id) {
    return s.here.contains(id) && s.synced.contains(id) && !s.imported.contains(id);
  });
  plan.upload = sorted(s.here, [&s](const std::string& id) {
    return !s.imported.contains(id) && !s.site.contains(id) && !s.deleted.contains(id) &&
           !s.others.contains(id);
  });
  plan.fetch = sorted(
      s.site, [&s](const std::string& id) { return !s.here.contains(id) && !s.deleting.contains(id); });
  return plan;
}

std::optional<OtherFlights> other_flights_here(const std::vector<Owner>& owners, const IdSet& others,
                                               const IdSet& here) {
  // Counts flights, not owners: others A, B, C with B, C, D here give 2. Only owners of a counted
  // flight are named, and a handle shared by two owners appears once.
  IdSet counted;
  for (const std::string& id : others)
    if (here.contains(id)) counted.insert(id);
  if (counted.empty()) return std::nullopt;
  std::set<std::string> handles;
  for (const Owner& owner : owners) {
    if (std::any_of(owner.flights.begin(), owner.flights.end(),
                    [&counted](const std::string& id) { return counted.contains(id); }))
      handles.insert(owner.handle);
  }
  return OtherFlights{counted.size(), {handles.begin(), handles.end()}};
}

}  // namespace tbn::account
