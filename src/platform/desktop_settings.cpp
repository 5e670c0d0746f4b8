#include "platform/desktop_settings.h"

#include <gio/gio.h>

#include <string>
#include <string_view>

namespace tbn::platform {
namespace {

constexpr const char* kInterfaceSchema = "org.gnome.desktop.interface";
// The portal answers at once or not at all; a desktop without one mustn't hold up a window.
constexpr int kPortalWaitMs = 500;

// The text of `key` in GNOME's interface settings, when the schema and the key are installed.
std::optional<std::string> interface_setting(const char* key) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return std::nullopt;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kInterfaceSchema, TRUE);
  if (schema == nullptr) return std::nullopt;
  std::optional<std::string> value;
  if (g_settings_schema_has_key(schema, key)) {
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    gchar* text = g_settings_get_string(settings, key);
    value = text;
    g_free(text);
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return value;
}

// org.freedesktop.appearance color-scheme: 1 prefers dark, 2 prefers light, 0 says nothing.
std::optional<bool> portal_prefers_dark() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return std::nullopt;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", "Read",
      g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kPortalWaitMs, nullptr, nullptr);
  g_object_unref(bus);
  if (reply == nullptr) return std::nullopt;
  GVariant* boxed = nullptr;
  g_variant_get(reply, "(v)", &boxed);
  // Older portals wrap the value in a second variant.
  while (boxed != nullptr && g_variant_is_of_type(boxed, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(boxed);
    g_variant_unref(boxed);
    boxed = inner;
  }
  std::optional<bool> dark;
  if (boxed != nullptr && g_variant_is_of_type(boxed, G_VARIANT_TYPE_UINT32)) {
    const guint32 scheme = g_variant_get_uint32(boxed);
    if (scheme == 1) dark = true;
    if (scheme == 2) dark = false;
  }
  if (boxed != nullptr) g_variant_unref(boxed);
  g_variant_unref(reply);
  return dark;
}

}  // namespace

std::optional<bool> desktop_clock_24_hour() {
  const auto format = interface_setting("clock-format");
  if (!format) return std::nullopt;
  return std::string_view(*format) != "12h";
}

std::optional<bool> desktop_prefers_dark() {
  if (auto dark = portal_prefers_dark()) return dark;
  const auto scheme = interface_setting("color-scheme");
  if (!scheme) return std::nullopt;
  if (*scheme == "prefer-dark") return true;
  if (*scheme == "prefer-light") return false;
  return std::nullopt;
}

}  // namespace tbn::platform
