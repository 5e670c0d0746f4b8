/*
 * Pushes the pilot's state to the site over and over in one coroutine. Each pass makes sure a
 * claim is kept, builds a JSON body from a snapshot of the State, posts it, and puts what the
 * answer says into the Link and the Store. What the site last said of the plan decides whether the
 * next body carries one, so each answer shapes the push after it. Between passes the loop sleeps,
 * for next_wait's time after a good pass or Retry's growing time after a failed one, unless
 * something wakes it.
 */
#include "link/link_loop.h"

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <utility>

#include "core/log.h"
#include "core/runtime.h"
#include "core/sync.h"
#include "link/push_parts.h"
#include "logbook/flight_view.h"
#include "logbook/logbook.h"
#include "net/site.h"

namespace tbn::link {
namespace {

using nlohmann::json;
using state::State;

bool held(const State& state) {
  const auto flight = logbook::shown_flight(state.logbook);
  return flight && flight->heldSince;
}

json text_or_null(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

json code_or_null(const std::optional<airports::Place>& place) {
  return place ? json(place->code) : json(nullptr);
}

// The plan as the site keeps it: its key, ends, route, fixes and top of descent.
json plan_object(const SharedPlan& plan, const std::string& key) {
  json out = json::object();
  out["id"] = key;
  out["origin"] = code_or_null(plan.origin);
  out["destination"] = code_or_null(plan.destination);
  out["route"] = text_or_null(plan.route);
  out["fixes"] = fixes_json(plan.fixes);
  out["topOfDescent"] = plan.topOfDescent.is_null() ? json(nullptr) : descent_json(plan.topOfDescent);
  return out;
}

// A non-negative whole number under `key`, however the JSON holds it.
template <class J>
std::optional<std::uint64_t> whole_number(const J& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  // is_number_integer is true for signed and unsigned alike, so unsigned is asked first: a number
  // above the int64 range would come out negative if read as signed. A fraction such as 3.0 counts
  // as a float and has given none already.
  if (it->is_number_unsigned()) return it->template get<std::uint64_t>();
  const auto value = it->template get<std::int64_t>();
  if (value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

}  // namespace

// Id "abc" at revision 2 gives "abc~2". A new revision makes a new key, which is how plan_to_send
// notices that the site holds an older form of the same plan.
std::string plan_key(std::string_view id, std::uint64_t revision) {
  if (revision == 0) return std::string(id);
  return std::string(id) + "~" + std::to_string(revision);
}

// None stands for sharing off as well as for no plan, so switching sharing off acts like dropping
// the plan: a site that still holds one is sent null.
std::optional<std::string> our_plan_key(const State& state) {
  if (!state.sharing) return std::nullopt;
  const std::optional<SharedPlan> plan = shared_plan(state);
  if (!plan) return std::nullopt;
  return plan_key(plan->id, plan->revision);
}

// The plan goes out until the site names its key. With ours "abc~2" and the site holding "abc~1"
// the object is sent; once an answer names "abc~2" it is left out.
PlanSend plan_to_send(const SitePlan& site, const std::optional<std::string>& ours) {
  switch (site.heard) {
    case SitePlan::Heard::not_taken:
      return PlanSend::leave_out;
    case SitePlan::Heard::not_heard:
    case SitePlan::Heard::none:
      // Without a plan of ours there is nothing to withdraw here, so the key is left out rather
      // than sent as null.
      return ours ? PlanSend::object : PlanSend::leave_out;
    case SitePlan::Heard::key:
      // An empty `ours` compares unequal to any string, so having no plan falls through to the
      // null below.
      if (ours == site.key) return PlanSend::leave_out;
      return ours ? PlanSend::object : PlanSend::null;
  }
  return PlanSend::leave_out;
}

// The first keys, through "flight", are in every body, null where there is nothing to tell;
// "crashed", "plan", "leg", "group" and "note" appear only when they apply. The site's answer to a
// missing "plan" and to a null one can thus differ.
PushBody push_body(const State& state, std::string_view code, const SitePlan& site_plan, bool status_cleared,
                   double now) {
  const bool sharing = state.sharing;
  const std::optional<SharedPlan> plan = shared_plan(state);
  json body = json::object();
  body["code"] = code;
  body["sharing"] = sharing;
  // The enumerator's value is the index, so the names must stay in the order of the enumerators.
  body["sim"] = enum_names(state.sim)[static_cast<std::size_t>(state.sim)];
  body["simName"] = state.simName ? json(*state.simName) : json(nullptr);

  // This flag also leaves in PushBody: push_once returns it, and next_wait takes its pace from it.
  const bool aircraft = sharing && !state.logbook.crashed && state.sim == state::SimStatus::flying &&
                        state.aircraft.has_value();
  if (aircraft) {
    json sample = state.aircraft->to_value();
    if (held(state)) sample["paused"] = true;
    body["aircraft"] = std::move(sample);
  } else {
    body["aircraft"] = nullptr;
  }
  auto flight = sharing ? live_flight_json(state) : std::nullopt;
  body["flight"] = flight ? std::move(*flight) : json(nullptr);
  if (sharing && state.logbook.crashed) body["crashed"] = true;

  const std::optional<std::string> ours = our_plan_key(state);
  switch (plan_to_send(site_plan, ours)) {
    case PlanSend::leave_out:
      break;
    case PlanSend::null:
      body["plan"] = nullptr;
      break;
    case PlanSend::object:
      // Both dereferences hold: object is chosen only when `ours` has a value, and our_plan_key
      // gives one only when shared_plan finds a plan in this same State.
      body["plan"] = plan_object(*plan, *ours);
      break;
  }
  if (sharing && plan) body["leg"] = state.plan.leg ? json(*state.plan.leg) : json(nullptr);
  if (plan && plan->group) body["group"] = group_progress_json(state, *plan->group, now);
  if (sharing) {
    if (auto note = status_json(state, status_cleared)) body["note"] = std::move(*note);
  }

  PushBody out;
  out.json.reserve(2048);
  rec::Writer writer(out.json);
  writer.value(body);
  out.aircraft = aircraft;
  return out;
}

PushAnswer read_push_answer(std::string_view body, bool sharing, bool status_cleared) {
  // With exceptions off, bad text parses to a discarded value. That and any JSON that isn't an
  // object become null, so there is one unreadable case below; the empty text push_once passes for
  // an unread body ends here too.
  json answer = json::parse(body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) answer = nullptr;
  PushAnswer out;
  if (answer.is_object()) {
    // A count too large for 32 bits is capped, not wrapped. A missing, negative or fractional one
    // leaves 0.
    if (auto viewers = whole_number(answer, "viewers"))
      out.viewers = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(*viewers, std::numeric_limits<std::uint32_t>::max()));
    out.group = whole_number(answer, "group");
    // The key's presence counts as well as its value: a string is the key of the held plan, null
    // or another type means none is held, and no key at all means plans aren't kept, which holds
    // ours back until a later answer has it.
    if (const auto plan = answer.find("plan"); plan != answer.end()) {
      out.plan = plan->is_string() ? SitePlan{SitePlan::Heard::key, plan->get<std::string>()}
                                   : SitePlan{SitePlan::Heard::none, {}};
    } else {
      out.plan.heard = SitePlan::Heard::not_taken;
    }
  } else {
    out.plan.heard = SitePlan::Heard::not_taken;
  }
  if (status_cleared) {
    out.note = state::NoteHeard::cleared;
  } else {
    out.note = read_note_verdict(answer);
    // With sharing off the push carried no note, so a verdict on one means nothing; only a
    // take-down still counts.
    if (!sharing && out.note != state::NoteHeard::cleared) out.note = state::NoteHeard::unheard;
  }
  return out;
}

std::chrono::seconds next_wait(bool carried_aircraft, bool unwatched) {
  using namespace std::chrono_literals;
  return carried_aircraft && !unwatched ? 1s : 5s;
}

Retry::Next Retry::failed(const std::string& cause) {
  using namespace std::chrono_literals;
  constexpr std::chrono::seconds first = 5s;
  constexpr std::chrono::seconds longest = 60s;
  std::chrono::seconds wait = first;
  // failures_ counts the failures before this one: 0 gives 5 s, then 10, 20 and 40, and 4 gives
  // 80, cut to 60 below. Stopping at `longest` keeps a long outage from overflowing the wait.
  for (int i = 0; i < failures_ && wait < longest; ++i) wait *= 2;
  ++failures_;
  const bool told = cause != cause_;
  cause_ = cause;
  return {std::min(wait, longest), told};
}

bool Retry::went_through() {
  const bool was_failing = failing();
  failures_ = 0;
  // Emptied so that the same cause is told again if it returns after a recovery.
  cause_.clear();
  return was_failing;
}

namespace {

// No lock guards this, so a replacement must be in place before the loop runs.
LinkPause& link_pause() {
  static LinkPause pause = [](std::chrono::seconds wait) { return sleep_for(wait); };
  return pause;
}

}  // namespace

void set_link_pause(LinkPause pause) {
  link_pause() = std::move(pause);
}

boost::asio::awaitable<http::Outcome> post_push(app::App& app, const http::Client& client, std::string token,
                                                std::string body) {
  http::Request request = http::Request::post_json(net::site_url() + "/api/push", std::move(body));
  request.headers.push_back({"Authorization", "Bearer " + token});
  auto pending = client.request(app.runtime(), std::move(request));
  co_return co_await std::move(pending);
}

namespace {

using Pass = app::Result<bool>;

// The kept claim, or a new code claimed and kept now.
boost::asio::awaitable<app::Result<Claim>> claim_if_none(app::App& app, Link& link) {
  std::optional<Claim> kept = link.saved();
  if (!kept) {
    app::Result<Claim> claim = co_await claim_code(app, link, std::nullopt);
    if (!claim.ok()) co_return claim;
    // Told that no claim was kept when the request was made: if another was kept meanwhile, that
    // one stays and comes back here.
    kept = co_await keep_claimed(app, std::move(claim.value()), std::nullopt);
  }
  co_return app::Result<Claim>(std::move(*kept));
}

// A push that got no answer goes once more at once, unless it timed out.
boost::asio::awaitable<http::Outcome> push_with_one_resend(app::App& app, const Link& link, const Claim& kept,
                                                           const std::string& body, bool failing) {
  http::Outcome outcome = co_await post_push(app, link.client(), kept.token, body);
  // Any answer counts as ok here, error statuses included; push_once sorts those. A timeout has
  // already used up the client's whole limit, so it isn't repeated.
  if (outcome.ok() || outcome.error().kind() == http::Error::Kind::timed_out) co_return outcome;
  if (!failing) log::info("link", "link: a push didn't go ({}); sending it again", outcome.error().text());
  co_return co_await post_push(app, link.client(), kept.token, body);
}

// The site forgot the code: claim it again with its token.
boost::asio::awaitable<Pass> claim_again(app::App& app, Link& link, const Claim& kept) {
  app::Result<Claim> claim = co_await claim_code(app, link, kept);
  if (!claim.ok()) co_return Pass(app::Failure(claim.sentence()));
  // Passing `kept` as the claim to replace leaves a code the pilot got during the request in
  // place.
  co_await keep_claimed(app, std::move(claim.value()), kept);
  // True gives the 1 s wait while someone watches, so the push the site refused is soon made under
  // the new claim.
  co_return Pass(true);
}

// What push_once needs once the request is out. The answer is judged by the sharing flag and
// flight that were sent, not by a State that may have moved on meanwhile.
struct Prepared {
  PushBody body;
  bool sharing = true;
  bool status_cleared = false;
  std::optional<std::string> status_for;  // the flight the status belongs to
};

// The body from a snapshot of the State, taken here so that the State stays out of the pass's frame.
Prepared prepare_push(app::App& app, const state::Store& store, Link& link, std::string_view code) {
  const State state = store.snapshot();
  const bool cleared =
      link.with_status_slots([&state](std::optional<std::string>& slot, std::optional<LastStatus>& last) {
        return update_status_slots(slot, last, state);
      });
  return {push_body(state, code, link.site_plan(), cleared, app.clock().now_unix_seconds()), state.sharing,
          cleared, state.logbook.noteFor};
}

// A moderator took the status down: no other for that flight this run, and off the flight here too.
// The logbook writes its file: that goes to the blocking pool.
boost::asio::awaitable<void> take_status_down(app::App& app, Link& link, std::optional<std::string> flight) {
  // The slot is marked before the logbook is touched, so the flight stays marked even if clearing
  // the note fails, which is only logged.
  link.with_status_slots(
      [&flight](std::optional<std::string>& cleared, std::optional<LastStatus>&) { cleared = flight; });
  auto clear = [&app] { return logbook::Logbook::set_note(app, std::nullopt); };
  if (auto error = co_await app.runtime().blocking(std::move(clear)))
    log::info("link", "link: a cleared status: {}", *error);
}

}  // namespace

boost::asio::awaitable<app::Result<bool>> push_once(app::App& app, bool failing) {
  Link& link = app.state<Link>();
  state::Store& store = app.state<state::Store>();

  app::Result<Claim> claim = co_await claim_if_none(app, link);
  if (!claim.ok()) co_return Pass(app::Failure(claim.sentence()));
  const Claim& kept = claim.value();

  const Prepared push = prepare_push(app, store, link, kept.code);
  const http::Outcome outcome = co_await push_with_one_resend(app, link, kept, push.body.json, failing);
  if (!outcome.ok()) co_return Pass(app::Failure(outcome.error().text()));
  const http::Response& response = outcome.response();
  // Claiming again counts as a good pass when it succeeds, so Retry isn't lengthened by it.
  if (response.status == 401 || response.status == 404) co_return co_await claim_again(app, link, kept);
  if (!response.success())
    co_return Pass(app::Failure("the server answered " + http::status_line(response.status) + " to a push"));

  // A success status with an unreadable body is still a push that went through; the empty text
  // just yields the default answer.
  const bool readable = !response.body_error && !response.too_long;
  const PushAnswer answer = read_push_answer(readable ? std::string_view(response.body) : std::string_view(),
                                             push.sharing, push.status_cleared);
  // A take-down heard before was dealt with then.
  if (answer.note == state::NoteHeard::cleared && !push.status_cleared) {
    auto down = take_status_down(app, link, push.status_for);
    co_await std::move(down);
  }
  link.set_site_plan(answer.plan);
  if (answer.group) link.group_version_heard(app, *answer.group);
  store.update(app, [&answer](State& s) {
    s.server = state::ServerStatus::online;
    s.viewers = answer.viewers;
    s.noteHeard = answer.note;
  });
  co_return Pass(push.body.aircraft);
}

namespace {

// The first of the timer, the link's wake and `change` (the Store's change notifier), started in a
// random order so that none of them can starve the others.
boost::asio::awaitable<void> wait_first(std::chrono::seconds wait, Notifier& wake,
                                        boost::asio::awaitable<void> change, std::minstd_rand& random) {
  // Awaitables don't run until awaited, so shuffling the array sets the order in which || starts
  // them. The first to finish cancels the other two.
  std::array<boost::asio::awaitable<void>, 3> waits = {link_pause()(wait), wake.wait(), std::move(change)};
  std::shuffle(waits.begin(), waits.end(), random);
  auto first = std::move(waits[0]) || std::move(waits[1]) || std::move(waits[2]);
  co_await std::move(first);
}

}  // namespace

boost::asio::awaitable<void> link_loop(app::App& app) {
  Link& link = app.state<Link>();
  state::Store& store = app.state<state::Store>();
  std::minstd_rand random(std::random_device{}());

  // This comes before the first pass: without the kept claim, claim_if_none would ask the site for
  // a new code.
  co_await keep_loaded(app);

  Retry retry;
  // After a failed pass the State's changes don't cut the wait short: a flight's readings would
  // have the loop knock on a site it can't reach every second. The pilot's own changes still do.
  Notifier unheard;
  for (;;) {
    app::Result<bool> pass = false;
    // An exception becomes an ordinary failure, so the loop outlives it and backs off as usual. A
    // handler can't co_await, so the waiting is done below.
    try {
      pass = co_await push_once(app, retry.failing());
    } catch (const std::exception& e) {
      pass = app::Failure(log::error_chain(e));
    }
    if (!pass.ok()) {
      const Retry::Next next = retry.failed(pass.sentence());
      if (next.told) log::warn("link", "link: {}", pass.sentence());
      store.update(app, [](State& s) { s.server = state::ServerStatus::offline; });
      // Nothing signals `unheard`; it only fills the third place, leaving the timer and the link's
      // wake to end the wait.
      co_await wait_first(next.wait, link.wake(), unheard.wait(), random);
      continue;
    }
    if (retry.went_through()) log::info("link", "link: the site answers again");
    co_await wait_first(next_wait(pass.value(), store.unwatched(app)), link.wake(), store.wait_change(),
                        random);
  }
}

void start_link_loop(app::App& app) {
  app.runtime().spawn(link_loop(app));
}

}  // namespace tbn::link
