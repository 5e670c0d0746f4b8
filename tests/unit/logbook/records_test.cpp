/*
 * Checks how flights and their nested records are read from JSON, refused and written back. Text
 * goes in through rec::read_text or the logbook readers and comes out through serialize or
 * to_text, so results are mostly compared as text, and refusals by full message and column. Stored
 * and synced flights have separate readers, which must agree on the same fixtures. A record may
 * come as an object or as an array of its values by place, and both forms must give the same
 * result.
 */
#include "logbook/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

using namespace tbn;
using logbook::Logged;
namespace fs = std::filesystem;

// The source path may be relative to the build folder, where the test program also lies.
fs::path fixtures() {
  fs::path source = __FILE__;
  if (source.is_relative()) source = fs::read_symlink("/proc/self/exe").parent_path() / source;
  return source.parent_path().parent_path().parent_path() / "fixtures" / "records";
}

std::string fixture(std::string_view name) {
  // Opened as binary because the fixtures are compared byte for byte. If the file is missing, the
  // test fails but carries on with an empty string.
  std::ifstream in(fixtures() / name, std::ios::binary);
  EXPECT_TRUE(in) << "no fixture " << name;
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The value read is dropped, since only the refusal matters here. "(read)" matches none of the
// expected messages, so an accepted text fails its comparison.
template <class T = Logged>
std::string refusal(std::string_view text) {
  try {
    rec::read_text<T>(text);
  } catch (const rec::Error& e) {
    return e.what();
  }
  return "(read)";
}

template <class T>
std::string rewritten(std::string_view text) {
  return rec::to_text(rec::read_text<T>(text));
}

std::string written(const Logged& flight) {
  std::string out;
  flight.serialize(out);
  return out;
}

TEST(StoredFlight, FixturesReadAndWriteBack) {
  struct Case {
    std::string_view file;
    std::string_view written;  // what the writer gives for it; the file itself where its form is canonical
  };
  const Case cases[] = {
      {"full.json", "full.json"},
      {"full-array.json", "full.json"},  // the same flight as arrays, nested records and points too
      {"minimal.json", "minimal.json"},
      {"older.json", "older.written.json"},
      {"unknown.json", "unknown.written.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string expected = fixture(c.written);
    // Both readers must agree on well-formed flights, and the written form must be stable: read
    // again, it gives the same bytes.
    EXPECT_EQ(written(logbook::deserialize_logged(fixture(c.file))), expected);
    EXPECT_EQ(written(logbook::deserialize_logged_synced(fixture(c.file))), expected);
    EXPECT_EQ(written(logbook::deserialize_logged(expected)), expected);
  }
}

TEST(StoredFlight, FixturesRefused) {
  // The columns are positions inside the fixture files, so an edit ahead of the error moves them.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"duplicate-key.json", "duplicate field `note` at line 1 column 61"},
      {"wrong-type.json", "invalid type: floating point `2.0`, expected u32 at line 1 column 50"},
      {"truncated.json", "EOF while parsing an object at line 1 column 1500"},
  };
  for (const auto& [file, message] : cases) EXPECT_EQ(refusal(fixture(file)), message) << file;
}

TEST(StoredFlight, ValueFormHoldsTheWrittenMembersInKeyOrder) {
  const Logged flight = logbook::deserialize_logged(fixture("full.json"));
  // to_value gives a plain nlohmann::json, which sorts keys by name. So `aircraft` comes first
  // here, while the written text starts with `id`.
  const nlohmann::json value = flight.to_value();
  EXPECT_EQ(value, nlohmann::json::parse(written(flight)));
  // A further member in the full fixture changes this count and the one in
  // ArrayOfAllMembersReadsAsTheObject.
  EXPECT_EQ(value.size(), 45u);
  EXPECT_EQ(value.begin().key(), "aircraft");
  const std::string minimal = fixture("minimal.json");
  EXPECT_EQ(logbook::deserialize_logged(minimal).to_value(), nlohmann::json::parse(minimal));
}

TEST(StoredFlight, WritesEachMemberByItsRule) {
  // A default flight: the members written even when empty, null where they have no value.
  EXPECT_EQ(written(Logged{}),
            R"({"id":"","sim":null,"aircraft":null,"model":null,"registration":null,"callsign":null,)"
            R"("airline":null,"route":null,"origin":null,"destination":null,"volanta":false,"started":0.0,)"
            R"("ended":0.0,"parked":null,"takeoff":null,"touchdown":null,"touchAndGoes":0,"distanceNm":0.0,)"
            R"("maxAltitudeFt":null,"maxSpeedKt":null,"fuelStartKg":null,"fuelEndKg":null,"points":[]})");
  // Zero is a figure, not an absence.
  Logged zeros;
  // These members are left out while unset, as the default flight above shows. The writer must
  // therefore ask whether a value is there, not whether it differs from zero.
  zeros.utcOffsetMin = 0;
  zeros.nightS = 0.0;
  zeros.nightLandings = 0;
  zeros.engines = 0;
  const std::string text = written(zeros);
  // `engines` is written ahead of `points`, so the substring below doesn't cover it.
  EXPECT_NE(text.find(R"("engines":0,)"), std::string::npos);
  EXPECT_EQ(text.substr(text.find(R"("points")")),
            R"("points":[],"utcOffsetMin":0,"nightS":0.0,"nightLandings":0})");

  // A false `friends` is left out, yet a false `gearDown` is written below, because a gate can
  // also have no answer for the gear and the two must stay apart.
  logbook::Note note{.text = "", .friends = false};
  EXPECT_EQ(rec::to_text(note), R"({"text":""})");
  note.friends = true;
  EXPECT_EQ(rec::to_text(note), R"({"text":"","friends":true})");
  EXPECT_EQ(rec::to_text(logbook::Approach{}), "{}");
  logbook::Gate gate;
  gate.ft = 500;
  gate.gearDown = false;
  EXPECT_EQ(rec::to_text(gate), R"({"ft":500.0,"s":0.0,"gearDown":false})");
  EXPECT_EQ(rec::to_text(logbook::Planned{}), R"({"units":""})");
  EXPECT_EQ(rec::to_text(logbook::GroupRef{}), R"({"id":"","letter":"","mode":""})");
  logbook::FlightXp xp;
  xp.xp = 12;
  EXPECT_EQ(rec::to_text(xp), R"({"xp":12,"parts":[]})");
  EXPECT_EQ(rec::to_text(logbook::Imported{}), R"({"from":"","at":0.0,"batch":"","file":""})");
  EXPECT_EQ(rec::to_text(logbook::Crashed{}), R"({"t":0.0,"lat":0.0,"lon":0.0,"why":""})");
  // A pause is written as a pair without keys, and a whole number in a real member gains a
  // decimal: 10 becomes 10.0.
  EXPECT_EQ(rec::to_text(std::vector<logbook::PauseSpan>{{10, 20.5}}), "[[10.0,20.5]]");
}

TEST(StoredFlight, ReadsWhatTheRulesAllow) {
  // Read, then written back: what each form gives.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"id":"x","sim":null,"started":1000})", R"("volanta":false,"started":1000.0,"ended":0.0,)"},
      {R"(["x","MSFS","C172"])", R"("id":"x","sim":"MSFS","aircraft":"C172","model":null,)"},
      {R"({"ID":"upper","big":{"a":[[{"b":[]}],{"c":null}]},"id":"y"})", R"("id":"y",)"},
      {R"({"utcOffsetMin":-300,"touchAndGoes":2,"maxSpeedKt":null})", R"("points":[],"utcOffsetMin":-300})"},
      {R"({"pauses":[[10,20],[30,40]],"clock":[]})", R"("points":[],"pauses":[[10.0,20.0],[30.0,40.0]]})"},
      {R"({"note":["hi",true],"crashed":{}})",
       R"("crashed":{"t":0.0,"lat":0.0,"lon":0.0,"why":""},"note":{"text":"hi","friends":true}})"},
  };
  for (const auto& [text, part] : cases) {
    EXPECT_NE(rewritten<Logged>(text).find(part), std::string::npos) << text << "\n"
                                                                     << rewritten<Logged>(text);
  }
  EXPECT_EQ(rewritten<Logged>("{}"), written(Logged{}));
  EXPECT_EQ(rewritten<Logged>(" [ ]\n"), written(Logged{}));
}

