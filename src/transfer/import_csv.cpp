/*
 * Turns the text of a logbook CSV into flight records, with one entry per data row: a record, or a
 * sentence saying why the row can't be used. The steps build on each other in a fixed order: find
 * the separator, cut the text into rows, match the header cells to known fields, judge from the
 * whole file whether days or months come first, then read the rows with those choices. A matched
 * column carries its unit along, so values are converted as their cell is read. The whole file is
 * refused when it is empty, holds too many flights or has no column for a date or time; other
 * trouble stays within its row.
 */
#include "transfer/import_csv.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/log.h"
#include "core/text.h"
#include "logbook/flight_time.h"

namespace tbn::transfer {
namespace {

// Bytes kept of one field. Tokenizer::add cuts the rest off, so an unclosed quote can't gather the
// remainder of a large file into one field.
constexpr std::size_t field_octets = 4096;
// Fields past this count are dropped from the row, while the row itself is still read to its end.
constexpr std::size_t row_fields = 256;
// The failure sentence in read_csv_logbook spells this number out, so the two must change
// together.
constexpr std::size_t most_flights = 20000;
// Enough rows to tell that a file holds more flights than one import takes.
constexpr std::size_t rows_read = most_flights + 3;

// The order matters. A value is the field's index in Header::columns, and the first five must stay
// the date and time fields, because is_time_field, day_order and the header check in
// read_csv_logbook all count on that.
enum class CsvField : std::uint8_t {
  date,
  offBlocks,
  takeoff,
  landing,
  onBlocks,
  departureIdent,
  destinationIdent,
  departureName,
  destinationName,
  departureLat,
  departureLon,
  destinationLat,
  destinationLon,
  aircraftName,
  aircraftType,
  registration,
  callsign,
  flightNumber,
  airline,
  flightTime,
  blockTime,
  distance,
  route,
  simulator,
  usedFuel,
  landingRate,
  maxAltitude,
  description,
};
// Must equal the number of CsvField values; a field past it would index beyond the end of
// Header::columns.
constexpr std::size_t field_count = 28;

bool is_time_field(CsvField field) {
  return field <= CsvField::onBlocks;
}

// One field with its accepted names. The span doesn't own them, which works because the arrays
// below are constants that last as long as the program.
struct Aliases {
  CsvField field;
  std::span<const std::string_view> names;
};

template <std::size_t N>
using Names = std::array<std::string_view, N>;

// Names have to be written as normalise_key leaves a header, in lower-case letters and digits, or
// they can't match. The count must be exact too: a larger one leaves empty names at the end, which
// a header cell without letters or digits would match.
constexpr Names<6> date_names = {"date", "flightdate", "day", "dateutc", "datez", "datezulu"};
constexpr Names<10> off_blocks_names = {"offblocks", "offblock", "offblockstime", "offblocktime",
                                        "blockoff",  "blockout", "blockofftime",  "out",
                                        "outtime",   "chocksoff"};
constexpr Names<9> takeoff_names = {"takeoff", "takeofftime", "departuretime", "departuretimereal", "deptime",
                                    "timeoff", "off",         "offtime",       "wheelsup"};
constexpr Names<12> landing_names = {
    "landing",         "landingtime", "touchdown",       "touchdowntime", "arrivaltime",
    "arrivaltimereal", "arrtime",     "destinationtime", "timeon",        "on",
    "ontime",          "wheelsdown"};
constexpr Names<10> on_blocks_names = {"onblocks", "onblock",     "onblockstime", "onblocktime", "blockon",
                                       "blockin",  "blockontime", "in",           "intime",      "chockson"};
// The place in the list is the rank that settles a contest between columns: with both "From" and
// "Departure ICAO" in a file, the latter wins, rank 1 against 8.
constexpr Names<15> departure_ident_names = {
    "departureident", "departureicao", "depicao",      "originicao", "fromicao", "departureairport",
    "depairport",     "origin",        "from",         "departure",  "dep",      "departureiata",
    "fromairport",    "originairport", "departurecode"};
constexpr Names<16> destination_ident_names = {
    "destinationident", "destinationicao", "arrivalicao", "arricao",        "toicao", "destinationairport",
    "arrivalairport",   "destairport",     "destination", "dest",           "to",     "arr",
    "arrival",          "arrivaliata",     "toairport",   "destinationcode"};
constexpr Names<4> departure_name_names = {"departurename", "originname", "fromname", "departureairportname"};
constexpr Names<4> destination_name_names = {"destinationname", "arrivalname", "toname",
                                             "destinationairportname"};
constexpr Names<6> departure_lat_names = {"departurelaty", "departurelat",   "departurelatitude",
                                          "originlat",     "originlatitude", "fromlat"};
constexpr Names<6> departure_lon_names = {"departurelonx", "departurelon",    "departurelongitude",
                                          "originlon",     "originlongitude", "fromlon"};
constexpr Names<6> destination_lat_names = {"destinationlaty", "destinationlat",  "destinationlatitude",
                                            "arrivallat",      "arrivallatitude", "tolat"};
constexpr Names<6> destination_lon_names = {"destinationlonx", "destinationlon",   "destinationlongitude",
                                            "arrivallon",      "arrivallongitude", "tolon"};
constexpr Names<4> aircraft_name_names = {"aircraftname", "aircrafttitle", "title", "aircraftdescription"};
constexpr Names<11> aircraft_type_names = {"aircrafttype", "aircrafticao", "icaotype",     "typecode",
                                           "actype",       "type",         "aircraft",     "equipment",
                                           "aircraftcode", "model",        "aircraftmodel"};
constexpr Names<8> registration_names = {
    "aircraftregistration", "registration", "reg",       "aircraftreg", "tail",
    "tailnumber",           "regno",        "aircraftid"};
constexpr Names<3> callsign_names = {"callsign", "atccallsign", "atcid"};
constexpr Names<6> flight_number_names = {"flightnumber", "flightno",         "flightnum",
                                          "fltno",        "flightplannumber", "flight"};
constexpr Names<4> airline_names = {"airline", "operator", "company", "airlinename"};
constexpr Names<7> flight_time_names = {"flighttime",  "airtime",  "timeinair",      "flightduration",
                                        "enroutetime", "duration", "totalflighttime"};
constexpr Names<4> block_time_names = {"blocktime", "blockduration", "totaltime", "blocktotal"};
constexpr Names<6> distance_names = {"distanceflown", "flowndistance", "distancenm",
                                     "distance",      "dist",          "nm"};
constexpr Names<3> route_names = {"routestring", "route", "flightroute"};
constexpr Names<3> simulator_names = {"simulator", "sim", "platform"};
constexpr Names<7> used_fuel_names = {"usedfuel",  "fuelused", "fuelburn", "fuelburned",
                                      "fuelburnt", "burn",     "fuel"};
constexpr Names<7> landing_rate_names = {"landingrate", "landingratefpm", "landingfpm", "touchdownrate",
                                         "landingvs",   "touchdownvs",    "vs"};
constexpr Names<4> max_altitude_names = {"maxaltitude", "highest", "maxalt", "maximumaltitude"};
constexpr Names<6> description_names = {"description", "remarks", "notes", "comment", "comments", "note"};

// Each field's accepted header names, best first.
const std::array<Aliases, field_count> COLUMN_ALIASES = {{
    {CsvField::date, date_names},
    {CsvField::offBlocks, off_blocks_names},
    {CsvField::takeoff, takeoff_names},
    {CsvField::landing, landing_names},
    {CsvField::onBlocks, on_blocks_names},
    {CsvField::departureIdent, departure_ident_names},
    {CsvField::destinationIdent, destination_ident_names},
    {CsvField::departureName, departure_name_names},
    {CsvField::destinationName, destination_name_names},
    {CsvField::departureLat, departure_lat_names},
    {CsvField::departureLon, departure_lon_names},
    {CsvField::destinationLat, destination_lat_names},
    {CsvField::destinationLon, destination_lon_names},
    {CsvField::aircraftName, aircraft_name_names},
    {CsvField::aircraftType, aircraft_type_names},
    {CsvField::registration, registration_names},
    {CsvField::callsign, callsign_names},
    {CsvField::flightNumber, flight_number_names},
    {CsvField::airline, airline_names},
    {CsvField::flightTime, flight_time_names},
    {CsvField::blockTime, block_time_names},
    {CsvField::distance, distance_names},
    {CsvField::route, route_names},
    {CsvField::simulator, simulator_names},
    {CsvField::usedFuel, used_fuel_names},
    {CsvField::landingRate, landing_rate_names},
    {CsvField::maxAltitude, max_altitude_names},
    {CsvField::description, description_names},
}};

// What a header's ending says about its numbers. For plain numbers asWritten means no conversion;
// for durations it leaves the unit to be guessed from the cell.
enum class ColumnUnit { asWritten, seconds, minutes, hours, km, miles, pounds, kilograms };

struct Suffix {
  std::string_view text;
  ColumnUnit unit;
};

// Tried for flightTime and blockTime alone, so "Block Time (min)" becomes "blocktimemin", then
// "blocktime" in minutes.
constexpr std::array<Suffix, 10> duration_suffixes = {{
    {"minutes", ColumnUnit::minutes},
    {"mins", ColumnUnit::minutes},
    {"min", ColumnUnit::minutes},
    {"hours", ColumnUnit::hours},
    {"hrs", ColumnUnit::hours},
    {"hr", ColumnUnit::hours},
    {"h", ColumnUnit::hours},
    {"seconds", ColumnUnit::seconds},
    {"secs", ColumnUnit::seconds},
    {"sec", ColumnUnit::seconds},
}};
// Endings marked asWritten are recognised so that the name before them can match, but they change
// no value. Kilograms need no conversion either, since fuel is kept in kilograms.
constexpr std::array<Suffix, 12> unit_suffixes = {{
    {"km", ColumnUnit::km},
    {"kms", ColumnUnit::km},
    {"mi", ColumnUnit::miles},
    {"miles", ColumnUnit::miles},
    {"nm", ColumnUnit::asWritten},
    {"lbs", ColumnUnit::pounds},
    {"lb", ColumnUnit::pounds},
    {"kg", ColumnUnit::kilograms},
    {"kgs", ColumnUnit::kilograms},
    {"fpm", ColumnUnit::asWritten},
    {"ft", ColumnUnit::asWritten},
    {"feet", ColumnUnit::asWritten},
}};
// Stripped for the five date and time fields alone: "takeoffutc" is read as "takeoff". The ending
// isn't passed on, so it has no say in how a cell's zone is read.
constexpr std::array<std::string_view, 6> time_suffixes = {"utc", "zulu", "z", "gmt", "real", "actual"};

struct Match {
  CsvField field;
  std::size_t rank;
  ColumnUnit unit = ColumnUnit::asWritten;
};

// Fields are tried in table order, so a name listed under two fields would go to the earlier one.
// The rank is the name's position in its own list, and lower is better.
std::optional<Match> by_name(std::string_view key, bool (*wanted)(CsvField)) {
  for (const Aliases& aliases : COLUMN_ALIASES) {
    if (!wanted(aliases.field)) continue;
    const auto found = std::find(aliases.names.begin(), aliases.names.end(), key);
    if (found != aliases.names.end()) {
      return Match{aliases.field, static_cast<std::size_t>(found - aliases.names.begin())};
    }
  }
  return std::nullopt;
}

bool any_field(CsvField) {
  return true;
}

bool is_duration_field(CsvField field) {
  return field == CsvField::flightTime || field == CsvField::blockTime;
}

std::optional<Match> header_match(std::string_view key) {
  // The whole key goes first, so that names which happen to end like a unit, such as "distancenm"
  // or "dateutc", aren't taken apart.
  if (auto match = by_name(key, any_field)) return match;
  const auto with_suffix = [&](std::string_view suffix, bool (*wanted)(CsvField)) -> std::optional<Match> {
    // The key must be longer than the ending; a header that is just "min" has no name left to look
    // up.
    if (key.size() <= suffix.size() || !key.ends_with(suffix)) return std::nullopt;
    return by_name(key.substr(0, key.size() - suffix.size()), wanted);
  };
  for (const Suffix& suffix : duration_suffixes) {
    if (auto match = with_suffix(suffix.text, is_duration_field)) {
      match->unit = suffix.unit;
      return match;
    }
  }
  for (const Suffix& suffix : unit_suffixes) {
    if (auto match = with_suffix(suffix.text, any_field)) {
      match->unit = suffix.unit;
      return match;
    }
  }
  for (const std::string_view suffix : time_suffixes) {
    if (auto match = with_suffix(suffix, is_time_field)) return match;
  }
  return std::nullopt;
}

struct Column {
  std::size_t index;
  std::size_t rank;
  ColumnUnit unit;
};

// The header row as the row reader needs it: for each field the column that won it, or nothing.
// Cells that matched no field are kept as written for the log.
struct Header {
  std::array<std::optional<Column>, field_count> columns;
  std::vector<std::string> passed_over;
  bool littleNavmap = false;

