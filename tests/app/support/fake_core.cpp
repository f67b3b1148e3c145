// A core library with scripted answers, exporting the same C functions as the real one.
#include "tests/app/support/fake_core.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ffi/core_exports.h"

// C linkage keeps the names unmangled, so a loader finds them by their plain text, and default
// visibility exports them even from a build that hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
using json = nlohmann::json;

// The exports share this one record. mu guards it except for the three atomics, which reply,
// FreeString and post use without the lock, so an event thread can run while an export holds mu.
// Helpers that take a State& expect the caller to hold mu already; std::mutex is not recursive, so
// locking inside them would deadlock.
struct State {
  std::mutex mu;
  std::condition_variable gates;
  json script = json::object();
  // A name stays here until FakeCore_Reset, so a gate opened before a call reaches it does not
  // hold that call.
  std::set<std::string> openGates;
  std::map<std::string, int> counts;
  json journal = json::array();
  std::vector<std::string> logLines;
  std::atomic<int> outstanding{0};
  std::atomic<uint64_t> callback{0};
  std::atomic<int64_t> port{0};
  bool initialized = false;
  sqlite3* db = nullptr;
  std::string logFile;
  bool envLoaded = false;
};

State& st() {
  static State* s = new State();  // lives until the process ends: core threads may still post
  return *s;
}

std::string threadName() {
  std::ostringstream out;
  out << std::this_thread::get_id();
  return out.str();
}

// Merges the environment's script on the first call only. The flag goes up before parsing, so text
// that is no JSON object is dropped once and not tried again.
void loadEnvLocked(State& s) {
  if (s.envLoaded) return;
  s.envLoaded = true;
  if (const char* script = std::getenv("VOSTREL_FAKE_CORE_SCRIPT")) {
    json parsed = json::parse(script, nullptr, false);
    if (parsed.is_object()) s.script.merge_patch(parsed);
  }
}

// Counts the call and journals it in memory and, when the variable is set, in the file, which is
// closed after each line so that the line is complete at once.
void journalLocked(State& s, const std::string& call, json extra = json::object()) {
  s.counts[call]++;
  json entry{{"call", call}, {"thread", threadName()}};
  entry.update(extra);
  s.journal.push_back(entry);
  if (const char* path = std::getenv("VOSTREL_FAKE_CORE_JOURNAL")) {
    if (std::FILE* f = std::fopen(path, "a")) {
      std::fprintf(f, "%s\n", entry.dump().c_str());
      std::fclose(f);
    }
  }
}

// malloc matches the free in FreeString, and the extra byte holds the terminating zero. The
// counter is atomic because RPCCall replies without holding mu.
char* reply(const json& value) {
  std::string text = value.dump();
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(out, text.c_str(), text.size() + 1);
  st().outstanding++;
  return out;
}

json scripted(State& s, const char* call, json fallback) {
  auto it = s.script.find(call);
  return it != s.script.end() ? *it : fallback;
}

// Gives local time such as 2026-03-04T05:06:07.089+0100. strftime has no milliseconds, so they
// come from the clock's count modulo 1000. LogWrite calls this before it locks, hence localtime_r
// with its own buffer.
std::string nowText() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  char zone[8];
  std::strftime(zone, sizeof zone, "%z", &local);
  int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  char out[96];
  std::snprintf(out, sizeof out, "%s.%03d%s", buf, ms, zone);
  return out;
}

// Drops the event unless both a callback and a non-zero port are set. The callback gets its own
// heap copy, which post does not touch again.
void post(const std::string& event) {
  auto callback = reinterpret_cast<CoreEventCallbackFn>(st().callback.load());
  if (!callback || st().port.load() == 0) return;
  callback(strdup(event.c_str()));
}

