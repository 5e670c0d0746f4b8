// Importing the flights the pilot ticked as one batch, with their pictures, all or nothing: the
// source is read again, every flight is checked against the preview, and a failure or a cancel takes
// out again whatever went in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "core/record.h"
#include "shots/shots.h"
#include "transfer/import_state.h"

namespace tbn::transfer {

inline constexpr std::uint64_t all_pictures_limit = 48ull << 30;

struct ImportResult {
  std::string batch;
  std::uint64_t flights = 0;
  std::uint64_t shots = 0;
  std::uint64_t shotBytes = 0;
  std::uint64_t missed = 0;
  static constexpr auto describe() {
    using namespace rec;
    return record("ImportResult", member("batch", &ImportResult::batch), member("flights", &ImportResult::flights),
                  member("shots", &ImportResult::shots), member("shotBytes", &ImportResult::shotBytes),
                  member("missed", &ImportResult::missed));
  }
};

// The picture's kind by its first bytes: "png", "jpg", "webp", "bmp", or empty.
std::string_view picture_type(std::string_view bytes);

// Blocking: the import of the kept preview's chosen rows, or the sentence why not. Progress goes to
// `emit`, else to every window.
app::Result<ImportResult> run_import(app::App& app, const std::string& token, std::vector<std::uint64_t> chosen,
                                     bool shots, ImportProgress::Emit emit = {});

// Takes the batch's flights and pictures out again and drops its record.
void roll_back_import(const Batch& batch, const std::vector<shots::Shot>& kept, const std::filesystem::path& path,
                      logbook::SharedLogbook& logbook, shots::Shots* shots);

}  // namespace tbn::transfer
