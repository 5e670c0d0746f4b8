/*
 * Tells the files of a picked source apart and reads the flights one of them holds.
 * classify_export_file weighs the first bytes, then the name; records_of_entry takes the kind it
 * finds and sends the bytes through the CSV reader or through the JSON parser and the flight
 * reader. The JSON flights are read with a FleetMap, so the aircraft lists have to go through
 * aircraft_of_entry before them. record_end works on a single record already read.
 */
#include "transfer/export_entries.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/helpers.h"
#include "core/record.h"
#include "core/text.h"
#include "transfer/import_csv.h"

namespace tbn::transfer {
namespace {

constexpr std::array<std::string_view, 5> flight_list_names = {"flights", "items", "data", "results",
                                                               "logbook"};
constexpr std::array<std::string_view, 5> aircraft_list_names = {"aircraft", "items", "data", "planes",
                                                                 "fleet"};
constexpr std::size_t structural_limit = 2'000'000;
constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";

bool begins(std::string_view bytes, std::string_view with) {
  return bytes.starts_with(with);
}

// Each size check covers the header of its format, so a cut-off head isn't taken for a picture.
// RIFF also carries sound and video, which is why bytes 8 to 11 must read WEBP as well.
bool picture_signature(std::string_view head) {
  if (head.size() >= 8 && begins(head, "\x89PNG\r\n\x1A\n")) return true;
  if (head.size() >= 3 && begins(head, "\xFF\xD8\xFF")) return true;
  if (head.size() >= 12 && begins(head, "RIFF") && head.substr(8, 4) == "WEBP") return true;
  return head.size() >= 14 && begins(head, "BM");
}

// Only the first byte after the UTF-8 mark and the blanks counts; a head of nothing but blanks
// isn't JSON.
bool json_head(std::string_view head) {
  if (begins(head, utf8_mark)) head.remove_prefix(utf8_mark.size());
  const std::size_t first = head.find_first_not_of("\t\n\f\r ");
  return first != std::string_view::npos && (head[first] == '[' || head[first] == '{');
}

// A JSON entry by its name; none when its name says it's about the account, not flights.
std::optional<ExportFileKind> json_kind(std::string_view name) {
  std::string lowered = ascii_lower(name);
  // Archives may use either slash, so both become one. "Export\Flights\A1.json" turns into
  // "export/flights/a1.json", which splits into the file "a1.json" and the folders
  // "export/flights".
  std::replace(lowered.begin(), lowered.end(), '\\', '/');
  const std::size_t slash = lowered.rfind('/');
  const std::string_view file = std::string_view(lowered).substr(slash == std::string::npos ? 0 : slash + 1);
  const std::string_view folders =
      std::string_view(lowered).substr(0, slash == std::string::npos ? 0 : slash);
  std::size_t from = 0;
  // A folder counts only when its whole name is "flights", and it is tried before the file's name:
  // "flights/settings.json" is a flight, though "settings.json" alone is not.
  while (from < folders.size()) {
    std::size_t to = folders.find('/', from);
    if (to == std::string_view::npos) to = folders.size();
    if (folders.substr(from, to - from) == "flights") return ExportFileKind::Flights;
    from = to + 1;
  }
  if (file == "flights") return ExportFileKind::Flights;
  // These are prefixes, so "user" also covers "users.json" and "user_data.json".
  for (const std::string_view account : {"account", "friends", "challenges", "profile", "settings", "user"}) {
    if (file.starts_with(account)) return std::nullopt;
  }
  for (const std::string_view fleet : {"aircraft", "planes", "fleet"}) {
    if (file.starts_with(fleet)) return ExportFileKind::Aircraft;
  }
  // JSON with an unfamiliar name is taken for flights, so that a renamed file still gets read.
  return ExportFileKind::Flights;
}

bool utf16_marked(std::string_view bytes) {
  return begins(bytes, "\xFF\xFE") || begins(bytes, "\xFE\xFF");
}

// Plain .txt and .tsv files count as tables only when picked on their own; among the entries of a
// larger source they are Other. A name under four characters can't even hold ".csv".
ExportFileKind text_kind(std::string_view name, std::string_view head, bool single_file) {
  // A zero byte marks a binary file, except in UTF-16 text, whose mark the CSV reading understands.
  const bool binary = head.find('\0') != std::string_view::npos && !utf16_marked(head);
  const std::string lowered = ascii_lower(name);
  if (lowered.size() < 4) return ExportFileKind::Other;
  const bool table =
      lowered.ends_with(".csv") || (single_file && (lowered.ends_with(".txt") || lowered.ends_with(".tsv")));
  return table && !binary ? ExportFileKind::Csv : ExportFileKind::Other;
}

// Estimates how many values the JSON holds without parsing it, by counting the marks that
// introduce one outside strings: {"a":[1,2]} gives 4, for the brace, the colon, the bracket and
// the comma. Broken JSON is counted just the same.
std::size_t structural_count(std::string_view bytes) {
  std::size_t count = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped byte, so that \" doesn't end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == ',' || c == ':' || c == '[' || c == '{') {
      ++count;
    }
  }
  return count;
}

// Expects the bytes after the mark. The pair 00 41 read big-endian and 41 00 read little-endian
// both give U+0041; an odd last byte is dropped, so five bytes make two units.
std::string utf16_text(std::string_view bytes, bool big_endian) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto first = static_cast<unsigned char>(bytes[2 * i]);
    const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
    units[i] = static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first);
  }
  return utf16_to_string(units);
}

