// Reading a picked source into the preview the pilot ticks flights in: duplicates of the logbook and
// of the file marked, flights held back with their reason, and the preview kept under a token for
// the import that follows.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

#include "app/app.h"
#include "app/commands.h"
#include "logbook/records_index.h"
#include "transfer/import_gather.h"

namespace tbn::transfer {

// Why a flight is held back: a status other than completed, or under half a minute in the air.
std::optional<std::string> held_reason(const FlightRecord& record);

// The picked path's last component, as text.
std::string picked_file_text(const std::filesystem::path& path);

// The preview's rows and counts as the page gets them, rows newest first.
nlohmann::ordered_json preview_view(const std::string& token, const std::string& file,
                                    const Gathered& gathered, std::span<const logbook::Entry> entries,
                                    double now);

// Blocking; the preview's JSON, kept in Imports under its token, or the sentence why not.
app::Result<nlohmann::ordered_json> read_import_source(app::App& app, const std::filesystem::path& path);

}  // namespace tbn::transfer
