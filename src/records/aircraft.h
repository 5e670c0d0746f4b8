// One sample of the pilot's aircraft as a simulator reports it. Every member is optional: absent when
// the simulator did not report it or the value failed the builder's checks.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/record.h"

namespace tbn::sim {

struct SimAircraft {
  std::optional<std::string> title;
  std::optional<std::string> registration;
  std::optional<std::string> airline;
  std::optional<std::string> flightNumber;
  std::optional<std::string> model;
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::optional<double> altitudeFt;
  std::optional<double> trueAltitudeFt;
  std::optional<double> altitudeAglFt;
  std::optional<double> groundSpeedKt;
  std::optional<double> iasKt;
  std::optional<double> tasKt;
  std::optional<double> mach;
  std::optional<double> verticalSpeedFpm;
  std::optional<double> heading;
  std::optional<double> headingMagnetic;
  std::optional<double> pitch;
  std::optional<double> bank;
  std::optional<double> gForce;
  std::optional<double> fuelKg;
  std::optional<double> fuelFlowKgh;
  std::optional<double> windHeading;
  std::optional<double> windSpeedKt;
  std::optional<double> oatC;
  std::optional<std::string> transponder;
  std::optional<bool> onGround;
  std::optional<bool> autopilot;
  std::optional<bool> parkingBrake;
  std::optional<bool> gearDown;
  std::optional<std::uint32_t> engines;
  std::optional<bool> enginesRunning;
  std::optional<double> simRate;
  std::optional<bool> slew;
  std::optional<bool> paused;
  std::optional<std::string> nextWaypoint;
  std::optional<double> nextWaypointNm;
  std::optional<double> nextWaypointMin;
  std::optional<double> destinationNm;
  std::optional<double> destinationMin;
  // For the logbook's recorder only; never written to JSON.
  std::optional<double> simTime;  // the simulator's clock, Unix seconds (UTC)
  std::optional<bool> crashed;

  static constexpr auto describe() {
    using namespace rec;
    using S = SimAircraft;
    return record(
        "SimAircraft", member("title", &S::title), member("registration", &S::registration),
        member("airline", &S::airline), member("flightNumber", &S::flightNumber), member("model", &S::model),
        member("latitude", &S::latitude), member("longitude", &S::longitude),
        member("altitudeFt", &S::altitudeFt), member("trueAltitudeFt", &S::trueAltitudeFt),
        member("altitudeAglFt", &S::altitudeAglFt), member("groundSpeedKt", &S::groundSpeedKt),
        member("iasKt", &S::iasKt), member("tasKt", &S::tasKt), member("mach", &S::mach),
        member("verticalSpeedFpm", &S::verticalSpeedFpm), member("heading", &S::heading),
        member("headingMagnetic", &S::headingMagnetic), member("pitch", &S::pitch), member("bank", &S::bank),
        member("gForce", &S::gForce), member("fuelKg", &S::fuelKg), member("fuelFlowKgh", &S::fuelFlowKgh),
        member("windHeading", &S::windHeading), member("windSpeedKt", &S::windSpeedKt),
        member("oatC", &S::oatC), member("transponder", &S::transponder), member("onGround", &S::onGround),
        member("autopilot", &S::autopilot), member("parkingBrake", &S::parkingBrake),
        member("gearDown", &S::gearDown), member("engines", &S::engines),
        member("enginesRunning", &S::enginesRunning), member("simRate", &S::simRate),
        member("slew", &S::slew), member("paused", &S::paused), member("nextWaypoint", &S::nextWaypoint),
        member("nextWaypointNm", &S::nextWaypointNm), member("nextWaypointMin", &S::nextWaypointMin),
        member("destinationNm", &S::destinationNm), member("destinationMin", &S::destinationMin));
  }
  // The members the description leaves out, so that comparisons still see them.
  static constexpr auto unwritten() { return std::make_tuple(&SimAircraft::simTime, &SimAircraft::crashed); }

  // The 40 written members in order, every key present, absent and non-finite values as null.
  void serialize(rec::Writer& w) const;
  std::string serialize() const;
  // The same object as a JSON value (its keys then sorted).
  nlohmann::json to_value() const;
};

// The kind of simulator, in the words the diagnostics use.
enum class SimKind { none, msfs2020, msfs2024, xplane11, xplane12, xplane, p3d, fsx, other };
constexpr std::array<std::string_view, 9> enum_names(SimKind) {
  return {"none", "msfs2020", "msfs2024", "xplane11", "xplane12", "xplane", "p3d", "fsx", "other"};
}

}  // namespace tbn::sim
