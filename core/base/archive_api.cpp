/*
 * Looks the library's functions up by name at run time and hands callers either a complete table
 * or null, so a caller needs only one null check.
 */
#include "core/base/archive_api.h"

#include <dlfcn.h>

namespace vostrel::base {

namespace {

constexpr const char* kLibrary = "libarchive.so.13";

const ArchiveApi* load() {
  // Kept open for the life of the process.
  void* lib = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return nullptr;
  static ArchiveApi api;
  bool complete = true;
#define VOSTREL_ARCHIVE_BIND(name)                                               \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(lib, "archive_" #name)); \
  complete = complete && api.name != nullptr;
  VOSTREL_ARCHIVE_FUNCTIONS(VOSTREL_ARCHIVE_BIND)
#undef VOSTREL_ARCHIVE_BIND
  return complete ? &api : nullptr;
}

}  // namespace

const ArchiveApi* Archive() {
  // The initializer runs once even under concurrent first calls, and a null result is kept too: a
  // failed load is not retried.
  static const ArchiveApi* const api = load();
  return api;
}

}  // namespace vostrel::base
