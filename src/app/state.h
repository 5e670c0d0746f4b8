// The State (everything the pages show) and the Store that keeps it for the whole process. Every
// change goes through Store::update, which compares, paces and sends the "state" event under the
// Store's one lock. That lock is the program's innermost: a change runs under it and gets only the
// State, never the Store.
#pragma once

#include <array>
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/pace.h"
#include "core/record.h"
#include "core/sync.h"
#include "records/account.h"
#include "records/aircraft.h"
#include "records/aircraft_kind.h"
#include "records/weather.h"

namespace tbn::app {
class App;
}

namespace tbn::state {

using Json = nlohmann::ordered_json;
using SimAircraft = sim::SimAircraft;

// ---------------------------------------------------------------------------------------------
// Enumerations

enum class ServerStatus { connecting, online, offline };
constexpr std::array<std::string_view, 3> enum_names(ServerStatus) {
  return {"connecting", "online", "offline"};
}

enum class SimStatus { closed, menu, flying };
constexpr std::array<std::string_view, 3> enum_names(SimStatus) {
  return {"closed", "menu", "flying"};
}
// As a JSON string value, for the live push.
std::string serialize(SimStatus status);

enum class NoteHeard { unheard, shown, slow, refused, cleared, old };
constexpr std::array<std::string_view, 6> enum_names(NoteHeard) {
  return {"unheard", "shown", "slow", "refused", "cleared", "old"};
}

using types::AircraftKind;

// Whose flights the map shows.
enum class Shown { everyone, friends, you };
constexpr std::array<std::string_view, 3> enum_names(Shown) {
  return {"everyone", "friends", "you"};
}

// ---------------------------------------------------------------------------------------------
// A large value shared between copies of the State until one of them changes it, so that copying
// the State for each comparison and send doesn't copy the other pilots' planes or the plan.

template <class T>
class Shared {
 public:
  Shared() : value_(std::make_shared<T>()) {}
  // Implicit, so that a big part is set like any other member.
  Shared(T value) : value_(std::make_shared<T>(std::move(value))) {}
  Shared& operator=(T value) {
    value_ = std::make_shared<T>(std::move(value));
    return *this;
  }

  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_.get(); }
  // A value of its own to change in place.
  T& edit() {
    if (value_.use_count() > 1) {
      value_ = std::make_shared<T>(*value_);
    } else {
      // Orders this thread's writes after the reads of a copy just dropped on another thread.
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *value_;
  }
  bool shares(const Shared& other) const { return value_ == other.value_; }

 private:
  std::shared_ptr<T> value_;
};

}  // namespace tbn::state

namespace tbn::rec {
template <class T>
struct Codec<state::Shared<T>> {
  static std::string expecting() { return Codec<T>::expecting(); }
  static void write(Writer& w, const state::Shared<T>& v) { Codec<T>::write(w, *v); }
  static void read(Reader& r, state::Shared<T>& v) {
    T inner{};
    Codec<T>::read(r, inner);
    v = std::move(inner);
  }
};
}  // namespace tbn::rec

namespace tbn::state {

// ---------------------------------------------------------------------------------------------
// Comparing by value. Unlike ==, a NaN equals a NaN, so writing the same reading again is no change.

namespace detail {
template <class T>
struct is_shared : std::false_type {};
template <class T>
struct is_shared<Shared<T>> : std::true_type {};
template <class T>
struct is_array : std::false_type {};
template <class T, std::size_t N>
struct is_array<std::array<T, N>> : std::true_type {};
template <class J>
constexpr bool is_json = std::is_same_v<J, nlohmann::json> || std::is_same_v<J, nlohmann::ordered_json>;

bool same_json(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b);
bool same_json(const nlohmann::json& a, const nlohmann::json& b);
bool contains(std::span<const std::string_view> keys, std::string_view key);
}  // namespace detail

template <class T>
bool same(const T& a, const T& b) {
  if constexpr (std::is_floating_point_v<T>) {
    return a == b || (std::isnan(a) && std::isnan(b));
  } else if constexpr (rec::detail::is_optional<T>::value) {
    return a.has_value() == b.has_value() && (!a || same(*a, *b));
  } else if constexpr (rec::detail::is_vector<T>::value || detail::is_array<T>::value) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same(a[i], b[i])) return false;
    }
    return true;
  } else if constexpr (detail::is_shared<T>::value) {
    return a.shares(b) || same(*a, *b);
  } else if constexpr (detail::is_json<T>) {
    return detail::same_json(a, b);
  } else if constexpr (rec::Described<T>) {
    bool equal = std::apply([&](const auto&... m) { return (same(a.*(m.ptr), b.*(m.ptr)) && ...); },
                            T::describe().members);
    if constexpr (requires { T::unwritten(); }) {
      equal = equal && std::apply([&](auto... p) { return (same(a.*p, b.*p) && ...); }, T::unwritten());
    }
    return equal;
  } else {
    return a == b;
  }
}

