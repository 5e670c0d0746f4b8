/*
 * Pins down how a SimAircraft is written as JSON and how a SimKind is written as text. Each
 * aircraft test fills a sample, then compares serialize(), which gives text in a fixed key order,
 * and to_value(), which gives a JSON object. Unset fields come out as null instead of being
 * dropped, so a reader finds the same 40 keys whatever the sample holds.
 */
#include "records/aircraft.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace tbn;
using sim::SimAircraft;

// Compared character for character, so renaming, adding or moving a written key means changing
// this text too.
constexpr std::string_view kAllAbsent =
    R"({"title":null,"registration":null,"airline":null,"flightNumber":null,"model":null,"latitude":null,)"
    R"("longitude":null,"altitudeFt":null,"trueAltitudeFt":null,"altitudeAglFt":null,"groundSpeedKt":null,)"
    R"("iasKt":null,"tasKt":null,"mach":null,"verticalSpeedFpm":null,"heading":null,"headingMagnetic":null,)"
    R"("pitch":null,"bank":null,"gForce":null,"fuelKg":null,"fuelFlowKgh":null,"windHeading":null,)"
    R"("windSpeedKt":null,"oatC":null,"transponder":null,"onGround":null,"autopilot":null,"parkingBrake":null,)"
    R"("gearDown":null,"engines":null,"enginesRunning":null,"simRate":null,"slew":null,"paused":null,)"
    R"("nextWaypoint":null,"nextWaypointNm":null,"nextWaypointMin":null,"destinationNm":null,)"
    R"("destinationMin":null})";

TEST(SimAircraft, EmptySampleWritesAll40KeysAsNull) {
  SimAircraft a;
  // Set on purpose: the output must still match, which shows that simTime and crashed are left out
  // and not just unset.
  a.simTime = 1.7e9;
  a.crashed = true;
  EXPECT_EQ(a.serialize(), kAllAbsent);
  EXPECT_EQ(a.to_value().size(), 40u);
}

TEST(SimAircraft, WrittenValues) {
  SimAircraft a;
  a.title = "Airbus A320neo \"Asobo\"";
  a.latitude = 51.4775;
  a.altitudeFt = 35000;
  // JSON has no infinity or NaN, so both are expected as null, like an unset field.
  a.heading = std::numeric_limits<double>::infinity();
  a.verticalSpeedFpm = std::numeric_limits<double>::quiet_NaN();
  a.transponder = "7000";
  a.onGround = false;
  a.engines = 2;
  a.simRate = 1;
  a.simTime = 1.7e9;
  a.crashed = false;

  const std::string text = a.serialize();
  EXPECT_NE(text.find(R"("title":"Airbus A320neo \"Asobo\"")"), std::string::npos);
  EXPECT_NE(text.find(R"("latitude":51.4775,)"), std::string::npos);
  // A double keeps its .0 though it was set from an integer, and the closing comma pins the end of
  // the number.
  EXPECT_NE(text.find(R"("altitudeFt":35000.0,)"), std::string::npos);
  EXPECT_NE(text.find(R"("heading":null,)"), std::string::npos);
  EXPECT_NE(text.find(R"("verticalSpeedFpm":null,)"), std::string::npos);
  EXPECT_NE(text.find(R"("onGround":false,)"), std::string::npos);
  EXPECT_NE(text.find(R"("engines":2,)"), std::string::npos);
  EXPECT_NE(text.find(R"("simRate":1.0,)"), std::string::npos);
  EXPECT_EQ(text.find("simTime"), std::string::npos);
  EXPECT_EQ(text.find("crashed"), std::string::npos);

  // The value form holds the same members, keyed alphabetically.
  const nlohmann::json value = a.to_value();
  EXPECT_EQ(value.begin().key(), "airline");
  EXPECT_TRUE(value["engines"].is_number_integer());
  EXPECT_TRUE(value["heading"].is_null());
  EXPECT_FALSE(value.contains("simTime"));
  // Holds because the non-finite fields are already null in the value; a NaN kept as a number
  // would not equal the parsed null.
  EXPECT_EQ(value, nlohmann::json::parse(text));
}

TEST(SimKind, WrittenAsItsName) {
  EXPECT_EQ(rec::to_text(sim::SimKind::msfs2024), R"("msfs2024")");
  EXPECT_EQ(rec::to_text(sim::SimKind::p3d), R"("p3d")");
  EXPECT_EQ(rec::read_text<sim::SimKind>(R"("xplane12")"), sim::SimKind::xplane12);
}

}  // namespace
