/*
 * Turns a route typed in one line into the fixes of a flight plan. The text is trimmed and split
 * into words, a word naming either end airport is taken off, and the rest go one by one through
 * Placing, which remembers the last fix placed and at most one airway still waiting for its far
 * end. set_route then puts the airports around the placed fixes, drops what belonged to the old
 * route and installs the result with an undo step. set_route_task wraps that in the locks and
 * publishes afterwards. The parsing helpers keep no state of their own.
 */
#include "plan/plan_typed.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <utility>

#include "app/app.h"
#include "core/text.h"
#include "plan/plan_commands.h"
#include "plan/plan_file.h"
#include "plan/plan_route.h"

namespace tbn::plan {

namespace {

constexpr std::size_t kMaxRouteBytes = 2000;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool has_digit(std::string_view s) {
  return std::any_of(s.begin(), s.end(), is_digit);
}
bool has_letter(std::string_view s) {
  return std::any_of(s.begin(), s.end(), is_letter);
}

// A decimal number as typed: sign, digits with a point, exponent; the infinity and not-a-number
// words read too (the range test refuses them).
std::optional<double> decimal(std::string_view text) {
  // std::from_chars doesn't accept a leading plus, so it is taken off here. A minus right after it
  // is refused, or "+-5" would read as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "51.5N" stops at the N and is refused, not read as
  // 51.5.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Without a slash, find gives npos and substr keeps the whole word; "ABC/N0450F350" gives "ABC".
std::string_view ident_part(std::string_view word) {
  return word.substr(0, word.find('/'));
}

struct Point {
  std::string ident;
  LatLon at;
};

// None when the code is missing or not in the table. The route then starts without a previous
// point, so an airway typed first can't be matched to a stretch.
std::optional<Point> airport_point(const std::optional<std::string>& code) {
  if (!code) return std::nullopt;
  auto place = airports::airport_by_code(*code);
  if (!place) return std::nullopt;
  return Point{place->code, {place->latitude, place->longitude}};
}

std::optional<LatLon> where(const std::optional<Point>& point) {
  return point ? std::optional(point->at) : std::nullopt;
}

// Places the words of a typed route one after another.
class Placing {
 public:
  Placing(const std::vector<Fix>& known, std::optional<Point> previous)
      : known_(known), previous_(std::move(previous)) {}

  // Placing is tried first, so a word that is both a known ident and shaped like an airway counts
  // as the fix. A word that can't be placed but mixes letters and digits waits as an airway until
  // the next fix shows where it ends.
  void word(const std::string& word) {
    if (auto fix = place(word)) {
      placed(std::move(*fix));
      return;
    }
    if (!airway_ && has_digit(word) && has_letter(word)) {
      airway_ = word;
      return;
    }
    // One airway can wait at a time. With "Y100 Y200" and neither placeable, Y100 waits, then both
    // go to the unresolved list in the order typed; Y200 doesn't start waiting itself.
    if (airway_) unresolved_.push_back(std::move(*airway_));
    airway_.reset();
    unresolved_.push_back(word);
  }

  // An airway left after the last word runs to the route's end.
  void finish(const std::optional<std::string>& end_code) {
    if (!airway_) return;
    const std::string airway = std::move(*airway_);
    airway_.reset();
    if (!end_code) {
      unresolved_.push_back(airway);
      return;
    }
    // The usual case: the known fixes hold the stretch from the last placed fix to the end
    // airport. The end itself is left out, as set_route adds the destination.
    if (previous_) {
      if (auto run = airway_stretch(known_, previous_->ident, *end_code, airway)) {
        fixes_.insert(fixes_.end(), run->begin(), run->end());
        return;
      }
    }
    // Otherwise the end is looked up as a fix on this airway, wherever the route has got to, and
    // the walk goes back over the neighbours on the same airway. With known fixes A (no airway),
    // B, C and the end all on Y1, it adds B and C.
    const auto end = std::find_if(known_.begin(), known_.end(),
                                  [&](const Fix& f) { return f.ident == *end_code && f.airway == airway; });
    if (end == known_.end()) {
      unresolved_.push_back(airway);
      return;
    }
    auto start = end;
    while (start != known_.begin() && std::prev(start)->airway == airway) --start;
    fixes_.insert(fixes_.end(), start, end);
  }

  std::vector<Fix> fixes_;
  std::vector<std::string> unresolved_;

 private:
  std::optional<Fix> place(const std::string& word) const {
    // Coordinates come first because they need no lookup, then the known fixes, and the airport
    // table last.
    if (auto at = route_coordinate(word)) {
      Fix fix;
      fix.ident = coordinate_ident(at->first, at->second);
      fix.lat = at->first;
      fix.lon = at->second;
      return fix;
    }
    const std::string_view ident = ident_part(word);
    if (const Fix* found = nearest_known(known_, ident, where(previous_))) {
      Fix fix = *found;
      // The copy may come from an end of another route. Here it is a point along the way, so these
      // two marks are cleared; its other fields, the airway among them, stay as they were.
      fix.airport = false;
      fix.here = false;
      return fix;
    }
    if (airport_like(ident)) {
      if (auto place = airports::airport_by_code(ident)) {
        Fix fix;
        fix.ident = place->code;
        fix.lat = place->latitude;
        fix.lon = place->longitude;
        return fix;
      }
    }
    return std::nullopt;
  }

  void placed(Fix fix) {
    if (airway_) {
      std::optional<std::vector<Fix>> run;
      // previous_ is still the fix before the airway here, which is why it is replaced further
      // down. An empty run counts as success: the two fixes are neighbours on the airway and
      // nothing lies between them.
      if (previous_) run = airway_stretch(known_, previous_->ident, fix.ident, *airway_);
      if (run) {
        fixes_.insert(fixes_.end(), run->begin(), run->end());
      } else {
        unresolved_.push_back(*airway_);
      }
      airway_.reset();
    }
    // Taken before the fix is moved into the list, since the move may leave its ident empty.
    previous_ = Point{fix.ident, {fix.lat, fix.lon}};
    fixes_.push_back(std::move(fix));
  }

  const std::vector<Fix>& known_;
  std::optional<Point> previous_;
  std::optional<std::string> airway_;
};

std::optional<std::string> code_of(const std::optional<Place>& place) {
  return place ? std::optional(place->code) : std::nullopt;
}

}  // namespace

std::string route_text(std::string_view text) {
  const std::string trimmed = text::trim_text(text);
  if (trimmed.size() <= kMaxRouteBytes) return trimmed;
  const auto starts_char = [&](std::size_t i) {
    return (static_cast<unsigned char>(trimmed[i]) & 0xC0) != 0x80;
  };
  // The text is longer than the limit, so the byte at the cut exists. Bytes of the form 10xxxxxx
  // continue a UTF-8 character, so the cut moves back to the start of one.
  std::size_t cut = kMaxRouteBytes;
  while (cut > 0 && !starts_char(cut)) --cut;
  // White space right at the cut means the last word is whole. Otherwise the cut goes back to the
  // last white space before it; a single word of 2500 bytes has none and leaves an empty text.
  if (white_space_at(trimmed, cut) == 0) {
    std::size_t last_space = std::string::npos;
    for (std::size_t i = 0; i < cut;) {
      const std::size_t n = white_space_at(trimmed, i);
      if (n > 0) last_space = i;
      i += n > 0 ? n : 1;
    }
    cut = last_space == std::string::npos ? 0 : last_space;
  }
  return text::trim_text(std::string_view(trimmed).substr(0, cut));
}

// K, M or N with three or four digits, then A, F, M or S with three or four digits. The shortest
// is eight bytes, "M082F350"; "N0450F350" passes with four digits and then three.
bool is_speed_level(std::string_view w) {
  const auto digits = [&](std::size_t& i) {
    const std::size_t start = i;
    while (i < w.size() && is_digit(w[i])) ++i;
    return i - start == 3 || i - start == 4;
  };
  if (w.size() < 8 || (w[0] != 'K' && w[0] != 'M' && w[0] != 'N')) return false;
  std::size_t i = 1;
  if (!digits(i) || i >= w.size()) return false;
  if (w[i] != 'A' && w[i] != 'F' && w[i] != 'M' && w[i] != 'S') return false;
  ++i;
  return digits(i) && i == w.size();
}

std::vector<std::string> route_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    if (const std::size_t n = white_space_at(text, i)) {
      i += n;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && white_space_at(text, end) == 0) ++end;
    std::string word = text::upper_text(text.substr(i, end - i));
    // Tested after upper-casing, so "dct" and "n0450f350" are left out too.
    if (word != "DCT" && !is_speed_level(word)) words.push_back(std::move(word));
    i = end;
  }
  return words;
}

