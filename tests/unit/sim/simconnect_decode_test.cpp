// The SimConnect messages taken into a session's state, and the samples built from it.
#include "sim/simconnect_decode.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/log.h"
#include "fakes/simconnect_fake/messages.h"

namespace {

using namespace tbn;
using namespace tbn::simconnect;
using namespace std::chrono_literals;
namespace msg = tbn::testing::simconnect_messages;
using Numbers = std::map<std::string, double>;
using Texts = std::map<std::string, std::string>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const Mono t0 = Mono{} + 1000s;
constexpr double kNow = 1718452800;  // 2024-06-15 12:00 UTC

std::uint32_t numeric_id(const std::string& name) {
  for (std::size_t i = 0; i < NUMERIC_DATUMS.size(); ++i) {
    if (NUMERIC_DATUMS[i].name == name) return static_cast<std::uint32_t>(i);
  }
  throw std::invalid_argument(name);
}

msg::Bytes numbers(const Numbers& values) {
  std::vector<msg::Datum> datums;
  for (const auto& [name, value] : values) datums.push_back({numeric_id(name), value});
  return msg::data(1, 1, datums);
}

msg::Bytes texts(const Texts& values) {
  std::vector<msg::Datum> datums;
  for (const auto& [name, value] : values) {
    const auto at = std::find(TEXT_DATUMS.begin(), TEXT_DATUMS.end(), name);
    datums.push_back({static_cast<std::uint32_t>(at - TEXT_DATUMS.begin()), value});
  }
  return msg::data(2, 2, datums);
}

bool take(SessionState& state, const msg::Bytes& message, Mono now = t0) {
  return simlog::take_message(state, message, now);
}

// A cruising airliner, as the simulator reports it.
const Numbers kCruise = {
    {"PLANE LATITUDE", 47.458217},
    {"PLANE LONGITUDE", 8.555512},
    {"PLANE ALTITUDE", 35012.4},
    {"INDICATED ALTITUDE", 34990.6},
    {"PLANE ALT ABOVE GROUND", 33400.2},
    {"GROUND VELOCITY", 462.4},
    {"AIRSPEED INDICATED", 271.5},
    {"AIRSPEED TRUE", 455.2},
    {"AIRSPEED MACH", 0.7815},
    {"VERTICAL SPEED", -14.9},
    {"PLANE HEADING DEGREES TRUE", 359.6},
    {"PLANE HEADING DEGREES MAGNETIC", -10.6},
    {"PLANE PITCH DEGREES", 2.34},
    {"PLANE BANK DEGREES", -5.06},
    {"G FORCE", 1.013},
    {"FUEL TOTAL QUANTITY WEIGHT", 18000},
    {"ENG FUEL FLOW PPH:1", 2500},
    {"ENG FUEL FLOW PPH:2", 2600},
    {"ENG FUEL FLOW PPH:3", 9999},
    {"AMBIENT WIND DIRECTION", 271.6},
    {"AMBIENT WIND VELOCITY", 44.5},
    {"AMBIENT TEMPERATURE", -52.5},
    {"TRANSPONDER CODE:1", 4608},
    {"SIM ON GROUND", 0},
    {"AUTOPILOT MASTER", 1},
    {"BRAKE PARKING POSITION", 0},
    {"GEAR HANDLE POSITION", 0},
    {"NUMBER OF ENGINES", 2},
    {"GENERAL ENG COMBUSTION:1", 1},
    {"GENERAL ENG COMBUSTION:2", 1},
    {"SIMULATION RATE", 1},
    {"IS SLEW ACTIVE", 0},
    {"GPS IS ACTIVE FLIGHT PLAN", 1},
    {"GPS WP DISTANCE", 12.34},
    {"GPS WP ETE", 185},
    {"GPS TARGET DISTANCE", 402.5},
    {"GPS ETE", 3330},
    {"PLANE TOUCHDOWN NORMAL VELOCITY", -180.5},
    {"CAMERA STATE", 2},
    {"ZULU TIME", 43000},
    {"ZULU DAY OF MONTH", 15},
    {"ZULU MONTH OF YEAR", 6},
    {"CRASH FLAG", 0},
    {"CRASH SEQUENCE", 0},
};

const Texts kCruiseTexts = {
    {"TITLE", "Airliner 738 Livery"},
    {"ATC ID", "HB-JVA"},
    {"ATC AIRLINE", "Swiss"},
    {"ATC FLIGHT NUMBER", "1234"},
    {"ATC MODEL", "$$:AC_MODEL_B738.0.text"},
    {"GPS WP NEXT ID", "  TRA "},
};

// A state that has heard `values` (and the cruise texts) just now.
SessionState heard(const Numbers& values, const Texts& text_values = kCruiseTexts) {
  SessionState state;
  take(state, numbers(values));
  take(state, texts(text_values));
  return state;
}

Numbers with(Numbers base, const Numbers& changes) {
  for (const auto& [name, value] : changes) base[name] = value;
  return base;
}

Numbers without(Numbers base, const std::vector<std::string>& names) {
  for (const auto& name : names) base.erase(name);
  return base;
}

std::optional<sim::SimAircraft> sample_of(SessionState state, Mono now = t0) {
  return build_reading(state, now, kNow).sample;
}

// ---------------------------------------------------------------------------------------------

class RecordingClient final : public SimConnectApi {
 public:
  std::vector<std::string> calls;
  std::uint32_t next_id = 10;
  bool give_ids = true;

