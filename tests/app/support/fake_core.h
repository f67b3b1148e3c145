/* Test controls of the fake core library, beside the real core's exports. Scripts are JSON:
 * {"methods": {"Module.Method": {"reply": <reply object>, "delay_ms": n, "gate": "name",
 *                                "events": [<event object>, ...]}},
 *  "CoreInit": <reply object>, "CoreClose": <reply object>, ...}
 * A reply object is what the export answers, e.g. {"data": "ok"} or {"error": "x", "code": "DB_ERROR"}.
 * Outside the test process, VOSTREL_FAKE_CORE_SCRIPT holds a script and VOSTREL_FAKE_CORE_JOURNAL
 * names a file that gets one line per export call. */
#ifndef VOSTREL_TESTS_FAKE_CORE_H
#define VOSTREL_TESTS_FAKE_CORE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void FakeCore_Reset(void);
void FakeCore_Script(const char* json);
void FakeCore_OpenGate(const char* name);
/* "CoreInit", "CoreClose", "RPCCall", "RPCCall:System.Version", "LogWrite", "outstanding" (replies
 * handed out and not yet freed) ... */
int FakeCore_Count(const char* what);
/* The calls so far as a JSON list of {"call", "method", "trace_id", "thread", "params"}; free() it. */
char* FakeCore_Journal(void);
/* The LogWrite lines so far as a JSON list of texts; free() it. */
char* FakeCore_LogLines(void);
/* Posts an event through the registered callback from `threads` new threads at once. */
void FakeCore_Emit(const char* eventJson, int threads);
int64_t FakeCore_Port(void);

#ifdef __cplusplus
}
#endif

#endif