// Compares the declared members whose keys are not in `skipped` (members outside the description,
// like the sample's simTime, are not compared).
template <rec::Described T>
bool same_except(const T& a, const T& b, std::span<const std::string_view> skipped) {
  return std::apply(
      [&](const auto&... m) {
        return ((detail::contains(skipped, m.key) || same(a.*(m.ptr), b.*(m.ptr))) && ...);
      },
      T::describe().members);
}

// Two JSON objects alike but for the members under `skipped`; other values as same() compares them.
bool same_json_except(const Json& a, const Json& b, std::span<const std::string_view> skipped);

// ---------------------------------------------------------------------------------------------
// The sections. Each belongs to the module that writes it; inner records of modules not built yet
// are held as JSON values in their written form.

struct VolantaStatus {
  bool enabled = false;
  bool connected = false;
  Json flight;  // the Volanta flight, or null
  static constexpr auto describe() {
    using namespace rec;
    return record("VolantaStatus", member("enabled", &VolantaStatus::enabled),
                  member("connected", &VolantaStatus::connected), member("flight", &VolantaStatus::flight));
  }
};

struct SimBriefStatus {
  std::optional<std::string> pilot;
  Json plan;  // SimBrief's latest plan, or null
  bool current = false;
  std::optional<std::string> error;
  std::optional<std::string> next;
  bool looking = false;
  // The plan's fixes and top of descent, for the plan module alone: the pages never see them.
  Shared<Json> route;
  static constexpr auto unwritten() { return std::make_tuple(&SimBriefStatus::route); }
  static constexpr auto describe() {
    using namespace rec;
    using S = SimBriefStatus;
    return record("SimBriefStatus", member("pilot", &S::pilot), member("plan", &S::plan),
                  member("current", &S::current), member("error", &S::error), member("next", &S::next),
                  member("looking", &S::looking));
  }
};

struct PlanView {
  Shared<Json> plan;     // the flight's plan, or null
  Shared<Json> pending;  // the plan waiting for the next flight, or null
  std::optional<double> progress;
  std::optional<double> alongNm;
  std::optional<double> toGoNm;
  std::optional<double> totalNm;
  std::optional<std::uint64_t> leg;
  std::optional<double> eteS;
  std::optional<double> eta;
  bool etePlanned = false;
  bool canUndo = false;
  Json alternate;  // the alternate's place, or null
  std::optional<double> pastNm;
  static constexpr auto describe() {
    using namespace rec;
    using P = PlanView;
    return record("PlanView", member("plan", &P::plan), member("pending", &P::pending),
                  member("progress", &P::progress), member("alongNm", &P::alongNm),
                  member("toGoNm", &P::toGoNm), member("totalNm", &P::totalNm), member("leg", &P::leg),
                  member("eteS", &P::eteS), member("eta", &P::eta), member("etePlanned", &P::etePlanned),
                  member("canUndo", &P::canUndo), member("alternate", &P::alternate),
                  member("pastNm", &P::pastNm));
  }
};

