/*
 * Turns a picked source into the JSON preview the page shows, and keeps what was gathered for the
 * import that follows. read_import_source drives the work: it takes the busy hold, opens and
 * gathers the source, loads the logbook's entries, has preview_view mark duplicates and held
 * flights and lay out the JSON, then stores the gathered data under the same token the JSON
 * carries. Each failure returns its sentence before anything is kept. The hold lasts for the whole
 * call, and one reading of the clock serves both gathering and preview.
 */
#include "transfer/import_preview.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "logbook/flight_time.h"
#include "logbook/logbook.h"
#include "transfer/flight_keys.h"
#include "transfer/import_state.h"

namespace tbn::transfer {
namespace {

constexpr std::string_view kModule = "import";

// An ASCII letter, or a letter from U+00AA up (the symbols and punctuation blocks left out).
bool has_letter(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
      ++i;
      continue;
    }
    // The lead byte gives the length of the UTF-8 sequence. A stray continuation byte counts as
    // length 1 with point 0, so it is stepped over as no letter.
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // The mask strips the length bits from the lead byte. For 0xC3 0xA9 it leaves 3, and the next
    // byte's low six bits make that 0xE9, "é", a letter.
    char32_t point = length == 1 ? 0 : c & (0x7F >> length);
    // The bound on i + k keeps text cut off inside a sequence from being read past its end.
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
      point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    // U+00D7 and U+00F7, the multiplication and division signs, sit among the Latin letters and
    // have to be named one by one.
    const bool symbol = point == 0xD7 || point == 0xF7 || (point >= 0x2000 && point < 0x2C00) ||
                        (point >= 0x3000 && point < 0x3040) || (point >= 0xE000 && point < 0xF900) ||
                        point >= 0x1F000;
    if (point >= 0xAA && !symbol && point != 0xAB && point != 0xBB && point != 0xB0 && point != 0xB1 &&
        point != 0xB4 && point != 0xB6 && point != 0xB7 && point != 0xB8 && point != 0xBF)
      return true;
    i += length;
  }
  return false;
}

// A missing value becomes null instead of dropping its key, so a row carries the same keys
// whatever is known of the flight.
nlohmann::ordered_json optional_json(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json optional_json(const std::optional<double>& number) {
  return number ? nlohmann::ordered_json(*number) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json row_json(const PreviewFlight& row) {
  return {{"n", row.n},
          {"started", row.started},
          {"dayOnly", row.dayOnly},
          {"from", optional_json(row.from)},
          {"to", optional_json(row.to)},
          {"callsign", optional_json(row.callsign)},
          {"aircraft", optional_json(row.aircraft)},
          {"registration", optional_json(row.registration)},
          {"airS", optional_json(row.airS)},
          {"distanceNm", optional_json(row.distanceNm)},
          {"points", row.points},
          {"shots", row.shots},
          {"duplicate", optional_json(row.duplicate)},
          {"duplicateRoute", optional_json(row.duplicateRoute)},
          {"held", optional_json(row.held)},
          {"chosen", row.chosen}};
}

// The clock in whole milliseconds, as digits: 1700000000.5 s gives "1700000000500". A time at or
// below zero gives "0", since casting a negative double to an unsigned integer is undefined.
std::string token_now(const Clock& clock) {
  const double ms = logbook::now_unix_seconds(clock) * 1000;
  return std::to_string(ms > 0 ? static_cast<std::uint64_t>(ms) : 0);
}

}  // namespace

std::optional<std::string> held_reason(const FlightRecord& record) {
  // A status with a letter in it decides alone: a completed flight is let through however short it
  // was. A status without one, such as "3", leaves the decision to the air time.
  if (record.status && has_letter(*record.status)) {
    std::string plain;
    // Case, spaces and punctuation are dropped before comparing, so "Completed" and "COMPLETED"
    // both pass, while "In Progress" is held with its original spelling in the reason.
    for (const char c : *record.status) {
      if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) plain += c;
      if (c >= 'A' && c <= 'Z') plain += static_cast<char>(c - 'A' + 'a');
    }
    if (plain.size() > 6 && plain.starts_with("complet")) return std::nullopt;
    return *record.status + " in Volanta";
  }
  std::optional<double> air;
  if (record.airS) {
    air = record.airS;
  } else if (record.takeoff && record.landing) {
    air = *record.landing - *record.takeoff;
  }
  if (!air) return std::nullopt;
  // A known distance of 1 or more overrides a short air time. Takeoff at 1000 and landing at 1020
  // give 20 s: held with a distance of 0.4 or none, let through with 5. Without any air time the
  // flight isn't held.
  if (*air < 30 && !(record.distanceNm && *record.distanceNm >= 1)) return "Under half a minute in the air";
  return std::nullopt;
}

std::string picked_file_text(const std::filesystem::path& path) {
  std::filesystem::path name = path.filename();
  // A path ending in a separator has an empty filename: "logs/" takes its name from the parent
  // path, "logs". A bare root has no relative part and stays empty.
  if (name.empty() && path.has_relative_path()) name = path.parent_path().filename();
  return text::lossy_utf8(name.string());
}

