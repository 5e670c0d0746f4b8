// What the account asks of the modules around it. The group calls are defined by the groups
// module; the rest answer as their module does while it is not managed: nothing happens.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tbn::app {
class App;
}

namespace tbn::account {

// Forgets the group flight and its invites, and lets the plan go from it.
void clear_groups(app::App& app);
// Makes the groups poller ask the site at once.
void wake_groups(app::App& app);
// The library's screenshots marked counted (the screenshots module's).
std::uint64_t counted_shot_total(app::App& app);
// Tells the diagnostics whether the site takes the pilot for a moderator, who alone is asked to
// share (the diagnostics module's).
void tell_moderator(app::App& app, bool moderator);

// The hangar as the account sync meets it: the fleet told to the site, and the aircraft added to
// the hangar on the site taken in.
class SyncHangar {
 public:
  virtual ~SyncHangar() = default;
  // Registrations, sent as "have".
  virtual std::vector<std::string> fleet(app::App& app) = 0;
  // The site's "adds" taken in with the logbook's registrations (registration, time); the
  // registrations dealt with, or none when the adds don't read as aircraft or there are none.
  // Blocking work.
  virtual std::optional<std::vector<std::string>> take_site_adds(
      app::App& app, const nlohmann::ordered_json& adds,
      const std::vector<std::pair<std::string, double>>& registrations) = 0;
};

// Registered by the hangar module; while there is none, the sync meets an empty hangar.
struct HangarSeat {
  std::shared_ptr<SyncHangar> hangar;
};

}  // namespace tbn::account
