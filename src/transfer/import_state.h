// The import's managed state: the preview kept between reading a source and importing from it, the
// flag that lets one reading or import run at a time and the pilot's cancel. Also the repair at
// start that takes out again what an import cut short by a crash left in the logbook and library.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "transfer/import_gather.h"
#include "transfer/import_helpers.h"
#include "transfer/imports_file.h"

namespace tbn::logbook {
class SharedLogbook;
}
namespace tbn::shots {
struct Shots;
}

namespace tbn::transfer {

// The picked path's length (0 for a folder) and last write when it was read.
struct Stamp {
  std::uint64_t length = 0;
  std::optional<std::filesystem::file_time_type> time;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};

// Length 0 and no time when the path can't be examined.
std::optional<Stamp> stamp_of(const std::filesystem::path& path);

struct KeptPreview {
  std::string token;
  std::filesystem::path path;
  std::string file;
  Stamp stamp;
  Gathered gathered;
};

// Closed while the repair at start runs: an import, a removal or a listing started meanwhile waits
// for it, so that the repair never undoes or writes over what they do. It takes moments.
class RepairLatch {
 public:
  void close();
  void open();
  void wait();

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool closed_ = false;
};

struct Imports {
  RepairLatch repair;
  std::mutex mutex;
  std::optional<KeptPreview> preview;
  std::atomic<bool> busy{false};
  std::atomic<bool> cancel{false};

  void keep(KeptPreview kept);
  std::optional<KeptPreview> take();
};

// Holds the busy flag for one reading or import, clearing cancel as it takes it.
class BusyHold {
 public:
  static std::optional<BusyHold> take(Imports& imports);
  BusyHold(BusyHold&& other) noexcept : imports_(std::exchange(other.imports_, nullptr)) {}
  BusyHold(const BusyHold&) = delete;
  BusyHold& operator=(const BusyHold&) = delete;
  BusyHold& operator=(BusyHold&&) = delete;
  ~BusyHold();

 private:
  explicit BusyHold(Imports& imports) : imports_(&imports) {}
  Imports* imports_;
};

inline constexpr std::string_view busy_sentence = "an import's already under way";

// Waits for the repair at start when one runs.
void await_repair(app::App& app);

// Test builds: the repair calls `hook` once it has read the batches, before it changes anything; each
// import command's work calls `work` with the command's name first, and a throw breaks the work off.
void set_repair_hook(std::function<void()> hook);
void set_work_hook(std::function<void(std::string_view command)> work);
void run_work_hook(std::string_view command);

// Sets cancel, then drops the kept preview; waits for nothing.
void import_cancel(app::App& app);

// The finished imports for the page; empty without a logbook or data folder.
std::vector<BatchView> list_imports(app::App& app);

// Takes the screenshots of a batch out of the library: those its list names and those whose record
// carries it, and, when the index was read whole, picture files no record names from the batch's
// first moment up to `before_ms`. How many records went.
std::uint64_t drop_crashed_shots(shots::Shots& shots, const Batch& batch, std::uint64_t before_ms);

// Unfinished batches taken out, finished ones' entries mended, batches only the index knows of
// noted again. Whether the list or the logbook changed.
bool recover_batches(std::vector<Batch>& batches, logbook::SharedLogbook& logbook, shots::Shots* shots,
                     std::uint64_t started_ms);

// The ".importing" leftovers deleted, then the batches repaired; runs once at start.
void import_recovery_thread(app::App& app, std::uint64_t started_ms);
void spawn_import_recovery(app::App& app);

void register_import_commands(app::Commands& commands);

}  // namespace tbn::transfer
