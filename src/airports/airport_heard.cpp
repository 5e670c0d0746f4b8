/*
 * Fetches what can be heard at an airport and answers with it. airport_heard looks up the airport
 * and awaits heard_for, which takes a recent result from the slot or fetches under that airport's
 * lock and stores what came. fetch_heard asks for report and ATIS together, and goes on to the
 * model and the nearest report only if the report has no wind speed. The result then passes
 * through airport_answer, as it does for the airport_info command, which never fetches.
 */
#include "airports/airport_heard.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <exception>
#include <tuple>
#include <utility>

#include "airports/neighbours.h"
#include "core/log.h"

namespace tbn::airports {
namespace {

using boost::asio::awaitable;
using namespace boost::asio::experimental::awaitable_operators;

// A fetch that breaks off counts as nothing heard, so that its partner still finishes.
template <class T>
awaitable<std::optional<T>> or_none(awaitable<std::optional<T>> fetch, std::string_view what,
                                    std::string code) {
  // The code is a by-value parameter, so the coroutine frame owns it while the fetch is suspended.
  // The label is only a view and must outlive the fetch, as the literals passed below do.
  std::optional<T> got;
  try {
    got = co_await std::move(fetch);
  } catch (const std::exception& e) {
    log::warn("airports", "airports: {} for {} broke off: {}", what, code, log::error_chain(e));
  }
  co_return got;
}

awaitable<Heard> fetch_heard(HeardSources& sources, std::string code, double latitude, double longitude) {
  Heard heard;
  // Calling or_none starts nothing yet; both fetches run side by side once the joined pair is
  // awaited.
  auto metar = or_none(sources.metar(code), "the report", code);
  auto atis = or_none(sources.atis(code), "the ATIS", code);
  std::tie(heard.metar, heard.atis) = co_await (std::move(metar) && std::move(atis));
  if (!heard.metar || !heard.metar->windKt) {
    auto model = or_none(sources.model(latitude, longitude), "the model weather", code);
    auto nearest = or_none(sources.nearest(code, latitude, longitude), "the nearest report", code);
    auto local = co_await (std::move(model) && std::move(nearest));
    // The model weather wins when both answer, and the nearest report fills in only when the model
    // gave nothing.
    heard.local = std::get<0>(local) ? std::move(std::get<0>(local)) : std::move(std::get<1>(local));
  }
  co_return heard;
}

awaitable<Heard> heard_for(app::App& app, const Place& place) {
  // A first look without the lock, so a fresh result is served without waiting for another call's
  // fetch. The place is held by reference and must stay alive across the waits; airport_heard
  // keeps it in its Asked.
  std::optional<Heard> heard = recent_heard(app, place.code);
  if (!heard) {
    Hearing& state = hearing(app);
    // The lock is per airport, so a slow fetch holds up only calls for the same code. The pointer
    // is declared before the guard and so outlives it.
    const std::shared_ptr<AsyncMutex> lock = state.locks.lock_for(place.code);
    AsyncMutex::Guard guard = co_await lock->lock();
    // Another call for this airport may have fetched while this one waited.
    heard = recent_heard(app, place.code);
    if (!heard) {
      // This copy of the pointer keeps the sources alive while the fetch is suspended.
      const std::shared_ptr<HeardSources> sources = state.sources;
      heard = co_await fetch_heard(*sources, place.code, place.latitude, place.longitude);
      // Stored even if every part is empty, so an airport where nothing was heard isn't asked
      // again until the entry ages out or is replaced.
      last_heard(app).store(place.code, *heard);
    }
  }
  co_return std::move(*heard);
}

// One call of airport_heard: the airport with the runways it is answered with, and what was heard.
struct Asked {
  std::string code;
  std::optional<AirportRecord> record;
  bool from_map = false;
  Heard heard;
};

std::unique_ptr<Asked> asked_for(std::string_view typed, std::vector<Runway> runways) {
  auto asked = std::make_unique<Asked>();
  asked->code = cleaned_code(typed);
  asked->record = airport_with_runways(asked->code);
  // The table's own runways win; the caller's are used only when the table has none and the caller
  // sent some.
  if (asked->record && asked->record->runways.empty() && !runways.empty()) {
    asked->record->runways = std::move(runways);
    asked->from_map = true;
  }
  return asked;
}

app::Result<app::JsonText> answer_for(Asked& asked) {
  if (!asked.record) return app::Failure(not_listed(asked.code));
  // Moves the record out, so this can be called only once for each Asked.
  nlohmann::json value = airport_answer(std::move(*asked.record), asked.heard);
  // True even when every part came back empty: it says that the sources were asked, not that they
  // answered.
  value["heard"] = true;
  value["runwaysFromMap"] = asked.from_map;
  return app::JsonText{rec::to_text(value)};
}

}  // namespace

Hearing::Hearing(app::App& app) : sources(weather_sources(app.runtime())) {}

Hearing& hearing(app::App& app) {
  return app.manage<Hearing>(app);
}

awaitable<app::Result<app::JsonText>> airport_heard(app::App& app, std::string typed,
                                                    std::vector<Runway> runways) {
  // On the heap: g++ 12 takes the records in this frame for a mismatched delete.
  std::unique_ptr<Asked> asked = asked_for(typed, std::move(runways));
  // An unknown code skips the fetch, and answer_for turns the missing record into the failure.
  if (asked->record) asked->heard = co_await heard_for(app, asked->record->place);
  co_return answer_for(*asked);
}

void register_answer_commands(app::Commands& commands) {
  commands.async("airport_info", {"code"},
                 [](app::App& app, std::string code) -> awaitable<app::Result<app::JsonText>> {
                   co_return airport_info(app, code);
                 });
  commands.async("airport_heard", {"code", "runways"},
                 [](app::App& app, std::string code,
                    app::Strict<std::vector<Runway>> runways) -> awaitable<app::Result<app::JsonText>> {
                   // Hands on the coroutine without awaiting it, so the arguments are moved into
                   // its by-value parameters, which live on after this lambda returns.
                   return airport_heard(app, std::move(code), std::move(runways.value));
                 });
}

}  // namespace tbn::airports
