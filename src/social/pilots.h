// The pilots module: whose flights the map shows (kept in pilots.json) and the module's own HTTP
// client with the planes poller's wake-up, shared by the poller and the look-ups on the site.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>

#include "app/app.h"
#include "app/commands.h"
#include "app/state.h"
#include "core/record.h"
#include "core/sync.h"
#include "net/http.h"

namespace tbn::pilots {

inline constexpr std::chrono::seconds client_timeout{10};

struct Pilots {
  explicit Pilots(http::Client http) : client(std::move(http)) {}
  http::Client client;
  // A wake-up given while the poller is busy ends its next wait at once.
  Notifier wake;
};

// pilots.json: "shown" wins when it holds a value; "show" is the older form, read only.
struct Saved {
  std::optional<state::Shown> shown;
  std::optional<bool> show;
  static constexpr auto describe() {
    using namespace rec;
    return record("Saved", member("shown", &Saved::shown), member("show", &Saved::show, skip));
  }
};

std::optional<std::filesystem::path> pilots_file();
// The stored choice; everyone without a file, and after putting an unreadable one aside.
state::Shown read_shown(const std::optional<std::filesystem::path>& file);

// Registers Pilots (the client and the wake-up) and puts the stored choice into the State.
void manage_pilots(app::App& app, const std::optional<std::filesystem::path>& file);
// manage_pilots with pilots.json, hands the idle watch its wake-up and starts the planes poller.
void start_pilots(app::App& app);

// Saves {"shown": who} (a failure is logged and passed over), then shows it. Doesn't wake the
// poller: the planes list doesn't depend on the choice.
void set_pilots_shown(app::App& app, const std::optional<std::filesystem::path>& file, state::Shown who);

// Sends the request with the Pilots client, with the bearer token while signed in.
boost::asio::awaitable<http::Outcome> pilots_request(app::App& app, http::Request request);

// Ends the planes poller's wait; nothing before Pilots is registered.
void wake_pilots(app::App& app);

void register_pilots_commands(app::Commands& commands);

}  // namespace tbn::pilots
