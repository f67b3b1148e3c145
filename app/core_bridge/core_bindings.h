#pragma once

#include <functional>

#include "core/ffi/core_exports.h"
#include "app/support/core_error.h"

namespace vostrel::app {

// The core's exports, looked up by name once. Every entry is set except `initLogSink`,
// which an older core may lack.
struct CoreBindings {
  CoreInitFn coreInit = nullptr;
  RPCCallFn rpcCall = nullptr;
  CoreCloseFn coreClose = nullptr;
  InitLogFileFn initLogFile = nullptr;
  InitLogSinkFn initLogSink = nullptr;
  CoreSetEventCallbackFn coreSetEventCallback = nullptr;
  FreeStringFn freeString = nullptr;
  LogWriteFn logWrite = nullptr;
  CoreSetFlavorFn coreSetFlavor = nullptr;
  CoreSetClientInfoFn coreSetClientInfo = nullptr;
  CoreSetDeviceModelFn coreSetDeviceModel = nullptr;
  CoreDefaultDBPathFn coreDefaultDBPath = nullptr;
};

// Finds a symbol by name; null when there is none.
using SymbolLookup = std::function<void*(const char* name)>;

// Looks every export up in order; the first one missing (other than InitLogSink) fails.
Result<CoreBindings> bindCoreExports(const SymbolLookup& lookup);

}  // namespace vostrel::app
