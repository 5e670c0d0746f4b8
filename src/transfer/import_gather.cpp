/*
 * Entries are sorted into kinds, the aircraft lists are read into a fleet, each flight or CSV file
 * is turned into candidates, and pictures and airports are attached at the end. The fleet comes
 * first because the flight files are parsed with it; pictures wait because their index stores
 * candidate numbers. `kinds` runs parallel to the source's entries, so one index serves both. A
 * byte total carries over from the aircraft lists to the flight files. An unreadable flight file
 * or row is counted and passed over, while a cancel or a passed limit ends the whole run.
 */
#include "transfer/import_gather.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/helpers.h"
#include "transfer/import_text.h"

namespace tbn::transfer {
namespace {

// Distances in nautical miles: past the first, a record's own position outweighs the airport its
// code names; within the second, a nearby airport may stand for the position.
constexpr double kOwnPlaceNm = 30;
constexpr double kNearestNm = 5;
// Shorter ids are never indexed, so a short folder name or file prefix can't claim a picture
// through one.
constexpr std::size_t kIdMin = 6;

// References and entry names both pass through here before they are compared: "Shots\A.PNG" and
// "shots/a.png" become the same text. Only ASCII letters are lowered; other bytes stay as they
// are.
std::string normal_path(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '\\') c = '/';
  }
  return out;
}

// The result is a view into `path`, so the text behind it has to outlive it. A path ending in a
// slash gives an empty name.
std::string_view last_part(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view before_query(std::string_view text) { return text.substr(0, text.find_first_of("?#")); }

bool is_web_link(std::string_view normal) {
  return normal.starts_with("http://") || normal.starts_with("https://") || normal.starts_with("//");
}

// With `is_transparent` and std::equal_to<>, the tables can be searched by string_view without
// building a string for each lookup.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
// The earliest candidate under each key.
using Earliest = std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>>;

// try_emplace leaves an existing key alone, so "earliest" holds only because candidates are
// indexed in ascending order. Empty keys are dropped, since they would match names that have no
// such part.
void keep_earliest(Earliest& index, std::string key, std::size_t candidate) {
  if (!key.empty()) index.try_emplace(std::move(key), candidate);
}

std::optional<std::size_t> look_up(const Earliest& index, std::string_view key) {
  const auto found = index.find(key);
  if (found == index.end()) return std::nullopt;
  return found->second;
}

void keep_lower(std::optional<std::size_t>& best, std::optional<std::size_t> found) {
  if (found && (!best || *found < *best)) best = found;
}

// Each table maps a key to a candidate's position in the vector it was built from, so that vector
// must not be reordered while the index is in use.
struct PictureIndex {
  Earliest by_text;       // a plain reference's normalised text
  Earliest by_file;       // a plain reference's file name
  Earliest by_id;         // a flight id of six characters or more, lowered
  Earliest by_link_file;  // a web link's file name
  std::size_t longest_id = 0;
};

PictureIndex index_references(const std::vector<Candidate>& candidates) {
  PictureIndex index;
  std::size_t references = 0;
  for (const Candidate& candidate : candidates) references += candidate.record.pictures.size();
  index.by_text.reserve(references);
  index.by_file.reserve(references);
  index.by_id.reserve(candidates.size());
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    const FlightRecord& record = candidates[c].record;
    for (const std::string& ref : record.pictures) {
      const std::string normal = normal_path(ref);
      const std::string file(before_query(last_part(normal)));
      // Link names go in a table of their own because owner_of consults it only after everything
      // else has failed.
      if (is_web_link(normal)) {
        keep_earliest(index.by_link_file, file, c);
      } else {
        keep_earliest(index.by_text, normal, c);
        keep_earliest(index.by_file, file, c);
      }
    }
    if (record.id && record.id->size() >= kIdMin) {
      // Bounds the prefixes owner_of has to try on each file name.
      index.longest_id = std::max(index.longest_id, record.id->size());
      keep_earliest(index.by_id, ascii_lower(*record.id), c);
    }
  }
  return index;
}

