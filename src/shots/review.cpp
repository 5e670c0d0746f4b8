/*
 * Moves screenshots and their files between the pending and library lists of Shots, deletes them,
 * and copies pictures in and out through file dialogs. The commands registered near the end hand
 * their file work to blocking calls, and the coroutines wait for those and for the dialogs.
 * Reviewing and deleting change the lists under shots.mutex, save the index within the same scope,
 * and publish and wake the account side only after it. find_shot returns pointers into the lists,
 * so they are used only under that lock, and what is needed later is copied out.
 */
#include "shots/review.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <cerrno>
#include <memory>
#include <mutex>
#include <utility>

#include "account/accounts.h"
#include "account/neighbours.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/log.h"
#include "logbook/flight_time.h"
#include "logbook/logbook.h"
#include "logbook/neighbours.h"
#include "platform/dialogs.h"
#include "platform/known_folders.h"
#include "shots/keep.h"

namespace tbn::shots {
namespace fs = std::filesystem;
using app::Failure;
using app::Result;
using boost::asio::awaitable;

namespace {

// A file that is already gone is no error here: fs::remove then returns false and leaves ec clear.
std::error_code remove_for_real(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  return ec;
}

// Guards remove_file, which set_remove_file may replace while another thread is deleting.
std::mutex remove_mutex;
RemoveFile remove_file = &remove_for_real;

std::error_code remove_picture(const fs::path& path) {
  // The function is copied under the lock and called outside it, so a slow deletion doesn't hold
  // up set_remove_file.
  RemoveFile remove;
  {
    std::lock_guard lock(remove_mutex);
    remove = remove_file;
  }
  return remove(path);
}

// For files whose loss or survival changes nothing for the pilot, such as thumbnails. It goes to
// fs::remove directly, not through remove_file.
void remove_quietly(const std::optional<fs::path>& path) {
  std::error_code ignored;
  if (path) fs::remove(*path, ignored);
}

// Moves a picture, replacing one of that name at the end.
std::optional<std::string> move_picture(const fs::path& from, const fs::path& to) {
  // A returned string means failure, nullopt success. A folder that exists already is no error,
  // and rename doesn't copy between file systems: such a move comes back as a failure with the
  // source still in place.
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  if (!ec) fs::rename(from, to, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

// The record of that id, kept before pending, and which of the two it is.
std::pair<const Shot*, std::string_view> kept_or_pending(const Shots& shots, std::string_view id) {
  // The pointer is good only while shots.mutex is held and the lists don't change. For an unknown
  // id it is null and the kind still says "pending", so callers must test the pointer.
  if (const Shot* kept = find_shot(shots.library, id)) return {kept, "library"};
  return {find_shot(shots.pending, id), "pending"};
}

// Null when there is no dialog host or it has no dialogs. The shared pointer keeps the dialogs
// alive while a coroutine waits for the pilot's answer.
std::shared_ptr<platform::Dialogs> dialogs_of(app::App& app) {
  auto* host = app.try_state<platform::DialogHost>();
  return host ? host->dialogs : nullptr;
}

// What an export needs once the lock is let go.
struct Saving {
  fs::path picture;
  std::string name;
};

// Copies the path and name out under the lock, because the dialog may stay open for long and the
// record can move or go meanwhile.
Result<Saving> prepare_saving(app::App& app, std::string_view id) {
  Shots& shots = app.state<Shots>();
  std::lock_guard lock(shots.mutex);
  const auto [found, kind] = kept_or_pending(shots, id);
  if (found == nullptr) return Failure("no such screenshot");
  std::string name = offered_name(*found, app.clock());
  auto path = shot_file_path(shots, kind, *found);
  if (!path) return Failure("no screenshots folder");
  return Saving{std::move(*path), std::move(name)};
}

std::optional<std::string> copy_picture(const fs::path& from, const fs::path& to) {
  PickedFile file = read_picked_file(from, kMostFileBytes);
  // Shifting by 20 turns bytes into MiB: 1048576 becomes 1.
  if (file.too_big) return "it is larger than " + std::to_string(kMostFileBytes >> 20) + " MiB";
  if (file.error) return file.error.message();
  if (auto error = write_replacing(to, file.bytes)) return error.message();
  return std::nullopt;
}

// Answers with the saved file's name, a failure sentence, or an empty optional when the pilot
// closes the dialog without choosing. The parameters are taken by value because the coroutine
// still needs them after it has been suspended.
awaitable<Result<std::optional<std::string>>> export_shot(app::App& app, app::CallingWindow window,
                                                          std::string id) {
  Result<std::optional<std::string>> answer = std::optional<std::string>();
  auto prepared = prepare_saving(app, id);
  auto dialogs = dialogs_of(app);
  if (!prepared.ok()) {
    answer = Failure(prepared.sentence());
  } else if (!dialogs) {
    answer = Failure("There's no file dialog here");
  } else {
    platform::SaveDialog request;
    request.window = std::move(window.label);
    request.title = "Save the screenshot";
    // The desktop's own Pictures folder; without one, the dialog picks where it opens.
    request.folder = platform::user_pictures_folder().value_or(fs::path());
    request.file_name = prepared.value().name;
    const platform::DialogAnswer picked = co_await dialogs->pick_save_path(std::move(request));
    if (picked.error) {
      answer = Failure(*picked.error);
    } else if (!picked.paths.empty()) {
      const fs::path to = picked.paths.front();
      // The work owns copies of both paths and touches no shared state, so it needs no lock on
      // another thread.
      auto work = [from = prepared.value().picture, to] { return copy_picture(from, to); };
      const std::optional<std::string> failure = co_await app.runtime().blocking(std::move(work));
      if (failure) {
        answer = Failure("couldn't save it: " + *failure);
      } else {
        answer = file_name_text(to);
      }
    }
  }
  co_return answer;
}

// Answers how many pictures were taken; a dialog closed without a choice leaves the 0 set here,
// which is not a failure.
awaitable<Result<std::uint64_t>> import_shots(app::App& app, app::CallingWindow window,
                                              std::optional<std::string> flight) {
  Result<std::uint64_t> answer = std::uint64_t{0};
  auto dialogs = dialogs_of(app);
  if (!dialogs) {
    answer = Failure("There's no file dialog here");
  } else {
    platform::OpenDialog request;
    request.window = std::move(window.label);
    request.title = "Import screenshots";
    request.filters = {platform::FileFilter{"Pictures", {"png", "jpg", "jpeg", "bmp", "webp"}}};
    request.mode = platform::PickMode::SeveralFiles;
    const platform::DialogAnswer picked = co_await dialogs->pick_files(std::move(request));
    if (picked.error) {
      answer = Failure(*picked.error);
    } else if (!picked.paths.empty()) {
      auto work = [&app, files = picked.paths, flight] { return import_shots_task(app, files, flight); };
      answer = co_await state::blocking(app, std::move(work));
    }
  }
  co_return answer;
}

}  // namespace

void set_remove_file(RemoveFile remove) {
  std::lock_guard lock(remove_mutex);
  // An empty function puts the real deletion back, so remove_file always holds something that can
  // be called.
  remove_file = remove ? std::move(remove) : RemoveFile(&remove_for_real);
}

void review_pending(app::App& app, std::optional<std::string_view> id, bool keep) {
  Shots& shots = app.state<Shots>();
  {
    // A unique_lock rather than a lock_guard, because save_shot_index is handed the lock itself.
    std::unique_lock lock(shots.mutex);
    // The pending list is emptied and built again: records not asked for and those whose move
    // failed go back in their old order. An unknown id therefore puts every record back.
    std::vector<Shot> all = std::move(shots.pending);
    shots.pending.clear();
    for (Shot& shot : all) {
      if (id && shot.id != *id) {
        shots.pending.push_back(std::move(shot));
        continue;
      }
      const auto pending = shot_file_path(shots, "pending", shot);
      const auto library = shot_file_path(shots, "library", shot);
      if (!pending || !library) continue;
      if (!keep) {
        // Ignoring a screenshot removes its picture and thumbnail. A kept one keeps its thumbnail,
        // whose kind, "thumb", is the same for both lists.
        remove_quietly(pending);
        remove_quietly(shot_file_path(shots, "thumb", shot));
      } else if (auto failure = move_picture(*pending, *library)) {
        // It waits again where it was, its picture still pending, for the pilot to try again.
        log::warn(kLog, "screenshots: can't keep {}: {}", shot.id, *failure);
        shots.pending.push_back(std::move(shot));
      } else {
        shots.library.push_back(std::move(shot));
      }
    }
    // Kept records were added at the end, so the order has to be restored before the index is
    // saved.
    sort_newest_first(shots.library);
    save_shot_index(shots, lock);
  }
  // Outside the block, so that shots.mutex is no longer held by this function.
  publish_shots(app);
  account::Accounts::wake(app);
}

std::string_view delete_refusal(std::error_code error) {
  // Only these two categories use errno numbers; the same number in another category means
  // something else, so it counts as 0. EACCES then gives kOpenElsewhere, while EIO gives
  // kCantDeleteNow.
  const int code = error.category() == std::system_category() || error.category() == std::generic_category()
                       ? error.value()
                       : 0;
  if (code == EBUSY || code == ETXTBSY || code == EACCES || code == EPERM) return kOpenElsewhere;
  return kCantDeleteNow;
}

Result<> delete_library_shot(app::App& app, std::string_view id) {
  Shots& shots = app.state<Shots>();
  {
    std::unique_lock lock(shots.mutex);
    auto it =
        std::find_if(shots.library.begin(), shots.library.end(), [&](const Shot& s) { return s.id == id; });
    // An unknown id is a success, so deleting the same screenshot twice does no harm.
    if (it == shots.library.end()) return {};
    if (const auto path = shot_file_path(shots, "library", *it)) {
      const std::error_code error = remove_picture(*path);
      // A picture already missing counts as deleted. For other errors the function leaves before
      // the record is touched, so the screenshot stays listed and can be deleted later.
      if (error && error != std::errc::no_such_file_or_directory) {
        log::warn(kLog, "screenshots: can't delete {}: {}", path->string(), error.message());
        return Failure(std::string(delete_refusal(error)));
      }
    }
    // Taken out before the erase, which destroys or overwrites the element, because the
    // thumbnail's path is still to be worked out from it.
    const Shot gone = std::move(*it);
    shots.library.erase(it);
    remove_quietly(shot_file_path(shots, "thumb", gone));
    save_shot_index(shots, lock);
  }
  publish_shots(app);
  account::Accounts::wake(app);
  return {};
}

std::string offered_name(const Shot& shot, const Clock& clock) {
  if (shot.name) return *shot.name;
  const CivilTime at = logbook::local_date_time(shot.t, std::nullopt, clock);
  // The last point counts: "a.b.jpg" gives "jpg", and a name without a point is offered as "png".
  // The time is padded to two digits, so 7:08:09 becomes 070809.
  const auto point = shot.file.rfind('.');
  const std::string extension = point == std::string::npos ? "png" : shot.file.substr(point + 1);
  return fmt::format("Screenshot {}-{:02}-{:02} {:02}{:02}{:02}.{}", at.year, at.month, at.day, at.hour,
                     at.minute, at.second, extension);
}

std::optional<double> file_modified_seconds(const fs::path& path) {
  // stat follows a symbolic link, so the time is that of the file it leads to. 5 seconds and
  // 500000000 nanoseconds give 5.5.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
}

std::uint64_t import_shots_task(app::App& app, const std::vector<fs::path>& files,
                                const std::optional<std::string>& flight) {
  Shots& shots = app.state<Shots>();
  std::vector<Shot> taken;
  for (const fs::path& file : files) {
    // A file without a usable time is dated now, and never before 0.
    const double t = file_modified_seconds(file).value_or(std::max(0.0, app.clock().now_unix_seconds()));
    std::optional<std::string> id;
    std::optional<Place> place;
    // When no flight is found the picture is still taken, without a flight or a place; a flight
    // without a known position gives the id alone.
    if (auto at = logbook::Logbook::flight_at(
            app, t, flight ? std::optional<std::string_view>(*flight) : std::nullopt)) {
      id = at->id;
      if (at->position) place = Place{at->position->lat, at->position->lon, at->position->alt};
    }
    // A picture that keep_picture doesn't take is left out of the count, and the remaining files
    // go on.
    if (auto shot = keep_picture(shots, shot_picture::File{file}, Source::import, t, id, place, "library"))
      taken.push_back(std::move(*shot));
  }
  // Counted before the move, after which the vector's size can't be relied on.
  const std::uint64_t count = taken.size();
  add_to_library(shots, std::move(taken));
  publish_shots(app);
  return count;
}

std::optional<fs::path> shot_picture_path(app::App& app, std::string_view id) {
  auto* shots = app.try_state<Shots>();
  if (!shots) return std::nullopt;
  std::lock_guard lock(shots->mutex);
  const auto [found, kind] = kept_or_pending(*shots, id);
  if (found == nullptr) return std::nullopt;
  // Only the path leaves the lock; the file may be moved or deleted before the caller opens it.
  return shot_file_path(*shots, kind, *found);
}

std::uint64_t counted_shot_total(app::App& app) {
  auto* shots = app.try_state<Shots>();
  if (!shots) return 0;
  std::lock_guard lock(shots->mutex);
  return static_cast<std::uint64_t>(
      std::count_if(shots->library.begin(), shots->library.end(), [](const Shot& s) { return s.counted; }));
}

void register_review_commands(app::Commands& commands) {
  using app::App;
  // The names stand in the order of the handler's own parameters after app.
  commands.async(
      "review_shot", {"id", "keep"}, [](App& app, std::string id, bool keep) -> awaitable<Result<>> {
        // The work owns the id, and review_pending sees it as a view only while the work runs.
        auto work = [&app, id = std::move(id), keep] {
          review_pending(app, id, keep);
          return Result<>();
        };
        Result<> answer =
            co_await state::blocking(app, std::move(work), Result<>(Failure(std::string(kSomethingWrong))));
        co_return answer;
      });
  commands.async("review_all", {"keep"}, [](App& app, bool keep) -> awaitable<void> {
    auto work = [&app, keep] {
      review_pending(app, std::nullopt, keep);
      // The value only gives the blocking call something to return; the command itself answers
      // nothing.
      return true;
    };
    co_await state::blocking(app, std::move(work), false);
  });
  commands.async("delete_shot", {"id"}, [](App& app, std::string id) -> awaitable<Result<>> {
    auto work = [&app, id = std::move(id)] { return delete_library_shot(app, id); };
    Result<> answer =
        co_await state::blocking(app, std::move(work), Result<>(Failure(std::string(kSomethingWrong))));
    co_return answer;
  });
  // These two also take the calling window, which isn't among the names, so that their dialogs
  // belong to it.
  commands.async("export_shot", {"id"}, &export_shot);
  commands.async("import_shots", {"flight"}, &import_shots);
}

}  // namespace tbn::shots

namespace tbn {

void logbook::relink_shots_and_publish(app::App& app, std::string_view from, std::string_view to) {
  auto* shots = app.try_state<shots::Shots>();
  // Publishes only when at least one screenshot was relinked; without the Shots state nothing
  // happens.
  if (shots && shots::relink_shots(*shots, from, to) != 0) shots::publish_shots(app);
}

std::uint64_t account::counted_shot_total(app::App& app) {
  return shots::counted_shot_total(app);
}

}  // namespace tbn
