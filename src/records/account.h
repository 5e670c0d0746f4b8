// The account as the site gives it and as the pages are shown it: `Account`, a deletion waiting on
// the site, and whose flights of this logbook are other accounts'. Plain values, copied where they go.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/record.h"

namespace tbn::account {

struct Account {
  std::string handle;
  std::string name;
  std::string avatar;
  bool isPrivate = false;
  std::optional<std::uint32_t> level;
  static constexpr auto describe() {
    using namespace rec;
    return record("Account", member("handle", &Account::handle), member("name", &Account::name),
                  member("avatar", &Account::avatar), member("private", &Account::isPrivate),
                  member("level", &Account::level, skip));
  }

  // The account in a site's answer; the failure names the member at fault.
  static Account from_json(const nlohmann::ordered_json& value);
  bool operator==(const Account&) const = default;
};

struct PendingDeletion {
  double at = 0;
  double purge = 0;
  std::string handle;
  std::string name;
  std::string avatar;
  static constexpr auto describe() {
    using namespace rec;
    using P = PendingDeletion;
    return record("PendingDeletion", member("at", &P::at), member("purge", &P::purge),
                  member("handle", &P::handle), member("name", &P::name), member("avatar", &P::avatar));
  }
};

struct OtherFlights {
  std::uint64_t flights = 0;
  std::vector<std::string> handles;  // sorted, each once
  static constexpr auto describe() {
    using namespace rec;
    return record("OtherFlights", member("flights", &OtherFlights::flights),
                  member("handles", &OtherFlights::handles));
  }
};

// What the account's files hold is read with these: a real member given null is refused rather
// than read as not-a-number.
inline constexpr rec::ReadOptions kStrict{false};

}  // namespace tbn::account
