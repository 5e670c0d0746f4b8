// What the plan asks of the modules above it, defined there: SimBrief's latest plan (the briefing's).
#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/commands.h"
#include "plan/plan.h"

namespace tbn::app {
class App;
}

namespace tbn::plan {

// SimBrief's latest plan with its fixes, or the sentence that says why there is none.
boost::asio::awaitable<app::Result<OfpSummary>> fetch_simbrief_plan(app::App& app);

}  // namespace tbn::plan
