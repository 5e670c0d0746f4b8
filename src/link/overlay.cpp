/*
 * Builds the overlay's record from one state snapshot and two things carried between calls: the
 * record last sent and the phase memory. The route's ends and the callsign each run through their
 * sources in a fixed order and take the first usable one, so one record can mix the recorded
 * flight, the plan and Volanta. The JSON helpers read a missing key, a null or a wrong type as
 * absent, so incomplete data leaves a field empty. The stage passes through vertical_phase, which
 * changes the memory, so calls for one connection must pass the same memory, in time order.
 */
#include "link/overlay.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tbn::overlay {
namespace {

using Json = state::Json;

// The length of the Unicode white-space character at the start of `text`, or 0.
std::size_t space_at_start(std::string_view text) {
  if (text.empty()) return 0;
  const auto c = static_cast<unsigned char>(text[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  // The test covers the length too, so a text that ends inside a sequence doesn't match.
  auto starts = [&](std::string_view bytes) { return text.starts_with(bytes); };
  if (starts("\xC2\x85") || starts("\xC2\xA0")) return 2;
  if (starts("\xE1\x9A\x80") || starts("\xE2\x80\xA8") || starts("\xE2\x80\xA9") || starts("\xE2\x80\xAF") ||
      starts("\xE2\x81\x9F") || starts("\xE3\x80\x80"))
    return 3;
  // U+2000 to U+200A.
  if (text.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(text[1]) == 0x80 &&
      static_cast<unsigned char>(text[2]) >= 0x80 && static_cast<unsigned char>(text[2]) <= 0x8A)
    return 3;
  return 0;
}

// The length of the Unicode white-space character that ends `text`, or 0.
std::size_t space_at_end(std::string_view text) {
  // The match must fill the whole tail. For "a b" the two-byte tail " b" starts with a space of
  // length 1, not 2, so the letter isn't cut off.
  for (std::size_t len = 1; len <= 3 && len <= text.size(); ++len) {
    const std::string_view tail = text.substr(text.size() - len);
    if (space_at_start(tail) == len) return len;
  }
  return 0;
}

// The result is a view into the caller's text, empty when that holds nothing but white space.
std::string_view trimmed(std::string_view text) {
  while (std::size_t n = space_at_start(text)) text.remove_prefix(n);
  while (std::size_t n = space_at_end(text)) text.remove_suffix(n);
  return text;
}

// Clamps before the cast, since converting a double outside the 64-bit range is undefined. The
// first bound is 2^63 once stored as a double, hence >= and not >. NaN passes both tests, so
// callers check isfinite first.
std::int64_t rounded(double value) {
  const double r = std::round(value);
  if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// A JSON null counts as absent, so a source that holds null for a key lets the next source be
// tried. The pointer leads into `object` and is good only while that stays unchanged.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// The view points at the string inside the JSON; copy it before the snapshot goes.
std::optional<std::string_view> text_of(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return std::string_view(value->get_ref<const std::string&>());
}

std::optional<double> number_of(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

bool flag_of(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value && value->is_boolean() && value->get<bool>();
}

// A Place: its code, and its town or else its name.
std::optional<OverlayEnd> place_end(const Json* place) {
  if (!place) return std::nullopt;
  auto code = text_of(*place, "code");
  if (!code) return std::nullopt;
  // The name stands in only when there is no town string at all; a blank town isn't replaced and
  // ends up as none in route_end.
  auto town = text_of(*place, "town");
  if (!town) town = text_of(*place, "name");
  return route_end(*code, town);
}

// An airport as Volanta reports it: its ICAO code and its name.
std::optional<OverlayEnd> volanta_end(const Json* airport) {
  if (!airport) return std::nullopt;
  auto code = text_of(*airport, "icao");
  if (!code) return std::nullopt;
  return route_end(*code, text_of(*airport, "name"));
}

// Each source has its own key for the same end: the arrival is "to" in the flight, "destination"
// in the plan and "arrival" at Volanta. A place whose code is missing or blank gives none, so the
// search goes on to the next source.
std::optional<OverlayEnd> end_from(const Json* flight, const Json& plan, const Json* volanta,
                                   std::string_view flight_key, std::string_view plan_key,
                                   std::string_view volanta_key) {
  if (flight) {
    if (auto end = place_end(member(*flight, flight_key))) return end;
  }
  if (auto end = place_end(member(plan, plan_key))) return end;
  if (volanta) return volanta_end(member(*volanta, volanta_key));
  return std::nullopt;
}

// Copies the trimmed text, so the result no longer depends on the state.
std::optional<std::string> nonempty(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::string_view t = trimmed(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The plan's callsign wins, then Volanta's, then what the simulator reports: airline and number
// only when both are there, else the registration, else the title.
std::optional<std::string> callsign_of(const state::State& state, const Json& plan, const Json* volanta) {
  if (auto plan_callsign = nonempty(text_of(plan, "callsign"))) return plan_callsign;
  if (volanta) {
    if (auto volanta_callsign = nonempty(text_of(*volanta, "callsign"))) return volanta_callsign;
  }
  if (!state.aircraft) return std::nullopt;
  const sim::SimAircraft& aircraft = *state.aircraft;
  auto airline = nonempty(aircraft.airline);
  auto number = nonempty(aircraft.flightNumber);
  if (airline && number) return *airline + " " + *number;
  if (auto registration = nonempty(aircraft.registration)) return registration;
  return nonempty(aircraft.title);
}

// While a flight is recorded only its own landing counts, even when it has none yet; the last
// flight's landing is looked at only when nothing is recorded.
std::optional<OverlayLanding> landing_of(const Json* flight, const Json& last, double now) {
  auto landing_fpm = [](std::optional<double> fpm) -> std::optional<std::int64_t> {
    if (!fpm || !std::isfinite(*fpm)) return std::nullopt;
    return rounded(*fpm);
  };
  if (flight) {
    const Json* landing = member(*flight, "landing");
    auto score = landing ? number_of(*landing, "score") : std::nullopt;
    if (text_of(*flight, "stage") != "landed" || !score) return std::nullopt;
    return OverlayLanding{static_cast<std::uint32_t>(*score), landing_fpm(number_of(*landing, "rateFpm"))};
  }
  auto score = number_of(last, "landingScore");
  auto arrived = number_of(last, "arrived");
  if (!score || !arrived || !flag_of(last, "landed")) return std::nullopt;
  // The last landing shows from 60 s before its arrival time to 900 s after it. With an arrival at
  // 1000 it shows from 940 and is gone at 1900.
  if (!(*arrived - 60 <= now && now < *arrived + 900)) return std::nullopt;
  return OverlayLanding{static_cast<std::uint32_t>(*score), landing_fpm(number_of(last, "landingFpm"))};
}

Stage stage_of_phase(VerticalPhase phase) {
  switch (phase) {
    case VerticalPhase::climb:
      return Stage::climb;
    case VerticalPhase::descent:
      return Stage::descent;
    case VerticalPhase::cruise:
      break;
  }
  return Stage::cruise;
}

// The order of the tests matters: a pause returns before vertical_phase is reached, so it leaves
// the memory as it was. `flying` must imply that state.aircraft is set, as it is dereferenced on
// that alone.
std::optional<Stage> stage_of(const Json* flight, const state::State& state, bool flying, PhaseMemory& memory,
                              double now) {
  if (!flight) return flying ? std::optional(Stage::ready) : std::nullopt;
  const bool sim_paused = flying && state.aircraft->paused.value_or(false);
  if (sim_paused || member(*flight, "heldSince")) return Stage::paused;
  const auto stage = text_of(*flight, "stage");
  if (stage == "preflight") return Stage::preflight;
  if (stage == "taxi") return Stage::taxi;
  if (stage == "landed") return Stage::landed;
  if (stage != "air") return std::nullopt;
  // Without live aircraft data the vertical speed counts as 0, which moves an airborne flight to
  // cruise once the usual 5 s have passed.
  const double vs = flying ? state.aircraft->verticalSpeedFpm.value_or(0) : 0;
  const auto id = text_of(*flight, "id").value_or("");
  return stage_of_phase(vertical_phase(memory, id, vs, now));
}

}  // namespace

VerticalPhase vertical_phase(PhaseMemory& memory, std::string_view flight, double vs, double now) {
  // A flight's first look has no earlier stage to hold on to, so it decides at once, at 400 ft/min
  // either way. Dropping the pending stage keeps the previous flight's wait from counting for this
  // one.
  if (memory.flight != flight) {
    memory.flight = std::string(flight);
    memory.phase = vs > 400    ? VerticalPhase::climb
                   : vs < -400 ? VerticalPhase::descent
                               : VerticalPhase::cruise;
    memory.pending.reset();
    return memory.phase;
  }
  // Entering a climb or descent takes more than 500 ft/min, but staying in it only 200. At 300 a
  // climb stays a climb and cruise stays cruise, so a speed near one limit doesn't flip the stage.
  VerticalPhase candidate = memory.phase;
  if (vs > 500) {
    candidate = VerticalPhase::climb;
  } else if (vs < -500) {
    candidate = VerticalPhase::descent;
  } else if (memory.phase == VerticalPhase::climb) {
    candidate = vs >= 200 ? VerticalPhase::climb : VerticalPhase::cruise;
  } else if (memory.phase == VerticalPhase::descent) {
    candidate = vs <= -200 ? VerticalPhase::descent : VerticalPhase::cruise;
  }
  if (candidate == memory.phase) {
    memory.pending.reset();
    return memory.phase;
  }
  // A new candidate starts its own wait. In a climb, 150 ft/min at t=10 makes cruise pending; 150
  // again at t=15 makes it the stage, while 300 at t=12 would have dropped it.
  if (memory.pending != candidate) {
    memory.pending = candidate;
    memory.pending_since = now;
    return memory.phase;
  }
  if (now - memory.pending_since < 5) return memory.phase;
  memory.phase = candidate;
  memory.pending.reset();
  return memory.phase;
}

std::optional<OverlayEnd> route_end(std::string_view code, std::optional<std::string_view> town) {
  const std::string_view c = trimmed(code);
  if (c.empty()) return std::nullopt;
  OverlayEnd end{std::string(c), std::nullopt};
  if (town) {
    // Without a comma, find gives npos and substr keeps the whole town; "Oslo, Norway" becomes
    // "Oslo".
    const std::string_view t = trimmed(town->substr(0, town->find(',')));
    if (!t.empty()) end.town = std::string(t);
  }
  return end;
}

OverlayView overlay_view(const state::State& state, const std::optional<OverlayView>& last,
                         PhaseMemory& memory, double now) {
  // `plan` is a reference and needs something to refer to when there is no plan object; a lookup
  // in a null value finds nothing.
  static const Json kNull;
  const Json* flight = state.logbook.flight.is_object() ? &state.logbook.flight : nullptr;
  const Json& plan = state.plan.plan->is_object() ? *state.plan.plan : kNull;
  const Json* volanta = state.volanta.flight.is_object() ? &state.volanta.flight : nullptr;
  const bool flying = state.sim == state::SimStatus::flying && state.aircraft.has_value();

  OverlayView view;
  view.from = end_from(flight, plan, volanta, "from", "origin", "origin");
  view.to = end_from(flight, plan, volanta, "to", "destination", "arrival");
  view.landing = landing_of(flight, state.logbook.last, now);
  view.callsign = callsign_of(state, plan, volanta);
  if (state.aircraftCode) {
    view.aircraft = state.aircraftCode;
  } else {
    view.aircraft = state.aircraftType;
  }
  view.stage = stage_of(flight, state, flying, memory, now);
  if (flight) {
    // clamp would let NaN through, so the finite test comes first and keeps the field's promise.
    if (auto progress = number_of(*flight, "progress"); progress && std::isfinite(*progress))
      view.progress = std::clamp(*progress, 0.0, 1.0);
  }
  if (flying) {
    const sim::SimAircraft& aircraft = *state.aircraft;
    if (aircraft.altitudeFt && std::isfinite(*aircraft.altitudeFt)) {
      const double alt = *aircraft.altitudeFt;
      // Compares with the value last shown, not the last one measured, so slow drift still adds up
      // to a change. Steps are 10 ft, and 7.5 is half a step plus a margin: with 10000 shown,
      // 10007 keeps it and 10008 gives 10010.
      if (last && last->altitudeFt && std::abs(alt - static_cast<double>(*last->altitudeFt)) < 7.5) {
        view.altitudeFt = last->altitudeFt;
      } else {
        view.altitudeFt = rounded(std::round(alt / 10) * 10);
      }
    }
    if (aircraft.groundSpeedKt && std::isfinite(*aircraft.groundSpeedKt)) {
      const double gs = *aircraft.groundSpeedKt;
      // The same hold for steps of 1 kt: with 120 shown, 120.7 keeps it and 120.8 gives 121.
      if (last && last->speedKt && std::abs(gs - static_cast<double>(*last->speedKt)) < 0.75) {
        view.speedKt = last->speedKt;
      } else {
        view.speedKt = rounded(gs);
      }
    }
    view.onGround = aircraft.onGround.value_or(false);
  }
  // Needs view.landing filled in already: a recent landing keeps the flight on show after both the
  // recording and the simulator session have ended.
  view.flight = flying || flight != nullptr || view.landing.has_value();
  view.theme = state.appearance.theme;
  view.accent = state.appearance.accent;
  return view;
}

}  // namespace tbn::overlay
