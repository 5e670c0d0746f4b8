// The account's two files: account.json, the signed-in session (its token kept in the credential
// store, never in the file), and logbook-accounts.json, which account each of this logbook's flights
// belongs to.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"
#include "records/account.h"

namespace tbn::account {

// account.json.
struct Saved {
  // Read from a file written before the credential store kept it; never written.
  std::string token;
  std::optional<double> created;
  std::optional<std::uint64_t> shotsTold;
  std::optional<Account> account;
  std::vector<std::string> deleting;  // in the order queued, each once
  std::vector<std::string> synced;    // sorted
  std::optional<PendingDeletion> pendingDeletion;
  static constexpr auto describe() {
    using namespace rec;
    return record("Saved", member("token", &Saved::token, defaulted | skip),
                  member("created", &Saved::created, skip), member("shotsTold", &Saved::shotsTold, skip),
                  member("account", &Saved::account), member("deleting", &Saved::deleting, defaulted),
                  member("synced", &Saved::synced, defaulted),
                  member("pendingDeletion", &Saved::pendingDeletion, skip));
  }
};

// The file's text, pretty and without the token.
std::string saved_text(Saved& session);

// One account's flights in this logbook.
struct Owner {
  std::optional<double> created;
  std::string handle;
  std::vector<std::string> flights;  // sorted, each once
  static constexpr auto describe() {
    using namespace rec;
    return record("Owner", member("created", &Owner::created, skip),
                  member("handle", &Owner::handle, defaulted), member("flights", &Owner::flights, defaulted));
  }

  // Whether the entry is the account's: by creation time when both have one, else by handle.
  bool is_account(std::string_view account_handle, std::optional<double> account_created) const;
  // Both absent or both present and equal (a NaN never), the same handle and flights in order.
  bool operator==(const Owner& other) const;
};

// logbook-accounts.json.
struct Owners {
  std::vector<Owner> accounts;
  static constexpr auto describe() {
    return rec::record("Owners", rec::member("accounts", &Owners::accounts, rec::defaulted));
  }

  // Flights listed under entries of other accounts and under none of this account's.
  static std::set<std::string> other_flights(const std::vector<Owner>& entries, std::string_view handle,
                                             std::optional<double> created);
  // The account's entries gathered into one at the end of the list, with the key's handle; gives it.
  static Owner& take_entry(std::vector<Owner>& entries, std::string_view handle,
                           std::optional<double> created);
};

// Sorted in plain byte order, each once.
void sort_ids(std::vector<std::string>& ids);

}  // namespace tbn::account
