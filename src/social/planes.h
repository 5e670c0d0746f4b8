// The planes poller: the other pilots' planes that the site shares right now, less the pilot's own,
// each with the kind its icon is drawn with, in the State's "pilots" section, and the debrief year
// and the blog post the same answer announces. Every 10 s, or every 60 s while nothing shows the
// planes (the main window out of sight, no popped-out panel, no monitor screen); the idle watch's
// wake-up ends a wait at once.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/state.h"

namespace tbn::pilots {

using Json = state::Json;

inline constexpr std::chrono::seconds planes_wait_seen{10};
inline constexpr std::chrono::seconds planes_wait_unseen{60};

// Whether the plane stays in the list: not the pilot's own (by "mine" or by the linking code) and
// placed by two numbers. A plane without a code is kept while the pilot has none.
bool keep_others_planes(const std::optional<std::string>& own_code, const Json& plane);
// The kept planes in the site's order, each with "kind" told from its "model" alone. They are
// taken out of `planes`.
Json prepare_planes(Json&& planes, const std::optional<std::string>& own_code);
// The answer's "blog" as {"id","slug","title","t"}; none when any of its rules fails.
std::optional<Json> read_blog_entry(const Json& answer);
// The answer's "debrief" when it is a whole number from 2026 to 2999.
std::optional<std::uint32_t> read_debrief(const Json& answer);
// Groups of a-z and 0-9 joined by single hyphens, 1 to 80 characters.
bool is_blog_slug(std::string_view slug);

// What one answer makes of the section: `answer` is none when the request failed, null when its
// body isn't JSON. Without a "planes" array the list empties and the rest stays as `before`. The
// planes are none when the list would be the one `before` holds; new ones are taken out of `answer`.
struct PlanesNews {
  std::optional<std::uint32_t> debrief;
  Json blog;
  std::optional<Json> planes;
};
PlanesNews read_planes_answer(std::optional<Json>&& answer, const std::optional<std::string>& own_code,
                              const state::PilotsView& before);
// One Store::update for each of the debrief, the blog and the planes (with "version" up) that
// differs from `before`.
void apply_planes_news(app::App& app, const state::PilotsView& before, PlanesNews news);

std::chrono::seconds planes_wait(bool main_out_of_sight, bool panel_open, std::uint32_t screens);

// One cycle: the request, the State's changes; gives the wait before the next one.
boost::asio::awaitable<std::chrono::seconds> planes_cycle(app::App& app);

// The timer between cycles; tests drive it by hand.
using PlanesPause = std::function<boost::asio::awaitable<void>(std::chrono::seconds)>;
boost::asio::awaitable<void> planes_poll_loop(app::App& app, PlanesPause pause);
void spawn_planes_poll_loop(app::App& app, PlanesPause pause = {});

}  // namespace tbn::pilots
