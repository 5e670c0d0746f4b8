/*
 * Runs the two commands that save the plan as a simulator's file and open one from the disk. An
 * export makes the whole text first, then asks for a path, then writes on the blocking pool; an
 * import asks for a file, reads it on the pool and hands the result to import_plan_file_task. Both
 * answer in the same three ways: a Failure with a sentence, an empty optional when the dialog
 * gives no path, or a text on success.
 */
#include "plan/plan_file_commands.h"

#include <boost/asio/awaitable.hpp>

#include "app/app.h"
#include "app/state.h"
#include "core/files.h"
#include "core/helpers.h"
#include "plan/plan_commands.h"
#include "plan/plan_import.h"
#include "platform/dialogs.h"

namespace tbn::plan {
namespace {

using boost::asio::awaitable;

// `name` does three jobs: it's the value of the command's `kind`, the extension of the suggested
// file name and the pattern of the dialog's filter.
struct Kind {
  std::string_view name;
  std::string_view label;
};
constexpr Kind kKinds[] = {{"pln", "MSFS flight plan"}, {"fms", "X-Plane flight plan"}};

// Success is an empty string that carries nothing; export_plan_file looks only at ok().
Result<std::string> save_text(const std::filesystem::path& path, const std::string& text) {
  // Written beside and renamed over, so that a failed write leaves the old file whole.
  if (const std::error_code error = write_replacing(path, text))
    return Failure("Couldn't save it: " + error.message());
  return std::string();
}

// Everything up to the dialog: made first, so that a plan that can't be saved shows no dialog.
struct Export {
  std::string text;
  platform::SaveDialog request;
  std::shared_ptr<platform::Dialogs> dialogs;
};

// The checks run from the plan itself to the dialog: no plan, unknown kind, a plan the writer
// refuses, then no dialog host. The plan is copied out of the store first, so the writing works on
// that copy and not on shared state.
Result<Export> prepare_export(const app::App& app, std::string window, const std::string& kind) {
  const Json value = app.state<state::Store>().read([](const state::State& s) { return *s.plan.plan; });
  if (value.is_null()) return Failure("There's no plan to save");
  const Kind* chosen = nullptr;
  for (const Kind& k : kKinds)
    if (k.name == kind) chosen = &k;
  if (!chosen) return Failure("There's no such kind of file");
  const FlightPlan plan = FlightPlan::from_value(value);
  // Anything but "pln" goes to write_fms, which holds only because kKinds has just refused other
  // names. A third entry there needs its own writer here.
  auto text = kind == "pln" ? write_pln(plan) : write_fms(plan, app.clock().now_unix_seconds());
  if (!text.ok()) return Failure(text.sentence());
  auto* host = app.try_state<platform::DialogHost>();
  if (!host || !host->dialogs) return Failure("There's no file dialog here");
  // The shared pointer keeps the dialogs alive while the export is suspended, even if the host
  // lets go of them.
  Export out{std::move(text.value()), {}, host->dialogs};
  out.request.window = std::move(window);
  out.request.title = "Save the flight plan for the sim";
  out.request.folder = platform::documents_dir();
  out.request.file_name = plan_file_name(plan, chosen->name);
  out.request.filters = {platform::FileFilter{std::string(chosen->label), {std::string(chosen->name)}}};
  return out;
}

// The parameters that must outlast a suspension come by value, so they live in the coroutine's
// frame; `app` is a reference and has to outlive the whole command.
awaitable<Result<std::optional<std::string>>> export_plan_file(app::App& app, app::CallingWindow window,
                                                               std::string kind) {
  Result<std::optional<std::string>> answer = std::optional<std::string>();
  auto prepared = prepare_export(app, std::move(window.label), kind);
  if (!prepared.ok()) {
    answer = Failure(prepared.sentence());
  } else {
    // `job` refers into `prepared`, which stays in the frame across both waits. Its request and
    // text are each moved out once, so neither can be used again afterwards.
    Export& job = prepared.value();
    const platform::DialogAnswer picked = co_await job.dialogs->pick_save_path(std::move(job.request));
    if (picked.error) {
      answer = Failure(*picked.error);
    } else if (!picked.paths.empty()) {
      // With neither an error nor a path, nothing is written and the answer stays an empty
      // optional.
      const std::filesystem::path path = picked.paths.front();
      // The work owns its path and text, as it runs apart from this frame's locals.
      auto work = [path, body = std::move(job.text)] { return save_text(path, body); };
      auto saved = co_await app.runtime().blocking(std::move(work));
      answer =
          saved.ok() ? Result<std::optional<std::string>>(file_name_text(path)) : Failure(saved.sentence());
    }
  }
  co_return answer;
}

using ImportAnswer = Result<std::optional<std::string>>;

// Reads the picked file and takes it as the plan, on the blocking pool: the pilot's sentence or the
// refusal. One co_return only: g++ 12 warns falsely about the frame's delete with several at -O2.
awaitable<ImportAnswer> take_picked(app::App& app, std::filesystem::path path) {
  std::string name = file_name_text(path).value_or("the file");
  // Reading comes first and on its own, so a file that can't be read or is refused never reaches
  // import_plan_file_task and the current plan isn't touched.
  auto read = [path] { return read_plan_path(path); };
  auto file = co_await app.runtime().blocking(std::move(read));
  ImportAnswer answer = std::optional<std::string>();
  if (!file.ok()) {
    answer = Failure(file.sentence());
  } else {
    // The plan and its name move into the closure, while `app` is held by reference and must still
    // exist when the work runs.
    auto take = [&app, plan = std::move(file.value()), name = std::move(name)] {
      return import_plan_file_task(app, plan, name);
    };
    Result<std::string> fault = Failure(std::string(kCouldntChange));
    auto taken = co_await state::blocking(app, std::move(take), std::move(fault));
    answer = taken.ok() ? ImportAnswer(std::optional(std::move(taken.value()))) : Failure(taken.sentence());
  }
  co_return answer;
}

awaitable<ImportAnswer> import_plan_file(app::App& app, app::CallingWindow window) {
  ImportAnswer answer = std::optional<std::string>();
  auto* host = app.try_state<platform::DialogHost>();
  if (!host || !host->dialogs) {
    answer = Failure("There's no file dialog here");
  } else {
    platform::OpenDialog request;
    request.window = std::move(window.label);
    request.title = "Open a flight plan";
    // "Any file" does no harm to the reading: read_plan_file goes by the content, so a plan with
    // another extension can still be opened.
    request.filters = {platform::FileFilter{"Flight plans", {"pln", "fms", "lnmpln"}},
                       platform::FileFilter{"Any file", {"*"}}};
    const std::shared_ptr<platform::Dialogs> dialogs = host->dialogs;
    const platform::DialogAnswer picked = co_await dialogs->pick_files(std::move(request));
    if (picked.error) {
      answer = Failure(*picked.error);
    } else if (!picked.paths.empty()) {
      // Only the first path counts, even if the dialog returns several.
      answer = co_await take_picked(app, picked.paths.front());
    }
  }
  co_return answer;
}

}  // namespace

// A missing origin or destination counts like an empty code, and one empty side is enough for the
// general name, so there's never a half name such as "KSEA-.pln".
std::string plan_file_name(const FlightPlan& plan, std::string_view extension) {
  const std::string o = plan.origin ? alphanumeric_prefix(plan.origin->code, 8) : "";
  const std::string d = plan.destination ? alphanumeric_prefix(plan.destination->code, 8) : "";
  if (o.empty() || d.empty()) return "Flight plan." + std::string(extension);
  return o + "-" + d + "." + std::string(extension);
}

// The limit passed here is the one read_plan_file checks again, and both give the same sentence. A
// read error is reported before the size.
Result<FilePlan> read_plan_path(const std::filesystem::path& path) {
  PickedFile file = read_picked_file(path, kMaxPlanFileBytes);
  if (file.error) return Failure("Couldn't read it: " + file.error.message());
  if (file.too_big) return Failure(std::string(kPlanFileTooBig));
  return read_plan_file(file.bytes);
}

void register_plan_file_commands(app::Commands& commands) {
  // The list names what the caller sends: "kind" fills the last parameter, while `app` and the
  // window aren't listed.
  commands.async("export_plan_file", {"kind"}, &export_plan_file);
  commands.async("import_plan_file", &import_plan_file);
}

}  // namespace tbn::plan
