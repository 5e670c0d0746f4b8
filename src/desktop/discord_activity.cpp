/*
 * Turns a State snapshot into the JSON activity that goes to Discord. The phase is settled first,
 * from the logbook's flight or else from the aircraft, and it then decides which texts, lines and
 * buttons are filled in. PresenceMemory is changed on the way: the trend while airborne, then the
 * phase, its start and the text on show. The timestamp reads the phase's start, so chosen_text has
 * to run before it. A private account keeps the callsign, route, speed, arrival town and personal
 * buttons out.
 */
#include "desktop/discord_activity.h"

#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "logbook/descent.h"
#include "net/site.h"

namespace tbn::discord {
namespace {

using Texts = std::vector<std::string_view>;

// Indexed by the numeric value of PresencePhase, so the lists must stay in the enum's order. None
// may be empty, since chosen_text takes an index modulo the list's size.
const std::array<Texts, 7> kTexts = {{
    {"Rushing through security", "Planespotting before the flight", "Waiting for a coffee",
     "Thinking of where to fly", "Recording out the window", "Checking the departures board",
     "Browsing the duty free", "Hunting for a plug at the gate", "Watching the planes from the terminal"},
    {"Waiting for the pushback tug", "Waiting for passengers to board", "Watching the bags go on",
     "Doing the walkaround", "Waiting for the fuel truck", "Running the before start checklist"},
    {"Taxiing to the runway", "Following the yellow line", "Holding short", "Number two for departure",
     "Waiting for takeoff clearance"},
    {"Climbing out", "Watching the city shrink", "Waiting for the seatbelt sign to go off",
     "Climbing through the clouds"},
    {"Looking out the window", "Waiting for the snack trolley", "Watching the clouds go by",
     "Picking an in-flight film", "Trying to sleep in economy", "Filming the wing",
     "Counting the towns below"},
    {"Starting the descent", "Seatbelt sign's back on", "Putting the tray table up",
     "Watching the ground come up"},
    {"Taxiing to the gate", "Waiting for the doors to open", "Waiting at baggage claim",
     "Stretching the legs"},
}};

// The pointer leads into `value` and is good only while that lives unchanged. Null stands for both
// a missing key and a value that isn't an object, so lookups on absent data need no check
// beforehand.
const state::Json* member(const state::Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::optional<std::string> text_at(const state::Json& value, std::string_view outer, std::string_view key) {
  const state::Json* m = member(value, outer);
  return m ? string_member(*m, key) : std::nullopt;
}

std::optional<double> number_at(const state::Json& value, std::string_view key) {
  const state::Json* m = member(value, key);
  if (!m || !m->is_number()) return std::nullopt;
  return m->get<double>();
}

bool airborne(PresencePhase p) {
  return p == PresencePhase::climb || p == PresencePhase::cruise || p == PresencePhase::descent;
}

// The key keeps one flight's trend apart from another's. Whatever is neither climb nor descent
// becomes cruise.
PresencePhase trend_phase(PresenceMemory& memory, std::string_view key, double vs, double now) {
  switch (overlay::vertical_phase(memory.trend, key, vs, now)) {
    case overlay::VerticalPhase::climb:
      return PresencePhase::climb;
    case overlay::VerticalPhase::descent:
      return PresencePhase::descent;
    case overlay::VerticalPhase::cruise:
      break;
  }
  return PresencePhase::cruise;
}

// A logged flight's stage outranks what the sim reports. A missing or unknown stage gives
// not_flying, so a flight can be present in that phase too. Without a flight only the aircraft is
// judged, which never yields taxi_out or arrived.
PresencePhase phase_of(const state::State& s, const state::Json* flight, PresenceMemory& memory, double now) {
  const double vs = s.aircraft ? s.aircraft->verticalSpeedFpm.value_or(0) : 0;
  if (flight) {
    const auto stage = string_member(*flight, "stage");
    if (stage == "preflight") return PresencePhase::preflight;
    if (stage == "taxi") return PresencePhase::taxi_out;
    if (stage == "landed") return PresencePhase::arrived;
    if (stage == "air") return trend_phase(memory, string_member(*flight, "id").value_or(""), vs, now);
    return PresencePhase::not_flying;
  }
  if (!s.aircraft || s.sim != state::SimStatus::flying) return PresencePhase::not_flying;
  // An aircraft that doesn't say whether it is on the ground counts as airborne here.
  if (s.aircraft->onGround.value_or(false)) return PresencePhase::preflight;
  return trend_phase(memory, "", vs, now);
}

// The nanoseconds of the wall-clock time; a time before 1970 counts as 0.
std::size_t nanoseconds_of(double now) {
  // Written as a negation so that NaN ends up here as well.
  if (!(now > 0)) return 0;
  return static_cast<std::size_t>(std::llround((now - std::floor(now)) * 1e9));
}

// Remembers the index of the text, not the text itself, and picks again on a new phase, on the
// first call or once the rotation time is over. The fraction of the second serves as a cheap
// random number: at 1000.25 it is 250000000, which modulo 9 texts gives index 7.
std::string chosen_text(PresenceMemory& memory, PresencePhase phase, const Texts& texts, double now,
                        double rotation_seconds) {
  const bool new_phase = memory.phase != phase;
  if (new_phase) {
    memory.phase = phase;
    memory.phase_since = now;
  }
  if (new_phase || !memory.text || now - memory.text_chosen >= rotation_seconds) {
    std::size_t index = nanoseconds_of(now) % texts.size();
    // A pick equal to the last one moves on by one and wraps, so index 5 of 6 becomes 0. After a
    // phase change the old index belongs to another list, and the same step merely skips a text.
    if (memory.text == index && texts.size() > 1) index = (index + 1) % texts.size();
    memory.text = index;
    memory.text_chosen = now;
  }
  // The list can shrink between picks, when the welcome text falls away. Index 4 of 5 then wraps
  // to 0 of 4 instead of reading past the end.
  return std::string(texts[*memory.text % texts.size()]);
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += " \u00b7 ";
    out += p;
  }
  return out;
}

// Builds the icon's hover text from whatever values are known. Altitude and progress need an
// airborne phase; a progress of 0.42 becomes "42% flown".
std::optional<std::string> speed_line(const state::State& s, const state::Json* flight, PresencePhase phase) {
  if (!s.aircraft || phase == PresencePhase::not_flying) return std::nullopt;
  std::vector<std::string> parts;
  const bool up = airborne(phase);
  if (up && s.aircraft->altitudeFt) parts.push_back(descent::altitude_words(*s.aircraft->altitudeFt));
  // On the ground a speed below 3 kt is left out, so a parked aircraft shows none.
  if (auto kt = s.aircraft->groundSpeedKt; kt && (up || *kt >= 3))
    parts.push_back(std::to_string(std::llround(*kt)) + " kt");
  if (auto progress = flight ? number_at(*flight, "progress") : std::nullopt; up && progress && *progress > 0)
    parts.push_back(std::to_string(std::llround(*progress * 100)) + "% flown");
  if (parts.empty()) return std::nullopt;
  return joined(parts);
}

std::optional<std::string> first_of(std::initializer_list<std::optional<std::string>> sources) {
  for (const auto& s : sources)
    if (s) return s;
  return std::nullopt;
}

// Accepts what looks like a type code, such as "B738"; a longer title or one with spaces fails.
// The cast matters because isalnum is undefined for negative char values.
bool short_model(const std::string& model) {
  if (model.size() < 2 || model.size() > 4) return false;
  for (char c : model)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// Each value is taken from the plan first, then from volanta; the airports can also come from the
// logged flight. The sources are tried value by value, so one line may mix them.
std::string state_line(const state::State& s, const state::Json* flight) {
  const state::Json& plan = *s.plan.plan;
  const state::Json& volanta = s.volanta.flight;
  const state::Json none;
  const state::Json& logged = flight ? *flight : none;
  std::vector<std::string> parts;
  if (auto callsign = first_of({string_member(plan, "callsign"), string_member(volanta, "callsign")}))
    parts.push_back(*callsign);
  auto from = first_of(
      {text_at(plan, "origin", "code"), text_at(volanta, "origin", "icao"), text_at(logged, "from", "code")});
  auto to = first_of({text_at(plan, "destination", "code"), text_at(volanta, "arrival", "icao"),
                      text_at(logged, "to", "code")});
  if (from && to) {
    parts.push_back(*from + " \u2192 " + *to);
  } else if (from) {
    parts.push_back("From " + *from);
  } else if (to) {
    parts.push_back("To " + *to);
  }
  // A model that isn't a short code gives way to aircraftType; with neither, the line carries no
  // type.
  if (s.aircraft && s.aircraft->model && short_model(*s.aircraft->model)) {
    std::string model = *s.aircraft->model;
    for (char& c : model) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    parts.push_back(model);
  } else if (s.aircraftType) {
    parts.push_back(*s.aircraftType);
  }
  return parts.empty() ? "Flying" : joined(parts);
}

// Converting a double outside the range of int64 is undefined, so the ends are clamped just inside
// 2^63, about 9.22e18. NaN becomes 0, and 1.5 s becomes 1500.
std::int64_t milliseconds(double seconds) {
  const double ms = seconds * 1000;
  if (std::isnan(ms)) return 0;
  if (ms >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (ms <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(ms);
}

// Friends joined in the group flight, the pilot left out.
std::size_t friends_joined(const state::Json& members) {
  // Only a "me" that is the boolean true leaves a member out; a missing one counts as a friend.
  std::size_t n = 0;
  for (const auto& m : members) {
    const state::Json* me = member(m, "me");
    if (string_member(m, "status") == "joined" && !(me && me->is_boolean() && me->get<bool>())) ++n;
  }
  return n;
}

}  // namespace

Json build_activity(const state::State& s, PresenceMemory& memory, double now, double rotation_seconds) {
  const state::Json* flight = s.logbook.flight.is_object() ? &s.logbook.flight : nullptr;
  const PresencePhase phase = phase_of(s, flight, memory, now);
  const auto& account = s.account.account;
  const bool is_private = account && account->isPrivate;
  const std::string site = net::site_url();

  // A copy, so that the welcome can be added without touching the shared table.
  Texts texts = kTexts[static_cast<std::size_t>(phase)];
  // Declared outside the block because `texts` holds only a view of it, which chosen_text still
  // reads below.
  std::string welcome;
  if (phase == PresencePhase::arrived && !is_private) {
    // The arrived phase comes only from a logged flight's "landed" stage, so `flight` isn't null
    // here. The welcome joins the four fixed texts as one more candidate for the pick.
    if (auto town = text_at(*flight, "to", "town")) {
      welcome = "Welcome to " + *town;
      texts.push_back(welcome);
    }
  }

  Json activity;
  activity["details"] = chosen_text(memory, phase, texts, now, rotation_seconds);

  Json buttons = Json::array();
  if (s.url && s.sharing && phase != PresencePhase::not_flying && !is_private)
    buttons.push_back({{"label", "View flight"}, {"url", *s.url}});
  if (account && !is_private)
    buttons.push_back({{"label", "View profile"}, {"url", site + "/@" + account->handle}});
  // Keeps the list from being empty: there are one or two buttons, and Discord takes no more than
  // two.
  if (buttons.empty()) buttons.push_back({{"label", "Get Tailbeacon"}, {"url", site}});
  activity["buttons"] = std::move(buttons);

  const auto speed = is_private ? std::nullopt : speed_line(s, flight, phase);
  activity["assets"] = {{"large_image", site + "/assets/discord-icon.png"},
                        {"large_text", speed.value_or("Tailbeacon")}};

  // A private pilot in flight gets no "state" member at all, while the idle texts give nothing
  // away and are shown to everyone.
  if (phase == PresencePhase::not_flying) {
    activity["state"] = s.sim == state::SimStatus::menu ? "Getting the sim ready" : "(idle)";
  } else if (!is_private) {
    activity["state"] = state_line(s, flight);
  }

  // Without a logged start the elapsed time counts from the phase's beginning, and so restarts
  // with each new phase.
  const auto started = flight ? number_at(*flight, "started") : std::nullopt;
  activity["timestamps"] = {{"start", milliseconds(started.value_or(memory.phase_since))}};

  const state::Json& group = s.group.group;
  const state::Json* members = member(group, "members");
  const auto group_id = string_member(group, "id");
  // The size counts the pilot too: 3 friends give [4, 10]. The details are replaced only after
  // chosen_text has run, so the rotation goes on underneath and its text returns when the friends
  // leave.
  if (phase != PresencePhase::not_flying && members && members->is_array() && group_id) {
    if (const std::size_t n = friends_joined(*members); n > 0) {
      activity["party"] = {{"id", *group_id}, {"size", {n + 1, 10}}};
      activity["details"] = "Flying with " + std::to_string(n) + (n == 1 ? " friend" : " friends");
    }
  }
  return activity;
}

}  // namespace tbn::discord
