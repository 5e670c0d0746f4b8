/*
 * Polls the site for the planes other pilots share and brings the State's pilots section in line
 * with each answer. A cycle takes a snapshot, asks, judges the answer against that snapshot and
 * applies only what differs, so an unchanged list brings no rebuilt list and no new version. The
 * same filter and the same kinds serve both the comparison and the building of a list; the two
 * must stay in step, or equal lists would look changed. The loop then waits on a timer or the
 * Pilots wake-up, whichever comes first.
 */
#include "social/planes.h"

#include <string>
#include <unordered_map>
#include <utility>

#include "briefing/types.h"
#include "core/helpers.h"
#include "core/runtime.h"
#include "core/sync.h"
#include "core/text.h"
#include "desktop/idle.h"
#include "net/requests.h"
#include "net/site.h"
#include "social/pilots.h"

namespace tbn::pilots {
namespace {

using boost::asio::awaitable;

constexpr std::size_t kBlogIdSize = 13;
constexpr std::size_t kSlugMost = 80;
constexpr std::size_t kTitleMost = 160;
constexpr std::int64_t kFirstDebrief = 2026;
constexpr std::int64_t kLastDebrief = 2999;

// The pointer looks into `object`, so it lasts only while that member is neither moved nor
// changed; a missing member and one that isn't text both give null.
const std::string* text_member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

bool is_number_member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it != object.end() && it->is_number();
}

bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool is_blog_id(std::string_view id) {
  if (id.size() != kBlogIdSize || id.front() != 'p') return false;
  for (char c : id.substr(1))
    if (!is_lower_hex(c)) return false;
  return true;
}

bool is_whole_unsigned(const Json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

Json kind_named(std::optional<std::string_view> model) {
  auto kind = types::aircraft_kind(std::nullopt, model, std::nullopt);
  if (!kind) return nullptr;
  return std::string(enum_names(*kind)[static_cast<std::size_t>(*kind)]);
}

// The tables are searched once per model text in a list: the planes in the sky share few.
class Kinds {
 public:
  const Json& of(const Json& plane) {
    const std::string* model = text_member(plane, "model");
    if (!model) return no_model_;
    // References into an unordered_map outlive a rehash, so the one returned holds as long as this
    // object does.
    auto it = told_.find(*model);
    if (it == told_.end()) it = told_.emplace(*model, kind_named(*model)).first;
    return it->second;
  }

 private:
  Json no_model_ = kind_named(std::nullopt);
  std::unordered_map<std::string, Json> told_;
};

awaitable<std::optional<Json>> ask_planes(app::App& app) {
  http::Request request;
  request.url = net::site_url() + "/api/planes";
  auto sending = pilots_request(app, std::move(request));
  http::Outcome outcome = co_await std::move(sending);
  std::optional<Json> answer;
  if (outcome.ok()) answer = net::answer_body(outcome.response());
  co_return answer;
}

// Whether `plane`, prepared, would equal `shown`, member by member in order, without copying it.
bool same_plane(const Json& plane, const Json& kind, const Json& shown) {
  if (!shown.is_object()) return false;
  const bool has_kind = plane.contains("kind");
  // A plane of 5 members without "kind" must face 6 shown ones, with "kind" last. This check also
  // keeps `at` from running past the end below.
  if (shown.size() != plane.size() + (has_kind ? 0 : 1)) return false;
  auto at = shown.items().begin();
  for (const auto& [key, value] : plane.items()) {
    // A "kind" the site sent itself is overwritten in place by prepare_planes, so it is compared
    // in that place with the kind worked out here, not with the sent value.
    if (at.key() != key || at.value() != (key == "kind" ? kind : value)) return false;
    ++at;
  }
  return has_kind || (at.key() == "kind" && at.value() == kind);
}

// Whether the list as prepare_planes would make it equals `shown`.
bool same_planes(const Json& planes, const std::optional<std::string>& own_code, const Json& shown) {
  Kinds kinds;
  std::size_t next = 0;
  for (const Json& plane : planes) {
    if (!keep_others_planes(own_code, plane)) continue;
    // Running out of shown planes means the new list is longer; it's tested first so that
    // shown[next] stays in range.
    if (next == shown.size() || !same_plane(plane, kinds.of(plane), shown[next])) return false;
    ++next;
  }
  return next == shown.size();
}

}  // namespace

bool is_blog_slug(std::string_view slug) {
  if (slug.empty() || slug.size() > kSlugMost) return false;
  // Starting as if after a hyphen refuses a leading one. "a-b" passes; "-a" and "a--b" fail in the
  // loop and "a-" at the return.
  bool after_hyphen = true;
  for (char c : slug) {
    if (c == '-') {
      if (after_hyphen) return false;
      after_hyphen = true;
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      after_hyphen = false;
    } else {
      return false;
    }
  }
  return !after_hyphen;
}

bool keep_others_planes(const std::optional<std::string>& own_code, const Json& plane) {
  if (!plane.is_object()) return false;
  if (auto mine = plane.find("mine"); mine != plane.end() && mine->is_boolean() && mine->get<bool>())
    return false;
  if (const std::string* code = text_member(plane, "code"); code && own_code && *code == *own_code)
    return false;
  return is_number_member(plane, "lat") && is_number_member(plane, "lon");
}

Json prepare_planes(Json&& planes, const std::optional<std::string>& own_code) {
  Json kept = Json::array();
  Kinds kinds;
  kept.get_ref<Json::array_t&>().reserve(planes.size());
  for (Json& plane : planes) {
    if (!keep_others_planes(own_code, plane)) continue;
    // A copy, since the cached kind has to serve the next plane with the same model.
    Json kind = kinds.of(plane);
    // Room for "kind" up front: growing 2,000 member lists one by one is most of the copy's cost.
    plane.get_ref<Json::object_t&>().reserve(plane.size() + 1);
    plane["kind"] = std::move(kind);
    kept.push_back(std::move(plane));
  }
  return kept;
}

std::optional<Json> read_blog_entry(const Json& answer) {
  if (!answer.is_object()) return std::nullopt;
  auto it = answer.find("blog");
  if (it == answer.end() || !it->is_object()) return std::nullopt;
  const Json& blog = *it;
  const std::string* id = text_member(blog, "id");
  if (!id || !is_blog_id(*id)) return std::nullopt;
  const std::string* slug = text_member(blog, "slug");
  if (!slug || !is_blog_slug(*slug)) return std::nullopt;
  const std::string* title = text_member(blog, "title");
  if (!title) return std::nullopt;
  // Trimmed before the cut, so leading blanks don't use up the 160 characters; a title of blanks
  // alone drops the whole post.
  std::string shown = take_chars(text::trim_text(*title), kTitleMost);
  if (shown.empty()) return std::nullopt;
  auto t = blog.find("t");
  if (t == blog.end() || !is_whole_unsigned(*t)) return std::nullopt;
  Json post = Json::object();
  post["id"] = *id;
  post["slug"] = *slug;
  post["title"] = std::move(shown);
  post["t"] = t->get<std::uint64_t>();
  return post;
}

std::optional<std::uint32_t> read_debrief(const Json& answer) {
  auto it = answer.find("debrief");
  if (it == answer.end() || !it->is_number_integer()) return std::nullopt;
  // Each sign is read in its own type: a value past the signed 64-bit range would wrap if read as
  // signed, and a negative one if read as unsigned.
  if (it->is_number_unsigned()) {
    const auto year = it->get<std::uint64_t>();
    if (year < kFirstDebrief || year > kLastDebrief) return std::nullopt;
    return static_cast<std::uint32_t>(year);
  }
  const auto year = it->get<std::int64_t>();
  if (year < kFirstDebrief || year > kLastDebrief) return std::nullopt;
  return static_cast<std::uint32_t>(year);
}

PlanesNews read_planes_answer(std::optional<Json>&& answer, const std::optional<std::string>& own_code,
                              const state::PilotsView& before) {
  // These are the values for a failed answer: debrief and blog as before, and an empty list only
  // when there was something to empty, so repeated failures don't raise the version again.
  PlanesNews news{before.debrief, before.blog, std::nullopt};
  if (!before.planes->empty()) news.planes = Json::array();
  if (!answer || !answer->is_object()) return news;
  auto planes = answer->find("planes");
  if (planes == answer->end() || !planes->is_array()) return news;
  // From here the answer counts as good, so a missing or invalid debrief or blog clears the old
  // one instead of keeping it.
  news.debrief = read_debrief(*answer);
  news.blog = read_blog_entry(*answer).value_or(nullptr);
  news.planes.reset();
  // The comparison has to come before prepare_planes, which moves the planes out of the answer.
  if (!same_planes(*planes, own_code, *before.planes))
    news.planes = prepare_planes(std::move(*planes), own_code);
  return news;
}

void apply_planes_news(app::App& app, const state::PilotsView& before, PlanesNews news) {
  auto& store = app.state<state::Store>();
  if (news.debrief != before.debrief)
    store.update(app, [&news](state::State& s) { s.pilots.debrief = news.debrief; });
  if (news.blog != before.blog)
    store.update(app, [&news](state::State& s) { s.pilots.blog = std::move(news.blog); });
  if (news.planes) {
    store.update(app, [&news](state::State& s) {
      s.pilots.planes = std::move(*news.planes);
      ++s.pilots.version;
    });
  }
}

std::chrono::seconds planes_wait(bool main_out_of_sight, bool panel_open, std::uint32_t screens) {
  // Hidden, no panel and 0 screens gives 60 s; any one of the three showing gives 10 s.
  return main_out_of_sight && !panel_open && screens == 0 ? planes_wait_unseen : planes_wait_seen;
}

awaitable<std::chrono::seconds> planes_cycle(app::App& app) {
  // One snapshot serves the whole cycle: the own code, the section to compare with and the screen
  // count come from it, as they stood before the request.
  const state::State now = app.state<state::Store>().snapshot();
  auto asking = ask_planes(app);
  std::optional<Json> answer = co_await std::move(asking);
  apply_planes_news(app, now.pilots, read_planes_answer(std::move(answer), now.code, now.pilots));
  co_return planes_wait(idle::main_hidden(app), app.shell().has_window("panel"), now.monitor.screens);
}

awaitable<void> planes_poll_loop(app::App& app, PlanesPause pause) {
  Pilots& pilots = app.state<Pilots>();
  for (;;) {
    auto cycle = planes_cycle(app);
    const std::chrono::seconds wait = co_await std::move(cycle);
    auto timer = pause(wait);
    auto woken = pilots.wake.wait();
    // Whichever finishes first cancels the other, so a wake-up leads straight to the next request.
    co_await (std::move(timer) || std::move(woken));
  }
}

void spawn_planes_poll_loop(app::App& app, PlanesPause pause) {
  if (!pause) pause = [](std::chrono::seconds wait) { return sleep_for(wait); };
  app.runtime().spawn(planes_poll_loop(app, std::move(pause)));
}

}  // namespace tbn::pilots
