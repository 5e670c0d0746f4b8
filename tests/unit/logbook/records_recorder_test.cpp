/*
 * Pins the JSON form of the flight recorder's state, its loading and saving, and the making of a
 * reading from a simulator sample. State tests send text through deserialize_recorder and back
 * through serialize, then compare the result as text. Refused input is compared by its whole
 * message, so a changed wording or column breaks a test. File tests use load_recorder and
 * save_recorder in a temporary folder, and make_reading is called on samples with a few values
 * changed.
 */
#include "logbook/records_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/log.h"
#include "support/temp_dir.h"

namespace {

using namespace tbn;
using namespace tbn::logbook;
namespace fs = std::filesystem;

fs::path fixtures() {
  fs::path source = __FILE__;
  // __FILE__ may be relative to the build folder, so it is joined to the folder of the running
  // program, found through /proc and thus on Linux.
  if (source.is_relative()) source = fs::read_symlink("/proc/self/exe").parent_path() / source;
  return source.parent_path().parent_path().parent_path() / "fixtures" / "logbook" / "current";
}

std::string fixture(std::string_view name) {
  // Binary mode keeps the bytes as stored, since they are compared exactly. A missing file fails
  // the test but doesn't stop it: the caller goes on with an empty string.
  std::ifstream in(fixtures() / name, std::ios::binary);
  EXPECT_TRUE(in) << "no fixture " << name;
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string written(const Recorder& recorder) {
  std::string out;
  recorder.serialize(out);
  return out;
}

std::string rewritten(std::string_view text) {
  return written(deserialize_recorder(text));
}

// Gives the error text, or "(read)" if the recorder was accepted, so a case that should be refused
// but isn't shows up as a mismatch.
std::string refusal(std::string_view text) {
  try {
    deserialize_recorder(text);
  } catch (const rec::Error& e) {
    return e.what();
  }
  return "(read)";
}

// Compared as text, so member order, the 0.0 form of reals and the lack of spaces count. A new
// recorder member must be added here in its written place.
constexpr std::string_view empty_recorder =
    R"({"flight":null,"phase":"ground","last":null,"moved":false,"held_since":null,"jump":null,)"
    R"("slew_watch":null,"slewed_nm":0.0,"left":false,"clock":{"last":null,"pending":null,"still":null,)"
    R"("off":false},"fuel_low":null,"waiting":null,"crash_waiting":null})";

constexpr std::string_view empty_reading =
    R"({"t":0.0,"lat":0.0,"lon":0.0,"alt":0.0,"gnd":0.0,"gs":0.0,"vs":0.0,"heading":0.0,"g":null,"ias":null,)"
    R"("pitch":null,"bank":null,"wind_from":null,"wind_kt":null,"oat_c":null,"on_ground":false,"fuel_kg":null,)"
    R"("engines_running":null,"parking_brake":null,"rate":0.0,"rate_unknown":false,"touchdown_fpm":null,)"
    R"("sim_time":null,"true_alt":null,"gear_down":null,"crashed":false,"agl":null})";

TEST(RecorderState, EmptyRecorderWritesEveryMember) {
  EXPECT_EQ(written(Recorder{}), empty_recorder);
  // An empty array is a record with none of its places filled, so it gives the same defaults as an
  // empty object, for the nested clock too.
  for (std::string_view text : {"{}", "[]", " {}\n", R"({"clock":{}})", R"({"clock":[]})"}) {
    EXPECT_EQ(rewritten(text), empty_recorder) << text;
  }
  EXPECT_EQ(rec::to_text(deserialize_reading("{}")), empty_reading);
  EXPECT_EQ(rec::to_text(deserialize_reading("[]")), empty_reading);
}

TEST(RecorderState, FullRecorderReadsAndWritesBack) {
  const std::string full = fixture("full.json");
  const Recorder recorder = deserialize_recorder(full);
  // Holds only while full.json is itself in the writer's form: same order, same number form, no
  // extra spaces or line end.
  EXPECT_EQ(written(recorder), full);
  EXPECT_EQ(recorder.phase, FlightPhase::air);
  EXPECT_EQ(recorder.flight->note->text, "Over the \"Alps\"\n");
  EXPECT_EQ(recorder.last->engines_running, true);
  EXPECT_EQ(recorder.slew_watch->after->t, 1765702200.0);
  EXPECT_EQ(recorder.crash_waiting->why, "below the ground or the sea");

  // The same recorder with every record in the array form.
  nlohmann::ordered_json value = rec::parse(full);
  // Drops the keys and keeps the values in stored order, which must be the order the reader
  // expects. Plain nlohmann::json would sort them by key instead.
  const auto as_array = [](const nlohmann::ordered_json& object) {
    nlohmann::ordered_json members = nlohmann::ordered_json::array();
    for (const auto& member : object) members.push_back(member);
    return members;
  };
  // Inner records go first: they are looked up by key, and an array can't be indexed by a string.
  // The keys must exist in the fixture, because [] appends a missing one to ordered_json, which
  // may move its elements and leave earlier pointers dangling.
  for (auto* reading : {&value["last"], &value["jump"]["from"], &value["slew_watch"]["from"],
                        &value["slew_watch"]["after"], &value["waiting"]["now"]}) {
    *reading = as_array(*reading);
  }
  for (auto* record : {&value["jump"], &value["slew_watch"], &value["waiting"], &value["clock"]}) {
    *record = as_array(*record);
  }
  EXPECT_EQ(rewritten(rec::to_text(as_array(value))), full);
}

TEST(RecorderState, ReadsWhatTheRulesAllow) {
  // Input, then a piece of the rewritten text. Places may be left off the end of some arrays: a
  // jump with five values gets `rewind` false as its sixth. Unknown keys such as `later` are
  // skipped whether they hold null, an array or an object.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"phase":"rollout"})", R"("phase":"landed")"},
      {R"({"phase":{"air":null}})", R"("phase":"air")"},
      {R"({"jump":{"from":{},"at":5,"distance_nm":2}})", R"("jump":{"from":{"t":0.0,)"},
      {R"({"jump":{"from":{},"at":5,"distance_nm":2}})", R"("max_speed_kt":null,"rewind":false})"},
      {R"({"jump":[[],5,2,null,7]})", R"("max_speed_kt":7.0,"rewind":false})"},
      {R"({"waiting":{"since":1,"now":[]}})", R"("waiting":{"since":1.0,"now":{"t":0.0,)"},
      {R"({"waiting":[1,{}]})", R"(,"told":false},"crash_waiting")"},
      {R"({"slew_watch":{"from":{},"paused":false}})", R"(,"paused":false,"after":null})"},
      {R"({"slew_watch":[{},true,null]})", R"(,"paused":true,"after":null})"},
      {R"({"clock":{"last":[1,-3600],"off":true}})",
       R"("clock":{"last":[1.0,-3600.0],"pending":null,"still":null,"off":true})"},
      {R"({"later":{"x":[{}]},"last":{"later":[1,2],"t":3},"crash_waiting":{"later":null}})",
       R"("last":{"t":3.0,)"},
      {R"({"last":{"g":null,"fuel_kg":12,"engines_running":null}})", R"("g":null,"ias":null,)"},
      {R"({"held_since":null,"fuel_low":null,"slewed_nm":3})", R"("slewed_nm":3.0,)"},
  };
  for (const auto& [text, part] : cases) {
    EXPECT_NE(rewritten(text).find(part), std::string::npos) << text << "\n" << rewritten(text);
  }
}

TEST(RecorderState, RefusesTheWholeFile) {
  // Columns count from 1 and mark where reading stopped: the closing quote of "taxi" is at 15. A
  // missing field is known only at the closing brace, hence column 35 for the jump without `at`.
  // Arrays can be stricter than objects: slew_watch may omit `after` as an object, but [{},false]
  // is refused for its length.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"phase":"taxi"})",
       "unknown variant `taxi`, expected one of `ground`, `air`, `landed`, `rollout` at line 1 column 15"},
      {R"({"phase":null})", "invalid type: null, expected variant identifier at line 1 column 13"},
      {R"({"clock":null})", "invalid type: null, expected struct ClockWatch at line 1 column 13"},
      {R"({"clock":{"last":[1,2,3]}})", "trailing characters at line 1 column 23"},
      {R"({"clock":{"still":[1]}})", "invalid length 1, expected a tuple of size 2 at line 1 column 21"},
      {R"({"moved":null})", "invalid type: null, expected a boolean at line 1 column 13"},
      {R"({"jump":{"from":{},"distance_nm":2}})", "missing field `at` at line 1 column 35"},
      {R"({"jump":[{},5]})", "invalid length 2, expected struct Jump with 6 elements at line 1 column 14"},
      {R"({"waiting":{"now":{}}})", "missing field `since` at line 1 column 21"},
      {R"({"slew_watch":[{},false]})",
       "invalid length 2, expected struct SlewWatch with 3 elements at line 1 column 24"},
      {R"({"last":{"lat":1,"lat":1}})", "duplicate field `lat` at line 1 column 22"},
      {R"({"last":{"t":"1"}})", "invalid type: string \"1\", expected f64 at line 1 column 16"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"null", "invalid type: null, expected struct Recorder at line 1 column 4"},
      {R"({"flight":{"id":1}})", "invalid type: integer `1`, expected a string at line 1 column 17"},
      // Null for a plain number of the recorder's own records.
      {R"({"slewed_nm":null})", "invalid type: null, expected f64"},
      {R"({"last":{"t":null}})", "invalid type: null, expected f64"},
      {R"({"waiting":{"since":null,"now":{}}})", "invalid type: null, expected f64"},
      {R"({"clock":{"pending":[1,null]}})", "invalid type: null, expected f64"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(refusal(text), message) << text;
  // A reading has 27 places, and the final 1 is a 28th.
  EXPECT_THROW(deserialize_reading(R"([0,0,0,0,0,0,0,0,null,null,null,null,null,null,null,false,null,null,)"
                                   R"(null,0,false,null,null,null,null,false,null,1])"),
               rec::Error);
  EXPECT_THROW(deserialize_reading(R"({"on_ground":null})"), rec::Error);
}

TEST(RecorderState, NumbersThatAreNotFiniteStillReadBack) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  Recorder recorder;
  // The reader refuses null for the recorder's plain numbers, so the writer puts 0.0 for a value
  // that isn't finite. A null here would make the whole saved recorder unreadable.
  recorder.slewed_nm = nan;
  recorder.last = Reading{};
  recorder.last->t = inf;
  recorder.last->g = nan;  // an optional member: null, read back as none
  recorder.clock.last = ClockPair{-inf, 5};
  recorder.flight = Logged{};
  recorder.flight->started = nan;  // the flight keeps its own rules
  const std::string text = written(recorder);
  EXPECT_NE(text.find(R"("slewed_nm":0.0)"), std::string::npos);
  EXPECT_NE(text.find(R"("clock":{"last":[0.0,5.0])"), std::string::npos);
  EXPECT_NE(text.find(R"("started":null)"), std::string::npos);
  const Recorder back = deserialize_recorder(text);
  EXPECT_EQ(back.last->t, 0.0);
  EXPECT_FALSE(back.last->g);
  EXPECT_TRUE(std::isnan(back.flight->started));
  EXPECT_TRUE(std::isnan(recorder.slewed_nm));  // the recorder written is left as it was
}

