// What the machine is, as /proc, /sys, os-release and pci.ids tell it: the system's release, the
// processor, the installed memory and the graphics adapters. Raw readings; the diagnostics pick and
// word them. Every reader takes its root folder and reads under a byte cap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/perf_counters.h"

namespace tbn::platform {

struct MachineRoots {
  SystemRoots system;
  std::filesystem::path os_release = "/etc/os-release";
  // The first that can be read names the adapters.
  std::vector<std::filesystem::path> pci_ids = {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"};
};

// A graphics adapter with a PCI device, as its DRM card's device folder describes it.
struct Adapter {
  std::string address;  // the PCI address, lower case: the adapter's key
  std::uint32_t vendor = 0, device = 0, subsystem = 0, revision = 0;
  std::optional<std::string> name;          // from pci.ids: vendor and device
  std::optional<std::uint64_t> vram_total;  // bytes, where the driver tells
};

struct MachineFacts {
  std::optional<std::string> release;   // os-release's VERSION_ID
  std::optional<std::string> cpu_name;  // cpuinfo's first model name
  std::uint32_t cores = 0;              // distinct (package, core) pairs
  std::uint32_t threads = 0;            // online processors; 0 when unknown
  std::optional<std::uint64_t> ram_bytes;
  std::vector<Adapter> adapters;  // in the order of the cards, at most 16
};

MachineFacts read_machine_facts(const MachineRoots& roots);

// Readers of one file's text each.
std::optional<std::string> parse_os_release_version(std::string_view text);
std::optional<std::string> parse_cpu_model(std::string_view text);
// A sysfs id such as "0x10de".
std::optional<std::uint32_t> parse_hex_id(std::string_view text);
// "Vendor Device" from pci.ids, none when the vendor isn't there; the vendor alone when the device isn't.
std::optional<std::string> pci_name(std::string_view ids, std::uint32_t vendor, std::uint32_t device);

}  // namespace tbn::platform
