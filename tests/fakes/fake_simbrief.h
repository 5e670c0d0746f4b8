// SimBrief's OFP fetcher on the fake site's listener: GET /api/xml.fetcher.php answered with small
// hand-written OFPs in SimBrief's own shapes (numbers as strings, "ltlg" entries, a navlog of one
// object, weights in "lbs"), its refusals, an empty object, an HTML page, or a stall.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "fakes/fake_site.h"

namespace tbn::testing {

class FakeSimBrief {
 public:
  static constexpr const char* kPath = "/api/xml.fetcher.php";
  using Answer = FakeSite::Answer;

  // EGLL to KJFK, five fixes once read (the navlog's TOC, TOD and named "ltlg" entries dropped).
  // The origin's position is the caller's, so that a test can put the aircraft near it or not.
  static std::string ofp(const std::string& id = "OFP1", double origin_lat = 51.4775,
                         double origin_lon = -0.461389) {
    char origin[96];
    std::snprintf(origin, sizeof origin, R"("pos_lat": "%.6f", "pos_long": "%.6f")", origin_lat, origin_lon);
    return R"({"fetch": {"status": "Success"},
      "params": {"request_id": ")" +
           id + R"(", "time_generated": "1700000000", "units": "lbs", "airac": "2401"},
      "atc": {"callsign": "BAW1"},
      "general": {"icao_airline": "BAW", "flight_number": "1", "route": "DVR 5020N NUMPO",
                  "initial_altitude": "35000", "costindex": "80", "avg_wind_comp": "-42"},
      "aircraft": {"icaocode": "B77W", "reg": "G-STBA", "name": "B777-300ER"},
      "times": {"est_time_enroute": "25200", "sched_out": "1700003600", "sched_in": "1700030000"},
      "origin": {"icao_code": "EGLL", )" +
           origin + R"(, "plan_rwy": "27R"},
      "destination": {"icao_code": "KJFK", "pos_lat": "40.639751", "pos_long": "-73.778925"},
      "alternate": {"icao_code": "KBOS"},
      "weights": {"pax_count": "350", "est_zfw": "500000", "max_zfw": "524000"},
      "fuel": {"plan_ramp": "200000", "plan_landing": "20000"},
      "navlog": {"fix": [
        {"ident": "DVR", "type": "vor", "pos_lat": "51.16", "pos_long": "1.36", "altitude_feet": "12000"},
        {"ident": "TOC", "type": "ltlg", "pos_lat": "51", "pos_long": "-10"},
        {"ident": "5020N", "type": "ltlg", "pos_lat": "50", "pos_long": "-20"},
        {"ident": "NUMPO", "type": "wpt", "pos_lat": "50", "pos_long": "-30", "fuel_plan_onboard": "100000"},
        {"ident": "TOD", "type": "ltlg", "pos_lat": "42", "pos_long": "-69", "altitude_feet": "35000"}]},
      "text": {"plan_html": "<div><pre>EGLL-KJFK</pre></div>"}})";
  }
  // A navlog of one object, as SimBrief writes a route of one fix.
  static std::string one_fix_ofp() {
    return R"({"fetch": {"status": "Success"}, "params": {"request_id": "OFP2"},
      "origin": {"icao_code": "LSZH", "pos_lat": 47.46, "pos_long": 8.55},
      "destination": {"icao_code": "LSGG", "pos_lat": 46.24, "pos_long": 6.11},
      "navlog": {"fix": {"ident": "GIPOL", "pos_lat": "46.8", "pos_long": "7.2"}}})";
  }

  static Answer plan(std::string body) { return Answer::json(200, std::move(body)); }
  // SimBrief says no in the JSON itself, with an error status.
  static Answer refusal(const std::string& reason) {
    return Answer::json(400, R"({"fetch": {"status": "Error: )" + reason + R"("}})");
  }
  static Answer html() {
    Answer answer;
    answer.body = "<!DOCTYPE html><html><body>Maintenance</body></html>";
    answer.headers = {{"Content-Type", "text/html"}};
    return answer;
  }
  static Answer stall(std::chrono::milliseconds delay) {
    Answer answer = plan(ofp());
    answer.delay = delay;
    return answer;
  }

  bool listening() const { return site_.listening(); }
  std::string base() const { return site_.base(); }
  void queue(Answer answer) { site_.queue(kPath, std::move(answer)); }
  void otherwise(Answer answer) { site_.otherwise(kPath, std::move(answer)); }

  // Each query string as it came, in order.
  std::vector<std::string> queries() const {
    std::vector<std::string> seen;
    for (const auto& request : site_.requests_to(kPath)) {
      const auto mark = request.target.find('?');
      seen.push_back(mark == std::string::npos ? "" : request.target.substr(mark + 1));
    }
    return seen;
  }
  std::vector<FakeSite::Request> requests() const { return site_.requests_to(kPath); }

 private:
  FakeSite site_;
};

}  // namespace tbn::testing
