/*
 * Keeps the session in step across account.json, the credential store, the State and memory.
 * Changes from a site's answer or a deleted flight go through modify, which edits a copy and, if
 * the change returns true, ends in save_locked, as save and load do. The list of owners is
 * separate: it has its own mutex and is written only when it differs from a copy taken beforehand.
 * The static functions find Accounts through try_state and do nothing before it is registered.
 */
#include "account/accounts.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "account/neighbours.h"
#include "account/sync.h"
#include "app/state.h"
#include "core/files.h"
#include "core/log.h"
#include "core/runtime.h"
#include "net/site.h"
#include "platform/paths.h"

namespace tbn::account {
namespace {

constexpr std::string_view kTokenLabel = "Tailbeacon account";
constexpr std::uint32_t kTopLevel = 999;

// Takes 5 but refuses -1, 5.0 and "5". The second number test is for values held as signed
// integers, which JSON built in code may have even when they aren't negative.
std::optional<std::uint64_t> whole_at_least_zero(const nlohmann::ordered_json& answer, const char* key) {
  if (!answer.is_object()) return std::nullopt;
  auto it = answer.find(key);
  if (it == answer.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return it->get<std::uint64_t>();
  return std::nullopt;
}

std::optional<std::filesystem::path> in_data_folder(std::string_view name) {
  auto folder = platform::data_dir();
  if (!folder) return std::nullopt;
  return *folder / name;
}

}  // namespace

std::optional<std::filesystem::path> account_file() {
  return in_data_folder("account.json");
}

std::optional<std::filesystem::path> owners_file() {
  return in_data_folder("logbook-accounts.json");
}

Accounts::Accounts(http::Client client, Places places, platform::Secrets& secrets, std::vector<Owner> owners)
    : client_(std::move(client)), places_(std::move(places)), secrets_(secrets), owners_(std::move(owners)) {}

std::optional<Saved> Accounts::session(app::App& app) {
  auto* accounts = app.try_state<Accounts>();
  if (!accounts) return std::nullopt;
  std::lock_guard lock(accounts->session_mutex_);
  return accounts->session_;
}

std::optional<std::string> Accounts::token(app::App& app) {
  auto* accounts = app.try_state<Accounts>();
  if (!accounts) return std::nullopt;
  std::lock_guard lock(accounts->session_mutex_);
  const auto& session = accounts->session_;
  if (!session || session->pendingDeletion || session->token.empty()) return std::nullopt;
  return session->token;
}

void Accounts::save(app::App& app, std::optional<Saved> session) {
  auto* accounts = app.try_state<Accounts>();
  if (!accounts) return;
  std::lock_guard writing(accounts->writer_);
  accounts->save_locked(app, std::move(session));
}

void Accounts::modify(app::App& app, const Change& change) {
  auto* accounts = app.try_state<Accounts>();
  if (!accounts) return;
  std::lock_guard writing(accounts->writer_);
  std::optional<Saved> copy;
  {
    std::lock_guard lock(accounts->session_mutex_);
    copy = accounts->session_;
  }
  // The change runs with writer_ held, so it must not call save or modify itself: the mutex isn't
  // recursive and would lock up. When it returns false the copy is dropped and nothing is written.
  if (change(copy)) accounts->save_locked(app, std::move(copy));
}

void Accounts::save_locked(app::App& app, std::optional<Saved> session) {
  // Disk comes first, then the State, then memory. If the credential store refuses the token,
  // account.json stays as it was, yet the State and memory still take the new session, so the
  // pilot can go on in this run. The session is moved only at the end because the State's update
  // reads it by reference.
  if (places_.account) {
    if (!session) {
      remove_file();
    } else if (token_stored(session->token)) {
      write_file(*session);
    }
  }
  app.state<state::Store>().update(app, [&session](state::State& s) {
    auto& view = s.account;
    view.account.reset();
    // While a deletion is pending the State shows no account, only the pending deletion, and the
    // others shown beside the account go with it.
    if (session && !session->pendingDeletion) view.account = session->account;
    view.pendingDeletion = session ? session->pendingDeletion : std::nullopt;
    if (!view.account) view.others.reset();
  });
  std::lock_guard lock(session_mutex_);
  session_ = std::move(session);
}

bool Accounts::token_stored(const std::string& token) {
  // An unchanged token skips the credential store, so a new level or a queued flight costs just a
  // file write. An empty stored_token_ equals no string, not even an empty one, so the first save
  // asks the store.
  if (token == stored_token_) return true;
  // The file loses its token only once the store holds it; until then it stays as it is.
  if (auto error = secrets_.store(token_key, kTokenLabel, token)) {
    log::warn("account", "account: can't save {}: the credential store didn't take the token: {}",
              places_.account->string(), *error);
    return false;
  }
  stored_token_ = token;
  return true;
}

void Accounts::write_file(Saved& session) {
  if (auto error = write_atomic(*places_.account, saved_text(session)))
    log::warn("account", "account: can't save {}: {}", places_.account->string(), error.message());
}

void Accounts::remove_file() {
  std::error_code ec;
  // A file that is already gone is no error here, so signing out twice logs nothing.
  std::filesystem::remove(*places_.account, ec);
  if (ec) log::warn("account", "account: can't save {}: {}", places_.account->string(), ec.message());
  if (!stored_token_) return;
  // If the store fails, stored_token_ is kept, so the next save without a session tries the
  // removal again.
  if (auto error = secrets_.remove(token_key)) {
    log::warn("account", "account: can't take the token out of the credential store: {}", *error);
    return;
  }
  stored_token_.reset();
}

void Accounts::load(app::App& app) {
  std::optional<Saved> read;
  if (places_.account) read = load_json<Saved>(*places_.account, kStrict);
  // A file without a token is the usual form, its token being in the credential store. A file that
  // still holds one has it moved to the store first, and the save at the end then rewrites the
  // file.
  if (read && read->token.empty()) {
    platform::Secrets::Found found = secrets_.lookup(token_key);
    if (found.error) {
      // Not "no token": the file and its queued deletions wait for a store that answers.
      log::warn(
          "account",
          "account: the credential store can't be read, so nobody is signed in this run and {} stays: {}",
          places_.account->string(), *found.error);
      // Returning without a save matters: saving no session would delete account.json.
      return;
    }
    if (found.secret && !found.secret->empty()) {
      // Each writer_ lock in this function ends with its block, because save below takes the same
      // mutex again. Noting the token as stored keeps that save from storing it a second time.
      std::lock_guard writing(writer_);
      stored_token_ = found.secret;
      read->token = std::move(*found.secret);
    } else {
      // The store answered but has no token, so the session can't be used, and the save below
      // removes account.json.
      read.reset();
    }
  } else if (read) {
    std::lock_guard writing(writer_);
    if (!token_stored(read->token)) {
      log::warn(
          "account",
          "account: nobody is signed in this run, and {} keeps its token till the credential store takes it",
          places_.account->string());
      return;
    }
  }
  save(app, std::move(read));
}

void Accounts::apply_account(app::App& app, const nlohmann::ordered_json& value) {
  Account account;
  try {
    account = Account::from_json(value);
  } catch (const rec::Error&) {
    return;
  }
  modify(app, [&account](std::optional<Saved>& session) {
    if (!session || session->pendingDeletion) return false;
    session->account = std::move(account);
    return true;
  });
}

void Accounts::apply_level(app::App& app, const nlohmann::ordered_json& answer) {
  const auto total = whole_at_least_zero(answer, "total");
  if (!total) return;
  std::optional<std::uint32_t> level;
  // A total of 0 clears the level whatever the answer says. The cap is applied before narrowing:
  // 4294967297 becomes 999, where a bare cast to 32 bits would give 1.
  if (const auto given = whole_at_least_zero(answer, "level"); given && *total > 0)
    level = static_cast<std::uint32_t>(std::min<std::uint64_t>(*given, kTopLevel));
  modify(app, [&level](std::optional<Saved>& session) {
    // An equal level returns false, so repeated answers write nothing.
    if (!session || session->pendingDeletion || !session->account || session->account->level == level)
      return false;
    session->account->level = level;
    return true;
  });
}

void Accounts::forget_flight(app::App& app, std::string_view id) {
  bool queued = false;
  modify(app, [&](std::optional<Saved>& session) {
    if (!session) return false;
    auto& deleting = session->deleting;
    // An id already queued isn't added twice, but the session is still saved and the sync woken.
    // The wake comes after modify returns, so the sync can find the id in the session.
    if (std::find(deleting.begin(), deleting.end(), id) == deleting.end()) deleting.emplace_back(id);
    queued = true;
    return true;
  });
  if (queued) wake(app);
}

void Accounts::claim_flight(app::App& app, std::string_view id) {
  auto* accounts = app.try_state<Accounts>();
  if (!accounts) return;
  std::optional<double> created;
  std::string handle;
  {
    // Handle and creation time are copied out so that this lock is released before the owners'
    // lock is taken; the two are never held together.
    std::lock_guard lock(accounts->session_mutex_);
    const auto& session = accounts->session_;
    if (!session || session->pendingDeletion || !session->account || session->account->handle.empty()) return;
    created = session->created;
    handle = session->account->handle;
  }
  std::lock_guard lock(accounts->owners_mutex_);
  const std::vector<Owner> before = accounts->owners_;
  Owner& entry = Owners::take_entry(accounts->owners_, handle, created);
  entry.flights.emplace_back(id);
  sort_ids(entry.flights);
  accounts->save_owners_if_changed(before);
}

void Accounts::sync_owners(app::App& app, std::optional<double> created, std::string_view handle,
                           const std::set<std::string>& listed, const std::set<std::string>& present) {
  auto* accounts = app.try_state<Accounts>();
  if (!accounts) return;
  std::lock_guard lock(accounts->owners_mutex_);
  auto& entries = accounts->owners_;
  const std::vector<Owner> before = entries;
  // Without a handle nothing is added, but the pruning below still runs. Adding comes first so
  // that listed ids are pruned too: an entry with c, listed a and b, present a and c, ends as a
  // and c. Entries left empty are dropped last.
  if (!handle.empty()) {
    Owner& entry = Owners::take_entry(entries, handle, created);
    entry.flights.insert(entry.flights.end(), listed.begin(), listed.end());
    sort_ids(entry.flights);
  }
  for (Owner& entry : entries)
    std::erase_if(entry.flights, [&present](const std::string& id) { return !present.contains(id); });
  std::erase_if(entries, [](const Owner& entry) { return entry.flights.empty(); });
  accounts->save_owners_if_changed(before);
}

void Accounts::save_owners_if_changed(const std::vector<Owner>& before) {
  if (owners_ == before || !places_.owners) return;
  if (auto error = save_json_pretty(*places_.owners, Owners{owners_}))
    log::warn("account", "account: can't save {}: {}", places_.owners->string(), error.message());
}

void Accounts::wake(app::App& app) {
  if (auto* accounts = app.try_state<Accounts>()) accounts->wake_.notify();
}

std::vector<Owner> Accounts::owners() const {
  std::lock_guard lock(owners_mutex_);
  return owners_;
}

std::uint64_t Accounts::sign_in_generation() const {
  std::lock_guard lock(generation_mutex_);
  return sign_in_generation_;
}

std::uint64_t Accounts::next_sign_in_generation() {
  std::lock_guard lock(generation_mutex_);
  return ++sign_in_generation_;
}

std::optional<std::string> Accounts::sign_in_page() const {
  std::lock_guard lock(page_mutex_);
  return sign_in_page_;
}

void Accounts::set_sign_in_page(std::string address) {
  std::lock_guard lock(page_mutex_);
  sign_in_page_ = std::move(address);
}

void start_account(app::App& app) {
  start_account_with(app, Places{account_file(), owners_file()}, platform::secret_service());
  app.runtime().spawn(account_sync_loop(app, sleep_for));
}

void start_account_with(app::App& app, Places places, platform::Secrets& secrets) {
  http::Client client = net::site_client(client_timeout);
  std::vector<Owner> owners;
  if (places.owners) {
    if (auto read = load_json<Owners>(*places.owners, kStrict)) owners = std::move(read->accounts);
  }
  // Registration has to come before load, whose closing save looks Accounts up in the app and
  // would do nothing without it.
  auto& accounts = app.manage<Accounts>(std::move(client), std::move(places), secrets, std::move(owners));
  accounts.load(app);
}

void sign_out_here(app::App& app) {
  Accounts::save(app, std::nullopt);
  // Resets the whole account section, beyond the fields save_locked clears.
  app.state<state::Store>().update(app, [](state::State& s) { s.account = state::AccountView{}; });
  clear_groups(app);
}

std::string token_refused(app::App& app) {
  log::info("account", "account: the site doesn't know the token any more");
  sign_out_here(app);
  return "The account's gone already (or was signed out on the site), so it's signed out here too";
}

}  // namespace tbn::account
