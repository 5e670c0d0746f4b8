// The link to the site: the six-letter linking code the site hands out with a token, kept in
// link.json (the token in the credential store), claimed, claimed again after the site forgot it,
// retired for a new one; the sharing switch; and the commands that change them.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/app.h"
#include "app/commands.h"
#include "core/record.h"
#include "core/sync.h"
#include "net/http.h"
#include "platform/secrets.h"

namespace tbn::link {

// The kept claim.
struct Claim {
  std::string code;   // six ASCII capitals
  std::string token;  // proves the right to push under the code; never looked inside
  bool sharing = true;
};

// link.json. A token is only read, from a file written before the credential store kept it.
struct LinkFile {
  std::string code;
  std::optional<std::string> token;
  bool sharing = true;
  static constexpr auto describe() {
    using namespace rec;
    return record("LinkFile", member("code", &LinkFile::code),
                  member("token", &LinkFile::token, defaulted | skip),
                  member("sharing", &LinkFile::sharing, defaulted));
  }
};

// The site's answer to POST /api/link.
struct Claimed {
  std::string code;
  std::string token;
  static constexpr auto describe() {
    return rec::record("Claimed", rec::member("code", &Claimed::code), rec::member("token", &Claimed::token));
  }
};

// What the site last said of the shared plan.
struct SitePlan {
  enum class Heard {
    not_heard,  // no answer yet this run
    not_taken,  // the site doesn't keep plans
    none,       // the site holds no plan
    key,        // the site holds the plan `key`
  };
  Heard heard = Heard::not_heard;
  std::string key;
};

// The flight the pilot's status belonged to at the last push; `upcoming` while only set up.
struct LastStatus {
  std::string flight;
  bool upcoming = false;
};

// The key the token is kept under in the credential store.
inline constexpr std::string_view token_key = "link-token";

// The data folder's link.json; none without a data folder.
std::optional<std::filesystem::path> link_json_path();
// Exactly six ASCII capitals A to Z.
bool is_linking_code(std::string_view code);
// "{base}/code/{code}".
std::string code_page(std::string_view code);

class Link {
 public:
  // The link's 8-second client, link.json in the data folder, the user's Secret Service.
  Link();
  // `file` none: nothing is read or written.
  Link(http::Client client, std::optional<std::filesystem::path> file, platform::Secrets& secrets);
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  const http::Client& client() const { return client_; }

  std::optional<Claim> saved() const;
  // Keeps `claim`: its token into the credential store (store_token), then as one step (change).
  // Waits on the store. A failed save is logged; it never fails.
  void keep(app::App& app, Claim claim);

  // Gives the claim to keep from the kept one (none before any), or none to leave it as it is. It
  // runs under the Link's lock, which comes before the Store's: it may call the Store.
  using Change = std::function<std::optional<Claim>(const std::optional<Claim>& kept)>;
  // One read-modify-write of the kept claim, under the Link's lock from the read of the kept claim to
  // the rename of link.json: the new claim goes into link.json when the credential store is known to
  // hold its token, then into the State (code, url, sharing) and memory. Never waits on the store,
  // so the sharing switch answers at once even while the store doesn't. False when nothing changed.
  bool change(app::App& app, const Change& change);
  // Puts `token` into the credential store unless it is known to be there already; false, logged,
  // when the store didn't take it. Waits on the store, outside the Link's lock.
  bool store_token(const std::string& token);
  // store_token with the kept claim's token, then link.json written without it.
  void store_kept_token();

  // Signalled when what is pushed changed, so that the link loop pushes at once.
  Notifier& wake() { return wake_; }

  SitePlan site_plan() const;
  void set_site_plan(SitePlan plan);

  // Both status slots, locked together, cleared first.
  template <class F>
  auto with_status_slots(F&& f) {
    std::scoped_lock lock(cleared_mutex_, last_mutex_);
    return std::forward<F>(f)(cleared_status_, last_status_);
  }
  // The flight whose status a moderator took down this run.
  std::optional<std::string> cleared_status() const;

  // Hears the group number of each push answer; the groups module sets it when it starts, and
  // until then the number goes nowhere.
  using GroupHeard = std::function<void(app::App&, std::uint64_t)>;
  void on_group_version(GroupHeard heard);
  void group_version_heard(app::App& app, std::uint64_t version) const;

 private:
  friend std::optional<Claim> load_link(app::App& app);
  // Writes link.json from the kept claim; under keep_mutex_, with its token known to be stored.
  void write_file(const Claim& claim) const;

  http::Client client_;
  std::optional<std::filesystem::path> file_;
  platform::Secrets& secrets_;

  // The Link's lock: every change of the kept claim and every write of link.json, whole.
  std::mutex keep_mutex_;
  // The token the credential store is known to hold; under keep_mutex_.
  std::optional<std::string> stored_token_;
  // Taken before keep_mutex_ by store_token alone: one token goes to the store at a time.
  std::mutex store_mutex_;
  mutable std::mutex claim_mutex_;
  std::optional<Claim> claim_;
  mutable std::mutex site_plan_mutex_;
  SitePlan site_plan_;
  Notifier wake_;
  mutable std::mutex cleared_mutex_;
  std::optional<std::string> cleared_status_;
  std::mutex last_mutex_;
  std::optional<LastStatus> last_status_;
  mutable std::mutex group_mutex_;
  GroupHeard group_heard_;
};

// A claim the site just gave, kept on the blocking pool (the credential store may take a while) as
// one step, with the sharing flag kept at that moment (the State's before any claim) rather than the
// one it was asked with. Both give the claim kept afterwards.
//
// Kept whatever is kept by then: a new code the pilot asked for.
boost::asio::awaitable<std::optional<Claim>> keep_new_code(app::App& app, Claim claimed);
// Kept only while the kept claim is still `instead_of` (none: no claim at all), so that the loop's
// claim, asked for before a newer one was kept, can't bring an old code back.
boost::asio::awaitable<std::optional<Claim>> keep_claimed(app::App& app, Claim claimed,
                                                          std::optional<Claim> instead_of);

// The kept claim read from link.json and the credential store; none when there is no good code
// with a token. Waits on the credential store.
std::optional<Claim> load_link(app::App& app);
// The start of the link loop: load_link, kept unless a claim was kept meanwhile. Off the GUI thread.
boost::asio::awaitable<void> keep_loaded(app::App& app);

// Claims a code: a new one without `kept`, else the kept one again; a re-claim answered 409 (the
// code is someone else's now) goes on to a new code. The result carries the kept sharing flag (on
// without one). Fails with the request's error or the answer's fault.
boost::asio::awaitable<app::Result<Claim>> claim_code(app::App& app, Link& link, std::optional<Claim> kept);
// The claim in a POST /api/link answer.
app::Result<Claim> read_claim(const http::Response& response, bool sharing);

// The commands' bodies.
boost::asio::awaitable<app::Result<void>> new_code(app::App& app);
void set_sharing(app::App& app, bool on);
void open_page(app::App& app);
app::Result<void> open_link(const std::string& url);

// new_code, set_sharing, set_flight_note, open_page, open_link.
void register_link_commands(app::Commands& commands);

}  // namespace tbn::link
