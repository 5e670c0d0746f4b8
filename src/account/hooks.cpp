// The account's side of the seams through which the logbook, the link and the site's requests
// reach it.
#include "account/accounts.h"
#include "link/neighbours.h"
#include "logbook/neighbours.h"
#include "net/neighbours.h"

namespace tbn {

void logbook::claim_flight(app::App& app, std::string_view id) {
  account::Accounts::claim_flight(app, id);
}

void logbook::wake_account_sync(app::App& app) {
  account::Accounts::wake(app);
}

void logbook::forget_flight(app::App& app, std::string_view id) {
  account::Accounts::forget_flight(app, id);
}

void link::wake_account_sync(app::App& app) {
  account::Accounts::wake(app);
}

std::optional<std::string> net::bearer_token(app::App& app) {
  return account::Accounts::token(app);
}

}  // namespace tbn
