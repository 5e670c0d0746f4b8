/*
 * Reads a picture from the GTK clipboard for a thread that waits on a future. read_picture posts
 * the work to the GUI thread, where ask and on_contents take turns, one format at a time, until
 * one gives bytes or the list runs out. The Asking that holds the promise belongs to whichever
 * step is running, and GTK carries it between them as user data.
 */
#include "platform/gtk_clipboard.h"

#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <iterator>
#include <utility>

#include "platform/gtk_shell.h"

namespace tbn::platform {
namespace {

// An owner that never answers must not hold the watcher for long.
constexpr auto kClipboardWait = std::chrono::seconds(1);

// Formats in the order asked for: the library's decoders read both; no pixbuf loader is involved.
constexpr const char* kTypes[] = {"image/png", "image/bmp"};

using Read = std::variant<ClipboardBytes, std::string>;

// `next` is the index of the format to ask for next, so while an answer is handled the format it
// belongs to is `next - 1`.
struct Asking {
  std::promise<Read> promise;
  std::size_t next = 0;
};

void ask(::GtkClipboard* board, std::unique_ptr<Asking> asking);

void on_contents(::GtkClipboard* board, GtkSelectionData* data, gpointer user) {
  std::unique_ptr<Asking> asking(static_cast<Asking*>(user));
  // GTK reports a refused format with a negative length; an empty one is treated the same, and the
  // next format is tried.
  const gint length = data != nullptr ? gtk_selection_data_get_length(data) : -1;
  if (length > 0) {
    const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
    // The bytes are copied because GTK owns the selection data only for the length of this
    // callback.
    asking->promise.set_value(
        ClipboardBytes{std::string(bytes, static_cast<std::size_t>(length)), kTypes[asking->next - 1]});
    return;
  }
  ask(board, std::move(asking));
}

void ask(::GtkClipboard* board, std::unique_ptr<Asking> asking) {
  if (asking->next == std::size(kTypes)) {
    asking->promise.set_value(std::string("no picture on the clipboard"));
    return;
  }
  GdkAtom target = gdk_atom_intern_static_string(kTypes[asking->next++]);
  // Ownership passes to on_contents, which GTK calls once, whether or not the owner has the
  // format.
  gtk_clipboard_request_contents(board, target, &on_contents, asking.release());
}

}  // namespace

DesktopClipboard::DesktopClipboard(GtkShell& shell) : shell_(shell) {}

void DesktopClipboard::listen() {
  ::GtkClipboard* board = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // The shell outlives its clipboard's listener: both last as long as the program.
  g_signal_connect(board, "owner-change", G_CALLBACK(+[](::GtkClipboard*, GdkEvent*, gpointer self) {
                     static_cast<DesktopClipboard*>(self)->changed();
                   }),
                   this);
}

std::variant<ClipboardBytes, std::string> DesktopClipboard::read_picture() {
  auto asking = std::make_unique<Asking>();
  std::future<Read> answer = asking->promise.get_future();
  // A raw pointer keeps the closure copyable, which a captured unique_ptr wouldn't; ownership is
  // taken up again inside.
  shell_.post([asking = asking.release()]() mutable {
    ask(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), std::unique_ptr<Asking>(asking));
  });
  // Giving up here leaves the Asking with the GUI thread: a late answer still fulfils its promise,
  // which nobody reads, and frees it there.
  if (answer.wait_for(kClipboardWait) != std::future_status::ready)
    return std::string("the clipboard didn't answer");
  return answer.get();
}

}  // namespace tbn::platform
