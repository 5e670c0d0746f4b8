#include "airports/airport_search.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "airports/airports.h"
#include "briefing/routes.h"
#include "core/text.h"
#include "core/text_table.h"

namespace tbn::airports {
namespace {

constexpr std::size_t kMostFound = 8;
constexpr double kLongestKept = 99'999;
constexpr std::uint32_t kAirlinesCounted = 100'000;
constexpr std::uint32_t kLengthInRank = 19'999;
constexpr std::uint32_t kRankPerAirline = 20'000;

std::uint8_t size_class(std::string_view size) {
  if (size == "L") return 0;
  if (size == "M") return 1;
  return 2;
}

// The text, or one of its words (cut at space, "-" and "/"), begins with the query.
bool word_begins(std::string_view text, std::string_view query) {
  if (text.starts_with(query)) return true;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t cut = text.find_first_of(" -/", start);
    const std::string_view word = text.substr(start, cut == std::string_view::npos ? cut : cut - start);
    if (word.starts_with(query)) return true;
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  return false;
}

bool contains(const std::optional<std::string>& text, std::string_view query) {
  return text && text->find(query) != std::string::npos;
}

struct Hit {
  std::array<std::size_t, 3> key;  // kind, size rank, code length
  std::size_t entry;
};

}  // namespace

AirportSearch::AirportSearch(std::string_view airports) {
  for_each_line(airports, [&](std::string_view line) {
    const auto fields = split_fields(line);
    if (fields.size() < 3) return;
    Entry& entry = entries_.emplace_back();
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
  const bool containing = query.size() >= 3;
  // The best hits so far, best first; a later line only displaces one with a greater key, as a
  // stable sort of every hit would keep them.
  std::vector<Hit> best;
  best.reserve(kMostFound + 1);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    std::size_t kind = 0;
    if (e.code == query) {
      kind = 0;
    } else if (e.iata == query) {
      kind = 1;
    } else if (e.code.starts_with(query)) {
      kind = 2;
    } else if (!e.name) {
      continue;
    } else if (word_begins(*e.name, query) || (e.town && word_begins(*e.town, query))) {
      kind = 3;
    } else if (containing && (contains(e.name, query) || contains(e.town, query))) {
      kind = 4;
    } else {
      continue;
    }
    const Hit hit{{kind, e.size_rank, e.code.size()}, i};
    if (best.size() == kMostFound && !(hit.key < best.back().key)) continue;
    const auto at = std::upper_bound(best.begin(), best.end(), hit,
                                     [](const Hit& a, const Hit& b) { return a.key < b.key; });
    best.insert(at, hit);
    if (best.size() > kMostFound) best.pop_back();
  }
  for (const Hit& hit : best) {
    auto place = place_from_row(entries_[hit.entry].line);
    if (!place) continue;
    found.push_back(
        {std::move(place->code), std::move(place->iata), std::move(place->name), std::move(place->town)});
  }
  return found;
}

std::vector<FoundAirport> search_airports(std::string_view query) {
  static const AirportSearch embedded(airport_table_text());
  return embedded.search(query);
}

std::vector<AirportMark> build_airport_marks(std::string_view airports, std::string_view runways,
                                             std::size_t (*airlines)(std::string_view)) {
  std::map<std::string_view, double, std::less<>> longest_runways;
  for_each_line(runways, [&](std::string_view line) {
    const auto fields = split_fields(line);
    if (fields.size() < 2) return;
    const auto length = read_number(fields[1]);
    if (!length || !(*length > 0)) return;
    const double kept = std::min(std::round(*length), kLongestKept);
    auto [it, made] = longest_runways.try_emplace(fields[0], kept);
    if (!made) it->second = std::max(it->second, kept);
  });

  std::vector<AirportMark> marks;
  for_each_line(airports, [&](std::string_view line) {
    const auto fields = split_fields(line);
    if (fields.size() < 5) return;
    const auto latitude = read_number(fields[3]);
    const auto longitude = read_number(fields[4]);
    if (!latitude || !longitude) return;
    AirportMark& mark = marks.emplace_back();
    mark.code = std::string(fields[0]);
    if (!fields[1].empty()) mark.iata = std::string(fields[1]);
    mark.size = size_class(fields[2]);
    mark.latitude = *latitude;
    mark.longitude = *longitude;
    if (mark.size == 2) return;
    if (fields.size() > 5 && !fields[5].empty()) mark.name = std::string(fields[5]);
    const auto runway = longest_runways.find(fields[0]);
    const auto longest = runway == longest_runways.end() ? 0u : static_cast<std::uint32_t>(runway->second);
    const auto counted =
        static_cast<std::uint32_t>(std::min<std::size_t>(airlines(fields[0]), kAirlinesCounted));
    mark.rank = counted * kRankPerAirline + std::min(longest, kLengthInRank);
  });
  return marks;
}

const std::vector<AirportMark>& airport_marks() {
  static const std::vector<AirportMark> marks =
      build_airport_marks(airport_table_text(), runway_table_text(), &routes::airlines_flying_from);
  return marks;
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

void register_search_commands(app::Commands& commands) {
  commands.async("find_airports", {"query"},
                 [](std::string query) -> boost::asio::awaitable<std::vector<FoundAirport>> {
                   co_return search_airports(query);
                 });
  commands.async("airport_marks", []() -> boost::asio::awaitable<app::JsonText> {
    co_return app::JsonText{airport_marks_json(airport_marks())};
  });
}

}  // namespace tbn::airports
