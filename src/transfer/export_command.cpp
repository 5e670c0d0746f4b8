/*
 * Answers the "export_logbook" command. export_logbook checks the kind and the id, export_flight
 * loads the flight when there's an id, save_export asks where the file goes, and write_export runs
 * the fitting writer on the blocking pool. They all answer with an ExportAnswer: a failure with
 * its sentence, an empty optional when no path was picked, or the written file's name and counts.
 * The flight travels as a shared pointer to const, null standing for the whole logbook.
 */
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/state.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/record.h"
#include "logbook/file_names.h"
#include "logbook/flight_time.h"
#include "logbook/logbook.h"
#include "logbook/services.h"
#include "platform/dialogs.h"
#include "transfer/export.h"

namespace tbn::transfer {
namespace {

using boost::asio::awaitable;
using logbook::Logged;

constexpr std::string_view kModule = "export";

// `name` is matched against the command's argument, handed to the dialog's filter and to
// flight_file_name, and compared again in export_task, so a change to it reaches all of those.
struct Kind {
  std::string_view name;
  std::string_view title;
  std::string_view filter;
  bool needs_flight;
};
constexpr Kind kKinds[] = {
    {"csv", "Export the logbook", "Little Navmap logbook (CSV)", false},
    {"gpx", "Export the flight's path", "GPS track (GPX)", true},
    {"kml", "Export the flight's path", "Google Earth path (KML)", true},
};

// The pointer leads into the constexpr table, so it outlives every wait; the coroutines below take
// a Kind by reference on the strength of that.
const Kind* kind_named(std::string_view name) {
  for (const Kind& kind : kKinds)
    if (kind.name == name) return &kind;
  return nullptr;
}

struct ExportResult {
  std::string name;
  std::uint32_t flights = 0;
  std::uint32_t leftOut = 0;
  static constexpr auto describe() {
    using namespace rec;
    return record("ExportResult", member("name", &ExportResult::name),
                  member("flights", &ExportResult::flights), member("leftOut", &ExportResult::leftOut));
  }
};

using ExportAnswer = app::Result<std::optional<ExportResult>>;

// The blocking task: the writer that fits the kind.
app::Result<Written> export_task(app::App& app, const std::filesystem::path& path, const Kind& kind,
                                 const Logged* flight) {
  // The ids are read here, inside the blocking task, and not by the coroutine that waits for it.
  if (kind.name == "csv" && !flight) {
    const std::vector<std::string> ids = logbook::Logbook::flight_ids(app);
    return write_logbook_csv(path, ids, [](std::string_view id) { return logbook::load_flight(id); });
  }
  // The writers below dereference the flight, so a null one has to stop here, even though
  // export_logbook already refuses a path kind without an id.
  if (!flight) return app::Failure("pick a flight to export its path");
  if (kind.name == "csv") return write_flight_csv(path, *flight);
  // Whatever isn't "csv" or "gpx" ends as KML, so a new row in kKinds also needs a branch of its
  // own here.
  return kind.name == "gpx" ? write_gpx(path, *flight) : write_kml(path, *flight);
}

// The day is the local one, and the padding turns month 3 into "03", so the files sort by day in a
// folder.
std::string logbook_file_name(const Clock& clock) {
  const CivilTime today = logbook::local_date_time(logbook::now_unix_seconds(clock), std::nullopt, clock);
  return fmt::format("Logbook {:04}-{:02}-{:02}.csv", today.year, today.month, today.day);
}

platform::SaveDialog save_dialog(std::string window, const Kind& kind, std::string file_name) {
  platform::SaveDialog request;
  request.window = std::move(window);
  request.title = kind.title;
  request.folder = platform::documents_dir();
  request.file_name = std::move(file_name);
  request.filters = {platform::FileFilter{std::string(kind.filter), {std::string(kind.name)}}};
  return request;
}

// A failure is logged with the whole path but answered with the writer's sentence alone; a success
// is logged and answered with the file's name and counts.
ExportAnswer exported(const std::filesystem::path& path, const app::Result<Written>& written) {
  if (!written.ok()) {
    log::warn(kModule, "export: {} wasn't written: {}", path.string(), written.sentence());
    return app::Failure(written.sentence());
  }
  // The file is already written by now, so a path whose name can't be turned into text gives an
  // empty name and not a failure.
  ExportResult result{file_name_text(path).value_or(""), written.value().flights, written.value().leftOut};
  log::info(kModule, "export: {} ({} flights, {} left out)", result.name, result.flights, result.leftOut);
  return std::optional(std::move(result));
}

// The file written on the blocking pool; the flight is none for the whole logbook.
awaitable<ExportAnswer> write_export(app::App& app, std::filesystem::path path, const Kind& kind,
                                     std::shared_ptr<const Logged> flight) {
  // The lambda holds its own share of the flight, which keeps it alive while the pool works;
  // `path` is copied, not moved, because exported() needs it afterwards.
  auto work = [&app, path, &kind, flight] { return export_task(app, path, kind, flight.get()); };
  app::Result<Written> broke_off = app::Failure("couldn't write it");
  const auto written = co_await state::blocking(app, std::move(work), std::move(broke_off));
  co_return exported(path, written);
}

// The dialog, then the file.
awaitable<ExportAnswer> save_export(app::App& app, std::string window, const Kind& kind,
                                    std::shared_ptr<const Logged> flight, std::string file_name) {
  // The empty optional is a success without a file. It stays the answer when the dialog comes back
  // with neither an error nor a path.
  ExportAnswer answer = std::optional<ExportResult>();
  auto* host = app.try_state<platform::DialogHost>();
  if (!host || !host->dialogs) {
    answer = app::Failure("There's no file dialog here");
  } else {
    // Holding a share of the dialogs keeps them alive across the wait, whatever becomes of the
    // host's own pointer meanwhile.
    const std::shared_ptr<platform::Dialogs> dialogs = host->dialogs;
    platform::SaveDialog request = save_dialog(std::move(window), kind, std::move(file_name));
    const platform::DialogAnswer picked = co_await dialogs->pick_save_path(std::move(request));
    if (picked.error) {
      answer = app::Failure(*picked.error);
    } else if (!picked.paths.empty()) {
      answer = co_await write_export(app, picked.paths.front(), kind, std::move(flight));
    }
  }
  co_return answer;
}

// The flight read on the blocking pool, then offered under its own name.
awaitable<ExportAnswer> export_flight(app::App& app, std::string window, const Kind& kind, std::string id) {
  auto load = [id = std::move(id)] { return logbook::load_flight(id); };
  auto loaded = co_await state::blocking(app, std::move(load));
  ExportAnswer answer = std::optional<ExportResult>();
  if (!loaded.ok()) {
    answer = app::Failure(loaded.sentence());
  } else {
    auto flight = std::make_shared<const Logged>(std::move(loaded.value()));
    // The name is made in its own statement because the next one moves the flight away, and the
    // order in which a call's arguments are evaluated isn't fixed.
    std::string name = logbook::flight_file_name(*flight, kind.name, app.clock());
    answer = co_await save_export(app, std::move(window), kind, std::move(flight), std::move(name));
  }
  co_return answer;
}

awaitable<ExportAnswer> export_logbook(app::App& app, app::CallingWindow window, std::string kind_name,
                                       std::optional<std::string> id) {
  ExportAnswer answer = std::optional<ExportResult>();
  const Kind* kind = kind_named(kind_name);
  if (!kind) {
    answer = app::Failure("that isn't something the logbook exports");
  } else if (kind->needs_flight && !id) {
    answer = app::Failure("pick a flight to export its path");
  } else if (id) {
    // A "csv" with an id comes this way too and gives a logbook of that one flight.
    answer = co_await export_flight(app, std::move(window.label), *kind, std::move(*id));
  } else {
    answer =
        co_await save_export(app, std::move(window.label), *kind, nullptr, logbook_file_name(app.clock()));
  }
  co_return answer;
}

}  // namespace

void register_export_commands(app::Commands& commands) {
  // The two names stand in the order of export_logbook's parameters after the app and the window.
  commands.async("export_logbook", {"kind", "id"}, &export_logbook);
}

}  // namespace tbn::transfer
