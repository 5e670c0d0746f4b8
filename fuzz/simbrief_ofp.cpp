// Feeds arbitrary bytes, as SimBrief's answer, through the OFP's readers and writers: nothing may
// crash, a summary always has its airports at both ends, and everything written reads back as JSON.
#include "briefing/simbrief_ofp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "briefing/simbrief_briefing.h"
#include "core/record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto ofp = tbn::briefing::Json::parse(body, nullptr, false);
  if (ofp.is_discarded()) return 0;
  const auto read = tbn::briefing::plan_from_ofp(ofp);
  std::string id = "x";
  if (const auto* summary = std::get_if<tbn::plan::OfpSummary>(&read)) {
    if (summary->fixes.empty() || !summary->fixes.front().airport || !summary->fixes.back().airport)
      std::abort();
    if (summary->topOfDescent && summary->topOfDescent->leg + 1 >= summary->fixes.size()) std::abort();
    tbn::rec::parse(tbn::rec::to_text(*summary));
    if (!tbn::plan::OfpSummary::from_value(summary->to_value(), summary->route_value())) std::abort();
    id = summary->id;
  }
  const auto briefing = tbn::briefing::briefing_from_ofp(ofp, id);
  tbn::rec::parse(tbn::rec::to_text(briefing));
  return 0;
}
