// The account's side of the seams through which the logbook and the link reach it.
#include "account/accounts.h"
#include "link/neighbours.h"
#include "logbook/neighbours.h"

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

}  // namespace tbn
