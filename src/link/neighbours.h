// What the link asks of the modules above it, defined there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tbn::app {
class App;
}

namespace tbn::link {

// Wakes the account sync, so that the site hears a new linking code at once.
void wake_account_sync(app::App& app);

}  // namespace tbn::link

namespace tbn::monitor {

// A kept screenshot's bytes and their type ("image/png", ...).
struct ShotPicture {
  std::string bytes;
  std::string_view content_type;
};
// A kept screenshot's picture or thumbnail, never a pending one; none when there is no such shot
// (the screenshots module's). Blocking work.
std::optional<ShotPicture> shot_picture(app::App& app, std::string_view kind, std::string_view id);

}  // namespace tbn::monitor
