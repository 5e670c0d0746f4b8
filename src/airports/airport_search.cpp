/*
 * Finds airports by typed text and builds the JSON of the map's airport marks, both from the
 * embedded tables. AirportSearch lower-cases the searched fields once, then each search scans the
 * entries and keeps a short sorted list of the best. Marks are filtered by size and square first,
 * and only large and medium ones get a rank, from their airlines and longest runway. The marks
 * answer checks its filter, builds the text, and then gives back the memory used on the way.
 */
#include "airports/airport_search.h"

#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "airports/airports.h"
#include "airports/neighbours.h"
#include "core/text.h"
#include "core/text_table.h"

namespace tbn::airports {
namespace {

constexpr std::size_t kMostFound = 8;
constexpr double kLongestKept = 99'999;
// Caps the airlines so that the rank fits 32 bits: 100,000 * 20,000 + 19,999 is 2,000,019,999,
// below the limit of 4,294,967,295.
constexpr std::uint32_t kAirlinesCounted = 100'000;
constexpr std::uint32_t kLengthInRank = 19'999;
// One more than the greatest length in a rank, so a single extra airline outweighs any difference
// in runway length.
constexpr std::uint32_t kRankPerAirline = 20'000;

std::uint8_t size_class(std::string_view size) {
  if (size == "L") return 0;
  if (size == "M") return 1;
  // Anything but L and M counts as small, an empty field included.
  return 2;
}

enum class Found { no, inside, word };

// Where the query stands in the text: at the start of the text or of one of its words (cut at space,
// "-" and "/"), anywhere else, or nowhere. A query holding a cut can only begin the whole text.
Found found_in(std::string_view text, std::string_view query, bool query_has_cuts) {
  std::size_t at = text.find(query);
  if (at == std::string_view::npos) return Found::no;
  if (at == 0) return Found::word;
  if (query_has_cuts) return Found::inside;
  // The first hit may lie inside a word while a later one begins a word: "ork" in "york-ork" is
  // first found at 1, then after the hyphen. The search starts past 0, so there is a character
  // before each hit.
  for (; at != std::string_view::npos; at = text.find(query, at + 1)) {
    const char before = text[at - 1];
    if (before == ' ' || before == '-' || before == '/') return Found::word;
  }
  return Found::inside;
}

struct Hit {
  // Compared from left to right and smaller is better, so size matters only within one kind, and
  // code length only within one size.
  std::array<std::size_t, 3> key;  // kind, size rank, code length
  std::size_t entry;
};

}  // namespace

AirportSearch::AirportSearch(std::string_view airports) {
  for_each_line(airports, [&](std::string_view line) {
    const auto fields = split_fields(line);
    // Code, IATA code and size are required; name and town may be missing from the end of the row.
    if (fields.size() < 3) return;
    Entry& entry = entries_.emplace_back();
    // The other fields are lower-cased for matching, so the line is kept for search to build its
    // results from.
    entry.line = line;
    entry.code = text::lower_text(fields[0]);
    entry.iata = text::lower_text(fields[1]);
    entry.size_rank = size_class(fields[2]);
    if (fields.size() > 5) entry.name = text::lower_text(fields[5]);
    if (fields.size() > 6) entry.town = text::lower_text(fields[6]);
  });
}

std::vector<FoundAirport> AirportSearch::search(std::string_view typed) const {
  const std::string query = text::lower_text(text::trim_text(typed));
  std::vector<FoundAirport> found;
  if (query.empty()) return found;
  // One or two bytes would turn up inside far too many names, so short queries match only codes
  // and the starts of words.
  const bool containing = query.size() >= 3;
  const bool has_cuts = query.find_first_of(" -/") != std::string::npos;
  // The best hits so far, best first; a later line only displaces one with a greater key, as a
  // stable sort of every hit would keep them.
  std::vector<Hit> best;
  // Room for one more than is kept, since a new hit goes in before the last one drops out.
  best.reserve(kMostFound + 1);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    std::size_t kind = 0;
    // The kinds run from best to worst: 0 the exact code, 1 the exact IATA code, 2 the start of
    // the code, 3 the start of a word in name or town, 4 anywhere inside them.
    if (e.code == query) {
      kind = 0;
    } else if (e.iata == query) {
      kind = 1;
    } else if (e.code.starts_with(query)) {
      kind = 2;
    } else if (!e.name) {
      // A row without a name field has no town field either, as the town comes after it.
      continue;
    } else {
      const Found in_name = found_in(*e.name, query, has_cuts);
      const Found in_town = e.town ? found_in(*e.town, query, has_cuts) : Found::no;
      if (in_name == Found::word || in_town == Found::word) {
        kind = 3;
      } else if (containing && (in_name == Found::inside || in_town == Found::inside)) {
        kind = 4;
      } else {
        continue;
      }
    }
    const Hit hit{{kind, e.size_rank, e.code.size()}, i};
    // With a full list ending in {3, 1, 4}, another {3, 1, 4} is skipped, while {3, 0, 4} goes in
    // and pushes the last one out.
    if (best.size() == kMostFound && !(hit.key < best.back().key)) continue;
    // upper_bound places a hit after those with an equal key, which keeps the table's order among
    // them.
    const auto at = std::upper_bound(best.begin(), best.end(), hit,
                                     [](const Hit& a, const Hit& b) { return a.key < b.key; });
    best.insert(at, hit);
    if (best.size() > kMostFound) best.pop_back();
  }
  for (const Hit& hit : best) {
    auto place = place_from_row(entries_[hit.entry].line);
    // Rows are parsed only after the best are chosen, so one that can't be read shortens the
    // answer and no other hit takes its place.
    if (!place) continue;
    found.push_back(
        {std::move(place->code), std::move(place->iata), std::move(place->name), std::move(place->town)});
  }
  return found;
}

