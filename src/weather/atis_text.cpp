/*
 * Reads the runways in use out of an ATIS broadcast's free text. parse_atis brings the text to one
 * spelling, cuts it into sentences at full stops and into clauses at commas, and gives each clause
 * to a ClauseReader of its own. That reader collects the runways mentioned, then the words marking
 * arrival or departure, and finally settles which list a runway joins. A clause may hand its last
 * runway and side to the next in the same sentence, so clauses must be read in order. The
 * information letter is found separately, in the text as it came.
 */
#include "weather/atis_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>

#include "airports/airports.h"
#include "core/text.h"

namespace tbn::weather {
namespace {

using Words = std::vector<std::string>;

template <std::size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

constexpr std::array<std::string_view, 6> runway_words{"RWY", "RWYS", "RUNWAY", "RUNWAYS", "RY", "RYS"};
// Longest first, so that the longest prefix is the one taken off.
constexpr std::array<std::string_view, 6> runway_prefixes{"RUNWAYS", "RUNWAY", "RWYS", "RWY", "RYS", "RY"};
// These start a reading without a runway word and mark its runways as arrivals: ILS 27L is enough.
constexpr std::array<std::string_view, 8> approach_types{"ILS", "LOC", "VOR",  "GPS",
                                                         "LDA", "RNP", "RNAV", "VISUAL"};
// ILS is absent because word_side matches it by its beginning.
constexpr std::array<std::string_view, 21> arrival_words{
    "APP",    "LDG",     "ARR",     "APCH",     "APPS",     "LNDG",     "ARRS",
    "APCHS",  "LANDING", "ARRIVAL", "APPROACH", "ARRIVALS", "ARRIVING", "APPROACHES",
    "VISUAL", "LOC",     "VOR",     "GPS",      "LDA",      "RNP",      "RNAV"};
constexpr std::array<std::string_view, 10> departure_words{
    "DEP", "DEPS", "DEPG", "DEPTG", "DEPARTURE", "DEPARTURES", "DEPARTING", "TKOF", "TAKEOFF", "TAKEOFFS"};
constexpr std::array<std::string_view, 6> approach_words{"APP",   "APCH",     "APPS",
                                                         "APCHS", "APPROACH", "APPROACHES"};
// Passed over between the trigger and its first runway, as in RWY IN USE FOR LANDING 27L. Once a
// runway has been read, a word such as FOR ends the reading instead.
constexpr std::array<std::string_view, 20> skipped_before_first{
    "IN",      "IS",       "USE",      "FOR",       "ARR",        "DEP",       "ARE",
    "APP",     "APCH",     "APPS",     "APCHS",     "ACTIVE",     "ARRIVAL",   "LANDING",
    "TAKEOFF", "ARRIVALS", "APPROACH", "DEPARTURE", "DEPARTURES", "APPROACHES"};
constexpr std::array<std::string_view, 3> connectors{"&", "AND", "OR"};
// A number before one of these is a distance, so the 10 in 10 KM is not read as a runway.
constexpr std::array<std::string_view, 11> units{
    "M", "KM", "SM", "NM", "FT", "MILE", "MILES", "METERS", "METRES", "KILOMETERS", "KILOMETRES"};
// Directly before VIS these make it visibility rather than a visual approach.
constexpr std::array<std::string_view, 6> visibility_words{"TWR",     "SFC",       "TOWER",
                                                           "SURFACE", "PREVAILNG", "PREVAILING"};
// side_of steps over these between a runway and the marker behind it. The shorter list below
// serves general_statement, which checks side words by itself.
constexpr std::array<std::string_view, 13> fillers{"&",   "C",    "L",     "R",      "OR",     "IN",    "AND",
                                                   "USE", "LEFT", "RIGHT", "ACTIVE", "CENTER", "CENTRE"};
constexpr std::array<std::string_view, 6> general_words{"&", "OR", "IN", "AND", "USE", "ACTIVE"};
// One of these drops the runways of the reading whose stretch of words it stands in; see excluded.
constexpr std::array<std::string_view, 43> exclusion_words{
    "OTS",    "CLSD",         "CLOSED",    "INOP",      "U/S",          "UNSERVICEABLE", "TURN",    "TURNOFF",
    "HOLD",   "THRESHOLD",    "THR",       "PAPI",      "LIGHTS",       "LGTS",          "TWY",     "TAXIWAY",
    "TAXI",   "CRANE",        "CRANES",    "BRAKING",   "DELAY",        "DELAYS",        "WIP",     "WORK",
    "WORKS",  "CONSTRUCTION", "DISPLACED", "CONDITION", "CONTAMINATED", "SHORTENED",     "BTN",     "NOT",
    "UNAVBL", "UNAVAILABLE",  "INACTIVE",  "AVBL",      "AVAILABLE",    "RQST",          "REQUEST", "BIRD",
    "BIRDS",  "WS",           "WINDSHEAR"};

bool is_runway_word(std::string_view word) {
  return among(runway_words, word);
}

// RWY27L and the like: the designator written onto the runway word.
std::optional<std::string> attached_runway(std::string_view word) {
  for (auto prefix : runway_prefixes) {
    if (word.size() > prefix.size() && word.starts_with(prefix)) {
      // The first prefix that fits decides, even if what remains is no runway. RWYS27 must lose
      // RWYS, not RWY, to leave 27.
      return airports::split_runway_name(word.substr(prefix.size()));
    }
  }
  return std::nullopt;
}

// L, C or R for a side letter or side word.
std::optional<char> side_letter(std::string_view word) {
  if (word == "L" || word == "LEFT") return 'L';
  if (word == "R" || word == "RIGHT") return 'R';
  if (word == "C" || word == "CENTER" || word == "CENTRE") return 'C';
  return std::nullopt;
}

std::optional<char> spoken_side(std::string_view word) {
  // A single letter is not taken as part of a spoken runway. In TWO SEVEN L the digits give 27,
  // and reading joins the L afterwards.
  return word.size() > 1 ? side_letter(word) : std::nullopt;
}

std::optional<char> spoken_digit(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, char>, 14> digits{{{"ZERO", '0'},
                                                                             {"ONE", '1'},
                                                                             {"TWO", '2'},
                                                                             {"THREE", '3'},
                                                                             {"TREE", '3'},
                                                                             {"FOUR", '4'},
                                                                             {"FIVE", '5'},
                                                                             {"FIFE", '5'},
                                                                             {"SIX", '6'},
                                                                             {"SEVEN", '7'},
                                                                             {"EIGHT", '8'},
                                                                             {"NINE", '9'},
                                                                             {"NINER", '9'}}};
  for (const auto& [name, digit] : digits) {
    if (name == word) return digit;
  }
  return std::nullopt;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // Built in a separate string so that inserted text isn't searched again: the replacement for an
  // opening bracket contains that bracket, and replacing in place would find it without end.
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
    out.append(text, start, at - start);
    out += to;
  }
  out.append(text, start);
  text = std::move(out);
}

bool ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

std::string normalised(std::string_view text) {
  std::string out = text::upper_text(text);
  // The departure words are compared with single whole words, so the variants written as two words
  // or with a slash must become one before the text is split.
  replace_all(out, "TAKE-OFF", "TAKEOFF");
  replace_all(out, "TAKE OFF", "TAKEOFF");
  replace_all(out, "T/O", "TAKEOFF");
  for (std::size_t i = 1; i + 1 < out.size(); ++i) {
    // A point inside a number would otherwise end the sentence: 118.5 becomes 118P5.
    if (out[i] == '.' && ascii_digit(out[i - 1]) && ascii_digit(out[i + 1])) out[i] = 'P';
  }
  // A bracketed tag thereby opens a sentence of its own, which is what lets sentences recognise a
  // leading [RWY].
  replace_all(out, "[", ". [");
  return out;
}

struct Sentence {
  std::string_view text;
  bool runway_list = false;  // begins with [RWY]
};

// The sentences before the NOTAM part, which speaks of other days and is never read.
std::vector<Sentence> sentences(std::string_view text) {
  std::vector<Sentence> found;
  std::size_t start = 0;
  for (;;) {
    const std::size_t stop = text.find('.', start);
    const std::string_view piece = text.substr(start, stop == std::string_view::npos ? stop : stop - start);
    const auto words = text::white_space_words(piece);
    if (!words.empty()) {
      const std::string_view trimmed = piece.substr(piece.find(words.front()));
      std::string_view plain = trimmed;
      while (plain.starts_with('+')) plain.remove_prefix(1);
      // Leaves the loop rather than skipping the sentence, so a runway named anywhere after this
      // heading is not read either. Leading plus signs were taken off a copy of the view so that
      // they can't hide the heading.
      if (plain.starts_with("NOTAM") || plain.starts_with("NOTICE TO AIR")) break;
      // The piece is a view into the caller's text, which must outlive the list.
      found.push_back({piece, trimmed.starts_with("[RWY]")});
    }
    if (stop == std::string_view::npos) break;
    start = stop + 1;
  }
  return found;
}

Words sentence_words(std::string_view sentence) {
  std::string spaced;
  spaced.reserve(sentence.size());
  for (char c : sentence) {
    if (c == ',' || c == ';') {
      // Both marks become a word of their own, at which parse_atis ends a clause: 27L,27R gives
      // 27L, a comma and 27R.
      spaced += " , ";
    } else {
      spaced += c;
    }
  }
  Words words;
  constexpr std::string_view stripped = "()+:[]";
  for (auto& raw : text::white_space_words(spaced)) {
    std::string_view word(raw);
    // What follows an opening bracket inside a word is cut off, so 27L(CAT gives 27L. A word that
    // begins with the bracket becomes empty and is dropped below.
    word = word.substr(0, word.find('('));
    const auto first = word.find_first_not_of(stripped);
    if (first == std::string_view::npos) continue;
    word = word.substr(first, word.find_last_not_of(stripped) - first + 1);
    if (word.find('/') != std::string_view::npos) {
      Words parts;
      std::size_t at = 0;
      for (;;) {
        const std::size_t slash = word.find('/', at);
        parts.emplace_back(word.substr(at, slash == std::string_view::npos ? slash : slash - at));
        if (slash == std::string_view::npos) break;
        at = slash + 1;
      }
      // Split only when every part is a side word: ARR/DEP becomes ARR AND DEP, which find_markers
      // reads as both sides. U/S must stay whole to match the exclusion words.
      if (std::all_of(parts.begin(), parts.end(),
                      [](const auto& part) { return word_side(part).has_value(); })) {
        for (std::size_t i = 0; i < parts.size(); ++i) {
          if (i > 0) words.emplace_back("AND");
          words.push_back(std::move(parts[i]));
        }
        continue;
      }
    }
    words.emplace_back(word);
  }
  return words;
}

struct Mention {
  std::string designator;
  std::size_t first = 0;    // the designator's first word
  std::size_t trigger = 0;  // the word that started its reading
  std::size_t last = 0;     // its last word
  // Arrival when an approach type started the reading, otherwise empty. side_of uses it when no
  // marker applies.
  std::optional<Side> trigger_side;
};

// What a clause leaves for the next: its last runway that was not excluded, and that runway's side
// if one was settled.
struct Carried {
  std::string designator;
  std::optional<Side> side;
};

// Good for one clause, since read changes the words and fills both lists. Mentions must be read
// before markers, because whether a marker looks forward or back depends on where the runways
// stand. With something carried in, the clause must not be empty.
class ClauseReader {
 public:
  ClauseReader(Words words, bool approach_in_sentence, bool runway_list)
      : w_(std::move(words)), approach_in_sentence_(approach_in_sentence), runway_list_(runway_list) {}

