#include "link/monitor_relay.h"

#include <algorithm>
#include <array>
#include <exception>
#include <stdexcept>

#include "account/banner.h"
#include "account/profile.h"
#include "airports/airport_heard.h"
#include "airports/airport_search.h"
#include "airports/can_change.h"
#include "airports/openaip.h"
#include "briefing/airport_routes.h"
#include "briefing/procedures.h"
#include "briefing/simbrief.h"
#include "core/log.h"
#include "core/text.h"
#include "hangar/hangar.h"
#include "hangar/photos.h"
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

constexpr std::array<std::string_view, 29> kAskNames = {
    "airport_marks",
    "airport_info",
    "airport_heard",
    "airport_chart",
    "find_airports",
    "airport_parking",
    "airport_procedures",
    "airport_procedure",
    "airport_fixes",
    "airport_routes",
    "aircraft_types",
    "simbrief_briefing",
    "waypoint_estimate",
    "aurora",
    "airport_banner",
    "profile",
    "friends",
    "friends_feed",
    "leaderboards",
    "pilot_flight",
    "find_on_site",
    "group",
    "hangar",
    "aircraft_photo",
    "flight_track",
    "logbook_entries",
    "flight",
    "landing_report",
    "shots",
};

std::string error_body(std::string_view sentence) {
  std::string body = R"({"error":)";
  rec::append_string(body, sentence);
  body += '}';
  return body;
}

// The logbook's reads, as its own commands run them: file work on the blocking pool.
void attach_logbook_asks(AskTable& table) {
  table.attach("flight", [](app::App& app, const AskArgs& args) -> awaitable<AskOutcome> {
    auto work = [id = args.id] { return logbook::flight(id); };
    app::Result<app::JsonText> fault = app::Failure("no such flight");
    co_return ask_outcome(co_await state::blocking(app, std::move(work), std::move(fault)));
  });
  table.attach("flight_track", [](app::App& app, const AskArgs&) -> awaitable<AskOutcome> {
    auto work = [&app] { return logbook::flight_track(app); };
    co_return ask_outcome(co_await state::blocking(app, std::move(work), std::vector<logbook::Point>()));
  });
  table.attach("logbook_entries", [](app::App& app, const AskArgs&) -> awaitable<AskOutcome> {
    auto work = [&app] { return logbook::logbook_entries(app); };
    co_return ask_outcome(co_await state::blocking(app, std::move(work), std::vector<logbook::Entry>()));
  });
  table.attach("landing_report", [](app::App& app, const AskArgs& args) -> awaitable<AskOutcome> {
    auto work = [id = args.id] { return logbook::landing_report(id); };
    co_return ask_outcome(
        co_await state::blocking(app, std::move(work), std::optional<logbook::LandingScore>()));
  });
}

void attach_sim_asks(AskTable& table) {
  table.attach("airport_parking", [](app::App& app, const AskArgs& args) -> awaitable<AskOutcome> {
    co_return ask_outcome(co_await sim::airport_parking(app, args.code));
  });
}

void attach_simbrief_asks(AskTable& table) {
  table.attach("simbrief_briefing", [](app::App& app, const AskArgs&) -> awaitable<AskOutcome> {
    co_return ask_outcome(briefing::simbrief_briefing(app));
  });
}

