/*
 * Opens libcurl at run time and hands out one table of its entry points, built on the first call
 * to Curl() and shared by the whole process. The outcome of that first attempt is kept, so a
 * failed load is not retried. RequireVerifiedTls works through the same table on one easy handle
 * before its transfer starts.
 */
#include "core/net/curl_api.h"

#include <dlfcn.h>

#include <type_traits>

namespace vostrel::net {

namespace {

constexpr const char* kLibrary = "libcurl.so.4";

const CurlApi* load() {
  // Kept open for the life of the process.
  void* lib = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return nullptr;
  static CurlApi api;
  bool complete = true;
  auto bind = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
    // Latches to false at the first missing symbol; later successful lookups cannot set it back.
    complete = complete && fn != nullptr;
  };
  bind(api.easy_init, "curl_easy_init");
  bind(api.easy_setopt, "curl_easy_setopt");
  bind(api.easy_perform, "curl_easy_perform");
  bind(api.easy_getinfo, "curl_easy_getinfo");
  bind(api.easy_cleanup, "curl_easy_cleanup");
  bind(api.easy_strerror, "curl_easy_strerror");
  bind(api.multi_init, "curl_multi_init");
  bind(api.multi_add_handle, "curl_multi_add_handle");
  bind(api.multi_remove_handle, "curl_multi_remove_handle");
  bind(api.multi_perform, "curl_multi_perform");
  bind(api.multi_poll, "curl_multi_poll");
  bind(api.multi_info_read, "curl_multi_info_read");
  bind(api.multi_cleanup, "curl_multi_cleanup");
  bind(api.slist_append, "curl_slist_append");
  bind(api.slist_free_all, "curl_slist_free_all");
  using GlobalInit = decltype(&::curl_global_init);
  auto globalInit = reinterpret_cast<GlobalInit>(dlsym(lib, "curl_global_init"));
  // The short-circuit matters: global init runs only once all symbols are present, and a failed
  // init also yields null.
  if (!complete || !globalInit || globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
  return &api;
}

}  // namespace

const CurlApi* Curl() {
  // A function-local static is initialised once even when several threads arrive together, which
  // also keeps the global init to a single run.
  static const CurlApi* const api = load();
  return api;
}

void RequireVerifiedTls(const CurlApi& api, CURL* c, const std::string& caFile) {
  api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  api.easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!caFile.empty()) api.easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
}

}  // namespace vostrel::net
