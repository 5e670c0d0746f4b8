// libcurl, loaded with dlopen by the first request rather than by the dynamic linker before main():
// it brings a dozen libraries nothing else here uses (OpenSSL, GnuTLS, LDAP, SASL, SSH, RTMP), and
// nothing before the first paint asks the network. <curl/curl.h> is read for its types and
// constants only; every call goes through these pointers.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

#include "platform/library.h"

namespace tbn::http {

struct CurlCalls {
  decltype(&curl_global_init) global_init;
  decltype(&curl_version_info) version_info;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_reset) easy_reset;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_share_init) share_init;
  decltype(&curl_share_setopt) share_setopt;
  decltype(&curl_share_cleanup) share_cleanup;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_url) url;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_free) free;
};

struct CurlLibrary {
  platform::SharedLibrary library;
  CurlCalls calls;
};

// The library `soname` with every call bound; none, with "couldn't load libcurl: " and the loader's
// cause in `error`, when the library or one of its calls can't be found. Sets nothing up.
std::optional<CurlLibrary> load_curl(const char* soname, std::string& error);

}  // namespace tbn::http
