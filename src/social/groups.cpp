/*
 * Keeps the State's "group" section and the plan's tie in step with the groups the site reports.
 * groups_poll_loop runs groups_cycle over and over: the site's answer is filtered, the plan is
 * tied to it, Groups::see compares it with the last look, the State is updated and the events go
 * out last. fetch_group serves a group by id from its kept file or from the site. Groups holds
 * what was last seen and the last number heard, under separate mutexes, and must be registered
 * through manage_groups before the loop starts, because the loop takes it from the app at once.
 */
#include "social/groups.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "account/accounts.h"
#include "account/neighbours.h"
#include "core/files.h"
#include "core/log.h"
#include "core/runtime.h"
#include "link/link.h"
#include "logbook/summary.h"
#include "net/requests.h"
#include "net/site.h"
#include "platform/paths.h"

namespace tbn::groups {
namespace {

using boost::asio::awaitable;

constexpr std::string_view kLog = "groups";
constexpr std::size_t kGroupIdSize = 13;
constexpr std::size_t kShareSize = 16;

// The pointer leads into `object`, so it holds only while that object lives and isn't changed. A
// member that is absent or isn't a string, and a value that isn't an object, give nullptr alike.
const std::string* text_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

// A member that is present but null still gives a pointer, to a JSON null; only an absent one
// gives nullptr.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool number_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value && value->is_number();
}

std::optional<std::string> optional_text(const Json& object, std::string_view key) {
  if (const std::string* text = text_member(object, key)) return *text;
  return std::nullopt;
}

// "origin" > "code" and the like.
const std::string* nested_text(const Json& object, std::string_view outer, std::string_view inner) {
  const Json* value = member(object, outer);
  return value ? text_member(*value, inner) : nullptr;
}

bool is_share_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The id goes into the file name as it is, so callers check it with is_group_id first: that leaves
// no room for separators or dots.
std::optional<std::filesystem::path> kept_file(const Groups& groups, std::string_view id) {
  if (!groups.folder()) return std::nullopt;
  return *groups.folder() / (std::string(id) + ".json");
}

// The kept file as JSON; none when it is missing, can't be read or isn't JSON.
std::optional<Json> read_kept(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return net::read_json(bytes.view());
}

// A group that is over is kept: its results can't change any more.
void keep(const std::filesystem::path& file, const Json& group) {
  std::string text;
  try {
    // dump throws on a string that isn't valid UTF-8; such a group is just not kept, and the
    // caller still has it to hand on.
    text = group.dump();
  } catch (const std::exception& e) {
    log::warn(kLog, "groups: can't keep {}: {}", file.string(), e.what());
    return;
  }
  std::error_code made;
  // `made` isn't looked at: without the folder the write below fails, and its error is the one
  // logged.
  std::filesystem::create_directories(file.parent_path(), made);
  if (auto error = write_atomic(file, text))
    log::warn(kLog, "groups: can't keep {}: {}", file.string(), error.message());
}

// Either number is enough, even 0; a member that is null or text doesn't count. A value that isn't
// an object is not over, so fetch_group can pass a null here.
bool is_over(const Json& group) {
  return number_member(group, "final") || number_member(group, "ended");
}

void debug(std::string_view text) {
  log::target(kLog).debug("groups: {}", text);
}

// Step 9 of a cycle: the plan follows the group the site shows.
void tie_plan(app::App& app, const std::optional<Json>& group) {
  // With the plan tied to A and the site showing B, A is dropped and then B fitted; with no group
  // shown, A is dropped and that is all. The same id on both sides, or none on either, leaves the
  // plan alone, so a steady group costs no plan change on each cycle.
  const std::optional<std::string> tied = plan_group_id(app);
  const std::string* id = group ? text_member(*group, "id") : nullptr;
  if ((!tied && !id) || (tied && id && *tied == *id)) return;
  if (tied) plan::Plans::drop_group(app, *tied);
  if (!group) return;
  const std::optional<GroupInfo> info = group_from_site(*group);
  if (!info) return;
  if (auto refusal = plan::Plans::fit_group(app, *info))
    log::warn(kLog, "groups: the plan can't be the group's: {}", *refusal);
}

// Takes the id by value, since the coroutine needs it beyond the caller's expression. A failed
// fetch, or a group whose "final" isn't a number, ends without an event.
awaitable<void> announce_results(app::App& app, std::string id) {
  auto fetching = fetch_group(app, std::move(id));
  app::Result<Json> group = co_await std::move(fetching);
  if (group.ok() && number_member(group.value(), "final"))
    app.shell().emit_all("group-results", group.value().dump());
}

// Asks the State rather than the latest answer, so a cycle that failed while a group is shown
// still gives the short wait.
bool shows_group(app::App& app) {
  return app.state<state::Store>().read([](const state::State& s) { return s.group.group.is_object(); });
}

}  // namespace