TEST(StoredFlight, RefusesWhatTheRulesDoNot) {
  // 2.0 has the wrong type for a count even though it is whole, while -1 is an integer with a
  // wrong value. 4294967296 is one past the largest u32, and 2147483648 one past the largest i32.
  // A key counts as seen even if its value was null, so the second `sim` is refused at its closing
  // quote, column 17. Empty text gives column 0, as no byte was read.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"id":null})", "invalid type: null, expected a string at line 1 column 10"},
      {R"({"id":"a","id":"a"})", "duplicate field `id` at line 1 column 14"},
      {R"({"sim":null,"sim":"x"})", "duplicate field `sim` at line 1 column 17"},
      {R"({"touchAndGoes":2.0})", "invalid type: floating point `2.0`, expected u32 at line 1 column 19"},
      {R"({"touchAndGoes":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 18"},
      {R"({"engines":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
      {R"({"utcOffsetMin":2147483648})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 26"},
      {R"({"volanta":1})", "invalid type: integer `1`, expected a boolean at line 1 column 12"},
      {R"({"points":null})", "invalid type: null, expected a sequence at line 1 column 14"},
      {R"({"pauses":null})", "invalid type: null, expected a sequence at line 1 column 14"},
      {R"({"pauses":[[10]]})", "invalid length 1, expected a tuple of size 2 at line 1 column 15"},
      {R"({"clock":[[1,2,3]]})", "trailing characters at line 1 column 16"},
      {R"({"points":[{"t":1,"lat":2,"lon":3,"alt":4,"gnd":5,"gs":6},[1,2,3,4,5,6],{"t":1,"lat":2,"lon":3,"alt":4,"gnd":5}]})",
       "missing field `gs` at line 1 column 111"},
      {R"({"points":[[1,2,3,4,5]]})",
       "invalid length 5, expected struct Point with 6 elements at line 1 column 22"},
      {R"({"sim":"x",)", "EOF while parsing a value at line 1 column 11"},
      {R"({"id":"x"},)", "trailing characters at line 1 column 11"},
      {R"({"id":"x",})", "trailing comma at line 1 column 11"},
      {R"("20251214-081500")",
       "invalid type: string \"20251214-081500\", expected struct Logged at line 1 column 17"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"xp":{"xp":1.5}})", "invalid type: floating point `1.5`, expected u32 at line 1 column 15"},
      {R"({"origin":{"latitude":1,"longitude":2}})", "missing field `code` at line 1 column 38"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(refusal(text), message) << text;
}

TEST(StoredFlight, ArrayOfAllMembersReadsAsTheObject) {
  const std::string full = fixture("full.json");
  // ordered_json keeps the file's order, which must match the reader's places. Plain
  // nlohmann::json would sort the values by key and put them in the wrong ones.
  const nlohmann::ordered_json object = rec::parse(full);
  nlohmann::ordered_json members = nlohmann::ordered_json::array();
  for (const auto& value : object) members.push_back(value);
  ASSERT_EQ(members.size(), 45u);
  EXPECT_EQ(written(logbook::deserialize_logged(rec::to_text(members))), full);
  members.push_back(nullptr);
  const std::string long_array = rec::to_text(members);
  // Even a null past the last place is refused. The text ends in `null]`, so size - 4 is the
  // column of the n: in a text of 100 bytes the bracket is at 100 and the null at 96 to 99.
  EXPECT_EQ(refusal(long_array),
            "trailing characters at line 1 column " + std::to_string(long_array.size() - 4));
}

TEST(LandingRecords, RequiredMembersByForm) {
  using logbook::Fix;
  using logbook::OnRunway;
  using logbook::Touchdown;
  // Written back: a touchdown read without rate and G gains both as null after `lon`.
  EXPECT_EQ(rewritten<Touchdown>(
                R"({"t":5,"lat":1,"lon":2,"speedKt":128,"bounces":0,"runway":null,"approach":null})"),
            R"({"t":5.0,"lat":1.0,"lon":2.0,"rateFpm":null,"g":null,"speedKt":128.0,"bounces":0})");
  // In an array, rate and G need a null to hold their places, since the values after them go by
  // position. Seven values are enough: `bounces` is the seventh, and the other ten of the 17 take
  // defaults.
  EXPECT_EQ(rewritten<Touchdown>("[5,1,2,null,null,128,0]"),
            R"({"t":5.0,"lat":1.0,"lon":2.0,"rateFpm":null,"g":null,"speedKt":128.0,"bounces":0})");
  // Nine of ten places are filled and the tenth may be missing. With eight the record is refused
  // below, because `acrossFt` is required.
  EXPECT_EQ(rewritten<OnRunway>(R"(["KPAE","16R",160,47.9,-122.3,null,null,-200,-6])"),
            R"({"airport":"KPAE","end":"16R","heading":160.0,"lat":47.9,"lon":-122.3,"lengthFt":null,)"
            R"("widthFt":null,"alongFt":-200.0,"acrossFt":-6.0})");
  EXPECT_EQ(rewritten<logbook::Gate>("{}"), R"({"ft":0.0,"s":0.0})");
  EXPECT_EQ(rewritten<logbook::Approach>("[]"), "{}");

  // A missing field is reported where the record closes, a wrong value where it stands. The long
  // array has 18 values for 17 places, and the error points at the extra 9 in column 50.
  const std::pair<std::string_view, std::string_view> touchdowns[] = {
      {R"({"t":5,"lat":1,"lon":2,"speedKt":128})", "missing field `bounces` at line 1 column 37"},
      {R"({"lat":1,"lon":2,"speedKt":128,"bounces":0})", "missing field `t` at line 1 column 43"},
      {R"({"t":5,"lat":1,"lon":2,"speedKt":128,"bounces":1.0})",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 50"},
      {R"({"t":5,"lat":1,"lon":2,"speedKt":128,"bounces":-1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 49"},
      {"[5,1,2,null,null,128]",
       "invalid length 6, expected struct Touchdown with 17 elements at line 1 column 21"},
      {"[5,1,2,null,null,128,0,1,2,3,4,5,6,7,null,8,null,9]", "trailing characters at line 1 column 50"},
      {R"({"t":5,"lat":1,"lon":2,"speedKt":128,"bounces":0,"approach":{"gates":{}}})",
       "invalid type: map, expected a sequence at line 1 column 70"},
      {R"({"t":5,"lat":1,"lon":2,"speedKt":128,"bounces":0,"approach":{"gates":[{"gearDown":1}]}})",
       "invalid type: integer `1`, expected a boolean at line 1 column 83"},
  };
  for (const auto& [text, message] : touchdowns) EXPECT_EQ(refusal<Touchdown>(text), message) << text;
  EXPECT_EQ(refusal<OnRunway>(R"(["KPAE","16R",160,47.9,-122.3,null,null,-200])"),
            "invalid length 8, expected struct OnRunway with 10 elements at line 1 column 45");
  // The wrong type stops the read at once, before the other required members can be found missing.
  EXPECT_EQ(refusal<OnRunway>(R"({"airport":1})"),
            "invalid type: integer `1`, expected a string at line 1 column 12");
  EXPECT_EQ(refusal<Fix>("[1,2]"),
            "invalid length 2, expected struct Fix with 3 elements at line 1 column 5");
}

TEST(SmallRecords, Units) {
  using logbook::Units;
  EXPECT_EQ(rec::read_text<Units>(R"("lb")"), Units::lb);
  EXPECT_EQ(rec::read_text<Units>(R"( {"kg" : null} )"), Units::kg);
  EXPECT_EQ(rec::to_text(Units::lb), R"("lb")");
  // The map form needs exactly one key, with null as its value. A second key is refused at its
  // closing quote, column 15. Names match by exact case, so `LB` isn't `lb`.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"("LB")", "unknown variant `LB`, expected `kg` or `lb` at line 1 column 4"},
      {R"({"lb":1})", "invalid type: integer `1`, expected unit at line 1 column 7"},
      {R"({"lb":null,"kg":null})", "invalid length 2, expected map with a single key at line 1 column 15"},
      {"{}", "invalid length 0, expected map with a single key at line 1 column 2"},
      {"1", "invalid type: integer `1`, expected variant identifier at line 1 column 1"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(refusal<Units>(text), message) << text;
}

TEST(SmallRecords, ExperienceKeepsTheSitesParts) {
  // The parts are kept as they came: `b` stays ahead of `a`, and the number, string and null stay
  // in the list. A part's own `xp` may be -5, while the flight's `xp` is held to u32.
  const std::string_view text =
      R"({"xp":30,"parts":[{"what":"won","xp":-5,"z":{"b":1,"a":[]}},7,"x",null],"levelUp":4})";
  EXPECT_EQ(rewritten<logbook::FlightXp>(text), text);
  EXPECT_EQ(rewritten<logbook::FlightXp>(R"({"xp":30})"), R"({"xp":30,"parts":[]})");
  EXPECT_EQ(refusal<logbook::FlightXp>(R"({"xp":4294967296})"),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 16");
}

// Bytes that are not UTF-8 anywhere in a downloaded flight refuse it whole, in a member we know or not.
TEST(SyncedFlight, RefusesBytesThatAreNotUtf8Anywhere) {
  const std::string bad = "\xff";
  // The byte 0xff occurs in no valid UTF-8. It is tried in known and unknown members, in a key and
  // in nested records, because a reader that skips unknown members without decoding them would let
  // some of these through.
  const std::string cases[] = {
      R"({"id":"x","sim":")" + bad + R"("})",
      R"({"id":"x","later":")" + bad + R"("})",
      R"({"id":"x","later":{"deep":[")" + bad + R"("]}})",
      R"({"id":"x",")" + bad + R"(":1})",
      R"({"id":"x","xp":{"xp":1,"parts":[{"what":")" + bad + R"("}]}})",
      R"({"id":"x","touchdown":{"t":1,"lat":2,"lon":3,"speedKt":4,"bounces":0,"stable":")" + bad + R"("}})",
      R"({"id":"x","note":{"text":"ok","why":"\ud800"}})",  // an escape that names no character
  };
  for (const auto& text : cases) {
    EXPECT_THROW(logbook::deserialize_logged_synced(text), rec::Error) << text;
  }
  // This goes through rec::read_text, so that reader refuses the unknown member too. The text
  // before the bad byte is 19 bytes long, which puts the byte itself at column 20.
  EXPECT_EQ(refusal(cases[1]), "invalid unicode code point at line 1 column 20");
  // Valid UTF-8 in a member we don't know passes.
  EXPECT_EQ(logbook::deserialize_logged_synced(R"({"id":"x","later":"Zürich ✈ 🛫"})").id, "x");
}

TEST(StoredFlight, NonFiniteRealsStayReadable) {
  Logged flight;
  // JSON has no number for these values, so null is written, and the reader must take null for a
  // plain real. Infinity isn't kept apart: the pause's end goes in as infinity and comes back as
  // NaN.
  flight.started = std::numeric_limits<double>::quiet_NaN();
  flight.maxSpeedKt = std::numeric_limits<double>::infinity();
  flight.points.push_back({.t = 1, .lat = std::numeric_limits<double>::quiet_NaN()});
  flight.pauses.push_back({.from = 1, .to = std::numeric_limits<double>::infinity()});
  const std::string text = written(flight);
  EXPECT_NE(text.find(R"("started":null,)"), std::string::npos);
  const Logged back = logbook::deserialize_logged(text);
  EXPECT_TRUE(std::isnan(back.started));
  EXPECT_FALSE(back.maxSpeedKt);  // an optional member's null is none
  EXPECT_TRUE(std::isnan(back.points.at(0).lat));
  EXPECT_TRUE(std::isnan(back.pauses.at(0).to));
  // NaN isn't equal to itself, so the flights are compared by their text, which has null in the
  // same places.
  EXPECT_EQ(written(back), text);
}

TEST(UnsavedFlights, ListReadsWholeOrNotAtAll) {
  EXPECT_TRUE(logbook::read_logged_list("[]").empty());
  const std::string minimal = fixture("minimal.json");
  const auto flights = logbook::read_logged_list("[" + minimal + ",{\"id\":\"b\"}]");
  // Stops here if the count is wrong, since the lines below index the list.
  ASSERT_EQ(flights.size(), 2u);
  EXPECT_EQ(written(flights[0]), minimal);
  EXPECT_EQ(flights[1].id, "b");
  // A null isn't taken for an empty list. In the next case the second flight's bad `id` refuses
  // the list, though the first flight is good, so a caller gets no partial result.
  EXPECT_THROW(logbook::read_logged_list("null"), rec::Error);
  EXPECT_THROW(logbook::read_logged_list(R"([{"id":"a"},{"id":1}])"), rec::Error);
}

}  // namespace
