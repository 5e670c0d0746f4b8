/*
 * Keeps the program's State behind one lock and passes real changes on. settle() closes a change:
 * it derives the aircraft fields and the month anew, compares the result with the State from
 * before, and stops there if nothing differs. Otherwise the pacing rules run under the lock to
 * send the State to the windows, and the waiting tasks and the tooltip follow once the lock is
 * free. take_parts makes the copy a window is sent, which carries the planes and the plans only
 * when they differ from what was sent last.
 */
#include "app/state.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "app/neighbours.h"
#include "core/helpers.h"
#include "core/log.h"

namespace tbn::state {

namespace {

// The Store whose lock this thread holds, so that taking it again fails loudly instead of hanging.
thread_local const Store* held_here = nullptr;

// The types must match first, so a 5 kept as a signed integer differs from a 5 kept as unsigned,
// and 1 from 1.0. Floats go through same() at every depth, not through ==.
template <class J>
bool same_json_value(const J& a, const J& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case J::value_t::number_float:
      return same(a.template get<double>(), b.template get<double>());
    case J::value_t::object: {
      if (a.size() != b.size()) return false;
      // The members are walked in step, so in an ordered_json the key order counts: {"a":1,"b":2}
      // differs from {"b":2,"a":1}. The equal sizes checked above keep `ib` from running past its
      // end.
      for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        if (ia.key() != ib.key() || !same_json_value(ia.value(), ib.value())) return false;
      }
      return true;
    }
    case J::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_json_value(a[i], b[i])) return false;
      }
      return true;
    }
    default:
      return a == b;
  }
}

// The answer points into the object's own string, so it holds only while that object lives
// unchanged. A missing member and one that isn't a string both give none.
std::optional<std::string_view> text_member(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return std::string_view(it->get_ref<const std::string&>());
}

// What the aircraft derivations look up.
struct AircraftSource {
  std::optional<std::string_view> code;
  std::optional<std::string_view> title;
  std::optional<std::uint32_t> engines;
};

AircraftSource aircraft_source(const State& state) {
  AircraftSource source;
  const SimAircraft* sample = state.aircraft ? &*state.aircraft : nullptr;
  // The plan's type wins over the followed flight's, and that over the simulator's model. Only the
  // presence of a string is tested, so an empty "aircraftType" still keeps the later ones from
  // being asked. Title and engine count come from the simulator whichever code was chosen.
  if (auto planned = text_member(*state.plan.plan, "aircraftType")) {
    source.code = planned;
  } else if (auto followed = text_member(state.volanta.flight, "aircraft")) {
    source.code = followed;
  } else if (sample && sample->model) {
    source.code = *sample->model;
  }
  if (sample) {
    if (sample->title) source.title = *sample->title;
    source.engines = sample->engines;
  }
  return source;
}

struct Found {
  std::optional<AircraftTypeName> type;
  std::optional<AircraftTypeName> family;
};

Found look_up(const AircraftSource& source, const AircraftLookups& lookups) {
  Found found;
  if (lookups.type_by_code) found.type = lookups.type_by_code(source.code, source.title);
  // The family is a fallback: it is asked for only when no exact type was found, so at most one of
  // the two is set.
  if (!found.type && lookups.family_by_code) found.family = lookups.family_by_code(source.code);
  return found;
}

std::optional<AircraftKind> kind_of(const AircraftSource& source, const AircraftLookups& lookups) {
  if (!lookups.kind) return std::nullopt;
  return lookups.kind(source.code, source.title, source.engines);
}

std::optional<std::string> name_of(const Found& found) {
  if (found.type) return found.type->name;
  if (found.family) return found.family->name;
  return std::nullopt;
}

std::optional<std::string> designator_of(const Found& found) {
  const AircraftTypeName* entry = found.type ? &*found.type : found.family ? &*found.family : nullptr;
  if (!entry) return std::nullopt;
  // The tables name the E175 by its short-fuselage type; the site knows it as E75L.
  if (entry->designator == "E175") return "E75L";
  return entry->designator;
}

// Both derivations with one look-up each.
void derive_aircraft(State& state, const AircraftLookups& lookups) {
  const AircraftSource source = aircraft_source(state);
  const Found found = look_up(source, lookups);
  state.aircraftKind = kind_of(source, lookups);
  state.aircraftType = name_of(found);
  state.aircraftCode = designator_of(found);
}