  std::string transport_name() const override { return "recording"; }
  std::optional<std::uint32_t> add_to_data_definition(std::uint32_t definition, std::string_view datum,
                                                      std::optional<std::string_view> units,
                                                      std::uint32_t datum_type,
                                                      std::uint32_t datum_id) override {
    return note(
        fmt::format("add {} {} {} {} {}", definition, datum, units.value_or("-"), datum_type, datum_id));
  }
  bool request_data(std::uint32_t) override { return true; }
  std::optional<std::uint32_t> subscribe_to_system_event(std::uint32_t event,
                                                         std::string_view name) override {
    return note(fmt::format("subscribe {} {}", event, name));
  }
  std::optional<std::uint32_t> map_client_event_to_sim_event(std::uint32_t event,
                                                             std::string_view name) override {
    return note(fmt::format("map {} {}", event, name));
  }
  std::optional<std::uint32_t> add_client_event_to_notification_group(std::uint32_t group,
                                                                      std::uint32_t event) override {
    return note(fmt::format("group {} {}", group, event));
  }
  std::optional<std::uint32_t> set_notification_group_priority(std::uint32_t group,
                                                               std::uint32_t priority) override {
    return note(fmt::format("priority {} {}", group, priority));
  }
  std::optional<std::string> transmit_pause(PauseCommand) override { return std::nullopt; }
  std::optional<std::span<const std::uint8_t>> next_dispatch() override { return std::nullopt; }

 private:
  std::optional<std::uint32_t> note(std::string call) {
    calls.push_back(std::move(call));
    if (!give_ids) return std::nullopt;
    return next_id++;
  }
};

TEST(SimConnectDefinitions, AreMadeInOrderAndNamedBySendId) {
  RecordingClient client;
  SessionState state;
  define_sim_data(client, state);
  ASSERT_EQ(client.calls.size(), 62u);
  EXPECT_EQ(client.calls[0], "add 1 PLANE LATITUDE degrees 4 0");
  EXPECT_EQ(client.calls[23], "add 1 TRANSPONDER CODE:1 bco16 4 23");
  EXPECT_EQ(client.calls[46], "add 1 CRASH SEQUENCE enum 4 46");
  EXPECT_EQ(client.calls[47], "add 2 TITLE - 9 0");
  EXPECT_EQ(client.calls[52], "add 2 GPS WP NEXT ID - 9 5");
  const std::vector<std::string> rest(client.calls.begin() + 53, client.calls.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"subscribe 1 Sim", "subscribe 2 Pause", "subscribe 3 Pause_EX1",
                                            "map 4 PAUSE_SET", "map 5 PAUSE_TOGGLE", "group 1 5",
                                            "map 6 PAUSE_OFF", "group 1 6", "priority 1 1"}));
  EXPECT_EQ(state.sent_calls.size(), 62u);
  EXPECT_EQ(state.sent_calls[10], "AddToDataDefinition PLANE LATITUDE");
  EXPECT_EQ(state.sent_calls[57], "AddToDataDefinition TITLE");
  EXPECT_EQ(state.sent_calls[63], "SubscribeToSystemEvent Sim");
  EXPECT_EQ(state.sent_calls[66], "MapClientEventToSimEvent PAUSE_SET");
  EXPECT_EQ(state.sent_calls[68], "AddClientEventToNotificationGroup PAUSE_TOGGLE");
  EXPECT_EQ(state.sent_calls[71], "SetNotificationGroupPriority");

  RecordingClient silent;
  silent.give_ids = false;
  SessionState none;
  define_sim_data(silent, none);
  EXPECT_EQ(silent.calls.size(), 62u);
  EXPECT_TRUE(none.sent_calls.empty());
}

// ---------------------------------------------------------------------------------------------

TEST(SimConnectMessages, OpenAnswerNamesTheSimulator) {
  struct Case {
    std::string application;
    std::uint32_t major;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"KittyHawk", 3, "MSFS 2020"},
      {"Something", 11, "MSFS 2020"},
      {"SunRise", 0, "MSFS 2024"},
      {"KittyHawk", 12, "MSFS 2020"},
      {"Other", 12, "MSFS 2024"},
      {"Lockheed Martin Prepar3D v5", 5, "Prepar3D v5"},
      {"Lockheed Martin Prepar3D", 0, "Prepar3D"},
      {"Prepar3D", 10, "Prepar3D"},
      {"Microsoft Flight Simulator X", 10, "FSX"},
      {"", 3, "Sim"},
      {"My Sim", 3, "My Sim"},
  };
  for (const auto& c : cases) {
    SessionState state;
    EXPECT_FALSE(take(state, msg::open_answer(c.application, {c.major, 0, 0, 0})));
    EXPECT_EQ(state.sim_name, c.name) << c.application << " " << c.major;
    EXPECT_EQ(state.not_msfs, !c.name.starts_with("MSFS")) << c.name;
  }
}

TEST(SimConnectMessages, OpenAnswerIsLoggedAndShortOnesReadAsFarAsTheyGo) {
  log::Capture log;
  SessionState state;
  take(state, msg::open_answer(" KittyHawk\n", {11, 0, 282174, 999}, {11, 0, 62651, 3}, 6));
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0].target, "tailbeacon::sim");
  EXPECT_EQ(
      log.records()[0].text,
      "simconnect: the sim's MSFS 2020: \"KittyHawk\" 11.0.282174.999, SimConnect 11.0.62651.3 (protocol 6)");

  auto full = msg::open_answer("Microsoft Flight Simulator X", {10, 0, 61259, 0});
  auto cut = [&](std::size_t size) {
    msg::Bytes bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
    SessionState s;
    take(s, bytes);
    return s.sim_name;
  };
  EXPECT_EQ(cut(272), "FSX");
  EXPECT_EQ(cut(271), "Microsoft Flight Simulator X") << "no major under 272 bytes";
  EXPECT_EQ(cut(267), "Sim") << "no name under 268 bytes";
}