  const std::optional<Column>& operator[](CsvField field) const {
    return columns[static_cast<std::size_t>(field)];
  }
};

Header normalise_header(std::span<const std::string> cells) {
  Header header;
  static constexpr std::array<std::string_view, 4> lnm_start = {"aircraftname", "aircrafttype",
                                                                "aircraftregistration", "flightplannumber"};
  // Recognised by the first four headers in this exact order, compared after normalise_key, so
  // case and punctuation don't count.
  header.littleNavmap =
      cells.size() >= lnm_start.size() &&
      std::equal(lnm_start.begin(), lnm_start.end(), cells.begin(),
                 [](std::string_view want, const std::string& cell) { return normalise_key(cell) == want; });
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::string key = normalise_key(cells[i]);
    std::optional<Match> match;
    // In such a file the columns ending in "timesim" go straight to the passed-over list.
    if (!(header.littleNavmap && key.ends_with("timesim"))) match = header_match(key);
    if (!match) {
      header.passed_over.push_back(text::trim_text(cells[i]));
      continue;
    }
    auto& column = header.columns[static_cast<std::size_t>(match->field)];
    // Strictly lower, so when two columns match a field with the same rank, the one further left
    // keeps it.
    if (!column || match->rank < column->rank) column = Column{i, match->rank, match->unit};
  }
  if (header.littleNavmap) {
    // Set whatever the header itself says, so that fuel from such a file goes through the
    // conversion from pounds.
    if (auto& fuel = header.columns[static_cast<std::size_t>(CsvField::usedFuel)])
      fuel->unit = ColumnUnit::pounds;
  }
  return header;
}

// The separator that the first line with text in it uses, and where a "sep=" line naming it starts.
struct Separator {
  // The comma stands when the text is blank throughout or its first line with text holds no
  // separator at all.
  std::string text = ",";
  std::optional<std::size_t> sep_line;
};

Separator find_separator(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string trimmed = text::trim_text(line);
    if (!trimmed.empty()) {
      Separator found;
      if (trimmed.starts_with("sep=") && trimmed.size() > 4) {
        // One whole UTF-8 character is taken, so the separator can be several bytes long. Anything
        // after it on the line is ignored.
        const std::size_t length = text::utf8_step(trimmed, 4).length;
        found.text = trimmed.substr(4, length);
        found.sep_line = start;
        return found;
      }
      std::size_t commas = 0;
      std::size_t semicolons = 0;
      std::size_t tabs = 0;
      // Separators inside quotes are text and aren't counted. A doubled quote flips this twice and
      // so changes nothing.
      bool quoted = false;
      for (const char c : line) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        commas += c == ',';
        semicolons += c == ';';
        tabs += c == '\t';
      }
      // On a tie the comma beats both others, and the tab beats the semicolon: 3 commas and 3 tabs
      // give a comma, 3 semicolons and 3 tabs a tab.
      const char best = commas >= semicolons ? ',' : ';';
      const std::size_t count = std::max(commas, semicolons);
      const char winner = count > tabs || (count == tabs && best == ',') ? best : '\t';
      if ((winner == '\t' ? tabs : count) > 0) found.text = std::string(1, winner);
      return found;
    }
    start = end + 1;
  }
  return {};
}