struct DescentStatus {
  bool remind = true;
  double nm = 30;
  bool on = true;
  bool played = false;
  std::optional<std::string> plan;
  bool pause = false;
  bool pauseOn = false;
  bool pauseDone = false;
  Json paused;  // the app's own pause of the simulator, or null
  static constexpr auto describe() {
    using namespace rec;
    using D = DescentStatus;
    return record("DescentStatus", member("remind", &D::remind), member("nm", &D::nm), member("on", &D::on),
                  member("played", &D::played), member("plan", &D::plan), member("pause", &D::pause),
                  member("pauseOn", &D::pauseOn), member("pauseDone", &D::pauseDone),
                  member("paused", &D::paused));
  }
};

struct LogbookView {
  bool autoLog = false;
  Json flight;  // the flight under way, or null
  std::uint64_t flights = 0;
  double hours = 0;
  double distanceNm = 0;
  Json last;  // the last logged flight, or null
  std::uint64_t imported = 0;
  bool crashed = false;
  Json note;
  std::optional<std::string> noteFor;
  Json endedWaiting;
  static constexpr auto describe() {
    using namespace rec;
    using L = LogbookView;
    return record("LogbookView", member("auto", &L::autoLog), member("flight", &L::flight),
                  member("flights", &L::flights), member("hours", &L::hours),
                  member("distanceNm", &L::distanceNm), member("last", &L::last),
                  member("imported", &L::imported), member("crashed", &L::crashed), member("note", &L::note),
                  member("noteFor", &L::noteFor), member("endedWaiting", &L::endedWaiting));
  }
};

struct AccountView {
  std::optional<account::Account> account;
  std::optional<account::PendingDeletion> pendingDeletion;
  std::optional<std::string> code;
  bool syncing = false;
  std::optional<double> synced;
  std::optional<std::string> error;
  std::optional<account::OtherFlights> others;
  static constexpr auto describe() {
    using namespace rec;
    using A = AccountView;
    return record("AccountView", member("account", &A::account),
                  member("pendingDeletion", &A::pendingDeletion), member("code", &A::code),
                  member("syncing", &A::syncing), member("synced", &A::synced), member("error", &A::error),
                  member("others", &A::others));
  }
};

struct PilotsView {
  Shown shown = Shown::everyone;
  Shared<Json> planes{Json::array()};
  std::uint64_t version = 0;
  std::optional<std::uint32_t> debrief;
  Json blog;
  static constexpr auto describe() {
    using namespace rec;
    using P = PilotsView;
    return record("PilotsView", member("shown", &P::shown), member("planes", &P::planes),
                  member("version", &P::version), member("debrief", &P::debrief), member("blog", &P::blog));
  }
};

struct FriendsView {
  std::uint32_t requests = 0;
  static constexpr auto describe() {
    return rec::record("FriendsView", rec::member("requests", &FriendsView::requests));
  }
};

struct GroupView {
  Json group;
  std::vector<Json> invites;
  static constexpr auto describe() {
    using namespace rec;
    return record("GroupView", member("group", &GroupView::group), member("invites", &GroupView::invites));
  }
};

struct ShotsView {
  std::uint64_t pending = 0;
  std::uint64_t library = 0;
  bool watching = false;
  bool clipboard = false;
  std::vector<std::string> folders;
  std::vector<std::string> suggested;
  static constexpr auto describe() {
    using namespace rec;
    using S = ShotsView;
    return record("ShotsView", member("pending", &S::pending), member("library", &S::library),
                  member("watching", &S::watching), member("clipboard", &S::clipboard),
                  member("folders", &S::folders), member("suggested", &S::suggested));
  }
};

struct UpdateView {
  std::string version;
  std::string current;
  std::optional<std::string> notes;
  std::optional<double> progress;
  std::optional<std::string> error;
  static constexpr auto describe() {
    using namespace rec;
    using U = UpdateView;
    return record("UpdateView", member("version", &U::version), member("current", &U::current),
                  member("notes", &U::notes), member("progress", &U::progress), member("error", &U::error));
  }
};

struct DiscordView {
  bool on = true;
  bool connected = false;
  bool told = false;
  static constexpr auto describe() {
    using namespace rec;
    return record("DiscordView", member("on", &DiscordView::on), member("connected", &DiscordView::connected),
                  member("told", &DiscordView::told));
  }
};

