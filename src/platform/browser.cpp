#include "platform/browser.h"

#include <glib.h>

#include <array>
#include <vector>

#include "platform/web_process_env.h"

namespace tbn::platform {

std::optional<std::string> open_in_browser(const std::string& url) {
  std::string program = "xdg-open";
  std::string address = url;
  std::array<gchar*, 3> argv = {program.data(), address.data(), nullptr};
  // The browser gets the pilot's environment, not the settings meant for this program's web views.
  std::vector<std::string> environment = programs_environment();
  std::vector<gchar*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  GError* error = nullptr;
  // Without DO_NOT_REAP_CHILD, GLib starts the opener through an intermediate child, so nothing is
  // left to wait for.
  const auto flags =
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  if (g_spawn_async(nullptr, argv.data(), envp.data(), flags, nullptr, nullptr, nullptr, &error))
    return std::nullopt;
  std::string text =
      error != nullptr && error->message != nullptr ? error->message : "the browser didn't start";
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace tbn::platform
