/*
 * Turns procfs and sysfs text into processor, memory and graphics figures for a process tree and
 * its machine. The free functions parse text and answer none when it is malformed; PerfCounters
 * feeds them and keeps the counters of the reading before. A reading first settles the list of
 * processes, then passes that one list to the three figure methods, which work on differences from
 * the stored counters. Each method stores its new counters even when it has no figures to give,
 * and the uptime is replaced last because the processor figures still need the old one.
 */
#include "platform/perf_counters.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <deque>
#include <utility>

namespace tbn::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kStatCap = 2048;
constexpr std::size_t kSmapsCap = 8192;
constexpr std::size_t kMeminfoCap = 16384;
constexpr std::size_t kSystemStatCap = 4096;  // the "cpu" line comes first
constexpr std::size_t kSmallCap = 512;
constexpr std::size_t kFdinfoCap = 8192;
// Bounds on what a reading walks, whatever the system holds.
constexpr std::size_t kMostListed = 65536;
constexpr std::size_t kMostFds = 1024;
constexpr std::size_t kMostCards = 16;
constexpr double kMiB = 1024.0 * 1024.0;

// WebKit's helper processes as the kernel names them (cut to 15 bytes), and the sandbox's launcher
// that stands between them and the program.
constexpr std::string_view kHelpers[] = {"WebKitWebProces", "WebKitNetworkPr", "WebKitGPUProces"};
constexpr std::string_view kSandbox = "bwrap";

// The launcher counts as a helper here so that walk() can reach the processes below it; walk()
// itself leaves it out of the measured list.
bool is_helper(std::string_view comm) {
  return std::find(std::begin(kHelpers), std::end(kHelpers), comm) != std::end(kHelpers) || comm == kSandbox;
}

template <class T>
std::optional<T> number(std::string_view text) {
  // The whole text has to be the number: "12" reads as 12, while "12 kB", " 12", "+12", an empty
  // text and a value too large for T give none.
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The pieces are views into `text`, so they must not outlive it. Runs of blanks count as one
// separator and never make an empty word.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < text.size()) {
    at = text.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) break;
    const auto end = std::min(text.find_first_of(" \t", at), text.size());
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

// Calls `take(key, value)` for each whole "key: value" line.
template <class Take>
void each_field(std::string_view text, Take take) {
  each_line(text, [&](std::string_view line) {
    // Only the first colon separates, so a value may hold more of them: "drm-pdev: 0000:03:00.0"
    // gives the value "0000:03:00.0".
    const auto colon = line.find(':');
    if (colon != std::string_view::npos)
      take(trim_blanks(line.substr(0, colon)), trim_blanks(line.substr(colon + 1)));
    return true;
  });
}

// "123 kB", "123 KiB", "5 MiB" or plain bytes.
std::optional<std::uint64_t> sized(std::string_view value) {
  const auto parts = words(value);
  if (parts.empty() || parts.size() > 2) return std::nullopt;
  auto amount = number<std::uint64_t>(parts[0]);
  if (!amount) return std::nullopt;
  std::uint64_t unit = 1;
  if (parts.size() == 2) {
    if (parts[1] == "kB" || parts[1] == "KiB") {
      unit = 1024;
    } else if (parts[1] == "MiB") {
      unit = 1024 * 1024;
    } else {
      return std::nullopt;
    }
  }
  // Checked by division, before the product could wrap: with MiB, amounts above 2^44 - 1 are
  // refused.
  if (*amount > UINT64_MAX / unit) return std::nullopt;
  return *amount * unit;
}

}  // namespace

std::string_view trim_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void each_line(std::string_view text, const std::function<bool(std::string_view)>& take) {
  std::size_t at = 0;
  while (at < text.size()) {
    // A text without a final line end stops here, so a line cut by a byte cap never reaches `take`
    // as a shorter but plausible figure.
    const auto end = text.find('\n', at);
    if (end == std::string_view::npos || !take(text.substr(at, end - at))) break;
    at = end + 1;
  }
}