json settingsRead(State& s, const std::string& key) {
  if (!s.db) return nullptr;
  sqlite3_stmt* stmt = nullptr;
  json out = nullptr;
  if (sqlite3_prepare_v2(s.db, "SELECT value FROM settings WHERE key = ?", -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    // The text belongs to the statement, so it is copied into out before finalize releases it.
    if (sqlite3_step(stmt) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  return out;
}

// Every setting but the hidden ones, as the real core lists them.
json settingsAll(State& s) {
  json out = json::object();
  if (!s.db) return out;
  sqlite3_stmt* stmt = nullptr;
  // LIKE reads a bare underscore as any one character. Escaped, it hides migration_3 but leaves
  // migrationlog in the list.
  if (sqlite3_prepare_v2(s.db,
                         "SELECT key, value FROM settings WHERE key NOT LIKE 'migration\\_%' ESCAPE '\\' "
                         "AND key NOT IN ('account_session', 'app_secret_local', 'ai.api_key')",
                         -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      out[reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))] =
          reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
    }
  }
  sqlite3_finalize(stmt);
  return out;
}

// An upsert on the primary key: writing 1 and then 2 under the same key leaves one row holding 2.
// False means a closed database or a statement that did not prepare or finish.
bool settingsWrite(State& s, const std::string& key, const std::string& value) {
  if (!s.db) return false;
  sqlite3_stmt* stmt = nullptr;
  bool ok = sqlite3_prepare_v2(s.db,
                               "INSERT INTO settings(key, value) VALUES(?, ?) "
                               "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                               -1, &stmt, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, value.c_str(), -1, SQLITE_TRANSIENT);
    ok = sqlite3_step(stmt) == SQLITE_DONE;
  }
  sqlite3_finalize(stmt);
  return ok;
}

// What a started core answers by default.
json defaultAnswer(State& s, const std::string& name, const json& params) {
  // True before a successful CoreInit and again after CoreClose: System.Version then gives "module
  // not found: System". Scripted replies do not pass through here.
  if (!s.initialized) {
    auto dot = name.find('.');
    return {{"error", "module not found: " + name.substr(0, dot)}, {"code", "MODULE_NOT_FOUND"}};
  }
  if (name == "System.Version") return {{"data", {{"version", "fake-1.0"}, {"build_time", "1767225600"}}}};
  if (name == "System.Limits") return {{"data", {{"task_title_max_runes", 25}}}};
  if (name == "System.SetSetting") {
    std::string key = params.value("key", ""), value = params.value("value", "");
    if (!settingsWrite(s, key, value)) return {{"error", "cannot write setting"}, {"code", "DB_ERROR"}};
    return {{"data", json::object()}};
  }
  if (name == "System.GetSetting") {
    // As the real core: the setting record, or null for a key it does not hold.
    std::string key = params.value("key", "");
    json value = settingsRead(s, key);
    return {{"data", value.is_null() ? json(nullptr) : json{{"key", key}, {"value", value}}}};
  }
  if (name == "System.GetAllSettings") return {{"data", settingsAll(s)}};
  if (name == "Device.Ensure") return {{"data", {{"device_id", std::string(64, 'a')}, {"fallback", false}}}};
  if (name == "MsgBox.Insert") return {{"data", {{"uuid", "msg-1"}}}};
  if (name == "System.DisarmSentinel" || name == "System.WriteBreadcrumb") return {{"data", json::object()}};
  return {{"error", "method not found: " + name}, {"code", "METHOD_NOT_FOUND"}};
}

}  // namespace

// ---------------------------------------------------------------- the core's exports

FAKE_EXPORT char* CoreInit(char* dbPath, char* tzOffsetMinutes, void*, int64_t port) {
  State& s = st();
  // A unique_lock, because waiting at the gate must release mu; FakeCore_OpenGate needs it to open
  // the gate.
  std::unique_lock lock(s.mu);
  loadEnvLocked(s);
  // Journalled ahead of the gate, so a test can see that the call has arrived while it is still
  // held.
  journalLocked(s, "CoreInit", {{"db_path", dbPath}, {"tz", tzOffsetMinutes}, {"port", port}});
  // {"CoreInitGate": name}: the start holds until the test opens that gate.
  if (auto gate = s.script.find("CoreInitGate"); gate != s.script.end() && gate->is_string()) {
    const std::string name = *gate;
    s.gates.wait(lock, [&] { return s.openGates.contains(name); });
  }
  if (s.initialized) return reply({{"data", "already initialized"}});
  json answer = scripted(s, "CoreInit", {{"data", "ok"}});
  // Stored before the error check, so events can be posted even after a scripted failure to start.
  s.port = port;
  if (answer.contains("error")) return reply(answer);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(dbPath).parent_path(), ec);
  if (sqlite3_open(dbPath, &s.db) != SQLITE_OK) {
    // A failed open can still leave a handle. The message lives in it, so it is copied before the
    // close, and db goes back to null for the helpers that test it.
    std::string msg = sqlite3_errmsg(s.db);
    sqlite3_close(s.db);
    s.db = nullptr;
    return reply({{"error", "open database: " + msg}, {"code", "DB_ERROR"}});
  }
  sqlite3_exec(s.db, "PRAGMA journal_mode=WAL; CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT)",
               nullptr, nullptr, nullptr);
  s.initialized = true;
  return reply(answer);
}

// Takes the port, so events can flow, but does not set initialized: without a CoreInit, unscripted
// RPC methods still answer MODULE_NOT_FOUND.
FAKE_EXPORT char* CoreInitLogOnly(char*, char*, int64_t port) {
  State& s = st();
  std::lock_guard lock(s.mu);
  journalLocked(s, "CoreInitLogOnly");
  s.port = port;
  return reply({{"data", "log-only initialized"}});
}

