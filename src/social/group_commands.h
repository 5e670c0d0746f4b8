// The commands through which the pages act on group flights. Each checks its arguments and the
// pilot's situation here, makes one request under "/api/groups", then lets the plan follow (create
// and join tie it, leave and end let it go) and wakes the groups poller, which brings the State's
// "group" section in step.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "airports/airports.h"
#include "app/commands.h"
#include "social/groups.h"

namespace tbn::groups {

inline constexpr std::string_view kNotATime = "That isn't a time";
inline constexpr std::string_view kNotAHandle = "That isn't a handle";
inline constexpr std::string_view kNotHandles = "Those aren't handles";
inline constexpr std::string_view kNotAGroupAnswer = "The site's answer wasn't a group";
inline constexpr std::string_view kNoPlan = "Make a plan first: where from, and where to";
inline constexpr std::string_view kNoEnds = "The plan needs where it's from and where it's to";
inline constexpr std::string_view kJointNeeds =
    "A joint flight needs the plan's callsign and aircraft type: everyone flies them";
inline constexpr std::size_t kMostInvites = 9;

// 1 to 40 ASCII letters, digits, "." and "_"; "." and ".." are path steps, not handles.
bool is_handle(std::string_view text);
// A time to leave as whole Unix seconds (halves away from zero); none unless it is finite,
// above 0 and below 100000000000.
std::optional<std::int64_t> time_to_leave(double seconds);
// An airport as a create request sends it: code, name, lat, lon.
Json place_for_site(const airports::Place& place);

using Answer = boost::asio::awaitable<app::Result<Json>>;
using Done = boost::asio::awaitable<app::Result<>>;

Answer create_group(app::App& app, bool joint, std::optional<double> departs);
Answer join_group(app::App& app, std::string id);
Done decline_group(app::App& app, std::string id);
Done leave_group(app::App& app);
Done end_group(app::App& app);
Answer set_group_time(app::App& app, std::optional<double> departs);
Answer invite_to_group(app::App& app, std::vector<std::string> handles);
Done cancel_invite(app::App& app, std::string handle);
Done kick_from_group(app::App& app, std::string handle);
// A group by id: the kept results or the site's object. The monitor's screens ask it too.
Answer group(app::App& app, std::string id);

void register_group_commands(app::Commands& commands);

}  // namespace tbn::groups