TEST(SimConnectMessages, EventsSetWhatTheSimulatorSays) {
  SessionState state;
  EXPECT_EQ(state.sim_running, std::nullopt);
  take(state, msg::event(0, 1, 1));
  EXPECT_EQ(state.sim_running, true);
  // Exactly 20 bytes: the data word is missing and reads as false.
  auto short_sim = msg::event(0, 1, 1);
  short_sim.resize(20);
  take(state, short_sim);
  EXPECT_EQ(state.sim_running, false);
  auto too_short = msg::event(0, 1, 1);
  too_short.resize(19);
  take(state, too_short);
  EXPECT_EQ(state.sim_running, false);

  take(state, msg::event(0, 2, 1));
  EXPECT_TRUE(state.paused_state());
  take(state, msg::event(0, 3, 0));
  EXPECT_FALSE(state.paused_state()) << "Pause_EX1 wins once heard";
  take(state, msg::event(0, 2, 1));
  EXPECT_FALSE(state.paused_state());

  EXPECT_FALSE(state.pause_key_pressed);
  take(state, msg::event(1, 4, 1));
  take(state, msg::event(1, 99, 1));
  EXPECT_FALSE(state.pause_key_pressed);
  take(state, msg::event(1, 5, 0));
  EXPECT_TRUE(state.pause_key_pressed) << "PAUSE_TOGGLE, whatever its data";
  state.pause_key_pressed = false;
  take(state, msg::event(1, 6, 0));
  EXPECT_TRUE(state.pause_key_pressed);
}

TEST(SimConnectMessages, FrameSpeedIsTakenWhenUsable) {
  struct Case {
    float speed;
    bool taken;
  };
  for (const auto& c : {Case{0, false}, Case{1000.5f, false}, Case{std::nanf(""), false}, Case{-1, false},
                        Case{1000, true}, Case{4, true}}) {
    SessionState state;
    take(state, msg::frame(7, 30, c.speed));
    EXPECT_EQ(state.frame_speed.has_value(), c.taken) << c.speed;
    if (c.taken) {
      EXPECT_EQ(state.frame_speed->second, c.speed);
      EXPECT_EQ(state.frame_speed->first, t0);
    }
  }
  SessionState state;
  take(state, msg::frame(8, 30, 2));
  EXPECT_FALSE(state.frame_speed) << "another event id";
  auto cut = msg::frame(7, 30, 2);
  cut.resize(31);
  take(state, cut);
  EXPECT_FALSE(state.frame_speed);
}

TEST(SimConnectMessages, QuitAndShortOrUnknownMessages) {
  SessionState state;
  EXPECT_TRUE(take(state, msg::quit()));
  EXPECT_FALSE(take(state, msg::Bytes(11, 0)));
  msg::Bytes unknown = msg::Writer(5).word(1).word(2).done();
  EXPECT_FALSE(take(state, unknown));
  EXPECT_FALSE(take(state, {}));
}

TEST(SimConnectMessages, ExceptionsAreLoggedOncePerPairAndAtMostAHundred) {
  log::Capture log;
  SessionState state;
  state.sent_calls[5] = "AddToDataDefinition PLANE LATITUDE";
  take(state, msg::exception(7, 5, 2));
  take(state, msg::exception(7, 5, 2));
  take(state, msg::exception(38, 9, 1));
  take(state, msg::exception(7, 9, 1));
  auto cut = msg::exception(1, 11, 3);
  cut.resize(14);
  take(state, cut);

  std::vector<std::string> lines;
  for (const auto& r : log.records()) {
    EXPECT_EQ(r.target, "tailbeacon::simlog");
    lines.push_back(r.text);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "simconnect: exception NAME_UNRECOGNIZED (7) on AddToDataDefinition PLANE LATITUDE "
                       "(send 5), parameter 2",
                       "simconnect: exception 38 (38) on send 9, parameter 1",
                       "simconnect: exception NAME_UNRECOGNIZED (7) on send 9, parameter 1",
                       "simconnect: exception NONE (0) on send 0, parameter 0",
                   }));
  EXPECT_EQ(state.exceptions_not_logged, 1u);

  for (std::uint32_t send = 100; state.logged_exceptions.size() < 100; ++send)
    take(state, msg::exception(1, send, 0));
  const auto logged = log.records().size();
  take(state, msg::exception(2, 1, 0));
  take(state, msg::exception(7, 5, 2));
  EXPECT_EQ(log.records().size(), logged);
  EXPECT_EQ(state.exceptions_not_logged, 3u);
}

TEST(SimConnectMessages, ExceptionNames) {
  EXPECT_EQ(exception_name(0), "NONE");
  EXPECT_EQ(exception_name(7), "NAME_UNRECOGNIZED");
  EXPECT_EQ(exception_name(37), "OBJECT_SCHEDULE");
  EXPECT_EQ(exception_name(38), "38");
}

// ---------------------------------------------------------------------------------------------

TEST(SimConnectData, NumbersAndTextsAreStoredByDatumId) {
  SessionState state;
  take(state, numbers({{"PLANE LATITUDE", 47.5}, {"CRASH SEQUENCE", 3}}));
  take(state, texts({{"TITLE", "  Cub \t"}, {"ATC ID", ""}}));
  EXPECT_EQ(numeric_value(state, "PLANE LATITUDE"), 47.5);
  EXPECT_EQ(numeric_value(state, "CRASH SEQUENCE"), 3);
  EXPECT_EQ(numeric_value(state, "PLANE LONGITUDE"), std::nullopt);
  EXPECT_EQ(numeric_value(state, "plane latitude"), std::nullopt) << "names match byte for byte";
  EXPECT_EQ(text_value(state, "TITLE"), "Cub");
  EXPECT_EQ(text_value(state, "ATC ID"), std::nullopt) << "empty";
  EXPECT_EQ(state.numeric_messages, 1u) << "texts don't count";
  EXPECT_EQ(state.last_data, t0);

  // A datum that stops coming keeps its value; a non-finite one reads as missing.
  take(state, numbers({{"PLANE LATITUDE", kNaN}}), t0 + 1s);
  EXPECT_EQ(numeric_value(state, "PLANE LATITUDE"), std::nullopt);
  EXPECT_EQ(numeric_value(state, "CRASH SEQUENCE"), 3);
  EXPECT_EQ(state.last_data, t0 + 1s);
}