struct MonitorView {
  bool on = false;
  std::optional<std::string> url;
  std::uint32_t screens = 0;
  std::optional<std::string> error;
  bool overlay = false;
  std::optional<std::string> overlayUrl;
  std::uint32_t overlays = 0;
  static constexpr auto describe() {
    using namespace rec;
    using M = MonitorView;
    return record("MonitorView", member("on", &M::on), member("url", &M::url), member("screens", &M::screens),
                  member("error", &M::error), member("overlay", &M::overlay),
                  member("overlayUrl", &M::overlayUrl), member("overlays", &M::overlays));
  }
};

struct Appearance {
  std::string theme = "dark";
  std::string accent = "#6750a4";
  std::vector<std::string> experimental;
  bool clock24 = false;
  std::string fuel = "kg";
  static constexpr auto describe() {
    using namespace rec;
    using A = Appearance;
    return record("Appearance", member("theme", &A::theme), member("accent", &A::accent),
                  member("experimental", &A::experimental), member("clock24", &A::clock24),
                  member("fuel", &A::fuel));
  }
};

struct DiagnosticsView {
  bool on = false;
  bool ask = false;
  bool key = false;
  std::uint32_t sent = 0;
  std::uint32_t held = 0;
  static constexpr auto describe() {
    using namespace rec;
    using D = DiagnosticsView;
    return record("DiagnosticsView", member("on", &D::on), member("ask", &D::ask), member("key", &D::key),
                  member("sent", &D::sent), member("held", &D::held));
  }
};

struct StreamerView {
  bool on = false;
  bool autoOn = false;
  bool byApp = false;
  std::optional<std::string> running;
  static constexpr auto describe() {
    using namespace rec;
    using S = StreamerView;
    return record("StreamerView", member("on", &S::on), member("auto", &S::autoOn),
                  member("byApp", &S::byApp), member("running", &S::running));
  }
};

// The three big parts as they travel beside the sections; a key is there only when its part travels.
struct Parts {
  std::optional<Shared<Json>> planes;
  std::optional<Shared<Json>> plan;
  std::optional<Shared<Json>> pending;
  static constexpr auto describe() {
    using namespace rec;
    return record("Parts", member("planes", &Parts::planes, defaulted | skip),
                  member("plan", &Parts::plan, defaulted | skip),
                  member("pending", &Parts::pending, defaulted | skip));
  }
};

// ---------------------------------------------------------------------------------------------

struct State {
  std::optional<std::string> code;
  std::optional<std::string> url;
  ServerStatus server = ServerStatus::connecting;
  std::uint32_t viewers = 0;
  bool sharing = true;
  SimStatus sim = SimStatus::closed;
  std::optional<std::string> simName;
  std::optional<std::string> simError;
  std::optional<SimAircraft> aircraft;
  std::optional<AircraftKind> aircraftKind;  // derived
  std::optional<std::string> aircraftType;   // derived
  std::optional<std::string> aircraftCode;   // derived
  std::optional<std::uint32_t> simMonth;     // derived
  VolantaStatus volanta;
  SimBriefStatus simbrief;
  PlanView plan;
  DescentStatus descent;
  std::vector<weather::Metar> weather;
  LogbookView logbook;
  AccountView account;
  PilotsView pilots;
  FriendsView friends;
  GroupView group;
  ShotsView shots;
  std::optional<UpdateView> update;
  DiscordView discord;
  MonitorView monitor;
  Appearance appearance;
  DiagnosticsView diagnostics;
  NoteHeard noteHeard = NoteHeard::unheard;
  StreamerView streamer;
  Parts parts;  // filled only in a State as sent

  static constexpr auto describe() {
    using namespace rec;
    using S = State;
    return record(
        "State", member("code", &S::code), member("url", &S::url), member("server", &S::server),
        member("viewers", &S::viewers), member("sharing", &S::sharing), member("sim", &S::sim),
        member("simName", &S::simName), member("simError", &S::simError), member("aircraft", &S::aircraft),
        member("aircraftKind", &S::aircraftKind), member("aircraftType", &S::aircraftType),
        member("aircraftCode", &S::aircraftCode), member("simMonth", &S::simMonth),
        member("volanta", &S::volanta), member("simbrief", &S::simbrief), member("plan", &S::plan),
        member("descent", &S::descent), member("weather", &S::weather), member("logbook", &S::logbook),
        member("account", &S::account), member("pilots", &S::pilots), member("friends", &S::friends),
        member("group", &S::group), member("shots", &S::shots), member("update", &S::update),
        member("discord", &S::discord), member("monitor", &S::monitor), member("appearance", &S::appearance),
        member("diagnostics", &S::diagnostics), member("noteHeard", &S::noteHeard),
        member("streamer", &S::streamer), member("parts", &S::parts));
  }