const Shared<Json>& no_planes() {
  static const Shared<Json> empty{Json::array()};
  return empty;
}

// A JSON null stands for "no plan", which is what plan() and plan_and_aircraft() test for.
const Shared<Json>& no_plan() {
  static const Shared<Json> none{Json()};
  return none;
}

}  // namespace

std::string serialize(SimStatus status) {
  return rec::to_text(status);
}

namespace detail {

bool same_json(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b) {
  return same_json_value(a, b);
}
bool same_json(const nlohmann::json& a, const nlohmann::json& b) {
  return same_json_value(a, b);
}

bool contains(std::span<const std::string_view> keys, std::string_view key) {
  for (std::string_view k : keys) {
    if (k == key) return true;
  }
  return false;
}

}  // namespace detail

// Skips the named keys at the top level only; inside a member's value they count again. With "t"
// skipped, {"id":1,"t":5} equals {"id":1}.
bool same_json_except(const Json& a, const Json& b, std::span<const std::string_view> skipped) {
  if (!a.is_object() || !b.is_object()) return detail::same_json(a, b);
  auto ia = a.begin();
  auto ib = b.begin();
  auto pass_skipped = [&](Json::const_iterator& it, const Json& object) {
    while (it != object.end() && detail::contains(skipped, it.key())) ++it;
  };
  for (;;) {
    pass_skipped(ia, a);
    pass_skipped(ib, b);
    // Both must run out together: a key left over on one side, once the skipped ones are passed,
    // makes them differ.
    if (ia == a.end() || ib == b.end()) return ia == a.end() && ib == b.end();
    if (ia.key() != ib.key() || !detail::same_json(ia.value(), ib.value())) return false;
    ++ia;
    ++ib;
  }
}

// ---------------------------------------------------------------------------------------------

std::string State::serialize() const {
  // Sized from the big ones written lately, so that a State with thousands of other planes isn't
  // copied again and again as its buffer grows; the size forgets slowly after small ones.
  static std::atomic<std::size_t> room{4096};
  std::string out;
  out.reserve(room.load(std::memory_order_relaxed));
  rec::append_text(out, *this);
  const std::size_t was = room.load(std::memory_order_relaxed);
  // An eighth of headroom, or the old size less a sixteenth, but at least 4096. A text of 80000
  // sets 90000; a small one after it lowers that to 84375. Relaxed order is enough because the
  // number is just a hint for reserve(), and a lost update costs no more than a copy.
  room.store(std::max({out.size() + out.size() / 8, was - was / 16, std::size_t{4096}}),
             std::memory_order_relaxed);
  return out;
}

void State::serialize(rec::Writer& w) const {
  rec::write(w, *this);
}

// Takes the bulky JSON out of its usual places and puts it into `parts` only where it differs from
// `last_sent`. With a null `last_sent` all three parts travel, as a receiver that has nothing yet
// needs.
State State::take_parts(const State& current, const State* last_sent) {
  State out = current;
  out.pilots.planes = no_planes();
  out.plan.plan = no_plan();
  out.plan.pending = no_plan();
  out.parts = {};
  auto travels = [&](const Shared<Json>& now, const Shared<Json> PlanView::*in_plan) {
    return !last_sent || !same(now, last_sent->plan.*in_plan);
  };
  if (!last_sent || !same(current.pilots.planes, last_sent->pilots.planes))
    out.parts.planes = current.pilots.planes;
  if (travels(current.plan.plan, &PlanView::plan)) out.parts.plan = current.plan.plan;
  if (travels(current.plan.pending, &PlanView::pending)) out.parts.pending = current.plan.pending;
  return out;
}

// ---------------------------------------------------------------------------------------------

AircraftLookups no_aircraft_lookups() {
  return {
      [](std::optional<std::string_view>,
         std::optional<std::string_view>) -> std::optional<AircraftTypeName> { return std::nullopt; },
      [](std::optional<std::string_view>) -> std::optional<AircraftTypeName> { return std::nullopt; },
      [](std::optional<std::string_view>, std::optional<std::string_view>,
         std::optional<std::uint32_t>) -> std::optional<AircraftKind> { return std::nullopt; },
  };
}

AircraftType derive_aircraft_type(const State& state, const AircraftLookups& lookups) {
  const AircraftSource source = aircraft_source(state);
  return {kind_of(source, lookups), name_of(look_up(source, lookups))};
}

std::optional<std::string> derive_aircraft_code(const State& state, const AircraftLookups& lookups) {
  return designator_of(look_up(aircraft_source(state), lookups));
}

