// The application icon: 24 designs the pilot chooses from, one a limited edition that can be claimed
// only in its month and is kept for good once claimed. The choice shows on every window and the tray
// and is carried to the pilot's launchers (shortcuts.h). Kept in icon.json and icon-claims.json.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "core/clock.h"
#include "core/record.h"

namespace tbn::appicon {

inline constexpr std::string_view kClassic = "classic";

// A row of the icon table: the id and its 32 and 64 px PNG renderings of app-icons/<id>.svg.
struct IconRow {
  std::string_view id;
  std::string_view png32;
  std::string_view png64;
};

// The 24 rows in the pages' order; built from the rendered designs.
std::span<const IconRow> icon_table();
// The row whose id is exactly `id`, or null.
const IconRow* icon_by_id(std::string_view id, std::span<const IconRow> table = icon_table());

struct CivilDate {
  std::int64_t year = 0;
  std::uint32_t month = 1;
  std::uint32_t day = 1;
  friend auto operator<=>(const CivilDate&, const CivilDate&) = default;
};

struct Edition {
  std::string_view id;
  CivilDate from;   // inclusive
  CivilDate until;  // exclusive
};

std::span<const Edition> limited_editions();
bool is_limited_edition(std::string_view id);
// The editions among `ids`, in the editions' order, each once.
std::vector<std::string> claimed_editions(const std::vector<std::string>& ids);
// The editions claimable on `today` and not among `claims`, in the editions' order.
std::vector<std::string> claimable_editions(CivilDate today, const std::vector<std::string>& claims);
// The local date now: the clock's time (0 before 1970) at its current UTC offset.
CivilDate today(const Clock& clock);

// The answer of claim_app_icon and app_icon_claims.
struct IconClaims {
  std::vector<std::string> claimed;
  std::vector<std::string> claimable;

  static constexpr auto describe() {
    using namespace rec;
    return record("IconClaims", member("claimed", &IconClaims::claimed),
                  member("claimable", &IconClaims::claimable));
  }
};
IconClaims claims_answer(const std::vector<std::string>& claims, CivilDate today);

// icon.json
struct Kept {
  std::string id;
  std::vector<std::string> claimed;

  static constexpr auto describe() {
    using namespace rec;
    return record("Kept", member("id", &Kept::id), member("claimed", &Kept::claimed, defaulted | skip));
  }
};

// icon-claims.json
struct Claims {
  std::vector<std::string> claimed;

  static constexpr auto describe() {
    using namespace rec;
    return record("Claims", member("claimed", &Claims::claimed, defaulted));
  }
};

// Writes icon-claims.json, then (only if that worked) icon.json; a failure is logged.
void keep_icon_files(const std::filesystem::path& folder, const std::string& chosen,
                     const std::vector<std::string>& claims);

struct AppIconSetup {
  std::optional<std::filesystem::path> folder;  // the data folder; none: nothing is read or written
  std::span<const IconRow> table = icon_table();
  // The launchers: where the icon files go (none: no walk but classic's), the running program
  // (none: no walk), the folders searched and $PATH for the launchers' programs.
  std::optional<std::filesystem::path> icon_folder;
  std::optional<std::filesystem::path> program;
  std::vector<std::filesystem::path> launcher_folders;
  std::string search_path;
  std::string own_icon_name;  // the program's icon name, for classic
};

// The module's managed state. Lock order: claims, then chosen.
struct AppIcon {
  explicit AppIcon(AppIconSetup setup_) : setup(std::move(setup_)) {}
  const AppIconSetup setup;
  std::mutex claims_mutex;
  std::vector<std::string> claims;  // under claims_mutex
  std::mutex chosen_mutex;
  std::string chosen;  // under chosen_mutex; an id only once it was shown
};

// The start step, with the data folder.
void setup_app_icon(app::App& app);
void setup_app_icon_with(app::App& app, AppIconSetup setup);

// For the makers of windows opened after the start: gives the window the chosen icon (classic: the
// program's own, so nothing happens). Failures are ignored.
void give_window_app_icon(app::App& app, std::string_view window);

// Shows the icon on every window and the tray; the failure's text, or none.
std::optional<std::string> apply_app_icon(app::App& app, std::string_view id);

app::Result<> set_app_icon(app::App& app, const std::string& id);
app::Result<IconClaims> claim_app_icon(app::App& app, const std::string& id);
IconClaims app_icon_claims(app::App& app, const std::vector<std::string>& known);

void register_appicon_commands(app::Commands& commands);

}  // namespace tbn::appicon
