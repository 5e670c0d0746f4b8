/*
 * Collects the system release, processor, memory and graphics adapters from text files under the
 * given roots. read_machine_facts drives it: small readers fetch a line or a capped text, the
 * parsers turn that into values, and what can't be read leaves its fact empty or zero instead of
 * failing the whole. The parsers work on text alone, so they need no real machine.
 */
#include "platform/machine_facts.h"

#include <charconv>
#include <set>
#include <utility>

namespace tbn::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCpuinfoCap = 64 * 1024;  // the first processor's block is enough
constexpr std::size_t kOsReleaseCap = 16 * 1024;
constexpr std::size_t kPciIdsCap = 8 * 1024 * 1024;

// The whole text must be a number: from_chars skips no leading blanks and stops at the first
// foreign character, so "12 kB" gives none, as do empty and overflowing input.
template <class T>
std::optional<T> number(std::string_view text, int base = 10) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> hex_file(const fs::path& path) {
  auto line = first_line(path);
  return line ? parse_hex_id(*line) : std::nullopt;
}

// Hardware threads of one core share the same pair and collapse in the set: 8 entries with two
// threads per core give 4. The package is part of the key because core ids can repeat between
// processors.
std::uint32_t count_cores(const fs::path& cpus) {
  std::set<std::pair<std::string, std::string>> cores;
  for (const fs::path& cpu : numbered_entries(cpus, "cpu")) {
    auto package = first_line(cpu / "topology" / "physical_package_id");
    auto core = first_line(cpu / "topology" / "core_id");
    if (package && core) cores.emplace(std::move(*package), std::move(*core));
  }
  return static_cast<std::uint32_t>(cores.size());
}

// The online memory blocks times their size.
std::optional<std::uint64_t> block_memory(const fs::path& memory) {
  auto size_line = first_line(memory / "block_size_bytes");
  // The kernel writes the block size in hexadecimal without a prefix: "8000000" is 134217728 bytes
  // (128 MiB), so 64 online blocks make 8 GiB.
  auto block = size_line ? number<std::uint64_t>(*size_line, 16) : std::nullopt;
  if (!block || *block == 0) return std::nullopt;
  std::uint64_t online = 0;
  for (const fs::path& entry : numbered_entries(memory, "memory")) {
    if (first_line(entry / "online") == "1") ++online;
  }
  // Dividing first keeps the product below from wrapping around.
  if (online == 0 || online > UINT64_MAX / *block) return std::nullopt;
  return online * *block;
}

