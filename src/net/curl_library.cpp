/*
 * Opens libcurl at run time and looks up each function the program calls, giving back the library
 * together with its table of pointers. It is all or nothing: the first failure stops the search,
 * and the library is closed again with no table returned.
 */
#include "net/curl_library.h"

#include <type_traits>
#include <utility>

namespace tbn::http {

std::optional<CurlLibrary> load_curl(const char* soname, std::string& error) {
  std::string cause;
  auto library = platform::SharedLibrary::open(soname, cause);
  if (!library) {
    error = "couldn't load libcurl: " + cause;
    return std::nullopt;
  }
  CurlCalls c{};
  // The shared cause serves as the stop flag: once a lookup has filled it, later ones are skipped,
  // so the error names the first missing function. The pointer's type comes from the table's
  // field.
  auto bind = [&](auto& call, const char* name) {
    if (cause.empty())
      call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(library->symbol(name, cause));
  };
  bind(c.global_init, "curl_global_init");
  bind(c.version_info, "curl_version_info");
  bind(c.easy_init, "curl_easy_init");
  bind(c.easy_cleanup, "curl_easy_cleanup");
  bind(c.easy_reset, "curl_easy_reset");
  bind(c.easy_setopt, "curl_easy_setopt");
  bind(c.easy_perform, "curl_easy_perform");
  bind(c.easy_getinfo, "curl_easy_getinfo");
  bind(c.easy_strerror, "curl_easy_strerror");
  bind(c.share_init, "curl_share_init");
  bind(c.share_setopt, "curl_share_setopt");
  bind(c.share_cleanup, "curl_share_cleanup");
  bind(c.slist_append, "curl_slist_append");
  bind(c.slist_free_all, "curl_slist_free_all");
  bind(c.url, "curl_url");
  bind(c.url_set, "curl_url_set");
  bind(c.url_get, "curl_url_get");
  bind(c.url_cleanup, "curl_url_cleanup");
  bind(c.free, "curl_free");
  if (!cause.empty()) {
    error = "couldn't load libcurl: " + cause;
    return std::nullopt;
  }
  return CurlLibrary{std::move(*library), c};
}

}  // namespace tbn::http
