/* The exported C interface of the core library: every function that answers returns a
 * malloc'd NUL-terminated UTF-8 JSON text, {"data": ...} or {"error": ..., "code": ...}, which the
 * caller hands back to FreeString. The core defines these functions; the interface finds them
 * by name in the running process. */
#ifndef VOSTREL_CORE_FFI_CORE_EXPORTS_H
#define VOSTREL_CORE_FFI_CORE_EXPORTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The event callback the interface registers: takes one event text, which it then owns and
 * releases with free(). */
typedef void (*CoreEventCallbackFn)(char* event);

char* CoreInit(char* dbPath, char* tzOffsetMinutes, void* reserved, int64_t port);
char* CoreInitLogOnly(char* dataDir, char* tzOffsetMinutes, int64_t port);
char* CoreClose(void);
char* RPCCall(char* envelope);
void FreeString(char* text);
void CoreSetEventCallback(uint64_t callbackAddress);
char* CoreSetFlavor(char* flavor);
char* CoreSetClientInfo(char* appVersion);
char* CoreSetDeviceModel(char* model);
char* CoreDefaultDBPath(void);
char* InitLogSink(char* logDir);
char* InitLogFile(char* logDir);
char* LogWrite(char* traceId, char* level, char* file, int32_t line, char* message);

typedef char* (*CoreInitFn)(char* dbPath, char* tzOffsetMinutes, void* reserved, int64_t port);
typedef char* (*CoreInitLogOnlyFn)(char* dataDir, char* tzOffsetMinutes, int64_t port);
typedef char* (*CoreCloseFn)(void);
typedef char* (*RPCCallFn)(char* envelope);
typedef void (*FreeStringFn)(char* text);
typedef void (*CoreSetEventCallbackFn)(uint64_t callbackAddress);
typedef char* (*CoreSetFlavorFn)(char* flavor);
typedef char* (*CoreSetClientInfoFn)(char* appVersion);
typedef char* (*CoreSetDeviceModelFn)(char* model);
typedef char* (*CoreDefaultDBPathFn)(void);
typedef char* (*InitLogSinkFn)(char* logDir);
typedef char* (*InitLogFileFn)(char* logDir);
typedef char* (*LogWriteFn)(char* traceId, char* level, char* file, int32_t line, char* message);

#ifdef __cplusplus
}
#endif

#endif