nlohmann::ordered_json preview_view(const std::string& token, const std::string& file,
                                    const Gathered& gathered, std::span<const logbook::Entry> entries,
                                    double now) {
  const std::span<const Candidate> candidates = gathered.candidates;
  const auto keys = logbook_keys<FlightKey>(entries, [](const logbook::Entry& e) { return entry_key(e); });
  // Marks are matched to candidates by position, so marks, routes and rows are all made in source
  // order, and sorting waits until the rows hold their own marks.
  const auto marks = duplicate_marks<FlightKey>(
      candidates, std::span(keys), [now](const Candidate& c) { return record_key(c, now); },
      [](const FlightKey& a, const FlightKey& b) { return keys_match(a, b); });
  const Routes routes = duplicate_routes(entries, marks);
  const HeldReason held = [](const Candidate& c) { return held_reason(c.record); };
  std::vector<PreviewFlight> rows = preview_rows(candidates, marks, routes, held, now);
  // Newest first, with rows of equal start left in source order. strong_order ranks every double,
  // NaN included, which keeps the comparison valid for the sort.
  std::stable_sort(rows.begin(), rows.end(), [](const PreviewFlight& a, const PreviewFlight& b) {
    return std::strong_order(a.started, b.started) > 0;
  });

  std::optional<double> first;
  std::optional<double> last;
  // Only starts above 0 count here, so first and last both stay null when no row has one.
  for (const double t : row_start_times(rows)) {
    first = first ? std::min(*first, t) : t;
    last = last ? std::max(*last, t) : t;
  }
  std::uint64_t duplicates = 0;
  nlohmann::ordered_json flights = nlohmann::ordered_json::array();
  for (const PreviewFlight& row : rows) {
    if (row.duplicate) ++duplicates;
    flights.push_back(row_json(row));
  }
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
  std::uint64_t links = 0;
  for (const Candidate& candidate : candidates) {
    count += candidate.shots.size();
    // Sizes are added per flight, so a picture tied to two flights counts twice in both count and
    // bytes. at() throws if a picture's number lies outside the source's entries.
    for (const std::size_t e : candidate.shots) bytes += gathered.entries.at(e).size;
    links += candidate.links;
  }
  return {{"token", token},
          {"file", file},
          {"source", gathered.source.value_or("csv")},
          {"flights", std::move(flights)},
          {"first", optional_json(first)},
          {"last", optional_json(last)},
          {"duplicates", duplicates},
          {"unread", gathered.unread},
          {"whys", gathered.whys},
          {"notes", gathered.notes},
          {"shots", {{"count", count}, {"bytes", bytes}, {"links", links}, {"unowned", gathered.unowned}}}};
}

app::Result<nlohmann::ordered_json> read_import_source(app::App& app, const std::filesystem::path& path) {
  Imports& imports = app.state<Imports>();
  const auto hold = BusyHold::take(imports);
  if (!hold) return app::Failure(std::string(busy_sentence));
  const std::string file = picked_file_text(path);
  ImportProgress progress("reading", file, app.clock(),
                          [&app](std::string_view event, std::string payload) {
                            app.shell().emit_all(event, std::move(payload));
                          });
  progress.report(0, 0);

  auto opened = open_picked_source(path);
  if (!opened.ok()) return app::Failure(opened.sentence());
  const PickedSource& source = opened.value();
  // The size is checked before gathering starts, so an oversized single file is refused without
  // its flights being read.
  if (source.kind == PickedSource::Kind::file && !source.entries.empty() &&
      source.entries.front().size > single_file_limit) {
    return app::Failure(fmt::format("it's {}, more than the {} a file read whole can be",
                                    size_words(source.entries.front().size), size_words(single_file_limit)));
  }
  const double now = logbook::now_unix_seconds(app.clock());
  auto gathered = gather_candidates(source, progress, imports.cancel, now);
  if (!gathered.ok()) return app::Failure(gathered.sentence());
  if (gathered.value().candidates.empty()) {
    std::string sentence = "there are no flights in it that can be read";
    // The first reason noted while gathering is added in brackets, to say more than that nothing
    // was found.
    if (!gathered.value().whys.empty()) sentence += " (" + gathered.value().whys.front() + ")";
    return app::Failure(sentence);
  }

  std::vector<logbook::Entry> entries;
  // Without a logbook the entries stay empty, and only repeats within the source itself can be
  // marked.
  if (auto* book = app.try_state<logbook::SharedLogbook>()) entries = logbook::Logbook::entries(*book);
  const std::string token = token_now(app.clock());
  nlohmann::ordered_json view = preview_view(token, file, gathered.value(), entries, now);
  log::info(kModule, "import: {} read: {} flights, {} already in, {} unread, {} screenshots", file,
            view["flights"].size(), view["duplicates"].get<std::uint64_t>(), gathered.value().unread,
            view["shots"]["count"].get<std::uint64_t>());
  // This has to come last: the gathered data is moved away here, and both the view and the log
  // line read it. A file whose stamp can't be had is kept with a default one.
  imports.keep({token, path, file, stamp_of(path).value_or(Stamp{}), std::move(gathered.value())});
  return view;
}

}  // namespace tbn::transfer
