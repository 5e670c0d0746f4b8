// An airport's ATIS for the airport panel: the digital-ATIS service's real-world broadcasts for
// codes beginning with K or P, else the ATIS stations of the VATSIM data feed. Only an ATIS from
// which a runway in use can be read is answered. Nothing here fails: every fault gives no ATIS.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/record.h"
#include "core/runtime.h"
#include "records/weather.h"
#include "weather/atis_text.h"

namespace tbn::weather {

// One broadcast.
struct AtisEntry {
  std::string text;
  AtisKind kind = AtisKind::Combined;
};

// The services' addresses: the build settings, unless a test moved them.
std::string datis_url();
std::string vatsim_feed_url();
void set_atis_urls(std::string datis_base, std::string vatsim_feed);

// The feed's "atis" list as last downloaded, for all airports: fresh while no more than 59 whole
// seconds have passed on the clock's monotonic time.
class AtisFeedCache {
 public:
  explicit AtisFeedCache(const Clock& clock) : clock_(clock) {}
  std::optional<nlohmann::json> fresh() const;
  void keep(nlohmann::json atis);

 private:
  const Clock& clock_;
  mutable std::mutex mutex_;
  std::optional<std::pair<std::chrono::steady_clock::time_point, nlohmann::json>> slot_;
};

// The process's own, on the real clock.
AtisFeedCache& atis_feed_cache();

// Never fails: a failed request, a body too long or not JSON, or no runway read gives nothing.
boost::asio::awaitable<std::optional<Atis>> fetch_atis(Runtime& runtime, std::string code);
boost::asio::awaitable<std::optional<Atis>> fetch_atis(Runtime& runtime, std::string code,
                                                       AtisFeedCache& cache);

// One element of the digital-ATIS answer.
std::optional<AtisEntry> read_datis_entry(const nlohmann::json& element);
// The ATIS the digital-ATIS service's answer gives for the code: nothing when it is no JSON
// array or names no runway in use.
std::optional<Atis> datis_atis(std::string_view code, std::string_view body);

// The feed's "atis" member, read out of the whole feed without building the rest; JSON null when
// the feed has none, nothing when the feed is not JSON.
std::optional<nlohmann::json> read_feed_atis(std::string_view feed);
// The elements of the feed's "atis" list whose callsign begins with the code and "_", byte for byte.
std::vector<nlohmann::json> atis_stations(const nlohmann::json& atis, std::string_view code);
std::optional<AtisEntry> read_vatsim_station(const nlohmann::json& station);
// Callsign order: byte by byte, the shorter first on a common beginning.
bool by_callsign(const nlohmann::json& a, const nlohmann::json& b);
// The ATIS the feed's "atis" list gives for the code, when it names a runway in use.
std::optional<Atis> vatsim_atis(const nlohmann::json& atis, std::string_view code);

// The entries merged into one ATIS; nothing without entries.
std::optional<Atis> build_atis(std::string source, std::string station,
                               const std::vector<AtisEntry>& entries);

}  // namespace tbn::weather
