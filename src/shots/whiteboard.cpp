/*
 * Keeps the board's drawings in memory and in index.json, and lets in only what passes its checks.
 * At start-up the index is read, its values go through read_item and clean_item, and pictures that
 * no drawing or put-aside index names are removed before the board is registered. A save from the
 * page takes the same path through accept_items, then is corrected for flights removed or renamed
 * during this run. Each change is made under the board's mutex; save_board_index takes that lock
 * over, copies the index text while holding it and releases it before writing. The flight
 * functions send their event only after that.
 */
#include "shots/whiteboard.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>
#include <utility>

#include "core/files.h"
#include "core/log.h"
#include "core/stored_files.h"
#include "core/text.h"
#include "logbook/flight_time.h"
#include "logbook/neighbours.h"
#include "platform/paths.h"

namespace tbn::whiteboard {
namespace fs = std::filesystem;

namespace {

bool id_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// From 1 to 40 ASCII letters, digits, hyphens or underscores. Ids are compared as they stand, so
// "A1" and "a1" are two drawings.
bool good_id(std::string_view id) {
  return !id.empty() && id.size() <= 40 && std::all_of(id.begin(), id.end(), id_character);
}

// A value that isn't finite gets `otherwise`, not the nearest limit: with limits 1 and 24 and 3
// otherwise, 30 becomes 24 but infinity becomes 3. The test comes first because std::clamp would
// hand a NaN back unchanged.
double clamp_or(double v, double lo, double hi, double otherwise) {
  return std::isfinite(v) ? std::clamp(v, lo, hi) : otherwise;
}

std::optional<double> clean_fill(std::optional<double> fill) {
  if (!fill || !std::isfinite(*fill)) return std::nullopt;
  return std::clamp(*fill, 0.0, 1.0);
}

// Longitudes may run to 540, a whole turn past 180, so that a run crossing the meridian can carry
// on counting. A NaN latitude fails too, as any comparison with NaN is false.
bool within_bounds(const Point& p) {
  return std::isfinite(p[0]) && std::fabs(p[0]) <= 540 && std::fabs(p[1]) <= 85.05;
}

// Halves away from zero, as std::round does.
double six_decimals(double v) {
  return std::round(v * 1'000'000.0) / 1'000'000.0;
}

// How many whole turns a longitude lies from [-180, 180): 190 gives floor(370 / 360) = 1, -190
// gives -1, and 180 itself gives 1, so it becomes -180.
double turns_of(double longitude) {
  return std::floor((longitude + 180) / 360);
}

// Every place in bounds and no jump of 180 degrees or more; then moved as one run by the first
// place's whole turns, so that a drawing across the 180th meridian stays in one piece.
template <class Points>
bool clean_run(Points& points) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!within_bounds(points[i])) return false;
    // The run must be continuous as numbers: 170 then 190 is a step of 20 and passes, while 170
    // then -170 is a step of 340 and is refused, though both name the same two places.
    if (i > 0 && !(std::fabs(points[i][0] - points[i - 1][0]) < 180)) return false;
  }
  if (points.empty()) return true;
  // One shift for all, taken from the first place: 190, 170 becomes -170, -190. Bringing each
  // place into range by itself would give -170, 170 and draw the line the long way round the
  // world.
  const double shift = 360 * turns_of(points[0][0]);
  for (Point& p : points) {
    p[0] = six_decimals(p[0] - shift);
    p[1] = six_decimals(p[1]);
  }
  return true;
}