// A scripted error leaves the database open and the core started. Otherwise a later CoreInit can
// open a database again; port and callback stay as they were.
FAKE_EXPORT char* CoreClose(void) {
  State& s = st();
  std::lock_guard lock(s.mu);
  loadEnvLocked(s);
  journalLocked(s, "CoreClose");
  json answer = scripted(s, "CoreClose", {{"data", "ok"}});
  if (answer.contains("error")) return reply(answer);
  if (s.db) {
    sqlite3_close(s.db);
    s.db = nullptr;
  }
  s.initialized = false;
  return reply(answer);
}

// Runs in this order: journal, gate, delay, answer, events, reply. mu is given up at the gate and
// during the delay, so other calls go on meanwhile. An envelope that is not a JSON object is
// refused before it is counted.
FAKE_EXPORT char* RPCCall(char* envelope) {
  State& s = st();
  json env = json::parse(envelope, nullptr, false);
  if (!env.is_object()) return reply({{"error", "invalid envelope"}, {"code", "INVALID_ENVELOPE"}});
  std::string name = env.value("module", "") + "." + env.value("method", "");
  json params = env.value("params", json::object());
  json method;
  {
    std::unique_lock lock(s.mu);
    loadEnvLocked(s);
    journalLocked(s, "RPCCall", {{"method", name}, {"trace_id", env.value("_trace_id", "")}, {"params", params}});
    s.counts["RPCCall:" + name]++;
    if (auto methods = s.script.find("methods"); methods != s.script.end() && methods->contains(name)) {
      // A copy, since the lock is released below: a script merged while this call waits does not
      // change it.
      method = (*methods)[name];
    }
    if (method.is_object() && method.contains("gate")) {
      std::string gate = method["gate"];
      s.gates.wait(lock, [&] { return s.openGates.contains(gate); });
    }
  }
  if (method.is_object() && method.contains("delay_ms")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(method["delay_ms"].get<int>()));
  }
  json answer;
  {
    std::lock_guard lock(s.mu);
    // Default answers are worked out after the wait, so they reflect that moment, for example a
    // CoreClose made during the delay.
    answer = method.is_object() && method.contains("reply") ? method["reply"] : defaultAnswer(s, name, params);
  }
  if (method.is_object() && method.contains("events")) {
    // Taken by value, so that filling in the trace id leaves the scripted entry alone. With
    // _trace_id "t-7", a request_id of "$trace" goes out as "t-7".
    for (json event : method["events"]) {
      if (event.contains("payload") && event["payload"].is_object() &&
          event["payload"].value("request_id", "") == "$trace") {
        event["payload"]["request_id"] = env.value("_trace_id", "");
      }
      std::string text = event.dump();
      // Each event gets its own detached thread, so events may overtake one another and the reply.
      // The text is captured by value because the thread can outlive this call.
      std::thread([text] { post(text); }).detach();
    }
  }
  return reply(answer);
}

FAKE_EXPORT void FreeString(char* text) {
  if (!text) return;
  st().outstanding--;
  std::free(text);
}

FAKE_EXPORT void CoreSetEventCallback(uint64_t address) {
  State& s = st();
  std::lock_guard lock(s.mu);
  journalLocked(s, "CoreSetEventCallback");
  s.callback = address;
}

FAKE_EXPORT char* CoreSetFlavor(char* flavor) {
  State& s = st();
  std::lock_guard lock(s.mu);
  journalLocked(s, "CoreSetFlavor", {{"flavor", flavor}});
  return reply(scripted(s, "CoreSetFlavor", {{"data", "ok"}}));
}

FAKE_EXPORT char* CoreSetClientInfo(char* version) {
  State& s = st();
  std::lock_guard lock(s.mu);
  journalLocked(s, "CoreSetClientInfo", {{"version", version}});
  return reply(scripted(s, "CoreSetClientInfo", {{"data", "ok"}}));
}

FAKE_EXPORT char* CoreSetDeviceModel(char* model) {
  State& s = st();
  std::lock_guard lock(s.mu);
  journalLocked(s, "CoreSetDeviceModel", {{"model", model}});
  return reply({{"data", "ok"}});
}

FAKE_EXPORT char* CoreDefaultDBPath(void) {
  State& s = st();
  std::lock_guard lock(s.mu);
  loadEnvLocked(s);
  journalLocked(s, "CoreDefaultDBPath");
  const char* home = std::getenv("HOME");
  std::string path = home && *home ? std::string(home) + "/.vostrel/vostrel.db" : "";
  return reply(scripted(s, "CoreDefaultDBPath", {{"data", path}}));
}

