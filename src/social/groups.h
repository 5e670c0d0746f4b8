// Group flights: which group the pilot is in and which invites wait (the State's "group" section),
// the plan kept tied to the group, and the results of finished groups kept in groups/<id>.json.
// One poller asks the site for the pilot's group and invites, announces new invites
// ("group-invite") and settled results ("group-results"), every 10 s while in a group, else every
// 120 s, and at once when woken (a group command, a sign-in, a new group number from the push).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "app/state.h"
#include "core/sync.h"
#include "plan/plan_state.h"

namespace tbn::groups {

using Json = state::Json;
// The group as the plan takes it.
using GroupInfo = plan::GroupFlight;

inline constexpr std::chrono::seconds wait_in_group{10};
inline constexpr std::chrono::seconds wait_otherwise{120};
inline constexpr std::string_view kNotAGroup = "That isn't a group flight";
inline constexpr std::string_view kNotInGroup = "You're not in a group flight";

class Groups {
 public:
  explicit Groups(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}

  // The folder of kept results; none when the data folder can't be told.
  const std::optional<std::filesystem::path>& folder() const { return folder_; }
  // A wake-up given while the poller is busy ends its next wait at once.
  Notifier& wake() { return wake_; }

  // A group number from the push answer: a change wakes the poller, except a first 0.
  static void heard_version(app::App& app, std::uint64_t version);
  // The pilot has no group as far as this program knows: the section empties, the plan lets go.
  static void clear(app::App& app);
  // The id of the group the State shows the pilot in.
  static app::Result<std::string> current_id(app::App& app);
  // A finished group's kept file, read as JSON; none for anything else. Blocking work.
  static std::optional<Json> results(app::App& app, std::string_view id);

  // What the last successful cycle saw.
  struct Seen {
    std::vector<std::string> invite_ids;
    std::optional<std::string> group_id;
  };
  // Notes what a cycle sees now; gives the invites not seen before (as indexes into `invite_ids`)
  // and the group that ended, if any.
  struct Changes {
    std::vector<std::size_t> new_invites;
    std::optional<std::string> ended;
  };
  Changes see(Seen now);

 private:
  std::optional<std::filesystem::path> folder_;
  Notifier wake_;
  std::mutex heard_mutex_;
  std::optional<std::uint64_t> heard_;
  std::mutex seen_mutex_;
  Seen seen_;
};

// "g" and 12 lower-case hexadecimal digits.
bool is_group_id(std::string_view text);
// The group's page on the site; none unless the share is 16 of A-Z, a-z, 0-9, "_" and "-".
std::optional<std::string> group_page_url(const Json& share, std::string_view site);
// The group as the plan needs it; none without a group id or any of the required texts.
std::optional<GroupInfo> group_from_site(const Json& group);
// The site's "invites", keeping the objects whose "id" is a group id, in order.
std::vector<Json> site_invites(const Json& invites);
// The answer's "group" when it is an object with a group id, given its "link"; none otherwise.
std::optional<Json> site_group(const Json& answer, std::string_view site);

// The group by id: its kept file when there is one, else the site's, kept when it is over.
boost::asio::awaitable<app::Result<Json>> fetch_group(app::App& app, std::string id);
// POST of a JSON body to the site's path under the pilot's authorisation: the answer or the sentence.
boost::asio::awaitable<app::Result<Json>> post_to_group(app::App& app, std::string path, Json body);
// DELETE of the site's path; nothing or the sentence.
boost::asio::awaitable<app::Result<>> delete_in_group(app::App& app, std::string path);

// The id of the group the plan in the State is tied to.
std::optional<std::string> plan_group_id(app::App& app);

// One cycle of the poller; gives the wait before the next.
boost::asio::awaitable<std::chrono::seconds> groups_cycle(app::App& app);
// The timer between cycles; tests drive it by hand.
using GroupsPause = std::function<boost::asio::awaitable<void>(std::chrono::seconds)>;
boost::asio::awaitable<void> groups_poll_loop(app::App& app, GroupsPause pause);

// Registers Groups for `folder` and hands the summary and the link what they ask of it.
void manage_groups(app::App& app, std::optional<std::filesystem::path> folder);
// manage_groups with the data folder's "groups", then starts the poller.
void start_groups(app::App& app);
void spawn_groups_poll_loop(app::App& app, GroupsPause pause = {});
// Ends the poller's wait; nothing before Groups is registered.
void wake_groups(app::App& app);

}  // namespace tbn::groups