// Unicode white space at both ends off; the first 12 lines of at most 500 characters.
std::string clean_words(std::string_view text) {
  // The limit of 500 is applied before the lines are counted, and line feeds count towards it.
  const std::string kept = clean_text(text, 500);
  std::string lines;
  std::size_t start = 0;
  for (int line = 0; line < 12; ++line) {
    const std::size_t end = kept.find('\n', start);
    if (line > 0) lines += '\n';
    lines.append(kept, start, end == std::string::npos ? std::string::npos : end - start);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Trimming comes last, so blank lines at the top use up the 12: twelve line feeds followed by a
  // word leave nothing, and clean_shape then refuses the drawing.
  return text::trim_text(lines);
}

// Cleans the shape in place and answers whether it can be kept. Sizes, fills and rotation are
// repaired; bad places, point counts, picture names or empty text refuse the whole shape. After a
// refusal the shape may be half changed, so it must be thrown away, as clean_item does.
bool clean_shape(Shape& shape) {
  return std::visit(
      [](auto& s) -> bool {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, shape::Pen>) {
          return !s.points.empty() && s.points.size() <= 5000 && clean_run(s.points);
        } else if constexpr (std::is_same_v<S, shape::Line>) {
          return s.points.size() >= 2 && s.points.size() <= 500 && clean_run(s.points);
        } else if constexpr (std::is_same_v<S, shape::Circle>) {
          s.radiusNm = clamp_or(s.radiusNm, 0.01, 1500, 1);
          s.fill = clean_fill(s.fill);
          return clean_place(s.centre);
        } else if constexpr (std::is_same_v<S, shape::Rect>) {
          s.fill = clean_fill(s.fill);
          return clean_run(s.corners);
        } else if constexpr (std::is_same_v<S, shape::Text>) {
          s.text = clean_words(s.text);
          s.size = clamp_or(s.size, 10, 48, 16);
          return !s.text.empty() && clean_place(s.at);
        } else {
          s.widthM = clamp_or(s.widthM, 1, 5'000'000, 1000);
          if (std::isfinite(s.rotation)) {
            // fmod keeps the sign of its first argument, so a negative turn needs 360 added: -450
            // gives -90, then 270, while 725 gives 5.
            s.rotation = std::fmod(s.rotation, 360.0);
            if (s.rotation < 0) s.rotation += 360;
          } else {
            s.rotation = 0;
          }
          const auto side = [](std::uint32_t n) { return n >= 1 && n <= 4096; };
          return is_board_picture_name(s.image) && side(s.px[0]) && side(s.px[1]) && clean_place(s.at);
        }
      },
      shape);
}

fs::path index_path(const fs::path& folder) {
  return folder / "index.json";
}

void put_index_aside(const fs::path& folder) {
  const PutAside aside = put_file_aside(index_path(folder));
  if (aside.error) {
    log::warn(kLog, "whiteboard: index.json can't be read, nor put aside: {}", aside.error.message());
  } else {
    log::warn(kLog, "whiteboard: index.json can't be read, so it's put aside as {}",
              aside.path.filename().string());
  }
}

// The board start-up finds, and whether the pictures nothing uses may go.
struct Found {
  std::vector<Item> items;
  bool clear = false;
};

// Ends with an empty board whenever the index gives none. `clear` stays false when the index
// couldn't be used, since its pictures can't then be told from unused ones.
Found read_board(const fs::path& folder) {
  const fs::path path = index_path(folder);
  Found found;
  StoredRead stored = read_stored(path, kMostIndexBytes);
  switch (stored.outcome) {
    case StoredRead::Outcome::missing:
      // No board since one was put aside: its pictures wait for the pilot to look into it.
      found.clear = put_aside_copies(path).empty();
      break;
    case StoredRead::Outcome::failed:
      log::warn(kLog, "whiteboard: index.json can't be read ({}), so it's left where it is", stored.reason);
      break;
    case StoredRead::Outcome::refused:
      put_index_aside(folder);
      break;
    case StoredRead::Outcome::read:
      if (auto values = read_board_index(stored.bytes)) {
        // Values that fail the checks are left out one by one; only an index that can't be parsed
        // as a whole is put aside.
        found.items = accept_items(*values, folder / "images");
        found.clear = true;
      } else {
        put_index_aside(folder);
      }
      break;
  }
  return found;
}

