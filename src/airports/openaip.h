// openAIP's exports for the airport chart: per country four export files, kept in the openaip folder
// beside a small record of when the store was last asked, re-checked once a week with a conditional
// request and downloaded in ranged pieces of 2 MiB; and the last five countries loaded, converted,
// in memory. Nothing runs on its own: the first `airport_chart` is what first downloads anything.
//
// Locks are taken in one order: a country's lock, then an export's lock, then a request permit.
// Conversions run one at a time in the whole program, each export's bytes dropped once converted.
//
// Aeronautical data © openAIP (CC BY-NC 4.0).
#pragma once

#include <array>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "airports/openaip_chart.h"
#include "app/app.h"
#include "app/commands.h"
#include "core/record.h"
#include "core/sync.h"

namespace tbn::openaip {

inline constexpr std::uint64_t piece_bytes = 2'097'152;
inline constexpr std::uint64_t largest_export = 157'286'400;
inline constexpr double recheck_seconds = 604'800;

// What the folder remembers of one export.
struct Kept {
  double checked = 0;
  std::optional<std::string> etag;
  bool missing = false;

  friend bool operator==(const Kept&, const Kept&) = default;

  static constexpr auto describe() {
    return rec::record("Kept", rec::member("checked", &Kept::checked), rec::member("etag", &Kept::etag),
                       rec::member("missing", &Kept::missing));
  }
};

// The record in a .kept file; the default record (due at once) when it can't be read. An ETag that
// isn't visible ASCII is dropped, since it goes back out as a header.
Kept read_kept(std::string_view bytes);
// Written whole or not at all, as the export beside it; a failure is logged.
void write_kept(const std::filesystem::path& file, const Kept& kept);

// The number after the last "/" of a Content-Range value.
std::optional<std::uint64_t> content_range_total(std::string_view value);
// Visible ASCII and tabs: what may go into a header as it stands.
bool header_text(std::string_view value);

// The four export names of a country: airspaces, navaids, reporting points, airports.
std::array<std::string, 4> export_file_names(std::string_view country);

// The store's scheme and host: the build setting, unless the test harness moved it to a fake.
std::string openaip_url();
void set_openaip_url(std::string base);

// What `update_export` gives for one export.
struct NoExport {
  friend bool operator==(const NoExport&, const NoExport&) = default;
};
struct Failed {
  friend bool operator==(const Failed&, const Failed&) = default;
};
// The copy in the folder, read only when its turn to convert comes.
struct InFolder {
  std::filesystem::path path;
  friend bool operator==(const InFolder&, const InFolder&) = default;
};
using Update = std::variant<NoExport, Failed, std::string, InFolder>;

struct LoadedCountry {
  std::string country;
  std::chrono::steady_clock::time_point expires;
  bool with_airports = false;
  std::shared_ptr<const OpenAipData> data;
};

// The process-wide state: the loaded countries, the locks, the request permits.
class OpenAip {
 public:
  KeyedLocks locks;
  Semaphore permits{8};

  std::shared_ptr<const OpenAipData> find(std::string_view country, bool with_airports,
                                          std::chrono::steady_clock::time_point now);
  void store(LoadedCountry entry);
  std::vector<std::string> countries();

  // Held around reading and converting one export.
  std::mutex converting;

 private:
  std::mutex mutex_;
  std::vector<LoadedCountry> loaded_;
};

OpenAip& openaip_state(app::App& app);

boost::asio::awaitable<app::Result<app::JsonText>> airport_chart(app::App& app, std::string code);
boost::asio::awaitable<std::shared_ptr<const OpenAipData>> load_openaip(app::App& app, std::string country,
                                                                        std::size_t position);
boost::asio::awaitable<Update> update_export(app::App& app, std::string name);
// A piece's bytes, or its failure text.
boost::asio::awaitable<app::Result<std::string>> fetch_export(app::App& app, std::string url,
                                                              std::uint64_t first, std::uint64_t last,
                                                              std::optional<std::string> etag);

void register_openaip_commands(app::Commands& commands);

}  // namespace tbn::openaip