  // The JSON text of a State as sent: its 32 keys in order, compact.
  std::string serialize() const;
  void serialize(rec::Writer& w) const;

  // The State as sent: the planes, the plan and the pending plan taken out of the sections, and
  // put into "parts" when they differ from what was last sent (all three when nothing was).
  static State take_parts(const State& current, const State* last_sent);
};

// ---------------------------------------------------------------------------------------------
// Derivations

// One entry of the aircraft type tables, as the derivations read it.
struct AircraftTypeName {
  std::string designator;
  std::string name;
};

// The aircraft type tables' look-ups, kept behind functions so that the tables can be swapped in
// (and faked in tests).
struct AircraftLookups {
  std::function<std::optional<AircraftTypeName>(std::optional<std::string_view> code,
                                                std::optional<std::string_view> title)>
      type_by_code;
  std::function<std::optional<AircraftTypeName>(std::optional<std::string_view> code)> family_by_code;
  std::function<std::optional<AircraftKind>(std::optional<std::string_view> code,
                                            std::optional<std::string_view> title,
                                            std::optional<std::uint32_t> engines)>
      kind;
};

// Look-ups that find nothing and know no kind.
AircraftLookups no_aircraft_lookups();

struct AircraftType {
  std::optional<AircraftKind> kind;
  std::optional<std::string> name;
};
AircraftType derive_aircraft_type(const State& state, const AircraftLookups& lookups);
std::optional<std::string> derive_aircraft_code(const State& state, const AircraftLookups& lookups);
// The simulator's month, as it should be after a change: none while closed, the month of the
// sample's clock when it has one, else the month it was.
std::optional<std::uint32_t> derive_sim_month(const State& state);

// The streamer watcher's sighting of a streaming program (`running`: its name, or none).
void apply_streamer_detection(StreamerView& streamer, const std::optional<std::string>& running);

// ---------------------------------------------------------------------------------------------
// The Store

using Mono = std::chrono::steady_clock::time_point;

// What was sent to the windows, and when.
struct Sending {
  std::optional<State> sent;  // as last sent (the big parts still in their sections)
  Mono sent_at{};
  bool deferred = false;             // a send at the 5-second mark is planned
  std::optional<Mono> main_sent_at;  // when the hidden main window last got the State
  bool main_hidden = false;
};

// Starts the deferred send after the delay (the runtime's timer; tests hold on to it instead).
using DeferredTimer = std::function<void(app::App& app, std::chrono::steady_clock::duration delay)>;

// Everything the Store's lock guards.
struct Guarded {
  State state;
  pace::Pace pace;
  Sending sending;
  DeferredTimer later;
};

// Selects a viewer counter of the monitor section: screens or overlays.
using ViewerCounter = std::uint32_t MonitorView::*;

// Counts one viewer while alive.
class ViewerGuard {
 public:
  ViewerGuard() = default;
  ViewerGuard(app::App& app, ViewerCounter counter) : app_(&app), counter_(counter) {}
  ViewerGuard(ViewerGuard&& other) noexcept
      : app_(std::exchange(other.app_, nullptr)), counter_(other.counter_) {}
  ViewerGuard& operator=(ViewerGuard&& other) noexcept;
  ~ViewerGuard();

 private:
  app::App* app_ = nullptr;
  ViewerCounter counter_ = nullptr;
};

struct PlanAndAircraft {
  std::optional<double> alongNm;
  std::optional<Json> plan;
  std::optional<SimAircraft> aircraft;  // only while the simulator is flying
};