// Every picture name in the text, wherever it stands: a put-aside index may be broken anywhere.
void add_picture_names(std::string_view text, std::set<std::string, std::less<>>& names) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::string_view extension : {".png", ".jpg"}) {
    for (std::size_t at = text.find(extension); at != std::string_view::npos;
         at = text.find(extension, at + 1)) {
      // Walks back over the digits before the extension, as far as 21 of them, one more than a
      // name may have. In "image":"42.png" it goes from the dot to the 4, giving 42.png.
      std::size_t start = at;
      while (start > 0 && at - start <= 20 && digit(text[start - 1])) --start;
      const std::string_view name = text.substr(start, at - start + extension.size());
      // A run of 21 digits fails the name check, and a longer one still has a digit before
      // `start`. Without these tests the last digits of a long number would pass as a name.
      if (start < at && (start == 0 || !digit(text[start - 1])) && is_board_picture_name(name))
        names.emplace(name);
    }
  }
}

// The pictures the put-aside indexes name; none when one of them can't be read whole.
std::optional<std::set<std::string, std::less<>>> put_aside_pictures(const fs::path& folder) {
  std::set<std::string, std::less<>> names;
  for (const fs::path& copy : put_aside_copies(index_path(folder))) {
    const PickedFile file = read_picked_file(copy, 4 * kMostIndexBytes);
    // An empty set would mean that nothing is named and let the pictures go, so a copy that can't
    // be read whole must answer none instead.
    if (file.error || file.too_big) return std::nullopt;
    add_picture_names(file.bytes, names);
  }
  return names;
}

// Removes the files in the images folder that neither `items` nor a put-aside index names,
// whatever they are called. It must run with the full list of items: a drawing left out here loses
// its picture.
void clear_unused_pictures(const fs::path& folder, const std::vector<Item>& items) {
  auto named = put_aside_pictures(folder);
  if (!named) return;
  std::set<std::string, std::less<>> used = std::move(*named);
  for (const Item& item : items) {
    if (const auto* image = std::get_if<shape::Image>(&item.shape)) used.insert(image->image);
  }
  std::error_code error;
  fs::directory_iterator it(folder / "images", error);
  if (error) return;
  std::uint64_t cleared = 0;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = text::lossy_utf8(it->path().filename().string());
    std::error_code unreadable;
    // symlink_status looks at the entry itself, not at what a link points to. Links, folders and
    // entries whose kind can't be read are left alone.
    const auto type = it->symlink_status(unreadable).type();
    if (unreadable || used.contains(name) || type == fs::file_type::directory ||
        type == fs::file_type::symlink)
      continue;
    std::error_code failed;
    if (fs::remove(it->path(), failed) && !failed) ++cleared;
  }
  if (cleared > 0) log::info(kLog, "whiteboard: {} pictures nothing uses cleared", cleared);
}

// After a change made by another module: saved, a failure only logged.
void save_after_change(Board& board, std::unique_lock<std::mutex>& lock) {
  if (auto saved = save_board_index(board, lock); !saved.ok())
    log::warn(kLog, "whiteboard: {}", saved.sentence());
}

}  // namespace

// The extension is all that follows the first dot, so "1.2.png" is refused. Digits and a fixed
// extension leave no room for a path separator, so a good name joined to the images folder stays
// directly inside it.
bool is_board_picture_name(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > 20) return false;
  const std::string_view extension = name.substr(dot + 1);
  return text::all_digits(name.substr(0, dot)) && (extension == "png" || extension == "jpg");
}

bool is_hex_colour(std::string_view text) {
  return text.size() == 7 && text[0] == '#' &&
         std::all_of(text.begin() + 1, text.end(), [](char c) { return text::hex_digit(c) >= 0; });
}

std::string clean_text(std::string_view text, std::size_t most) {
  std::string out;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size() && kept < most;) {
    // At least 1, so that the loop moves on even where no sequence is recognised.
    const std::size_t length = std::max<std::size_t>(text::utf8_sequence(text, i), 1);
    const auto c = static_cast<unsigned char>(text[i]);
    // Besides the ASCII controls, this catches U+0080 to U+009F, which UTF-8 writes as 0xC2 and a
    // byte up to 0x9F. Dropped characters don't count towards `most`.
    const bool control = (c < 0x20 && c != '\n') || c == 0x7f ||
                         (length == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) <= 0x9f);
    if (!control) {
      out.append(text, i, length);
      ++kept;
    }
    i += length;
  }
  return out;
}

