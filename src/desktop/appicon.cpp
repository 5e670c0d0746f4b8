/*
 * Keeps which icon the application shows and which limited editions are claimed, in managed state
 * and in two JSON files. The start step reads the files, merges their claims, shows a choice other
 * than classic and then creates the state; the commands work on that state, so setup has to run
 * before them. Claiming checks the local date, records the claim and then goes through the
 * ordinary choosing path. Claims and choice have a mutex each, and pictures are decoded and shown
 * with neither held here.
 */
#include "desktop/appicon.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <variant>

#include "app/app.h"
#include "build_settings.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/log.h"
#include "desktop/shortcuts.h"
#include "platform/paths.h"
#include "platform/picture.h"

namespace tbn::appicon {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLog = "appicon";

// The second date is the first day outside the span: 2026-12-31 can still claim, 2027-01-01 can't.
// The order of this table is also the order of the lists claimed_editions and claimable_editions
// build.
constexpr std::array<Edition, 1> kEditions = {{
    {"christmas-2026", {2026, 12, 1}, {2027, 1, 1}},
}};

const Edition* edition_of(std::string_view id) {
  for (const Edition& e : kEditions)
    if (e.id == id) return &e;
  return nullptr;
}

bool contains(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

std::vector<std::string> followed_by(std::vector<std::string> list, const std::vector<std::string>& more) {
  list.insert(list.end(), more.begin(), more.end());
  return list;
}

// Decodes before it touches anything, so a picture that can't be read leaves the windows or the
// tray as they were.
std::optional<std::string> show_picture(app::App& app, std::string_view png, bool on_windows) {
  auto decoded = platform::decode_png(png);
  if (auto* error = std::get_if<std::string>(&decoded)) return std::move(*error);
  const auto& picture = std::get<platform::Picture>(decoded);
  if (on_windows) {
    for (const std::string& window : app.shell().windows()) app.shell().set_window_icon(window, picture);
  } else {
    app.shell().set_tray_icon(picture);
  }
  return std::nullopt;
}

// The windows take the 64 px picture first; the tray gets the 32 px one only if that worked.
std::optional<std::string> apply_from(app::App& app, std::span<const IconRow> table, std::string_view id) {
  const IconRow* row = icon_by_id(id, table);
  if (row == nullptr) return "no such icon";
  if (auto error = show_picture(app, row->png64, true)) return error;
  return show_picture(app, row->png32, false);
}

// A link that can't be read gives an empty path, which setup_app_icon turns into no program at
// all.
fs::path running_program_or_empty() {
  std::error_code ec;
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : program;
}

}  // namespace

const IconRow* icon_by_id(std::string_view id, std::span<const IconRow> table) {
  for (const IconRow& row : table)
    if (row.id == id) return &row;
  return nullptr;
}

std::span<const Edition> limited_editions() {
  return kEditions;
}

bool is_limited_edition(std::string_view id) {
  return edition_of(id) != nullptr;
}

// Walks the editions and not `ids`, which drops unknown ids and repeats and fixes the order:
// "classic", "christmas-2026", "christmas-2026" gives one "christmas-2026". Two results can
// therefore be compared directly to see whether the claims differ.
std::vector<std::string> claimed_editions(const std::vector<std::string>& ids) {
  std::vector<std::string> claimed;
  for (const Edition& e : kEditions)
    if (contains(ids, e.id)) claimed.emplace_back(e.id);
  return claimed;
}

std::vector<std::string> claimable_editions(CivilDate today, const std::vector<std::string>& claims) {
  std::vector<std::string> claimable;
  for (const Edition& e : kEditions)
    if (e.from <= today && today < e.until && !contains(claims, e.id)) claimable.emplace_back(e.id);
  return claimable;
}

CivilDate today(const Clock& clock) {
  double now = clock.now_unix_seconds();
  // The negated test turns NaN into 0 as well as negative times.
  if (!(now > 0)) now = 0;
  // The offset is in minutes, so +120 adds 7200 seconds before the date is taken: 23:00 UTC on 30
  // November is already 1 December there.
  const CivilTime t = civil_from_unix(std::floor(now + 60.0 * clock.utc_offset_minutes()));
  return {t.year, t.month, t.day};
}

IconClaims claims_answer(const std::vector<std::string>& claims, CivilDate today) {
  return {claims, claimable_editions(today, claims)};
}

void keep_icon_files(const fs::path& folder, const std::string& chosen,
                     const std::vector<std::string>& claims) {
  // Both files carry the claims, so either one alone can bring them back at the next start.
  std::error_code error = save_json(folder / "icon-claims.json", Claims{claims});
  if (!error) error = save_json(folder / "icon.json", Kept{chosen, claims});
  if (error)
    log::warn(kLog, "appicon: can't keep the icon or its claims in {}: {}", folder.string(), error.message());
}

void setup_app_icon(app::App& app) {
  AppIconSetup setup;
  setup.folder = platform::data_dir();
  if (setup.folder) setup.icon_folder = *setup.folder / "icons";
  if (fs::path program = running_program_or_empty(); !program.empty()) setup.program = std::move(program);
  setup.launcher_folders = shortcut_folders(launcher_homes());
  if (const char* path = std::getenv("PATH")) setup.search_path = path;
  setup.own_icon_name = build::app_id;
  setup_app_icon_with(app, std::move(setup));
}

void setup_app_icon_with(app::App& app, AppIconSetup setup) {
  std::vector<std::string> claims;
  std::string choice(kClassic);
  if (setup.folder) {
    const auto kept = load_json<Kept>(*setup.folder / "icon.json");
    const auto stored = load_json<Claims>(*setup.folder / "icon-claims.json");
    std::vector<std::string> known;
    if (stored) known = stored->claimed;
    if (kept) {
      known = followed_by(std::move(known), kept->claimed);
      // The stored choice counts as a claim too, so a limited edition that was chosen stays
      // claimed even if both lists lack it. Ids such as "classic" fall away in claimed_editions
      // below.
      known.push_back(kept->id);
    }
    claims = claimed_editions(known);
    // A stored id that the table doesn't have leaves the choice at classic.
    if (kept && icon_by_id(kept->id, setup.table) &&
        (!is_limited_edition(kept->id) || contains(claims, kept->id)))
      choice = kept->id;
    // Brings the two files back in step. If icon.json lists "christmas-2026" and icon-claims.json
    // is gone, the merged claims are written to both; with no claims at all nothing is written.
    const bool files_lack_claims = !stored || claimed_editions(stored->claimed) != claims || !kept ||
                                   claimed_editions(kept->claimed) != claims;
    if (!claims.empty() && files_lack_claims) keep_icon_files(*setup.folder, choice, claims);
  }
  if (choice != kClassic) {
    if (auto error = apply_from(app, setup.table, choice))
      log::warn(kLog, "appicon: can't show {}: {}", choice, *error);
    update_shortcuts(app, setup, choice);
  }
  // `setup` is moved from here, so the code that reads it has to come before.
  AppIcon& icon = app.manage<AppIcon>(std::move(setup));
  std::scoped_lock lock(icon.claims_mutex, icon.chosen_mutex);
  icon.claims = std::move(claims);
  icon.chosen = std::move(choice);
}

void give_window_app_icon(app::App& app, std::string_view window) {
  AppIcon* icon = app.try_state<AppIcon>();
  if (icon == nullptr) return;
  // Copied out so that the lock isn't held while the picture is decoded and shown.
  std::string chosen;
  {
    std::lock_guard lock(icon->chosen_mutex);
    chosen = icon->chosen;
  }
  if (chosen == kClassic) return;
  const IconRow* row = icon_by_id(chosen, icon->setup.table);
  if (row == nullptr) return;
  auto decoded = platform::decode_png(row->png64);
  if (const auto* picture = std::get_if<platform::Picture>(&decoded))
    app.shell().set_window_icon(window, *picture);
}

std::optional<std::string> apply_app_icon(app::App& app, std::string_view id) {
  const AppIcon* icon = app.try_state<AppIcon>();
  // Without managed state the built-in table serves, so this also works before setup.
  return apply_from(app, icon != nullptr ? icon->setup.table : icon_table(), id);
}

app::Result<> set_app_icon(app::App& app, const std::string& id) {
  AppIcon& icon = app.state<AppIcon>();
  // A copy taken under the lock; it serves both the check below and the file written at the end.
  std::vector<std::string> claims;
  {
    std::lock_guard lock(icon.claims_mutex);
    claims = icon.claims;
  }
  if (icon_by_id(id, icon.setup.table) == nullptr) return app::Failure("no such icon");
  if (is_limited_edition(id) && !contains(claims, id)) return app::Failure("it hasn't been claimed");
  {
    std::lock_guard lock(icon.chosen_mutex);
    // Choosing the icon already chosen succeeds without touching windows, launchers or files.
    if (icon.chosen == id) return {};
  }
  // The choice stands only once it shows: a picture that fails leaves the one before chosen, so the
  // same choice is tried again in full.
  if (auto error = apply_from(app, icon.setup.table, id)) return app::Failure(std::move(*error));
  {
    std::lock_guard lock(icon.chosen_mutex);
    icon.chosen = id;
  }
  update_shortcuts(app, icon.setup, id);
  if (!icon.setup.folder) return {};
  const fs::path file = *icon.setup.folder / "icon.json";
  if (const std::error_code error = save_json(file, Kept{id, claims}))
    log::warn(kLog, "appicon: can't keep it in {}: {}", file.string(), error.message());
  return {};
}

app::Result<IconClaims> claim_app_icon(app::App& app, const std::string& id) {
  const CivilDate date = today(app.clock());
  AppIcon& icon = app.state<AppIcon>();
  std::vector<std::string> claims;
  {
    std::lock_guard lock(icon.claims_mutex);
    // An edition claimed earlier skips the date test, so it can be chosen through this command
    // after its month too.
    if (!contains(icon.claims, id)) {
      const Edition* edition = edition_of(id);
      if (edition == nullptr) return app::Failure("it isn't a limited edition");
      if (!(edition->from <= date && date < edition->until)) return app::Failure("it can't be claimed now");
      icon.claims = claimed_editions(followed_by(icon.claims, {id}));
    }
    claims = icon.claims;
  }
  if (icon.setup.folder) {
    // The file gets the new claim beside the choice that still stands; set_app_icon below writes
    // the new choice once it shows.
    std::lock_guard lock(icon.chosen_mutex);
    keep_icon_files(*icon.setup.folder, icon.chosen, claims);
  }
  // Both locks are free by now, as they must be: set_app_icon takes them itself, and a std::mutex
  // can't be locked twice by one thread. If the icon can't be shown the call fails, but the claim
  // recorded above stays.
  if (auto chosen = set_app_icon(app, id); !chosen.ok()) return app::Failure(chosen.sentence());
  return claims_answer(claims, date);
}

IconClaims app_icon_claims(app::App& app, const std::vector<std::string>& known) {
  AppIcon& icon = app.state<AppIcon>();
  std::lock_guard lock(icon.claims_mutex);
  // Merges the caller's ids into the claims; those that name no edition are dropped.
  std::vector<std::string> claims = claimed_editions(followed_by(icon.claims, known));
  // The files are written only when the merge changed something. The claims lock is still held
  // when the chosen one is taken, which is the order AppIcon sets.
  if (claims != icon.claims) {
    icon.claims = claims;
    if (icon.setup.folder) {
      std::lock_guard chosen(icon.chosen_mutex);
      keep_icon_files(*icon.setup.folder, icon.chosen, claims);
    }
  }
  return claims_answer(icon.claims, today(app.clock()));
}

void register_appicon_commands(app::Commands& commands) {
  using app::App;
  commands.sync_blocking("set_app_icon", {"id"},
                         [](App& app, std::string id) { return set_app_icon(app, id); });
  commands.sync_blocking("claim_app_icon", {"id"},
                         [](App& app, std::string id) { return claim_app_icon(app, id); });
  commands.sync_blocking("app_icon_claims", {"known"}, [](App& app, std::vector<std::string> known) {
    return app_icon_claims(app, known);
  });
}

}  // namespace tbn::appicon
