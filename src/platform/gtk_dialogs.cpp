/*
 * Runs GTK's native file chooser for coroutines that live on other executors. Each pick wraps its
 * request in a Show closure; chosen hands that to the shell, which supplies the parent window, and
 * suspends the coroutine. The closure builds the chooser and shows it, and on_response turns the
 * pilot's choice into a DialogAnswer. The reply then posts that answer back to the coroutine's
 * executor, so no code of the caller runs on the GUI thread.
 */
#include "platform/gtk_dialogs.h"

#include <gtk/gtk.h>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <utility>
#include <variant>

#include "platform/gtk_shell.h"

namespace tbn::platform {
namespace {

using Reply = std::function<void(DialogAnswer)>;
// Builds and shows a chooser over `parent` (null: over no window) on the GUI thread.
using Show = std::function<void(GtkWindow* parent, Reply reply)>;

// ASCII only and free of the locale: the bytes of a UTF-8 character pass through unchanged.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Carries the reply through the signal's untyped user data; on_response takes it back and frees
// it.
struct Pending {
  Reply reply;
};

// Any response but accept leaves the answer with no paths and no error, which is how a cancel is
// told.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  DialogAnswer answer;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* uris = gtk_file_chooser_get_uris(GTK_FILE_CHOOSER(dialog));
    // The first entry that isn't a local path stops the lot.
    for (GSList* uri = uris; uri != nullptr && !answer.error; uri = uri->next) {
      // With two good files and then a remote one, the two paths already gathered are dropped and
      // only the error goes back, so a caller never gets part of a selection.
      auto local = file_path_to_local(static_cast<const char*>(uri->data));
      if (auto* path = std::get_if<std::filesystem::path>(&local)) {
        answer.paths.push_back(std::move(*path));
      } else {
        answer.error = std::get<std::string>(std::move(local));
        answer.paths.clear();
      }
    }
    // The list and its strings both belong to the caller.
    g_slist_free_full(uris, g_free);
  }
  // The emission holds its own reference until the handler returns.
  g_object_unref(dialog);
  pending->reply(std::move(answer));
}

// The caller owns the returned reference. A native chooser isn't a widget that GTK keeps among its
// windows, so it lives until on_response lets it go.
GtkFileChooserNative* chooser(const std::string& title, GtkWindow* parent, GtkFileChooserAction action,
                              const std::vector<FileFilter>& filters) {
  GtkFileChooserNative* native = gtk_file_chooser_native_new(title.c_str(), parent, action, nullptr, nullptr);
  // Modal only over a window: with no parent there is nothing to block.
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), parent != nullptr);
  for (const FileFilter& filter : filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.label.c_str());
    for (const auto& extension : filter.extensions)
      gtk_file_filter_add_pattern(f, extension_pattern(extension).c_str());
    // The chooser takes over the new filter's floating reference, so it isn't released here.
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(native), f);
  }
  return native;
}

// Without a portal the chooser is GTK's own dialog, whose file list hands the keys typed right after
// a "/" or "~" to the location entry it has just put up, before GTK has realized it: each such key
// was lost with a gtk_widget_event critical. The focus is realized as a key comes to it.
gboolean on_chooser_key(GtkWidget* dialog, GdkEventKey*, gpointer) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
  if (focus != nullptr && gtk_widget_get_visible(focus) && !gtk_widget_get_realized(focus))
    gtk_widget_realize(focus);
  // FALSE lets the key go on to GTK's own handling; TRUE would swallow it.
  return FALSE;
}

// Looks through all top-level windows because the native chooser doesn't give out the dialog it
// uses. When a portal shows the chooser there is no such window, and nothing is connected.
void watch_chooser_keys() {
  static const char kWatched[] = "tailbeacon-keys-watched";
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it != nullptr; it = it->next) {
    auto* window = static_cast<GtkWidget*>(it->data);
    if (!GTK_IS_FILE_CHOOSER_DIALOG(window) || g_object_get_data(G_OBJECT(window), kWatched) != nullptr)
      continue;
    // Marks the window so that a second chooser, opened while this one is still up, doesn't
    // connect the handlers again. Any non-null value would do as the mark.
    g_object_set_data(G_OBJECT(window), kWatched, window);
    g_signal_connect(window, "key-press-event", G_CALLBACK(&on_chooser_key), nullptr);
    g_signal_connect(window, "key-release-event", G_CALLBACK(&on_chooser_key), nullptr);
  }
  // Only the list is ours; the windows in it are not.
  g_list_free(windows);
}

