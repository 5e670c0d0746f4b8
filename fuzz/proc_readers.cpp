// Feeds arbitrary bytes to the readers of /proc, /sys, DRM fdinfo, os-release and pci.ids. Each
// takes its shape or refuses, within its bounds: names tidied fit 64 characters, a client read has
// its adapter, and what a list of processors counts is at least one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/text.h"
#include "platform/machine_facts.h"
#include "platform/perf_counters.h"
#include "updates/machine_facts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tbn::platform;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto stat = parse_proc_stat(text); stat && stat->comm.size() > size) std::abort();
  (void)parse_private_bytes(text);
  if (auto info = parse_meminfo(text); info && size < 20) std::abort();
  if (auto times = parse_cpu_times(text); times && times->idle > times->all) std::abort();
  (void)parse_uptime(text);
  if (auto count = parse_cpu_list(text); count && *count == 0) std::abort();
  if (auto client = parse_drm_fdinfo(text); client && (client->pdev.empty() || client->client.empty()))
    std::abort();
  (void)parse_pci_slot(text);
  (void)parse_os_release_version(text);
  (void)parse_cpu_model(text);
  (void)parse_hex_id(text);
  const std::uint32_t vendor = size >= 2 ? (data[0] << 8 | data[1]) : 0x1002;
  (void)pci_name(text, vendor, 0x73df);
  if (auto tidy = tbn::diagnostics::tidy_text(text)) {
    if (tidy->empty() || !tbn::text::is_utf8(*tidy) || tidy->size() > 64 * 4) std::abort();
  }
  return 0;
}