TEST(SimConnectData, CutOffAndOddMessagesAreUsedAsFarAsTheyGo) {
  SessionState state;
  auto message = numbers({{"PLANE LATITUDE", 1}, {"PLANE LONGITUDE", 2}, {"PLANE ALTITUDE", 3}});
  message.resize(message.size() - 1);
  take(state, message);
  // Sent in the order of their names: altitude, latitude, then the cut-off longitude.
  EXPECT_EQ(numeric_value(state, "PLANE ALTITUDE"), 3);
  EXPECT_EQ(numeric_value(state, "PLANE LATITUDE"), 1);
  EXPECT_EQ(numeric_value(state, "PLANE LONGITUDE"), std::nullopt);
  EXPECT_EQ(state.numbers_seen, 0b101u);

  // More datums announced than sent; an id past the table is kept aside.
  msg::Bytes odd = msg::data(1, 1, {{70, 5.0}, {3, 6.0}});
  odd[36] = 9;
  take(state, odd);
  EXPECT_EQ(numeric_value(state, "INDICATED ALTITUDE"), 6);
  EXPECT_EQ(state.number_count(), 4u);

  // Other requests, and messages too short for a request id, are not data; they count for nothing.
  const auto before = state.numeric_messages;
  take(state, msg::data(3, 1, {{4, 9.0}}));
  msg::Bytes no_request = msg::Writer(8).word(1).done();
  no_request.resize(15);
  take(state, no_request);
  EXPECT_EQ(numeric_value(state, "PLANE ALT ABOVE GROUND"), std::nullopt);
  EXPECT_EQ(state.numeric_messages, before);

  // The datum count is 0 in a message shorter than 40 bytes.
  msg::Bytes no_count = msg::Writer(8).word(1).word(1).word(1).word(2).word(1).done();
  take(state, no_count);
  EXPECT_EQ(state.numeric_messages, before + 1);
}

TEST(SimConnectData, StrangeIdsAndFloodsOfReadingsAreCapped) {
  SessionState state;
  std::vector<msg::Datum> strange_numbers;
  std::vector<msg::Datum> strange_texts;
  for (std::uint32_t id = 64; id < 64 + 2 * kMostDatumIds; ++id) {
    strange_numbers.push_back({id, 1.0});
    strange_texts.push_back({id, std::string("x")});
  }
  take(state, msg::data(1, 1, strange_numbers));
  take(state, msg::data(2, 2, strange_texts));
  EXPECT_EQ(state.other_numbers.size(), kMostDatumIds);
  EXPECT_EQ(state.texts.size(), kMostDatumIds);
  // The ids the definitions use still get in, and a kept id is still updated.
  take(state, numbers({{"PLANE LATITUDE", 47.5}}));
  take(state, texts({{"TITLE", "Cub"}}));
  take(state, msg::data(1, 1, {{64, 2.0}}));
  EXPECT_EQ(numeric_value(state, "PLANE LATITUDE"), 47.5);
  EXPECT_EQ(text_value(state, "TITLE"), "Cub");
  EXPECT_EQ(state.other_numbers.at(64), 2.0);
  EXPECT_EQ(state.number_count(), kMostDatumIds + 1);

  // Readings far faster than a simulator answers: the histories keep the newest.
  SessionState flood = heard(kCruise);
  const std::size_t readings = kMostHistory + 10;
  for (std::size_t i = 1; i <= readings; ++i) {
    take(flood, numbers(with(kCruise, {{"FUEL TOTAL QUANTITY WEIGHT", 18000.0 - static_cast<double>(i)}})),
         t0 + std::chrono::milliseconds(i));
  }
  EXPECT_EQ(flood.fuel_history.size(), kMostHistory);
  EXPECT_EQ(flood.clock_history.size(), kMostHistory);
  EXPECT_EQ(flood.fuel_history.back().first, t0 + std::chrono::milliseconds(readings));
  EXPECT_EQ(flood.clock_history.front().first, t0 + std::chrono::milliseconds(readings - kMostHistory + 1));
}

TEST(SimConnectData, TextFields) {
  auto field = [](std::string_view text, std::size_t offset = 0) {
    msg::Writer w(0);
    w.text(text);
    const auto bytes = w.done();
    return read_text_field(std::span(bytes).subspan(12), offset);
  };
  EXPECT_EQ(field("  Baron 58\r\n"), "Baron 58");
  EXPECT_EQ(field(std::string(256, 'x')), std::string(256, 'x')) << "no NUL: all 256 bytes";
  EXPECT_EQ(field(std::string("A\0B", 3)), "A");
  EXPECT_EQ(field("Caf\xC3\xA9"), "Caf\xC3\xA9");
  EXPECT_EQ(field("a\xFF"
                  "b\xE2\x82"
                  "c\xF0\x9F\x98"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c\xEF\xBF\xBD")
      << "each invalid sequence is one U+FFFD";
  EXPECT_EQ(field("\xE3\x80\x80 Dash 8\xC2\xA0"), "Dash 8") << "Unicode white space is trimmed too";
  EXPECT_EQ(field("x", 1), std::nullopt) << "the message ends before the field does";
}

TEST(SimConnectData, DatumReportAfterThirtyNumericMessages) {
  log::Capture log;
  SessionState state;
  take(state, texts({{"TITLE", "x"}, {"ATC ID", "y"}, {"ATC AIRLINE", "z"}, {"ATC FLIGHT NUMBER", "1"}}));
  auto all_but_crash = without(kCruise, {"CRASH SEQUENCE"});
  all_but_crash["ENG FUEL FLOW PPH:4"] = 0;
  all_but_crash["GENERAL ENG COMBUSTION:3"] = 0;
  all_but_crash["GENERAL ENG COMBUSTION:4"] = 0;
  for (int i = 0; i < 29; ++i) take(state, numbers(all_but_crash));
  for (int i = 0; i < 40; ++i) take(state, texts({{"TITLE", "x"}}));
  EXPECT_TRUE(log.records().empty()) << "texts never count towards the 30";
  take(state, numbers(all_but_crash));
  take(state, numbers(all_but_crash));
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0].target, "tailbeacon::sim");
  EXPECT_EQ(log.records()[0].text,
            "simconnect: never came, after 30 readings: CRASH SEQUENCE, ATC MODEL, GPS WP NEXT ID");

  log::Capture again;
  SessionState complete;
  take(complete, texts(kCruiseTexts));
  const auto everything = with(all_but_crash, {{"CRASH SEQUENCE", 0}});
  for (int i = 0; i < 31; ++i) take(complete, numbers(everything));
  ASSERT_EQ(again.records().size(), 1u);
  EXPECT_EQ(again.records()[0].text, "simconnect: every reading's come (30 so far)");
}

