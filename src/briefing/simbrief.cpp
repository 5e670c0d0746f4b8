/*
 * Fetches the pilot's latest flight plan from SimBrief and keeps it in the State, with the
 * matching briefing held beside it in SimBrief. start() loads the saved pilot and launches the
 * worker, which decides each cycle whether to fetch and whether the plan fits the flight. Worker
 * and import command share fetch_latest_ofp: begin_fetch marks the section as looking, fetch_for
 * asks and reads, end_fetch stores the outcome. A fetch can overlap another or a change of pilot,
 * so fetches are counted and a result for a former pilot is discarded.
 */
#include "briefing/simbrief.h"

#include <fmt/format.h>

#include <memory>
#include <utility>

#include "app/app.h"
#include "app/state.h"
#include "build_settings.h"
#include "core/files.h"
#include "core/log.h"
#include "core/text.h"
#include "net/site.h"
#include "plan/descent_watch.h"
#include "plan/neighbours.h"
#include "plan/plan_commands.h"
#include "plan/plan_state.h"
#include "platform/paths.h"

namespace tbn::briefing {

namespace {

using boost::asio::awaitable;

constexpr std::string_view kLog = "simbrief";
constexpr std::string_view kService = "SimBrief";
constexpr std::chrono::seconds kTimeout{30};
// On the ground the distance is measured to the plan's first fix, in the air it is the distance
// off the route, hence two limits.
constexpr double kFitsOnGroundNm = 8;
constexpr double kFitsInAirNm = 60;

// Guards url_override, which can be set while a fetch is reading it.
std::mutex url_mutex;
std::optional<std::string> url_override;

// The request path starts with its own slash, so one left here would be doubled.
std::string without_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// A fetch's outcome: the plan and its briefing, or why there is none.
struct Fetched {
  // Without a briefing, apply reads this as an OfpError, so a summary must come with its briefing.
  OfpRead read;
  std::optional<Briefing> briefing;
};

// A text member of a JSON object, such as the id of the section's plan or of the recorded flight.
std::optional<std::string> text_member(const Json& object, const char* key) {
  // A section without a plan holds null here, which gives nothing, as do a missing member and one
  // that isn't text.
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> flight_id(const state::State& state) {
  return text_member(state.logbook.flight, "id");
}

Fetched failed(const net::RequestFailure& failure) {
  const bool connection =
      failure.kind == http::Error::Kind::unreachable || failure.kind == http::Error::Kind::timed_out;
  // The leading true is the keep flag: when the service can't be reached or read, the plan fetched
  // earlier stays in the section.
  return {OfpError{true, net::request_failure_text(failure, kService),
                   connection ? "Check your connection, then try again" : "Try again in a while"},
          std::nullopt};
}

Fetched failed(const http::Error& error) {
  return failed(net::request_failure_kind(kService, error));
}

// SimBrief's refusals come as JSON whatever the status, so the status is not looked at.
Fetched read_answer(const http::Outcome& outcome) {
  if (!outcome.ok()) return failed(outcome.error());
  const http::Response& response = outcome.response();
  if (response.body_error) return failed(*response.body_error);
  // Tested before parsing, so that an answer over the cap is reported as too long and not as
  // broken JSON.
  if (response.too_long) {
    return failed(
        http::Error::unreadable(fmt::format("the answer was longer than {} bytes", http::default_body_cap)));
  }
  // The false turns parse exceptions off; bad text gives a discarded value, tested next.
  const Json ofp = Json::parse(response.body, nullptr, false);
  if (ofp.is_discarded()) return failed(http::Error::unreadable("the answer isn't JSON"));
  Fetched fetched{plan_from_ofp(ofp), std::nullopt};
  if (const auto* summary = std::get_if<plan::OfpSummary>(&fetched.read)) {
    // The briefing gets the plan's id, which simbrief_briefing later compares to tell whether the
    // two belong together.
    fetched.briefing = briefing_from_ofp(ofp, summary->id);
  }
  return fetched;
}

// The result put into the State, for the pilot it was fetched for only. Gives the line to log.
std::optional<std::pair<bool, std::string>> apply_to_section(state::SimBriefStatus& section,
                                                             const std::string& pilot,
                                                             const Fetched& fetched) {
  // The pilot may have been changed or cleared while the request was under way; its result is then
  // dropped.
  if (section.pilot != pilot) return std::nullopt;
  std::optional<std::pair<bool, std::string>> line;
  if (const auto* summary = std::get_if<plan::OfpSummary>(&fetched.read)) {
    // Fetching the same plan again refreshes the section but logs nothing.
    if (text_member(section.plan, "id") != summary->id) {
      line = {false, fmt::format("simbrief: plan {} for {} {} to {}, {} fixes", summary->id,
                                 summary->callsign.value_or("-"), summary->origin, summary->destination,
                                 summary->fixes.size())};
    }
    section.plan = summary->to_value();
    section.route = summary->route_value();
    section.error.reset();
    section.next.reset();
    return line;
  }
  const auto& error = std::get<OfpError>(fetched.read);
  // Without keep, the answer says there is no usable plan, so the old one goes too. With keep,
  // only the message and the hint change.
  if (!error.keep) {
    section.plan = nullptr;
    section.route = Json();
  }
  section.error = error.message;
  section.next = error.hint;
  // The first value picks the log level: a kept plan means the fetch itself failed and is a
  // warning, while a refusal is logged as information.
  return std::pair{error.keep, "simbrief: " + error.message};
}

void apply(app::App& app, SimBrief& simbrief, const std::string& pilot, const Fetched& fetched) {
  auto& store = app.state<state::Store>();
  if (store.read([](const state::State& s) { return s.simbrief.pilot; }) == pilot) {
    if (fetched.briefing) {
      // Held before the State names the new plan, so a reader who sees the new id finds its
      // briefing already there.
      simbrief.hold(fetched.briefing);
    } else if (!std::get<OfpError>(fetched.read).keep) {
      simbrief.hold(std::nullopt);
    }
  }
  const auto line = store.update(app, [&](state::State& s) {
    // Counted down even when the result is discarded. With two fetches running, the first to end
    // takes the count from 2 to 1 and looking stays true; the second clears it.
    s.simbrief.looking = --simbrief.fetching > 0;
    return apply_to_section(s.simbrief, pilot, fetched);
  });
  if (!line) return;
  if (line->first) {
    log::warn(kLog, line->second);
  } else {
    log::info(kLog, line->second);
  }
}

// The pilot to fetch for, with "looking" set; none without a pilot.
std::optional<std::string> begin_fetch(app::App& app) {
  auto* simbrief = app.try_state<SimBrief>();
  auto& store = app.state<state::Store>();
  auto pilot = store.read([](const state::State& s) { return s.simbrief.pilot; });
  if (!pilot || !simbrief) return std::nullopt;
  store.update(app, [simbrief](state::State& s) {
    ++simbrief->fetching;
    s.simbrief.looking = true;
  });
  return pilot;
}

app::Result<plan::OfpSummary> end_fetch(app::App& app, const std::string& pilot, Fetched fetched) {
  // Must come before the return below, which moves the summary out of fetched.
  apply(app, app.state<SimBrief>(), pilot, fetched);
  if (auto* summary = std::get_if<plan::OfpSummary>(&fetched.read)) return std::move(*summary);
  const auto& error = std::get<OfpError>(fetched.read);
  return app::Failure(error.message + ". " + error.hint);
}

// The pilot is taken by value, since a coroutine's reference parameter could outlive what it
// refers to.
awaitable<Fetched> fetch_for(app::App& app, std::string pilot) {
  http::Request request;
  request.url = simbrief_url() + "/api/xml.fetcher.php?" + pilot_query(pilot) + "&json=1";
  const http::Outcome outcome =
      co_await app.state<SimBrief>().client.request(app.runtime(), std::move(request));
  // Capturing the outcome by reference works because it lives in this coroutine's frame, which
  // waits until the blocking call is done. Parsing there keeps a large answer from holding up the
  // event loop.
  auto read = [&outcome] { return read_answer(outcome); };
  co_return co_await app.runtime().blocking(std::move(read));
}

awaitable<void> worker_fetch(app::App& app, std::shared_ptr<std::atomic<bool>> running) {
  // The returned result isn't needed, because end_fetch has already put the plan or the error into
  // the State.
  co_await fetch_latest_ofp(app);
  running->store(false);
}

awaitable<void> worker(app::App& app) {
  auto& store = app.state<state::Store>();
  auto& simbrief = app.state<SimBrief>();
  WorkerState memory;
  std::optional<std::string> matched;
  // Fetching beside the cycle keeps the plan section and the descent watch going meanwhile.
  auto running = std::make_shared<std::atomic<bool>>(false);
  for (;;) {
    // The current flag in this snapshot is the one ofp_fits_flight set in the previous cycle.
    const CycleView view = cycle_view(store.snapshot(), running->load());
    if (worker_step(memory, view, app.clock().mono_now())) {
      // Set before the spawn, so that the next cycle can't start a second fetch before this one
      // gets going.
      running->store(true);
      app.runtime().spawn(worker_fetch(app, running));
    }
    ofp_fits_flight(app, matched);
    auto beat = [&app] {
      plan::Plans::publish(app);
      descent::check_top_of_descent(app);
    };
    co_await app.runtime().blocking(std::move(beat));
    // A notification cuts the wait short and asks for a fetch; when the time simply runs out, the
    // next cycle only checks whether one is due.
    if (co_await wait_for(simbrief.notify, kWorkerCycle)) memory.wake = true;
  }
}

// Answers for this moment only; plan_fits_flight adds the memory of an earlier match.
bool position_fits(const state::State& state) {
  if (state.sim != state::SimStatus::flying || !state.aircraft) return false;
  const auto& aircraft = *state.aircraft;
  if (!aircraft.latitude || !aircraft.longitude) return false;
  const auto plan = plan::OfpSummary::from_value(state.simbrief.plan, *state.simbrief.route);
  if (!plan || plan->fixes.empty()) return false;
  // An unknown ground state is treated as being in the air, so the route is measured and not just
  // its first fix.
  if (aircraft.onGround.value_or(false)) {
    const auto& first = plan->fixes.front();
    return plan::great_circle_nm(*aircraft.latitude, *aircraft.longitude, first.lat, first.lon) <=
           kFitsOnGroundNm;
  }
  const auto place = plan::locate_on_route(plan->fixes, *aircraft.latitude, *aircraft.longitude);
  return place && place->offNm <= kFitsInAirNm;
}

}  // namespace

std::optional<Briefing> SimBrief::held() const {
  // The copy is made under the lock, so the caller's briefing is unaffected by a later hold().
  const std::lock_guard lock(mutex_);
  return briefing_;
}

void SimBrief::hold(std::optional<Briefing> briefing) {
  const std::lock_guard lock(mutex_);
  briefing_ = std::move(briefing);
}

std::string simbrief_url() {
  const std::lock_guard lock(url_mutex);
  // An override takes precedence over the built-in address. It is read for each request, so a
  // change applies from the next fetch.
  return without_trailing_slashes(url_override.value_or(build::simbrief_url));
}

void set_simbrief_url(std::string base) {
  const std::lock_guard lock(url_mutex);
  url_override = std::move(base);
}

// Without a data folder there is no path; the pilot then works for this run but is neither loaded
// nor saved.
std::optional<std::filesystem::path> simbrief_json_path() {
  if (auto data = platform::data_dir()) return *data / "simbrief.json";
  return std::nullopt;
}

void start(app::App& app) {
  // Has to precede the spawn, because the worker fetches this state as soon as it runs.
  app.manage<SimBrief>(net::http_client(kTimeout));
  std::optional<std::string> pilot;
  if (const auto path = simbrief_json_path()) {
    // set_simbrief saves a cleared pilot as an empty text, which is read back here as no pilot.
    if (auto saved = load_json<Saved>(*path); saved && !saved->pilot.empty()) pilot = std::move(saved->pilot);
  }
  app.state<state::Store>().update(app, [&pilot](state::State& s) { s.simbrief.pilot = pilot; });
  app.runtime().spawn(worker(app));
}

void set_simbrief(app::App& app, std::string_view typed) {
  const std::string pilot = text::trim_text(typed);
  if (const auto path = simbrief_json_path()) {
    // A failed save is only logged; the new pilot still applies to this run.
    if (auto error = save_json(*path, Saved{pilot}))
      log::warn(kLog, "simbrief: can't save {}: {}", path->string(), error.message());
  }
  auto& simbrief = app.state<SimBrief>();
  const std::optional<std::string> next = pilot.empty() ? std::nullopt : std::optional(pilot);
  app.state<state::Store>().update(app, [&](state::State& s) {
    // Entering the same pilot again keeps the plan and its briefing, but the notification below
    // still asks for a fresh fetch.
    if (s.simbrief.pilot == next) return;
    simbrief.hold(std::nullopt);
    // The whole section is reset, so the former pilot's plan, error and match don't show under the
    // new name.
    s.simbrief = state::SimBriefStatus{};
    s.simbrief.pilot = next;
  });
  simbrief.notify.notify();
}

std::optional<Briefing> simbrief_briefing(app::App& app) {
  const auto plan_id = app.state<state::Store>().read(
      [](const state::State& s) { return text_member(s.simbrief.plan, "id"); });
  auto* simbrief = app.try_state<SimBrief>();
  if (!plan_id || !simbrief) return std::nullopt;
  auto held = simbrief->held();
  // During a fetch the held briefing can be newer than the plan in the State. The differing ids
  // then give nothing, not a mismatched pair.
  if (!held || held->id != *plan_id) return std::nullopt;
  return held;
}

void register_simbrief_commands(app::Commands& commands) {
  // Registered as blocking because it writes the pilot to disk.
  commands.sync_blocking("set_simbrief", {"pilot"},
                         [](app::App& app, std::string pilot) { set_simbrief(app, pilot); });
  commands.sync("refresh_simbrief", [](app::App& app) {
    // Only wakes the worker; the plan arrives later through the State.
    if (auto* simbrief = app.try_state<SimBrief>()) simbrief->notify.notify();
  });
  commands.sync("simbrief_briefing", [](app::App& app) { return simbrief_briefing(app); });
}

std::string pilot_query(std::string_view pilot) {
  // A name made of digits alone is sent as a user id, anything else as a user name.
  if (text::all_digits(pilot)) return "userid=" + std::string(pilot);
  std::string query = "username=";
  for (const char c : pilot) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      query += c;
    } else {
      // Escapes byte by byte, so "a b" becomes "a%20b" and a two-byte UTF-8 letter gives two
      // escapes. Without the cast, bytes above 127 could be negative and be written with a minus
      // sign.
      query += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return query;
}

awaitable<app::Result<plan::OfpSummary>> fetch_latest_ofp(app::App& app) {
  const std::optional<std::string> pilot = begin_fetch(app);
  // This is the answer when begin_fetch gives no pilot; no request is made then.
  app::Result<plan::OfpSummary> answer = app::Failure(std::string(kNoSimBriefPilot));
  if (pilot) answer = end_fetch(app, *pilot, co_await fetch_for(app, *pilot));
  co_return answer;
}

CycleView cycle_view(const state::State& state, bool fetching) {
  return {flight_id(state), state.sim == state::SimStatus::flying, state.simbrief.current,
          state.simbrief.pilot.has_value(), fetching};
}

bool worker_step(WorkerState& worker, const CycleView& view, Mono now) {
  if (view.flight != worker.seen_flight) {
    worker.seen_flight = view.flight;
    // A new flight asks for a fetch unless the plan already fits. The end of a flight is only
    // recorded.
    if (view.flight && !view.current) worker.wake = true;
  }
  // In flight with an unfitting plan, a fetch is due if the worker has made none yet, or once
  // kRefetchUnfitting has passed since the last one began. The cast drops part seconds, so 59.9 s
  // counts as 59.
  const bool due = view.flying && !view.current &&
                   (!worker.last_fetch || std::chrono::duration_cast<std::chrono::seconds>(
                                              now - *worker.last_fetch) >= kRefetchUnfitting);
  // A wake that can't be served, for want of a pilot or because a fetch is running, stays set for
  // a later cycle.
  if (!view.pilot || view.fetching || !(worker.wake || due)) return false;
  worker.wake = false;
  worker.last_fetch = now;
  return true;
}

bool plan_fits_flight(const state::State& state, std::optional<std::string>& matched) {
  const auto flight = flight_id(state);
  // The match belongs to one flight and is forgotten when that flight ends or another begins.
  if (!flight || (matched && *matched != *flight)) matched.reset();
  if (state.simbrief.plan.is_null()) return false;
  // Once the plan has fitted, it keeps fitting for the rest of that flight, so a diversion 100 NM
  // off the route doesn't set off new fetches.
  const bool fits = position_fits(state) || (matched && flight && *matched == *flight);
  if (fits && flight) matched = flight;
  return fits;
}

void ofp_fits_flight(app::App& app, std::optional<std::string>& matched) {
  auto& store = app.state<state::Store>();
  // Worked out on a snapshot, so the route geometry isn't computed inside the update, which only
  // sets the flag.
  const bool current = plan_fits_flight(store.snapshot(), matched);
  store.update(app, [current](state::State& s) { s.simbrief.current = current; });
}

}  // namespace tbn::briefing

namespace tbn {

// The briefing's side of the plan's seam: the plan's import_simbrief command fetches through it.
boost::asio::awaitable<app::Result<plan::OfpSummary>> plan::fetch_simbrief_plan(app::App& app) {
  // An import takes the same path as the worker's fetch, so it also updates the section, the
  // briefing and the looking flag.
  co_return co_await briefing::fetch_latest_ofp(app);
}

}  // namespace tbn
