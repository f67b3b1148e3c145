// libcurl, opened on first use instead of linked: loading it with the thirty
// libraries it needs took most of the start-up of a tool command that never
// talks to a server.
#pragma once

#include <curl/curl.h>

#include <string>

namespace vostrel::net {

struct CurlApi {
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

// The entry points, loaded and globally initialised once; null when the
// library cannot be opened or lacks one of them.
[[nodiscard]] const CurlApi* Curl();

// The TLS checks every transfer keeps: the peer's certificate and name are
// verified, TLS 1.2 at least, against `caFile` when one is given.
void RequireVerifiedTls(const CurlApi& api, CURL* c, const std::string& caFile);

}  // namespace vostrel::net
