// SimBrief's latest plan for the pilot. The fetch over the network comes with the SimBrief module;
// until then a registered source answers, or the State's SimBrief section.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>

#include "app/commands.h"
#include "plan/plan.h"

namespace tbn::briefing {

inline constexpr std::string_view kNoSimBriefPilot = "Set your SimBrief Pilot ID in Settings first";

// The managed state a test or the SimBrief module installs to answer fetches.
struct OfpSource {
  std::function<boost::asio::awaitable<app::Result<plan::OfpSummary>>(app::App&)> fetch;
};

// SimBrief's latest plan with its fixes, or the sentence that says why there is none.
boost::asio::awaitable<app::Result<plan::OfpSummary>> fetch_latest_ofp(app::App& app);

}  // namespace tbn::briefing