// A closed simulator has no month. Without a finite time in the sample the State's present month
// is kept, so a short gap in the readings doesn't clear it.
std::optional<std::uint32_t> derive_sim_month(const State& state) {
  if (state.sim == SimStatus::closed) return std::nullopt;
  if (state.aircraft && state.aircraft->simTime && std::isfinite(*state.aircraft->simTime)) {
    return civil_from_unix(std::floor(*state.aircraft->simTime)).month;
  }
  return state.simMonth;
}

// Acts when `running` appears or goes, not while it stays. From none to a name with the mode off,
// it is switched on and marked byApp; back to none, the mark lets it be switched off. A mode the
// pilot switched on has no mark and stays on. One switched off by hand while the program runs
// isn't switched on again, since `streamer.running` is already set.
void apply_streamer_detection(StreamerView& streamer, const std::optional<std::string>& running) {
  if (!streamer.autoOn) return;
  if (!streamer.running && running && !streamer.on) {
    streamer.on = true;
    streamer.byApp = true;
  } else if (streamer.running && !running && streamer.byApp) {
    streamer.on = false;
    streamer.byApp = false;
  }
  streamer.running = running;
}

// ---------------------------------------------------------------------------------------------

ViewerGuard& ViewerGuard::operator=(ViewerGuard&& other) noexcept {
  if (this != &other) {
    // The viewer counted so far is given up before the other's is taken over. The exchange empties
    // `other`, so that its destructor doesn't count the same viewer out twice.
    if (app_) Store::viewer_left(*app_, counter_);
    app_ = std::exchange(other.app_, nullptr);
    counter_ = other.counter_;
  }
  return *this;
}

ViewerGuard::~ViewerGuard() {
  if (app_) Store::viewer_left(*app_, counter_);
}

// The test comes before the lock, because locking a mutex this thread already holds would hang.
// `outer_` remembers a hold on a different Store, which is allowed, so that release() can put it
// back.
Store::Hold::Hold(const Store& store) : outer_(held_here) {
  if (outer_ == &store) {
    log::error("state", "the Store was called again while its own lock was held");
    log::target("state").flush();
    std::fputs("the Store was called again while its own lock was held\n", stderr);
    std::abort();
  }
  lock_ = std::unique_lock(store.mutex_);
  held_here = &store;
}

Store::Hold::~Hold() {
  release();
}

void Store::Hold::release() {
  // May be called early, as settle() does; the destructor's call then finds no lock and does
  // nothing.
  if (!lock_.owns_lock()) return;
  held_here = outer_;
  lock_.unlock();
}

Store::Store() : Store(aircraft_lookups()) {}

Store::Store(AircraftLookups lookups) : lookups_(std::move(lookups)) {
  g_.later = &pace::emit_state_later;
}

void Store::set_deferred_timer(DeferredTimer timer) {
  Hold hold(*this);
  g_.later = std::move(timer);
}

// Called with the lock held and with the State as it was before the change; gives the lock back on
// both paths.
void Store::settle(app::App& app, Hold& hold, const State& before) {
  State& state = g_.state;
  derive_aircraft(state, lookups_);
  state.simMonth = derive_sim_month(state);
  if (same(before, state)) {
    hold.release();
    return;
  }
  const Mono now = app.clock().mono_now();
  const bool wake = pace::after_change(g_.pace, state, now);
  pace::emit_state(app, g_, now);
  // Freed before the calls below, so that a tooltip refresh or a woken task that reads the Store
  // doesn't meet this thread's own hold, which would abort the program.
  hold.release();
  if (wake) notify_.notify();
  changes_.bump();
  if (refresh_tooltip_) refresh_tooltip_(app);
}

State Store::snapshot() const {
  Hold hold(*this);
  return g_.state;
}

boost::asio::awaitable<void> Store::wait_change() {
  return notify_.wait();
}

std::optional<SimAircraft> Store::flying_aircraft() const {
  return read([](const State& s) -> std::optional<SimAircraft> {
    if (s.sim != SimStatus::flying) return std::nullopt;
    return s.aircraft;
  });
}

std::optional<Json> Store::plan() const {
  return read([](const State& s) -> std::optional<Json> {
    if (s.plan.plan->is_null()) return std::nullopt;
    return *s.plan.plan;
  });
}

