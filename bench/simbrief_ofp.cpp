// An OFP of about 1 MB (a long navlog and the OFP's own HTML) read from its text into the plan
// summary and the briefing, as each fetch does once: held to 20 ms.
#include "briefing/simbrief_ofp.h"

#include <benchmark/benchmark.h>

#include <string>

#include "briefing/simbrief_briefing.h"

namespace {

using tbn::briefing::Json;

// Built as Json and dumped at the end, so the text stays well-formed whatever the loops put in.
// Most of its size comes from the HTML, at least 600,000 bytes, and the wind filler, 600 fixes of
// 400 letters or 240,000 bytes.
std::string large_ofp() {
  Json ofp = Json::parse(R"({"fetch": {"status": "Success"},
    "params": {"request_id": "OFP1", "time_generated": "1700000000", "units": "lbs", "airac": "2401"},
    "atc": {"callsign": "BAW1"}, "aircraft": {"icaocode": "B77W", "reg": "G-STBA"},
    "general": {"route": "DVR UL9 NUMPO", "initial_altitude": "35000",
                "stepclimb_string": "EGLL/0350/WP100/0370/WP200/0390"},
    "origin": {"icao_code": "EGLL", "pos_lat": "51.4775", "pos_long": "-0.461389", "metar": "EGLL 141250Z"},
    "destination": {"icao_code": "KJFK", "pos_lat": "40.639751", "pos_long": "-73.778925"},
    "weights": {"est_zfw": "500000", "max_zfw": "524000"}, "fuel": {"plan_ramp": "200000"}})");
  Json fixes = Json::array();
  for (int i = 0; i < 600; ++i) {
    // t runs from 0 to 599/600, so the fixes move evenly and stop one step short of the far end: i
    // = 300 gives t = 0.5, which is 46.0, -37.1.
    const double t = i / 600.0;
    fixes.push_back(
        {{"ident", "WP" + std::to_string(i)},
         {"name", "WAYPOINT " + std::to_string(i)},
         {"type", i % 50 == 0 ? "ltlg" : "wpt"},
         {"pos_lat", std::to_string(51.4 - 10.8 * t)},
         {"pos_long", std::to_string(-0.5 - 73.2 * t)},
         {"altitude_feet", "35000"},
         {"time_total", std::to_string(i * 60)},
         {"fuel_plan_onboard", std::to_string(200000 - i * 400)},
         {"via_airway", "UL9"},
         {"wind_data",
          {{"level", Json::array({"FL300", "FL340", "FL380", "FL420"})}, {"wind", std::string(400, 'w')}}}});
  }
  // The last fix leaves out the name, altitude, time, fuel and winds the others carry, so the
  // readers also meet a sparse one.
  fixes.push_back({{"ident", "TOD"}, {"type", "ltlg"}, {"pos_lat", "41.5"}, {"pos_long", "-70"}});
  ofp["navlog"] = {{"fix", fixes}};
  std::string html = "<div><pre>";
  while (html.size() < 600'000) html += "EGLL-KJFK  WP1  UL9  FL350  M084  250/045  -52  0123  0456\n";
  ofp["text"] = {{"plan_html", html + "</pre></div>"}};
  return ofp.dump();
}

// The text is made once, outside the timed loop. Each pass parses it afresh and hands the one
// parsed document to both readers.
void read_ofp(benchmark::State& state) {
  const std::string text = large_ofp();
  state.counters["OFP MB"] = static_cast<double>(text.size()) / 1e6;
  for (auto _ : state) {
    const Json ofp = Json::parse(text);
    const auto summary = tbn::briefing::plan_from_ofp(ofp);
    benchmark::DoNotOptimize(summary);
    benchmark::DoNotOptimize(tbn::briefing::briefing_from_ofp(ofp, "OFP1"));
  }
}
BENCHMARK(read_ofp)->Unit(benchmark::kMillisecond);

}  // namespace
