/*
 * Loads and saves the list of past imports and derives from it what other code needs: ids fit to
 * name files, an unused batch id, and the rows shown to the pilot. All reading ends in one strict
 * parser that reports a refusal, and parse_batches and read_batches turn that refusal into an
 * empty list. Code that will save the list back needs the refusing form, because saving replaces
 * the whole list and an empty one would drop the batches that couldn't be read. Nothing is cached
 * here: callers hold the list and pass it in.
 */
#include "transfer/imports_file.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>

#include "core/files.h"
#include "core/text.h"
#include "logbook/flight_time.h"
#include "platform/paths.h"

namespace tbn::transfer {

std::optional<std::filesystem::path> imports_path() {
  const auto data = platform::data_dir();
  if (!data) return std::nullopt;
  return *data / "flights" / "imports.json";
}

app::Result<std::vector<Batch>> parse_stored_batches(std::string_view text) {
  Batches read;
  try {
    read = rec::read_text<Batches>(text, rec::ReadOptions{.null_real_is_nan = true, .deep_skip = true});
  } catch (const std::exception& e) {
    return app::Failure(e.what());
  }
  // A null time arrives as NaN because of null_real_is_nan. At 0 the batch sorts behind those with
  // a positive time in batch_views.
  for (Batch& batch : read.batches) {
    if (!std::isfinite(batch.at)) batch.at = 0;
  }
  return std::move(read.batches);
}

std::vector<Batch> parse_batches(std::string_view text) {
  auto read = parse_stored_batches(text);
  return read.ok() ? std::move(read.value()) : std::vector<Batch>{};
}

bool batches_kept(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status);
}

app::Result<std::vector<Batch>> read_stored_batches(const std::filesystem::path& path) {
  if (!batches_kept(path)) return std::vector<Batch>{};
  const auto text = read_file_quietly(path);
  if (!text) return app::Failure("it can't be read");
  return parse_stored_batches(*text);
}

std::vector<Batch> read_batches(const std::filesystem::path& path) {
  auto read = read_stored_batches(path);
  return read.ok() ? std::move(read.value()) : std::vector<Batch>{};
}

std::vector<std::string> batch_flight_ids(const Batch& batch) {
  std::vector<std::string> ids;
  std::copy_if(batch.flights.begin(), batch.flights.end(), std::back_inserter(ids), logbook::is_flight_id);
  return ids;
}

std::vector<std::string> batch_shot_ids(const Batch& batch) {
  std::vector<std::string> ids;
  std::copy_if(batch.shots.begin(), batch.shots.end(), std::back_inserter(ids), text::all_digits);
  return ids;
}

app::Result<> save_batches(const std::filesystem::path& path, std::vector<Batch> batches) {
  const Batches file{std::move(batches)};
  if (const std::error_code ec = save_json(path, file)) {
    return app::Failure("couldn't note the import: " + ec.message());
  }
  return {};
}

std::string next_batch_id(std::span<const Batch> batches, double now_s) {
  const double ms = now_s * 1000;
  std::uint64_t id = 0;
  // Written as !(ms > 0) so that NaN lands here too. The literal below rounds to 2^64, so what
  // reaches the cast fits; casting NaN or an out-of-range double would be undefined.
  if (!(ms > 0)) {
    id = 0;
  } else if (ms >= 18446744073709551615.0) {
    id = std::numeric_limits<std::uint64_t>::max();
  } else {
    id = static_cast<std::uint64_t>(ms);
  }
  std::string text = std::to_string(id);
  // Each candidate is checked against the whole list: at 1.5 s, with "1500" and "1501" stored, the
  // id is "1502".
  while (std::any_of(batches.begin(), batches.end(), [&](const Batch& b) { return b.id == text; })) {
    text = std::to_string(++id);
  }
  return text;
}

bool remove_batch_record(std::vector<Batch>& batches, std::string_view id) {
  return std::erase_if(batches, [id](const Batch& b) { return b.id == id; }) > 0;
}

std::vector<BatchView> batch_views(std::span<const Batch> batches, std::span<const logbook::Entry> entries) {
  std::map<std::string_view, std::uint64_t, std::less<>> carried;
  for (const logbook::Entry& entry : entries) {
    if (entry.imported) ++carried[entry.imported->batch];
  }
  std::vector<BatchView> views;
  for (const Batch& batch : batches) {
    // An unfinished batch is one cut short or still running, so it gets no row.
    if (!batch.done) continue;
    const auto count = carried.find(batch.id);
    views.push_back({batch.id, batch.from, batch.file, batch.at, count == carried.end() ? 0 : count->second,
                     batch.shots.size(), batch.shotBytes});
  }
  // std::strong_order ranks NaN as well, so the comparison stays valid for lists that didn't come
  // from the parser. Batches with equal times keep their stored order.
  std::stable_sort(views.begin(), views.end(), [](const BatchView& a, const BatchView& b) {
    return std::strong_order(a.at, b.at) > 0;
  });
  return views;
}

}  // namespace tbn::transfer