  // Reads the clause into the lists; gives what the next clause may continue.
  std::optional<Carried> read(const std::optional<Carried>& carried, AtisKind kind, AtisRunways& out) {
    std::optional<Side> default_side;
    std::optional<std::size_t> reinserted;
    if (carried) {
      const std::string& first = w_.front();
      if (airports::split_runway_name(first) || spoken_runway(w_, 0) || first == "AND") {
        // Gives the continuation a trigger word. After LANDING RWY 27L, the clause 27R is read as
        // RWY 27R and takes over the arrival side.
        w_.insert(w_.begin(), "RWY");
        default_side = carried->side;
      } else if (side_letter(first)) {
        // A lone side letter needs the number from before: after 27L, the clause R is read as RWY
        // 27L R, which gives 27R. The repeated 27L was settled in its own clause, so it is erased
        // again below.
        w_.insert(w_.begin(), {"RWY", carried->designator});
        reinserted = 1;
        default_side = carried->side;
      } else if (first.starts_with("RWY") || first.starts_with("RY") || first.starts_with("RUNWAY")) {
        default_side = carried->side;
      }
    }
    read_mentions();
    if (reinserted) {
      std::erase_if(mentions_, [&](const Mention& m) {
        return m.designator == carried->designator && m.last == *reinserted;
      });
    }
    find_markers();
    const bool general = general_statement();

    std::optional<Carried> last_decided;
    for (const auto& mention : mentions_) {
      // An excluded runway is neither listed nor carried on.
      if (excluded(mention)) continue;
      std::optional<Side> side = side_of(mention);
      if (!side) side = default_side;
      bool arrival = false;
      bool departure = false;
      // The side comes from the clause's own words, else from the clause before. Failing both, a
      // general statement counts for both lists, and otherwise the broadcast's kind decides. A
      // combined broadcast then adds the runway to neither list.
      if (side) {
        arrival = *side != Side::Departure;
        departure = *side != Side::Arrival;
      } else if (general) {
        arrival = departure = true;
      } else {
        arrival = kind == AtisKind::Arrival;
        departure = kind == AtisKind::Departure;
      }
      if (arrival) add(out.arrivals, mention.designator);
      if (departure) add(out.departures, mention.designator);
      // Passes the double use on: after ACTIVE RWY 27L, the clause 27R WET is not general by
      // itself, yet 27R joins both lists.
      if (general && (!side || *side == Side::Both)) side = Side::Both;
      last_decided = Carried{mention.designator, side};
    }
    // Words after the last runway break the link. After RWY 27L WET, a clause of just 27R has no
    // trigger and is not read.
    if (!ends_with_designator()) return std::nullopt;
    return last_decided;
  }

