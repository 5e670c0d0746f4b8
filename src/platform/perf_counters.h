// What the program and the whole machine cost, read from /proc and /sys: processor time of the
// program and its WebKit helpers against the machine's, memory, and graphics from the DRM clients'
// fdinfo and amdgpu's sysfs. Every reader takes its root folder, so fixture trees drive it, and reads
// each file under a byte cap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tbn::platform {

// Where the system's files are: the real ones, or a fixture tree standing for them.
struct SystemRoots {
  std::filesystem::path proc = "/proc";
  std::filesystem::path sys = "/sys";
};

// The file's first `most` bytes, or none when it can't be opened or read. What lies past the cap is
// left unread: readers use whole lines only.
std::optional<std::string> read_capped(const std::filesystem::path& path, std::size_t most);

// Shared by the readers of system files.
// Blanks, tabs and line ends trimmed from both ends.
std::string_view trim_blanks(std::string_view text);
// Calls `take(line)` for each whole line until it answers false; a cut last line is left out.
void each_line(std::string_view text, const std::function<bool(std::string_view)>& take);
// The file's first line, trimmed; none when it can't be read.
std::optional<std::string> first_line(const std::filesystem::path& path);
// The entries of `folder` named `prefix` followed by a number, in the order of their numbers; a
// folder's first 65536 entries are looked at.
std::vector<std::filesystem::path> numbered_entries(const std::filesystem::path& folder,
                                                    std::string_view prefix);

// Rounds half away from zero to a multiple of `grain`.
double round_to(double value, double grain);
// The same as a whole number; a negative result is 0.
std::uint64_t round_whole(double value, double grain);

// /proc/<pid>/stat: times in clock ticks, the start in ticks since boot.
struct ProcStat {
  std::int32_t pid = 0;
  std::string comm;
  std::int32_t parent = 0;
  std::uint64_t cpu_ticks = 0;  // utime + stime
  std::uint64_t start_ticks = 0;
};
std::optional<ProcStat> parse_proc_stat(std::string_view text);
// smaps_rollup's Private_Clean + Private_Dirty, in bytes.
std::optional<std::uint64_t> parse_private_bytes(std::string_view text);
struct MemInfo {
  std::uint64_t total = 0;      // bytes
  std::uint64_t available = 0;  // bytes
};
std::optional<MemInfo> parse_meminfo(std::string_view text);
// The "cpu" line of /proc/stat, in ticks; iowait counts idle.
struct CpuTimes {
  std::uint64_t idle = 0;
  std::uint64_t all = 0;
};
std::optional<CpuTimes> parse_cpu_times(std::string_view text);
// /proc/uptime's first figure, seconds.
std::optional<double> parse_uptime(std::string_view text);
// How many processors a list such as "0-3,6" names; none when it doesn't read as one.
std::optional<std::uint32_t> parse_cpu_list(std::string_view text);
// The DRM cards (card0, card1, ...) with a PCI device, at most 16, in the order of their numbers:
// the adapter's PCI address, lower case, and its device folder.
struct DrmCard {
  std::string address;
  std::filesystem::path device;
};
std::vector<DrmCard> drm_cards(const std::filesystem::path& sys);
// A PCI address as uevent's PCI_SLOT_NAME gives it, lower case; none without one.
std::optional<std::string> parse_pci_slot(std::string_view uevent);

// One DRM client as one of its file descriptors' fdinfo shows it.
struct DrmClient {
  std::string pdev;  // the adapter's PCI address, lower case
  std::string client;
  std::map<std::string, std::uint64_t> engine_ns;
  std::optional<std::uint64_t> vram_bytes;
};
std::optional<DrmClient> parse_drm_fdinfo(std::string_view text);

// Figures of one reading, on the grains the report uses.
struct CpuFigures {
  double tbn = 0, other = 0, total = 0;  // percent of the whole machine
};
struct MemoryFigures {
  std::uint64_t total_mb = 0, free_mb = 0;
  std::optional<std::uint64_t> tbn_mb, other_mb;
};
struct GpuFigures {
  double tbn = 0;
  std::optional<double> total;
  std::optional<std::uint64_t> tbn_vram_mb, vram_mb;
};
struct LoadFigures {
  std::optional<CpuFigures> cpu;
  std::optional<MemoryFigures> memory;
  std::optional<GpuFigures> gpu;
  std::uint32_t processes = 0;
};

// The processor shares from the program's ticks over the machine's capacity in the same time, and
// the machine's busy share when known: the program's at most 100, the total at least the program's.
CpuFigures cpu_shares(double program_ticks, double capacity_ticks, std::optional<double> busy);

// What the program's processes do on one adapter.
struct AdapterUse {
  std::uint64_t own_bytes = 0;
  double own_use = 0;  // percent, added up over the processes' engines
};
// The adapter the program uses: the one with the most own memory, then the most own use; else the one
// kept from before; else the busiest; none without adapters.
std::optional<std::string> choose_adapter(const std::map<std::string, AdapterUse>& adapters,
                                          const std::optional<std::string>& kept);

// Window flags of a reading: a window opening or closing makes the process tree be walked again.
inline constexpr unsigned kPanelOpen = 1;
inline constexpr unsigned kSummaryOpen = 2;
// The program's own processes measured at most.
inline constexpr std::size_t kMostOwnProcesses = 64;

// One measuring object per sampler; used by one thread. Opening takes a priming reading whose
// figures are dropped, so that the first real one has a previous one.
class PerfCounters {
 public:
  PerfCounters(SystemRoots roots, std::int32_t own_pid);
  LoadFigures read(unsigned window_flags);
  // The adapter (its PCI address) the program's processes were last seen using.
  const std::optional<std::string>& program_adapter() const { return program_adapter_; }
  // The adapters that report their video memory, as the last reading with graphics figures found.
  const std::set<std::string>& known_adapters() const { return known_adapters_; }

 private:
  struct Own {
    ProcStat stat;
    std::optional<std::uint64_t> private_bytes;
  };
  struct Walked {
    std::int32_t pid;
    std::uint64_t start;
  };
  std::optional<Own> process_figures(std::int32_t pid) const;
  std::vector<Own> own_processes(unsigned window_flags);
  std::vector<Own> walk();
  std::optional<CpuFigures> cpu_figures(const std::vector<Own>& own, double elapsed);
  std::optional<MemoryFigures> memory_figures(const std::vector<Own>& own) const;
  std::optional<GpuFigures> gpu_figures(const std::vector<Own>& own, double elapsed);

  SystemRoots roots_;
  std::int32_t own_pid_;
  std::uint32_t processors_ = 1;
  double ticks_per_second_;
  std::optional<double> previous_uptime_;
  std::optional<CpuTimes> system_times_;
  std::vector<Walked> walked_;
  unsigned walked_flags_ = 0;
  unsigned since_walk_ = 10;
  std::map<std::int32_t, std::pair<std::uint64_t, std::uint64_t>> previous_cpu_;  // pid: start, CPU ticks
  std::map<std::string, std::uint64_t> previous_engine_ns_;  // per adapter, client and engine
  std::optional<std::string> program_adapter_;
  std::set<std::string> known_adapters_;
};

// The program's own process id.
std::int32_t current_process_id();

// Puts the calling thread at the lowest priority (nice 19); false when the system refused.
bool lower_thread_priority();

}  // namespace tbn::platform