std::vector<FoundAirport> search_airports(std::string_view query) {
  // Built on the first search and kept for the rest of the run; the language makes this first
  // build safe across threads.
  static const AirportSearch embedded(airport_table_text());
  return embedded.search(query);
}

std::size_t mark_square(double latitude, double longitude) {
  constexpr double kDegrees = 10;
  constexpr double kAcross = 36;
  // The page's sums in its order (JavaScript's % is fmod), so that both put a mark in one square.
  const double x = std::fmod(std::fmod(std::floor((longitude + 180) / kDegrees), kAcross) + kAcross, kAcross);
  // The clamp puts the north pole in the top row, 17, instead of a row 18 that doesn't exist.
  // Longitude wraps instead, so 180 falls in the same column as -180.
  const double y = std::floor((std::max(-90.0, std::min(89.999, latitude)) + 90) / kDegrees);
  return static_cast<std::size_t>(y * kAcross + x);
}

app::Result<MarkFilter> MarkFilter::from(const std::optional<std::vector<std::uint64_t>>& sizes,
                                         const std::optional<std::vector<std::uint64_t>>& squares) {
  MarkFilter filter;
  if (sizes) {
    // Cleared first, so that only the listed sizes pass. An empty list therefore passes none,
    // unlike a missing one, which leaves the filter's default.
    filter.sizes_.reset();
    for (const std::uint64_t size : *sizes) {
      if (size >= kMarkSizes)
        return app::Failure(
            fmt::format("there is no mark size {}: they are 0 (large), 1 (medium) and 2 (small)", size));
      filter.sizes_.set(size);
    }
  }
  if (squares) {
    // An empty list of squares passes no mark, while a missing one sets no limit by place.
    filter.squares_.emplace();
    for (const std::uint64_t square : *squares) {
      if (square >= kMarkSquares)
        return app::Failure(
            fmt::format("there is no square {} of the world: they are 0 to {}", square, kMarkSquares - 1));
      filter.squares_->set(square);
    }
  }
  return filter;
}

bool MarkFilter::wants(std::uint8_t size, double latitude, double longitude) const {
  if (size >= kMarkSizes || !sizes_[size]) return false;
  if (!squares_) return true;
  // The finite tests must come first, because mark_square can't turn a NaN or an infinity into an
  // index.
  return std::isfinite(latitude) && std::isfinite(longitude) && (*squares_)[mark_square(latitude, longitude)];
}