 private:
  static void add(std::vector<std::string>& list, const std::string& designator) {
    if (std::find(list.begin(), list.end(), designator) == list.end()) list.push_back(designator);
  }

  bool approach_type(std::size_t i) const {
    if (among(approach_types, w_[i])) return true;
    if (w_[i] != "VIS") return false;
    if (i > 0 && among(visibility_words, w_[i - 1])) return false;
    if (approach_in_sentence_) return true;
    if (i + 1 >= w_.size()) return false;
    // Without an approach word in the sentence, VIS needs a designator of three characters behind
    // it: VIS 27L is an approach, while VIS 10 may be a visibility.
    const auto next = airports::split_runway_name(w_[i + 1]);
    return next && next->size() == 3;
  }

  bool runway_before(std::size_t i) const {
    return std::any_of(w_.begin(), w_.begin() + static_cast<std::ptrdiff_t>(i),
                       [](const std::string& word) { return is_runway_word(word) || attached_runway(word); });
  }

  void read_mentions() {
    std::size_t i = 0;
    while (i < w_.size()) {
      // A runway word, approach type or side word right after WIND starts no reading, because the
      // numbers there describe the wind.
      const bool after_wind = i > 0 && w_[i - 1] == "WIND";
      if (!after_wind && (is_runway_word(w_[i]) || attached_runway(w_[i]))) {
        i = reading(i, std::nullopt);
      } else if (!after_wind && approach_type(i)) {
        i = reading(i, Side::Arrival);
      } else if (!after_wind && word_side(w_[i]) && runway_before(i)) {
        i = reading(i, std::nullopt);
      } else {
        ++i;
      }
    }
  }