bool is_group_id(std::string_view text) {
  // The size is compared first, so front() is never asked of an empty text.
  if (text.size() != kGroupIdSize || text.front() != 'g') return false;
  return std::all_of(text.begin() + 1, text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::string> group_page_url(const Json& share, std::string_view site) {
  if (!share.is_string()) return std::nullopt;
  const auto& text = share.get_ref<const std::string&>();
  if (text.size() != kShareSize || !std::all_of(text.begin(), text.end(), is_share_char)) return std::nullopt;
  return std::string(site) + "/group/" + text;
}

std::optional<GroupInfo> group_from_site(const Json& group) {
  const std::string* id = text_member(group, "id");
  const std::string* letter = nested_text(group, "you", "letter");
  const std::string* mode = text_member(group, "mode");
  const std::string* origin = nested_text(group, "origin", "code");
  const std::string* destination = nested_text(group, "destination", "code");
  if (!id || !is_group_id(*id) || !letter || !mode || !origin || !destination) return std::nullopt;
  // The values are given by position, so their order must match the fields of GroupInfo. The four
  // left empty are optional: a "flight" that is absent, null or incomplete doesn't refuse the
  // group.
  GroupInfo info{*id, *letter, *mode, *origin, *destination, {}, {}, {}, {}};
  if (const Json* flight = member(group, "flight")) {
    info.callsign = optional_text(*flight, "callsign");
    info.flightNumber = optional_text(*flight, "flightNumber");
    info.airline = optional_text(*flight, "airline");
    info.aircraft = optional_text(*flight, "aircraft");
  }
  return info;
}

std::vector<Json> site_invites(const Json& invites) {
  std::vector<Json> kept;
  if (!invites.is_array()) return kept;
  for (const Json& invite : invites) {
    const std::string* id = text_member(invite, "id");
    // groups_cycle later takes each invite's "id" with at() and get(), which would throw without
    // this check.
    if (id && is_group_id(*id)) kept.push_back(invite);
  }
  return kept;
}

std::optional<Json> site_group(const Json& answer, std::string_view site) {
  const Json* group = member(answer, "group");
  if (!group) return std::nullopt;
  const std::string* id = text_member(*group, "id");
  if (!id || !is_group_id(*id)) return std::nullopt;
  Json out = *group;
  const Json* share = member(out, "share");
  auto link = share ? group_page_url(*share, site) : std::nullopt;
  // `share` points into `out`, so the link is made as a string of its own before `out` is changed.
  // A share that doesn't pass gives a null "link" rather than none, and a "link" sent by the site
  // is replaced.
  out["link"] = link ? Json(std::move(*link)) : Json(nullptr);
  return out;
}

// With a and b seen before and b and c now, new_invites is {1}, the place of c. After a start or a
// clear nothing has been seen, so every waiting invite counts as new; one that goes away and comes
// back later does too.
Groups::Changes Groups::see(Seen now) {
  Changes changes;
  const std::lock_guard lock(seen_mutex_);
  for (std::size_t i = 0; i < now.invite_ids.size(); ++i) {
    const auto& ids = seen_.invite_ids;
    if (std::find(ids.begin(), ids.end(), now.invite_ids[i]) == ids.end()) changes.new_invites.push_back(i);
  }
  // A move from A to B reports A as ended just as a move from A to no group does; from no group to
  // B nothing ended. It is copied before seen_ is replaced, and the next call compares with B, so
  // A is reported once.
  if (seen_.group_id && seen_.group_id != now.group_id) changes.ended = seen_.group_id;
  seen_ = std::move(now);
  return changes;
}

void Groups::heard_version(app::App& app, std::uint64_t version) {
  auto* groups = app.try_state<Groups>();
  if (!groups) return;
  {
    const std::lock_guard lock(groups->heard_mutex_);
    // An unset heard_ equals no number, not even 0. So a first 0 is stored without a wake-up, a
    // repeated 0 stops here, and a 1 after it wakes the poller; a first 5 wakes it at once.
    if (groups->heard_ == version) return;
    const bool first = !groups->heard_;
    groups->heard_ = version;
    if (first && version == 0) return;
  }
  // Notified after the lock is released, so whoever wakes doesn't find heard_mutex_ still held.
  groups->wake_.notify();
}

// Forgetting seen_ here means the old group isn't reported as ended in the next cycle, and its
// invites would be announced afresh. With heard_ reset, the next number counts as a first one. The
// two mutexes are taken one after the other, never together. It may be repeated freely:
// groups_cycle calls it on each round without a token.
void Groups::clear(app::App& app) {
  auto* groups = app.try_state<Groups>();
  if (!groups) return;
  app.state<state::Store>().update(app, [](state::State& s) { s.group = state::GroupView{nullptr, {}}; });
  {
    const std::lock_guard lock(groups->seen_mutex_);
    groups->seen_ = Seen{};
  }
  {
    const std::lock_guard lock(groups->heard_mutex_);
    groups->heard_.reset();
  }
  if (auto tied = plan_group_id(app)) plan::Plans::drop_group(app, *tied);
}

// The id is copied inside the read, so nothing points into the State once the read is over.
app::Result<std::string> Groups::current_id(app::App& app) {
  auto id = app.state<state::Store>().read([](const state::State& s) -> std::optional<std::string> {
    if (const std::string* text = text_member(s.group.group, "id")) return *text;
    return std::nullopt;
  });
  if (!id) return app::Failure(std::string(kNotInGroup));
  return std::move(*id);
}

std::optional<Json> Groups::results(app::App& app, std::string_view id) {
  auto* groups = app.try_state<Groups>();
  if (!groups || !is_group_id(id)) return std::nullopt;
  const auto file = kept_file(*groups, id);
  if (!file) return std::nullopt;
  return read_kept(*file);
}

std::optional<std::string> plan_group_id(app::App& app) {
  return app.state<state::Store>().read([](const state::State& s) -> std::optional<std::string> {
    if (const std::string* id = nested_text(*s.plan.plan, "group", "id")) return *id;
    return std::nullopt;
  });
}

// `answer` stays empty until one of the steps settles it: a bad id fails at once, a kept file
// comes next, and the site is asked last. Without Groups or its folder there is no file, so the
// site is asked each time and nothing is kept.
awaitable<app::Result<Json>> fetch_group(app::App& app, std::string id) {
  std::optional<app::Result<Json>> answer;
  std::optional<std::filesystem::path> file;
  if (!is_group_id(id)) {
    answer.emplace(app::Failure(std::string(kNotAGroup)));
  } else {
    if (const auto* groups = app.try_state<Groups>()) file = kept_file(*groups, id);
  }
  if (file) {
    // The work carries its own copy of the path.
    auto reading = [file = *file] { return read_kept(file); };
    std::optional<Json> unread;
    auto read = state::blocking(app, std::move(reading), std::move(unread));
    std::optional<Json> kept = co_await std::move(read);
    if (kept) answer.emplace(std::move(*kept));
  }
  if (!answer) {
    http::Request request;
    request.url = net::site_url() + "/api/groups/" + id;
    auto sending = net::site_json(app, std::move(request));
    app::Result<Json> got = co_await std::move(sending);
    if (!got.ok()) {
      answer.emplace(app::Failure(got.sentence()));
    } else {
      const Json* group = member(got.value(), "group");
      // An answer without "group" is a success holding null, not a failure, so callers have to
      // look at the value too.
      Json value = group ? *group : Json(nullptr);
      if (file && is_over(value)) {
        // `value` is lent by reference: the co_await below must finish before it is moved into the
        // answer.
        auto keeping = [file = *file, &value] { keep(file, value); };
        auto kept = state::blocking(app, std::move(keeping));
        co_await std::move(kept);
      }
      answer.emplace(std::move(value));
    }
  }
  co_return std::move(*answer);
}

awaitable<app::Result<Json>> post_to_group(app::App& app, std::string path, Json body) {
  auto sending = net::site_json(app, http::Request::post_json(net::site_url() + path, body.dump()));
  app::Result<Json> answer = co_await std::move(sending);
  co_return answer;
}

// Whatever the site sends back on success is dropped; only a failure's sentence is passed on.
awaitable<app::Result<>> delete_in_group(app::App& app, std::string path) {
  http::Request request;
  request.method = http::Method::del;
  request.url = net::site_url() + path;
  auto sending = net::site_json(app, std::move(request));
  app::Result<Json> answer = co_await std::move(sending);
  app::Result<> result;
  if (!answer.ok()) result = app::Failure(answer.sentence());
  co_return result;
}

awaitable<std::chrono::seconds> groups_cycle(app::App& app) {
  if (!account::Accounts::token(app)) {
    Groups::clear(app);
  } else {
    http::Request request;
    request.url = net::site_url() + "/api/groups/mine";
    auto sending = net::site_send(app, std::move(request));
    app::Result<net::SiteAnswer> answer = co_await std::move(sending);
    // Only a 200 reaches the last branch. Anything else leaves the State, the plan and what was
    // seen as they were, so a lost connection doesn't pass for a group that ended.
    if (!answer.ok()) {
      debug(answer.sentence());
    } else if (answer.value().status == 404) {
      // A site without groups.
    } else if (answer.value().status != 200) {
      debug(net::site_error_message(answer.value().status, answer.value().body));
    } else {
      const Json& body = answer.value().body;
      std::optional<Json> group = site_group(body, net::site_url());
      const Json* listed = member(body, "invites");
      std::vector<Json> invites = site_invites(listed ? *listed : Json(nullptr));
      // Must come before the State update, which moves the group out.
      tie_plan(app, group);

      Groups::Seen now;
      for (const Json& invite : invites) now.invite_ids.push_back(invite.at("id").get<std::string>());
      if (group) now.group_id = group->at("id").get<std::string>();
      const Groups::Changes changes = app.state<Groups>().see(std::move(now));

      std::vector<std::string> announced;
      // The invites are written out as text now because the update below moves them into the
      // State. The indexes fit since invite_ids was filled in the order of `invites`.
      for (std::size_t i : changes.new_invites) announced.push_back(invites[i].dump());
      app.state<state::Store>().update(app, [&group, &invites](state::State& s) {
        s.group = state::GroupView{group ? std::move(*group) : Json(nullptr), std::move(invites)};
      });
      // Sent after the update, so a page that hears of an invite already finds it in the section.
      for (std::string& payload : announced) app.shell().emit_all("group-invite", std::move(payload));
      if (changes.ended) {
        // Comes last because it may have to ask the site: the section and the invites don't wait
        // for it, and an exception here doesn't undo them.
        auto announcing = announce_results(app, *changes.ended);
        co_await std::move(announcing);
      }
    }
  }
  co_return shows_group(app) ? wait_in_group : wait_otherwise;
}

awaitable<void> groups_poll_loop(app::App& app, GroupsPause pause) {
  Groups& groups = app.state<Groups>();
  // The plan comes into the State on the SimBrief worker's beat, which may run before the logbook
  // is there and then only 5 s later: published now, a plan still tied to a group that is gone (or
  // to a pilot since signed out) is let go by the first cycle, not two minutes on.
  try {
    auto publish = [&app] { plan::Plans::publish(app); };
    auto published = app.runtime().blocking(std::move(publish));
    co_await std::move(published);
  } catch (const std::exception& e) {
    log::warn(kLog, "groups: the plan couldn't be shown before the first look: {}", log::error_chain(e));
  }
  for (;;) {
    // Set anew each round, so a cycle that throws is followed by the long wait, even in a group.
    std::chrono::seconds wait = wait_otherwise;
    try {
      auto cycle = groups_cycle(app);
      wait = co_await std::move(cycle);
    } catch (const std::exception& e) {
      log::warn(kLog, "groups: a cycle broke off: {}", log::error_chain(e));
    }
    auto timer = pause(wait);
    auto woken = groups.wake().wait();
    // Whichever finishes first ends the wait and cancels the other.
    co_await (std::move(timer) || std::move(woken));
  }
}

void manage_groups(app::App& app, std::optional<std::filesystem::path> folder) {
  app.manage<Groups>(std::move(folder));
  // The summary reads plain JSON.
  auto results = [](app::App& asking, std::string_view id) -> std::optional<nlohmann::json> {
    auto kept = Groups::results(asking, id);
    if (!kept) return std::nullopt;
    return nlohmann::json::parse(kept->dump());
  };
  app.manage<logbook::GroupResults>(logbook::GroupResults{std::move(results)});
  // The link is hooked up only if it is already registered, so it has to be managed before this
  // runs.
  if (auto* link = app.try_state<link::Link>()) link->on_group_version(&Groups::heard_version);
}

// Without a data folder the poller still runs; finished groups are then just not kept.
void start_groups(app::App& app) {
  std::optional<std::filesystem::path> folder;
  if (auto data = platform::data_dir()) folder = *data / "groups";
  manage_groups(app, std::move(folder));
  spawn_groups_poll_loop(app);
}

void spawn_groups_poll_loop(app::App& app, GroupsPause pause) {
  // An empty pause means the real timer.
  if (!pause) pause = [](std::chrono::seconds wait) { return sleep_for(wait); };
  app.runtime().spawn(groups_poll_loop(app, std::move(pause)));
}

void wake_groups(app::App& app) {
  if (auto* groups = app.try_state<Groups>()) groups->wake().notify();
}

}  // namespace tbn::groups

namespace tbn::account {

// Does nothing before Groups is registered, as Groups::clear looks for it first.
void clear_groups(app::App& app) {
  groups::Groups::clear(app);
}

void wake_groups(app::App& app) {
  groups::wake_groups(app);
}

}  // namespace tbn::account