bool blank(std::string_view text) {
  return text::trim_text(text).empty();
}

// The rows that were kept, and the index that the "sep=" line has among them, which differs from
// its line number when blank lines come first.
struct Rows {
  std::vector<std::vector<std::string>> rows;
  std::optional<std::size_t> sep_row;
};

// Cuts the text into rows of fields in one pass. An object serves one read, because the fields
// gathered so far live in members and the rows are moved out at the end. The separator is a view:
// its text must outlive the object and must not be empty.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view separator) : separator_(separator) {}

  Rows read(std::string_view text, std::optional<std::size_t> sep_line) {
    std::array<bool, 256> special{};
    // Marks the bytes at which a run of plain text has to stop. For a longer separator that is its
    // first byte, and the rest is compared once the run has stopped there.
    for (const char c : {'\n', '\r', '"', separator_.front()}) special[static_cast<unsigned char>(c)] = true;
    std::size_t pos = 0;
    // The limit of 20003 rows leaves room for a "sep=" row, the header and 20001 flights, one more
    // than allowed, so the caller can still tell that there are too many.
    while (pos < text.size() && out_.rows.size() < rows_read) {
      if (sep_line && pos == *sep_line && !out_.sep_row) out_.sep_row = out_.rows.size();
      // Inside quotes just a quote matters, so line breaks and separators up to the next one are
      // copied as text. If the text ends first, the field ends with it.
      if (in_quotes_) {
        const std::size_t quote = std::min(text.find('"', pos), text.size());
        add(text, pos, quote);
        pos = quote;
        if (pos == text.size()) break;
        // A doubled quote stands for one quote in the text and leaves the field open.
        if (pos + 1 < text.size() && text[pos + 1] == '"') {
          add(text, pos, pos + 1);
          pos += 2;
        } else {
          in_quotes_ = false;
          ++pos;
        }
        continue;
      }
      const char c = text[pos];
      if (!special[static_cast<unsigned char>(c)]) {
        std::size_t end = pos + 1;
        while (end < text.size() && !special[static_cast<unsigned char>(text[end])]) ++end;
        add(text, pos, end);
        pos = end;
      } else if (c == separator_.front() && text.compare(pos, separator_.size(), separator_) == 0) {
        end_field();
        pos += separator_.size();
      } else if (c == '\n') {
        end_row();
        ++pos;
      } else if (c == '\r') {
        end_row();
        // CR LF is one row end, and a CR on its own counts as one too.
        pos += pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 1;
      } else if (c == '"' && !quoted_ && (field_.empty() || blank(field_))) {
        field_.clear();
        quoted_ = true;
        in_quotes_ = true;
        ++pos;
      } else {
        add(text, pos, pos + 1);
        ++pos;
      }
    }
    // Ends a last row that has no line break. After "a," the current field is empty, but the
    // gathered fields show that a row is open, and its empty second field is kept.
    if (out_.rows.size() < rows_read && (!fields_.empty() || !field_.empty() || quoted_)) end_row();
    return std::move(out_);
  }

 private:
  // The characters of [from, to) that start while the field has room, each whole.
  void add(std::string_view text, std::size_t from, std::size_t to) {
    if (field_.size() >= field_octets) return;
    // The limit is checked where a character starts, and the next line then takes in its remaining
    // bytes. With 4095 bytes held, a three-byte character still goes in and makes 4098.
    std::size_t end = std::min(to, from + (field_octets - field_.size()));
    while (end < to && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    field_.append(text.substr(from, end - from));
  }

  void end_field() {
    if (fields_.size() < row_fields) fields_.push_back(std::move(field_));
    // Needed even after the move, which leaves the string in an unspecified state, and also when
    // the field was dropped.
    field_.clear();
    quoted_ = false;
  }

  void end_row() {
    end_field();
    // A lone blank field is a blank line and isn't kept. A line of bare separators has several
    // fields, so it stays and counts as a row.
    if (!(fields_.size() == 1 && blank(fields_.front()))) out_.rows.push_back(std::move(fields_));
    fields_.clear();
  }

  std::string_view separator_;
  Rows out_;
  std::vector<std::string> fields_;
  std::string field_;
  bool quoted_ = false;
  bool in_quotes_ = false;
};

