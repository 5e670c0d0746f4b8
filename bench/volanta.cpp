// What following Volanta costs per message: a position taken into the connection's memory, and a
// rebuild of the flight with its Store::update.
#include "transfer/volanta.h"

#include <benchmark/benchmark.h>

#include <string>

#include "support/app_rig.h"

namespace {

using namespace tbn;
using volanta::Json;

const std::string kPosition =
    R"({"name":"POSITION_UPDATE","data":{"latitude":50.51234,"longitude":4.01234,"altitude":35000,)"
    R"("groundSpeed":452,"heading":281,"onGround":false,"verticalSpeed":-12}})";
const std::string kState =
    R"({"seq_id":7,"name":"SET_OVERLAY_STATE","data":{"flight":{"callsign":"DLH4AB","flightNumber":"LH4AB",)"
    R"("aircraftIcao":"A20N","aircraftRegistration":"D-AINA","aircraft":{"airline":{"name":"Lufthansa"}},)"
    R"("origin":{"icaoCode":"EDDF","iataCode":"FRA","name":"Frankfurt","latitude":50.0333,"longitude":8.5706},)"
    R"("destination":{"icaoCode":"EGLL","iataCode":"LHR","name":"Heathrow","latitude":51.4706,"longitude":-0.4619},)"
    R"("atcRoute":"SOBRA Y180 DIK UN857 ABUKA","actualRealTimeDepartureTime":"2026-10-24T13:45:07.123Z"},)"
    R"("richStatus":{"state":"Cruise","value":"FL350"},"latestPosition":{"latitude":50.5,"longitude":4}}})";

// Parsed, asked whether it wants an answer, and taken into the memory, as the follower does.
void BM_VolantaPositionApplied(benchmark::State& bench) {
  volanta::Memory memory;
  volanta::read_overlay_message(memory, rec::parse(kState));
  for (auto _ : bench) {
    const Json message = rec::parse(kPosition);
    benchmark::DoNotOptimize(volanta::acknowledgement(message));
    benchmark::DoNotOptimize(volanta::read_overlay_message(memory, message));
  }
}
BENCHMARK(BM_VolantaPositionApplied)->Unit(benchmark::kMicrosecond);

void BM_VolantaRebuildWithUpdate(benchmark::State& bench) {
  bench::AppRig rig;
  volanta::Memory memory;
  volanta::read_overlay_message(memory, rec::parse(kState));
  double lat = 50.5;
  for (auto _ : bench) {
    // A new position each time, so every update changes the State and goes out.
    memory.latestPosition["latitude"] = lat += 0.001;
    Json flight = volanta::rebuild(memory);
    rig.store.update(rig.app, [&flight](state::State& s) { s.volanta.flight = std::move(flight); });
  }
}
BENCHMARK(BM_VolantaRebuildWithUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
