// From a picked source to the preview's candidate flights: which entries are read, the fleet the
// aircraft lists give, the records of every flight file, the pictures tied to their flights and the
// airports each flight's two ends resolve to. Also the progress events reading and importing send.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "airports/airports.h"
#include "app/commands.h"
#include "core/clock.h"
#include "transfer/export_entries.h"
#include "transfer/import_helpers.h"
#include "transfer/import_source.h"

namespace tbn::transfer {

inline constexpr std::size_t candidate_limit = 20000;
inline constexpr std::uint64_t record_bytes_limit = 8ull << 30;
inline constexpr std::size_t kept_reasons = 12;

// "import-progress" at most every 150 ms, the first event and the last of a run always.
class ImportProgress {
 public:
  using Emit = std::function<void(std::string_view event, std::string payload)>;
  ImportProgress(std::string stage, std::string file, const Clock& clock, Emit emit)
      : stage_(std::move(stage)), file_(std::move(file)), clock_(clock), emit_(std::move(emit)) {}
  void report(std::uint64_t done, std::uint64_t total);
  const std::string& file() const { return file_; }

 private:
  std::string stage_;
  std::string file_;
  const Clock& clock_;
  Emit emit_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

struct Gathered {
  std::vector<Candidate> candidates;
  std::vector<std::string> whys;
  std::uint64_t unread = 0;
  std::vector<std::string> notes;
  std::vector<SourceEntry> entries;
  std::uint64_t unowned = 0;
  std::uint64_t grounded = 0;
  std::optional<std::string> source;
};

// Counts one more unreadable record and keeps its reason while there is room and it is new.
void note_unread(Gathered& gathered, std::string reason);

// Whether the entry's own name says it is a logbook ("flight" or "logbook" in it).
bool names_logbook_file(std::string_view name);

using CodeTable = std::map<std::string, airports::AirportFacts, std::less<>>;
using IataTable = std::map<std::string, airports::Place, std::less<>>;
using NearestAirport = std::function<std::optional<airports::Place>(double latitude, double longitude)>;

std::optional<airports::Place> resolve_end_place(const CodeTable& codes, const IataTable& iata,
                                                 const RecordAirport& end, const NearestAirport& nearest);

// Each candidate's departure and arrival from the embedded airport tables, two passes for all.
void resolve_places(std::vector<Candidate>& candidates);

// Ties each picture entry to the first candidate that claims it (by reference, else by the flight's
// id, else by a web link's file name) and answers how many no candidate claims. The references, names
// and ids are indexed once, so the work grows with pictures plus references, not their product.
std::uint64_t tie_pictures(std::vector<Candidate>& candidates, std::span<const SourceEntry> entries,
                           std::span<const ExportFileKind> kinds);

// How many of each candidate's references are web links or name no picture of the source.
void count_links(std::vector<Candidate>& candidates, std::span<const SourceEntry> entries,
                 std::span<const ExportFileKind> kinds);

// The fleet of the source's aircraft lists, later lists winning. Their bytes go into `read_bytes`,
// which may not pass 8 GiB, and a cancel is looked for before each list; a list that can't be read
// is passed over.
app::Result<FleetMap> read_fleet(const PickedSource& source, std::span<const ExportFileKind> kinds,
                                 const std::atomic<bool>& cancel, std::uint64_t& read_bytes);

// "there's more in it than an export would have (8.0 GB)" once `read_bytes` passes 8 GiB.
std::optional<std::string> over_record_limit(std::uint64_t read_bytes);

std::vector<ExportFileKind> classify_entries(const PickedSource& source);

app::Result<Gathered> gather_candidates(const PickedSource& source, ImportProgress& progress,
                                        const std::atomic<bool>& cancel, double now);

}  // namespace tbn::transfer