TEST(RecorderFile, DamagedFileGivesTheEmptyRecorder) {
  tbn::testing::TempDir dir;
  const fs::path path = dir.path() / "current.json";
  EXPECT_EQ(written(load_recorder(path)), empty_recorder);

  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // load_recorder opens the file.
  std::ofstream(path, std::ios::binary) << fixture("unknown-phase.json");
  log::Capture logged;
  EXPECT_EQ(written(load_recorder(path)), empty_recorder);
  EXPECT_TRUE(logged.records().empty());
  // One entry, still under its own name: the damaged file is not removed, renamed or copied aside.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::exists(path));

  const Recorder full = deserialize_recorder(fixture("full.json"));
  // The result tests true on failure, so a good save is false. A failed save stops the test,
  // because the next line reads the file back.
  ASSERT_FALSE(save_recorder(path, full));
  EXPECT_EQ(written(load_recorder(path)), fixture("full.json"));
  // current.json is a regular file, so nothing can be created below it and the save must fail.
  EXPECT_TRUE(save_recorder(dir.path() / "current.json" / "x.json", full));
  EXPECT_TRUE(logged.contains("logbook: can't save " + (path / "x.json").string() + ": "));
}

// Holds just what a reading needs, so a test sees what an added or removed value does.
sim::SimAircraft sample() {
  sim::SimAircraft s;
  s.latitude = 47.46;
  s.longitude = 8.55;
  s.altitudeFt = 1500;
  s.groundSpeedKt = 12;
  s.onGround = true;
  return s;
}

