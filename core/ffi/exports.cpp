// The thirteen C functions of the core library. Each one answers one malloc'd
// JSON text and lets nothing escape across the C boundary.
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <span>

#include "core/base/gofmt.h"
#include "core/base/clock.h"
#include "core/base/jsonread.h"
#include "core/bridge/bridge.h"
#include "core/cloud/rpc.h"
#include "core/domain/appenv.h"
#include "core/ffi/breadcrumb.h"
#include "core/ffi/client_info.h"
#include "core/ffi/core.h"
#include "core/ffi/rpc.h"
#include "core/ffi/system_module.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/db/migrate.h"
#include "core/repository/sqlite/db/open.h"
#include "core/repository/sqlite/db/settings.h"
#include "core/tclog/tclog.h"

#pragma GCC visibility push(default)
#include "core/ffi/core_exports.h"
#pragma GCC visibility pop

namespace vostrel::ffi {
namespace {

// State of the whole process. The registries and `asyncTasks` are declared before the dispatchers
// because members are built in that order and the dispatchers are constructed from them. Both
// dispatchers use one task group, so the single drain in CoreClose covers the asynchronous calls
// of either.
struct Runtime {
  Registry registry;
  TaskGroup asyncTasks;
  Dispatcher dispatcher{registry, asyncTasks,
                        [](const base::Ctx& ctx, std::string_view type, std::string_view payload) {
                          return bridge::SendEvent(ctx, type, payload);
                        }};
  // Answers the path-only System methods while no core is started.
  Registry preStartRegistry;
  Dispatcher preStart{preStartRegistry, asyncTasks,
                      [](const base::Ctx& ctx, std::string_view type, std::string_view payload) {
                        return bridge::SendEvent(ctx, type, payload);
                      }};
  std::mutex mu;  // the fields below
  // Null means not started. A log-only core also sits here, so it counts as started for RPCCall
  // and blocks a later CoreInit until CoreClose.
  std::shared_ptr<CoreInstance> core;
  // Read by InitLogFile to choose between arming and disarming the sentinel.
  bool logOnly = false;
  std::string closeFailure;  // set while a failed CoreClose left the core half-stopped
  // The folder whose sentinel CoreClose disarms; empty until a log folder has been mounted.
  std::string coreLogDir;
  // The folder the log file was last opened in, compared on the next mount so the same folder is
  // not opened twice.
  std::string coreLogSinkDir;
  std::string flavor;
};

// Lives until the process ends, so late background work never meets a destroyed runtime.
Runtime& rt() {
  // The initialiser of a local static runs once even when the first calls come from several
  // threads, so no export can see a runtime without its pre-start module.
  static Runtime* r = [] {
    auto* x = new Runtime;
    x->dispatcher.SetBreadcrumbWriter(
        [](const base::Ctx& ctx, std::string_view op, std::string_view text) { WriteBreadcrumb(ctx, op, text); });
    x->preStartRegistry.Register(base::Ctx::Background(), NewPreStartSystemModule());
    return x;
  }();
  return *r;
}

// Uses malloc because FreeString releases the text with `free`. Gives null when memory runs out. A
// C caller reads up to the first zero byte, so text after an embedded one would be lost to it.
char* toC(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (!out) return nullptr;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

// Building a `std::string` from a null pointer is undefined, so a null argument becomes an empty
// one here.
std::string arg(const char* s) {
  return s ? std::string(s) : std::string();
}

// Rethrows the exception being handled to learn its type. Call it only from inside a catch block:
// with no active exception, `throw;` ends the process.
std::string faultText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown fault";
  }
}

// Runs the body of an export and turns an exception into an INTERNAL_ERROR reply. Building that
// reply can throw too, for example when memory is short, so a second catch answers null; callers
// must expect a null pointer. Locks taken in `fn` are already released by unwinding when the fault
// is logged.
template <class Fn>
char* guarded(const char* what, Fn&& fn) {
  try {
    return toC(fn());
  } catch (...) {
    try {
      const std::string text = faultText();
      tclog::Error("export faulted", "export", what, "panic", text);
      return toC(ErrorReply(base::Sprintf("%s: internal error: %s", what, text), "INTERNAL_ERROR"));
    } catch (...) {
      return nullptr;
    }
  }
}

std::string okReply() {
  return DataReply(OJson("ok"));
}

// An optional sign and decimal digits, nothing else.
std::optional<int> parseOffset(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // `from_chars` accepts a minus sign but not a plus, so the plus is stepped over: "+480" gives
  // 480 and "-300" gives -300. A lone "+" leaves nothing to read and is refused.
  if (*first == '+') ++first;
  if (first == last) return std::nullopt;
  int v = 0;
  auto [p, ec] = std::from_chars(first, last, v);
  // A number too large for int sets `ec`; trailing text, as in "480m", leaves `p` short of `last`.
  // Both are refused.
  if (ec != std::errc() || p != last) return std::nullopt;
  return v;
}

// An offset that cannot be parsed is no failure: it is logged and 0 is used, so the start goes on
// in UTC. `offset` hands the value in force back to the caller for its own log line.
void setProcessState(const base::Ctx& ctx, const char* warning, const std::string& offsetText, int64_t port,
                     int& offset) {
  auto parsed = parseOffset(offsetText);
  if (!parsed) tclog::WithContext(ctx).Warn(warning, "offset", LogSafe(offsetText));
  offset = parsed.value_or(0);
  domain::SetAppOffsetMinutes(offset);
  tclog::SetLogZoneOffset(offset);
  bridge::SetUIPort(port);
}

// Answers an empty string on success and otherwise the finished error reply, which the caller
// returns as it is. It locks `mu`, which is not recursive, so calling it with that lock held would
// deadlock.
std::string mountLogSink(const std::string& dir) {
  if (dir.empty()) return ErrorReply("log dir is empty", "LOG_INIT_ERROR");
  Runtime& r = rt();
  std::lock_guard lk(r.mu);
  if (dir == r.coreLogSinkDir) {
    r.coreLogDir = dir;
    return {};
  }
  if (auto s = tclog::InitLogFile(dir, "vostrel.log"); !s) return ErrorReply(s.error().message(), "LOG_INIT_ERROR");
  // Recorded only after the file has opened; a failed mount leaves the previous folder in both
  // fields.
  r.coreLogDir = dir;
  r.coreLogSinkDir = dir;
  return {};
}

// Holds just the two keys needed to look a method up; the parameters are left to the dispatcher.
struct EnvelopeTarget {
  std::string Module;
  std::string Method;
  static auto fields() { return Fields(F("module", &EnvelopeTarget::Module), F("method", &EnvelopeTarget::Method)); }
};

// Whether the envelope names a method of the registry (read by the dispatcher's own key rules).
bool AnsweredBeforeStart(const Registry& registry, std::string_view envelope) {
  std::set<std::string> tooDeep;
  const auto read = base::ReadJsonPruned<Json>(envelope, base::kMaxJsonDepth + 1, tooDeep);
  // Text that cannot be read counts as no match, so the main dispatcher answers it like any other
  // call made before start.
  if (!read) return false;
  const Json& j = *read;
  if (!j.is_object()) return false;
  EnvelopeTarget target;
  if (!DecodeRecord(j, target, {})) return false;
  auto mod = registry.Get(base::Ctx::Background(), target.Module);
  return mod && mod->find(target.Method);
}

}  // namespace
}  // namespace vostrel::ffi

