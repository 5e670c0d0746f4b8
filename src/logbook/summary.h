// The flight summary window's native side: which flight the window shows, and saving the pictures
// the pages draw (a flight's summary, a group flight's results) where the pilot chooses, then
// showing the last one in the file manager.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "core/clock.h"

namespace tbn::logbook {

// Remembered for the life of the process only. Each member has its own lock, held only while it is
// copied or replaced, so a save in progress never holds up the others.
class Summary {
 public:
  using Show = std::function<void(const std::filesystem::path&)>;

  // Shows saved pictures in the desktop's file manager.
  Summary();
  explicit Summary(Show show);

  // The flight the window shows from now on.
  void set_flight(std::string_view id);
  // None until a flight was set.
  std::optional<std::string> flight() const;

  void set_saved(std::filesystem::path path);
  // The picture saved last; none before the first save.
  std::optional<std::filesystem::path> saved() const;
  // Shows the picture saved last; nothing before the first save.
  void show_saved() const;

 private:
  mutable std::mutex flight_mutex_;
  std::string flight_;
  mutable std::mutex saved_mutex_;
  std::filesystem::path saved_;
  Show show_;
};

// What the groups module answers for a group id: the kept results of a finished group flight (a
// JSON object with "origin" and "destination" objects holding a "code", and "created" in Unix
// seconds), or none. While no module manages it, no group has results.
struct GroupResults {
  std::function<std::optional<nlohmann::json>(app::App&, std::string_view)> results;
};

std::optional<nlohmann::json> group_results(app::App& app, std::string_view group_id);

inline constexpr std::size_t kMostPictureBytes = 32 * 1024 * 1024;
inline constexpr std::string_view kPictureLost = "the picture didn't come through";
inline constexpr std::string_view kNoGroupResults = "That isn't a group flight that's over";
inline constexpr std::string_view kDefaultSummaryName = "Flight summary.png";

// The PNG of a call's raw body, or kPictureLost: 8 bytes to 32 MiB beginning with the signature.
app::Result<std::string> png_upload(app::RawBody& body);

// A request header's value when it holds only visible ASCII and tabs; empty otherwise.
std::string header_text(const app::RawBody& body, std::string_view name);

// "Group flight[ <origin>-<destination>][ <yyyy-mm-dd>].png" from a group flight's kept results,
// the date of "created" in the computer's time zone.
std::string summary_picture_name(const nlohmann::json& results, const Clock& clock);

// summary_flight, save_summary, save_group_picture and show_saved.
void register_summary_commands(app::Commands& commands);

}  // namespace tbn::logbook
