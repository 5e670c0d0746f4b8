// The pilot's commands on screenshots: keep or ignore what a flight gathered, delete a kept one,
// save a copy, bring picture files in; and the library's look-ups for other modules.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "shots/shots.h"

namespace tbn::shots {

inline constexpr std::string_view kSomethingWrong = "something went wrong; try again";
inline constexpr std::string_view kOpenElsewhere = "another program has it open: close that, then try again";
inline constexpr std::string_view kCantDeleteNow = "its file can't be deleted just now: try again";

// Takes the pending screenshots with that id (every one without an id) into the library or away.
// A picture that can't be moved stays pending with its record, so that the pilot can try again.
void review_pending(app::App& app, std::optional<std::string_view> id, bool keep);

// Deletes a kept screenshot and its thumbnail; the sentence when its picture can't go.
app::Result<> delete_library_shot(app::App& app, std::string_view id);
// What the pilot is told when a picture can't be deleted: a file held open elsewhere (busy, or
// refused) is the pilot's to close.
std::string_view delete_refusal(std::error_code error);
// How pictures are removed; a test puts a failing one in place.
using RemoveFile = std::function<std::error_code(const std::filesystem::path&)>;
void set_remove_file(RemoveFile remove);

// The name a saved copy is offered under: its own, else "Screenshot YYYY-MM-DD HHMMSS.<ext>" of
// its time where the computer is.
std::string offered_name(const Shot& shot, const Clock& clock);

// The file's last-write time in Unix seconds; none when unreadable or before 1970.
std::optional<double> file_modified_seconds(const std::filesystem::path& path);

// Picture files kept straight into the library, each tied to the flight given or the one its time
// falls in; how many were taken.
std::uint64_t import_shots_task(app::App& app, const std::vector<std::filesystem::path>& files,
                                const std::optional<std::string>& flight);

// The picture of a kept screenshot, else of a pending one; none for an unknown id.
std::optional<std::filesystem::path> shot_picture_path(app::App& app, std::string_view id);
// Kept screenshots marked counted; 0 without the library.
std::uint64_t counted_shot_total(app::App& app);

void register_review_commands(app::Commands& commands);

}  // namespace tbn::shots