std::optional<std::string> first_line(const fs::path& path) {
  auto text = read_capped(path, kSmallCap);
  if (!text) return std::nullopt;
  // Unlike each_line, this takes a line without a line end: find then gives npos and substr keeps
  // the whole text. An empty file gives an empty string, not none.
  return std::string(trim_blanks(text->substr(0, text->find('\n'))));
}

std::vector<fs::path> numbered_entries(const fs::path& folder, std::string_view prefix) {
  std::vector<std::pair<std::uint32_t, fs::path>> numbered;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  std::size_t seen = 0;
  for (; !error && it != fs::directory_iterator() && seen < kMostListed; it.increment(error), ++seen) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    // The rest of the name must be all number, so "card1" is kept and "card1-DP-1" dropped.
    // Sorting by that number puts card2 before card10, which sorting by name would not.
    if (auto n = number<std::uint32_t>(std::string_view(name).substr(prefix.size())))
      numbered.emplace_back(*n, it->path());
  }
  std::sort(numbered.begin(), numbered.end());
  std::vector<fs::path> paths;
  for (auto& entry : numbered) paths.push_back(std::move(entry.second));
  return paths;
}

std::optional<std::string> read_capped(const fs::path& path, std::size_t most) {
  // Not blocking, so that a FIFO standing where a file should be can't hold the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes(most, '\0');
  std::size_t length = 0;
  bool failed = false;
  // One read may return less than was asked, so it goes on until the end of the file, the cap or
  // an error. After an error the bytes already read are dropped too, so that a partial text can't
  // pass for the whole.
  while (length < most) {
    const ssize_t got = ::read(fd, bytes.data() + length, most - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (failed) return std::nullopt;
  bytes.resize(length);
  return bytes;
}

double round_to(double value, double grain) {
  return std::round(value / grain) * grain;
}

std::uint64_t round_whole(double value, double grain) {
  const double rounded = round_to(value, grain);
  // Written as a negation so that NaN also becomes 0.
  if (!(rounded > 0)) return 0;
  // 1.8e19 lies just below 2^64, so the cast below never meets a value out of its range, which
  // would be undefined behaviour.
  if (rounded >= 1.8e19) return UINT64_MAX;
  return static_cast<std::uint64_t>(rounded);
}

std::optional<ProcStat> parse_proc_stat(std::string_view text) {
  // The name may itself hold blanks and parentheses, so it runs from the first "(" to the last
  // ")": "7 (a) b) S 1" gives "a) b". Splitting the whole line into words would shift the fields
  // after it.
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  ProcStat stat;
  auto pid = number<std::int32_t>(trim_blanks(text.substr(0, open)));
  if (!pid) return std::nullopt;
  stat.pid = *pid;
  stat.comm = std::string(text.substr(open + 1, close - open - 1));
  // The list starts at field 3, so field n stands at index n - 3: the start, field 22, is at 19,
  // and at least 20 words are needed.
  const auto fields = words(trim_blanks(text.substr(close + 1)));
  // From the state (field 3): the parent is field 4, utime and stime 14 and 15, the start 22.
  if (fields.size() < 20) return std::nullopt;
  auto parent = number<std::int32_t>(fields[1]);
  auto utime = number<std::uint64_t>(fields[11]);
  auto stime = number<std::uint64_t>(fields[12]);
  auto start = number<std::uint64_t>(fields[19]);
  if (!parent || !utime || !stime || !start || *utime > UINT64_MAX - *stime) return std::nullopt;
  stat.parent = *parent;
  stat.cpu_ticks = *utime + *stime;
  stat.start_ticks = *start;
  return stat;
}

std::optional<std::uint64_t> parse_private_bytes(std::string_view text) {
  std::optional<std::uint64_t> clean, dirty;
  each_field(text, [&](std::string_view key, std::string_view value) {
    if (key == "Private_Clean") clean = sized(value);
    if (key == "Private_Dirty") dirty = sized(value);
  });
  // Both figures are needed: with one missing or unreadable, the other alone would understate the
  // process.
  if (!clean || !dirty || *clean > UINT64_MAX - *dirty) return std::nullopt;
  return *clean + *dirty;
}

std::optional<MemInfo> parse_meminfo(std::string_view text) {
  std::optional<std::uint64_t> total, available;
  each_field(text, [&](std::string_view key, std::string_view value) {
    if (key == "MemTotal") total = sized(value);
    if (key == "MemAvailable") available = sized(value);
  });
  if (!total || !available) return std::nullopt;
  return MemInfo{*total, *available};
}

std::optional<CpuTimes> parse_cpu_times(std::string_view text) {
  const auto end = text.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const auto fields = words(text.substr(0, end));
  // cpu user nice system idle iowait irq softirq steal (guest times are inside user's already)
  if (fields.size() < 9 || fields[0] != "cpu") return std::nullopt;
  CpuTimes times;
  for (std::size_t i = 1; i <= 8; ++i) {
    auto value = number<std::uint64_t>(fields[i]);
    // A sixteenth of the range for each of the eight values keeps their sum from overflowing.
    if (!value || *value > UINT64_MAX / 16) return std::nullopt;
    times.all += *value;
    // Fields 4 and 5 are idle and iowait. For "cpu 10 0 5 80 5 0 0 0", all is 100 and idle is 85.
    if (i == 4 || i == 5) times.idle += *value;
  }
  return times;
}

std::optional<double> parse_uptime(std::string_view text) {
  const auto fields = words(text.substr(0, text.find('\n')));
  if (fields.empty()) return std::nullopt;
  double seconds = 0;
  const auto [end, error] = std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), seconds);
  // from_chars also accepts "inf" and "nan", which would spoil every elapsed time worked out from
  // them.
  if (error != std::errc() || end != fields[0].data() + fields[0].size() || !std::isfinite(seconds) ||
      seconds < 0)
    return std::nullopt;
  return seconds;
}

