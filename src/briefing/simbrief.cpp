#include "briefing/simbrief.h"

#include "app/app.h"
#include "app/state.h"

namespace tbn::briefing {

boost::asio::awaitable<app::Result<plan::OfpSummary>> fetch_latest_ofp(app::App& app) {
  if (auto* source = app.try_state<OfpSource>(); source && source->fetch) {
    auto fetched = co_await source->fetch(app);
    co_return fetched;
  }
  auto [pilot, held] = app.state<state::Store>().read([](const state::State& s) {
    return std::pair{s.simbrief.pilot, plan::OfpSummary::from_value(s.simbrief.plan)};
  });
  if (!pilot || pilot->empty()) co_return app::Failure(std::string(kNoSimBriefPilot));
  if (!held) co_return app::Failure("SimBrief has no plan for you yet");
  co_return std::move(*held);
}

}  // namespace tbn::briefing
