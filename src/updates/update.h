// The updater: once per launch it asks the site's update endpoint for a newer release and keeps it
// in `Updates` and the State's "update"; `install_update` downloads the signed archive, checks it,
// puts the program file inside it over this one and starts it with the same command line.
//
// Lock order: the Logbook, then Updates, then the Store, each let go before the next is taken.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "app/state.h"
#include "net/http.h"
#include "updates/update_answer.h"

namespace tbn::updates {

inline constexpr std::string_view update_path = "/api/update";
inline constexpr std::chrono::seconds check_delay{5};
inline constexpr std::chrono::seconds connect_limit{30};
inline constexpr std::chrono::seconds check_limit{30};
inline constexpr std::chrono::seconds stall_limit{60};

inline constexpr std::string_view in_flight_refusal =
    "it waits till you've landed and parked, as the app closes while it installs";
inline constexpr std::string_view nothing_refusal = "There's no update to install";

struct PendingUpdate {
  Release release;
  std::string running;
  std::vector<http::Header> headers;  // the check's, for the download
};

// Managed state: the release the check found. Nothing ever empties it.
struct Updates {
  std::mutex mutex;
  std::optional<PendingUpdate> pending;
};

// How this copy makes way for the new one, set by the program's start: its command line (the
// program's path first), and giving up and taking back its single-instance place.
struct Restart {
  std::vector<std::string> args;
  std::function<void()> give_up_place;
  std::function<void()> take_back_place;
};
void set_restart(Restart restart);

// Test seams of the harness: another verification key (base64 of the key file), and the program
// file to replace in place of the running one.
void set_update_key(std::string key);
void set_program_path(std::filesystem::path program);

// `Store::update`s of the "update" section: the whole view, and its progress and error (nothing
// when the section is null).
void set_update(app::App& app, state::UpdateView view);
void set_update_progress(app::App& app, std::optional<double> progress, std::optional<std::string> error);

// The whole percent a download has reached, none when its size isn't known (or is 0).
std::optional<unsigned> download_percent(std::uint64_t received, std::optional<std::uint64_t> total);

// Holds the download under the cap and puts its progress into the State by whole percents.
class DownloadSink final : public http::BodySink {
 public:
  explicit DownloadSink(app::App& app) : app_(app) {}
  bool take(std::string_view piece, std::optional<std::uint64_t> announced) override;
  std::string bytes;

 private:
  app::App& app_;
  unsigned percent_ = 0;
};

// Start step: manages Updates and spawns the one check, five seconds on.
void start_update_check(app::App& app);
boost::asio::awaitable<void> check_for_update(app::App& app);
// The check itself, at once.
boost::asio::awaitable<void> check_now(app::App& app);

boost::asio::awaitable<app::Result<void>> install_update(app::App& app);
void register_update_commands(app::Commands& commands);

}  // namespace tbn::updates