std::optional<std::uint32_t> parse_cpu_list(std::string_view text) {
  text = trim_blanks(text);
  if (text.empty()) return std::nullopt;
  std::uint64_t count = 0;
  std::size_t at = 0;
  // With `<=`, a trailing comma leads to one more, empty piece, which is refused. After a proper
  // last piece `at` is size + 1 and the loop ends. "0-3,6" counts 4 + 1 = 5.
  while (at <= text.size()) {
    const auto end = std::min(text.find(',', at), text.size());
    const auto piece = text.substr(at, end - at);
    const auto dash = piece.find('-');
    auto first = number<std::uint32_t>(piece.substr(0, dash));
    auto last = dash == std::string_view::npos ? first : number<std::uint32_t>(piece.substr(dash + 1));
    if (!first || !last || *last < *first) return std::nullopt;
    // Widened before adding 1, as the range 0-4294967295 would wrap to 0 in 32 bits.
    count += std::uint64_t{*last} - *first + 1;
    if (count > UINT32_MAX) return std::nullopt;
    at = end + 1;
  }
  return static_cast<std::uint32_t>(count);
}

// Splits the lines itself instead of using each_line, so a last line without a line end still
// counts. A malformed address fails the whole text.
std::optional<std::string> parse_pci_slot(std::string_view uevent) {
  std::optional<std::string> slot;
  std::size_t at = 0;
  while (at < uevent.size()) {
    const auto end = std::min(uevent.find('\n', at), uevent.size());
    const auto line = uevent.substr(at, end - at);
    at = end + 1;
    constexpr std::string_view kKey = "PCI_SLOT_NAME=";
    if (!line.starts_with(kKey)) continue;
    std::string value(trim_blanks(line.substr(kKey.size())));
    if (value.empty() || value.size() > 32) return std::nullopt;
    for (char& c : value) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return std::nullopt;
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    slot = std::move(value);
  }
  return slot;
}

