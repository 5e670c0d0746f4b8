/*
 * Keeps one process-wide route, guarded by a mutex, for redirecting curl transfers. route_tls_to()
 * stores the loopback mapping and the authority, and tbn_http_test_transfer() applies them to the
 * handle it is given; with no route set, the handle is left untouched.
 */
#include "fakes/tls_client_hook.h"

#include <curl/curl.h>

#include <mutex>
#include <optional>
#include <vector>

namespace {

struct Route {
  curl_slist* connect_to = nullptr;
  std::string authority_pem;
};

std::mutex route_mutex;
std::optional<Route> route;
// Lists a transfer may still hold are never freed while the program runs.
std::vector<curl_slist*> old_lists;

}  // namespace

namespace tbn::testing {

void route_tls_to(std::uint16_t port, const std::string& authority_pem) {
  const std::string mapping = ":443:127.0.0.1:" + std::to_string(port);
  std::lock_guard lock(route_mutex);
  if (route) old_lists.push_back(route->connect_to);
  route = Route{curl_slist_append(nullptr, mapping.c_str()), authority_pem};
}

void stop_routing_tls() {
  std::lock_guard lock(route_mutex);
  if (route) old_lists.push_back(route->connect_to);
  route.reset();
}

}  // namespace tbn::testing

extern "C" void tbn_http_test_transfer(void* handle) {
  std::lock_guard lock(route_mutex);
  if (!route) return;
  CURL* curl = handle;
  curl_easy_setopt(curl, CURLOPT_CONNECT_TO, route->connect_to);
  // libcurl copies the blob, so the route's PEM may be replaced once the lock is released.
  curl_blob authority{route->authority_pem.data(), route->authority_pem.size(), CURL_BLOB_COPY};
  curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &authority);
}