// Takes a name already through normal_path and tries three tiers: reference text and file name,
// then flight ids, then link file names. A later tier is reached only if the earlier ones found
// nothing; within a tier the lowest candidate number wins.
std::optional<std::size_t> owner_of(const PictureIndex& index, std::string_view name) {
  const std::string_view file = last_part(name);
  std::optional<std::size_t> best = look_up(index.by_text, name);
  // Drops leading folders one at a time, so "export/shots/a.png" is also looked up as
  // "shots/a.png" and "a.png". A reference written relative to a deeper folder still matches.
  for (std::size_t slash = name.find('/'); slash != std::string_view::npos; slash = name.find('/', slash + 1)) {
    keep_lower(best, look_up(index.by_text, name.substr(slash + 1)));
  }
  if (!file.empty()) keep_lower(best, look_up(index.by_file, file));
  if (best) return best;

  // Counts the last slash too, so each search below is sure to find one. For "shots/ab12cd/a.png"
  // it is 13, and the folders tried are "shots" and "ab12cd", each as a whole name.
  const std::size_t folders_end = name.size() - file.size();
  for (std::size_t from = 0; from < folders_end;) {
    const std::size_t slash = name.find('/', from);
    keep_lower(best, look_up(index.by_id, name.substr(from, slash - from)));
    from = slash + 1;
  }
  // An id may also begin the file name: "ab12cd-2.png" matches the id "ab12cd" at n = 6.
  for (std::size_t n = kIdMin; n <= std::min(file.size(), index.longest_id); ++n) {
    keep_lower(best, look_up(index.by_id, file.substr(0, n)));
  }
  if (best) return best;
  return look_up(index.by_link_file, file);
}

bool usable_position(const RecordAirport& end) {
  if (!end.latitude || !end.longitude) return false;
  const double lat = *end.latitude;
  const double lon = *end.longitude;
  // Written as negated comparisons so that NaN, for which every comparison is false, is refused
  // too.
  if (!(std::fabs(lat) <= 90) || !(std::fabs(lon) <= 180)) return false;
  // Zero for both coordinates counts as no position; zero for just one of them is accepted.
  return !(std::fabs(lat) < 0.000001 && std::fabs(lon) < 0.000001);
}

// Reads both coordinates unchecked, so usable_position must have accepted `end` first.
airports::Place own_place(const std::string& code, const RecordAirport& end) {
  airports::Place place;
  place.code = code;
  place.name = end.name;
  place.latitude = *end.latitude;
  place.longitude = *end.longitude;
  return place;
}

std::string read_error(std::string_view name, const std::string& error) {
  return std::string(name) + ": " + error;
}

}  // namespace

void ImportProgress::report(std::uint64_t done, std::uint64_t total) {
  const auto now = clock_.mono_now();
  // The `done != total` test lets the closing report through however soon it follows another, and
  // an empty `last_` does the same for the first one.
  if (done != total && last_ &&
      std::chrono::duration_cast<std::chrono::milliseconds>(now - *last_).count() < 150) {
    return;
  }
  last_ = now;
  nlohmann::ordered_json payload{{"stage", stage_}, {"file", file_}, {"done", done}, {"total", total}};
  if (emit_) emit_("import-progress", payload.dump());
}

// `unread` rises even when the reason is a repeat or the list is full, so it can be larger than
// the number of reasons kept.
void note_unread(Gathered& gathered, std::string reason) {
  ++gathered.unread;
  if (gathered.whys.size() < kept_reasons &&
      std::find(gathered.whys.begin(), gathered.whys.end(), reason) == gathered.whys.end()) {
    gathered.whys.push_back(std::move(reason));
  }
}

