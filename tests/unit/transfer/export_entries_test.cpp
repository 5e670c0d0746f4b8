/*
 * Follows a picked export from raw bytes to flight records. A file is sorted by its first bytes
 * and then its name; aircraft lists become a map from registration to type, and flight JSON or CSV
 * is read with that map at hand. Each flight found gives either a FlightRecord or a sentence
 * saying why it was refused, so one bad flight doesn't fail its file. The last test joins the
 * steps on a real zip, where the aircraft list has to be read before the flights that need it.
 */
#include "transfer/export_entries.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "core/helpers.h"
#include "core/record.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

namespace tbn::transfer {
namespace {

// Noon on 15 December 2026, passed in as the present so that results don't hang on the real clock.
const double kNow = static_cast<double>(days_from_civil(2026, 12, 15)) * 86400 + 12 * 3600;
// 10:00 on 3 April 2026, well before kNow, so that flights built on it lie in the past.
const double kT0 = static_cast<double>(days_from_civil(2026, 4, 3)) * 86400 + 10 * 3600;
// The length is given because the bytes hold zeros; without it the string would end at the first
// one. 8 bytes of signature, 4 of chunk length and 4 of name make 16.
const std::string kPng("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);

std::string utf16le(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  // The low byte goes first, as the mark FF FE announces: D, 0x44, becomes 44 00.
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

TEST(ClassifyExportFile, ByHeadThenName) {
  using K = ExportFileKind;
  using namespace std::string_literals;
  // Content outranks the name: photo.json with a PNG head is a picture, and screenshot.png
  // starting with a brace holds flights. The name then settles which JSON it is, and a flights
  // folder outranks a file called aircraft.json inside it.
  const struct {
    std::string name;
    // The s suffix keeps zero bytes inside a literal. The FF FE literal is split before its D
    // because D is a hex digit and would be taken into the escape.
    std::string head;
    // With this set, logbook.txt and logbook.TSV are taken as CSV; without it the same .txt is
    // Other. It doesn't open the door to .md or .c.
    bool single;
    K kind;
  } cases[] = {
      {"photo.json", kPng, false, K::Picture},
      {"a.jpg", "\xFF\xD8\xFF", false, K::Picture},
      {"a.webp", "RIFF\x10\0\0\0WEBPVP8 "s, false, K::Picture},
      {"a.bmp", "BM\x36\0\0\0\0\0\0\0\x36\0\0\0"s, false, K::Picture},
      {"a.bmp", "BM\x36\0"s, false, K::Other},
      {"screenshot.png", "{", false, K::Flights},
      {"flights/2024.json", "\xEF\xBB\xBF \r\n[", false, K::Flights},
      {"Flights\\a.json", "{}", false, K::Flights},
      {"flights", "[]", false, K::Flights},
      {"flights/aircraft.json", "[]", false, K::Flights},
      {"data", "[]", false, K::Flights},
      {"aircraft.json", "[]", false, K::Aircraft},
      {"export/Planes.json", "[]", false, K::Aircraft},
      {"fleet-2024.json", "{}", false, K::Aircraft},
      {"account.json", "{}", false, K::Other},
      {"user-settings.json", "{}", false, K::Other},
      {"profile.csv", "{}", false, K::Csv},
      {"blank.json", "   ", false, K::Other},
      {"mark.json", "\xEF\xBB\xBFx", false, K::Other},
      {"logbook.txt", "Date,From", false, K::Other},
      {"logbook.txt", "Date,From", true, K::Csv},
      {"logbook.TSV", "Date\tFrom", true, K::Csv},
      {"logbook.csv", "Date\0From"s, false, K::Other},
      // UTF-16 text is full of zero bytes; its mark tells it from a binary file.
      {"logbook.csv",
       "\xFF\xFE"
       "D\0a\0"s,
       false, K::Csv},
      {"logbook.csv", "\xFE\xFF\0D\0a"s, false, K::Csv},
      {"a.c", "x", true, K::Other},
      {"notes.md", "x", true, K::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_export_file(c.name, c.head, c.single), c.kind) << c.name;
}

TEST(AircraftOfEntry, ListsAndTheLaterEntryWins) {
  // Registrations and types come out in capitals, so d-aibc and D-AIBC are one aircraft and the
  // later A20N replaces A320. G-EUPT drops out because B7378 has five characters, N1 because it
  // has no type. In the second case "aircraft" is a text and not a list, so "Planes" is read
  // instead.
  const struct {
    std::string json;
    FleetMap fleet;
  } cases[] = {
      {R"([{"registration": "d-aibc", "aircraftIcao": "a320"}, {"reg": "D-AIBC", "typeCode": "A20N"},
          {"reg": "G-EUPT", "typeCode": "B7378"}, {"reg": "N1"}, 5])",
       {{"D-AIBC", "A20N"}}},
      {R"({"aircraft": "none", "Planes": [{"tailNumber": "g-eupt", "icaoType": "a319"}]})",
       {{"G-EUPT", "A319"}}},
      {R"({"name": "x"})", {}},
      {R"("text")", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(aircraft_of_entry(rec::parse(c.json)), c.fleet) << c.json;
}

TEST(ParseExportJson, StructuralCountAndReaderErrors) {
  std::string at_limit = "[";
  // 1,999,999 zeros and the closing string make 2,000,000 elements, right at the limit. The string
  // holds a comma, a colon and brackets: if punctuation inside strings were counted, this text
  // would be refused.
  for (int i = 0; i < 1999999; ++i) at_limit += "0,";
  at_limit += R"("a,b:[{"])";
  EXPECT_TRUE(parse_export_json(at_limit).ok());
  // One more zero goes over the limit.
  const std::string over = "[0," + at_limit.substr(1);
  EXPECT_EQ(parse_export_json(over).sentence(),
            "it holds more than the 2000000 values a flight's file would");
  // The byte order mark is skipped, and the escaped quote doesn't end the string, so the bracket
  // after it is still text.
  EXPECT_TRUE(parse_export_json("\xEF\xBB\xBF{\"a\": \"\\\"[\"}").ok());
  // Only the start is compared, because the JSON reader's own words follow it.
  EXPECT_EQ(parse_export_json("[1,").sentence().rfind("it isn't JSON that can be read: ", 0), 0u);
}

TEST(RecordsOfEntry, FlightListsFoundWhereverTheyAre) {
  // Doubled braces are fmt's way to write one brace; the single pair takes kT0.
  const std::string flight = fmt::format(R"({{"id": "v-1", "origin": "EDDF", "offBlocks": {}}})", kT0);
  const std::string planned = R"({"id": "v-2", "origin": "EDDF", "status": "Planned"})";
  // The number 5 and the empty object aren't counted, but the planned flight is, as a refusal. A
  // "flights" that isn't a list gives way to "data", and the same flight listed twice stays two
  // records. A JSON text without flights is an empty success.
  const struct {
    std::string json;
    std::size_t records;
  } cases[] = {
      {"[" + flight + ", " + planned + ", 5, {}]", 2},
      {R"({"Flights": [)" + flight + "]}", 1},
      {R"({"flights": "x", "data": [)" + flight + "," + flight + "]}", 2},
      {R"({"results": [)" + flight + "]}", 1},
      {flight, 1},
      {R"("text")", 0},
  };
  for (const auto& c : cases) {
    const auto read = records_of_entry(ExportFileKind::Flights, c.json, {}, kNow);
    ASSERT_TRUE(read.ok()) << c.json;
    EXPECT_EQ(read.value().records.size(), c.records) << c.json;
    EXPECT_EQ(read.value().source, "volanta");
    EXPECT_TRUE(read.value().notes.empty());
  }
  // A refusal is the string side of the variant: the flight's id, then the reason.
  const auto refused = records_of_entry(ExportFileKind::Flights, "[" + planned + "]", {}, kNow);
  EXPECT_EQ(std::get<std::string>(refused.value().records[0]), "v-2: never left the ground");
  // The kind decides, not the content: the same flight under these kinds gives an empty success
  // without a source.
  for (const auto kind : {ExportFileKind::Picture, ExportFileKind::Other, ExportFileKind::Aircraft}) {
    const auto none = records_of_entry(kind, "[" + flight + "]", {}, kNow);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none.value().records.empty());
    EXPECT_FALSE(none.value().source);
  }
  EXPECT_FALSE(records_of_entry(ExportFileKind::Flights, "{", {}, kNow).ok());
}

TEST(RecordsOfEntry, CsvTextDecodedByItsMark) {
  const std::string rows = "Date,From,To\n2026-04-03,EDDF,EGLL\n";
  // The byte FC is ü in Latin-1 and isn't valid UTF-8, so this text can't be read as UTF-8.
  const std::string latin = "Date,From,To,Remarks\n2026-04-03,EDDF,EGLL,Z\xFCrich\n";
  std::u16string wide = u"Date,From,To,Remarks\n2026-04-03,EDDF,EGLL,Z\u00FCrich\n";
  // The extra byte leaves half a UTF-16 unit at the end, which mustn't cost the rows before it.
  std::string odd = utf16le(wide) + "\x41";
  std::string big = "\xFE\xFF";
  for (const char16_t unit : wide) {
    big += static_cast<char>(unit >> 8);
    big += static_cast<char>(unit & 0xFF);
  }
  for (const std::string& bytes : {rows, "\xEF\xBB\xBF" + rows, latin, odd, big}) {
    const auto read = records_of_entry(ExportFileKind::Csv, bytes, {}, kNow);
    ASSERT_TRUE(read.ok()) << read.sentence();
    ASSERT_EQ(read.value().records.size(), 1u);
    EXPECT_EQ(read.value().source, "csv");
    ASSERT_TRUE(std::holds_alternative<FlightRecord>(read.value().records[0]));
  }
  // An empty table is a failure, unlike flight JSON that merely lists nothing.
  EXPECT_FALSE(records_of_entry(ExportFileKind::Csv, "", {}, kNow).ok());
}

TEST(RecordEnd, FromTheTimesTheRecordHas) {
  // Starts from a blank record, so each case below depends on just the fields it sets.
  const auto with = [](auto set) {
    FlightRecord record;
    set(record);
    return record_end(record, kNow);
  };
  // A known landing is the end as it stands; the 3600 seconds in the air aren't added to it.
  EXPECT_EQ(with([](FlightRecord& r) {
              r.landing = kT0;
              r.airS = 3600;
            }),
            kT0);
  EXPECT_EQ(with([](FlightRecord& r) {
              r.takeoff = kT0;
              r.airS = 3600;
            }),
            kT0 + 3600);
  EXPECT_EQ(with([](FlightRecord& r) {
              r.departure = kT0;
              r.blockS = 600;
            }),
            kT0 + 600);
  // An arrival a minute before the departure isn't believed: the end doesn't fall before the
  // start.
  EXPECT_EQ(with([](FlightRecord& r) {
              r.departure = kT0;
              r.arrival = kT0 - 60;
            }),
            kT0);
  // Without a landing or a duration, the last point of the track gives the end, 900 seconds after
  // takeoff.
  EXPECT_EQ(with([](FlightRecord& r) {
              r.takeoff = kT0;
              r.track = {{kT0 + 10, 0, 0, 0, 0, 0}, {kT0 + 900, 0, 0, 0, 0, 0}};
            }),
            kT0 + 900);
  EXPECT_EQ(with([](FlightRecord& r) { r.fallback = kT0; }), kT0);
  // A flight dated three days after kNow gets no end at all, the same as a record without times.
  EXPECT_FALSE(with([](FlightRecord& r) { r.departure = kNow + 3 * 86400; }));
  EXPECT_FALSE(with([](FlightRecord&) {}));
}

// A small export as the tracker writes it, read the way the import reads it.
TEST(ExportFiles, ASmallExportGivesItsRecordsKindsAndFleet) {
  testing::TempDir dir;
  // Origin is an object and destination a plain code, and the screenshots mix the same two forms.
  // No aircraft type is given, so it has to come from the fleet.
  const std::string flights = fmt::format(
      "\xEF\xBB\xBF"
      R"({{"flights": [{{"id": "v-1", "origin": {{"icao": "EDDF"}}, "destination": "EGLL", "offBlocks": {},
          "onBlocks": {}, "registration": "D-AIBC", "screenshots": ["pics/a.png", {{"url": "https://x/b.jpg"}}]}},
          {{"id": "v-2", "origin": "EDDF", "status": "Planned"}}]}})",
      kT0, kT0 + 5400);
  const std::string aircraft = R"([{"registration": "D-AIBC", "aircraftIcao": "A20N"}])";
  const std::string csv = utf16le(u"Date,From,To\n2026-04-04,EGLL,EDDF\n");
  const std::filesystem::path path = dir.path() / "volanta-export.zip";
  // The order matters: entries are addressed below by their place here, aircraft.json being 1,
  // flights.json 2 and logbook.csv 4.
  ASSERT_TRUE(testing::write_zip(path, {{"account.json", R"({"name": "pilot"})"},
                                        {"aircraft.json", aircraft},
                                        {"flights/flights.json", flights},
                                        {"pics/a.png", kPng},
                                        {"logbook.csv", csv},
                                        {"readme.txt", "hello"}}));
  auto opened = open_picked_source(path);
  ASSERT_TRUE(opened.ok()) << opened.sentence();
  const PickedSource& source = opened.value();

