// The route as the pilot types it in one line ("NZWN/34 DCT 4030S17512E DCT NZAA"), placed offline:
// coordinates, fixes the program already knows, airports of the table, and airways only where the
// known fixes hold the stretch. Words that can't be placed are kept apart, never dropped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "plan/plan_state.h"

namespace tbn::plan {

// What a typed route keeps: trimmed, cut to 2000 bytes at a word.
std::string route_text(std::string_view text);
// The words to place: split at white space, upper-cased, DCT and speed/level groups left out.
std::vector<std::string> route_words(std::string_view text);
bool is_speed_level(std::string_view word);

// A word naming an end of the route, with the runway written after its slash.
struct EndWord {
  std::string code;
  std::optional<std::string> runway;
  friend bool operator==(const EndWord&, const EndWord&) = default;
};
std::optional<EndWord> route_end_word(std::string_view word, const std::optional<std::string>& end_code);

// Degrees from DD, DDMM or DDMMSS (n = 2) or DDD, DDDMM, DDDMMSS (n = 3).
std::optional<double> coordinate_angle(std::string_view digits, std::size_t n);
// A coordinate word ("4030S17512E", "51.5,-0.12", "51.5/-0.12"), in range.
std::optional<std::pair<double, double>> route_coordinate(std::string_view word);
// "5130N00007W": whole minutes, zero-padded.
std::string coordinate_ident(double lat, double lon);

// 4 to 8 bytes, or 1 to 3 with a digit: worth looking up in the airport table.
bool airport_like(std::string_view code);

// The known fixes strictly between the first `from` and the first `to` after it, when every fix
// after `from` up to `to` is on `airway`.
std::optional<std::vector<Fix>> airway_stretch(const std::vector<Fix>& known, std::string_view from,
                                               std::string_view to, std::string_view airway);
// SimBrief's fixes first, then the plan's: what a typed route or a plan file may reuse.
std::vector<Fix> known_fixes(const std::optional<OfpSummary>& simbrief, const FlightPlan& plan);
// The known fix with that ident nearest `from`; the first in the list on a tie or without `from`.
struct LatLon {
  double lat = 0;
  double lon = 0;
};
const Fix* nearest_known(const std::vector<Fix>& known, std::string_view ident,
                         const std::optional<LatLon>& from);

// Replaces the plan's route with the one typed and installs it (undo kept, plan.json written), the
// caller holding Plans. Gives the idents of the pauses the new route lost.
std::vector<std::string> set_route(PlansContent& plans, FlightPlan plan, std::string_view typed,
                                   const std::vector<Fix>& known);

// The command's work, under plan_command_lock.
app::Result<> set_route_task(app::App& app, const std::string& text);

}  // namespace tbn::plan