  // One reading from its trigger word; gives the first word it did not use.
  std::size_t reading(std::size_t trigger, std::optional<Side> trigger_side) {
    const std::size_t n = w_.size();
    bool read_one = false;
    // Number words count only once a separate runway word has been seen, here or before the first
    // designator: ILS RUNWAY TWO SEVEN is read, ILS TWO SEVEN is not.
    bool spoken_allowed = is_runway_word(w_[trigger]);
    if (auto designator = attached_runway(w_[trigger])) {
      mentions_.push_back({std::move(*designator), trigger, trigger, trigger, trigger_side});
      read_one = true;
    }
    std::size_t j = trigger + 1;
    while (j < n) {
      const std::string& word = w_[j];
      if (read_one) {
        if (auto letter = side_letter(word)) {
          Mention& last = mentions_.back();
          std::string joined = last.designator.substr(0, 2) + *letter;
          // A bare number is completed in place, so 27 L gives 27L. A designator that already has
          // its side yields a further runway with the same number: 27L AND R gives 27L and 27R.
          if (last.designator.size() == 2) {
            last.designator = std::move(joined);
            last.last = j;
          } else {
            mentions_.push_back({std::move(joined), j, trigger, j, trigger_side});
          }
          ++j;
          continue;
        }
      } else if (among(skipped_before_first, word) || is_runway_word(word)) {
        spoken_allowed = spoken_allowed || is_runway_word(word);
        ++j;
        continue;
      }
      if (among(connectors, word)) {
        ++j;
        continue;
      }
      if (read_one && is_runway_word(word)) break;
      auto designator = airports::split_runway_name(word);
      // A following unit, or a word with a slash as in 2 1/2 SM, makes the number a distance; the
      // reading then ends here.
      const bool distance =
          j + 1 < n && (among(units, w_[j + 1]) || w_[j + 1].find('/') != std::string::npos);
      if (designator && !distance) {
        mentions_.push_back({std::move(*designator), j, trigger, j, trigger_side});
        read_one = true;
        ++j;
        continue;
      }
      if (!spoken_allowed) break;
      auto spoken = spoken_runway(w_, j);
      if (!spoken) break;
      mentions_.push_back({std::move(spoken->first), j, trigger, j + spoken->second - 1, trigger_side});
      read_one = true;
      j += spoken->second;
    }
    return j;
  }