void show(GtkFileChooserNative* native, Reply reply) {
  // Connected before the dialog is shown, so no response can come before its handler. The watch
  // comes after, since GTK's own dialog must exist to be found.
  g_signal_connect(native, "response", G_CALLBACK(&on_response), new Pending{std::move(reply)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  watch_chooser_keys();
}

// Shows the chooser on the GUI thread; the coroutine resumes on its own executor with the answer.
boost::asio::awaitable<DialogAnswer> chosen(GtkShell& shell, std::string window, Show build) {
  auto initiate = [&shell](auto handler, std::string window, Show build) {
    // Tracked work keeps the coroutine's context from running out of work and stopping while the
    // dialog is open, which may be for minutes.
    auto home = boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                    boost::asio::execution::outstanding_work.tracked);
    // The handler can only be moved, while std::function needs a closure it can copy; the shared
    // pointer lets every copy of the reply lead to the one handler.
    auto waiting = std::make_shared<decltype(handler)>(std::move(handler));
    Reply reply = [waiting, home](DialogAnswer answer) {
      // The response arrives on the GUI thread, so the handler is posted home rather than called
      // here. It is moved from as it is called, so a reply may be used only once.
      boost::asio::post(
          home, [waiting, answer = std::move(answer)]() mutable { std::move (*waiting)(std::move(answer)); });
    };
    shell.with_native_window(window, [build = std::move(build), reply = std::move(reply)](void* parent) {
      build(parent != nullptr ? GTK_WINDOW(parent) : nullptr, reply);
    });
  };
  // The window and the closure go in as arguments, which async_initiate passes to `initiate` after
  // the handler.
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(DialogAnswer)>(
      std::move(initiate), boost::asio::use_awaitable, std::move(window), std::move(build));
}

}  // namespace

// Characters without two cases stand as they are: "7z" gives "*.7[zZ]".
std::string extension_pattern(std::string_view extension) {
  if (extension == "*") return "*";
  std::string out = "*.";
  for (const char c : extension) {
    if (lower(c) != upper(c)) {
      out += '[';
      out += lower(c);
      out += upper(c);
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

boost::asio::awaitable<DialogAnswer> GtkDialogs::pick_files(OpenDialog request) {
  // Copied out first, because the next statement moves the whole request into the closure.
  std::string window = request.window;
  Show build = [request = std::move(request)](GtkWindow* parent, Reply reply) {
    const bool folder = request.mode == PickMode::Folder;
    GtkFileChooserNative* native = chooser(
        request.title, parent, folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        request.filters);
    // Folder mode picks one folder, as only SeveralFiles allows more than one choice.
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(native), request.mode == PickMode::SeveralFiles);
    show(native, std::move(reply));
  };
  co_return co_await chosen(shell_, std::move(window), std::move(build));
}

boost::asio::awaitable<DialogAnswer> GtkDialogs::pick_save_path(SaveDialog request) {
  std::string window = request.window;
  Show build = [request = std::move(request)](GtkWindow* parent, Reply reply) {
    GtkFileChooserNative* native =
        chooser(request.title, parent, GTK_FILE_CHOOSER_ACTION_SAVE, request.filters);
    GtkFileChooser* file_chooser = GTK_FILE_CHOOSER(native);
    // The dialog itself asks before an existing file is chosen, so an accepted path may name a
    // file that is already there.
    gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
    // A folder that isn't there leaves the choice to the dialog.
    std::error_code missing;
    // The error_code form makes an unreadable folder count as absent instead of throwing inside a
    // GUI callback.
    if (!request.folder.empty() && std::filesystem::is_directory(request.folder, missing))
      gtk_file_chooser_set_current_folder(file_chooser, request.folder.c_str());
    // Only a suggestion that the pilot can edit, and GTK accepts it for choosers that save.
    if (!request.file_name.empty())
      gtk_file_chooser_set_current_name(file_chooser, request.file_name.c_str());
    show(native, std::move(reply));
  };
  co_return co_await chosen(shell_, std::move(window), std::move(build));
}

}  // namespace tbn::platform