std::vector<DrmCard> drm_cards(const fs::path& sys) {
  std::vector<DrmCard> cards;
  for (const fs::path& path : numbered_entries(sys / "class" / "drm", "card")) {
    if (cards.size() == kMostCards) break;
    const auto uevent = read_capped(path / "device" / "uevent", kSmallCap * 8);
    auto address = uevent ? parse_pci_slot(*uevent) : std::nullopt;
    if (!address) continue;
    // Cards that share a PCI address are one adapter; the card with the lowest number stands for
    // it.
    const bool again =
        std::any_of(cards.begin(), cards.end(), [&](const DrmCard& c) { return c.address == *address; });
    if (!again) cards.push_back({std::move(*address), path / "device"});
  }
  return cards;
}

CpuFigures cpu_shares(double program_ticks, double capacity_ticks, std::optional<double> busy) {
  // With 40 program ticks of 800 the share is 5; a busy share of 20 then leaves 15 for the others.
  // A busy share of 3 is raised to 5, leaving 0.
  const double tbn = capacity_ticks > 0 ? std::min(program_ticks / capacity_ticks * 100.0, 100.0) : 0.0;
  // No utility counter here: the system times stand for the total, else the program's share.
  const double total = std::clamp(busy.value_or(tbn), tbn, 100.0);
  return CpuFigures{round_to(tbn, 0.01), round_to(std::max(total - tbn, 0.0), 0.1), round_to(total, 0.1)};
}

std::optional<std::string> choose_adapter(const std::map<std::string, AdapterUse>& adapters,
                                          const std::optional<std::string>& kept) {
  std::optional<std::string> chosen;
  std::pair<std::uint64_t, double> best{0, 0.0};
  for (const auto& [adapter, use] : adapters) {
    // An adapter with neither memory nor use says nothing about where the program runs, so an idle
    // reading falls back to the kept one.
    if (use.own_bytes == 0 && !(use.own_use > 0)) continue;
    const std::pair<std::uint64_t, double> figures{use.own_bytes, use.own_use};
    // The pair compares memory first, and use only when the memory is equal. On a full tie the
    // adapter met first stays, the lowest address in the map's order.
    if (!chosen || figures > best) {
      chosen = adapter;
      best = figures;
    }
  }
  if (chosen || kept) return chosen ? chosen : kept;
  // Reached only when no adapter shows own memory or use above zero and none was kept. Among equal
  // uses the lowest address wins.
  std::optional<double> most;
  for (const auto& [adapter, use] : adapters) {
    if (!most || use.own_use > *most) {
      chosen = adapter;
      most = use.own_use;
    }
  }
  return chosen;
}