  // An after marker belongs to runways in front of it, as in RWY 27L FOR LANDING; a before marker
  // belongs to those behind it, as in LANDING RWY 27L.
  struct Marker {
    Side side;
    bool after;
    std::size_t at;  // an after marker's position; a before marker's last word
  };

  bool last_of_mention(std::size_t i) const {
    return std::any_of(mentions_.begin(), mentions_.end(), [&](const Mention& m) { return m.last == i; });
  }

  void find_markers() {
    const std::size_t n = w_.size();
    std::size_t k = 0;
    while (k < n) {
      const auto side = word_side(w_[k]);
      if (!side) {
        ++k;
        continue;
      }
      Marker marker{*side, false, k};
      std::size_t end = k;
      // Two side words joined by AND act as one marker, so LANDING AND DEPARTING RWY 27 counts for
      // both sides.
      if (k + 2 < n && w_[k + 1] == "AND") {
        if (const auto second = word_side(w_[k + 2])) {
          end = k + 2;
          if (*second != *side) marker.side = Side::Both;
        }
      }
      if (k > 0 && w_[k - 1] == "FOR") {
        // With FOR, the marker looks back unless the very next word ends a mention, as in FOR
        // LANDING 27L. Its position is then that of FOR, the word side_of reaches first.
        marker.after = !(end + 1 < n && last_of_mention(end + 1));
        marker.at = marker.after ? k - 1 : end;
      } else {
        // Without FOR, it looks back only when no runway ends behind it.
        marker.after =
            std::none_of(mentions_.begin(), mentions_.end(), [&](const Mention& m) { return end < m.last; });
        marker.at = marker.after ? k : end;
      }
      markers_.push_back(marker);
      k = end + 1;
    }
  }

  std::optional<Side> side_of(const Mention& mention) const {
    // Other runways are stepped over as well: in RWY 27L AND 27R FOR DEPARTURE, the search from
    // 27L passes AND and 27R and stops at FOR, so both depart. A marker found this way wins over
    // one standing before the runway.
    std::size_t p = mention.last + 1;
    while (p < w_.size() && (among(fillers, w_[p]) || last_of_mention(p))) ++p;
    for (const auto& marker : markers_) {
      if (marker.after && marker.at == p) return marker.side;
    }
    const Marker* nearest = nullptr;
    for (const auto& marker : markers_) {
      if (!marker.after && marker.at < mention.last && (!nearest || marker.at > nearest->at))
        nearest = &marker;
    }
    if (nearest) return nearest->side;
    return mention.trigger_side;
  }

  // Looks for an exclusion word from the reading's trigger up to the next trigger, so RWY 27L CLSD
  // RWY 27R drops just 27L. The first reading also owns the words before it, which covers CLOSED
  // RWY 27L. All runways of one reading are dropped together.
  bool excluded(const Mention& mention) const {
    std::size_t start = mention.trigger;
    std::size_t end = w_.size();
    bool first = true;
    for (const auto& other : mentions_) {
      if (other.trigger < mention.trigger) first = false;
      if (other.trigger > mention.trigger) end = std::min(end, other.trigger);
    }
    if (first) start = 0;
    return std::any_of(w_.begin() + static_cast<std::ptrdiff_t>(start),
                       w_.begin() + static_cast<std::ptrdiff_t>(end),
                       [](const std::string& word) { return among(exclusion_words, word); });
  }

