/*
 * Decides whether the main window's page stays drawn. Window events and a repeating check both end
 * in set_main_shown, which records `hidden` and `kept` and hands over to apply_page_visibility;
 * that joins them with the page's claims into one verdict and posts it to the shell. `generation`
 * ties the two sources together: an event raises it before changing anything, and a check that
 * finds it raised drops its result. The flags are atomics, while the claims need their mutex,
 * which apply_page_visibility takes itself, so its callers must have let go of it.
 */
#include "desktop/idle.h"

#include <memory>
#include <string>

#include "app/state.h"
#include "core/log.h"
#include "core/runtime.h"

namespace tbn::idle {
namespace {

constexpr std::string_view kMain = "main";
constexpr auto kCheckEvery = std::chrono::seconds(1);
// One covered check is forgiven: a window passing over the main one isn't the simulator going full screen.
constexpr std::uint32_t kCoveredChecks = 2;

}  // namespace

Idle& idle_of(app::App& app) {
  return app.manage<Idle>();
}

bool main_hidden(app::App& app) {
  return idle_of(app).hidden.load();
}

void bump_generation(app::App& app) {
  ++idle_of(app).generation;
}

void set_main_shown(app::App& app, bool shown, bool covered, std::string_view reason) {
  if (!app.shell().has_window(kMain)) return;
  Idle& idle = idle_of(app);
  const bool kept = covered && !shown;
  // Each exchange hands back the old value, so a repeated call ends here without a log line or
  // message. Going from covered to minimised changes `kept` alone: the page hears of it, but the
  // Store doesn't.
  const bool kept_changed = idle.kept.exchange(kept) != kept;
  const bool hidden_changed = idle.hidden.exchange(!shown) != !shown;
  if (!kept_changed && !hidden_changed) return;
  log::info("idle", "idle: the main window's page {} ({})",
            shown ? "shown" : (kept ? "hidden, kept drawn" : "hidden"), reason);
  apply_page_visibility(app);
  if (kept_changed) app.shell().emit_to(kMain, "page-covered", kept ? "true" : "false");
  if (!hidden_changed) return;
  if (auto* store = app.try_state<state::Store>()) store->set_main_shown(app, shown);
  if (shown && idle.wake_planes) idle.wake_planes(app);
}

void apply_page_visibility(app::App& app) {
  Idle& idle = idle_of(app);
  const std::lock_guard lock(idle.claims_mutex);
  PageClaims& claims = idle.claims;
  // Lapsing drops the whole count at once, 3 claims as well as 1, when more than 30 seconds have
  // passed since the latest.
  if (claims.since && app.clock().mono_now() - *claims.since > kClaimLife) claims = {};
  const bool visible = !idle.hidden || idle.kept || claims.count != 0;
  if (idle.applied.exchange(visible) == visible) return;
  if (!app.shell().has_window(kMain)) {
    log::warn("idle", "idle: couldn't reach the main window's web view: there's no window main");
    return;
  }
  // WebKitGTK follows the window's mapping on its own; the decision is kept for what it tells.
  app.shell().post([&idle, visible] {
    idle.told = visible;
    log::target("idle").debug(
        "idle: no memory target: WebKitGTK has none, and a hidden window's page is "
        "throttled by its mapping");
  });
}

void page_needed(app::App& app, bool on) {
  Idle& idle = idle_of(app);
  {
    const std::lock_guard lock(idle.claims_mutex);
    PageClaims& claims = idle.claims;
    if (on) {
      ++claims.count;
    } else if (claims.count > 0) {
      // Guarded against 0, since a release may come after its claim has lapsed and the count would
      // wrap.
      --claims.count;
    }
    // A release that leaves claims standing keeps the old time: going from 2 to 1 doesn't lengthen
    // their life, while a new claim starts the 30 seconds again.
    if (claims.count == 0) {
      claims.since.reset();
    } else if (on || !claims.since) {
      claims.since = app.clock().mono_now();
    }
  }
  if (app.shell().has_window(kMain)) apply_page_visibility(app);
}

void note_main_window_event(app::App& app, const platform::WindowEvent& event) {
  if (event.window != kMain) return;
  platform::Shell& shell = app.shell();
  if (event.kind == platform::WindowEventKind::resized) {
    const bool minimised = (event.width == 0 && event.height == 0) || event.minimised ||
                           shell.is_minimised(kMain).value_or(false);
    const bool shown = !minimised && shell.is_visible(kMain).value_or(true);
    bump_generation(app);
    set_main_shown(app, shown, false, minimised ? "minimised" : "restored");
  } else if (event.kind == platform::WindowEventKind::focus && event.focused) {
    // Focus can only show the window, never hide it, and needs the shell's word that it's active:
    // no answer counts as not active.
    if (shell.is_minimised(kMain).value_or(false) || !shell.is_visible(kMain).value_or(true) ||
        !shell.is_active(kMain).value_or(false))
      return;
    bump_generation(app);
    set_main_shown(app, true, false, "focused");
  }
}

void check_main_window(app::App& app, const CoverTest& cover) {
  Idle& idle = idle_of(app);
  // Read before the cover test, so an event during the test shows as a difference below.
  const std::uint64_t generation = idle.generation;
  const auto state = cover();
  if (!state) return;
  bool in_view = true;
  if (state->covered) {
    // The first covered check makes the streak 1, under 2, and the window stays in view; the
    // second makes it 2 and hides it.
    in_view = ++idle.streak < kCoveredChecks;
  } else {
    idle.streak = 0;
  }
  const bool shown = state->up && in_view;
  const bool kept = state->up && !in_view;
  bool claimed = false;
  {
    const std::lock_guard lock(idle.claims_mutex);
    claimed = idle.claims.count != 0;
  }
  // How lapsed claims are noticed while the window stays hidden.
  if (claimed && app.shell().has_window(kMain)) apply_page_visibility(app);
  const bool changed = shown != !idle.hidden || (!shown && kept != idle.kept);
  if (!changed || idle.generation != generation) return;
  set_main_shown(app, shown, kept, !state->up ? "not up" : (state->covered ? "covered" : "in view"));
}

CoverTest desktop_cover_test(app::App& app) {
  struct Reader {
    std::shared_ptr<platform::X11Cover> x11;
    std::optional<std::uint64_t> window;
  };
  // Shared because std::function copies its callable: the copies then use the same display
  // connection and window id.
  auto reader = std::make_shared<Reader>();
  reader->x11 = platform::X11Cover::open();
  return [&app, reader]() -> std::optional<platform::CoverState> {
    platform::Shell& shell = app.shell();
    if (!shell.has_window(kMain)) return std::nullopt;
    // Asked for until it's found, then reused; until then the shell's reads below stand in.
    if (reader->x11 && !reader->window) reader->window = shell.x11_window(kMain);
    if (reader->x11 && reader->window) return reader->x11->check(*reader->window);
    const auto visible = shell.is_visible(kMain);
    if (!visible) return std::nullopt;
    return platform::CoverState{*visible && !shell.is_minimised(kMain).value_or(false), false};
  };
}

boost::asio::awaitable<void> watch_main_window(app::App& app) {
  const CoverTest cover = desktop_cover_test(app);
  for (;;) {
    co_await sleep_for(kCheckEvery);
    check_main_window(app, cover);
  }
}

void spawn_watch_main_window(app::App& app) {
  idle_of(app);
  app.runtime().spawn(watch_main_window(app));
}

void register_idle_commands(app::Commands& commands) {
  commands.sync("page_needed", {"on"}, [](app::App& app, bool on) { page_needed(app, on); });
}

}  // namespace tbn::idle
