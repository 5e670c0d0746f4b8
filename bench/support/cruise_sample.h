// An airliner in cruise as the simulator reports it, for the benchmarks that build the State.
#pragma once

#include "app/state.h"
#include "records/aircraft.h"

namespace tbn::bench {

// Latitude is the one value a caller can vary; the rest is fixed, so samples of the same latitude
// match. Fields not set here keep their defaults.
inline state::SimAircraft cruise_sample(double latitude = 48.123456) {
  state::SimAircraft a;
  a.title = "Airbus A320neo Asobo Livery 4";
  a.registration = "G-EUYP";
  a.airline = "Speedbird";
  a.flightNumber = "BAW123";
  a.model = "A20N";
  a.latitude = latitude;
  a.longitude = -2.154321;
  a.altitudeFt = 36000;
  a.trueAltitudeFt = 35880.5;
  a.altitudeAglFt = 35210.25;
  a.groundSpeedKt = 452.4;
  a.iasKt = 251.2;
  a.tasKt = 461.7;
  a.mach = 0.78;
  a.verticalSpeedFpm = 12.5;
  a.heading = 312.4;
  a.headingMagnetic = 314.1;
  a.pitch = 2.1;
  a.bank = -0.4;
  a.gForce = 1.01;
  a.fuelKg = 8412.3;
  a.fuelFlowKgh = 2410.8;
  a.windHeading = 270;
  a.windSpeedKt = 48;
  a.oatC = -52.5;
  a.transponder = "4721";
  a.onGround = false;
  a.autopilot = true;
  a.parkingBrake = false;
  a.gearDown = false;
  a.engines = 2;
  a.enginesRunning = true;
  a.simRate = 1;
  a.slew = false;
  a.paused = false;
  a.nextWaypoint = "NUGRA";
  // The minutes roughly follow from the distances at the ground speed above: 41.2 nm at 452.4 kt
  // takes about 5.5 minutes, and 385.9 nm about 51.
  a.nextWaypointNm = 41.2;
  a.nextWaypointMin = 5.4;
  a.destinationNm = 385.9;
  a.destinationMin = 51.3;
  return a;
}

}  // namespace tbn::bench
