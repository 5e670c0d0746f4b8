// The tray icon as a StatusNotifierItem (libayatana-appindicator), with its menu exported over
// dbusmenu, and a watch on the desktop's StatusNotifierWatcher, which is what shows the item.
#include <libayatana-appindicator/app-indicator.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "core/log.h"
#include "platform/gtk_shell_impl.h"
#include "platform/paths.h"

namespace tbn::platform {

namespace fs = std::filesystem;

struct GtkTray {
  TraySpec spec;
  AppIndicator* indicator = nullptr;
  // Starts as a floating widget; the indicator takes the reference in app_indicator_set_menu, so
  // the destructor releases the indicator alone.
  GtkWidget* menu = nullptr;
  // The handler's id is kept with the item so that set_tray_checked can silence just that handler
  // while it changes the mark.
  struct Check {
    GtkCheckMenuItem* item;
    gulong handler;
  };
  std::map<std::string, Check, std::less<>> checks;
  // Set by the bus watch's callbacks and read by tray_hosted; atomic, so the reader may be on
  // another thread.
  std::atomic<bool> hosted{false};
  guint watch = 0;
  // Where pictures go (found once), the one on disk now, and how many there have been.
  std::optional<fs::path> folder;
  fs::path picture;
  unsigned pictures = 0;

  ~GtkTray() {
    // The watch ends first: its callbacks write to hosted through a raw pointer to this record.
    if (watch != 0) g_bus_unwatch_name(watch);
    if (indicator != nullptr) g_object_unref(indicator);
    if (!picture.empty()) {
      std::error_code ec;
      fs::remove(picture, ec);
    }
  }
};

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

struct Chosen {
  GtkTray* tray;
  std::string id;
};

void on_item(GtkMenuItem*, Chosen* chosen) {
  if (chosen->tray->spec.on_menu) chosen->tray->spec.on_menu(chosen->id);
}

// Runs when the signal's closure is destroyed along with its menu item, so a Chosen lives as long
// as the item that can pass it to on_item.
void forget_chosen(gpointer data, GClosure*) {
  delete static_cast<Chosen*>(data);
}

}  // namespace

std::optional<std::string> GtkShell::make_tray(TraySpec spec) {
  if (impl_->tray) return "the tray is made already";
  auto tray = std::make_shared<GtkTray>();
  tray->spec = std::move(spec);
  tray->indicator = app_indicator_new(tray->spec.id.c_str(), impl_->options.app_identifier.c_str(),
                                      APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (tray->indicator == nullptr) return "the tray icon couldn't be made";
  tray->menu = gtk_menu_new();
  for (const TrayItem& entry : tray->spec.menu) {
    GtkWidget* item = nullptr;
    // An empty id makes a separator, whatever the entry's text or check say, and a separator gets
    // no handler.
    if (entry.id.empty()) {
      item = gtk_separator_menu_item_new();
    } else if (entry.check) {
      item = gtk_check_menu_item_new_with_label(entry.text.c_str());
      // The first mark is set before the handler is connected, so building the menu never reports
      // a choice through on_menu.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
    } else {
      item = gtk_menu_item_new_with_label(entry.text.c_str());
    }
    if (!entry.id.empty()) {
      const gulong handler =
          g_signal_connect_data(item, "activate", G_CALLBACK(&on_item), new Chosen{tray.get(), entry.id},
                                &forget_chosen, GConnectFlags{});
      if (entry.check) tray->checks.emplace(entry.id, GtkTray::Check{GTK_CHECK_MENU_ITEM(item), handler});
      // The secondary target is what a middle click on the icon activates, on desktops that pass
      // that click on.
      if (entry.id == tray->spec.activate_id)
        app_indicator_set_secondary_activate_target(tray->indicator, item);
    }
    gtk_widget_show(item);
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu), item);
  }
  app_indicator_set_menu(tray->indicator, GTK_MENU(tray->menu));
  app_indicator_set_title(tray->indicator, tray->spec.title.c_str());
  // A new indicator starts out passive, which hosts may hide, so it has to be made active.
  app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
  // The callbacks come later from the main loop, with the current state first: hosted turns true
  // when the watcher has an owner and false when it has none or the bus can't be reached.
  tray->watch = g_bus_watch_name(
      G_BUS_TYPE_SESSION, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        static_cast<GtkTray*>(data)->hosted = true;
      },
      [](GDBusConnection*, const gchar*, gpointer data) { static_cast<GtkTray*>(data)->hosted = false; },
      tray.get(), nullptr);
  impl_->tray = std::move(tray);
  return std::nullopt;
}

// The view needn't end in a null, so it's copied to a string that lives until the call returns.
void GtkShell::set_tray_title(std::string_view title) {
  if (impl_->tray) app_indicator_set_title(impl_->tray->indicator, std::string(title).c_str());
}

void GtkShell::set_tray_checked(std::string_view id, bool checked) {
  if (!impl_->tray) return;
  auto it = impl_->tray->checks.find(id);
  if (it == impl_->tray->checks.end()) return;
  // Setting the mark activates the item; that isn't the pilot's choice.
  g_signal_handler_block(it->second.item, it->second.handler);
  gtk_check_menu_item_set_active(it->second.item, checked);
  g_signal_handler_unblock(it->second.item, it->second.handler);
}

bool GtkShell::tray_hosted() const {
  auto tray = impl_->tray;
  return tray && tray->hosted;
}

bool GtkShell::set_tray_icon(const Picture& picture) {
  // Four bytes a pixel with no padding: 32 by 32 needs exactly 4096. The cast comes first so that
  // the product is taken in size_t rather than int.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgba.size() != static_cast<std::size_t>(picture.width) * picture.height * 4)
    return false;
  // The picture is captured by value, so the caller's may go at once. The true returned below
  // tells that its size was right, not that it was saved or shown.
  impl_->on_gui([impl = impl_.get(), picture] {
    GtkTray* tray = impl->tray.get();
    if (tray == nullptr) return;
    // Only a folder that was found is kept; after a failure the next picture asks again.
    if (!tray->folder) tray->folder = private_runtime_dir();
    if (!tray->folder) return;
    // Each picture gets a new name (tray-1, then tray-2), because the indicator is told of an icon
    // by name and the same name wouldn't count as a change.
    const fs::path path = *tray->folder / ("tray-" + std::to_string(++tray->pictures) + ".png");
    GBytes* bytes = g_bytes_new(picture.rgba.data(), picture.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, picture.width,
                                                  picture.height, picture.width * 4);
    g_bytes_unref(bytes);
    const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr) != 0;
    g_object_unref(pixbuf);
    if (!saved) return;
    app_indicator_set_icon_theme_path(tray->indicator, tray->folder->c_str());
    app_indicator_set_icon_full(tray->indicator, path.stem().c_str(), impl->options.app_name.c_str());
    std::error_code ec;
    // The old file goes only after the indicator has moved to the new one, so a failed save above
    // leaves the icon in use on disk.
    if (!tray->picture.empty()) fs::remove(tray->picture, ec);
    tray->picture = path;
  });
  return true;
}

}  // namespace tbn::platform