// An empty directory is refused before the script is consulted. On success LogWrite starts
// appending to vostrel.log there; a scripted error leaves the log file as it was.
FAKE_EXPORT char* InitLogSink(char* logDir) {
  State& s = st();
  std::lock_guard lock(s.mu);
  journalLocked(s, "InitLogSink", {{"dir", logDir}});
  if (!*logDir) return reply({{"error", "log dir is empty"}, {"code", "LOG_INIT_ERROR"}});
  json answer = scripted(s, "InitLogSink", {{"data", "ok"}});
  if (answer.contains("error")) return reply(answer);
  std::error_code ec;
  std::filesystem::create_directories(logDir, ec);
  s.logFile = std::string(logDir) + "/vostrel.log";
  return reply(answer);
}

FAKE_EXPORT char* InitLogFile(char* logDir) {
  State& s = st();
  std::lock_guard lock(s.mu);
  journalLocked(s, "InitLogFile", {{"dir", logDir}});
  if (!*logDir) return reply({{"error", "log dir is empty"}, {"code", "LOG_INIT_ERROR"}});
  // A scripted answer replaces this record whole, so a script must give all the fields its caller
  // reads.
  json answer = scripted(s, "InitLogFile",
                         {{"data", {{"crashed", false}, {"exit_status", "first_run"}, {"last_breadcrumb", ""}}}});
  if (answer.contains("error")) return reply(answer);
  std::error_code ec;
  std::filesystem::create_directories(logDir, ec);
  s.logFile = std::string(logDir) + "/vostrel.log";
  return reply(answer);
}

FAKE_EXPORT char* LogWrite(char* traceId, char* level, char* file, int32_t line, char* message) {
  State& s = st();
  std::string lvl = level;
  for (char& c : lvl) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  char head[64];
  std::snprintf(head, sizeof head, ":%d|", line);
  std::string text = nowText() + "|" + lvl + "|" + traceId + "|" + file + head + message;
  std::lock_guard lock(s.mu);
  s.counts["LogWrite"]++;
  s.logLines.push_back(text);
  if (!s.logFile.empty()) {
    if (std::FILE* f = std::fopen(s.logFile.c_str(), "a")) {
      std::fprintf(f, "%s\n", text.c_str());
      std::fclose(f);
    }
  }
  return reply({{"data", "ok"}});
}

// ---------------------------------------------------------------- test controls

FAKE_EXPORT void FakeCore_Reset(void) {
  State& s = st();
  std::lock_guard lock(s.mu);
  s.script = json::object();
  s.openGates.clear();
  s.counts.clear();
  s.journal = json::array();
  s.logLines.clear();
  // Free earlier replies first: one freed after the reset would take the count to -1.
  s.outstanding = 0;
  s.callback = 0;
  s.port = 0;
  s.initialized = false;
  if (s.db) sqlite3_close(s.db);
  s.db = nullptr;
  s.logFile.clear();
  // Marked as loaded so that the environment's script is not merged into the emptied one.
  s.envLoaded = true;
}

FAKE_EXPORT void FakeCore_Script(const char* text) {
  State& s = st();
  json parsed = json::parse(text, nullptr, false);
  std::lock_guard lock(s.mu);
  // A merge patch: successive scripts add up, a null removes its key, and arrays are replaced
  // whole. Nulls inside nested objects go too, so a reply of {"data": null} is stored as {}.
  if (parsed.is_object()) s.script.merge_patch(parsed);
}

FAKE_EXPORT void FakeCore_OpenGate(const char* name) {
  State& s = st();
  {
    std::lock_guard lock(s.mu);
    // Inserted under the lock, so that a waiter cannot miss it between checking the set and going
    // to sleep.
    s.openGates.insert(name);
  }
  s.gates.notify_all();
}

FAKE_EXPORT int FakeCore_Count(const char* what) {
  State& s = st();
  if (std::strcmp(what, "outstanding") == 0) return s.outstanding.load();
  std::lock_guard lock(s.mu);
  auto it = s.counts.find(what);
  return it == s.counts.end() ? 0 : it->second;
}

FAKE_EXPORT char* FakeCore_Journal(void) {
  State& s = st();
  std::lock_guard lock(s.mu);
  return strdup(s.journal.dump().c_str());
}

FAKE_EXPORT char* FakeCore_LogLines(void) {
  State& s = st();
  std::lock_guard lock(s.mu);
  return strdup(json(s.logLines).dump().c_str());
}

// Joins its threads, so the callback calls are over when this returns. A count of zero or less
// posts nothing.
FAKE_EXPORT void FakeCore_Emit(const char* eventJson, int threads) {
  std::string text = eventJson;
  std::vector<std::thread> posters;
  for (int i = 0; i < threads; ++i) posters.emplace_back([text] { post(text); });
  for (auto& t : posters) t.join();
}

FAKE_EXPORT int64_t FakeCore_Port(void) {
  return st().port.load();
}