using namespace vostrel;
using namespace vostrel::ffi;

extern "C" {

// Holds the lock for the whole start, so a second start or a close waits for the outcome. With a
// core in place the new arguments are ignored and the reply says so. After a failed start `core`
// is still null and the call can be repeated.
char* CoreInit(char* dbPath, char* tzOffsetMinutes, void* /*reserved*/, int64_t port) {
  return guarded("CoreInit", [&]() -> std::string {
    const base::Ctx ctx = base::Ctx::Background();
    const auto log = tclog::Std();
    log.Info("CoreInit called");
    Runtime& r = rt();
    std::lock_guard lk(r.mu);
    if (r.core) {
      log.Info("CoreInit already initialized");
      return DataReply(OJson("already initialized"));
    }
    const std::string path = arg(dbPath), offsetText = arg(tzOffsetMinutes);
    int offset = 0;
    // Must come before StartCore, so that the zone offset and the interface port are already set
    // for anything that runs during the start.
    setProcessState(ctx, "CoreInit: cannot parse timezoneOffset, defaulting to UTC", offsetText, port, offset);
    log.Info("CoreInit", "dbPath", LogSafe(path, 512), "tzOffset", static_cast<int64_t>(offset));
    auto core = StartCore(ctx, path, r.registry, r.dispatcher);
    if (!core) return ErrorReply(core.error().error.message(), core.error().code);
    r.core = std::move(*core);
    r.logOnly = false;
    r.closeFailure.clear();
    return okReply();
  });
}

// Puts a core built by StartLogOnlyCore in place of a full one. Call it before InitLogFile, which
// reads the `logOnly` flag set here.
char* CoreInitLogOnly(char* dataDir, char* tzOffsetMinutes, int64_t port) {
  return guarded("CoreInitLogOnly", [&]() -> std::string {
    const base::Ctx ctx = base::Ctx::Background();
    Runtime& r = rt();
    std::lock_guard lk(r.mu);
    if (r.core) {
      tclog::Info("CoreInitLogOnly already initialized");
      return DataReply(OJson("already initialized"));
    }
    const std::string dir = arg(dataDir);
    int offset = 0;
    setProcessState(ctx, "CoreInitLogOnly: cannot parse timezoneOffset, defaulting to UTC", arg(tzOffsetMinutes), port,
                    offset);
    tclog::Info("CoreInitLogOnly", "dataDir", LogSafe(dir, 512), "tzOffset", static_cast<int64_t>(offset));
    r.core = StartLogOnlyCore(ctx, dir, r.registry, r.dispatcher);
    r.logOnly = true;
    return DataReply(OJson("log-only initialized"));
  });
}

// Shuts down in a fixed order: end reads, wait up to ten seconds for asynchronous calls, stop the
// core, drop the modules, disarm the sentinel, release the core. Closing with no core started
// succeeds, so a repeated close does no harm.
char* CoreClose(void) {
  return guarded("CoreClose", [&]() -> std::string {
    const base::Ctx ctx = base::Ctx::Background();
    Runtime& r = rt();
    std::lock_guard lk(r.mu);
    if (!r.core) return okReply();
    // A long read still running for a call (a list of every task, the figures) would hold the
    // database for as long as it runs; it ends with an error instead. Writes run to their end.
    if (r.core->mainDB) r.core->mainDB->stopReads();
    // Asynchronous calls still running use the services that close below.
    if (!r.asyncTasks.Drain(std::chrono::seconds(10)))
      tclog::Std().Warn("CoreClose: asynchronous calls still running", "count", r.asyncTasks.Running());
    if (auto s = StopCore(ctx, *r.core, r.dispatcher); !s) {
      // The core is kept and the reason remembered: RPCCall refuses calls from now on, and another
      // CoreClose can try the stop again. Success there clears the reason.
      r.closeFailure = s.error().message();
      return ErrorReply(s.error().message(), "DB_ERROR");
    }
    r.registry.Clear();
    // Reached only after StopCore has succeeded, so a failed close does not mark the run as
    // cleanly ended.
    if (!r.coreLogDir.empty()) DisarmSentinel(ctx, r.coreLogDir);
    r.core.reset();
    r.logOnly = false;
    r.closeFailure.clear();
    return okReply();
  });
}

// The lock covers only the test of the state. Holding it during the dispatch would make one long
// call block the others, and CoreClose could not get in to end its reads.
char* RPCCall(char* envelope) {
  return guarded("RPCCall", [&]() -> std::string {
    Runtime& r = rt();
    // A null envelope becomes empty text and goes through the normal dispatch. The view borrows
    // the caller's buffer, which must stay unchanged until the call returns.
    const std::string_view text = envelope ? std::string_view(envelope) : std::string_view();
    bool started = false;
    {
      std::lock_guard lk(r.mu);
      if (!r.closeFailure.empty())
        return ErrorReply("core is half closed after a failed CoreClose: " + r.closeFailure, "CORE_CLOSE_FAILED");
      started = r.core != nullptr;
    }
    // Before start only the path methods answer; every other call keeps the not-started reply.
    if (!started && AnsweredBeforeStart(r.preStartRegistry, text))
      return r.preStart.RPCCall(base::Ctx::Background(), text);
    return r.dispatcher.RPCCall(base::Ctx::Background(), text);
  });
}

// Releases a reply of the other exports, once each. Null is accepted, as `free` ignores it.
void FreeString(char* text) {
  std::free(text);
}

// The address arrives as an integer and must belong to a function of the `EventCallback` type. An
// exception is swallowed because this export has no reply to report it in.
void CoreSetEventCallback(uint64_t callbackAddress) {
  try {
    bridge::SetEventCallback(reinterpret_cast<bridge::EventCallback>(static_cast<uintptr_t>(callbackAddress)));
  } catch (...) {
  }
}

// Needs no started core: the flavor is stored in the runtime and handed to the cloud code either
// way.
char* CoreSetFlavor(char* flavor) {
  return guarded("CoreSetFlavor", [&]() -> std::string {
    const std::string f = arg(flavor);
    tclog::Info("CoreSetFlavor called", "flavor", LogSafe(f));
    Runtime& r = rt();
    std::lock_guard lk(r.mu);
    r.flavor = f;
    cloud::SetFlavor(base::Ctx::Background(), f);
    return okReply();
  });
}

// Records the version for this process and, when the core has settings, stores it there as well.
// Called before CoreInit it still succeeds, but with schema 0 and nothing stored.
char* CoreSetClientInfo(char* appVersion) {
  return guarded("CoreSetClientInfo", [&]() -> std::string {
    const base::Ctx ctx = base::Ctx::Background();
    const std::string version = arg(appVersion);
    Runtime& r = rt();
    std::lock_guard lk(r.mu);
    // Stays 0 without a database or when the version cannot be read; the latter is only logged and
    // the call goes on.
    int64_t schema = 0;
    if (r.core && r.core->mainDB) {
      if (auto v = sqlite::CurrentSchemaVersion(ctx, *r.core->mainDB); v)
        schema = *v;
      else
        tclog::Std().Warn("CoreSetClientInfo: read schema version failed", "error", v.error().message());
    }
    RecordClientAppVersion(version);
    RecordClientSchemaVersion(schema);
    std::string previous;
    if (r.core && r.core->settings) {
      const int64_t now = base::WallNowMs();
      // One commit for the keys of one start (each synced commit costs a flush of the file), and
      // none of them written when one fails.
      std::optional<base::Result<ClientInfoWrite>> w;
      const base::Status written = r.core->mainDB->transaction(ctx, [&](sqlite::Tx&) -> base::Status {
        w = WriteClientInfoSettings(ctx, *r.core->settings, version, schema, now);
        // Returning the failure from the callback is what makes the transaction roll back the keys
        // already written.
        if (!*w) return base::Fail(w->error());
        return {};
      });
      if (!written) {
        // The cache kept values the rollback took back.
        if (r.core->settingRepo) r.core->settingRepo->Clear(ctx);
        tclog::Std().Error("CoreSetClientInfo: write settings failed", "error", written.error().message());
        return ErrorReply(written.error().message(), "SET_CLIENT_INFO");
      }
      // Safe to dereference here: the transaction succeeded, so the callback ran and left a good
      // result in `w`.
      previous = (*w)->previous;
    }
    tclog::Info(tclog::Msg(base::Sprintf("CoreSetClientInfo: previous=%s current=%s schema=%d", LogSafe(previous),
                                         LogSafe(version), schema)));
    return okReply();
  });
}

char* CoreSetDeviceModel(char* model) {
  return guarded("CoreSetDeviceModel", [&]() -> std::string {
    RecordClientDeviceModel(arg(model));
    return okReply();
  });
}

char* CoreDefaultDBPath(void) {
  return guarded("CoreDefaultDBPath",
                 [&]() -> std::string { return DataReply(OJson(sqlite::DefaultDBPath(base::Ctx::Background()))); });
}

// Only opens the log file. Breadcrumbs, the log folder setting and the sentinel are left to
// InitLogFile.
char* InitLogSink(char* logDir) {
  return guarded("InitLogSink", [&]() -> std::string {
    if (std::string failed = mountLogSink(arg(logDir)); !failed.empty()) return failed;
    return okReply();
  });
}

// Mounts the log first, so that what follows can be logged, then sets up breadcrumbs and judges
// how the previous run ended. Mounting takes and releases the lock itself, which is why the flag
// is read under a separate lock further down.
char* InitLogFile(char* logDir) {
  return guarded("InitLogFile", [&]() -> std::string {
    const base::Ctx ctx = base::Ctx::Background();
    const std::string dir = arg(logDir);
    if (std::string failed = mountLogSink(dir); !failed.empty()) return failed;
    InitBreadcrumb(ctx, dir);
    SetLogFolder(dir);
    bool logOnly = false;
    {
      Runtime& r = rt();
      std::lock_guard lk(r.mu);
      logOnly = r.logOnly;
    }
    // These values are what a log-only process reports: "first_run" with `crashed` false, as it
    // skips the check.
    SentinelCheck check{"first_run", ""};
    if (logOnly) {
      DisarmSentinel(ctx, dir);
    } else {
      check = CheckAndArmSentinel(ctx, dir, CoreVersion());
      if (check.exitStatus == "unclean")
        tclog::Std().Error("UNCLEAN EXIT DETECTED", "last_breadcrumb", check.lastBreadcrumb, "breadcrumb_age_min",
                           LastBreadcrumbAgeMin(ctx, dir), "app_version", std::string(CoreVersion()));
      else if (check.exitStatus == "replaced")
        tclog::Info("previous run replaced by an install", "app_version", std::string(CoreVersion()));
    }
    OJson data = OJson::object();
    data["crashed"] = check.exitStatus == "unclean";
    data["exit_status"] = check.exitStatus;
    data["last_breadcrumb"] = check.lastBreadcrumb;
    return DataReply(data);
  });
}

char* LogWrite(char* traceId, char* level, char* file, int32_t line, char* message) {
  return guarded("LogWrite", [&]() -> std::string {
    std::string lvl = arg(level);
    for (char& c : lvl) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Taken before the line is handed to the asynchronous writer, so it shows when the call was
    // made and not when the line reached the file.
    const std::string stamp = AppTimeStamp(std::chrono::system_clock::now(), domain::AppOffsetMinutes());
    tclog::AsyncWrite(base::Sprintf("%s|%s|%s|%s:%d|%s\n", stamp, lvl, arg(traceId), arg(file),
                                    static_cast<int64_t>(line), arg(message)));
    return okReply();
  });
}

}  // extern "C"
