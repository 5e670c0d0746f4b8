/*
 * Receives PNG pictures as raw request bodies and saves them where the pilot chooses. Both save
 * commands check the body with png_upload and work out a suggested name, one from the stored
 * flight and the other from the group's results, then hand over to save_picture for the dialog and
 * the write. A saved path goes into Summary, where show_saved finds it later. Failures come back
 * as sentences, while a cancelled dialog is a success without a name.
 */
#include "logbook/summary.h"

#include <fmt/format.h>

#include <boost/asio/awaitable.hpp>
#include <cmath>
#include <system_error>
#include <utility>

#include "app/app.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/log.h"
#include "logbook/file_names.h"
#include "logbook/flight_time.h"
#include "logbook/services.h"
#include "platform/dialogs.h"
#include "platform/file_manager.h"

namespace tbn::logbook {
namespace {

using app::Failure;
using app::Result;
using boost::asio::awaitable;
// The name a picture was saved under; none when the pilot chose no file.
using SavedName = Result<std::optional<std::string>>;

constexpr std::string_view kModule = "logbook";
// The eight bytes that open every PNG file. None is zero, so the string_view built from the
// literal covers all eight, and its size also serves as the smallest upload accepted.
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1A\n";
constexpr std::size_t kMostCodeChars = 8;

// Gives an empty string when any step is missing or of the wrong type, which summary_picture_name
// takes as no code. The code ends up in a file name, so it's cut to an alphanumeric prefix of at
// most 8 characters.
std::string code_at(const nlohmann::json& results, const char* place) {
  if (!results.is_object()) return {};
  const auto at = results.find(place);
  if (at == results.end() || !at->is_object()) return {};
  const auto code = at->find("code");
  if (code == at->end() || !code->is_string()) return {};
  return alphanumeric_prefix(code->get_ref<const std::string&>(), kMostCodeChars);
}

// Zero, negative and non-finite times count as missing, so the file name goes without a date
// instead of showing a meaningless one.
std::optional<double> created_of(const nlohmann::json& results) {
  if (!results.is_object()) return std::nullopt;
  const auto created = results.find("created");
  if (created == results.end() || !created->is_number()) return std::nullopt;
  const double t = created->get<double>();
  if (!std::isfinite(t) || t <= 0) return std::nullopt;
  return t;
}

// The dialog, then the file written through a temporary one so that a failed write leaves the old
// picture whole; the path is remembered only once the picture is there.
awaitable<SavedName> save_picture(app::App& app, std::string window, std::string title, std::string file_name,
                                  std::string picture) {
  // Starts as a success holding no name, which is what the caller gets if the dialog closes
  // without a path.
  SavedName answer = std::optional<std::string>();
  auto* host = app.try_state<platform::DialogHost>();
  if (!host || !host->dialogs) {
    answer = Failure("There's no file dialog here");
    co_return answer;
  }
  platform::SaveDialog request;
  request.window = std::move(window);
  request.title = std::move(title);
  request.folder = platform::pictures_dir();
  request.file_name = std::move(file_name);
  request.filters = {platform::FileFilter{"PNG picture", {"png"}}};
  // An own shared_ptr keeps the dialogs alive while this coroutine is suspended, even if the host
  // lets go of them.
  const std::shared_ptr<platform::Dialogs> dialogs = host->dialogs;
  const platform::DialogAnswer picked = co_await dialogs->pick_save_path(std::move(request));
  if (picked.error) {
    answer = Failure(*picked.error);
    co_return answer;
  }
  if (picked.paths.empty()) co_return answer;

  const std::filesystem::path path = picked.paths.front();
  // The job runs through the runtime's blocking call, so it owns the picture bytes. The path is
  // copied, because it's needed again below for the log, Summary and the answer.
  auto write = [path, bytes = std::move(picture)] { return write_replacing(path, bytes); };
  const std::error_code error = co_await app.runtime().blocking(std::move(write));
  if (error) {
    log::warn(kModule, "logbook: couldn't write the picture {}: {}", path.string(), error.message());
    answer = Failure("couldn't write it: " + error.message());
    co_return answer;
  }
  if (auto* summary = app.try_state<Summary>()) summary->set_saved(path);
  log::info(kModule, "logbook: picture saved as {}", path.string());
  answer = file_name_text(path);
  co_return answer;
}

awaitable<SavedName> save_summary(app::App& app, app::CallingWindow window, app::RawBody body) {
  SavedName answer = std::optional<std::string>();
  // Checked before the dialog opens, so the pilot isn't asked for a place for a picture that can't
  // be saved. This moves the bytes out of the body; the headers read below stay.
  auto picture = png_upload(body);
  if (!picture.ok()) {
    answer = Failure(picture.sentence());
    co_return answer;
  }
  const Clock& clock = app.clock();
  // Runs as blocking work because load_flight reads a file. A missing or unknown flight doesn't
  // stop the save: the picture just gets the default name.
  auto name_of_flight = [id = header_text(body, "x-flight"), &clock] {
    auto flight = load_flight(id);
    return flight.ok() ? flight_file_name(flight.value(), "png", clock) : std::string(kDefaultSummaryName);
  };
  std::string name =
      co_await state::blocking(app, std::move(name_of_flight), std::string(kDefaultSummaryName));
  answer = co_await save_picture(app, std::move(window.label), "Save the summary", std::move(name),
                                 std::move(picture.value()));
  co_return answer;
}

awaitable<SavedName> save_group_picture(app::App& app, app::CallingWindow window, app::RawBody body) {
  SavedName answer = std::optional<std::string>();
  auto picture = png_upload(body);
  if (!picture.ok()) {
    answer = Failure(picture.sentence());
    co_return answer;
  }
  const std::string id = header_text(body, "x-group");
  // Here the results are required, unlike the flight in save_summary: an empty or unusable header,
  // or a group without results, ends the call before any dialog.
  const auto results = id.empty() ? std::nullopt : group_results(app, id);
  if (!results) {
    answer = Failure(std::string(kNoGroupResults));
    co_return answer;
  }
  answer = co_await save_picture(app, std::move(window.label), "Save the results",
                                 summary_picture_name(*results, app.clock()), std::move(picture.value()));
  co_return answer;
}

}  // namespace

Summary::Summary() : Summary(&platform::show_in_file_manager) {}

// Takes the action show_saved will run, so something other than the desktop's file manager can be
// put in its place.
Summary::Summary(Show show) : show_(std::move(show)) {}

// Copies the id, so the caller's text needn't outlive the call. Setting an empty id makes flight()
// answer none again.
void Summary::set_flight(std::string_view id) {
  const std::lock_guard lock(flight_mutex_);
  flight_.assign(id);
}

std::optional<std::string> Summary::flight() const {
  const std::lock_guard lock(flight_mutex_);
  if (flight_.empty()) return std::nullopt;
  return flight_;
}

void Summary::set_saved(std::filesystem::path path) {
  const std::lock_guard lock(saved_mutex_);
  saved_ = std::move(path);
}

std::optional<std::filesystem::path> Summary::saved() const {
  const std::lock_guard lock(saved_mutex_);
  if (saved_.empty()) return std::nullopt;
  return saved_;
}

void Summary::show_saved() const {
  // The path is copied out under its lock, and show_ runs after that lock is released, so a slow
  // file manager doesn't block set_saved.
  const auto path = saved();
  if (path && show_) show_(*path);
}

std::optional<nlohmann::json> group_results(app::App& app, std::string_view group_id) {
  // None covers three cases alike: no GroupResults state, a state whose function isn't set, and a
  // group the function has no results for.
  const auto* groups = app.try_state<GroupResults>();
  if (!groups || !groups->results) return std::nullopt;
  return groups->results(app, group_id);
}

// On success the bytes are moved out, so call it once per body; a refused body is left as it was.
// Only the size and the signature are checked, and the rest of the image isn't decoded.
Result<std::string> png_upload(app::RawBody& body) {
  const std::size_t size = body.bytes.size();
  if (size < kPngSignature.size() || size > kMostPictureBytes || !body.bytes.starts_with(kPngSignature))
    return Failure(std::string(kPictureLost));
  return std::move(body.bytes);
}

std::string header_text(const app::RawBody& body, std::string_view name) {
  auto value = body.header(name);
  if (!value) return {};
  for (const char c : *value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return {};
  return std::move(*value);
}

std::string summary_picture_name(const nlohmann::json& results, const Clock& clock) {
  std::string name = "Group flight";
  const std::string origin = code_at(results, "origin");
  const std::string destination = code_at(results, "destination");
  // The route needs both codes, so a lone origin is left out. With no destination, and a local
  // date in month 3 on day 5, the name goes straight from "Group flight" to the date, ending in
  // "-03-05.png".
  if (!origin.empty() && !destination.empty()) name += fmt::format(" {}-{}", origin, destination);
  if (const auto created = created_of(results)) {
    const CivilTime date = local_date_time(*created, std::nullopt, clock);
    name += fmt::format(" {}-{:02}-{:02}", date.year, date.month, date.day);
  }
  return name + ".png";
}

void register_summary_commands(app::Commands& commands) {
  commands.sync("summary_flight", [](app::App& app) {
    const auto* summary = app.try_state<Summary>();
    // Answers none both without a Summary state and before a flight was set, so the page can't
    // tell the two apart.
    return summary ? summary->flight() : std::nullopt;
  });
  commands.sync_blocking("show_saved", [](app::App& app) {
    if (const auto* summary = app.try_state<Summary>()) summary->show_saved();
  });
  commands.async("save_summary", &save_summary);
  commands.async("save_group_picture", &save_group_picture);
}

}  // namespace tbn::logbook