std::optional<DrmClient> parse_drm_fdinfo(std::string_view text) {
  DrmClient client;
  bool vram_seen = false;
  each_field(text, [&](std::string_view key, std::string_view value) {
    constexpr std::string_view kEngine = "drm-engine-";
    if (key == "drm-pdev") {
      client.pdev.clear();
      // Lower case, to match the addresses of parse_pci_slot, with which gpu_figures compares this
      // one.
      for (char c : value) client.pdev += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (key == "drm-client-id") {
      client.client = std::string(value);
    } else if (key == "drm-memory-vram") {
      client.vram_bytes = sized(value);
      vram_seen = true;
    } else if (key.starts_with(kEngine) && !key.starts_with("drm-engine-capacity-")) {
      const auto parts = words(value);
      if (parts.size() == 2 && parts[1] == "ns") {
        if (auto ns = number<std::uint64_t>(parts[0]))
          client.engine_ns[std::string(key.substr(kEngine.size()))] = *ns;
      }
    }
  });
  if (client.pdev.empty() || client.client.empty() || client.pdev.size() > 64 || client.client.size() > 32)
    return std::nullopt;
  // A missing memory line is fine, but one that can't be read refuses the whole client, so its
  // memory isn't silently counted as none.
  if (vram_seen && !client.vram_bytes) return std::nullopt;
  return client;
}

PerfCounters::PerfCounters(SystemRoots roots, std::int32_t own_pid)
    : roots_(std::move(roots)),
      own_pid_(own_pid),
      ticks_per_second_(static_cast<double>(::sysconf(_SC_CLK_TCK))) {
  // sysconf gives -1 when it can't tell, and the rate is used as a factor in the capacity.
  if (ticks_per_second_ <= 0) ticks_per_second_ = 100;
  if (auto online = first_line(roots_.sys / "devices" / "system" / "cpu" / "online")) {
    if (auto count = parse_cpu_list(*online); count && *count > 0) processors_ = *count;
  }
  // The tick rate and the processor count must be set before this, as the reading uses both.
  read(0);
}

std::optional<PerfCounters::Own> PerfCounters::process_figures(std::int32_t pid) const {
  const fs::path folder = roots_.proc / std::to_string(pid);
  const auto text = read_capped(folder / "stat", kStatCap);
  auto stat = text ? parse_proc_stat(*text) : std::nullopt;
  // The number inside the file must agree with the folder's, or the figures would be booked to
  // another process.
  if (!stat || stat->pid != pid) return std::nullopt;
  Own own{std::move(*stat), std::nullopt};
  // Without a readable rollup the process still counts for processor time; memory_figures then
  // leaves the program's memory out.
  if (auto smaps = read_capped(folder / "smaps_rollup", kSmapsCap))
    own.private_bytes = parse_private_bytes(*smaps);
  return own;
}

// Works in two passes: the first lists the helpers under their parents' ids, the second goes down
// from the program's own process. Helpers that belong to another program are listed too but never
// reached.
std::vector<PerfCounters::Own> PerfCounters::walk() {
  std::map<std::int32_t, std::vector<std::int32_t>> children;
  std::error_code error;
  fs::directory_iterator it(roots_.proc, error);
  std::size_t listed = 0;
  for (; !error && it != fs::directory_iterator() && listed < kMostListed; it.increment(error), ++listed) {
    const auto pid = number<std::int32_t>(it->path().filename().string());
    if (!pid || *pid == 0) continue;
    const auto text = read_capped(it->path() / "stat", kStatCap);
    const auto stat = text ? parse_proc_stat(*text) : std::nullopt;
    if (!stat || stat->pid != *pid || stat->parent == *pid || !is_helper(stat->comm)) continue;
    children[stat->parent].push_back(*pid);
  }
  // Directory order isn't fixed; sorting makes the result, and what the cap on processes cuts off,
  // repeatable.
  for (auto& [parent, list] : children) std::sort(list.begin(), list.end());

  std::vector<Own> measured;
  std::set<std::int32_t> met;
  std::deque<std::pair<std::int32_t, std::uint64_t>> queue{{own_pid_, 0}};
  while (!queue.empty()) {
    const auto [pid, parent_start] = queue.front();
    queue.pop_front();
    // Parents are read one after another while processes come and go, so the links could form a
    // loop; `met` visits each id once.
    if (measured.size() >= kMostOwnProcesses || !met.insert(pid).second) continue;
    auto own = process_figures(pid);
    // A child can't be older than its parent. An earlier start means that an id was reused between
    // the two passes.
    if (!own || own->stat.start_ticks < parent_start) continue;
    // Copied first, because `own` may be moved from on the next line and the children still need
    // its start.
    const std::uint64_t start = own->stat.start_ticks;
    // The sandbox's launcher is passed through: its helpers count, it doesn't.
    if (pid == own_pid_ || own->stat.comm != kSandbox) measured.push_back(std::move(*own));
    if (auto found = children.find(pid); found != children.end()) {
      for (std::int32_t child : found->second) queue.emplace_back(child, start);
    }
  }
  return measured;
}

std::vector<PerfCounters::Own> PerfCounters::own_processes(unsigned window_flags) {
  // A full walk reads the stat of every listed process, so a known list is used for up to nine
  // readings after a walk, and the tenth walks again. A list of only the program itself is never
  // reused, so new helpers are found at the next reading.
  if (since_walk_ < 9 && window_flags == walked_flags_ && walked_.size() >= 2) {
    std::vector<Own> again;
    for (const Walked& w : walked_) {
      auto own = process_figures(w.pid);
      // A process that ended, or whose id now belongs to another, leaves `again` short and so
      // forces a new walk.
      if (!own || own->stat.start_ticks != w.start) break;
      again.push_back(std::move(*own));
    }
    if (again.size() == walked_.size()) {
      ++since_walk_;
      return again;
    }
  }
  auto measured = walk();
  walked_.clear();
  for (const Own& own : measured) walked_.push_back({own.stat.pid, own.stat.start_ticks});
  walked_flags_ = window_flags;
  since_walk_ = 0;
  return measured;
}

std::optional<CpuFigures> PerfCounters::cpu_figures(const std::vector<Own>& own, double elapsed) {
  std::uint64_t program = 0;
  std::map<std::int32_t, std::pair<std::uint64_t, std::uint64_t>> now;
  for (const Own& o : own) {
    const auto& s = o.stat;
    const auto before = previous_cpu_.find(s.pid);
    // The start time guards against a reused id. A known process adds its growth; a new one adds
    // all its ticks if it started after the last reading. With that reading at 100 s and 100 ticks
    // a second, a start at 10050 with 30 ticks adds 30, while an unknown process started at 9000
    // adds nothing, as its ticks can't be placed in this interval.
    if (before != previous_cpu_.end() && before->second.first == s.start_ticks) {
      program += s.cpu_ticks > before->second.second ? s.cpu_ticks - before->second.second : 0;
    } else if (previous_uptime_ &&
               static_cast<double>(s.start_ticks) >= *previous_uptime_ * ticks_per_second_) {
      program += s.cpu_ticks;
    }
    now[s.pid] = {s.start_ticks, s.cpu_ticks};
  }
  // Replaced as a whole, so processes that ended drop out.
  previous_cpu_ = std::move(now);

  std::optional<double> busy;
  const auto text = read_capped(roots_.proc / "stat", kSystemStatCap);
  const auto times = text ? parse_cpu_times(*text) : std::nullopt;
  // The counters must have moved forward, or the unsigned differences would wrap. If all grew by
  // 800 and idle by 600, the machine was 25 percent busy.
  if (times && system_times_ && times->all > system_times_->all && times->idle >= system_times_->idle) {
    const double all = static_cast<double>(times->all - system_times_->all);
    const double idle = static_cast<double>(times->idle - system_times_->idle);
    busy = std::clamp((all - idle) / all * 100.0, 0.0, 100.0);
  }
  system_times_ = times;

  // Comes after the counters are stored, so the priming reading leaves a base for the next one
  // although it gives no figures.
  if (!previous_uptime_ || !(elapsed > 0)) return std::nullopt;
  // Capacity is the ticks all processors could spend: 8 of them over 2 s at 100 ticks a second
  // make 1600.
  return cpu_shares(static_cast<double>(program), processors_ * elapsed * ticks_per_second_, busy);
}

std::optional<MemoryFigures> PerfCounters::memory_figures(const std::vector<Own>& own) const {
  const auto text = read_capped(roots_.proc / "meminfo", kMeminfoCap);
  const auto info = text ? parse_meminfo(*text) : std::nullopt;
  if (!info) return std::nullopt;
  MemoryFigures memory;
  memory.total_mb = round_whole(static_cast<double>(info->total) / kMiB, 100);
  memory.free_mb = round_whole(static_cast<double>(info->available) / kMiB, 50);
  std::uint64_t sum = 0;
  for (const Own& o : own) {
    // One process of unknown memory would make the sum too low, so only the machine's own figures
    // are returned.
    if (!o.private_bytes) return memory;
    sum += *o.private_bytes;
  }
  const std::uint64_t used = info->total > info->available ? info->total - info->available : 0;
  memory.tbn_mb = round_whole(static_cast<double>(sum) / kMiB, 1);
  // What is in use less the program's part: 6000 MiB used and 500 own leave 5500. The two readings
  // aren't of one moment, so a sum above the used memory gives 0 instead of wrapping.
  memory.other_mb = round_whole(static_cast<double>(used > sum ? used - sum : 0) / kMiB, 50);
  return memory;
}

std::optional<GpuFigures> PerfCounters::gpu_figures(const std::vector<Own>& own, double elapsed) {
  struct Engine {
    std::int32_t pid;
    std::string adapter, engine;
    double use;
  };
  struct Memory {
    std::int32_t pid;
    std::string adapter;
    std::uint64_t bytes;
  };
  std::vector<Engine> engines;
  std::vector<Memory> memories;
  // Shared by all processes in the list, so a client open in two of them is booked to the first.
  std::set<std::string> clients;
  std::map<std::string, std::uint64_t> engine_ns;
  const double elapsed_ns = elapsed * 1e9;
  for (const Own& o : own) {
    const fs::path folder = roots_.proc / std::to_string(o.stat.pid);
    std::error_code error;
    fs::directory_iterator it(folder / "fdinfo", error);
    std::size_t seen = 0;
    for (; !error && it != fs::directory_iterator() && seen < kMostFds; it.increment(error), ++seen) {
      const std::string fd = it->path().filename().string();
      // Only descriptors of DRM devices carry figures; where the link can be read, it says so.
      std::error_code link_error;
      const auto target = fs::read_symlink(folder / "fd" / fd, link_error);
      if (!link_error && !target.string().starts_with("/dev/dri/")) continue;
      const auto text = read_capped(it->path(), kFdinfoCap);
      auto client = text ? parse_drm_fdinfo(*text) : std::nullopt;
      // One client shows in every descriptor that shares it; it counts once.
      if (!client || !clients.insert(client->pdev + "/" + client->client).second) continue;
      for (const auto& [name, ns] : client->engine_ns) {
        const std::string key = client->pdev + "/" + client->client + "/" + name;
        engine_ns[key] = ns;
        double use = 0;
        const auto before = previous_engine_ns_.find(key);
        // Engine times only grow in use, so the difference over the elapsed time is the share: 0.4
        // s of engine time in 2 s is 20 percent. An engine not seen before counts 0 until the next
        // reading.
        if (before != previous_engine_ns_.end() && ns > before->second && elapsed_ns > 0)
          use = static_cast<double>(ns - before->second) / elapsed_ns * 100.0;
        engines.push_back({o.stat.pid, client->pdev, name, use});
      }
      if (client->vram_bytes) memories.push_back({o.stat.pid, client->pdev, *client->vram_bytes});
    }
  }
  // Must be stored before the return below, or the priming reading would leave nothing to compare
  // with.
  previous_engine_ns_ = std::move(engine_ns);
  // Without an earlier reading the engines' times only serve the next one.
  if (!(elapsed > 0) || (engines.empty() && memories.empty())) return std::nullopt;

  std::map<std::string, AdapterUse> by_adapter;
  for (const Memory& m : memories) by_adapter[m.adapter].own_bytes += m.bytes;
  for (const Engine& e : engines) by_adapter[e.adapter].own_use += e.use;
  const auto chosen = choose_adapter(by_adapter, program_adapter_);
  program_adapter_ = chosen;

  GpuFigures gpu;
  std::map<std::int32_t, double> busiest_of_process;
  // A process counts with its busiest engine, as its engines can run at the same time; the
  // processes are then added up. One with 30 and 10 beside one with 20 gives 50.
  for (const Engine& e : engines) busiest_of_process[e.pid] = std::max(busiest_of_process[e.pid], e.use);
  double tbn = 0;
  for (const auto& [pid, use] : busiest_of_process) tbn += use;
  gpu.tbn = round_to(std::min(tbn, 100.0), 0.01);

  const auto cards = drm_cards(roots_.sys);
  // Cleared only past the early return above, so a reading without graphics figures keeps the
  // earlier set.
  known_adapters_.clear();
  std::optional<fs::path> chosen_device;
  for (const DrmCard& card : cards) {
    // Being readable is enough here; the value itself is read further down, for the chosen adapter
    // only.
    if (read_capped(card.device / "mem_info_vram_used", kSmallCap)) known_adapters_.insert(card.address);
    if (chosen && card.address == *chosen) chosen_device = card.device;
  }
  if (chosen) {
    std::optional<double> total;
    if (chosen_device) {
      if (auto line = first_line(*chosen_device / "gpu_busy_percent")) {
        if (auto busy = number<std::uint32_t>(*line)) total = *busy;
      }
    }
    // Without the driver's busy figure the program's own use stands in: added up per engine over
    // all clients, and the busiest engine taken.
    if (!total) {
      std::map<std::string, double> by_engine;
      for (const Engine& e : engines)
        if (e.adapter == *chosen) by_engine[e.engine] += e.use;
      total = 0.0;
      for (const auto& [name, use] : by_engine) total = std::max(*total, use);
    }
    gpu.total = round_to(std::clamp(*total, 0.0, 100.0), 0.1);
    std::uint64_t own_bytes = 0;
    for (const Memory& m : memories)
      if (m.adapter == *chosen) own_bytes += m.bytes;
    gpu.tbn_vram_mb = round_whole(static_cast<double>(own_bytes) / kMiB, 1);
    // An adapter without a matching card or this file leaves vram_mb unset, which differs from a
    // reading of 0.
    if (chosen_device) {
      if (auto line = first_line(*chosen_device / "mem_info_vram_used")) {
        if (auto bytes = number<std::uint64_t>(*line))
          gpu.vram_mb = round_whole(static_cast<double>(*bytes) / kMiB, 10);
      }
    }
  }
  return gpu;
}

LoadFigures PerfCounters::read(unsigned window_flags) {
  const auto uptime_text = read_capped(roots_.proc / "uptime", kSmallCap);
  const auto uptime = uptime_text ? parse_uptime(*uptime_text) : std::nullopt;
  // Zero without two uptimes, which the figure methods take as having no interval to divide by. A
  // failed uptime therefore costs the processor and graphics figures of this reading and the next,
  // while memory is still given.
  const double elapsed = uptime && previous_uptime_ ? *uptime - *previous_uptime_ : 0.0;
  LoadFigures figures;
  const auto own = own_processes(window_flags);
  figures.cpu = cpu_figures(own, elapsed);
  figures.memory = memory_figures(own);
  figures.gpu = gpu_figures(own, previous_uptime_ ? elapsed : 0.0);
  // Only now, since cpu_figures compares process starts with the previous uptime.
  previous_uptime_ = uptime;
  figures.processes = static_cast<std::uint32_t>(own.size());
  return figures;
}

std::int32_t current_process_id() {
  return static_cast<std::int32_t>(::getpid());
}

bool lower_thread_priority() {
  // On Linux the nice value belongs to the thread, so passing the thread's id lowers the caller
  // and leaves the program's other threads as they are.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  return ::setpriority(PRIO_PROCESS, tid, 19) == 0;
}

}  // namespace tbn::platform
