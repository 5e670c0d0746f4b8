/*
 * Keeps the pilot's linking code and its token in step across memory, link.json, the credential
 * store and the State. A claim comes from the site through claim_code or from disk through
 * load_link, and Link::change then puts it in place. The token goes to the credential store first,
 * and link.json is written without it only when the store is known to hold that same token.
 * Storing a claim from the site or from disk runs on the blocking pool. Where locks nest, the
 * order is store_mutex_, keep_mutex_, claim_mutex_.
 */
#include "link/link.h"

#include <algorithm>
#include <chrono>

#include "app/state.h"
#include "core/files.h"
#include "core/log.h"
#include "link/neighbours.h"
#include "link/status.h"
#include "net/site.h"
#include "net/web_url.h"
#include "platform/browser.h"
#include "platform/paths.h"

namespace tbn::link {
namespace {

constexpr std::chrono::seconds kLinkTimeout{8};
constexpr std::string_view kTokenLabel = "Tailbeacon linking code";

std::string bearer(std::string_view token) {
  return "Bearer " + std::string(token);
}

// Sends one request through the link's client on the blocking pool.
boost::asio::awaitable<http::Outcome> send(app::App& app, const Link& link, http::Request request) {
  auto pending = link.client().request(app.runtime(), std::move(request));
  co_return co_await std::move(pending);
}

// A kept claim sends its code and token to ask for the same code again; an empty object asks for a
// new one.
std::string claim_body(const std::optional<Claim>& kept) {
  if (!kept) return "{}";
  std::string out;
  rec::Writer w(out);
  w.begin_object();
  w.key("code");
  w.string(kept->code);
  w.key("token");
  w.string(kept->token);
  w.end_object();
  return out;
}

}  // namespace

std::optional<std::filesystem::path> link_json_path() {
  auto folder = platform::data_dir();
  if (!folder) return std::nullopt;
  return *folder / "link.json";
}

bool is_linking_code(std::string_view code) {
  return code.size() == 6 &&
         std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string code_page(std::string_view code) {
  return net::site_url() + "/code/" + std::string(code);
}

Link::Link() : Link(net::site_client(kLinkTimeout), link_json_path(), platform::secret_service()) {}

Link::Link(http::Client client, std::optional<std::filesystem::path> file, platform::Secrets& secrets)
    : client_(std::move(client)), file_(std::move(file)), secrets_(secrets) {}

std::optional<Claim> Link::saved() const {
  std::lock_guard lock(claim_mutex_);
  return claim_;
}

// The claim goes in even when its token couldn't be stored; change then leaves link.json as it
// was. The last call settles a store that another thread made between the first two.
void Link::keep(app::App& app, Claim claim) {
  const bool stored = store_token(claim.token);
  change(app, [&claim](const std::optional<Claim>&) { return std::optional<Claim>(claim); });
  if (stored) store_kept_token();
}

// Runs `step` on the kept claim and puts its result in place under keep_mutex_, so the claim can't
// change between the check and the replacement. None from `step` leaves everything as it is.
// `step` must not call change or store_token, which lock the same mutex.
bool Link::change(app::App& app, const Change& step) {
  std::lock_guard keeping(keep_mutex_);
  const std::optional<Claim> kept = saved();
  std::optional<Claim> next = step(kept);
  if (!next) return false;
  // With differing tokens the file is left alone, because write_file leaves the token out and the
  // store isn't known to hold this one.
  if (next->token == stored_token_) write_file(*next);
  app.state<state::Store>().update(app, [&next](state::State& s) {
    s.code = next->code;
    s.url = code_page(next->code);
    s.sharing = next->sharing;
  });
  // A change of sharing alone keeps the code and wakes nothing. The wake comes after claim_ is
  // set, so saved() already gives the new code.
  const bool new_code = !kept || kept->code != next->code;
  {
    std::lock_guard lock(claim_mutex_);
    claim_ = std::move(next);
  }
  // The account sync tells the site the code the pilot's flights go out under.
  if (new_code) wake_account_sync(app);
  return true;
}

// True when the credential store is known to hold `token`; false without a file or when the store
// refuses. Call it without keep_mutex_ held.
bool Link::store_token(const std::string& token) {
  if (!file_) return false;
  // Held for the whole call so that stores run one after another and stored_token_ names the last
  // one. keep_mutex_ is taken just around stored_token_, so change needn't wait for the credential
  // store.
  std::lock_guard storing(store_mutex_);
  {
    std::lock_guard keeping(keep_mutex_);
    if (token == stored_token_) return true;
  }
  // The file loses its token only once the store holds it.
  if (auto error = secrets_.store(token_key, kTokenLabel, token)) {
    log::warn("link", "link: can't save {}: {}", file_->string(), *error);
    return false;
  }
  std::lock_guard keeping(keep_mutex_);
  stored_token_ = token;
  return true;
}

void Link::store_kept_token() {
  const std::optional<Claim> kept = saved();
  if (!kept || !store_token(kept->token)) return;
  // The claim is read again because it may have been replaced during the store. Comparing its
  // token keeps the code in link.json paired with the stored token.
  std::lock_guard keeping(keep_mutex_);
  // Written here unless a change wrote it already with the token stored.
  if (std::optional<Claim> now = saved(); now && now->token == stored_token_) write_file(*now);
}

void Link::write_file(const Claim& claim) const {
  if (!file_) return;
  if (auto error = save_json_pretty(*file_, LinkFile{claim.code, std::nullopt, claim.sharing}))
    log::warn("link", "link: can't save {}: {}", file_->string(), error.message());
}

std::optional<Claim> load_link(app::App& app) {
  Link& link = app.state<Link>();
  if (!link.file_) return std::nullopt;
  auto stored = load_json<LinkFile>(*link.file_);
  if (!stored || !is_linking_code(stored->code)) return std::nullopt;
  // A token in the file is used without asking the store. stored_token_ isn't set here, so
  // keep_loaded then tries to move the token into the store and out of the file.
  if (stored->token) return Claim{stored->code, *stored->token, stored->sharing};
  auto found = link.secrets_.lookup(token_key);
  if (found.error) {
    log::warn("link", "link: the credential store can't be read: {}", *found.error);
    return std::nullopt;
  }
  if (!found.secret) return std::nullopt;
  {
    // What a store made meanwhile is newer than what was read.
    std::lock_guard keeping(link.keep_mutex_);
    if (!link.stored_token_) link.stored_token_ = found.secret;
  }
  return Claim{stored->code, std::move(*found.secret), stored->sharing};
}

namespace {

// Link::change and Link::store_kept_token with a claim the site gave, when `still` accepts the kept one.
template <class Still>
boost::asio::awaitable<std::optional<Claim>> keep_from_site(app::App& app, Claim claimed, Still still) {
  auto work = [&app, claimed = std::move(claimed), still = std::move(still)] {
    Link& link = app.state<Link>();
    // Stored first, so that link.json is written before the State shows the code.
    const bool stored = link.store_token(claimed.token);
    link.change(app, [&](const std::optional<Claim>& kept) -> std::optional<Claim> {
      if (!still(kept)) return std::nullopt;
      Claim next = claimed;
      // The pilot may switch sharing while the request is under way, so the current flag wins:
      // with no kept claim and the State at off, a claim that says true is kept with false.
      next.sharing = kept ? kept->sharing : app.state<state::Store>().sharing();
      return next;
    });
    // The kept token goes back in when this one was refused, or another was stored meanwhile.
    if (stored) link.store_kept_token();
    return link.saved();
  };
  co_return co_await app.runtime().blocking(std::move(work));
}

// Sharing is left out, so switching it during a request doesn't make the kept claim count as
// another one.
bool same_claim(const std::optional<Claim>& a, const std::optional<Claim>& b) {
  if (!a || !b) return !a && !b;
  return a->code == b->code && a->token == b->token;
}

}  // namespace

boost::asio::awaitable<std::optional<Claim>> keep_new_code(app::App& app, Claim claimed) {
  auto always = [](const std::optional<Claim>&) { return true; };
  auto keeping = keep_from_site(app, std::move(claimed), always);
  co_return co_await std::move(keeping);
}

// Replaces the kept claim only while it is still `instead_of`; none there means only while nothing
// is kept. Either way the caller gets what is kept afterwards.
boost::asio::awaitable<std::optional<Claim>> keep_claimed(app::App& app, Claim claimed,
                                                          std::optional<Claim> instead_of) {
  auto still = [instead_of = std::move(instead_of)](const std::optional<Claim>& kept) {
    return same_claim(kept, instead_of);
  };
  auto keeping = keep_from_site(app, std::move(claimed), std::move(still));
  co_return co_await std::move(keeping);
}

boost::asio::awaitable<void> keep_loaded(app::App& app) {
  auto work = [&app] {
    std::optional<Claim> loaded = load_link(app);
    if (!loaded) return;
    Link& link = app.state<Link>();
    const bool stored = link.store_token(loaded->token);
    // A claim already kept wins over the file's. If the store call above put the file's token in,
    // store_kept_token replaces it with the kept one.
    link.change(app, [&loaded](const std::optional<Claim>& kept) { return kept ? std::nullopt : loaded; });
    if (stored) link.store_kept_token();
  };
  co_await app.runtime().blocking(std::move(work));
}

SitePlan Link::site_plan() const {
  std::lock_guard lock(site_plan_mutex_);
  return site_plan_;
}

void Link::set_site_plan(SitePlan plan) {
  std::lock_guard lock(site_plan_mutex_);
  site_plan_ = std::move(plan);
}

std::optional<std::string> Link::cleared_status() const {
  std::lock_guard lock(cleared_mutex_);
  return cleared_status_;
}

void Link::on_group_version(GroupHeard heard) {
  std::lock_guard lock(group_mutex_);
  group_heard_ = std::move(heard);
}

void Link::group_version_heard(app::App& app, std::uint64_t version) const {
  GroupHeard heard;
  {
    std::lock_guard lock(group_mutex_);
    // Copied out so that the callback runs without the lock and may itself call on_group_version
    // without a deadlock.
    heard = group_heard_;
  }
  if (heard) heard(app, version);
}

app::Result<Claim> read_claim(const http::Response& response, bool sharing) {
  if (!response.success())
    return app::Failure("the server answered " + http::status_line(response.status) + " to a code");
  if (response.body_error) return app::Failure(response.body_error->text());
  if (response.too_long) return app::Failure("the answer was too long");
  Claimed claimed;
  try {
    claimed = rec::read_text<Claimed>(response.body);
  } catch (const rec::Error& e) {
    return app::Failure(std::string("error decoding response body: ") + e.what());
  }
  if (!is_linking_code(claimed.code)) return app::Failure("the server's code wasn't six capitals");
  return Claim{std::move(claimed.code), std::move(claimed.token), sharing};
}

boost::asio::awaitable<app::Result<Claim>> claim_code(app::App& app, Link& link, std::optional<Claim> kept) {
  // Read before the loop because a 409 empties `kept`: sharing that was off stays off in the claim
  // for the new code.
  const bool sharing = kept ? kept->sharing : true;
  for (;;) {
    http::Request request = http::Request::post_json(net::site_url() + "/api/link", claim_body(kept));
    http::Outcome outcome = co_await send(app, link, std::move(request));
    if (!outcome.ok()) co_return app::Result<Claim>(app::Failure(outcome.error().text()));
    // Only a request that named a code is repeated, and the repeat goes out with `kept` empty, so
    // there are at most two requests.
    if (kept && outcome.response().status == 409) {
      log::info("link", "link: {} belongs to someone else now; getting a new code", kept->code);
      kept.reset();
      continue;
    }
    co_return read_claim(outcome.response(), sharing);
  }
}

namespace {

// POST /api/unlink for the kept code; its answer isn't looked at.
boost::asio::awaitable<void> retire(app::App& app, const Link& link, const Claim& kept) {
  std::string body;
  rec::Writer w(body);
  w.begin_object();
  w.key("code");
  w.string(kept.code);
  w.end_object();
  http::Request unlink = http::Request::post_json(net::site_url() + "/api/unlink", std::move(body));
  unlink.headers.push_back({"Authorization", bearer(kept.token)});
  // `kept` and `link` are references, so the caller must keep them alive until this finishes.
  // Getting no answer is logged and doesn't stop new_code.
  const http::Outcome outcome = co_await send(app, link, std::move(unlink));
  if (!outcome.ok()) log::warn("link", "link: couldn't retire {}: {}", kept.code, outcome.error().text());
}

}  // namespace

boost::asio::awaitable<app::Result<void>> new_code(app::App& app) {
  Link& link = app.state<Link>();
  if (const std::optional<Claim> kept = link.saved()) co_await retire(app, link, *kept);
  app::Result<Claim> claim = co_await claim_code(app, link, std::nullopt);
  if (!claim.ok()) co_return app::Result<void>(app::Failure(claim.sentence()));
  co_await keep_new_code(app, std::move(claim.value()));
  link.wake().notify();
  co_return app::Result<void>();
}

void set_sharing(app::App& app, bool on) {
  Link& link = app.state<Link>();
  link.change(app, [&app, on](const std::optional<Claim>& kept) -> std::optional<Claim> {
    // Before any claim the State alone holds the flag; the first claim takes it from there.
    if (!kept) {
      // Set inside the step, under keep_mutex_, so a first claim can't take the old flag between
      // the check above and this line.
      app.state<state::Store>().set_sharing(app, on);
      return std::nullopt;
    }
    Claim next = *kept;
    next.sharing = on;
    return next;
  });
  link.wake().notify();
}

void open_page(app::App& app) {
  const auto url = app.state<state::Store>().read([](const state::State& s) { return s.url; });
  // Before the first code there is no address and nothing happens; a browser that won't open is
  // ignored, unlike in open_link.
  if (url) static_cast<void>(platform::open_in_browser(*url));
}

app::Result<void> open_link(const std::string& url) {
  // The browser gets the checker's result and not the text handed in.
  const auto checked = net::checked_web_url(url);
  if (!checked) return app::Failure("That link can't be opened");
  if (auto error = platform::open_in_browser(*checked))
    return app::Failure("The browser couldn't be opened: " + *error);
  return {};
}

void register_link_commands(app::Commands& commands) {
  commands.sync_blocking("set_sharing", {"on"}, [](app::App& app, bool on) { set_sharing(app, on); });
  commands.sync_blocking("set_flight_note", {"text", "friends"},
                         [](app::App& app, std::optional<std::string> text, bool friends) {
                           return set_status_note(app, std::move(text), friends);
                         });
  commands.sync_blocking("open_page", [](app::App& app) { open_page(app); });
  commands.sync_blocking("open_link", {"url"}, [](app::App&, std::string url) { return open_link(url); });
  commands.async("new_code", [](app::App& app) { return new_code(app); });
}

}  // namespace tbn::link
