/*
 * Asks the desktop over D-Bus to show a file, and falls back to opening its folder. The URIs are
 * made on the caller's thread, where a failure ends the work; then one heap-held Showing passes
 * through start, bus_ready and replied as their user data. Whichever callback ends the chain takes
 * it back and frees it. A missing bus and a failed call both lead to open_folder.
 */
#include "platform/file_manager.h"

#include <gio/gio.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "core/log.h"
#include "platform/browser.h"

namespace tbn::platform {
namespace {

// Long enough for a file manager that D-Bus has to start first.
constexpr int kShowTimeoutMs = 15000;

struct Showing {
  std::string file_uri;
  std::string folder_uri;
};

// GLib makes URIs of absolute paths only, so a relative path ends here with a warning and no
// value.
std::optional<std::string> uri_of(const std::filesystem::path& path) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (uri == nullptr) {
    log::warn("shell", "shell: {} can't be shown: {}", path.string(), error != nullptr ? error->message : "");
    if (error != nullptr) g_error_free(error);
    return std::nullopt;
  }
  std::string text = uri;
  g_free(uri);
  return text;
}

// Takes over the error: its text is copied out before it is freed, so callers mustn't touch it
// afterwards.
std::string message_of(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "no reason given";
  if (error != nullptr) g_error_free(error);
  return text;
}

void open_folder(const Showing& showing, const std::string& cause) {
  log::target("shell").debug("shell: no file manager answered on D-Bus ({}); opening the folder", cause);
  if (auto error = open_in_browser(showing.folder_uri))
    log::warn("shell", "shell: couldn't open the folder {}: {}", showing.folder_uri, *error);
}

void replied(GObject* source, GAsyncResult* result, gpointer data) {
  // Owned again from here, so it is freed on success and on failure alike.
  const std::unique_ptr<Showing> showing(static_cast<Showing*>(data));
  GError* error = nullptr;
  if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error)) {
    g_variant_unref(reply);
    return;
  }
  open_folder(*showing, message_of(error));
}

void bus_ready(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr) {
    const std::unique_ptr<Showing> showing(static_cast<Showing*>(data));
    open_folder(*showing, message_of(error));
    return;
  }
  // Only borrowed here: the same pointer goes on as the call's user data, and replied frees it.
  const auto* showing = static_cast<const Showing*>(data);
  // The "^as" format reads up to the null entry and copies the strings, so this array may end with
  // the function.
  const std::array<const gchar*, 2> uris = {showing->file_uri.c_str(), nullptr};
  // The second argument is the startup id, which a program not started by a launcher doesn't have.
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(^ass)", uris.data(), ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         kShowTimeoutMs, nullptr, &replied, data);
  // The pending call keeps its own reference to the connection, so this one can go at once.
  g_object_unref(bus);
}

// Must run once only: a second run would send the same Showing down the chain twice, and it would
// be freed twice.
gboolean start(gpointer data) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, &bus_ready, data);
  return G_SOURCE_REMOVE;
}

}  // namespace

void show_in_file_manager(const std::filesystem::path& file) {
  auto file_uri = uri_of(file);
  // The folder is tried only after the file's own URI worked, so a bad path is logged once.
  auto folder_uri = file_uri ? uri_of(file.parent_path()) : std::nullopt;
  if (!file_uri || !folder_uri) return;
  // The replies arrive on the main loop's context, which the GUI thread runs.
  g_main_context_invoke(nullptr, &start, new Showing{std::move(*file_uri), std::move(*folder_uri)});
}

}  // namespace tbn::platform
