/*
 * Fills a CoreBindings table by asking the lookup for each export by name, and fails with the name
 * of the first required one that is absent.
 */
#include "app/core_bridge/core_bindings.h"

#include <string>

namespace vostrel::app {
namespace {
template <class Fn>
bool bind(const SymbolLookup& lookup, const char* name, Fn& slot, std::string& missing) {
  slot = reinterpret_cast<Fn>(lookup(name));
  // Only the first absent name is kept. Lookups go on after it, so the failure is decided once, at
  // the end.
  if (!slot && missing.empty()) missing = name;
  return slot != nullptr;
}
}  // namespace

Result<CoreBindings> bindCoreExports(const SymbolLookup& lookup) {
  CoreBindings b;
  std::string missing;
  bind(lookup, "CoreInit", b.coreInit, missing);
  bind(lookup, "RPCCall", b.rpcCall, missing);
  bind(lookup, "CoreClose", b.coreClose, missing);
  bind(lookup, "InitLogFile", b.initLogFile, missing);
  // Looked up without bind, so its absence leaves a null pointer and does not fail the start.
  b.initLogSink = reinterpret_cast<InitLogSinkFn>(lookup("InitLogSink"));
  bind(lookup, "CoreSetEventCallback", b.coreSetEventCallback, missing);
  bind(lookup, "FreeString", b.freeString, missing);
  bind(lookup, "LogWrite", b.logWrite, missing);
  bind(lookup, "CoreSetFlavor", b.coreSetFlavor, missing);
  bind(lookup, "CoreSetClientInfo", b.coreSetClientInfo, missing);
  bind(lookup, "CoreSetDeviceModel", b.coreSetDeviceModel, missing);
  bind(lookup, "CoreDefaultDBPath", b.coreDefaultDBPath, missing);
  if (!missing.empty()) return fail(CoreError::state("core library export not found: " + missing));
  return b;
}

}  // namespace vostrel::app
