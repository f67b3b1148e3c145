/*
 * Opens the interface library and returns its entry function, or the reason as text.
 */
#include "runner/app_loader.h"

#include <dlfcn.h>

namespace vostrel::runner {

std::expected<VostrelAppMainFn, std::string> loadAppLibrary(const QString& path) {
  // RTLD_NOW resolves the library's functions here, so an undefined one fails the load instead of
  // a later call.
  void* handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::unexpected(std::string(dlerror()));
  auto entry = reinterpret_cast<VostrelAppMainFn>(dlsym(handle, kVostrelAppMainSymbol));
  if (!entry) return std::unexpected(path.toStdString() + ": no " + kVostrelAppMainSymbol);
  return entry;
}

}  // namespace vostrel::runner