// One read under one lock, so that the plan, the distance along it and the aircraft belong to the
// same moment. The aircraft is left out unless the simulator is flying.
PlanAndAircraft Store::plan_and_aircraft() const {
  return read([](const State& s) {
    PlanAndAircraft out;
    out.alongNm = s.plan.alongNm;
    if (!s.plan.plan->is_null()) out.plan = *s.plan.plan;
    if (s.sim == SimStatus::flying) out.aircraft = s.aircraft;
    return out;
  });
}

bool Store::sharing() const {
  return read([](const State& s) { return s.sharing; });
}

bool Store::streamer_auto() const {
  return read([](const State& s) { return s.streamer.autoOn; });
}

std::pair<Json, SimBriefStatus> Store::volanta_flight() const {
  return read([](const State& s) { return std::pair{s.volanta.flight, s.simbrief}; });
}

void Store::set_sharing(app::App& app, bool on) {
  update(app, [on](State& s) { s.sharing = on; });
}

void Store::set_discord_status(app::App& app, bool connected) {
  update(app, [connected](State& s) { s.discord.connected = connected; });
}

void Store::set_dll_missing(app::App& app) {
  update(app, [](State& s) { s.simError = "SimConnect.dll is missing, so MSFS can't be read"; });
}

namespace {
bool own_on(const StreamerView& streamer) {
  return streamer.on && !streamer.byApp;
}
}  // namespace

// Answers whether the pilot's own choice changed, not whether the mode did. Switching on a mode
// that byApp had already put on gives true; switching that one off gives false, as it was never
// the pilot's choice.
bool Store::set_streamer_on(app::App& app, bool on) {
  return update(app, [on](State& s) {
    const bool before = own_on(s.streamer);
    s.streamer.on = on;
    s.streamer.byApp = false;
    return own_on(s.streamer) != before;
  });
}

bool Store::set_streamer_state(app::App& app, std::optional<std::string> running) {
  return update(app, [&running](State& s) {
    const bool before = own_on(s.streamer);
    const bool auto_before = s.streamer.autoOn;
    apply_streamer_detection(s.streamer, running);
    return own_on(s.streamer) != before || s.streamer.autoOn != auto_before;
  });
}

// The count goes up before the guard exists, so the guard's end takes back exactly one. Without a
// Store the guard is empty and takes back nothing.
ViewerGuard Store::viewer_joined(app::App& app, ViewerCounter counter) {
  Store* store = app.try_state<Store>();
  if (!store) return {};
  store->update(app, [counter](State& s) { ++(s.monitor.*counter); });
  return ViewerGuard(app, counter);
}

void Store::viewer_left(app::App& app, ViewerCounter counter) {
  Store* store = app.try_state<Store>();
  if (!store) return;
  store->update(app, [counter](State& s) {
    std::uint32_t& count = s.monitor.*counter;
    // Stops at 0, where the unsigned count would otherwise wrap to its largest value.
    if (count > 0) --count;
  });
}

void Store::set_main_shown(app::App& app, bool shown) {
  Hold hold(*this);
  Sending& sending = g_.sending;
  if (shown == !sending.main_hidden) return;
  const Mono now = app.clock().mono_now();
  if (!shown) {
    sending.main_hidden = true;
    // Its first full State comes a minute after it was hidden at the earliest.
    sending.main_sent_at = now;
    return;
  }
  sending.main_hidden = false;
  sending.main_sent_at.reset();
  platform::Shell& shell = app.shell();
  shell.emit_to("main", "state", State::take_parts(g_.state, nullptr).serialize());
  // `sending.sent` is the common base for the next differences and is about to move on to the
  // present State. The panel therefore gets what changed since the old base now; otherwise changes
  // held back until here would never reach it.
  if (sending.sent && !same(*sending.sent, g_.state) && shell.has_window("panel")) {
    shell.emit_to("panel", "state", State::take_parts(g_.state, &*sending.sent).serialize());
  }
  sending.sent = g_.state;
  sending.sent_at = now;
}

bool Store::unwatched(const app::App& app) const {
  Hold hold(*this);
  return pace::is_idle(g_.pace, app.clock().mono_now());
}

// ---------------------------------------------------------------------------------------------

State get_state(app::App& app) {
  // No earlier State is given, so the caller gets the planes and both plans in full.
  return State::take_parts(app.state<Store>().snapshot(), nullptr);
}

std::string get_state_json(app::App& app) {
  return get_state(app).serialize();
}

}  // namespace tbn::state
