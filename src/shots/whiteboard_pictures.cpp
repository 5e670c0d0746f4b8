// Pictures brought onto the whiteboard (dropped, picked or from a screenshot) and served to the page.
#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <cmath>
#include <memory>
#include <system_error>
#include <utility>

#include "core/files.h"
#include "core/log.h"
#include "platform/dialogs.h"
#include "shots/keep.h"
#include "shots/picture.h"
#include "shots/picture_orientation.h"
#include "shots/review.h"
#include "shots/scheme.h"
#include "shots/shots.h"
#include "shots/whiteboard.h"

namespace tbn::whiteboard {
namespace fs = std::filesystem;

namespace {

// These apply while decoding, so a picture beyond them is refused before fitted() could shrink it.
constexpr picture::Limits kBoardLimits{8192, 268'435'456};
// Measured on the monotonic clock from the drop to the page's request; exactly 30 seconds still
// counts.
constexpr auto kDropKept = std::chrono::seconds(30);
constexpr std::string_view kCouldntBring = "couldn't bring the pictures in";

std::string could_not_read(const std::error_code& error) {
  return "couldn't read it: " + error.message();
}

// Fits within kStoredSide × kStoredSide keeping its proportions.
picture::Image fitted(picture::Image image) {
  // Smaller pictures pass through untouched and are never enlarged.
  if (std::max(image.width, image.height) <= kStoredSide) return image;
  // The smaller ratio wins, so the longer side lands on kStoredSide. A picture four times
  // kStoredSide wide and kStoredSide high gets factor 0.25.
  const double factor = std::min(double{kStoredSide} / image.width, double{kStoredSide} / image.height);
  const auto side = [factor](std::uint32_t n) {
    // A very thin picture would otherwise round to nothing: 1 pixel at factor 0.25 gives 0, which
    // is raised to 1.
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(n * factor)));
  };
  return picture::box_resize(image, side(image.width), side(image.height));
}

// Looks at every fourth byte, the alpha of a four-channel pixel, and stops at the first below 255.
// Pictures with another channel count are taken as opaque.
bool has_transparency(const picture::Image& image) {
  if (image.channels != 4) return false;
  for (std::size_t at = 3; at < image.pixels.size(); at += 4) {
    if (image.pixels[at] < 255) return true;
  }
  return false;
}

std::string answer_pictures(const std::vector<BoardPicture>& pictures) {
  std::string out = "[";
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    if (i != 0) out += ',';
    write_board_picture(out, pictures[i]);
  }
  out += ']';
  return out;
}

using Answer = app::Result<app::JsonText>;

Answer as_answer(const app::Result<std::vector<BoardPicture>>& brought) {
  if (!brought.ok()) return app::Failure(brought.sentence());
  return app::JsonText{answer_pictures(brought.value())};
}

// The work owns its paths but only refers to app, so app has to outlive it. The last argument to
// blocking is a ready failure carrying the general sentence.
boost::asio::awaitable<Answer> bring_in(app::App& app, std::vector<fs::path> paths) {
  auto work = [&app, paths = std::move(paths)] { return as_answer(bring_board_pictures(app, paths)); };
  Answer answer =
      co_await state::blocking(app, std::move(work), Answer(app::Failure(std::string(kCouldntBring))));
  co_return answer;
}

// Hands over the paths on_files_dropped left on the board. A missing or stale drop answers an
// empty array, not a failure.
boost::asio::awaitable<Answer> whiteboard_dropped(app::App& app) {
  Board& board = app.state<Board>();
  std::optional<Drop> drop;
  {
    std::lock_guard lock(board.mutex);
    // Taking the drop out under the lock means that it is given once, even if it then proves too
    // old. The lock's scope ends here because the coroutine may suspend below, and a mutex must
    // not be held across that.
    drop = std::exchange(board.dropped, std::nullopt);
  }
  Answer answer = app::JsonText{"[]"};
  if (drop && app.clock().mono_now() - drop->at <= kDropKept)
    answer = co_await bring_in(app, std::move(drop->paths));
  co_return answer;
}

