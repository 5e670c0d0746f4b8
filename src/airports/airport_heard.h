// What is heard for an airport: its report and ATIS, and the model weather or the nearest report
// where the report gives no wind, fetched once per airport at a time and kept in the heard slot.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "airports/airport_answer.h"
#include "app/commands.h"
#include "core/sync.h"

namespace tbn::airports {

// The weather module's fetches as `airport_heard` makes them; each gives none rather than failing.
class HeardSources {
 public:
  virtual ~HeardSources() = default;
  virtual boost::asio::awaitable<std::optional<weather::Metar>> metar(std::string code) = 0;
  virtual boost::asio::awaitable<std::optional<weather::Atis>> atis(std::string code) = 0;
  virtual boost::asio::awaitable<std::optional<weather::LocalWeather>> model(double latitude,
                                                                             double longitude) = 0;
  virtual boost::asio::awaitable<std::optional<weather::LocalWeather>> nearest(std::string code,
                                                                               double latitude,
                                                                               double longitude) = 0;
};

// The process-wide hearing: one async lock per airport (never pruned) and the sources asked.
class Hearing {
 public:
  explicit Hearing(app::App& app);
  KeyedLocks locks;
  std::shared_ptr<HeardSources> sources;
};

Hearing& hearing(app::App& app);

// The airport answer with what was heard, fetched unless the slot holds it; "heard" is true and
// "runwaysFromMap" says whether the page's runways stood in for a table without any.
boost::asio::awaitable<app::Result<app::JsonText>> airport_heard(app::App& app, std::string code,
                                                                 std::vector<Runway> runways);

void register_answer_commands(app::Commands& commands);

}  // namespace tbn::airports
