// What the link asks of the modules above it, defined there.
#pragma once

namespace tbn::app {
class App;
}

namespace tbn::link {

// Wakes the account sync, so that the site hears a new linking code at once.
void wake_account_sync(app::App& app);

}  // namespace tbn::link