// Only the part after the last '/' counts: "flights/a.csv" is not a logbook by name,
// "a/MyFlights.csv" is.
bool names_logbook_file(std::string_view name) {
  const std::string lower = ascii_lower(name);
  const std::string_view last = last_part(lower);
  return last.find("flight") != std::string_view::npos || last.find("logbook") != std::string_view::npos;
}

// Weighs the record's code against its position. The code is looked up as an airport code and then
// as an IATA code; a usable position can then overrule that match, or supply a place when there is
// none. The result is empty when neither leads anywhere.
std::optional<airports::Place> resolve_end_place(const CodeTable& codes, const IataTable& iata,
                                                 const RecordAirport& end, const NearestAirport& nearest) {
  std::optional<std::string> code;
  std::optional<airports::Place> found;
  if (end.code) {
    code = ascii_upper(*end.code);
    if (const auto by_code = codes.find(*code); by_code != codes.end()) {
      found = by_code->second.place;
    } else if (const auto by_iata = iata.find(*code); by_iata != iata.end()) {
      found = by_iata->second;
    }
  }
  if (!usable_position(end)) return found;
  const double lat = *end.latitude;
  const double lon = *end.longitude;
  if (found) {
    // `found` can only have come from a code, so `code` is set here. The place built keeps the
    // record's code but takes its position, as the airport in the table is too far away to be the
    // one meant.
    if (distance_nm(lat, lon, found->latitude, found->longitude) > kOwnPlaceNm) return own_place(*code, end);
    return found;
  }
  if (nearest) {
    const auto near = nearest(lat, lon);
    // A nearby airport may not contradict the record: if a code was read, the airport must carry
    // the same one. Without a code, distance alone decides.
    if (near && distance_nm(lat, lon, near->latitude, near->longitude) <= kNearestNm &&
        (!code || near->code == *code)) {
      return near;
    }
  }
  // An unknown code with a usable position still makes a place; a position with no code and no
  // airport close by does not.
  if (code) return own_place(*code, end);
  return std::nullopt;
}

void resolve_places(std::vector<Candidate>& candidates) {
  std::set<std::string, std::less<>> codes;
  flight_codes(candidates, codes);
  // These views point into `codes`, which must stay alive and unchanged until both lookups are
  // done.
  const std::vector<std::string_view> code_list(codes.begin(), codes.end());
  const CodeTable by_code = airports::airports_for_codes(code_list);
  std::vector<std::string_view> iata_codes;
  for (const std::string& code : codes) {
    // Only three-letter codes the first table doesn't know are tried as IATA codes.
    if (code.size() == 3 && !by_code.contains(code)) iata_codes.push_back(code);
  }
  const IataTable by_iata = iata_codes.empty() ? IataTable{} : airports::airports_for_iata(iata_codes);
  const NearestAirport nearest = [](double lat, double lon) { return airports::nearest_airport(lat, lon); };
  for (Candidate& candidate : candidates) {
    candidate.departure = resolve_end_place(by_code, by_iata, candidate.record.origin, nearest);
    candidate.arrival = resolve_end_place(by_code, by_iata, candidate.record.destination, nearest);
  }
}

std::uint64_t tie_pictures(std::vector<Candidate>& candidates, std::span<const SourceEntry> entries,
                           std::span<const ExportFileKind> kinds) {
  const PictureIndex index = index_references(candidates);
  std::uint64_t unowned = 0;
  for (std::size_t e = 0; e < std::min(entries.size(), kinds.size()); ++e) {
    if (kinds[e] != ExportFileKind::Picture) continue;
    const auto owner = owner_of(index, normal_path(entries[e].name));
    if (owner) {
      // `shots` holds entry numbers, not names, so they are good only against the same list of
      // entries.
      candidates[*owner].shots.push_back(e);
    } else {
      ++unowned;
    }
  }
  return unowned;
}

