// An airport's instrument procedures, kept on the site as charts: the reads every airport panel
// makes, the moderators' changes, and the upload of an ARINC 424 file for the site to read. Nothing
// is kept here and nothing about who may change a chart is decided here: the site answers that from
// the pilot's token, and its answers go back to the page as they came.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/commands.h"
#include "net/http.h"

namespace tbn::procedures {

inline constexpr std::string_view kNotAChart = "That isn't a chart";
inline constexpr std::string_view kNotACode = "That isn't an airport's code";
inline constexpr std::size_t kMaxProcedureFileBytes = 4 * 1024 * 1024;

// The code trimmed and upper-cased as a page sends it, when it is 3 to 8 ASCII letters and digits
// and the chart id, when there is one, 2 to 24 ASCII letters, digits and "-" as given; else
// "That isn't a chart".
app::Result<std::string> check_chart_ids(std::string_view code, std::optional<std::string_view> id = {});

// GET of the site's path through site_json: the answer's body, or the site's refusal as a sentence.
boost::asio::awaitable<app::Result<app::JsonText>> site_get(app::App& app, std::string path);

// A change sent through site_send. 200 to 299, 400 and 409 answer the site's object (an empty one
// for any other body) with "status" set to the status; any other status is refused with the site's
// sentence for it.
boost::asio::awaitable<app::Result<app::JsonText>> send_chart_change(app::App& app, http::Request request);

// The picked file's bytes when it is a regular file of at most 4 MiB that holds no zero byte.
app::Result<std::string> read_procedure_file(const std::filesystem::path& path);

boost::asio::awaitable<app::Result<app::JsonText>> airport_procedures(app::App& app, std::string code);
boost::asio::awaitable<app::Result<app::JsonText>> airport_procedure(app::App& app, std::string code,
                                                                     std::string id);
boost::asio::awaitable<app::Result<app::JsonText>> airport_fixes(app::App& app, std::string code);

void register_procedure_commands(app::Commands& commands);

}  // namespace tbn::procedures
