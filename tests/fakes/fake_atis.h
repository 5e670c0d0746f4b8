// The two ATIS sources on loopback ports. The digital-ATIS service answers /api/<code> from the
// arrays it was given; for any other code it answers its not-found object, and KEMP, KOBJ and KNRW
// stand for an empty array, an object with 200 and texts that name no runway. The VATSIM feed serves
// a generated feed of a few megabytes, pilots and controllers around the "atis" list, and counts
// its downloads.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "fake_site.h"

namespace tbn::testing {

class FakeDatis {
 public:
  FakeDatis() {
    serve("KEMP", nlohmann::json::array());
    site_.otherwise("/api/KOBJ", FakeSite::Answer::json(200, R"({"error":"Airport not available"})"));
    serve("KNRW", nlohmann::json::array(
                      {{{"datis", "KNRW INFO A. WIND 270 AT 10. ALTIMETER 2992"}, {"type", "combined"}}}));
  }

  std::string base() const { return site_.base(); }
  void serve(const std::string& code, const nlohmann::json& array) {
    site_.otherwise("/api/" + code, FakeSite::Answer::json(200, array.dump()));
  }
  std::size_t requests() const { return site_.requests().size(); }
  std::vector<FakeSite::Request> requests_for(const std::string& code) const {
    return site_.requests_to("/api/" + code);
  }

 private:
  FakeSite site_;
};

// A feed in the network's layout: general, pilots, controllers, then "atis" and what follows it.
inline std::string vatsim_feed(const nlohmann::json& atis, std::size_t pilots = 8000) {
  std::string feed = R"({"general":{"version":3,"update":"20261215060000","connected_clients":)" +
                     std::to_string(pilots) + R"(},"pilots":[)";
  for (std::size_t i = 0; i < pilots; ++i) {
    if (i > 0) feed += ',';
    feed +=
        R"({"cid":)" + std::to_string(1'000'000 + i) + R"(,"name":"Pilot \u00e9 )" + std::to_string(i) +
        R"(","callsign":"TBN)" + std::to_string(i) +
        R"(","server":"GERMANY","pilot_rating":0,"latitude":50.03,"longitude":8.57,"altitude":36000,)"
        R"("groundspeed":451,"transponder":"2000","heading":270,"qnh_i_hg":29.92,"qnh_mb":1013,)"
        R"("flight_plan":{"flight_rules":"I","aircraft":"A320/M-SDE2E3FGHIJ1RWXY/LB1","departure":"EDDF",)"
        R"("arrival":"EGLL","altitude":"36000","route":"SOBRA Y180 DIK UN857 ABUKA","remarks":"PBN/A1B1 [ok]"},)"
        R"("logon_time":"2026-12-15T05:00:00Z","last_updated":"2026-12-15T06:00:00Z"})";
  }
  feed += R"(],"controllers":[)";
  for (std::size_t i = 0; i < pilots / 20; ++i) {
    if (i > 0) feed += ',';
    feed += R"({"cid":)" + std::to_string(900'000 + i) + R"(,"callsign":"CTR)" + std::to_string(i) +
            R"(_CTR","frequency":"132.600","facility":6,"rating":5,"text_atis":["Radar services", null]})";
  }
  feed +=
      R"(],"atis":)" + atis.dump() + R"(,"servers":[],"prefiles":[],"facilities":[{"id":0,"short":"OBS"}]})";
  return feed;
}

class FakeVatsimFeed {
 public:
  static constexpr const char* path = "/v3/vatsim-data.json";

  explicit FakeVatsimFeed(const nlohmann::json& atis) { serve(atis); }

  std::string url() const { return site_.base() + path; }
  void serve(const nlohmann::json& atis) {
    site_.otherwise(path, FakeSite::Answer::json(200, vatsim_feed(atis)));
  }
  std::size_t downloads() const { return site_.requests_to(path).size(); }

 private:
  FakeSite site_;
};

}  // namespace tbn::testing