// Compares file names alone, so a reference to "old/a.png" is satisfied by a picture at
// "shots/a.png". The count starts from zero each time, so calling this again doesn't add up.
void count_links(std::vector<Candidate>& candidates, std::span<const SourceEntry> entries,
                 std::span<const ExportFileKind> kinds) {
  std::unordered_set<std::string, TextHash, std::equal_to<>> files;
  files.reserve(entries.size());
  for (std::size_t e = 0; e < std::min(entries.size(), kinds.size()); ++e) {
    if (kinds[e] == ExportFileKind::Picture) files.insert(std::string(last_part(normal_path(entries[e].name))));
  }
  for (Candidate& candidate : candidates) {
    candidate.links = 0;
    for (const std::string& ref : candidate.record.pictures) {
      const std::string normal = normal_path(ref);
      if (is_web_link(normal) || !files.contains(before_query(last_part(normal)))) ++candidate.links;
    }
  }
}

std::optional<std::string> over_record_limit(std::uint64_t read_bytes) {
  // A total of exactly the limit still passes.
  if (read_bytes <= record_bytes_limit) return std::nullopt;
  return fmt::format("there's more in it than an export would have ({})", size_words(read_bytes));
}

app::Result<FleetMap> read_fleet(const PickedSource& source, std::span<const ExportFileKind> kinds,
                                 const std::atomic<bool>& cancel, std::uint64_t& read_bytes) {
  FleetMap fleet;
  for (std::size_t e = 0; e < kinds.size(); ++e) {
    if (kinds[e] != ExportFileKind::Aircraft) continue;
    if (cancel.load()) return app::Failure("cancelled");
    auto bytes = read_source_entry(source, e, entry_limit);
    if (!bytes.ok()) continue;
    // Added to what the caller already had, and before parsing, so a list that turns out not to
    // parse counts towards the limit as well.
    read_bytes += bytes.value().size();
    if (auto over = over_record_limit(read_bytes)) return app::Failure(*over);
    auto value = parse_export_json(bytes.value());
    if (!value.ok()) continue;
    for (auto& [registration, type] : aircraft_of_entry(value.value())) {
      fleet.insert_or_assign(registration, std::move(type));
    }
  }
  return fleet;
}

// Gives exactly one kind per entry, in entry order, which is what lets the other functions use one
// index for both. A nameless entry becomes Other without its head being read.
std::vector<ExportFileKind> classify_entries(const PickedSource& source) {
  const bool single = source.kind == PickedSource::Kind::file;
  std::vector<ExportFileKind> kinds;
  kinds.reserve(source.entries.size());
  for (std::size_t e = 0; e < source.entries.size(); ++e) {
    const std::string& name = source.entries[e].name;
    kinds.push_back(name.empty() ? ExportFileKind::Other
                                 : classify_export_file(name, read_entry_head(source, e), single));
  }
  return kinds;
}

