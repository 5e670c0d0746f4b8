// Reading the runways in use out of an ATIS broadcast's free text: word rules over the upper-cased
// text, sentence by sentence and clause by clause. Every function here is pure.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tbn::weather {

// What one broadcast covers.
enum class AtisKind { Arrival, Departure, Combined };

// Which traffic a runway is named for.
enum class Side { Arrival, Departure, Both };

struct AtisRunways {
  std::vector<std::string> arrivals;
  std::vector<std::string> departures;
};

// The runways one broadcast says are in use, each list in order of first mention, without repeats.
AtisRunways parse_atis(std::string_view text, AtisKind kind);

// Arrival or Departure for a word that names that side (APP, LDG, ILS27, DEP, TAKEOFF ...).
std::optional<Side> word_side(std::string_view word);

// A runway spoken in words from `at` on: one or two digits, then maybe LEFT, RIGHT, CENTER or
// CENTRE. Gives the designator and the number of words it took.
std::optional<std::pair<std::string, std::size_t>> spoken_runway(std::span<const std::string> words,
                                                                 std::size_t at);

// The information letter named after the first INFO or INFORMATION, as it was written.
std::optional<std::string> information_letter(std::string_view text);

}  // namespace tbn::weather