// ---------------------------------------------------------------------------------------------

TEST(SimConnectSample, CruiseIsDecodedWithEveryRoundingAndName) {
  const auto a = sample_of(heard(kCruise));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->title, "Airliner 738 Livery");
  EXPECT_EQ(a->registration, "HB-JVA");
  EXPECT_EQ(a->airline, "Swiss");
  EXPECT_EQ(a->flightNumber, "1234");
  EXPECT_EQ(a->model, "B738");
  EXPECT_EQ(a->latitude, std::round(47.458217 / 0.00001) * 0.00001);
  EXPECT_EQ(a->longitude, std::round(8.555512 / 0.00001) * 0.00001);
  EXPECT_EQ(a->altitudeFt, 34991);
  EXPECT_EQ(a->trueAltitudeFt, 35012);
  EXPECT_EQ(a->altitudeAglFt, 33400);
  EXPECT_EQ(a->groundSpeedKt, 462);
  EXPECT_EQ(a->iasKt, 272) << "halves away from zero";
  EXPECT_EQ(a->tasKt, 455);
  EXPECT_EQ(a->mach, std::round(0.7815 / 0.001) * 0.001);
  EXPECT_EQ(a->verticalSpeedFpm, -10);
  EXPECT_EQ(a->heading, 0) << "359.6 rounds to 360";
  EXPECT_EQ(a->headingMagnetic, 349) << "-10.6";
  EXPECT_EQ(a->pitch, std::round(2.34 / -0.1) * 0.1) << "nose up is positive";
  EXPECT_NEAR(*a->pitch, -2.3, 1e-12);
  EXPECT_NEAR(*a->bank, 5.1, 1e-12);
  EXPECT_EQ(a->gForce, std::round(1.013 / 0.01) * 0.01);
  EXPECT_EQ(a->fuelKg, std::round(18000 * 0.45359237));
  EXPECT_EQ(a->fuelFlowKgh, std::round(5100 * 0.45359237 / 10) * 10) << "engines 1 and 2 only";
  EXPECT_EQ(a->windHeading, 272);
  EXPECT_EQ(a->windSpeedKt, 45);
  EXPECT_EQ(a->oatC, -53);
  EXPECT_EQ(a->transponder, "1200");
  EXPECT_EQ(a->onGround, false);
  EXPECT_EQ(a->autopilot, true);
  EXPECT_EQ(a->parkingBrake, false);
  EXPECT_EQ(a->gearDown, false);
  EXPECT_EQ(a->engines, 2u);
  EXPECT_EQ(a->enginesRunning, true);
  EXPECT_EQ(a->simRate, 1);
  EXPECT_EQ(a->slew, false);
  EXPECT_EQ(a->paused, false);
  EXPECT_EQ(a->nextWaypoint, "TRA");
  EXPECT_NEAR(*a->nextWaypointNm, 12.3, 1e-12);
  EXPECT_EQ(a->nextWaypointMin, 3);
  EXPECT_EQ(a->destinationNm, 403);
  EXPECT_EQ(a->destinationMin, 56);
  EXPECT_EQ(a->simTime, kNow - 200) << "11:56:40 on 15 June";
  EXPECT_EQ(a->crashed, false);

  SessionState state = heard(kCruise);
  EXPECT_EQ(build_reading(state, t0, kNow).touchdown_fpm, -180.5);
}

