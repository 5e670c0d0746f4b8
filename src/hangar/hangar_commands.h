// The commands that change the hangar: each tests its arguments, makes one change under the
// hangar's lock on the blocking pool, writes hangar.json and sends "hangar"; and `hangar`, which
// answers the whole of it.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/commands.h"
#include "hangar/hangar.h"

namespace tbn::hangar {

inline constexpr std::string_view kCouldnt = "The hangar couldn't be changed";

template <class T>
using Change = std::function<app::Result<T>(Hangar&)>;

// Runs the change under the lock on the blocking pool, saving and telling the windows unless it
// refused; the change's answer or refusal, or kCouldnt when the work broke off.
boost::asio::awaitable<app::Result<>> change_hangar(app::App& app, Change<void> change);
boost::asio::awaitable<app::Result<std::string>> change_hangar(app::App& app, Change<std::string> change);

// "g" and the milliseconds since the epoch, raised by one until no group has it.
std::string new_group_id(const Hangar& hangar, double now_unix_seconds);

boost::asio::awaitable<app::Result<>> keep_aircraft(app::App& app, std::string registration,
                                                    std::optional<std::string> aircraft_type,
                                                    std::optional<std::string> airline);
boost::asio::awaitable<app::Result<>> set_aircraft_home(app::App& app, std::string registration,
                                                        std::optional<std::string> home);
boost::asio::awaitable<app::Result<>> remove_aircraft(app::App& app, std::string registration);
boost::asio::awaitable<app::Result<std::string>> make_group(app::App& app, std::string name);
boost::asio::awaitable<app::Result<>> rename_group(app::App& app, std::string id, std::string name);
boost::asio::awaitable<app::Result<>> delete_group(app::App& app, std::string id);
boost::asio::awaitable<app::Result<>> set_in_group(app::App& app, std::string id, std::string registration,
                                                   bool on);

void register_hangar_commands(app::Commands& commands);

}  // namespace tbn::hangar
