// Whether the main window is in sight. Its page is shown, hidden but kept drawn (covered by another
// window), or hidden (minimised, in the tray, not up); a check once a second and the window's own
// events decide it, and every change goes through set_main_shown, which logs it, tells the page
// ("page-covered") and the Store. The page may ask to stay drawn for a while although hidden
// (`page_needed`), for the popped-out panel's use of its map.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "app/app.h"
#include "app/commands.h"
#include "platform/shell.h"
#include "platform/x11_cover.h"

namespace tbn::idle {

// Claims that the main page stay drawn; a claim lapses this long after the latest one.
inline constexpr std::chrono::seconds kClaimLife{30};

struct PageClaims {
  std::uint32_t count = 0;
  std::optional<std::chrono::steady_clock::time_point> since;  // none while count is 0
};

// The module's values, one set per application.
struct Idle {
  std::atomic<bool> hidden{false};
  std::atomic<bool> kept{false};  // kept drawn
  std::atomic<std::uint64_t> generation{0};
  std::atomic<std::uint32_t> streak{0};  // covered checks in a row
  std::mutex claims_mutex;               // held alone
  PageClaims claims;
  std::atomic<bool> applied{true};  // what the page's web view was last to be told
  std::atomic<bool> told{true};     // what it was told, once the job ran on the GUI thread
  // Wakes the planes poller when the page is shown again; set by the pilots module.
  std::function<void(app::App&)> wake_planes;
};

Idle& idle_of(app::App& app);
// Whether the main window is out of sight; no lock.
bool main_hidden(app::App& app);
// Every caller of set_main_shown but the check bumps this first, so a check under way drops its
// finding.
void bump_generation(app::App& app);

// Reasons: "in view", "covered", "not up", "minimised", "restored", "focused", "the tray",
// "to the tray", "the panel put back".
void set_main_shown(app::App& app, bool shown, bool covered, std::string_view reason);
void apply_page_visibility(app::App& app);
void page_needed(app::App& app, bool on);
void note_main_window_event(app::App& app, const platform::WindowEvent& event);

// What the check reads of the main window; none while it can't be found yet.
using CoverTest = std::function<std::optional<platform::CoverState>()>;
// One check: the cover test, the streak, then set_main_shown when the state changed and nothing
// else changed it meanwhile.
void check_main_window(app::App& app, const CoverTest& cover);
// The cover test on the display the program runs on: X11's where there is one, else the shell's
// reads alone, never covered.
CoverTest desktop_cover_test(app::App& app);
// Checks every second for as long as the runtime runs.
boost::asio::awaitable<void> watch_main_window(app::App& app);
void spawn_watch_main_window(app::App& app);

void register_idle_commands(app::Commands& commands);

}  // namespace tbn::idle
