// Feeds arbitrary bytes to the readers of the account sync's answers: the account, the account's
// flights and deletions, an experience answer's awards and achievements, a hangar answer's adds,
// and the plan made from what was listed. Each must read or leave out, never crash, and what it
// keeps must be what the sync may put into an address or hand on.
#include "account/sync_answers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "logbook/flight_time.h"

namespace {

using namespace tbn::account;

bool all_flight_ids(const std::vector<std::string>& ids) {
  return std::all_of(ids.begin(), ids.end(),
                     [](const std::string& id) { return tbn::logbook::is_flight_id(id); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Json answer = read_json(text).value_or(nullptr);

  read_account_answer(answer);

  const std::vector<std::string> site = listed_flight_ids(answer, "flights");
  const std::vector<std::string> deleted = listed_flight_ids(answer, "deleted");
  if (!all_flight_ids(site) || !all_flight_ids(deleted)) __builtin_trap();

  const std::string uploaded = "20240101-100000";
  for (const std::optional<std::string>& id :
       {std::optional<std::string>(), std::optional<std::string>(uploaded)}) {
    const auto awards = awards_in(answer, id);
    // The uploaded flight's own award first, then the others by id, each once.
    const std::size_t listed = id && member_of(member_of(answer, "xp"), "flight").is_object() ? 1 : 0;
    if (listed == 1 && awards.front().first != uploaded) __builtin_trap();
    for (std::size_t i = 0; i < awards.size(); ++i) {
      const std::string& flight = awards[i].first;
      if (!tbn::logbook::is_flight_id(flight)) __builtin_trap();
      if (i >= listed && flight == id) __builtin_trap();
      if (i > listed && awards[i - 1].first >= flight) __builtin_trap();
    }
  }

  Achievements achievements;
  take_achievements(answer, achievements);
  take_achievements(answer, achievements);
  if (achievements.size() > 2 * achievements_per_answer) __builtin_trap();
  for (const Json& achievement : achievements) {
    if (!member_of(achievement, "name").is_string() || !member_of(achievement, "key").is_string())
      __builtin_trap();
  }

  member_of(answer, "adds");

  // Half of the account's flights here, some of them synced, the deletions queued here too.
  FlightSets sets;
  for (std::size_t i = 0; i < site.size(); ++i) {
    sets.site.insert(site[i]);
    if (i % 2 == 0) sets.here.insert(site[i]);
    if (i % 3 == 0) sets.synced.insert(site[i]);
  }
  for (std::size_t i = 0; i < deleted.size(); ++i) {
    sets.deleted.insert(deleted[i]);
    (i % 2 == 0 ? sets.here : sets.deleting).insert(deleted[i]);
  }
  const FlightSyncPlan plan = plan_flight_sync(sets);
  for (const auto* list : {&plan.remove, &plan.upload, &plan.fetch}) {
    if (!std::is_sorted(list->begin(), list->end()) || !all_flight_ids(*list)) __builtin_trap();
  }
  for (const std::string& id : plan.upload) {
    if (sets.site.contains(id) || sets.deleted.contains(id)) __builtin_trap();
  }
  for (const std::string& id : plan.fetch) {
    if (sets.here.contains(id) || sets.deleting.contains(id)) __builtin_trap();
  }
  return 0;
}