app::Result<Gathered> gather_candidates(const PickedSource& source, ImportProgress& progress,
                                        const std::atomic<bool>& cancel, double now) {
  Gathered gathered;
  // Candidates refer to entries by number (`entry` and `shots`), so the list travels with them.
  gathered.entries = source.entries;
  std::vector<ExportFileKind> kinds = classify_entries(source);

  std::size_t csv_files = 0;
  bool named_logbook = false;
  for (std::size_t e = 0; e < kinds.size(); ++e) {
    if (kinds[e] != ExportFileKind::Csv) continue;
    ++csv_files;
    named_logbook = named_logbook || names_logbook_file(source.entries[e].name);
  }
  // With "flights.csv" beside "airports.csv", only the first is read. A lone CSV is read whatever
  // its name, and if none is named like a logbook they all are.
  if (csv_files >= 2 && named_logbook) {
    for (std::size_t e = 0; e < kinds.size(); ++e) {
      if (kinds[e] == ExportFileKind::Csv && !names_logbook_file(source.entries[e].name))
        kinds[e] = ExportFileKind::Other;
    }
  }

  std::uint64_t read_bytes = 0;
  // Must precede the flight files: records_of_entry is handed the finished fleet.
  auto fleet = read_fleet(source, kinds, cancel, read_bytes);
  if (!fleet.ok()) return app::Failure(fleet.sentence());

  std::vector<std::size_t> record_files;
  for (std::size_t e = 0; e < kinds.size(); ++e) {
    if (kinds[e] == ExportFileKind::Flights || kinds[e] == ExportFileKind::Csv) record_files.push_back(e);
  }
  const std::uint64_t limit = source.kind == PickedSource::Kind::file ? single_file_limit : entry_limit;
  std::uint64_t done = 0;
  for (const std::size_t e : record_files) {
    if (cancel.load()) return app::Failure("cancelled");
    // Sent before the file is read, so `done` is the number of files already dealt with.
    progress.report(done, record_files.size());
    ++done;
    const std::string& name = source.entries[e].name;
    auto bytes = read_source_entry(source, e, limit);
    if (!bytes.ok()) {
      note_unread(gathered, read_error(name, bytes.sentence()));
      continue;
    }
    read_bytes += bytes.value().size();
    if (auto over = over_record_limit(read_bytes)) return app::Failure(*over);
    auto read = records_of_entry(kinds[e], bytes.value(), fleet.value(), now);
    if (!read.ok()) {
      note_unread(gathered, read_error(name, read.sentence()));
      continue;
    }
    EntryRecords& records = read.value();
    // The first source named is kept, except that "volanta" replaces it whenever it turns up.
    if (records.source && (*records.source == "volanta" || !gathered.source)) gathered.source = records.source;
    for (std::string& note : records.notes) {
      if (std::find(gathered.notes.begin(), gathered.notes.end(), note) == gathered.notes.end())
        gathered.notes.push_back(std::move(note));
    }
    for (std::size_t position = 0; position < records.records.size(); ++position) {
      ReadRow& row = records.records[position];
      if (auto* refused = std::get_if<std::string>(&row)) {
        // The refusal is recognised by its closing words, so this text has to match the sentence
        // the record readers write; otherwise such rows would be counted as unread.
        if (refused->ends_with("never left the ground")) {
          ++gathered.grounded;
        } else {
          note_unread(gathered, std::move(*refused));
        }
        continue;
      }
      FlightRecord& record = std::get<FlightRecord>(row);
      const auto start = record_start(record);
      if (!start || !plausible_moment(*start, now)) {
        note_unread(gathered, "a flight with no date that can be read");
        continue;
      }
      Candidate candidate;
      // Has to be taken before the track is emptied below.
      candidate.points = record.track.size();
      candidate.start = start;
      // Frees the track's memory, as up to 20,000 candidates are held at once; only the number of
      // points stays.
      record.track.clear();
      record.track.shrink_to_fit();
      candidate.record = std::move(record);
      candidate.entry = e;
      // Counts refused rows too, so it is the index within the file's records and not among those
      // kept.
      candidate.position = position;
      gathered.candidates.push_back(std::move(candidate));
      // Checked after adding, so 20,000 flights pass and the next one fails the whole import.
      if (gathered.candidates.size() > candidate_limit) {
        return app::Failure(
            fmt::format("it has more than the {} flights one import can take", candidate_limit));
      }
    }
  }
  progress.report(record_files.size(), record_files.size());

  if (gathered.grounded == 1) {
    gathered.notes.push_back(
        "One record never left the ground (planned, or given up before takeoff), so it isn't a flight: left out");
  } else if (gathered.grounded > 1) {
    gathered.notes.push_back(fmt::format(
        "{} records never left the ground (planned, or given up before takeoff), so they aren't flights: left out",
        gathered.grounded));
  }
  // Runs once the candidate list is complete, because the index stores positions in it.
  gathered.unowned = tie_pictures(gathered.candidates, source.entries, kinds);
  count_links(gathered.candidates, source.entries, kinds);
  resolve_places(gathered.candidates);
  return gathered;
}

}  // namespace tbn::transfer