bool airport_like(std::string_view code) {
  return (code.size() >= 4 && code.size() <= 8) || (!code.empty() && code.size() <= 3 && has_digit(code));
}

std::optional<EndWord> route_end_word(std::string_view word, const std::optional<std::string>& end_code) {
  const std::size_t slash = word.find('/');
  const std::string_view code = word.substr(0, slash);
  std::string_view rest = slash == std::string_view::npos ? std::string_view() : word.substr(slash + 1);
  // When the plan already has this end, no other airport's code will do; without one, an airport
  // of the table may name it.
  if (end_code) {
    if (code != *end_code) return std::nullopt;
  } else if (!airport_like(code) || !airports::airport_by_code(code)) {
    return std::nullopt;
  }
  EndWord end{std::string(code), std::nullopt};
  // "NZWN/34" and "NZWN/RW34" both give runway 34. A tail that isn't two digits with an optional
  // C, L or R leaves the runway empty, but the word still names the end.
  if (rest.starts_with("RW")) rest.remove_prefix(2);
  const bool two_digits = rest.size() >= 2 && is_digit(rest[0]) && is_digit(rest[1]);
  if (two_digits &&
      (rest.size() == 2 || (rest.size() == 3 && (rest[2] == 'C' || rest[2] == 'L' || rest[2] == 'R'))))
    end.runway = std::string(rest);
  return end;
}