  std::vector<ExportFileKind> kinds;
  for (std::size_t i = 0; i < source.entries.size(); ++i) {
    // The head is enough to sort an entry, so the whole of it isn't read yet.
    kinds.push_back(classify_export_file(source.entries[i].name, read_entry_head(source, i), false));
  }
  using K = ExportFileKind;
  EXPECT_EQ(kinds, (std::vector<K>{K::Other, K::Aircraft, K::Flights, K::Picture, K::Csv, K::Other}));
  EXPECT_TRUE(is_aircraft_entry(source, 1, false));
  EXPECT_FALSE(is_aircraft_entry(source, 2, false));

  const auto list = read_source_entry(source, 1, entry_limit);
  ASSERT_TRUE(list.ok());
  const FleetMap fleet = aircraft_of_entry(parse_export_json(list.value()).value());
  EXPECT_EQ(fleet, (FleetMap{{"D-AIBC", "A20N"}}));

  const auto bytes = read_source_entry(source, 2, entry_limit);
  ASSERT_TRUE(bytes.ok());
  const auto read = records_of_entry(K::Flights, bytes.value(), fleet, kNow);
  ASSERT_TRUE(read.ok()) << read.sentence();
  ASSERT_EQ(read.value().records.size(), 2u);
  const auto& first = std::get<FlightRecord>(read.value().records[0]);
  EXPECT_EQ(first.id, "v-1");
  EXPECT_EQ(first.origin.code, "EDDF");
  EXPECT_EQ(first.destination.code, "EGLL");
  // The flight names only D-AIBC; A20N was looked up in the fleet passed to records_of_entry.
  EXPECT_EQ(first.typeCode, "A20N");
  EXPECT_EQ(first.pictures, (std::vector<std::string>{"pics/a.png", "https://x/b.jpg"}));
  // onBlocks is 5400 seconds after kT0, and the record ends there.
  EXPECT_EQ(record_end(first, kNow), kT0 + 5400);
  // The refused flight keeps its place in the list, after the one that was read.
  EXPECT_EQ(std::get<std::string>(read.value().records[1]), "v-2: never left the ground");

  const auto table = read_source_entry(source, 4, entry_limit);
  ASSERT_TRUE(table.ok());
  const auto rows = records_of_entry(K::Csv, table.value(), fleet, kNow);
  ASSERT_TRUE(rows.ok()) << rows.sentence();
  EXPECT_EQ(rows.value().source, "csv");
  ASSERT_EQ(rows.value().records.size(), 1u);
  EXPECT_EQ(std::get<FlightRecord>(rows.value().records[0]).origin.code, "EGLL");
}

}  // namespace
}  // namespace tbn::transfer