// A whole number of digits with an optional leading "+".
std::optional<std::uint64_t> unsigned_number(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  // Eighteen digits at most keep the value below 10^18, well within 64 bits, so the loop below
  // can't overflow.
  if (!text::all_digits(piece) || piece.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : piece) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return value;
}

struct DayOrder {
  bool month_first = false;
  std::optional<std::string> note;
};

// Looks for dates in figures across the whole file, because one cell like 03/04/2026 can't settle
// the order while another row may. The answer holds for the file as a whole.
DayOrder day_order(std::span<const std::vector<std::string>> rows, const Header& header) {
  bool day_evidence = false;
  bool month_evidence = false;
  bool ambiguous = false;
  for (const auto& row : rows) {
    for (std::size_t f = 0; f <= static_cast<std::size_t>(CsvField::onBlocks); ++f) {
      const auto& column = header.columns[f];
      if (!column || column->index >= row.size()) continue;
      const std::string cell = text::trim_text(row[column->index]);
      // Leaves out a time of day after the date: "24/10/2026 14:05" is cut to "24/10/2026".
      const std::string_view date = std::string_view(cell).substr(0, cell.find_first_of("T "));
      std::array<std::string_view, 3> pieces;
      std::size_t count = 0;
      std::size_t from = 0;
      // Counts as far as a fourth piece, which is enough to show that the cell isn't a date of
      // three parts.
      while (count <= 3) {
        const std::size_t at = date.find_first_of("/.-", from);
        if (count < 3) pieces[count] = date.substr(from, at == std::string_view::npos ? at : at - from);
        ++count;
        if (at == std::string_view::npos) break;
        from = at + 1;
      }
      // Just dates with the year last are in doubt. In "2026-10-24" the last piece has two
      // characters, so it is passed over.
      if (count != 3 || pieces[2].size() != 4) continue;
      const auto first = unsigned_number(pieces[0]);
      const auto second = unsigned_number(pieces[1]);
      if (!first || !second) continue;
      // A number above 12 can't be a month: 24/10 speaks for day first, 10/24 for month first.
      // 03/04 is open, and 05/05 says nothing because it reads the same both ways.
      if (*first >= 13) {
        day_evidence = true;
      } else if (*second >= 13) {
        month_evidence = true;
      } else if (*first != *second) {
        ambiguous = true;
      }
    }
  }
  // Month first needs evidence for it and none against. When the rows contradict each other the
  // order stays day first, without a note.
  if (month_evidence && !day_evidence)
    return {true, "Days are read month first (10/24/2026), as the file writes them"};
  if (!month_evidence && !day_evidence && ambiguous)
    return {false, "Days written in figures are read day first (24/10/2026)"};
  return {};
}

