// The record of past imports, imports.json beside the flights: one batch per import, written unfinished
// before its first flight goes in and finished once the last is in, so that an import cut short can be
// found and taken out again at the next start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "core/record.h"
#include "logbook/records_index.h"

namespace tbn::transfer {

struct Batch {
  std::string id;
  std::string from;  // "volanta", "littlenavmap" or "csv"
  std::string file;
  double at = 0;  // Unix seconds; written as null when not finite
  bool done = false;
  std::vector<std::string> flights;
  std::vector<std::string> shots;
  std::uint64_t shotBytes = 0;

  static constexpr auto describe() {
    using namespace rec;
    return record("Batch", member("id", &Batch::id, defaulted), member("from", &Batch::from, defaulted),
                  member("file", &Batch::file, defaulted), member("at", &Batch::at, defaulted),
                  member("done", &Batch::done, defaulted), member("flights", &Batch::flights, defaulted),
                  member("shots", &Batch::shots, defaulted), member("shotBytes", &Batch::shotBytes, defaulted));
  }
};

struct Batches {
  std::vector<Batch> batches;
  static constexpr auto describe() {
    using namespace rec;
    return record("Batches", member("batches", &Batches::batches, defaulted));
  }
};

// One finished import as the page lists it.
struct BatchView {
  std::string id;
  std::string from;
  std::string file;
  double at = 0;
  std::uint64_t flights = 0;  // the logbook's flights that still carry the batch
  std::uint64_t shots = 0;
  std::uint64_t shotBytes = 0;
  static constexpr auto describe() {
    using namespace rec;
    return record("BatchView", member("id", &BatchView::id), member("from", &BatchView::from),
                  member("file", &BatchView::file), member("at", &BatchView::at),
                  member("flights", &BatchView::flights), member("shots", &BatchView::shots),
                  member("shotBytes", &BatchView::shotBytes));
  }
};

// None without a data folder.
std::optional<std::filesystem::path> imports_path();

// The list the text holds, read strictly: a key twice or a member of the wrong type refuses the whole
// text, with the reader's words. "at": null reads as 0.
app::Result<std::vector<Batch>> parse_stored_batches(std::string_view text);
// The same with a refusal as an empty list.
std::vector<Batch> parse_batches(std::string_view text);

// Whether there is a file there: its details can be read.
bool batches_kept(const std::filesystem::path& path);
// Refused when the file is there but can't be read or isn't a list of batches; missing: an empty list.
app::Result<std::vector<Batch>> read_stored_batches(const std::filesystem::path& path);
// Missing or unreadable: an empty list, quietly.
std::vector<Batch> read_batches(const std::filesystem::path& path);

// The ids of a batch that can name a file: flights by the logbook's id form, screenshots by digits, so
// that an edited or damaged file reaches nothing outside their folders.
std::vector<std::string> batch_flight_ids(const Batch& batch);
std::vector<std::string> batch_shot_ids(const Batch& batch);
// "couldn't note the import: " and the error's words on failure.
app::Result<> save_batches(const std::filesystem::path& path, std::vector<Batch> batches);

// The clock's milliseconds, raised past every stored id.
std::string next_batch_id(std::span<const Batch> batches, double now_s);

// Drops every batch with the id; whether any went.
bool remove_batch_record(std::vector<Batch>& batches, std::string_view id);

// The finished batches, newest first, each counting the index entries that carry it.
std::vector<BatchView> batch_views(std::span<const Batch> batches, std::span<const logbook::Entry> entries);

}  // namespace tbn::transfer
