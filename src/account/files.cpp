/*
 * Turns the signed-in session into the text of its file and keeps the list of which account each
 * flight belongs to. Owner::is_account decides whether an entry matches an account, and both
 * Owners functions split the list by it: other_flights only reads the entries, while take_entry
 * rebuilds the list around one merged entry. take_entry relies on sort_ids to restore the sorted,
 * duplicate-free flights that Owner promises.
 */
#include "account/files.h"

#include <algorithm>
#include <utility>

namespace tbn::account {

std::string saved_text(Saved& session) {
  // The token is out of the session only while the text is made, then goes back, so the caller's
  // session ends as it began. This is why the parameter isn't const.
  std::string token = std::exchange(session.token, {});
  std::string text = rec::to_text(session, rec::Style::pretty);
  session.token = std::move(token);
  return text;
}

bool Owner::is_account(std::string_view account_handle, std::optional<double> account_created) const {
  // Two known times settle it whatever the handles say: 5 against 7 under one handle are different
  // accounts, 5 against 5 under two handles the same one. Handles count once either time is
  // missing.
  if (created && account_created) return *created == *account_created;
  return handle == account_handle;
}

bool Owner::operator==(const Owner& other) const {
  const bool same_created = created ? other.created && *created == *other.created : !other.created;
  // Flights compare position by position, so both lists should have been through sort_ids.
  return same_created && handle == other.handle && flights == other.flights;
}

void sort_ids(std::vector<std::string>& ids) {
  // unique drops only neighbouring repeats, hence the sort first: b, a, b becomes a, b, b and then
  // a, b.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

std::set<std::string> Owners::other_flights(const std::vector<Owner>& entries, std::string_view handle,
                                            std::optional<double> created) {
  // The account's own flights are gathered in a full pass first, since an entry further down may
  // claim a flight too. With own entry {a, b} and another's {b, c}, the result is {c}.
  std::set<std::string> own;
  for (const Owner& entry : entries) {
    if (entry.is_account(handle, created)) own.insert(entry.flights.begin(), entry.flights.end());
  }
  std::set<std::string> others;
  for (const Owner& entry : entries) {
    if (entry.is_account(handle, created)) continue;
    for (const std::string& id : entry.flights) {
      if (!own.contains(id)) others.insert(id);
    }
  }
  return others;
}

Owner& Owners::take_entry(std::vector<Owner>& entries, std::string_view handle,
                          std::optional<double> created) {
  Owner gathered;
  gathered.created = created;
  // The other accounts' entries keep their order at the front and this account's collect at the
  // back. `handle` must not view text inside `entries`: entries are moved here and erased below
  // before it is copied.
  auto theirs = std::stable_partition(entries.begin(), entries.end(),
                                      [&](const Owner& entry) { return !entry.is_account(handle, created); });
  for (auto it = theirs; it != entries.end(); ++it) {
    gathered.flights.insert(gathered.flights.end(), it->flights.begin(), it->flights.end());
    // A time given by the caller stands; otherwise the first gathered entry that has one supplies
    // it.
    if (!gathered.created) gathered.created = it->created;
  }
  entries.erase(theirs, entries.end());
  sort_ids(gathered.flights);
  gathered.handle = std::string(handle);
  // An entry is added even when none matched, then with no flights. The reference holds until the
  // list next grows or is rearranged.
  return entries.emplace_back(std::move(gathered));
}

}  // namespace tbn::account
