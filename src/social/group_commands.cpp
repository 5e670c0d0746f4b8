/*
 * Carries out the pilot's group commands: check the input, send one request to the site, then
 * bring the plan and the poller into line with the answer. Create and join end in take_group,
 * which ties the plan to the group, while leave and end untie it. Commands inside the current
 * group take its id from Groups::current_id. Bad input is refused before any request, and the plan
 * changes only after the site has accepted.
 */
#include "social/group_commands.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "account/profile.h"
#include "plan/plan_state.h"
#include "logbook/plan_view.h"

namespace tbn::groups {
namespace {

constexpr double kLatestTime = 100000000000.0;

app::Failure refusal(std::string_view sentence) {
  return app::Failure(std::string(sentence));
}

std::string group_path(std::string_view id, std::string_view rest) {
  // The id goes in as it stands, so it must be checked before it gets here; `rest` brings its own
  // leading slash.
  return "/api/groups/" + std::string(id) + std::string(rest);
}

Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// The answer's `key`; null when the answer lacks it.
Json answer_member(const Json& answer, std::string_view key) {
  if (!answer.is_object()) return nullptr;
  auto it = answer.find(key);
  return it == answer.end() ? Json(nullptr) : *it;
}

// The create request's body from the plan the State shows, or the sentence refusing it.
app::Result<Json> create_body(app::App& app, bool joint, Json departs) {
  // All the facts come from one read, so the body describes the plan at a single moment.
  const auto facts = app.state<state::Store>().read(
      [](const state::State& s) -> std::optional<plan::PlanFacts> { return plan::plan_facts(*s.plan.plan); });
  if (!facts) return refusal(kNoPlan);
  if (!facts->origin || !facts->destination) return refusal(kNoEnds);
  // A separate group needs only the two ends. A joint one also needs the callsign and aircraft
  // type, which otherwise go out as null when missing.
  if (joint && (!facts->callsign || !facts->aircraftType)) return refusal(kJointNeeds);
  Json body = Json::object();
  body["origin"] = place_for_site(*facts->origin);
  body["destination"] = place_for_site(*facts->destination);
  body["mode"] = joint ? "joint" : "separate";
  body["callsign"] = text_or_null(facts->callsign);
  body["flightNumber"] = text_or_null(facts->flightNumber);
  body["airline"] = text_or_null(facts->airline);
  body["aircraftType"] = text_or_null(facts->aircraftType);
  body["departs"] = std::move(departs);
  return body;
}

// The time to leave as sent: whole seconds, or null for none.
app::Result<Json> departs_json(std::optional<double> departs) {
  // No time is a valid choice and is sent as null; only a time that was given and is out of range
  // is refused.
  if (!departs) return Json(nullptr);
  const std::optional<std::int64_t> leaves = time_to_leave(*departs);
  if (!leaves) return refusal(kNotATime);
  return Json(*leaves);
}

// After an accepted create or join: the plan becomes the answer's group's, then the poller wakes.
app::Result<Json> take_group(app::App& app, app::Result<Json> posted) {
  // A failed request passes through unchanged, with the plan untouched.
  if (!posted.ok()) return posted;
  Json group = answer_member(posted.value(), "group");
  // The group is read before the plan is changed, so an answer without a usable group can't tie
  // the plan to anything.
  const std::optional<GroupInfo> info = group_from_site(group);
  if (!info) return refusal(kNotAGroupAnswer);
  // The plan is fitted first; the poller is woken only when that succeeds.
  if (auto refused = plan::Plans::fit_group(app, *info)) return app::Failure(std::move(*refused));
  wake_groups(app);
  return group;
}

// A POST in the pilot's group: the answer, the poller woken once the site accepted it.
Answer post_in_current(app::App& app, std::string_view rest, Json body) {
  // The coroutine's body runs when it is awaited, so the text behind `rest` must still exist then.
  // The callers pass literals.
  app::Result<std::string> id = Groups::current_id(app);
  std::optional<app::Result<Json>> answer;
  if (!id.ok()) {
    answer.emplace(refusal(id.sentence()));
  } else {
    auto posting = post_to_group(app, group_path(id.value(), rest), std::move(body));
    answer.emplace(co_await std::move(posting));
    if (answer->ok()) wake_groups(app);
  }
  co_return std::move(*answer);
}

// A DELETE of a handle's place in the pilot's group, the handle checked first.
Done delete_handle(app::App& app, std::string_view under, std::string handle) {
  std::optional<app::Result<>> done;
  std::string path;
  // The handle is judged before the group, so a malformed one gets its own sentence even when the
  // pilot is in no group.
  if (!is_handle(handle)) {
    done.emplace(refusal(kNotAHandle));
  } else if (app::Result<std::string> id = Groups::current_id(app); !id.ok()) {
    done.emplace(refusal(id.sentence()));
  } else {
    // "/members/" and the handle "ann" give "/api/groups/<id>/members/ann".
    path = group_path(id.value(), std::string(under) + handle);
  }
  // Still empty only when both checks passed and the path was built.
  if (!done) {
    auto deleting = delete_in_group(app, std::move(path));
    done.emplace(co_await std::move(deleting));
    if (done->ok()) wake_groups(app);
  }
  co_return std::move(*done);
}

app::Result<> only_done(const app::Result<Json>& answer) {
  // Keeps the sentence of a failure and drops the body of a success, for commands that return
  // nothing.
  if (!answer.ok()) return refusal(answer.sentence());
  return {};
}

}  // namespace

bool is_handle(std::string_view text) {
  return account::is_handle(text);
}

std::optional<std::int64_t> time_to_leave(double seconds) {
  // Both ends are excluded. The upper limit also keeps the rounded number well within 64 bits;
  // 1700000000.6 becomes 1700000001.
  if (!std::isfinite(seconds) || seconds <= 0 || seconds >= kLatestTime) return std::nullopt;
  return static_cast<std::int64_t>(std::round(seconds));
}

Json place_for_site(const airports::Place& place) {
  Json out = Json::object();
  out["code"] = place.code;
  // A place without a name is sent with a null name, so the key is present either way.
  out["name"] = text_or_null(place.name);
  out["lat"] = place.latitude;
  out["lon"] = place.longitude;
  return out;
}

Answer create_group(app::App& app, bool joint, std::optional<double> departs) {
  app::Result<Json> leaves = departs_json(departs);
  app::Result<Json> body =
      leaves.ok() ? create_body(app, joint, std::move(leaves.value())) : std::move(leaves);
  std::optional<app::Result<Json>> answer;
  if (!body.ok()) {
    answer.emplace(std::move(body));
  } else {
    auto posting = post_to_group(app, "/api/groups", std::move(body.value()));
    app::Result<Json> posted = co_await std::move(posting);
    answer.emplace(take_group(app, std::move(posted)));
  }
  co_return std::move(*answer);
}

Answer join_group(app::App& app, std::string id) {
  std::optional<app::Result<Json>> answer;
  // Checked before it becomes part of the path.
  if (!is_group_id(id)) {
    answer.emplace(refusal(kNotAGroup));
  } else {
    auto posting = post_to_group(app, group_path(id, "/join"), Json::object());
    app::Result<Json> posted = co_await std::move(posting);
    answer.emplace(take_group(app, std::move(posted)));
  }
  co_return std::move(*answer);
}

Done decline_group(app::App& app, std::string id) {
  std::optional<app::Result<>> done;
  if (!is_group_id(id)) {
    done.emplace(refusal(kNotAGroup));
  } else {
    auto posting = post_to_group(app, group_path(id, "/decline"), Json::object());
    app::Result<Json> posted = co_await std::move(posting);
    // Declining leaves the plan alone; the poller is woken only if the site accepted.
    if (posted.ok()) wake_groups(app);
    done.emplace(only_done(posted));
  }
  co_return std::move(*done);
}

Done leave_group(app::App& app) {
  std::optional<std::string> id;
  // The State's group comes first. The plan's own group id is the fallback, and it has to pass
  // is_group_id before it is used in a path.
  if (app::Result<std::string> current = Groups::current_id(app); current.ok()) {
    id = std::move(current.value());
  } else if (auto tied = plan_group_id(app); tied && is_group_id(*tied)) {
    // The State may have lost a group the plan still belongs to.
    id = std::move(tied);
  }
  std::optional<app::Result<>> done;
  if (!id) {
    done.emplace(refusal(kNotInGroup));
  } else {
    auto posting = post_to_group(app, group_path(*id, "/leave"), Json::object());
    app::Result<Json> posted = co_await std::move(posting);
    // The plan lets go of the group only once the site has accepted, so after a failed request it
    // is still tied and leaving can be tried again.
    if (posted.ok()) plan::Plans::drop_group(app, *id);
    // Woken after a failure too, unlike in decline_group and end_group.
    wake_groups(app);
    done.emplace(only_done(posted));
  }
  co_return std::move(*done);
}

Done end_group(app::App& app) {
  app::Result<std::string> id = Groups::current_id(app);
  std::optional<app::Result<>> done;
  if (!id.ok()) {
    done.emplace(refusal(id.sentence()));
  } else {
    auto posting = post_to_group(app, group_path(id.value(), "/end"), Json::object());
    app::Result<Json> posted = co_await std::move(posting);
    // A refused end leaves both the plan and the poller as they were.
    if (posted.ok()) {
      plan::Plans::drop_group(app, id.value());
      wake_groups(app);
    }
    done.emplace(only_done(posted));
  }
  co_return std::move(*done);
}

Answer set_group_time(app::App& app, std::optional<double> departs) {
  app::Result<Json> leaves = departs_json(departs);
  std::optional<app::Result<Json>> answer;
  if (!leaves.ok()) {
    answer.emplace(std::move(leaves));
  } else {
    Json body = Json::object();
    body["departs"] = std::move(leaves.value());
    auto posting = post_in_current(app, "/time", std::move(body));
    app::Result<Json> posted = co_await std::move(posting);
    // Hands the page the group alone instead of the whole answer. The poller was already woken in
    // post_in_current, and the plan isn't changed here.
    if (posted.ok()) posted = answer_member(posted.value(), "group");
    answer.emplace(std::move(posted));
  }
  co_return std::move(*answer);
}

Answer invite_to_group(app::App& app, std::vector<std::string> handles) {
  std::optional<app::Result<Json>> answer;
  // One malformed handle refuses the whole list, as does an empty list or one longer than
  // kMostInvites; nothing is sent for the valid ones.
  if (handles.empty() || handles.size() > kMostInvites ||
      !std::all_of(handles.begin(), handles.end(), is_handle)) {
    answer.emplace(refusal(kNotHandles));
  } else {
    Json body = Json::object();
    body["handles"] = std::move(handles);
    auto posting = post_in_current(app, "/invite", std::move(body));
    app::Result<Json> posted = co_await std::move(posting);
    // An accepted answer without "invited" is still a success, with null as its value.
    if (posted.ok()) posted = answer_member(posted.value(), "invited");
    answer.emplace(std::move(posted));
  }
  co_return std::move(*answer);
}

Done cancel_invite(app::App& app, std::string handle) {
  auto deleting = delete_handle(app, "/invite/", std::move(handle));
  app::Result<> done = co_await std::move(deleting);
  co_return done;
}

Done kick_from_group(app::App& app, std::string handle) {
  auto deleting = delete_handle(app, "/members/", std::move(handle));
  app::Result<> done = co_await std::move(deleting);
  co_return done;
}

Answer group(app::App& app, std::string id) {
  // The id isn't checked here but handed to fetch_group as it came.
  auto fetching = fetch_group(app, std::move(id));
  app::Result<Json> answer = co_await std::move(fetching);
  co_return answer;
}

void register_group_commands(app::Commands& commands) {
  // The names in braces stand in the order of the function's parameters after `app`, so a change
  // to either list has to be made in both.
  commands.async("create_group", {"joint", "departs"}, &create_group);
  commands.async("join_group", {"id"}, &join_group);
  commands.async("decline_group", {"id"}, &decline_group);
  commands.async("leave_group", &leave_group);
  commands.async("end_group", &end_group);
  commands.async("set_group_time", {"departs"}, &set_group_time);
  commands.async("invite_to_group", {"handles"}, &invite_to_group);
  commands.async("cancel_invite", {"handle"}, &cancel_invite);
  commands.async("kick_from_group", {"handle"}, &kick_from_group);
  commands.async("group", {"id"}, &group);
}

}  // namespace tbn::groups