  bool general_statement() const {
    if (runway_list_) return true;
    for (std::size_t i = 0; i < w_.size(); ++i) {
      if (w_[i] == "ACTIVE" || (w_[i] == "IN" && i + 1 < w_.size() && w_[i + 1] == "USE")) return true;
    }
    // Without such a phrase, the clause must consist of nothing but runways and joining words: RWY
    // 27L AND 27R is general, RWY 27L WET is not.
    for (std::size_t i = 0; i < w_.size(); ++i) {
      const bool in_designator = std::any_of(mentions_.begin(), mentions_.end(),
                                             [&](const Mention& m) { return m.first <= i && i <= m.last; });
      if (!is_runway_word(w_[i]) && !among(general_words, w_[i]) && !side_letter(w_[i]) && !in_designator &&
          !spoken_runway(w_, i)) {
        return false;
      }
    }
    return true;
  }

  bool ends_with_designator() const {
    std::size_t count = w_.size();
    const auto side_at = [&](std::size_t i) { return word_side(w_[i]).has_value(); };
    // A closing FOR LANDING, or FOR LANDING AND DEPARTURE, is left out of the count, so RWY 27L
    // FOR LANDING can still be continued by a clause of just 27R.
    if (count >= 2 && w_[count - 2] == "FOR" && side_at(count - 1)) {
      count -= 2;
    } else if (count >= 4 && w_[count - 4] == "FOR" && side_at(count - 3) && w_[count - 2] == "AND" &&
               side_at(count - 1)) {
      count -= 4;
    }
    return std::any_of(mentions_.begin(), mentions_.end(),
                       [&](const Mention& m) { return m.last + 1 == count; });
  }

  Words w_;
  bool approach_in_sentence_;
  bool runway_list_;
  std::vector<Mention> mentions_;
  std::vector<Marker> markers_;
};

}  // namespace

std::optional<Side> word_side(std::string_view word) {
  if (among(arrival_words, word) || word.starts_with("ILS")) return Side::Arrival;
  if (among(departure_words, word)) return Side::Departure;
  return std::nullopt;
}

std::optional<std::pair<std::string, std::size_t>> spoken_runway(std::span<const std::string> words,
                                                                 std::size_t at) {
  std::string text;
  std::size_t used = 0;
  // At most two digit words are taken, then a side word if one follows. TWO SEVEN LEFT gives 27L
  // with three words used, a count by which the caller moves on.
  while (used < 2 && at + used < words.size()) {
    const auto digit = spoken_digit(words[at + used]);
    if (!digit) break;
    text += *digit;
    ++used;
  }
  if (used == 0) return std::nullopt;
  if (at + used < words.size()) {
    if (const auto letter = spoken_side(words[at + used])) {
      text += *letter;
      ++used;
    }
  }
  auto designator = airports::split_runway_name(text);
  if (!designator) return std::nullopt;
  return std::pair{std::move(*designator), used};
}

AtisRunways parse_atis(std::string_view text, AtisKind kind) {
  AtisRunways out;
  // The sentences are views into this string, so it must stay alive for the whole loop.
  const std::string upper = normalised(text);
  for (const auto& sentence : sentences(upper)) {
    const Words words = sentence_words(sentence.text);
    // Judged over the whole sentence, since an approach word in one clause settles what VIS means
    // in another.
    const bool approach_in_sentence = std::any_of(
        words.begin(), words.end(), [](const std::string& word) { return among(approach_words, word); });
    // Starts empty for each sentence, so nothing is carried across a full stop.
    std::optional<Carried> carried;
    Words clause;
    const auto read_clause = [&] {
      if (clause.empty()) return;
      ClauseReader reader(std::move(clause), approach_in_sentence, sentence.runway_list);
      carried = reader.read(carried, kind, out);
      // The words were moved into the reader; clearing gives the vector a known state before it is
      // filled again.
      clause.clear();
    };
    for (const auto& word : words) {
      if (word == ",") {
        read_clause();
      } else {
        clause.push_back(word);
      }
    }
    read_clause();
  }
  return out;
}

std::optional<std::string> information_letter(std::string_view text) {
  const auto words = text::white_space_words(text);
  if (words.size() < 2) return std::nullopt;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] != "INFO" && words[i] != "INFORMATION") continue;
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const std::string& next = words[i + 1];
    const auto first = std::find_if(next.begin(), next.end(), letter);
    const auto last = std::find_if(next.rbegin(), next.rend(), letter).base();
    // Exactly one letter must remain once other characters are taken off both ends: (B) gives B,
    // while BRAVO gives nothing. Without a letter, first lies at the end and last at the
    // beginning, so the comparison fails.
    if (first < last && last - first == 1) return std::string(first, last);
    // The first INFO or INFORMATION that has a word after it decides; a later one isn't tried.
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tbn::weather
