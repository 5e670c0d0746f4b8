// The monitor's side of the features above the link: the table of the asks the tablets may make,
// each answered by its feature's operation, and the kept screenshots' files.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/banner.h"
#include "account/profile.h"
#include "airports/airport_heard.h"
#include "airports/airport_search.h"
#include "airports/can_change.h"
#include "airports/openaip.h"
#include "briefing/airport_routes.h"
#include "briefing/procedures.h"
#include "briefing/simbrief.h"
#include "hangar/hangar.h"
#include "hangar/photos.h"
#include "link/monitor_relay.h"
#include "link/neighbours.h"
#include "logbook/commands.h"
#include "shots/shots.h"
#include "sim/parking.h"
#include "social/friends.h"
#include "social/group_commands.h"
#include "social/leaderboards.h"
#include "social/site_pages.h"
#include "weather/aurora.h"

namespace tbn::monitor {
namespace {

using boost::asio::awaitable;

// The logbook's reads, as its own commands run them: file work on the blocking pool.
void attach_logbook_asks(AskTable& table) {
  table.attach("flight", [](app::App& app, const AskArgs& args) -> awaitable<AskOutcome> {
    // The job runs on the blocking pool, so it owns a copy of the id and doesn't lean on args,
    // which is only a reference to the caller's object.
    auto work = [id = args.id] { return logbook::flight(id); };
    // Spelled out as a Result because the work answers with one; the list reads below hand over an
    // empty list in the same place.
    app::Result<app::JsonText> fault = app::Failure("no such flight");
    co_return ask_outcome(co_await state::blocking(app, std::move(work), std::move(fault)));
  });
  table.attach("flight_track", [](app::App& app, const AskArgs&) -> awaitable<AskOutcome> {
    // The job holds the App by reference on another thread, so the App must outlive it;
    // run_program finishes the runtime before its App goes.
    auto work = [&app] { return logbook::flight_track(app); };
    co_return ask_outcome(co_await state::blocking(app, std::move(work), std::vector<logbook::Point>()));
  });
  table.attach("logbook_entries", [](app::App& app, const AskArgs&) -> awaitable<AskOutcome> {
    auto work = [&app] { return logbook::logbook_entries(app); };
    co_return ask_outcome(co_await state::blocking(app, std::move(work), std::vector<logbook::Entry>()));
  });
  table.attach("landing_report", [](app::App& app, const AskArgs& args) -> awaitable<AskOutcome> {
    auto work = [id = args.id] { return logbook::landing_report(id); };
    // An empty optional stands here, so a flight without a report is told apart from a report
    // whose values are zero.
    co_return ask_outcome(
        co_await state::blocking(app, std::move(work), std::optional<logbook::LandingScore>()));
  });
}

void attach_sim_asks(AskTable& table) {
  // The pattern of the asks that wait on a feature: the handler is a coroutine that suspends until
  // the feature answers. Its parameters are references, which a coroutine doesn't copy, so whoever
  // awaits it must keep the App and the AskArgs alive until the outcome is back.
  table.attach("airport_parking", [](app::App& app, const AskArgs& args) -> awaitable<AskOutcome> {
    co_return ask_outcome(co_await sim::airport_parking(app, args.code));
  });
}

void attach_simbrief_asks(AskTable& table) {
  table.attach("simbrief_briefing", [](app::App& app, const AskArgs&) -> awaitable<AskOutcome> {
    // No co_await on the operation: it answers at once, on the thread that runs the handler, so
    // slow work put into it would hold that thread up.
    co_return ask_outcome(briefing::simbrief_briefing(app));
  });
}

void attach_airport_asks(AskTable& table) {
  // The search and the marks take only the arguments, nothing from the App, and both answer
  // without suspending.
  table.attach("find_airports", [](app::App&, const AskArgs& args) -> awaitable<AskOutcome> {
    co_return ask_outcome(airports::search_airports(args.query));
  });
  table.attach("airport_marks", [](app::App&, const AskArgs& args) -> awaitable<AskOutcome> {
    co_return ask_outcome(airports::airport_marks_answer(args.sizes, args.squares));
  });
  table.attach("airport_info", [](app::App& app, const AskArgs& args) -> awaitable<AskOutcome> {
    co_return ask_outcome(airports::airport_info(app, args.code));
  });
  // The runways come as JSON and must be read into typed values before the feature can be asked. A
  // list that can't be read is answered with a failure, and airport_heard is then never called.
  table.attach("airport_heard", [](app::App& app, const AskArgs& args) -> awaitable<AskOutcome> {
    std::optional<std::vector<airports::Runway>> runways;
    std::string refusal;
    try {
      // Builds a JSON value from the argument and reads it strictly: with null_real_is_nan off, a
      // null where a number belongs isn't taken as NaN.
      runways = rec::read_value<std::vector<airports::Runway>>(nlohmann::json(args.runways),
                                                               rec::ReadOptions{.null_real_is_nan = false});
    } catch (const rec::Error& e) {
      // Only the text is kept here. A co_await isn't allowed inside a catch block, so the handler
      // leaves it first and picks the outcome below. The page sees the argument's and the
      // command's names, then the reader's own message.
      refusal = std::string("invalid args `runways` for command `airport_heard`: ") + e.what();
    }
    // Filled by exactly one of the two branches, so the dereference at the end always finds a
    // value.
    std::optional<AskOutcome> outcome;
    if (!runways) {
      outcome.emplace(AskFailure{std::move(refusal)});
    } else {
      // The runways are moved out of the optional, which is sound only because this branch has
      // checked that it holds a list; nothing reads them afterwards.
      auto asking = airports::airport_heard(app, args.code, std::move(*runways));
      outcome.emplace(ask_outcome(co_await std::move(asking)));
    }
    co_return std::move(*outcome);
  });
}

void attach_openaip_asks(AskTable& table) {
  table.attach("airport_chart", [](app::App& app, const AskArgs& args) -> awaitable<AskOutcome> {
    co_return ask_outcome(co_await openaip::airport_chart(app, args.code));
  });
}

void attach_route_asks(AskTable& table) {
  table.attach("airport_routes", [](app::App& app, const AskArgs& args) -> awaitable<AskOutcome> {
    co_return ask_outcome(co_await routes::airport_routes_answer(app, args.code, args.aircraft));
  });
}

void attach_pilots_asks(AskTable& table) {
  table.attach("pilot_flight", [](app::App& app, const AskArgs& args) -> awaitable<AskOutcome> {
    co_return ask_outcome(co_await pilots::pilot_flight(app, args.code));
  });
  table.attach("find_on_site", [](app::App& app, const AskArgs& args) -> awaitable<AskOutcome> {
    co_return ask_outcome(co_await pilots::find_on_site(app, args.query));
  });
}

void attach_friends_asks(AskTable& table) {
  table.attach("friends", [](app::App& app, const AskArgs&) -> awaitable<AskOutcome> {
    co_return ask_outcome(co_await friends::friends(app));
  });
  table.attach("friends_feed", [](app::App& app, const AskArgs& args) -> awaitable<AskOutcome> {
    // `before` is passed on as it came; the feed's own operation decides what it means and what
    // its absence gives.
    co_return ask_outcome(co_await friends::friends_feed(app, args.before));
  });
  table.attach("leaderboards", [](app::App& app, const AskArgs& args) -> awaitable<AskOutcome> {
    co_return ask_outcome(co_await leaderboards::leaderboards(app, args.period, args.scope));
  });
}

void attach_groups_asks(AskTable& table) {
  table.attach("group", [](app::App& app, const AskArgs& args) -> awaitable<AskOutcome> {
    co_return ask_outcome(co_await groups::group(app, args.id));
  });
}

// The library only: the tablets never see the screenshots waiting for review.
void attach_shots_asks(AskTable& table) {
  table.attach("shots", [](app::App& app, const AskArgs&) -> awaitable<AskOutcome> {
    co_return ask_outcome(shots::shots_for_monitor(app));
  });
}

void attach_weather_asks(AskTable& table) {
  // Takes the runtime alone, not the App: the answer depends on nothing the App keeps.
  table.attach("aurora", [](app::App& app, const AskArgs&) -> awaitable<AskOutcome> {
    co_return ask_outcome(co_await weather::aurora(app.runtime()));
  });
}

// An answer that may offer a change (a banner, charts), as a page that may only look gets it.
app::Result<app::JsonText> unchangeable(app::Result<app::JsonText> answer) {
  // A failure goes back as it is: it has no JSON text to change, and the page still gets the
  // feature's own reason.
  if (!answer.ok()) return answer;
  // The ordered kind of JSON keeps the keys in the order the feature wrote them, so the text
  // written out again differs only by what can_change_field does to it.
  nlohmann::ordered_json value = nlohmann::ordered_json::parse(answer.value().text, nullptr, false);
  airports::can_change_field(value);
  return app::JsonText{value.dump()};
}

void attach_account_asks(AskTable& table) {
  table.attach("profile", [](app::App& app, const AskArgs& args) -> awaitable<AskOutcome> {
    // The profile goes out as the feature gives it, without the unchangeable step that the banner
    // below passes through.
    auto asking = account::profile(app, args.handle);
    co_return ask_outcome(co_await std::move(asking));
  });
  table.attach("airport_banner", [](app::App& app, const AskArgs& args) -> awaitable<AskOutcome> {
    auto asking = account::airport_banner(app, args.code);
    app::Result<app::JsonText> banner = co_await std::move(asking);
    // The step comes after the await because it works on the finished text. An operation that may
    // offer a change must be wrapped like this before a tablet gets its answer.
    co_return ask_outcome(unchangeable(std::move(banner)));
  });
}

void attach_hangar_asks(AskTable& table) {
  table.attach("hangar", [](app::App& app, const AskArgs&) -> awaitable<AskOutcome> {
    co_return ask_outcome(hangar::hangar_answer(app));
  });
  table.attach("aircraft_photo", [](app::App& app, const AskArgs& args) -> awaitable<AskOutcome> {
    // The photo service is reached through its own accessor, and is lent the App's runtime to do
    // the waiting on.
    auto asking = hangar::photo_service().aircraft_photo(app.runtime(), args.registration);
    co_return ask_outcome(co_await std::move(asking));
  });
}

void attach_procedure_asks(AskTable& table) {
  table.attach("airport_procedures", [](app::App& app, const AskArgs& args) -> awaitable<AskOutcome> {
    auto asking = procedures::airport_procedures(app, args.code);
    app::Result<app::JsonText> charts = co_await std::move(asking);
    // The list of charts and the single chart below both pass through unchangeable; the fixes,
    // further down, don't.
    co_return ask_outcome(unchangeable(std::move(charts)));
  });
  table.attach("airport_procedure", [](app::App& app, const AskArgs& args) -> awaitable<AskOutcome> {
    auto asking = procedures::airport_procedure(app, args.code, args.id);
    app::Result<app::JsonText> chart = co_await std::move(asking);
    co_return ask_outcome(unchangeable(std::move(chart)));
  });
  table.attach("airport_fixes", [](app::App& app, const AskArgs& args) -> awaitable<AskOutcome> {
    auto asking = procedures::airport_fixes(app, args.code);
    co_return ask_outcome(co_await std::move(asking));
  });
}

// Puts the groups of asks into one table. Each name is attached once across the groups, so their
// order settles no clash; a new ask needs a name of its own and its group's call here.
AskTable built_asks() {
  AskTable table;
  attach_logbook_asks(table);
  attach_sim_asks(table);
  attach_simbrief_asks(table);
  attach_airport_asks(table);
  attach_openaip_asks(table);
  attach_route_asks(table);
  attach_pilots_asks(table);
  attach_groups_asks(table);
  attach_friends_asks(table);
  attach_shots_asks(table);
  attach_weather_asks(table);
  attach_account_asks(table);
  attach_hangar_asks(table);
  attach_procedure_asks(table);
  return table;
}

}  // namespace

// Built on the first call and kept until the program ends; the language makes that first call safe
// from several threads at once. The handlers capture nothing and are given the App with each ask,
// so the one table holds no tie to a particular App.
const AskTable& monitor_asks() {
  static const AskTable table = built_asks();
  return table;
}

std::optional<ShotPicture> shot_picture(app::App& app, std::string_view kind, std::string_view id) {
  std::optional<shots::LibraryPicture> picture = shots::read_library_picture(app, kind, id);
  if (!picture) return std::nullopt;
  // The bytes are moved out of the local picture, so a large image isn't copied on its way to the
  // link.
  return ShotPicture{std::move(picture->bytes), picture->content_type};
}

}  // namespace tbn::monitor