boost::asio::awaitable<Answer> whiteboard_import(app::App& app, app::CallingWindow window) {
  Answer answer = app::JsonText{"[]"};
  auto* host = app.try_state<platform::DialogHost>();
  if (host == nullptr || !host->dialogs) {
    answer = app::Failure("There's no file dialog here");
    co_return answer;
  }
  platform::OpenDialog request;
  request.window = std::move(window.label);
  request.title = "Add a picture to the whiteboard";
  request.filters = {{"Pictures", {"png", "jpg", "jpeg", "bmp", "webp"}}};
  request.mode = platform::PickMode::SeveralFiles;
  // A reference of its own keeps the dialogs alive while the coroutine waits for the user.
  const std::shared_ptr<platform::Dialogs> dialogs = host->dialogs;
  const platform::DialogAnswer picked = co_await dialogs->pick_files(std::move(request));
  // An error is passed on as the failure; no error and no paths leaves the empty array set at the
  // start.
  if (picked.error) {
    answer = app::Failure(*picked.error);
  } else if (!picked.paths.empty()) {
    answer = co_await bring_in(app, picked.paths);
  }
  co_return answer;
}

// Answers a single picture object, where the other two commands answer an array.
boost::asio::awaitable<app::Result<app::JsonText>> whiteboard_from_shot(app::App& app, std::string id) {
  Answer answer = app::Failure("there's no such screenshot");
  if (std::optional<fs::path> path = shots::shot_picture_path(app, id)) {
    auto work = [&app, path = std::move(*path)]() -> Answer {
      auto brought = bring_board_pictures(app, {path});
      if (!brought.ok()) return app::Failure(brought.sentence());
      // back() below needs at least one picture, so an empty success is turned into a failure
      // first.
      if (brought.value().empty()) return app::Failure("couldn't bring it in");
      app::JsonText one;
      write_board_picture(one.text, brought.value().back());
      return one;
    };
    answer = co_await state::blocking(app, std::move(work), Answer(app::Failure(std::string(kCouldntBring))));
  }
  co_return answer;
}

}  // namespace

// Keeps the paths of dropped pictures on the board and tells the page where they fell; nothing is
// read or decoded until whiteboard_dropped asks. Files that aren't pictures are passed over
// without counting towards kMostPictures.
void on_files_dropped(app::App& app, const std::vector<std::string>& paths, double x, double y,
                      double scale) {
  std::vector<fs::path> pictures;
  for (const std::string& path : paths) {
    if (pictures.size() == kMostPictures) break;
    if (shots::is_picture_file(path)) pictures.emplace_back(path);
  }
  auto* board = app.try_state<Board>();
  if (pictures.empty() || board == nullptr) return;
  // Counted before the list is moved into the drop, which leaves it unspecified.
  const std::uint64_t count = pictures.size();
  {
    std::lock_guard lock(board->mutex);
    // A newer drop replaces one that hasn't been fetched yet. It is stored before the event goes
    // out, so a page that asks at once finds it.
    board->dropped = Drop{app.clock().mono_now(), std::move(pictures)};
  }
  // Converts window pixels to page pixels: x 300 at scale 1.5 becomes 200. A zero or negative
  // scale counts as 1, which also avoids dividing by zero.
  const double s = scale > 0 ? scale : 1;
  app.shell().emit_to("main", "whiteboard-drop", write_board_drop({x / s, y / s, count}));
}

app::Result<BoardPicture> take_board_picture(const fs::path& board_folder, const fs::path& path,
                                             std::uint64_t stamp) {
  // Read once, regular files only and never past the limit, so that a FIFO can't hold the pool and
  // a file growing meanwhile can't slip past it.
  PickedFile file = read_picked_file(path, kMostPictureFileBytes);
  if (file.too_big) return app::Failure("it's too big a file");
  if (file.error) return app::Failure(could_not_read(file.error));
  // The content decides and the extension is only a fallback, so a PNG named .jpg is still decoded
  // as a PNG.
  std::optional<picture::Format> format = picture::format_of_bytes(file.bytes);
  if (!format) {
    const std::string extension = path.extension().string();
    // The extension comes with its leading dot, which substr drops.
    if (!extension.empty()) format = picture::format_of_extension(extension.substr(1));
  }
  if (!format) return app::Failure("that isn't a picture");

  picture::Image image;
  try {
    image = picture::decode(file.bytes, *format, kBoardLimits);
  } catch (const picture::Error& e) {
    return app::Failure(picture::beyond_limits(e.what()) ? "it's too big a picture"
                                                         : "that isn't a picture it can read");
  }
  // Orientation is read from the file's bytes, so this has to come before they are released on the
  // next line.
  const std::optional<int> orientation = picture::exif_orientation(file.bytes, *format);
  file.bytes = {};
  // Shrinking first leaves fewer pixels to turn. The limit is the same for both sides, so a
  // quarter turn can't push the result past it.
  image = fitted(std::move(image));
  if (orientation) image = picture::orient(image, *orientation);

  // Judged on the final pixels: any transparency needs PNG, since JPEG has no alpha, and
  // everything else goes to the JPEG encoder.
  const bool clear = has_transparency(image);
  std::string encoded;
  try {
    encoded = clear ? picture::encode_png(image) : picture::encode_jpeg(image, kBoardJpegQuality);
  } catch (const picture::Error& e) {
    return app::Failure(std::string("couldn't keep it: ") + e.what());
  }
  const std::string name = std::to_string(stamp) + (clear ? ".png" : ".jpg");
  // Written through a temporary that goes at once when anything fails.
  if (const std::error_code error = write_atomic(board_folder / "images" / name, encoded))
    return app::Failure("couldn't keep it: " + error.message());
  // The size told to the page is the stored one, after fitting and turning, not that of the source
  // file.
  return BoardPicture{name, image.width, image.height};
}