std::optional<double> coordinate_angle(std::string_view digits, std::size_t n) {
  if (!std::all_of(digits.begin(), digits.end(), is_digit)) return std::nullopt;
  // This also refuses an empty text, which passes the digit test above, and keeps the reads below
  // within the digits.
  if (digits.size() != n && digits.size() != n + 2 && digits.size() != n + 4) return std::nullopt;
  const auto number = [&](std::size_t at, std::size_t count) {
    double v = 0;
    for (char c : digits.substr(at, count)) v = v * 10 + (c - '0');
    return v;
  };
  const double degrees = number(0, n);
  const double minutes = digits.size() > n ? number(n, 2) : 0;
  const double seconds = digits.size() > n + 2 ? number(n + 2, 2) : 0;
  if (minutes >= 60 || seconds >= 60) return std::nullopt;
  // "4030" with n = 2 gives 40 + 30/60 = 40.5, and "17512" with n = 3 gives 175 + 12/60 = 175.2.
  return degrees + minutes / 60 + seconds / 3600;
}

std::optional<std::pair<double, double>> route_coordinate(std::string_view word) {
  std::optional<double> lat;
  std::optional<double> lon;
  if (const std::size_t split = word.find_first_of("/,"); split != std::string_view::npos) {
    lat = decimal(word.substr(0, split));
    lon = decimal(word.substr(split + 1));
  } else {
    const std::size_t ns = word.find_first_of("NS");
    if (ns == std::string_view::npos) return std::nullopt;
    const std::string_view after = word.substr(ns + 1);
    const std::size_t ew = after.find_first_of("EW");
    // The longitude's letter must end the word. "4030S17512E" splits into 4030, S, 17512 and E,
    // giving -40.5 and 175.2.
    if (ew == std::string_view::npos || ew + 1 != after.size()) return std::nullopt;
    lat = coordinate_angle(word.substr(0, ns), 2);
    lon = coordinate_angle(after.substr(0, ew), 3);
    if (lat && word[ns] == 'S') lat = -*lat;
    if (lon && after[ew] == 'W') lon = -*lon;
  }
  // The finite test is needed beside the ranges: a not-a-number value compares false with 90 and
  // 180 and would pass them.
  if (!lat || !lon || !std::isfinite(*lat) || !std::isfinite(*lon) || std::abs(*lat) > 90 ||
      std::abs(*lon) > 180)
    return std::nullopt;
  return std::pair{*lat, *lon};
}

std::string coordinate_ident(double lat, double lon) {
  // Rounds the whole angle to minutes before splitting it, so 39.9999 becomes 2400 minutes and
  // reads 4000, never 39 degrees and 60 minutes.
  const auto minutes = [](double v) {
    return static_cast<std::uint64_t>(std::clamp(std::round(std::abs(v) * 60), 0.0, 4294967295.0));
  };
  const std::uint64_t a = minutes(lat);
  const std::uint64_t b = minutes(lon);
  return fmt::format("{:02}{:02}{}{:03}{:02}{}", a / 60, a % 60, lat < 0 ? 'S' : 'N', b / 60, b % 60,
                     lon < 0 ? 'W' : 'E');
}

std::optional<std::vector<Fix>> airway_stretch(const std::vector<Fix>& known, std::string_view from,
                                               std::string_view to, std::string_view airway) {
  const auto f = std::find_if(known.begin(), known.end(), [&](const Fix& x) { return x.ident == from; });
  if (f == known.end() || std::next(f) == known.end()) return std::nullopt;
  const auto t = std::find_if(std::next(f), known.end(), [&](const Fix& x) { return x.ident == to; });
  if (t == known.end()) return std::nullopt;
  // The airway of `from` isn't looked at, but that of `to` is: a fix's airway is taken as the one
  // leading to it.
  for (auto it = std::next(f); it != std::next(t); ++it) {
    if (!it->airway || *it->airway != airway) return std::nullopt;
  }
  return std::vector<Fix>(std::next(f), t);
}

