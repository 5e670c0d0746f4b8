// The schemes of the desktop shell's web context: the pages from the asset table
// ("tailbeacon://"), raw-body calls ("ipc://"), whose bodies are read a chunk at a time and refused
// once over their limit, and the pictures ("shot://"), which another module answers with its own
// headers.
#include <libsoup/soup.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "core/log.h"
#include "core/text.h"
#include "platform/assets.h"
#include "platform/body_reader.h"
#include "platform/gtk_shell_impl.h"

namespace tbn::platform {
namespace {

// One value for each name: when a header comes twice, the later value replaces the earlier. The
// lambda can't capture, since libsoup takes a plain function pointer, so the map travels as the
// user data.
std::map<std::string, std::string> header_map(SoupMessageHeaders* headers) {
  std::map<std::string, std::string> out;
  if (headers == nullptr) return out;
  soup_message_headers_foreach(
      headers,
      [](const char* name, const char* value, gpointer data) {
        static_cast<std::map<std::string, std::string>*>(data)->insert_or_assign(name, value);
      },
      &out);
  return out;
}

// Every header as it came, in order.
std::vector<std::pair<std::string, std::string>> header_list(SoupMessageHeaders* headers) {
  std::vector<std::pair<std::string, std::string>> out;
  if (headers == nullptr) return out;
  soup_message_headers_foreach(
      headers,
      [](const char* name, const char* value, gpointer data) {
        static_cast<std::vector<std::pair<std::string, std::string>>*>(data)->emplace_back(name, value);
      },
      &out);
  return out;
}

// Sends the whole response and leaves the request's reference alone: a caller that took one to
// answer later must release it after this. It has to run on the GUI thread, as the callers see to.
void finish(WebKitURISchemeRequest* request, SchemeResponse response) {
  // The body moves to the heap and the GBytes deletes it when its last user is done, so a large
  // page or picture isn't copied again for WebKit.
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  // WebKit wants the bare MIME type here; the charset goes with the header.
  const std::string& type = response.content_type;
  if (!type.empty()) {
    // "text/plain; charset=utf-8" becomes "text/plain"; a type with no semicolon is passed whole.
    webkit_uri_scheme_response_set_content_type(answer, type.substr(0, type.find(';')).c_str());
    const bool named = std::any_of(response.headers.begin(), response.headers.end(), [](const auto& h) {
      return g_ascii_strcasecmp(h.first.c_str(), "Content-Type") == 0;
    });
    // Added only when the response doesn't name the type itself, in whatever case, so the page
    // doesn't get two.
    if (!named) response.headers.emplace(response.headers.begin(), "Content-Type", type);
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  // The response takes the headers over, so they aren't released below with the rest.
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// A raw body as WebKit hands it over; each read is answered on the loop's turn.
class GioBodyStream final : public ByteStream {
 public:
  // Takes over the caller's reference to the stream, and the destructor gives it up; a copy would
  // give it up twice, so copying is off.
  explicit GioBodyStream(GInputStream* stream) : stream_(stream) {}
  ~GioBodyStream() override { g_object_unref(stream_); }
  GioBodyStream(const GioBodyStream&) = delete;
  GioBodyStream& operator=(const GioBodyStream&) = delete;

  // The buffer must stay valid until `done` is called, since the bytes are written into it after
  // this returns. The callback goes to the heap to last through the read, and on_read takes it
  // back.
  void read(std::span<char> into, ReadDone done) override {
    g_input_stream_read_async(stream_, into.data(), into.size(), G_PRIORITY_DEFAULT, nullptr, &on_read,
                              new ReadDone(std::move(done)));
  }

 private:
  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ReadDone> done(static_cast<ReadDone*>(data));
    GError* error = nullptr;
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    // Only a negative count is an error. Zero is the end of the body and is passed on as a good
    // read of no bytes.
    if (got < 0) {
      std::string reason = error != nullptr ? error->message : "no reason given";
      g_clear_error(&error);
      return (*done)(0, std::move(reason));
    }
    (*done)(static_cast<std::size_t>(got), std::nullopt);
  }

  GInputStream* stream_;
};

const std::vector<std::pair<std::string, std::string>> ipc_cors = {
    {"Access-Control-Allow-Origin", std::string(page_origin)}};

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkShell::Impl*>(data);
  const std::string method = webkit_uri_scheme_request_get_http_method(request);
  auto headers = header_map(webkit_uri_scheme_request_get_http_headers(request));
  // The browser's question before a cross-origin call: it runs no command and is answered before
  // the window is looked up. The headers it asks for are allowed as named, and the browser may
  // remember the answer for 600 seconds, ten minutes.
  if (method == "OPTIONS") {
    SchemeResponse allow{204, "", "", ipc_cors};
    allow.headers.emplace_back("Access-Control-Allow-Methods", "POST");
    if (auto it = headers.find("Access-Control-Request-Headers"); it != headers.end()) {
      allow.headers.emplace_back("Access-Control-Allow-Headers", it->second);
    }
    allow.headers.emplace_back("Access-Control-Max-Age", "600");
    finish(request, std::move(allow));
    return;
  }
  const char* asked = webkit_uri_scheme_request_get_path(request);
  // The command is the path, decoded and without its first slash: "/plugin%3Areply%7C7" becomes
  // "plugin:reply|7".
  const std::string path = text::percent_decode(asked != nullptr ? asked : "");
  // The caller is known by the web view that sent the request, not by anything the request says
  // about itself.
  ShellWindow* w = self->find(webkit_uri_scheme_request_get_web_view(request));
  if (w == nullptr || method != "POST") {
    finish(request, {403, "text/plain", "Only the program's pages may call it", ipc_cors});
    return;
  }
  // Held until the answer has been sent on the GUI thread, which may be long after this handler
  // returns; the lambda below releases it.
  g_object_ref(request);
  Answer answer([self, request](Verdict verdict, std::string text) {
    self->on_gui([request, verdict, text = std::move(text)]() mutable {
      // Both kinds of refusal are a 400, and the content type tells them apart: plain text for a
      // message, JSON for a value.
      const bool ok = verdict == Verdict::resolved;
      const bool json = verdict != Verdict::refused;
      finish(request, {ok ? 200 : 400, json ? "application/json" : "text/plain; charset=utf-8",
                       std::move(text), ipc_cors});
      g_object_unref(request);
    });
  });
  Call call{w->spec.label, path.substr(path.starts_with('/') ? 1 : 0), "{}", std::nullopt,
            std::move(headers)};
  // A held answer is the page's own, asked for by its message a moment before.
  if (self->take_held_reply(*w, call.command, answer)) return;
  // A refused call's body is never read.
  if (!self->admit(*w, call.command, answer)) return;
  // Keeps the window's generation and, in the call, its label, but not its pointer, which may be
  // stale by the time the body is in. The call is moved in here, so it mustn't be used below this
  // line.
  auto arrived = [self, generation = w->generation, call = std::move(call), answer](BodyRead read) mutable {
    if (read.outcome == BodyRead::Outcome::too_long) {
      // The page gets the same words for a body too long and for one that failed; only the log
      // says which it was.
      log::warn("shell", "shell: {} from {} came with a body over {} bytes; refused", call.command,
                call.window, kMostCallBodyBytes);
      return answer.reject(std::string(kCallBodyLost));
    }
    if (read.outcome == BodyRead::Outcome::failed) {
      log::warn("shell", "shell: the body of {} from {} couldn't be read: {}", call.command, call.window,
                read.error);
      return answer.reject(std::string(kCallBodyLost));
    }
    // The window may have closed, or been opened again, while its body came in.
    ShellWindow* from = self->find(call.window);
    if (from == nullptr || from->generation != generation)
      return answer.reject(refused(call.command, call.window));
    call.body = std::move(read.bytes);
    // Route checks the permission again, as the page may have moved to another address while the
    // body was read.
    self->route(*from, call, answer);
  };
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    read_body(std::make_unique<GioBodyStream>(body), kMostCallBodyBytes, std::move(arrived));
  } else {
    // A call without a body takes the same path, with an empty read, and is run before this
    // handler returns.
    arrived(BodyRead{});
  }
}

// Assets are decompressed away from the GUI thread; the answer comes back through the queue.
struct PageRequest {
  // Made on the GUI thread and deleted by the worker. The request in it carries the reference that
  // on_page_request took, which is released only after the answer.
  GtkShell::Impl* shell;
  WebKitURISchemeRequest* request;
  std::string path;
};

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkShell::Impl*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  g_object_ref(request);
  g_thread_pool_push(self->serving, new PageRequest{self, request, path != nullptr ? path : ""}, nullptr);
}