bool clean_place(Point& place) {
  if (!within_bounds(place)) return false;
  place[0] = six_decimals(place[0] - 360 * turns_of(place[0]));
  place[1] = six_decimals(place[1]);
  return true;
}

// A bad id, flight id or shape loses the drawing; a bad colour, width or opacity only gets a
// default or the nearest limit. Values from the file and from the page both pass here, so the rest
// of the board can rely on these ranges.
std::optional<Item> clean_item(Item item) {
  if (!good_id(item.id)) return std::nullopt;
  if (item.flight && !logbook::is_flight_id(*item.flight)) return std::nullopt;
  if (!is_hex_colour(item.colour)) item.colour = "#ffffff";
  item.width = clamp_or(item.width, 1, 24, 3);
  item.opacity = clamp_or(item.opacity, 0.05, 1, 1);
  if (!clean_shape(item.shape)) return std::nullopt;
  return item;
}

bool picture_file_exists(const std::optional<fs::path>& images, std::string_view name) {
  // The name is checked before it becomes part of a path. Without a folder the answer is false, so
  // a board kept in memory only accepts no image drawings.
  if (!images || !is_board_picture_name(name)) return false;
  std::error_code error;
  return fs::is_regular_file(*images / name, error);
}

std::optional<fs::path> images_folder(const Board& board) {
  if (!board.folder) return std::nullopt;
  return *board.folder / "images";
}

bool board_picture_exists(const Board& board, std::string_view name) {
  return picture_file_exists(images_folder(board), name);
}

std::vector<Item> accept_items(const std::vector<Json>& values, const std::optional<fs::path>& images) {
  std::vector<Item> accepted;
  std::set<std::string, std::less<>> ids;
  for (const Json& value : values) {
    // Counts accepted drawings, not values: of 2,100 values with 150 bad ones, all 1,950 good ones
    // are kept.
    if (accepted.size() >= kMostItems) break;
    auto item = read_item(value);
    if (item) item = clean_item(std::move(*item));
    if (!item) continue;
    if (const auto* image = std::get_if<shape::Image>(&item->shape);
        image && !picture_file_exists(images, image->image))
      continue;
    // The id is claimed only after the other checks, so a drawing refused for a missing picture
    // doesn't block a later one with the same id. Of two good ones the first stays.
    if (!ids.insert(item->id).second) continue;
    accepted.push_back(std::move(*item));
  }
  return accepted;
}

void replace_items(Board& board, const std::vector<Json>& values) {
  std::vector<Item> items = accept_items(values, images_folder(board));
  std::erase_if(items,
                [&board](const Item& item) { return item.flight && board.gone.contains(*item.flight); });
  for (Item& item : items) {
    if (!item.flight) continue;
    // One look-up is enough, because relink_drawings keeps every entry pointing at the newest id.
    if (auto to = board.moved.find(*item.flight); to != board.moved.end()) item.flight = to->second;
  }
  board.items = std::move(items);
}

// The lock is released on every way out, so the caller must not touch the board afterwards without
// locking again.
app::Result<> save_board_index(Board& board, std::unique_lock<std::mutex>& lock) {
  if (!board.folder) {
    lock.unlock();
    return {};
  }
  const std::size_t size = board_index_size(board.items);
  // The same limit as read_board uses, so that the board doesn't write an index it would refuse at
  // the next start.
  if (size > kMostIndexBytes) {
    lock.unlock();
    return app::Failure(std::string(kTooMuch));
  }
  // The text has to be built while the lock is held, since the items may change as soon as it is
  // released.
  const FileWrites::Snapshot index =
      board.writes.take(index_path(*board.folder), write_board_index(board.items, size));
  lock.unlock();
  if (const std::error_code error = board.writes.land(index))
    return app::Failure("couldn't save the whiteboard: " + error.message());
  return {};
}