std::vector<Fix> known_fixes(const std::optional<OfpSummary>& simbrief, const FlightPlan& plan) {
  std::vector<Fix> known;
  if (simbrief) known = simbrief->fixes;
  known.insert(known.end(), plan.fixes.begin(), plan.fixes.end());
  return known;
}

// The pointer is into `known`, so it holds only while that list is left unchanged.
const Fix* nearest_known(const std::vector<Fix>& known, std::string_view ident,
                         const std::optional<LatLon>& from) {
  const Fix* best = nullptr;
  double best_nm = 0;
  for (const Fix& fix : known) {
    if (fix.ident != ident) continue;
    if (!from) return &fix;
    const double nm = great_circle_nm(from->lat, from->lon, fix.lat, fix.lon);
    if (!best || nm < best_nm) {
      best = &fix;
      best_nm = nm;
    }
  }
  return best;
}

std::vector<std::string> set_route(PlansContent& plans, FlightPlan plan, std::string_view typed,
                                   const std::vector<Fix>& known) {
  // The undo step and the paused fixes are taken from the old route, before anything below changes
  // the plan.
  SavedRoute saved = SavedRoute::of(plan);
  const auto paused = paused_fixes(plan.fixes);
  const std::string kept = route_text(typed);
  std::vector<std::string> words = route_words(kept);

  std::optional<EndWord> origin_word;
  std::optional<EndWord> destination_word;
  // The origin's word is removed before the last word is looked at, so a single word can't name
  // both ends.
  if (!words.empty()) {
    origin_word = route_end_word(words.front(), code_of(plan.origin));
    if (origin_word) words.erase(words.begin());
  }
  if (!words.empty()) {
    destination_word = route_end_word(words.back(), code_of(plan.destination));
    if (destination_word) words.pop_back();
  }

  std::optional<std::string> start_code = code_of(plan.origin);
  if (!start_code && origin_word) start_code = origin_word->code;
  Placing placing(known, airport_point(start_code));
  for (const std::string& word : words) placing.word(word);
  std::optional<std::string> end_code = code_of(plan.destination);
  if (!end_code && destination_word) end_code = destination_word->code;
  placing.finish(end_code);

  if (!plan.origin && origin_word) plan.origin = airports::airport_by_code(origin_word->code);
  if (!plan.destination && destination_word)
    plan.destination = airports::airport_by_code(destination_word->code);
  if (origin_word && origin_word->runway) plan.originRunway = origin_word->runway;
  if (destination_word && destination_word->runway) plan.destinationRunway = destination_word->runway;

  // The placed fixes leave out the two end airports, which are put around them here; distances are
  // measured once the list is complete.
  plan.fixes.clear();
  if (plan.origin) plan.fixes.push_back(airport_fix(*plan.origin));
  plan.fixes.insert(plan.fixes.end(), placing.fixes_.begin(), placing.fixes_.end());
  if (plan.destination) plan.fixes.push_back(airport_fix(*plan.destination));
  measure(plan.fixes);

  plan.route = kept.empty() ? std::nullopt : std::optional(kept);
  plan.unresolved = std::move(placing.unresolved_);
  // These values went with the replaced route and don't describe the new one.
  plan.topOfDescent.reset();
  plan.enrouteS.reset();
  plan.ofp.reset();
  plan.file.reset();
  ++plan.revision;

  auto lost = carry_pauses(plan.fixes, paused);
  // Must come before set_plan, which takes the plan by move.
  Plans::remember_route(plans, plan, std::move(saved));
  Plans::set_plan(plans, std::move(plan));
  return lost;
}

app::Result<> set_route_task(app::App& app, const std::string& text) {
  std::lock_guard command(plan_command_lock());
  // The Store is copied before Plans is locked, to keep the lock order.
  const state::State state = app.state<state::Store>().snapshot();
  auto held = app.state<Plans>().lock();
  FlightPlan plan = Plans::plan_to_edit(*held, state);
  // Built before the plan is moved into set_route, because it copies the plan's present fixes.
  const auto known = known_fixes(OfpSummary::from_value(state.simbrief.plan, *state.simbrief.route), plan);
  const auto lost = set_route(*held, std::move(plan), text, known);
  // publish takes the Plans lock itself, and a std::mutex locked twice by one thread would hang.
  // The command lock stays held, so no other plan command comes in between.
  held.release();
  Plans::publish(app);
  say_pause(app, lost);
  return {};
}

}  // namespace tbn::plan
