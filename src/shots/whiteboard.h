// The whiteboard: the pilot's drawings over the map in whiteboard/index.json, cleaned and limited
// before the board keeps them, following their flights when flights go or change their id, and the
// pictures brought onto it in whiteboard/images.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "core/file_writes.h"
#include "platform/shell.h"
#include "shots/whiteboard_items.h"

namespace tbn::whiteboard {

inline constexpr std::string_view kLog = "whiteboard";
inline constexpr std::size_t kMostItems = 2000;
inline constexpr std::size_t kMostIndexBytes = 16'777'216;
inline constexpr std::string_view kTooMuch = "there's too much on it to keep: rub some of it out";

struct Drop {
  std::chrono::steady_clock::time_point at;
  std::vector<std::filesystem::path> paths;
};

// Held for a whole change; index.json is written after it is released, and so are the events sent.
struct Board {
  std::mutex mutex;
  FileWrites writes;
  std::vector<Item> items;
  std::optional<std::filesystem::path> folder;  // none: nothing is read or written
  std::optional<Drop> dropped;
  // What this run did to flights, so that a page that hasn't reloaded yet saves as if it had.
  std::set<std::string, std::less<>> gone;
  std::map<std::string, std::string, std::less<>> moved;
  std::uint64_t last_stamp = 0;
};

// 1 to 20 ASCII digits, ".", then "png" or "jpg".
bool is_board_picture_name(std::string_view name);
// "#" and six hexadecimal digits of either case.
bool is_hex_colour(std::string_view text);
// The text without control characters other than the line feed, cut after `most` kept characters.
std::string clean_text(std::string_view text, std::size_t most);
// Whether the place is within the bounds; when it is, its longitude is brought into [-180, 180) and
// both coordinates are rounded to 6 decimals.
bool clean_place(Point& place);
// The drawing as the board keeps it, or none.
std::optional<Item> clean_item(Item item);

// A file (not a folder) of a good picture name in the images folder.
bool picture_file_exists(const std::optional<std::filesystem::path>& images, std::string_view name);
bool board_picture_exists(const Board& board, std::string_view name);
std::optional<std::filesystem::path> images_folder(const Board& board);

// The first 2,000 values that make good drawings, with their pictures present and ids unrepeated.
std::vector<Item> accept_items(const std::vector<Json>& values,
                               const std::optional<std::filesystem::path>& images);

// With the board's lock held.
void replace_items(Board& board, const std::vector<Json>& values);
// Takes the index with the board's lock held, releases the lock, and writes it.
app::Result<> save_board_index(Board& board, std::unique_lock<std::mutex>& lock);

// Reads the board from whiteboard/ in the data folder (none: a board kept in memory only), clears
// the pictures nothing uses, and registers it.
Board& manage_board(app::App& app, std::optional<std::filesystem::path> data_dir);
void start_whiteboard(app::App& app);

// Both send "whiteboard" to every window when they changed the board.
void drop_flight_drawings(app::App& app, std::string_view flight);
void relink_drawings(app::App& app, std::string_view from, std::string_view to);

// ---------------------------------------------------------------------------------------------
// Pictures

inline constexpr std::size_t kMostPictures = 10;
inline constexpr std::uint64_t kMostPictureFileBytes = 64ull << 20;
inline constexpr std::uint32_t kStoredSide = 4096;
inline constexpr int kBoardJpegQuality = 88;

// Files dropped on the main window: the first ten pictures kept for `whiteboard_dropped`, and the
// page told where, in its own pixels.
void on_files_dropped(app::App& app, const std::vector<std::string>& paths, double x, double y, double scale);

// One stored picture from one file, named by the stamp; the sentence when it can't be made.
app::Result<BoardPicture> take_board_picture(const std::filesystem::path& board_folder,
                                             const std::filesystem::path& path, std::uint64_t stamp);
// The first ten of the paths; the first failure's sentence only when none came in.
app::Result<std::vector<BoardPicture>> bring_board_pictures(app::App& app,
                                                            const std::vector<std::filesystem::path>& paths);

// A request under "/board/" of the pictures' scheme.
platform::SchemeResponse serve_board_picture(app::App& app, const platform::SchemeRequest& request);

void register_board_picture_commands(app::Commands& commands);
void register_whiteboard_commands(app::Commands& commands);

}  // namespace tbn::whiteboard
