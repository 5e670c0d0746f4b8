#include "briefing/simbrief.h"

#include "app/app.h"
#include "app/state.h"

namespace tbn::briefing {

namespace {

// The stand-in's answer from the State's SimBrief section.
app::Result<plan::OfpSummary> held_ofp(app::App& app) {
  auto [pilot, held] = app.state<state::Store>().read([](const state::State& s) {
    return std::pair{s.simbrief.pilot, plan::OfpSummary::from_value(s.simbrief.plan)};
  });
  if (!pilot || pilot->empty()) return app::Failure(std::string(kNoSimBriefPilot));
  if (!held) return app::Failure("SimBrief has no plan for you yet");
  return std::move(*held);
}

}  // namespace

// One co_return: g++ 12 warns falsely about the frame's delete with several at -O2.
boost::asio::awaitable<app::Result<plan::OfpSummary>> fetch_latest_ofp(app::App& app) {
  auto* source = app.try_state<OfpSource>();
  app::Result<plan::OfpSummary> answer = app::Failure(std::string());
  if (source && source->fetch) {
    answer = co_await source->fetch(app);
  } else {
    answer = held_ofp(app);
  }
  co_return answer;
}

}  // namespace tbn::briefing
