/*
 * Moves the choice of whose flights are shown between pilots.json and the State, and sends
 * requests to the site through the one client held in Pilots. Starting up registers Pilots, shows
 * the stored choice, then hands the idle watch its wake-up and spawns the poller. pilots_request
 * needs Pilots registered before it runs; wake_pilots may come earlier.
 */
#include "social/pilots.h"

#include "account/accounts.h"
#include "core/files.h"
#include "core/log.h"
#include "desktop/idle.h"
#include "net/site.h"
#include "platform/paths.h"
#include "social/planes.h"
#include "social/site_pages.h"

namespace tbn::pilots {
namespace {

constexpr std::string_view kLog = "pilots";

}  // namespace

std::optional<std::filesystem::path> pilots_file() {
  if (auto data = platform::data_dir()) return *data / "pilots.json";
  return std::nullopt;
}

state::Shown read_shown(const std::optional<std::filesystem::path>& file) {
  if (!file) return state::Shown::everyone;
  const auto saved = load_json<Saved>(*file);
  if (!saved) return state::Shown::everyone;
  // A file with only {"show": false} gives you, with true it gives everyone; a file with neither
  // value falls through to everyone.
  if (saved->shown) return *saved->shown;
  if (saved->show) return *saved->show ? state::Shown::everyone : state::Shown::you;
  return state::Shown::everyone;
}

void manage_pilots(app::App& app, const std::optional<std::filesystem::path>& file) {
  app.manage<Pilots>(net::site_client(client_timeout));
  const state::Shown shown = read_shown(file);
  app.state<state::Store>().update(app, [shown](state::State& s) { s.pilots.shown = shown; });
}

void start_pilots(app::App& app) {
  // Must come first: the poll loop takes its reference to Pilots as soon as it runs.
  manage_pilots(app, pilots_file());
  idle::idle_of(app).wake_planes = [](app::App& woken) { wake_pilots(woken); };
  spawn_planes_poll_loop(app);
}

void set_pilots_shown(app::App& app, const std::optional<std::filesystem::path>& file, state::Shown who) {
  // Without a file the choice still reaches the State, it just isn't kept.
  if (file) {
    if (auto error = save_json(*file, Saved{who, std::nullopt}))
      log::warn(kLog, "pilots: can't save {}: {}", file->string(), error.message());
  }
  app.state<state::Store>().update(app, [who](state::State& s) { s.pilots.shown = who; });
}

boost::asio::awaitable<http::Outcome> pilots_request(app::App& app, http::Request request) {
  // Asked for afresh on each request, so signing in or out counts from the next one.
  if (auto token = account::Accounts::token(app))
    request.headers.push_back({"Authorization", "Bearer " + *token});
  auto sending = app.state<Pilots>().client.request(app.runtime(), std::move(request));
  http::Outcome outcome = co_await std::move(sending);
  co_return outcome;
}

void wake_pilots(app::App& app) {
  if (auto* pilots = app.try_state<Pilots>()) pilots->wake.notify();
}

void register_pilots_commands(app::Commands& commands) {
  commands.sync_blocking("set_pilots_shown", {"who"},
                         [](app::App& app, state::Shown who) { set_pilots_shown(app, pilots_file(), who); });
  register_site_page_commands(commands);
}

}  // namespace tbn::pilots