TEST(SimConnectSample, WhenThereIsNoAircraft) {
  struct Case {
    std::string name;
    Numbers changes;
    std::vector<std::string> missing;
    bool aircraft;
  };
  const std::vector<Case> cases = {
      {"no latitude", {}, {"PLANE LATITUDE"}, false},
      {"no longitude", {}, {"PLANE LONGITUDE"}, false},
      {"both near zero", {{"PLANE LATITUDE", 0.0000005}, {"PLANE LONGITUDE", -0.0000009}}, {}, false},
      {"near 0, 90", {{"PLANE LATITUDE", 0.000005}, {"PLANE LONGITUDE", 90.005}}, {}, false},
      {"off 0, 90", {{"PLANE LATITUDE", 0.00002}, {"PLANE LONGITUDE", 90}}, {}, true},
      {"latitude only near zero", {{"PLANE LATITUDE", 0.0000005}, {"PLANE LONGITUDE", 8}}, {}, true},
      {"below -2000 ft", {{"PLANE ALTITUDE", -2500}, {"INDICATED ALTITUDE", 100}}, {}, false},
      {"indicated below -10000 ft", {{"PLANE ALTITUDE", 100}, {"INDICATED ALTITUDE", -20000}}, {}, false},
      {"indicated stands in for true", {{"INDICATED ALTITUDE", -2500}}, {"PLANE ALTITUDE"}, false},
      {"at the Dead Sea", {{"PLANE ALTITUDE", -1400}, {"INDICATED ALTITUDE", -1400}}, {}, true},
      {"menu camera 12", {{"CAMERA STATE", 12}}, {}, false},
      {"menu camera 21", {{"CAMERA STATE", 21}}, {}, false},
      {"menu camera 14.6 rounds to 15", {{"CAMERA STATE", 14.6}}, {}, false},
      {"camera 10", {{"CAMERA STATE", 10}}, {}, true},
      {"camera 16", {{"CAMERA STATE", 16}}, {}, true},
      {"no camera", {}, {"CAMERA STATE"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sample_of(heard(without(with(kCruise, c.changes), c.missing))).has_value(), c.aircraft)
        << c.name;
  }
}

TEST(SimConnectSample, MembersFollowTheirSources) {
  struct Case {
    std::string name;
    Numbers changes;
    std::vector<std::string> missing;
    std::function<void(const sim::SimAircraft&)> check;
  };
  const std::vector<Case> cases = {
      {"no indicated altitude", {}, {"INDICATED ALTITUDE"}, [](auto& a) { EXPECT_EQ(a.altitudeFt, 35012); }},
      {"missing sources are absent",
       {},
       {"AIRSPEED MACH", "SIM ON GROUND", "CRASH FLAG", "CRASH SEQUENCE"},
       [](auto& a) {
         EXPECT_FALSE(a.mach);
         EXPECT_FALSE(a.onGround);
         EXPECT_FALSE(a.crashed);
       }},
      {"engines 0: engine 1 still counts",
       {{"NUMBER OF ENGINES", 0}, {"GENERAL ENG COMBUSTION:1", 0}},
       {},
       [](auto& a) {
         EXPECT_EQ(a.engines, 0u);
         EXPECT_EQ(a.fuelFlowKgh, std::round(2500 * 0.45359237 / 10) * 10);
         EXPECT_EQ(a.enginesRunning, false);
       }},
      {"no engine count: all four",
       {{"ENG FUEL FLOW PPH:4", 1}, {"GENERAL ENG COMBUSTION:2", 0}},
       {"NUMBER OF ENGINES", "GENERAL ENG COMBUSTION:1"},
       [](auto& a) {
         EXPECT_FALSE(a.engines);
         EXPECT_EQ(a.fuelFlowKgh, std::round(15100 * 0.45359237 / 10) * 10);
         EXPECT_EQ(a.enginesRunning, false);
       }},
      {"engines clamped to 4", {{"NUMBER OF ENGINES", 6}}, {}, [](auto& a) { EXPECT_EQ(a.engines, 4u); }},
      {"no combustion datum",
       {},
       {"GENERAL ENG COMBUSTION:1", "GENERAL ENG COMBUSTION:2"},
       [](auto& a) { EXPECT_FALSE(a.enginesRunning); }},
      {"gps inactive",
       {{"GPS IS ACTIVE FLIGHT PLAN", 0}},
       {},
       [](auto& a) {
         EXPECT_FALSE(a.nextWaypoint);
         EXPECT_FALSE(a.nextWaypointNm);
         EXPECT_FALSE(a.nextWaypointMin);
         EXPECT_FALSE(a.destinationNm);
         EXPECT_FALSE(a.destinationMin);
       }},
      {"gps zero values",
       {{"GPS WP DISTANCE", 0}, {"GPS ETE", -5}},
       {},
       [](auto& a) {
         EXPECT_FALSE(a.nextWaypointNm);
         EXPECT_FALSE(a.destinationMin);
         EXPECT_EQ(a.destinationNm, 403);
       }},
      {"crash flag", {{"CRASH FLAG", 1}}, {}, [](auto& a) { EXPECT_EQ(a.crashed, true); }},
      {"crash sequence", {{"CRASH SEQUENCE", 0.6}}, {}, [](auto& a) { EXPECT_EQ(a.crashed, true); }},
      {"crash sequence alone",
       {{"CRASH SEQUENCE", 0.4}},
       {"CRASH FLAG"},
       [](auto& a) { EXPECT_EQ(a.crashed, false); }},
      {"crash flag alone",
       {{"CRASH FLAG", 0.4}},
       {"CRASH SEQUENCE"},
       [](auto& a) { EXPECT_EQ(a.crashed, false); }},
      {"transponder 7000",
       {{"TRANSPONDER CODE:1", 7000}},
       {},
       [](auto& a) { EXPECT_EQ(a.transponder, "7000"); }},
      {"transponder 8888", {{"TRANSPONDER CODE:1", 8888}}, {}, [](auto& a) { EXPECT_FALSE(a.transponder); }},
      {"no date: today's nearest",
       {},
       {"ZULU DAY OF MONTH"},
       [](auto& a) { EXPECT_EQ(a.simTime, kNow - 200); }},
      {"zulu time 0", {{"ZULU TIME", 0}}, {}, [](auto& a) { EXPECT_FALSE(a.simTime); }},
      {"rate to a quarter", {{"SIMULATION RATE", 0.3}}, {}, [](auto& a) { EXPECT_EQ(a.simRate, 0.25); }},
      {"slew and brakes",
       {{"IS SLEW ACTIVE", 1}, {"BRAKE PARKING POSITION", 0.5}},
       {},
       [](auto& a) {
         EXPECT_EQ(a.slew, true);
         EXPECT_EQ(a.parkingBrake, true);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = sample_of(heard(without(with(kCruise, c.changes), c.missing)));
    ASSERT_TRUE(a);
    c.check(*a);
  }
}

TEST(SimConnectSample, TextsAndModels) {
  struct Case {
    Texts texts;
    std::function<void(const sim::SimAircraft&)> check;
  };
  const std::vector<Case> cases = {
      {{{"ATC ID", "ASXGS"}}, [](auto& a) { EXPECT_FALSE(a.registration); }},
      {{{"ATC ID", " ASXGS1 "}}, [](auto& a) { EXPECT_EQ(a.registration, "ASXGS1"); }},
      {{{"TITLE", "TT:AIRCRAFT.TITLE"}}, [](auto& a) { EXPECT_FALSE(a.title); }},
      {{{"ATC AIRLINE", "$$:Airline"}}, [](auto& a) { EXPECT_FALSE(a.airline); }},
      {{{"ATC FLIGHT NUMBER", "x ATCCOM.AC_MODEL y"}}, [](auto& a) { EXPECT_FALSE(a.flightNumber); }},
      {{{"ATC MODEL", "$$:$$:AC_MODEL_B738.0.text"}}, [](auto& a) { EXPECT_EQ(a.model, "B738"); }},
      {{{"ATC MODEL", "ATCCOM.AC_MODEL C172.0.text"}}, [](auto& a) { EXPECT_EQ(a.model, "C172"); }},
      {{{"ATC MODEL", "AC_MODEL_ _ A20N"}}, [](auto& a) { EXPECT_EQ(a.model, "A20N"); }},
      {{{"ATC MODEL", "AC_MODEL_.0.text"}}, [](auto& a) { EXPECT_FALSE(a.model); }},
      {{{"ATC MODEL", "A320"}}, [](auto& a) { EXPECT_EQ(a.model, "A320"); }},
      {{{"ATC MODEL", "123456789012"}}, [](auto& a) { EXPECT_EQ(a.model, "123456789012"); }},
      {{{"ATC MODEL", "A long free text"}}, [](auto& a) { EXPECT_FALSE(a.model); }},
      {{{"ATC MODEL", "TT:MODEL"}}, [](auto& a) { EXPECT_FALSE(a.model); }},
      {{{"ATC MODEL", "$$:"}}, [](auto& a) { EXPECT_FALSE(a.model); }},
      {{{"GPS WP NEXT ID", "TT:WP"}}, [](auto& a) { EXPECT_FALSE(a.nextWaypoint); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texts.begin()->second);
    const auto a = sample_of(heard(kCruise, c.texts));
    ASSERT_TRUE(a);
    c.check(*a);
  }
}

TEST(SimConnectSample, TransponderCodes) {
  const std::vector<std::pair<double, std::optional<std::string>>> cases = {
      {4608, "1200"}, {7000, "7000"}, {0, "0000"},      {8888, std::nullopt}, {0x7777, "7777"},
      {777, "0777"},  {-5, "0000"},   {4607.6, "1200"}, {1e12, std::nullopt}, {kNaN, "0000"},
  };
  for (const auto& [value, code] : cases) EXPECT_EQ(transponder_code(value), code) << value;
}

TEST(SimConnectSample, SilenceAndStoppedFlying) {
  SessionState state = heard(kCruise);
  auto at = [&](Mono now) { return build_reading(state, now, kNow); };

  EXPECT_TRUE(at(t0 + 4900ms).sample);
  auto silent = at(t0 + 5s);
  EXPECT_FALSE(silent.sample) << "numbers 5 s old";
  EXPECT_FALSE(silent.stopped_flying) << "not heard from";

  take(state, msg::event(0, 1, 0), t0 + 5s);
  EXPECT_TRUE(at(t0 + 5s).stopped_flying) << "the Sim event said it stopped";
  EXPECT_FALSE(at(t0 + 1s).sample) << "a sample while the sim isn't running is dropped";
  take(state, msg::event(0, 1, 1));

  // Fresh data without an aircraft: stopped flying, unless a menu camera came less than 5 s ago.
  SessionState menu = heard(with(kCruise, {{"CAMERA STATE", 12}}));
  auto reading = build_reading(menu, t0, kNow);
  EXPECT_FALSE(reading.sample);
  EXPECT_FALSE(reading.stopped_flying);
  take(menu, numbers(with(kCruise, {{"CAMERA STATE", 13}})), t0 + 4s);
  EXPECT_FALSE(build_reading(menu, t0 + 4s, kNow).stopped_flying);
  take(menu, numbers(with(kCruise, {{"CAMERA STATE", 13}})), t0 + 5s);
  EXPECT_TRUE(build_reading(menu, t0 + 5s, kNow).stopped_flying) << "in the menus since t0";
  take(menu, numbers(with(kCruise, {{"CAMERA STATE", 2}})), t0 + 6s);
  EXPECT_FALSE(menu.menu_camera_since);

  SessionState nowhere = heard(without(kCruise, {"PLANE LATITUDE"}));
  EXPECT_TRUE(build_reading(nowhere, t0, kNow).stopped_flying);
}

TEST(SimConnectSample, FuelFlowFallsBackToTheFuelHistory) {
  const auto idle_engines = with(kCruise, {{"ENG FUEL FLOW PPH:1", 0}, {"ENG FUEL FLOW PPH:2", 0}});
  const double two_kg = 2 / 0.45359237;
  auto burn = [&](double rate, std::chrono::seconds span) {
    SessionState state = heard(with(idle_engines, {{"SIMULATION RATE", rate}}));
    take(state,
         numbers(
             with(idle_engines, {{"FUEL TOTAL QUANTITY WEIGHT", 18000 - two_kg}, {"SIMULATION RATE", rate}})),
         t0 + span);
    return build_reading(state, t0 + span, kNow).sample->fuelFlowKgh;
  };
  EXPECT_EQ(burn(1, 60s), 120);
  EXPECT_EQ(burn(4, 60s), 30);
  EXPECT_EQ(burn(0.5, 60s), 120) << "rates below 1 count as 1";
  EXPECT_EQ(burn(1, 59s), std::nullopt);

  // Pausing or losing the fuel forgets the history.
  SessionState state = heard(idle_engines);
  take(state, msg::event(0, 2, 1));
  take(state, numbers(with(idle_engines, {{"FUEL TOTAL QUANTITY WEIGHT", 17000}})), t0 + 60s);
  EXPECT_TRUE(state.fuel_history.empty());
}

TEST(SimConnectSample, FuelHistoryKeepsFiveMinutes) {
  SessionState state = heard(kCruise);
  take(state, numbers(kCruise), t0 + 300s);
  EXPECT_EQ(state.fuel_history.size(), 2u) << "an entry exactly 300 s old stays";
  take(state, numbers(kCruise), t0 + 301s);
  EXPECT_EQ(state.fuel_history.size(), 2u);
  EXPECT_EQ(state.fuel_history.front().first, t0 + 300s);
}

TEST(SimConnectSample, ClockHistoryAndRates) {
  const auto no_rate = without(kCruise, {"SIMULATION RATE"});
  SessionState state = heard(with(no_rate, {{"ZULU TIME", 0}}));
  EXPECT_EQ(state.clock_history.size(), 1u) << "midnight itself enters the history";
  take(state, numbers(with(no_rate, {{"ZULU TIME", 86400.5}})), t0 + 1s);
  EXPECT_TRUE(state.clock_history.empty());

  // At four times real speed, past midnight, for 20 s.
  SessionState fast;
  for (int s = 0; s <= 20; ++s) {
    const double tod = std::fmod(86380 + 4.0 * s, 86400);
    take(fast, numbers(with(no_rate, {{"ZULU TIME", tod}})), t0 + std::chrono::seconds(s));
    if (s == 19) {
      EXPECT_EQ(clock_rate(fast.clock_history), std::nullopt) << "under 20 s of history";
    }
  }
  EXPECT_EQ(clock_rate(fast.clock_history), 4);
  EXPECT_EQ(sim_rate(fast, t0 + 20s), (SimRate{4, RateSource::clock}));
  take(fast, msg::frame(7, 30, 2), t0 + 20s);
  EXPECT_EQ(sim_rate(fast, t0 + 22900ms), (SimRate{2, RateSource::frame}));
  EXPECT_EQ(sim_rate(fast, t0 + 23s), (SimRate{4, RateSource::clock})) << "the Frame speed is 3 s old";
  take(fast, numbers({{"SIMULATION RATE", 8}}), t0 + 21s);
  EXPECT_EQ(sim_rate(fast, t0 + 21s), (SimRate{8, RateSource::simulation_rate}));

  // A jump of the clock starts the history again; a second reading at the same instant is skipped.
  take(fast, numbers({{"ZULU TIME", 3600}}), t0 + 22s);
  EXPECT_EQ(fast.clock_history.size(), 1u);
  take(fast, numbers({{"ZULU TIME", 3601}}), t0 + 22s);
  EXPECT_EQ(fast.clock_history.size(), 1u);
  take(fast, numbers({{"ZULU TIME", 3601}}), t0 + 23s);
  EXPECT_EQ(fast.clock_history.size(), 2u);
  take(fast, msg::event(0, 3, 1), t0 + 24s);
  take(fast, numbers({{"ZULU TIME", 3602}}), t0 + 24s);
  EXPECT_TRUE(fast.clock_history.empty()) << "paused";
}

TEST(SimConnectSample, FlyingLineIsDueEveryTenSecondsExceptForMsfs) {
  SessionState state = heard(kCruise);
  EXPECT_TRUE(build_reading(state, t0, kNow).log_flying);
  EXPECT_FALSE(build_reading(state, t0 + 1s, kNow).log_flying);
  take(state, numbers(kCruise), t0 + 9900ms);
  EXPECT_FALSE(build_reading(state, t0 + 9900ms, kNow).log_flying);
  take(state, numbers(kCruise), t0 + 10s);
  EXPECT_TRUE(build_reading(state, t0 + 10s, kNow).log_flying);

  const auto a = build_reading(state, t0 + 10s, kNow).sample;
  EXPECT_EQ(
      flying_line(state, *a, t0 + 10s),
      "flying: on the ground no, 34991 ft, 272 kt, -10 fpm, rate 1 (SIMULATION RATE), slew no, paused no, "
      "\"Airliner 738 Livery\"");

  sim::SimAircraft unknown;
  SessionState fresh;
  EXPECT_EQ(flying_line(fresh, unknown, t0),
            "flying: on the ground ?, ? ft, ? kt, ? fpm, rate unknown, slew ?, paused ?, \"?\"");
  fresh.frame_subscribed = true;
  EXPECT_NE(flying_line(fresh, unknown, t0).find("rate unknown (no Frame event yet)"), std::string::npos);

  take(state, msg::open_answer("KittyHawk", {11, 0, 0, 0}));
  take(state, numbers(kCruise), t0 + 30s);
  EXPECT_FALSE(build_reading(state, t0 + 30s, kNow).log_flying);
}

TEST(SimConnectSample, NoNumberThatIsNotFiniteGetsThrough) {
  auto check = [](const sim::SimAircraft& a, const std::string& what) {
    std::apply(
        [&](const auto&... m) {
          auto one = [&](const auto& member) {
            const auto& value = a.*(member.ptr);
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::optional<double>>) {
              EXPECT_TRUE(!value || std::isfinite(*value)) << what << ": " << member.key;
            }
          };
          (one(m), ...);
        },
        sim::SimAircraft::describe().members);
    EXPECT_TRUE(!a.simTime || std::isfinite(*a.simTime)) << what;
  };
  for (double bad : {kNaN, kInf, -kInf, std::numeric_limits<double>::max(),
                     std::numeric_limits<double>::lowest(), std::numeric_limits<double>::denorm_min()}) {
    Numbers all;
    for (const auto& datum : NUMERIC_DATUMS) all[std::string(datum.name)] = bad;
    all["PLANE LATITUDE"] = 47;
    all["PLANE LONGITUDE"] = 8;
    all["PLANE ALTITUDE"] = 1000;  // far below the ground there is no aircraft at all
    all["INDICATED ALTITUDE"] = 1000;
    SessionState state = heard(all);
    const auto a = sample_of(state);
    ASSERT_TRUE(a) << bad;
    check(*a, std::to_string(bad));
    const auto touchdown = build_reading(state, t0, kNow).touchdown_fpm;
    EXPECT_TRUE(!touchdown || std::isfinite(*touchdown));
    // Flows that add up past the largest number.
    SessionState flows = heard(with(kCruise, {{"ENG FUEL FLOW PPH:1", std::numeric_limits<double>::max()},
                                              {"ENG FUEL FLOW PPH:2", std::numeric_limits<double>::max()}}));
    check(*sample_of(flows), "flows");
  }
}

}  // namespace