TEST(RecorderReading, MadeFromASample) {
  const Reading plain = *make_reading(sample(), 1000.5, std::nullopt);
  EXPECT_EQ(plain.t, 1000.5);
  // Without a height above ground, `gnd` is 0.0 and `agl` stays empty. An unknown rate counts as
  // 1.0, with `rate_unknown` set to tell it from a real 1.0.
  EXPECT_EQ(plain.gnd, 0.0);
  EXPECT_FALSE(plain.agl);
  EXPECT_EQ(plain.rate, 1.0);
  EXPECT_TRUE(plain.rate_unknown);
  EXPECT_FALSE(plain.engines_running);
  EXPECT_FALSE(plain.parking_brake);
  EXPECT_FALSE(plain.gear_down);
  EXPECT_FALSE(plain.crashed);

  sim::SimAircraft s = sample();
  s.altitudeAglFt = 20;
  s.simRate = 4;
  s.verticalSpeedFpm = -300;
  s.crashed = true;
  s.simTime = 900;
  s.gearDown = false;
  Reading r = *make_reading(s, 1000, 180);
  // Ground elevation is altitude less height above ground: 1500 - 20 = 1480.
  EXPECT_EQ(r.gnd, 1480.0);
  EXPECT_EQ(r.agl, 20.0);
  EXPECT_EQ(r.rate, 4.0);
  EXPECT_FALSE(r.rate_unknown);
  EXPECT_EQ(r.vs, -300.0);
  EXPECT_EQ(r.touchdown_fpm, 180.0);
  EXPECT_EQ(r.sim_time, 900.0);
  EXPECT_TRUE(r.crashed);
  EXPECT_EQ(r.gear_down, false);
  // True altitude takes the place of the plain altitude when present: 1510 - 20 = 1490.
  s.trueAltitudeFt = 1510;
  EXPECT_EQ(make_reading(s, 1000, std::nullopt)->gnd, 1490.0);

  // No reading while paused or slewing, nor without position, altitude, ground speed and ground flag.
  const auto without = [](auto change) {
    // A fresh sample for each call, so changes don't add up. The result is true if a reading was
    // made despite the change.
    sim::SimAircraft s = sample();
    change(s);
    return make_reading(s, 0, std::nullopt).has_value();
  };
  EXPECT_FALSE(without([](sim::SimAircraft& s) { s.paused = true; }));
  EXPECT_FALSE(without([](sim::SimAircraft& s) { s.slew = true; }));
  EXPECT_FALSE(without([](sim::SimAircraft& s) { s.latitude.reset(); }));
  EXPECT_FALSE(without([](sim::SimAircraft& s) { s.altitudeFt.reset(); }));
  EXPECT_FALSE(without([](sim::SimAircraft& s) { s.groundSpeedKt.reset(); }));
  EXPECT_FALSE(without([](sim::SimAircraft& s) { s.onGround.reset(); }));
  // The flag's value counts, not its presence.
  EXPECT_TRUE(without([](sim::SimAircraft& s) { s.paused = false; }));
}

}  // namespace