Board& manage_board(app::App& app, std::optional<fs::path> data_dir) {
  std::vector<Item> items;
  std::optional<fs::path> folder;
  if (data_dir) {
    folder = *data_dir / "whiteboard";
    Found found = read_board(*folder);
    items = std::move(found.items);
    if (found.clear) clear_unused_pictures(*folder, items);
  }
  // Reading and clearing are finished by now, so the lock is held only to move the results in.
  Board& board = app.manage<Board>();
  std::lock_guard lock(board.mutex);
  board.items = std::move(items);
  board.folder = std::move(folder);
  return board;
}

void start_whiteboard(app::App& app) {
  manage_board(app, platform::data_dir());
}

void drop_flight_drawings(app::App& app, std::string_view flight) {
  auto* board = app.try_state<Board>();
  if (board == nullptr) return;
  {
    std::unique_lock lock(board->mutex);
    // Remembered even when no drawing is removed here: a page may still hold some for this flight
    // and save them later, and replace_items then drops them.
    board->gone.emplace(flight);
    const auto removed =
        std::erase_if(board->items, [flight](const Item& item) { return item.flight == flight; });
    if (removed == 0) return;
    save_after_change(*board, lock);
  }
  log::info(kLog, "whiteboard: {}'s drawings gone with it", flight);
  app.shell().emit_all("whiteboard", "null");
}

void relink_drawings(app::App& app, std::string_view from, std::string_view to) {
  auto* board = app.try_state<Board>();
  if (board == nullptr) return;
  {
    std::unique_lock lock(board->mutex);
    // Earlier moves that ended at `from` are carried on. After A to B, a move from B to C turns
    // the first entry into A to C and adds B to C, so a page still using A is put right in one
    // step.
    for (auto& [old, now] : board->moved) {
      if (now == from) now = std::string(to);
    }
    board->moved.insert_or_assign(std::string(from), std::string(to));
    bool changed = false;
    for (Item& item : board->items) {
      if (item.flight == from) {
        item.flight = std::string(to);
        changed = true;
      }
    }
    if (!changed) return;
    save_after_change(*board, lock);
  }
  app.shell().emit_all("whiteboard", "null");
}

void register_whiteboard_commands(app::Commands& commands) {
  using app::App;
  commands.sync("whiteboard", [](App& app) {
    Board& board = app.state<Board>();
    std::vector<Item> items;
    {
      std::lock_guard lock(board.mutex);
      // Copied under the lock and written out after it, so that formatting a large board doesn't
      // hold up a change.
      items = board.items;
    }
    app::JsonText answer;
    write_items(answer.text, items);
    return answer;
  });
  commands.async("save_whiteboard", {"items"},
                 [](App& app, std::vector<Json> values) -> boost::asio::awaitable<app::Result<>> {
                   // Handed to state::blocking because it looks up a file for each image drawing
                   // and writes the index. The values are moved in, as the work can outlast this
                   // call's own arguments.
                   auto work = [&app, values = std::move(values)] {
                     Board& board = app.state<Board>();
                     std::unique_lock lock(board.mutex);
                     replace_items(board, values);
                     return save_board_index(board, lock);
                   };
                   app::Result<> answer = co_await state::blocking(
                       app, std::move(work), app::Result<>(app::Failure("couldn't save the whiteboard")));
                   co_return answer;
                 });
  register_board_picture_commands(commands);
}

}  // namespace tbn::whiteboard

namespace tbn {

// Gives the logbook's own declaration its body here; its signature needs none of the whiteboard's
// types.
void logbook::relink_drawings(app::App& app, std::string_view from, std::string_view to) {
  whiteboard::relink_drawings(app, from, to);
}

void logbook::drop_flight_drawings(app::App& app, std::string_view flight) {
  whiteboard::drop_flight_drawings(app, flight);
}

}  // namespace tbn