void attach_airport_asks(AskTable& table) {
  table.attach("find_airports", [](app::App&, const AskArgs& args) -> awaitable<AskOutcome> {
    co_return ask_outcome(airports::search_airports(args.query));
  });
  table.attach("airport_marks", [](app::App&, const AskArgs&) -> awaitable<AskOutcome> {
    co_return ask_outcome(app::JsonText{airports::embedded_airport_marks_json()});
  });
  table.attach("airport_info", [](app::App& app, const AskArgs& args) -> awaitable<AskOutcome> {
    co_return ask_outcome(airports::airport_info(app, args.code));
  });
  table.attach("airport_heard", [](app::App& app, const AskArgs& args) -> awaitable<AskOutcome> {
    std::optional<std::vector<airports::Runway>> runways;
    std::string refusal;
    try {
      runways = rec::read_value<std::vector<airports::Runway>>(nlohmann::json(args.runways),
                                                               rec::ReadOptions{.null_real_is_nan = false});
    } catch (const rec::Error& e) {
      refusal = std::string("invalid args `runways` for command `airport_heard`: ") + e.what();
    }
    std::optional<AskOutcome> outcome;
    if (!runways) {
      outcome.emplace(AskFailure{std::move(refusal)});
    } else {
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
  table.attach("aurora", [](app::App& app, const AskArgs&) -> awaitable<AskOutcome> {
    co_return ask_outcome(co_await weather::aurora(app.runtime()));
  });
}

// An answer that may offer a change (a banner, charts), as a page that may only look gets it.
app::Result<app::JsonText> unchangeable(app::Result<app::JsonText> answer) {
  if (!answer.ok()) return answer;
  nlohmann::ordered_json value = nlohmann::ordered_json::parse(answer.value().text, nullptr, false);
  airports::can_change_field(value);
  return app::JsonText{value.dump()};
}

void attach_account_asks(AskTable& table) {
  table.attach("profile", [](app::App& app, const AskArgs& args) -> awaitable<AskOutcome> {
    auto asking = account::profile(app, args.handle);
    co_return ask_outcome(co_await std::move(asking));
  });
  table.attach("airport_banner", [](app::App& app, const AskArgs& args) -> awaitable<AskOutcome> {
    auto asking = account::airport_banner(app, args.code);
    app::Result<app::JsonText> banner = co_await std::move(asking);
    co_return ask_outcome(unchangeable(std::move(banner)));
  });
}

void attach_hangar_asks(AskTable& table) {
  table.attach("hangar", [](app::App& app, const AskArgs&) -> awaitable<AskOutcome> {
    co_return ask_outcome(hangar::hangar_answer(app));
  });
  table.attach("aircraft_photo", [](app::App& app, const AskArgs& args) -> awaitable<AskOutcome> {
    auto asking = hangar::photo_service().aircraft_photo(app.runtime(), args.registration);
    co_return ask_outcome(co_await std::move(asking));
  });
}

void attach_procedure_asks(AskTable& table) {
  table.attach("airport_procedures", [](app::App& app, const AskArgs& args) -> awaitable<AskOutcome> {
    auto asking = procedures::airport_procedures(app, args.code);
    app::Result<app::JsonText> charts = co_await std::move(asking);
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

std::optional<std::string> form_value(std::string_view query, std::string_view name) {
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    if (text::percent_decode(pair.substr(0, eq), true) != name) continue;
    return eq == std::string_view::npos ? std::string() : text::percent_decode(pair.substr(eq + 1), true);
  }
  return std::nullopt;
}

std::optional<AskArgs> read_ask_args(std::string_view query) {
  const std::optional<std::string> text = form_value(query, "args");
  if (!text) return AskArgs{};
  try {
    return rec::read_text<AskArgs>(*text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::span<const std::string_view> ask_names() {
  return kAskNames;
}

void AskTable::attach(std::string_view name, AskHandler handler) {
  if (std::find(kAskNames.begin(), kAskNames.end(), name) == kAskNames.end())
    throw std::logic_error("not a command the monitor may ask for: " + std::string(name));
  if (!handlers_.emplace(std::string(name), std::move(handler)).second)
    throw std::logic_error("monitor ask attached twice: " + std::string(name));
}

const AskHandler* AskTable::find(std::string_view name) const {
  const auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second;
}

const AskTable& monitor_asks() {
  static const AskTable table = built_asks();
  return table;
}

awaitable<AskOutcome> answer_monitor_ask(app::App& app, const AskTable& table, std::string command,
                                         AskArgs args) {
  const AskHandler* handler = table.find(command);
  if (handler == nullptr) co_return NotAsked{};
  std::optional<AskOutcome> outcome;
  std::string failure;
  try {
    outcome.emplace(co_await (*handler)(app, args));
  } catch (const std::exception& e) {
    // As the app's command would refuse it.
    failure = log::error_chain(e);
    log::warn("monitor", "monitor: asking for {} failed: {}", command, failure);
  }
  if (!outcome) outcome.emplace(AskFailure{std::move(failure)});
  co_return std::move(*outcome);
}

Reply ask_reply(const AskOutcome& outcome) {
  if (const auto* answer = std::get_if<AskAnswer>(&outcome))
    return Reply{"200 OK", "application/json", answer->json, std::nullopt};
  if (const auto* failure = std::get_if<AskFailure>(&outcome))
    return Reply{"502 Bad Gateway", "application/json", error_body(failure->sentence), std::nullopt};
  return empty_reply("404 Not Found");
}

Reply unreadable_ask_reply() {
  return Reply{"400 Bad Request", "application/json", error_body("That can't be read"), std::nullopt};
}

awaitable<Reply> ask_route(app::App& app, const AskTable& table, std::string command, std::string query) {
  std::optional<AskArgs> args = read_ask_args(query);
  if (!args) co_return unreadable_ask_reply();
  const AskOutcome outcome = co_await answer_monitor_ask(app, table, std::move(command), std::move(*args));
  co_return ask_reply(outcome);
}

}  // namespace tbn::monitor
