// What the account asks of the modules around it that are not part of this program yet. Each
// answers as that module does while it is not managed: nothing happens.
#pragma once

namespace tbn::app {
class App;
}

namespace tbn::account {

// Forgets the group flight and its invites, and lets the plan go from it.
inline void clear_groups(app::App&) {}
// Makes the groups poller ask the site at once.
inline void wake_groups(app::App&) {}

}  // namespace tbn::account
