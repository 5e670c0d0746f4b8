/*
 * Ties the import's window commands to the code that does the work. The commands that read a
 * source or work on the logbook are coroutines: each one moves its arguments into a closure and
 * awaits state::blocking, which is also handed the answer to give if the work breaks off. Picking
 * a source first awaits the file dialog and then sends the chosen path the same way. The closures
 * hold the app by reference, so it must outlive them. No state is kept here between calls.
 */
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/app.h"
#include "app/state.h"
#include "platform/dialogs.h"
#include "transfer/import_preview.h"
#include "transfer/import_remove.h"
#include "transfer/import_run.h"
#include "transfer/import_state.h"

namespace tbn::transfer {
namespace {

using boost::asio::awaitable;
constexpr std::string_view kStopped = "it stopped partway through; try again";

// Mode is set for a folder alone; for files the request keeps its default mode and gets a filter
// instead.
platform::OpenDialog pick_dialog(std::string window, bool folder) {
  platform::OpenDialog request;
  request.window = std::move(window);
  if (folder) {
    request.title = "Choose the unzipped Volanta export";
    request.mode = platform::PickMode::Folder;
  } else {
    request.title = "Import flights";
    request.filters = {platform::FileFilter{"Volanta export or logbook CSV", {"zip", "csv", "txt", "json", "export"}}};
  }
  return request;
}

// Only the first item counts; one that is no path on this computer is as good as nothing picked.
std::optional<std::filesystem::path> first_local_path(const std::vector<std::filesystem::path>& paths) {
  if (paths.empty()) return std::nullopt;
  // The answer is a variant, and whatever it holds other than a path ends here as nothing picked,
  // not as a failure.
  auto local = platform::file_path_to_local(paths.front().native());
  auto* path = std::get_if<std::filesystem::path>(&local);
  if (!path) return std::nullopt;
  return std::move(*path);
}

awaitable<app::Result<app::JsonText>> import_pick(app::App& app, app::CallingWindow window,
                                                                 bool folder) {
  // This JSON null is what the window gets when the dialog gives neither an error nor a usable
  // path, since neither branch below then replaces it.
  app::Result<app::JsonText> answer = app::JsonText{"null"};
  auto* host = app.try_state<platform::DialogHost>();
  if (!host || !host->dialogs) {
    answer = app::Failure("There's no file dialog here");
    co_return answer;
  }
  // An own shared_ptr keeps the dialogs alive across the co_await, even if the host lets go of
  // them meanwhile.
  const std::shared_ptr<platform::Dialogs> dialogs = host->dialogs;
  platform::OpenDialog request = pick_dialog(std::move(window.label), folder);
  const platform::DialogAnswer picked = co_await dialogs->pick_files(std::move(request));
  if (picked.error) {
    answer = app::Failure(*picked.error);
  } else if (auto path = first_local_path(picked.paths)) {
    auto work = [&app, path = std::move(*path)]() -> app::Result<app::JsonText> {
      run_work_hook("import_pick");
      auto view = read_import_source(app, path);
      if (!view.ok()) return app::Failure(view.sentence());
      return app::JsonText{view.value().dump()};
    };
    app::Result<app::JsonText> broke_off = app::Failure(std::string(kStopped));
    answer = co_await state::blocking(app, std::move(work), std::move(broke_off));
  }
  co_return answer;
}

awaitable<app::Result<ImportResult>> import_flights(app::App& app, std::string token,
                                                    std::vector<std::uint64_t> chosen, bool shots) {
  // Mutable because the call moves `chosen` out of the closure, so one closure serves one run.
  auto work = [&app, token = std::move(token), chosen = std::move(chosen), shots]() mutable {
    run_work_hook("import_flights");
    return run_import(app, token, std::move(chosen), shots);
  };
  app::Result<ImportResult> broke_off = app::Failure(std::string(kStopped));
  co_return co_await state::blocking(app, std::move(work), std::move(broke_off));
}

awaitable<app::Result<RemovedImport>> remove_import(app::App& app, std::string id) {
  auto work = [&app, id = std::move(id)] {
    run_work_hook("remove_import");
    return remove_batch(app, id);
  };
  app::Result<RemovedImport> broke_off = app::Failure(std::string(kStopped));
  co_return co_await state::blocking(app, std::move(work), std::move(broke_off));
}

awaitable<std::vector<BatchView>> imports(app::App& app) {
  auto work = [&app] {
    run_work_hook("imports");
    return list_imports(app);
  };
  // The return type has no room for a failure, so the answer for broken-off work is an empty list.
  co_return co_await state::blocking(app, std::move(work), std::vector<BatchView>{});
}

}  // namespace

// The names in braces are the arguments as the window sends them, in the order of the function's
// parameters; the app and the calling window aren't among them.
void register_import_commands(app::Commands& commands) {
  // The window tests stand in for these with probes of their own, attached before the modules'.
  const auto vacant = [&commands](std::string_view name) { return !commands.attached(name); };
  commands.sync("import_cancel", [](app::App& app) { import_cancel(app); });
  if (vacant("import_pick")) commands.async("import_pick", {"folder"}, &import_pick);
  if (vacant("import_flights")) commands.async("import_flights", {"token", "chosen", "shots"}, &import_flights);
  if (vacant("remove_import")) commands.async("remove_import", {"id"}, &remove_import);
  commands.async("imports", &imports);
}

}  // namespace tbn::transfer