// A header text as one item of the log line's list, so that a file's header can't forge a line.
std::string quoted_for_log(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Quotes and backslashes are escaped so that one name can't look like two items; control
    // characters, line breaks among them, come out as their code in hex. Bytes from 0x80 up pass
    // unchanged.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      out += fmt::format("\\u{:04X}", byte);
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// A time column's cell, and what it reads as a date.
struct TimeCell {
  // Kept beside the reading because time_field goes back to it for a time of day when the reading
  // holds no time.
  std::optional<std::string> text;
  std::optional<DateReading> reading;
};

// Reads rows one after another with the choices made for the whole file. It refers to the header
// without owning it, so the header must outlive the reader, and row_ points at the row that read
// was last given.
class RowReader {
 public:
  RowReader(const Header& header, bool comma_decimal, bool month_first, double now)
      : header_(header), comma_decimal_(comma_decimal), month_first_(month_first), now_(now) {}

  // Set once a time without a zone has been used and not reset between rows, so it has its final
  // value after the last row.
  bool zoneless_time = false;

  ReadRow read(const std::vector<std::string>& row, std::size_t place) {
    row_ = &row;
    FlightRecord record;

    // In the order of a flight, and matched by index with `times` below; the step past midnight
    // depends on that order too.
    const std::array<CsvField, 4> time_fields = {CsvField::offBlocks, CsvField::takeoff, CsvField::landing,
                                                 CsvField::onBlocks};
    std::array<TimeCell, 4> time_cells;
    for (std::size_t i = 0; i < time_cells.size(); ++i) {
      time_cells[i].text = cell(time_fields[i]);
      if (time_cells[i].text) time_cells[i].reading = read_date_time(*time_cells[i].text, month_first_, now_);
    }

    std::optional<double> day;
    // The date column decides the row's day. Failing that, the first time column holding a date
    // without a time gives it, and this has to be known before times of day can be placed.
    if (const auto date = cell(CsvField::date)) {
      if (const auto reading = read_date_time(*date, month_first_, now_)) day = reading->seconds;
    }
    for (const TimeCell& time_cell : time_cells) {
      if (day) break;
      if (time_cell.reading && !time_cell.reading->has_time) day = time_cell.reading->seconds;
    }

    std::array<std::optional<double>*, 4> times = {&record.departure, &record.takeoff, &record.landing,
                                                   &record.arrival};
    for (std::size_t i = 0; i < times.size(); ++i) *times[i] = time_field(time_cells[i], day);
    std::optional<double> latest;
    for (std::optional<double>* time : times) {
      if (!*time) continue;
      // A time that falls back by more than an hour but less than a day is taken to be past
      // midnight. Takeoff at 23:50 and landing at 00:40 on the same day are 83400 s apart, so the
      // landing moves on by 86400 s. Smaller steps back are left as they are.
      const double behind = latest ? *latest - **time : 0;
      if (behind > 3600 && behind < 86400) **time += 86400;
      // Holds the latest time after any shift, so an arrival at 00:50 after that landing is moved
      // to the next day as well.
      latest = std::max(latest.value_or(**time), **time);
    }
    const bool any_time = std::any_of(times.begin(), times.end(), [](auto* t) { return t->has_value(); });
    // The bare day is passed on just when none of the four times could be read.
    if (day && !any_time) record.fallback = day;

    const auto description = cell(CsvField::description);
    if (description) {
      const std::size_t at = description->find("Tailbeacon ");
      if (at != std::string::npos) {
        // The id is the 15 characters after the 11-character marker. A shorter rest or one that
        // isn't a flight id leaves the field empty, and the row is read on.
        const std::string id = description->substr(at + 11, 15);
        if (id.size() == 15 && logbook::is_flight_id(id)) record.flightId = id;
      }
    }

    if (auto distance = number(CsvField::distance)) {
      // A number was read, so the column exists and its unit can be taken without a check.
      const ColumnUnit unit = header_[CsvField::distance]->unit;
      // Distances are kept in nautical miles: 185.2 km become 100, and 100 statute miles about
      // 86.9. Negative ones are left out.
      if (unit == ColumnUnit::km) *distance /= 1.852;
      if (unit == ColumnUnit::miles) *distance *= 1609.344 / 1852;
      if (*distance >= 0) record.distanceNm = distance;
    }
    if (auto fuel = number(CsvField::usedFuel)) {
      // 1000 lb become about 453.6 kg. Zero counts as not recorded, unlike a distance of zero.
      if (header_[CsvField::usedFuel]->unit == ColumnUnit::pounds) *fuel *= 0.45359237;
      if (*fuel > 0) record.fuelUsed = fuel;
    }
    record.origin = place_cells(CsvField::departureIdent, CsvField::departureName, CsvField::departureLat,
                                CsvField::departureLon);
    record.destination = place_cells(CsvField::destinationIdent, CsvField::destinationName,
                                     CsvField::destinationLat, CsvField::destinationLon);
    record.airS = duration_field(CsvField::flightTime);
    record.blockS = duration_field(CsvField::blockTime);
    record.title = cell(CsvField::aircraftName);
    record.typeCode = cell(CsvField::aircraftType);
    record.registration = cell(CsvField::registration);
    record.callsign = cell(CsvField::callsign);
    record.flightNumber = cell(CsvField::flightNumber);
    record.airline = cell(CsvField::airline);
    record.route = cell(CsvField::route);
    record.simulator = cell(CsvField::simulator);
    if (const auto altitude = number(CsvField::maxAltitude);
        altitude && *altitude >= 0 && *altitude < 70000) {
      record.maxAltitudeFt = altitude;
    }
    if (const auto rate = number(CsvField::landingRate)) {
      // The sign is dropped, since logbooks write a descent both ways: -180 and 180 both give 180.
      // The description is searched when the column yields no number.
      record.landingFpm = std::fabs(*rate);
    } else if (description) {
      record.landingFpm = described_rate(*description);
    }

    const auto start = record_start(record);
    // A flight needs a believable start, so this check comes after the times and the fallback day
    // are set. The number in the sentence counts the header as row 1, making the first flight row
    // 2; blank lines and a "sep=" line aren't counted.
    if (!start || !plausible_moment(*start, now_))
      return "row " + std::to_string(place + 2) + ": no date that can be read";
    return record;
  }

 private:
  std::optional<std::string> cell(CsvField field) const {
    const auto& column = header_[field];
    // Rows may be shorter than the header; a missing cell reads as no value.
    if (!column || column->index >= row_->size()) return std::nullopt;
    return field_text((*row_)[column->index]);
  }

  std::optional<double> number(CsvField field) const {
    const auto text = cell(field);
    return text ? read_number(*text, comma_decimal_) : std::nullopt;
  }

  // A date with a time is that moment; a time of day is taken on the row's day.
  std::optional<double> time_field(const TimeCell& time_cell, std::optional<double> day) {
    if (!time_cell.text) return std::nullopt;
    if (time_cell.reading && time_cell.reading->has_time) {
      zoneless_time = zoneless_time || !time_cell.reading->zone_known;
      return time_cell.reading->seconds;
    }
    const auto time = read_time_of_day(*time_cell.text);
    // Without a day a time of day can't be placed and is dropped, before it could set the flag for
    // zoneless times.
    if (!time || !day) return std::nullopt;
    zoneless_time = zoneless_time || !time->offset_s;
    // The offset is taken off to reach UTC: 14:05 with an offset of 7200 s becomes 12:05. Without
    // an offset the time stands as UTC.
    return *day + time->seconds - time->offset_s.value_or(0);
  }

  std::optional<double> duration_field(CsvField field) const {
    const auto text = cell(field);
    if (!text) return std::nullopt;
    // Stays a guess unless the header's ending named a unit of time.
    DurationUnit unit = DurationUnit::guess;
    switch (header_[field]->unit) {
      case ColumnUnit::seconds:
        unit = DurationUnit::seconds;
        break;
      case ColumnUnit::minutes:
        unit = DurationUnit::minutes;
        break;
      case ColumnUnit::hours:
        unit = DurationUnit::hours;
        break;
      default:
        break;
    }
    return read_duration(*text, unit);
  }

  RecordAirport place_cells(CsvField ident, CsvField name, CsvField lat, CsvField lon) const {
    RecordAirport place;
    // A code is at most eight ASCII letters or digits and is stored in capitals. Other text, such
    // as a full airport name in this column, is left out.
    if (auto code = cell(ident);
        code && code->size() <= 8 && std::all_of(code->begin(), code->end(), [](char c) {
          return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        })) {
      place.code = ascii_upper(*code);
    }
    place.name = cell(name);
    // Latitude and longitude are checked apart, so one can be kept without the other.
    if (const auto value = number(lat); value && std::fabs(*value) <= 90) place.latitude = value;
    if (const auto value = number(lon); value && std::fabs(*value) <= 180) place.longitude = value;
    return place;
  }

  // "landed -180 fpm" in a description: the rate as written.
  std::optional<double> described_rate(std::string_view description) const {
    const std::size_t at = description.find("landed ");
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view after = description.substr(at + 7);
    std::size_t first = after.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    // The number ends at the next blank, and "fpm" must come after it: "landed -180 fpm" gives
    // "-180", while "landed -180fpm" gives nothing.
    const std::size_t gap = after.find_first_of(" \t", first);
    if (gap == std::string_view::npos) return std::nullopt;
    const std::size_t second = after.find_first_not_of(" \t", gap);
    if (second == std::string_view::npos || after.substr(second, 3) != "fpm") return std::nullopt;
    return read_number(after.substr(first, gap - first), comma_decimal_);
  }

  const Header& header_;
  bool comma_decimal_;
  bool month_first_;
  double now_;
  const std::vector<std::string>* row_ = nullptr;
};

}  // namespace

