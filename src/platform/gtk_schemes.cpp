// The schemes of the desktop shell's web context: the pages from the asset table
// ("tailbeacon://"), raw-body calls ("ipc://"), and the pictures ("shot://"), which another module
// answers.
#include <libsoup/soup.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "core/log.h"
#include "core/text.h"
#include "platform/assets.h"
#include "platform/gtk_shell_impl.h"

namespace tbn::platform {
namespace {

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

std::string read_all(GInputStream* stream) {
  std::string out;
  if (stream == nullptr) return out;
  char chunk[64 * 1024];
  for (;;) {
    gsize got = 0;
    GError* error = nullptr;
    const bool ok = g_input_stream_read_all(stream, chunk, sizeof chunk, &got, nullptr, &error);
    out.append(chunk, got);
    if (!ok) {
      log::warn("shell", "shell: a request's body couldn't be read: {}", error->message);
      g_error_free(error);
      break;
    }
    if (got < sizeof chunk) break;
  }
  return out;
}

void finish(WebKitURISchemeRequest* request, SchemeResponse response) {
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
    webkit_uri_scheme_response_set_content_type(answer, type.substr(0, type.find(';')).c_str());
    response.headers.emplace("Content-Type", type);
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

const std::map<std::string, std::string> ipc_cors = {
    {"Access-Control-Allow-Origin", std::string(page_origin)}};

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkShell::Impl*>(data);
  const std::string method = webkit_uri_scheme_request_get_http_method(request);
  auto headers = header_map(webkit_uri_scheme_request_get_http_headers(request));
  if (method == "OPTIONS") {
    SchemeResponse allow{204, "", "", ipc_cors};
    allow.headers.emplace("Access-Control-Allow-Methods", "POST");
    if (auto it = headers.find("Access-Control-Request-Headers"); it != headers.end()) {
      allow.headers.emplace("Access-Control-Allow-Headers", it->second);
    }
    allow.headers.emplace("Access-Control-Max-Age", "600");
    finish(request, std::move(allow));
    return;
  }
  const char* asked = webkit_uri_scheme_request_get_path(request);
  const std::string path = text::percent_decode(asked != nullptr ? asked : "");
  ShellWindow* w = self->find(webkit_uri_scheme_request_get_web_view(request));
  if (w == nullptr || method != "POST") {
    finish(request, {403, "text/plain", "Only the program's pages may call it", ipc_cors});
    return;
  }
  Call call{w->spec.label, path.substr(path.starts_with('/') ? 1 : 0), "{}",
            read_all(webkit_uri_scheme_request_get_http_body(request)), std::move(headers)};
  g_object_ref(request);
  Answer answer([self, request](bool ok, std::string text) {
    self->on_gui([request, ok, text = std::move(text)]() mutable {
      finish(request, {ok ? 200 : 400, ok ? "application/json" : "text/plain; charset=utf-8", std::move(text),
                       ipc_cors});
      g_object_unref(request);
    });
  });
  self->route(*w, call, answer);
}

// Assets are decompressed away from the GUI thread; the answer comes back through the queue.
struct PageRequest {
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

void serve_page(gpointer data, gpointer) {
  std::unique_ptr<PageRequest> asked(static_cast<PageRequest*>(data));
  GtkShell::Impl* self = asked->shell;
  std::optional<SchemeResponse> response;
  if (auto served = serve(*self->assets, asked->path)) {
    response = SchemeResponse{200, std::string(served->content_type), std::move(served->body), {}};
    if (served->key.ends_with(".html") && self->options.page_policy) {
      response->headers.emplace("Content-Security-Policy", self->options.page_policy(served->key));
    }
    response->headers.emplace("Cache-Control", "no-store");
  }
  self->post([request = asked->request, response = std::move(response)]() mutable {
    if (response) {
      finish(request, std::move(*response));
    } else {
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
    finish(request, {404, "text/plain", "no pictures here", {}});
    return;
  }
  SchemeRequest asked;
  if (ShellWindow* w = self->find(webkit_uri_scheme_request_get_web_view(request)))
    asked.window = w->spec.label;
  asked.uri = webkit_uri_scheme_request_get_uri(request);
  asked.path = webkit_uri_scheme_request_get_path(request);
  asked.method = webkit_uri_scheme_request_get_http_method(request);
  asked.headers = header_map(webkit_uri_scheme_request_get_http_headers(request));
  g_object_ref(request);
  SchemeResponder responder([self, request](SchemeResponse response) {
    // The pages fetch pictures as well as show them.
    response.headers.emplace("Access-Control-Allow-Origin", std::string(page_origin));
    self->on_gui([request, response = std::move(response)]() mutable {
      finish(request, std::move(response));
      g_object_unref(request);
    });
  });
  self->shot_handler(std::move(asked), std::move(responder));
}

}  // namespace

struct SchemeResponder::Slot {
  explicit Slot(Deliver d) : deliver(std::move(d)) {}
  ~Slot() {
    if (!used.exchange(true)) deliver(SchemeResponse{500, "text/plain", "no answer", {}});
  }
  Deliver deliver;
  std::atomic<bool> used{false};
};

SchemeResponder::SchemeResponder(Deliver deliver) : slot_(std::make_shared<Slot>(std::move(deliver))) {}

void SchemeResponder::respond(SchemeResponse response) const {
  if (slot_->used.exchange(true)) return;
  slot_->deliver(std::move(response));
}

void GtkShell::Impl::register_schemes() {
  serving = g_thread_pool_new(&serve_page, nullptr, 2, FALSE, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  const std::pair<std::string_view, WebKitURISchemeRequestCallback> schemes[] = {
      {page_scheme, &on_page_request}, {ipc_scheme, &on_ipc_request}, {shot_scheme, &on_shot_request}};
  for (const auto& [scheme, callback] : schemes) {
    const std::string name(scheme);
    webkit_web_context_register_uri_scheme(context, name.c_str(), callback, this, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
}

}  // namespace tbn::platform
