// The core library loaded with dlopen, as the desktop program finds it: its
// exported C functions and nothing else.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/ffi/core_exports.h"

namespace vostrel::testing {

// Resolves a shared library's exports into a table of typed function pointers, so tests call
// through the binary boundary. LoadCore opens the library first, since each LoadedSymbol lookup
// needs its handle, then fills the pointers one by one. Until then they hold indeterminate values;
// only the handle starts as null.
struct LoadedCore {
  void* handle = nullptr;
  CoreInitFn init;
  CoreInitLogOnlyFn initLogOnly;
  CoreCloseFn close;
  RPCCallFn rpc;
  FreeStringFn free;
  CoreSetEventCallbackFn setCallback;
  CoreSetFlavorFn setFlavor;
  CoreSetClientInfoFn setClientInfo;
  CoreSetDeviceModelFn setDeviceModel;
  CoreDefaultDBPathFn defaultDBPath;
  InitLogSinkFn initLogSink;
  InitLogFileFn initLogFile;
  LogWriteFn logWrite;
};

// Fn can't be deduced from the arguments, so the caller names it. The cast is unchecked: a type
// that differs from the export's real signature still compiles.
template <class Fn>
Fn LoadedSymbol(void* h, const char* name) {
  void* p = dlsym(h, name);
  if (!p) {
    // ADD_FAILURE only records the failure and carries on; the abort keeps a null pointer from
    // being returned and called.
    ADD_FAILURE() << "missing export " << name;
    std::abort();
  }
  return reinterpret_cast<Fn>(p);
}

// Aborts when the library or one of its exports is missing.
inline LoadedCore LoadCore(const char* path) {
  LoadedCore x;
  // RTLD_NOW makes unresolved functions fail here rather than at a first call; RTLD_LOCAL keeps
  // the library's symbols from resolving those of libraries loaded later.
  x.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!x.handle) {
    ADD_FAILURE() << dlerror();
    std::abort();
  }
  x.init = LoadedSymbol<CoreInitFn>(x.handle, "CoreInit");
  x.initLogOnly = LoadedSymbol<CoreInitLogOnlyFn>(x.handle, "CoreInitLogOnly");
  x.close = LoadedSymbol<CoreCloseFn>(x.handle, "CoreClose");
  x.rpc = LoadedSymbol<RPCCallFn>(x.handle, "RPCCall");
  x.free = LoadedSymbol<FreeStringFn>(x.handle, "FreeString");
  x.setCallback = LoadedSymbol<CoreSetEventCallbackFn>(x.handle, "CoreSetEventCallback");
  x.setFlavor = LoadedSymbol<CoreSetFlavorFn>(x.handle, "CoreSetFlavor");
  x.setClientInfo = LoadedSymbol<CoreSetClientInfoFn>(x.handle, "CoreSetClientInfo");
  x.setDeviceModel = LoadedSymbol<CoreSetDeviceModelFn>(x.handle, "CoreSetDeviceModel");
  x.defaultDBPath = LoadedSymbol<CoreDefaultDBPathFn>(x.handle, "CoreDefaultDBPath");
  x.initLogSink = LoadedSymbol<InitLogSinkFn>(x.handle, "InitLogSink");
  x.initLogFile = LoadedSymbol<InitLogFileFn>(x.handle, "InitLogFile");
  x.logWrite = LoadedSymbol<LogWriteFn>(x.handle, "LogWrite");
  return x;
}

}  // namespace vostrel::testing