// Reduces a header to its lower-case ASCII letters and digits, so that spelling variants meet in
// one key: "Off-Blocks (UTC)" becomes "offblocksutc". Other characters, accented letters included,
// are dropped, and a text without letters or digits gives an empty key.
std::string normalise_key(std::string_view text) {
  std::string key;
  key.reserve(text.size());
  for (const char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      key += c;
    } else if (c >= 'A' && c <= 'Z') {
      key += static_cast<char>(c - 'A' + 'a');
    }
  }
  return key;
}

app::Result<CsvLogbook> read_csv_logbook(std::string_view text, double now) {
  // The byte order mark has to go before the separator is looked for, because the position of a
  // "sep=" line is an offset into this same view.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const Separator separator = find_separator(text);
  Rows read = Tokenizer(separator.text).read(text, separator.sep_line);
  auto& rows = read.rows;
  // The "sep=" line was cut up like an ordinary row and would otherwise be taken for the header.
  if (read.sep_row && *read.sep_row < rows.size())
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(*read.sep_row));
  if (rows.empty()) return app::Failure("it's empty");
  // The header is among the rows, so 20001 rows are the most that pass.
  if (rows.size() > most_flights + 1)
    return app::Failure("it has more than the 20000 flights one import can take");

  const Header header = normalise_header(rows.front());
  // The first five columns are the date and the four times; one of them is enough to go on.
  if (std::none_of(header.columns.begin(), header.columns.begin() + 5,
                   [](const auto& c) { return c.has_value(); })) {
    return app::Failure("it has no column of dates that can be told by its header");
  }
  // A view into `rows`, which must not change from here on.
  const std::span<const std::vector<std::string>> data(rows.begin() + 1, rows.end());
  const DayOrder order = day_order(data, header);

  CsvLogbook logbook;
  logbook.littleNavmap = header.littleNavmap;
  logbook.rows.reserve(data.size());
  // A file separated by semicolons is taken to write its decimals with a comma.
  RowReader reader(header, separator.text == ";", order.month_first, now);
  // Rows that can't be read go in as well, so an entry's index here is the row's place in the
  // file's data.
  for (std::size_t i = 0; i < data.size(); ++i) logbook.rows.push_back(reader.read(data[i], i));
  if (order.note) logbook.notes.push_back(*order.note);
  // Has to come after the loop, since reading the rows is what sets the flag.
  if (reader.zoneless_time) logbook.notes.emplace_back("Times without a zone are taken as UTC");

  std::string passed;
  for (const std::string& name : header.passed_over) {
    if (!passed.empty()) passed += ", ";
    passed += quoted_for_log(name);
  }
  log::info("import_csv", "import: CSV{} with {} rows; columns passed over: [{}]",
            header.littleNavmap ? " (Little Navmap's)" : "", data.size(), passed);
  return logbook;
}

}  // namespace tbn::transfer