// Runs on a worker thread, so it touches the assets and options but leaves WebKit's objects alone;
// the posted task answers on the GUI thread.
void serve_page(gpointer data, gpointer) {
  std::unique_ptr<PageRequest> asked(static_cast<PageRequest*>(data));
  GtkShell::Impl* self = asked->shell;
  std::optional<SchemeResponse> response;
  if (auto served = serve(*self->assets, asked->path)) {
    response = SchemeResponse{200, std::string(served->content_type), std::move(served->body), {}};
    // Only HTML pages get a policy, made for each page by its key, and only when the program has
    // set one.
    if (served->key.ends_with(".html") && self->options.page_policy) {
      response->headers.emplace_back("Content-Security-Policy", self->options.page_policy(served->key));
    }
    response->headers.emplace_back("Cache-Control", "no-store");
  }
  self->post([request = asked->request, response = std::move(response)]() mutable {
    if (response) {
      finish(request, std::move(*response));
    } else {
      // A page that isn't in the table fails as a load error, not as a response with status 404.
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
    }
    g_object_unref(request);
  });
}

void on_shot_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkShell::Impl*>(data);
  if (!self->shot_handler) {
    finish(request, {404, "text/plain", "", {{"Cache-Control", "no-store"}}});
    return;
  }
  SchemeRequest asked;
  // A view that belongs to no window leaves the label unset, and the handler is asked all the
  // same.
  if (ShellWindow* w = self->find(webkit_uri_scheme_request_get_web_view(request)))
    asked.window = w->spec.label;
  asked.uri = webkit_uri_scheme_request_get_uri(request);
  asked.path = webkit_uri_scheme_request_get_path(request);
  asked.method = webkit_uri_scheme_request_get_http_method(request);
  asked.headers = header_list(webkit_uri_scheme_request_get_http_headers(request));
  g_object_ref(request);
  SchemeResponder responder([self, request](SchemeResponse response) {
    // The handler may answer later and from its own thread, so the answer is brought to the GUI
    // thread and the request held until then.
    self->on_gui([request, response = std::move(response)]() mutable {
      finish(request, std::move(response));
      g_object_unref(request);
    });
  });
  self->shot_handler(std::move(asked), std::move(responder));
}

}  // namespace

void GtkShell::Impl::register_schemes() {
  // Two threads at most unpack pages, and further requests queue. The pool is made before the
  // schemes are registered, because a page request is pushed to it straight away.
  serving = g_thread_pool_new(&serve_page, nullptr, 2, FALSE, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  const std::pair<std::string_view, WebKitURISchemeRequestCallback> schemes[] = {
      {page_scheme, &on_page_request}, {ipc_scheme, &on_ipc_request}, {shot_scheme, &on_shot_request}};
  for (const auto& [scheme, callback] : schemes) {
    const std::string name(scheme);
    // The shell is handed to WebKit as a bare pointer with nothing to call at the end, so it must
    // outlive the context's requests.
    webkit_web_context_register_uri_scheme(context, name.c_str(), callback, this, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
}

}  // namespace tbn::platform
