// tbn-bare-webview: the least a GTK window with a WebKitGTK view takes, as the floor the program is
// held to. It opens one window, the size of the program's main window, on a page of its own
// "bare" scheme and prints "first-script-at <ms since the epoch>" when the page's first script
// runs, then exits.
// With --map the page shows a MapLibre map whose style has only a background layer (no source, so
// nothing is fetched), prints "map-ready-at <ms>" once the map has drawn, and stays open until it
// is sent SIGTERM or SIGINT. With --pan MS as well, the map moves a pixel every MS ms, back and
// forth, as the program's map does when it follows a plane cruising at a small scale.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "support/build_paths.h"

namespace {

constexpr const char* kPlainPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>bare</title></head>
<body><script>window.webkit.messageHandlers.bare.postMessage("first-script-at " + Date.now());</script></body>
</html>)";

constexpr const char* kMapPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>bare map</title>
<link rel="stylesheet" href="maplibre-gl.css">
<style>html, body, #map { margin: 0; width: 100%; height: 100%; }</style></head>
<body><div id="map"></div>
<script>window.webkit.messageHandlers.bare.postMessage("first-script-at " + Date.now());</script>
<script src="maplibre-gl.js"></script>
<script>
  const map = new maplibregl.Map({
    container: "map",
    style: {version: 8, sources: {}, layers: [{id: "background", type: "background",
                                               paint: {"background-color": "#d8e4ec"}}]},
    center: [0, 0], zoom: 2, attributionControl: false,
  });
  map.once("idle", () => window.webkit.messageHandlers.bare.postMessage("map-ready-at " + Date.now()));
  const panEvery = Number(location.hash.slice(1));
  let step = 1;
  if (panEvery > 0) setInterval(() => map.panBy([(step = -step), 0], {duration: 0}), panEvery);
</script></body>
</html>)";

struct Run {
  bool map = false;
  GtkWidget* window = nullptr;
};

void say(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* run = static_cast<Run*>(data);
  char* line = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::printf("%s\n", line);
  std::fflush(stdout);
  g_free(line);
  if (!run->map) gtk_widget_destroy(run->window);
}

void fail(WebKitURISchemeRequest* request, const char* why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void respond(WebKitURISchemeRequest* request, const std::string& body, const char* type) {
  auto* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)), type);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* run = static_cast<const Run*>(data);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/index.html") return respond(request, run->map ? kMapPage : kPlainPage, "text/html");
  const bool script = path == "/maplibre-gl.js";
  if (!run->map || !(script || path == "/maplibre-gl.css")) return fail(request, "no such page");
  std::ifstream file(tbn::testing::source_dir().string() + "/app/node_modules/maplibre-gl/dist" + path,
                     std::ios::binary);
  if (!file) return fail(request, "MapLibre isn't installed");
  respond(request, std::string(std::istreambuf_iterator<char>(file), {}),
          script ? "text/javascript" : "text/css");
}

gboolean quit(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  Run run;
  std::string page = "bare://localhost/index.html";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--map") == 0) {
      run.map = true;
    } else if (std::strcmp(argv[i], "--pan") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
      page += "#" + std::to_string(std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--map [--pan MS]]\n", argv[0]);
      return 2;
    }
  }
  gtk_init(&argc, &argv);
  g_unix_signal_add(SIGTERM, quit, nullptr);
  g_unix_signal_add(SIGINT, quit, nullptr);

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", serve, &run, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bare", G_CALLBACK(say), &run);
  webkit_user_content_manager_register_script_message_handler(content, "bare");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);

  run.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(run.window), 1280, 820);
  gtk_container_add(GTK_CONTAINER(run.window), view);
  g_signal_connect(run.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page.c_str());
  gtk_widget_show_all(run.window);
  gtk_main();
  return 0;
}
