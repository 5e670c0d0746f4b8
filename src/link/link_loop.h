// The live link loop: one task for the life of the program that pushes the aircraft, flight, plan,
// group progress and status to the site under the linking code, every second while the aircraft
// flies and someone watches, every 5 seconds otherwise, and at once after a change that matters.
// While the site can't be reached it tries again later and later. It keeps the State's "server"
// and "viewers" true.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/commands.h"
#include "app/state.h"
#include "core/clock.h"
#include "link/link.h"
#include "net/http.h"

namespace tbn::link {

// "{id}~{revision}", or the id alone at revision 0.
std::string plan_key(std::string_view id, std::uint64_t revision);
// The key of the pilot's plan while sharing is on and there is one.
std::optional<std::string> our_plan_key(const state::State& state);

enum class PlanSend { leave_out, null, object };
// Whether the push carries "plan", from what the site holds and our key.
PlanSend plan_to_send(const SitePlan& site, const std::optional<std::string>& ours);

struct PushBody {
  std::string json;       // its keys in byte order
  bool aircraft = false;  // it carries the aircraft
};
// `now`: the time the group progress gives, in Unix seconds.
PushBody push_body(const state::State& state, std::string_view code, const SitePlan& site_plan,
                   bool status_cleared, double now = real_clock().now_unix_seconds());

// What a push answer says; an unreadable answer reads as an empty one.
struct PushAnswer {
  std::uint32_t viewers = 0;
  SitePlan plan;
  std::optional<std::uint64_t> group;
  state::NoteHeard note = state::NoteHeard::unheard;
};
PushAnswer read_push_answer(std::string_view body, bool sharing, bool status_cleared);

// How long the loop waits after a pass that went through: 1 s after a pass whose flag is set while
// someone watches, else 5 s.
std::chrono::seconds next_wait(bool flag, bool unwatched);

// The loop's course through passes that fail: 5 s after the first, twice as long after each
// further one up to a minute, and afresh once a pass goes through. A cause is told once, not
// again while the passes keep failing with it.
class Retry {
 public:
  struct Next {
    std::chrono::seconds wait;
    bool told = false;  // the cause differs from the last failure's
  };
  Next failed(const std::string& cause);
  // Whether this pass ends a run of failures.
  bool went_through();
  bool failing() const { return failures_ > 0; }

 private:
  int failures_ = 0;
  std::string cause_;
};

// The loop's wait after a pass, a sleep of next_wait's time unless the Store or the link wakes it.
// A test may put in its own to see what the loop asks of the clock; the program never calls this.
using LinkPause = std::function<boost::asio::awaitable<void>(std::chrono::seconds)>;
void set_link_pause(LinkPause pause);

// POST {base}/api/push with the token as bearer.
boost::asio::awaitable<http::Outcome> post_push(app::App& app, const http::Client& client, std::string token,
                                                std::string body);
// One pass: the flag (the push carried the aircraft, or the code was claimed again) or the failure.
// `failing`: the passes before failed, and the loop has told why; a push sent again says nothing.
boost::asio::awaitable<app::Result<bool>> push_once(app::App& app, bool failing = false);
// Never returns.
boost::asio::awaitable<void> link_loop(app::App& app);
// The start step: spawns the loop.
void start_link_loop(app::App& app);

}  // namespace tbn::link
