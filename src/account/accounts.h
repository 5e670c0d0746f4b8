// The account module's managed state: whether the pilot is signed in, with which account and token,
// whether that account is set to be deleted, whose flights this logbook holds, and the account
// sync's wake-up. Every change of the session goes through Accounts::save (or Accounts::modify,
// which is a copy, a change and a save under one writer lock), so that account.json, the State's
// "account" section and memory agree once it returns.
//
// Locks, outermost first: the writer lock, then the Store's (inside Store::update), then the
// session's. The session's lock is held only to copy or replace the session; the owners' lock is
// held across a write of logbook-accounts.json and never with another.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "account/files.h"
#include "app/app.h"
#include "app/commands.h"
#include "core/sync.h"
#include "net/http.h"
#include "platform/secrets.h"

namespace tbn::account {

// Where the account's files go; none without a data folder.
struct Places {
  std::optional<std::filesystem::path> account;
  std::optional<std::filesystem::path> owners;
};

// The key the session's token is kept under in the credential store.
inline constexpr std::string_view token_key = "account-token";
inline constexpr std::chrono::seconds client_timeout{30};

class Accounts {
 public:
  Accounts(http::Client client, Places places, platform::Secrets& secrets, std::vector<Owner> owners);
  Accounts(const Accounts&) = delete;
  Accounts& operator=(const Accounts&) = delete;

  const http::Client& client() const { return client_; }
  const Places& places() const { return places_; }
  // The account sync's wake-up: one permit.
  Notifier& wake_notifier() { return wake_; }

  // None when signed out or before Accounts is registered; the copy keeps its token while a
  // deletion is pending.
  static std::optional<Saved> session(app::App& app);
  // The token while signed in with no deletion pending; an empty token is none.
  static std::optional<std::string> token(app::App& app);
  // Writes or removes account.json (the token into the credential store only when it changed),
  // puts the session into the State and in place.
  static void save(app::App& app, std::optional<Saved> session);
  // A change of the session from a copy, saved when `change` says it changed it; no other change
  // comes between the copy and the end of the save.
  using Change = std::function<bool(std::optional<Saved>& session)>;
  static void modify(app::App& app, const Change& change);

  // The session's account replaced by the one in a site's answer, while signed in.
  static void apply_account(app::App& app, const nlohmann::ordered_json& value);
  // The account's level from the site's experience answer ({"total", "level"}).
  static void apply_level(app::App& app, const nlohmann::ordered_json& answer);
  // The flight queued for deletion on the site, and the sync woken.
  static void forget_flight(app::App& app, std::string_view id);
  // The flight recorded as the signed-in account's.
  static void claim_flight(app::App& app, std::string_view id);
  // The sync's update of the owners: `listed` added to the key's entry, every entry kept to `present`.
  static void sync_owners(app::App& app, std::optional<double> created, std::string_view handle,
                          const std::set<std::string>& listed, const std::set<std::string>& present);
  // Wakes the account sync; nothing before Accounts is registered.
  static void wake(app::App& app);

  std::vector<Owner> owners() const;
  std::uint64_t sign_in_generation() const;
  // Adds one and gives the new generation.
  std::uint64_t next_sign_in_generation();
  std::optional<std::string> sign_in_page() const;
  void set_sign_in_page(std::string address);

  // At start: the session as account.json and the credential store give it, then saved. A store
  // that can't be read or won't take the file's token leaves the file as it is and the pilot
  // signed out for this run.
  void load(app::App& app);

 private:
  // Under writer_.
  void save_locked(app::App& app, std::optional<Saved> session);
  // Under writer_: whether account.json may be written, its token being in the store.
  bool token_stored(const std::string& token);
  void write_file(Saved& session);
  void remove_file();
  // Under owners_mutex_: writes the list when it differs from `before`.
  void save_owners_if_changed(const std::vector<Owner>& before);

  http::Client client_;
  Places places_;
  platform::Secrets& secrets_;
  Notifier wake_;

  // Held from the copy of the session to the end of its save; before the Store's lock.
  std::mutex writer_;
  // The token the credential store is known to hold; under writer_.
  std::optional<std::string> stored_token_;

  mutable std::mutex session_mutex_;
  std::optional<Saved> session_;
  mutable std::mutex generation_mutex_;
  std::uint64_t sign_in_generation_ = 0;
  mutable std::mutex page_mutex_;
  std::optional<std::string> sign_in_page_;
  mutable std::mutex owners_mutex_;
  std::vector<Owner> owners_;
};

// The data folder's account.json and logbook-accounts.json; none without a data folder.
std::optional<std::filesystem::path> account_file();
std::optional<std::filesystem::path> owners_file();

// Builds the 30-second client, reads logbook-accounts.json, registers Accounts, reads account.json,
// saves the session it read and spawns the account sync. `start_account_with` does the same with
// given places and store, without the sync.
void start_account(app::App& app);
void start_account_with(app::App& app, Places places, platform::Secrets& secrets);

// Accounts::modify from a coroutine: the change touches account.json and the keyring, so it runs on
// the blocking pool and is awaited. Inline, since g++ 12 flags an out-of-line call from the flights
// stage with a false -Wmismatched-new-delete on its coroutine frame.
inline boost::asio::awaitable<void> modify_session(app::App& app, Accounts::Change change) {
  auto work = [&app, change = std::move(change)] { Accounts::modify(app, change); };
  auto modifying = state::blocking(app, std::move(work));
  co_await std::move(modifying);
}

// Signed out on this computer alone: the session and its files gone, the account section reset.
void sign_out_here(app::App& app);
// For a 401 on the account's own requests: signs out here and gives the sentence for the pilot.
std::string token_refused(app::App& app);

}  // namespace tbn::account