app::Result<std::vector<BoardPicture>> bring_board_pictures(app::App& app,
                                                            const std::vector<fs::path>& paths) {
  Board& board = app.state<Board>();
  std::optional<fs::path> folder;
  {
    std::lock_guard lock(board.mutex);
    // The folder is copied so that the lock isn't held through the reading and encoding below.
    folder = board.folder;
  }
  if (!folder) return app::Failure("there's no whiteboard folder");
  std::vector<BoardPicture> pictures;
  std::optional<std::string> first_failure;
  for (std::size_t i = 0; i < paths.size() && i < kMostPictures; ++i) {
    std::uint64_t stamp = 0;
    {
      std::lock_guard lock(board.mutex);
      // The lock is taken anew for each picture because last_stamp is shared between batches, and
      // the stamp becomes the file's name. stoull throws unless the id begins with a number.
      stamp = std::stoull(shots::next_shot_id(board.last_stamp, app.clock()));
    }
    auto taken = take_board_picture(*folder, paths[i], stamp);
    if (taken.ok()) {
      pictures.push_back(std::move(taken.value()));
      continue;
    }
    log::warn(kLog, "whiteboard: {}: {}", paths[i].string(), taken.sentence());
    // One bad file doesn't stop the rest. Of three paths with an unreadable second, two pictures
    // are returned and the failure is only logged.
    if (!first_failure) first_failure = taken.sentence();
  }
  // Fails only when nothing came in and something went wrong; an empty list of paths gives an
  // empty success.
  if (pictures.empty() && first_failure) return app::Failure(std::move(*first_failure));
  return pictures;
}

platform::SchemeResponse serve_board_picture(app::App& app, const platform::SchemeRequest& request) {
  const std::optional<std::string> origin = shots::allowed_origin(request);
  auto failed = [&origin](int status) { return shots::shot_response(status, "text/plain", "", origin); };
  std::string_view name = request.path;
  // Cuts off any query or fragment, then the prefix: "/board/12.png?x=1" becomes "12.png".
  name = name.substr(0, name.find_first_of("?#"));
  while (name.starts_with("/board/")) name.remove_prefix(7);
  auto* board = app.try_state<Board>();
  std::optional<fs::path> images;
  if (board != nullptr) {
    std::lock_guard lock(board->mutex);
    images = images_folder(*board);
  }
  // The name is checked before it is joined to the folder, so that a request can't choose a path
  // of its own.
  if (!images || !is_board_picture_name(name)) return failed(404);
  PickedFile file = read_picked_file(*images / name, shots::kMostFileBytes);
  // A missing file is the page's 404; other read errors and files over the limit are 500.
  if (file.error == std::errc::no_such_file_or_directory) return failed(404);
  if (file.error || file.too_big) return failed(500);
  return shots::shot_response(200, name.ends_with(".png") ? "image/png" : "image/jpeg", std::move(file.bytes),
                              origin);
}

void register_board_picture_commands(app::Commands& commands) {
  commands.async("whiteboard_dropped", &whiteboard_dropped);
  commands.async("whiteboard_import", &whiteboard_import);
  commands.async("whiteboard_from_shot", {"id"}, &whiteboard_from_shot);
}

}  // namespace tbn::whiteboard