class Store {
 public:
  Store();
  explicit Store(AircraftLookups lookups);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Runs `read` on the locked State and gives its result. Sends nothing.
  template <class Read>
  auto read(Read&& fn) const;
  State snapshot() const;

  // Runs `change` on the locked State and gives its result. A real change is paced and sent to the
  // windows before the lock is released; then the link loop may be woken, the change channel is
  // bumped and the tray's tooltip refreshed. The change gets the State alone: calling the Store
  // from inside it is a fault that stops the program.
  template <class Change>
  auto update(app::App& app, Change&& change);

  // Completes when the live link loop is to push; takes the one permit.
  boost::asio::awaitable<void> wait_change();
  // The change channel: bumped after every real change.
  Watch::Subscriber subscribe() { return changes_.subscribe(); }
  Watch& changes() { return changes_; }

  std::optional<SimAircraft> flying_aircraft() const;
  std::optional<Json> plan() const;
  PlanAndAircraft plan_and_aircraft() const;
  bool sharing() const;
  bool streamer_auto() const;
  // Volanta's flight (null for none) and SimBrief's section, under one hold.
  std::pair<Json, SimBriefStatus> volanta_flight() const;

  void set_sharing(app::App& app, bool on);
  void set_discord_status(app::App& app, bool connected);
  // The client library couldn't be loaded: shown for the rest of the process.
  void set_dll_missing(app::App& app);
  // Each answers whether the pilot's own choice (on and not by the app) changed; the second also
  // whether auto did.
  bool set_streamer_on(app::App& app, bool on);
  bool set_streamer_state(app::App& app, std::optional<std::string> running);
  // Nothing happens when the app has no Store.
  static ViewerGuard viewer_joined(app::App& app, ViewerCounter counter);
  static void viewer_left(app::App& app, ViewerCounter counter);

  // The idle watch's view of the main window.
  void set_main_shown(app::App& app, bool shown);
  // Whether nobody watches a steady spell now (the link loop then pushes less often).
  bool unwatched(const app::App& app) const;

  // Set once at start-up, before the first update.
  void set_tooltip_refresher(std::function<void(app::App&)> refresh) {
    refresh_tooltip_ = std::move(refresh);
  }
  void set_deferred_timer(DeferredTimer timer);

 private:
  friend void pace::looking(app::App& app);
  friend void pace::set_window_shown(Store& store, app::App& app, int window, bool focused);
  friend void pace::send_deferred(app::App& app);

  // The lock, held by one thread at a time and never taken again by the thread that holds it.
  class Hold {
   public:
    explicit Hold(const Store& store);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    void release();

   private:
    std::unique_lock<std::mutex> lock_;
    const Store* outer_;
  };

  // Steps after the change: derive, compare, pace, send, release, wake, bump, refresh.
  void settle(app::App& app, Hold& hold, const State& before);

  mutable std::mutex mutex_;
  Guarded g_;
  AircraftLookups lookups_;
  Notifier notify_;
  Watch changes_;
  std::function<void(app::App&)> refresh_tooltip_;
};

template <class Read>
auto Store::read(Read&& fn) const {
  Hold hold(*this);
  return std::forward<Read>(fn)(std::as_const(g_.state));
}

template <class Change>
auto Store::update(app::App& app, Change&& change) {
  static_assert(std::is_invocable_v<Change&, State&>, "a change takes the State and nothing else");
  using Result = std::invoke_result_t<Change&, State&>;
  static_assert(!std::is_reference_v<Result>, "nothing inside the State may leave the lock");
  Hold hold(*this);
  State before = g_.state;
  auto apply = [&]() -> Result {
    try {
      return change(g_.state);
    } catch (...) {
      g_.state = std::move(before);
      throw;
    }
  };
  if constexpr (std::is_void_v<Result>) {
    apply();
    settle(app, hold, before);
  } else {
    Result result = apply();
    settle(app, hold, before);
    return result;
  }
}

// ---------------------------------------------------------------------------------------------
// Commands

// A snapshot of the State as sent, with all three parts. Not a send: the pacing doesn't see it.
State get_state(app::App& app);
// Its JSON text, the answer of the command "get_state".
std::string get_state_json(app::App& app);

}  // namespace tbn::state