std::vector<AirportMark> build_airport_marks(std::string_view airports, std::string_view runways,
                                             const std::function<std::size_t(std::string_view)>& airlines,
                                             const MarkFilter& filter) {
  std::vector<AirportMark> marks;
  for_each_line(airports, [&](std::string_view line) {
    const auto fields = split_fields(line);
    if (fields.size() < 5) return;
    const auto latitude = read_number(fields[3]);
    const auto longitude = read_number(fields[4]);
    if (!latitude || !longitude) return;
    const std::uint8_t size = size_class(fields[2]);
    // Filtered before the mark is made, so unwanted rows cost no strings.
    if (!filter.wants(size, *latitude, *longitude)) return;
    AirportMark& mark = marks.emplace_back();
    mark.code = std::string(fields[0]);
    if (!fields[1].empty()) mark.iata = std::string(fields[1]);
    mark.size = size;
    mark.latitude = *latitude;
    mark.longitude = *longitude;
    // Small marks go without a name, and the loops below give them no rank.
    if (size == 2) return;
    if (fields.size() > 5 && !fields[5].empty()) mark.name = std::string(fields[5]);
  });

  // The runways are read only for the marks that are ranked: no small one is.
  std::unordered_map<std::string_view, std::uint32_t> longest_runways;
  // The keys are views into the marks' own code strings, so the vector must not grow or be
  // reordered while this map is in use.
  for (const AirportMark& mark : marks)
    if (mark.size != 2) longest_runways.try_emplace(mark.code, 0);
  if (longest_runways.empty()) return marks;
  for_each_line(runways, [&](std::string_view line) {
    const auto fields = split_fields(line);
    if (fields.size() < 2) return;
    const auto runway = longest_runways.find(fields[0]);
    if (runway == longest_runways.end()) return;
    const auto length = read_number(fields[1]);
    // Written as a negation so that a NaN is refused along with zero and negative lengths.
    if (!length || !(*length > 0)) return;
    // Capped before the cast, as converting a double too large for the integer type is undefined.
    const auto kept = static_cast<std::uint32_t>(std::min(std::round(*length), kLongestKept));
    // An airport can have several runway rows, and the longest decides.
    runway->second = std::max(runway->second, kept);
  });
  for (AirportMark& mark : marks) {
    if (mark.size == 2) continue;
    const std::uint32_t longest = longest_runways.at(mark.code);
    const auto counted =
        static_cast<std::uint32_t>(std::min<std::size_t>(airlines(mark.code), kAirlinesCounted));
    // 12 airlines and 12,000 ft give 252,000, ahead of 11 airlines with the longest runway that
    // counts, 239,999.
    mark.rank = counted * kRankPerAirline + std::min(longest, kLengthInRank);
  }
  return marks;
}

std::vector<AirportMark> airport_marks(const MarkFilter& filter) {
  // Counted at the first large or medium mark: an ask for small ones alone needs no routes.
  std::optional<std::unordered_map<std::string_view, std::size_t>> airlines;
  const auto airlines_from = [&airlines](std::string_view code) {
    if (!airlines) airlines = airlines_by_airport();
    const auto it = airlines->find(code);
    // An airport missing from the counts has no airlines, so its rank rests on runway length
    // alone.
    return it == airlines->end() ? std::size_t{0} : it->second;
  };
  return build_airport_marks(airport_table_text(), runway_table_text(), airlines_from, filter);
}

std::string airport_marks_json(const std::vector<AirportMark>& marks) {
  std::string out;
  out.reserve(128);
  rec::Writer w(out);
  const auto optional_text = [&w](const std::optional<std::string>& text) {
    if (text) {
      w.string(*text);
    } else {
      w.null();
    }
  };
  w.begin_array();
  for (const AirportMark& mark : marks) {
    // Each mark is an array read by position, so a missing IATA code or name is written as null to
    // keep the later values in their places.
    w.begin_array();
    w.string(mark.code);
    optional_text(mark.iata);
    w.unsigned_integer(mark.size);
    w.real(mark.latitude);
    w.real(mark.longitude);
    optional_text(mark.name);
    w.unsigned_integer(mark.rank);
    w.end_array();
  }
  w.end_array();
  return out;
}

std::string embedded_airport_marks_json(const MarkFilter& filter) {
  // The list of marks is a temporary that dies at the end of this statement, so its memory is
  // already free when the trim below runs.
  std::string json = airport_marks_json(airport_marks(filter));
  // The marks' pages would otherwise stay with this thread's allocator for the rest of the run,
  // and the tables they were read from in the program's memory.
  ::malloc_trim(0);
  for (std::string_view table : {airport_table_text(), runway_table_text(), route_network_text()})
    unmap_embedded_pages(table);
  return json;
}

app::Result<app::JsonText> airport_marks_answer(const std::optional<std::vector<std::uint64_t>>& sizes,
                                                const std::optional<std::vector<std::uint64_t>>& squares) {
  app::Result<MarkFilter> filter = MarkFilter::from(sizes, squares);
  // A size or square out of range ends here with its sentence, before any table is read.
  if (!filter.ok()) return app::Failure(filter.sentence());
  return app::JsonText{embedded_airport_marks_json(filter.value())};
}

void register_search_commands(app::Commands& commands) {
  commands.async("find_airports", {"query"},
                 [](std::string query) -> boost::asio::awaitable<std::vector<FoundAirport>> {
                   co_return search_airports(query);
                 });
  commands.async(
      "airport_marks", {"sizes", "squares"},
      [](std::optional<std::vector<std::uint64_t>> sizes, std::optional<std::vector<std::uint64_t>> squares)
          -> boost::asio::awaitable<app::Result<app::JsonText>> {
        co_return airport_marks_answer(sizes, squares);
      });
}

}  // namespace tbn::airports
