// tbn-xplane-cruise: X-Plane in cruise on its own port (127.0.0.1:49000), sending every client
// that subscribed a reading at a fixed rate (5 a second unless given), with the aircraft moving
// along its track, until it is sent SIGTERM or SIGINT. It prints "listening" once bound and
// "serving <port>" when it first sends to a client.
// Usage: tbn-xplane-cruise [readings-a-second]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "fakes/xplane_peer.h"

namespace {

volatile std::sig_atomic_t stopping = 0;

void stop(int) {
  stopping = 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int rate = argc > 1 ? std::atoi(argv[1]) : 5;
  if (rate <= 0 || rate > 100) {
    std::fprintf(stderr, "usage: %s [readings-a-second, 1 to 100]\n", argv[0]);
    return 2;
  }
  std::signal(SIGTERM, stop);
  std::signal(SIGINT, stop);

  // Silent: the peer would answer at the client's own rate; this loop sets the pace instead.
  tbn::testing::XplanePeer xplane(49000, false);
  if (!xplane.bound()) {
    std::fprintf(stderr, "port 49000 is taken\n");
    return 1;
  }
  std::printf("listening\n");
  std::fflush(stdout);

  float latitude = 51.2f;
  float longitude = -1.8f;
  const auto period = std::chrono::microseconds(1'000'000 / rate);
  auto next = std::chrono::steady_clock::now();
  std::set<std::uint16_t> served;
  for (int step = 0; !stopping; ++step) {
    // About 450 knots to the north-west.
    latitude += 0.00125f / static_cast<float>(rate);
    longitude -= 0.0017f / static_cast<float>(rate);
    xplane.set({
        {"sim/flightmodel/position/latitude", latitude},
        {"sim/flightmodel/position/longitude", longitude},
        {"sim/flightmodel/position/elevation", 10972.8f},
        {"sim/cockpit2/gauges/indicators/altitude_ft_pilot", 36000.0f + static_cast<float>(step % 7)},
        {"sim/flightmodel/position/y_agl", 10800.0f},
        {"sim/flightmodel/position/groundspeed", 232.7f},
        {"sim/flightmodel/position/indicated_airspeed", 251.2f},
        {"sim/flightmodel/position/true_airspeed", 237.5f},
        {"sim/flightmodel/misc/machno", 0.78f},
        {"sim/flightmodel/position/vh_ind_fpm", 12.5f},
        {"sim/flightmodel/position/psi", 312.4f},
        {"sim/flightmodel/position/mag_psi", 314.1f},
        {"sim/flightmodel/position/theta", 2.1f},
        {"sim/flightmodel/position/phi", -0.4f},
        {"sim/flightmodel/forces/g_nrml", 1.01f},
        {"sim/flightmodel/weight/m_fuel_total", 8412.3f - 0.13f * static_cast<float>(step) / rate},
        {"sim/flightmodel/engine/ENGN_FF_[0]", 0.33f},
        {"sim/flightmodel/engine/ENGN_FF_[1]", 0.33f},
        {"sim/weather/wind_direction_degt", 270.0f},
        {"sim/weather/wind_speed_kt", 48.0f},
        {"sim/weather/temperature_ambient_c", -52.5f},
        {"sim/cockpit/radios/transponder_code", 4721.0f},
        {"sim/flightmodel/failures/onground_any", 0.0f},
        {"sim/cockpit2/autopilot/servos_on", 1.0f},
        {"sim/cockpit2/controls/parking_brake_ratio", 0.0f},
        {"sim/cockpit2/controls/gear_handle_down", 0.0f},
        {"sim/aircraft/engine/acf_num_engines", 2.0f},
        {"sim/flightmodel/engine/ENGN_running[0]", 1.0f},
        {"sim/flightmodel/engine/ENGN_running[1]", 1.0f},
        {"sim/time/sim_speed", 1.0f},
        {"sim/time/ground_speed", 1.0f},
        {"sim/time/paused", 0.0f},
        {"sim/operation/prefs/replay_mode", 0.0f},
        {"sim/version/xplane_internal_version", 121000.0f},
        {"sim/time/zulu_time_sec", 43200.0f + static_cast<float>(step) / rate},
        {"sim/time/local_date_days", 200.0f},
        {"sim/time/local_time_sec", 46800.0f + static_cast<float>(step) / rate},
        {"sim/flightmodel2/misc/has_crashed", 0.0f},
    });
    std::set<std::uint16_t> clients;
    for (const auto& request : xplane.requests()) clients.insert(request.from);
    for (const std::uint16_t client : clients) {
      if (xplane.subscribed(client).empty()) continue;
      if (served.insert(client).second) {
        std::printf("serving %u\n", client);
        std::fflush(stdout);
      }
      xplane.reply_now(client);
    }
    next += period;
    std::this_thread::sleep_until(next);
  }
  return 0;
}