// Only the first readable list is used; lists are not merged.
std::optional<std::string> first_pci_ids(const std::vector<fs::path>& paths) {
  for (const auto& path : paths) {
    if (auto text = read_capped(path, kPciIdsCap)) return text;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> parse_os_release_version(std::string_view text) {
  std::optional<std::string> version;
  each_line(text, [&](std::string_view line) {
    constexpr std::string_view kKey = "VERSION_ID=";
    // True moves on to the next line, false ends the walk, so the first match wins.
    if (!line.starts_with(kKey)) return true;
    std::string_view value = trim_blanks(line.substr(kKey.size()));
    // Only a matching pair of quotes is stripped; a lone quote stays in the value.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    version = std::string(value);
    return false;
  });
  return version;
}

std::optional<std::string> parse_cpu_model(std::string_view text) {
  std::optional<std::string> model;
  each_line(text, [&](std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || trim_blanks(line.substr(0, colon)) != "model name") return true;
    model = std::string(trim_blanks(line.substr(colon + 1)));
    return false;
  });
  return model;
}

std::optional<std::uint32_t> parse_hex_id(std::string_view text) {
  text = trim_blanks(text);
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  // Eight hex digits fill 32 bits; the limit applies after the prefix is removed.
  if (text.size() > 8) return std::nullopt;
  return number<std::uint32_t>(text, 16);
}

// Vendors start in the first column, their devices follow after one tab, and subsystems after two.
// A known vendor with an unknown device yields the vendor's name alone.
std::optional<std::string> pci_name(std::string_view ids, std::uint32_t vendor, std::uint32_t device) {
  const auto id_of = [](std::string_view line) -> std::optional<std::uint32_t> {
    // Four hex digits, two spaces, then at least one character of name; this also keeps the fixed
    // offsets below in range.
    if (line.size() < 7 || line.substr(4, 2) != "  ") return std::nullopt;
    return number<std::uint32_t>(line.substr(0, 4), 16);
  };
  std::optional<std::string> vendor_name;
  std::optional<std::string> device_name;
  bool in_vendor = false;
  each_line(ids, [&](std::string_view line) {
    if (line.empty() || line.front() == '#') return true;
    if (line.front() != '\t') {
      // The next unindented line ends the wanted vendor's block, so the device isn't in it.
      if (in_vendor) return false;
      // The device classes follow the vendors.
      if (line.starts_with("C ")) return false;
      auto id = id_of(line);
      if (id && *id == vendor) {
        in_vendor = true;
        vendor_name = std::string(trim_blanks(line.substr(6)));
      }
      return true;
    }
    if (!in_vendor || line.starts_with("\t\t")) return true;
    auto id = id_of(line.substr(1));
    if (id && *id == device) {
      // One tab, four digits and two spaces come before the name.
      device_name = std::string(trim_blanks(line.substr(7)));
      return false;
    }
    return true;
  });
  if (!vendor_name) return std::nullopt;
  return device_name ? *vendor_name + " " + *device_name : *vendor_name;
}

MachineFacts read_machine_facts(const MachineRoots& roots) {
  MachineFacts facts;
  const fs::path& proc = roots.system.proc;
  const fs::path& sys = roots.system.sys;
  if (auto text = read_capped(roots.os_release, kOsReleaseCap))
    facts.release = parse_os_release_version(*text);
  if (auto text = read_capped(proc / "cpuinfo", kCpuinfoCap)) facts.cpu_name = parse_cpu_model(*text);
  const fs::path cpus = sys / "devices" / "system" / "cpu";
  facts.cores = count_cores(cpus);
  if (auto online = first_line(cpus / "online")) facts.threads = parse_cpu_list(*online).value_or(0);
  facts.ram_bytes = block_memory(sys / "devices" / "system" / "memory");
  // Meminfo's total leaves out memory the kernel reserves, so it serves only when the blocks can't
  // be counted.
  if (!facts.ram_bytes) {
    if (auto text = read_capped(proc / "meminfo", 16 * 1024)) {
      if (auto info = parse_meminfo(*text)) facts.ram_bytes = info->total;
    }
  }
  const auto cards = drm_cards(sys);
  std::optional<std::string> ids;
  // The list can be megabytes long, so it is read once for all cards, and not at all without one.
  if (!cards.empty()) ids = first_pci_ids(roots.pci_ids);
  for (const DrmCard& card : cards) {
    Adapter adapter;
    adapter.address = card.address;
    auto vendor = hex_file(card.device / "vendor");
    auto device = hex_file(card.device / "device");
    // An adapter without both ids is left out; the other fields may be missing.
    if (!vendor || !device) continue;
    adapter.vendor = *vendor;
    adapter.device = *device;
    // Vendor in the upper half, device in the lower: 0x1234 and 0x5678 give 0x12345678. An
    // unreadable half counts as 0.
    adapter.subsystem = (hex_file(card.device / "subsystem_vendor").value_or(0) << 16) |
                        (hex_file(card.device / "subsystem_device").value_or(0) & 0xffff);
    adapter.revision = hex_file(card.device / "revision").value_or(0);
    if (ids) adapter.name = pci_name(*ids, adapter.vendor, adapter.device);
    if (auto line = first_line(card.device / "mem_info_vram_total"))
      adapter.vram_total = number<std::uint64_t>(*line);
    facts.adapters.push_back(std::move(adapter));
  }
  return facts;
}

}  // namespace tbn::platform