// UTF-16 by its mark, else UTF-8 (its mark dropped), else each byte one Latin-1 character.
std::string csv_text(std::string_view bytes) {
  if (begins(bytes, "\xFF\xFE")) return utf16_text(bytes.substr(2), false);
  if (begins(bytes, "\xFE\xFF")) return utf16_text(bytes.substr(2), true);
  if (begins(bytes, utf8_mark)) bytes.remove_prefix(utf8_mark.size());
  return text::is_utf8(bytes) ? std::string(bytes) : latin1_to_string(bytes);
}

// The elements of the value's list of flights: the value itself when it's an array, else the array
// under its "flights" (or the like) member, else the object as the one flight.
std::vector<const Json*> flight_elements(const Json& value) {
  // The pointers lead into `value`, which has to outlive the list.
  std::vector<const Json*> elements;
  const Json* list = &value;
  if (value.is_object()) {
    list = first_array(KeyIndex(value), flight_list_names);
    if (!list) return {&value};
  }
  // A bare number, string or null holds no flights and gives an empty list, not a failure.
  if (!list->is_array()) return elements;
  elements.reserve(list->size());
  for (const Json& element : *list) elements.push_back(&element);
  return elements;
}

}  // namespace

// The picture test comes first, so a picture's name never matters. JSON that json_kind turns down
// goes on to text_kind: "profile.json" has no table ending and comes out as Other.
ExportFileKind classify_export_file(std::string_view name, std::string_view head, bool single_file) {
  if (picture_signature(head)) return ExportFileKind::Picture;
  if (json_head(head)) {
    if (const auto kind = json_kind(name)) return *kind;
  }
  return text_kind(name, head, single_file);
}

bool is_aircraft_entry(const PickedSource& source, std::size_t entry, bool single_file) {
  // Checked before read_entry_head, so an entry that is out of range or nameless is never read.
  if (entry >= source.entries.size() || source.entries[entry].name.empty()) return false;
  return classify_export_file(source.entries[entry].name, read_entry_head(source, entry), single_file) ==
         ExportFileKind::Aircraft;
}

void read_fleet_entry(const Json& element, FleetMap& fleet) {
  const auto index = index_object(element);
  if (!index) return;
  const auto registration = first_text(*index, registration_names);
  const auto type = first_text(*index, type_code_names);
  // An aircraft without both values is passed over, as is a type outside 2 to 4 characters: "B738"
  // is kept, "Boeing 737" is not. Both texts go in upper-cased, so a lookup needs an upper-case
  // registration.
  if (!registration || !type || type->size() < 2 || type->size() > 4) return;
  fleet.insert_or_assign(ascii_upper(*registration), ascii_upper(*type));
}

// A value with no list in it gives an empty fleet, not a failure.
FleetMap aircraft_of_entry(const Json& value) {
  FleetMap fleet;
  const Json* list = &value;
  if (value.is_object()) list = first_array(KeyIndex(value), aircraft_list_names);
  if (!list || !list->is_array()) return fleet;
  for (const Json& element : *list) read_fleet_entry(element, fleet);
  return fleet;
}

app::Result<Json> parse_export_json(std::string_view bytes) {
  if (begins(bytes, utf8_mark)) bytes.remove_prefix(utf8_mark.size());
  // Counted before rec::parse, so that an oversized file is refused before a tree of its values
  // takes up memory.
  if (structural_count(bytes) > structural_limit) {
    return app::Failure(
        fmt::format("it holds more than the {} values a flight's file would", structural_limit));
  }
  try {
    return rec::parse(bytes);
  } catch (const rec::Error& error) {
    return app::Failure(std::string("it isn't JSON that can be read: ") + error.what());
  }
}

app::Result<EntryRecords> records_of_entry(ExportFileKind kind, std::string_view bytes, const FleetMap& fleet,
                                           double now) {
  // Aircraft, Picture and Other match neither branch below and give an answer with no records and
  // no source, which isn't a failure.
  EntryRecords read;
  if (kind == ExportFileKind::Csv) {
    auto logbook = read_csv_logbook(csv_text(bytes), now);
    if (!logbook.ok()) return app::Failure(logbook.sentence());
    read.records = std::move(logbook.value().rows);
    read.notes = std::move(logbook.value().notes);
    read.source = logbook.value().littleNavmap ? "littlenavmap" : "csv";
  } else if (kind == ExportFileKind::Flights) {
    auto value = parse_export_json(bytes);
    if (!value.ok()) return app::Failure(value.sentence());
    // `value` has to stay alive through this loop, since the elements point into it. An element
    // that doesn't read as a flight is left out without a note.
    for (const Json* element : flight_elements(value.value())) {
      if (auto record = read_volanta_item(*element, fleet, now)) read.records.push_back(std::move(*record));
    }
    read.source = "volanta";
  }
  return read;
}

std::optional<double> record_end(const FlightRecord& record, double now) {
  const auto start = record_start(record);
  if (!start || !plausible_moment(*start, now)) return std::nullopt;
  // The first of these that is present decides, even when a later one would fit better. With no
  // arrival, landing or track, a takeoff at 1000 and 600 s in the air end the flight at 1600.
  double end = *start;
  if (record.arrival) {
    end = *record.arrival;
  } else if (record.landing) {
    end = *record.landing;
  } else if (!record.track.empty()) {
    end = record.track.back().t;
  } else if (record.takeoff && record.airS) {
    end = *record.takeoff + *record.airS;
  } else if (record.departure && record.blockS) {
    end = *record.departure + *record.blockS;
  }
  // Lifts an end before the start up to it: start 5000 and arrival 4000 give 5000. The order of
  // the arguments matters, as std::max returns the first when the second is NaN.
  return std::max(*start, end);
}

}  // namespace tbn::transfer
