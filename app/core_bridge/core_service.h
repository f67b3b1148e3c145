#pragma once

#include <QObject>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/core_bindings.h"
#include "app/core_bridge/event_bridge.h"
#include "app/core_bridge/ffi_activity.h"
#include "app/core_bridge/rpc_worker.h"
#include "app/core_bridge/trace_context.h"
#include "app/support/future.h"
#include "app/support/timers.h"

namespace vostrel::app {

using json = nlohmann::json;

// Turns a reply's "data" into the caller's type.
template <class T>
using Parser = std::function<Result<T>(const json& data)>;

struct CoreLibInfo {
  std::string version = "unknown";
  std::string buildTime = "unknown";
};

// The result of the quiet head poll of the sync client.
struct SyncHeadInfo {
  bool changed = false;
  bool unsupported = false;
  bool skipped = false;
  std::int64_t taskSeq = 0;
  std::int64_t edgeSeq = 0;
  std::int64_t logSeq = 0;
  std::int64_t commentSeq = 0;
  std::int64_t tagsMs = 0;
  static SyncHeadInfo fromMap(const json& map);
};

struct CoreServiceDeps {
  CoreBindings bindings;
  Timers* timers = nullptr;
  EventBridge* events = nullptr;
  FfiActivity* activity = nullptr;  // optional
  // The application-support folder with "/logs" appended.
  std::function<Result<std::string>()> logDirectory;
  // The local zone's offset from UTC in whole minutes, east positive.
  std::function<int()> utcOffsetMinutes;
  // Called once the core is ready, before the first request of init (display-number watch).
  std::function<void()> onReady;
  // Whether the core opens in account (cloud) mode, asked each time it opens;
  // off when not given.
  std::function<bool()> cloudMode;
  // Delivers the message-box entries queued while the core was not running.
  std::function<Future<int>()> flushPendingMsgBox;
  std::int64_t workerTimeoutMs = 30000;
};

// The interface's one gateway to the core library in this process: direct calls of the
// exports on the interface thread, and every RPC envelope through one worker thread.
class CoreService {
 public:
  static constexpr const char* kWorkerPrefix = "[FFIWorker] ";
  static constexpr const char* kStartupPrefix = "[Startup] ";

  explicit CoreService(CoreServiceDeps deps);
  ~CoreService();
  CoreService(const CoreService&) = delete;
  CoreService& operator=(const CoreService&) = delete;

  // --- requests through the worker ---
  template <class T>
  Future<T> rpcAPI(const TraceContext& ctx, const std::string& module, const std::string& method,
                   std::optional<json> params, Parser<T> parser) {
    return rpcData(ctx, module, method, std::move(params)).map([parser = std::move(parser)](const json& data) {
      return runParser(parser, data);
    });
  }
  // Which worker makes a call and which pool decodes its answer off the interface thread. Quick
  // calls (pages, counts, single tasks, writes) have a worker of their own, so a long load
  // (every task, the dashboard's figures) never stands before them; each lane runs and decodes
  // one call at a time, in the order asked. A long load starts only after every quick call
  // asked before it, so it reads what they wrote, and only while no quick call waits: the core
  // serves one statement of its database at a time.
  enum class Lane { quick, bulk };
  // As rpcAPI, but the reply text is decoded and parsed on a pool thread and only the finished
  // value comes back to the interface thread: for replies large enough to stall a frame.
  template <class T>
  Future<T> rpcAPIOffThread(const TraceContext& ctx, const std::string& module, const std::string& method,
                            std::optional<json> params, Parser<T> parser, Lane lane = Lane::bulk) {
    Promise<T> out;
    auto value = std::make_shared<std::optional<Result<T>>>();
    callWorkerOffThread(
        lane, buildRPCEnvelope(ctx, module, method, params),
        [value, parser = std::move(parser)](Result<json> data) {
          if (!data) {
            *value = std::unexpected(std::move(data.error()));
          } else {
            *value = runParser(parser, *data);
          }
        },
        [value, out] {
          if (*value) out.settle(std::move(**value));
        });
    return out.future();
  }
  // As rpcAPIOffThread, but `decode` gets the reply's text itself on the pool thread, for replies
  // read without building their whole document.
  template <class T>
  Future<T> rpcTextOffThread(const TraceContext& ctx, const std::string& module, const std::string& method,
                             std::optional<json> params, std::function<Result<T>(const std::string& text)> decode,
                             Lane lane = Lane::bulk) {
    Promise<T> out;
    auto value = std::make_shared<std::optional<Result<T>>>();
    callWorkerOffThreadText(
        lane, buildRPCEnvelope(ctx, module, method, params),
        [value, decode = std::move(decode)](Result<std::string> text) {
          if (!text) {
            *value = std::unexpected(std::move(text.error()));
            return;
          }
          try {
            *value = decode(*text);
          } catch (const std::exception& e) {
            *value = fail(CoreError::parse(e.what()));
          }
        },
        [value, out] {
          if (*value) out.settle(std::move(**value));
        });
    return out.future();
  }
  // As rpcAPI, but `params` runs, and the envelope is written, on the lane's worker in the call's
  // turn: a request carrying a long text holds the interface thread no longer than a short one,
  // and reaches the core after every call asked before it and before every call asked after it.
  template <class T>
  Future<T> rpcAPIPrepared(const TraceContext& ctx, const std::string& module, const std::string& method,
                           std::function<json()> params, Parser<T> parser) {
    return callWorkerPrepared([ctx, module, method, params = std::move(params)] {
             return buildRPCEnvelope(ctx, module, method, params());
           })
        .map([](const std::string& text) { return decodeReply(text); })
        .map([parser = std::move(parser)](const json& data) { return runParser(parser, data); });
  }
  // The reply's "data" (null when absent).
  Future<json> rpcData(const TraceContext& ctx, const std::string& module, const std::string& method,
                       std::optional<json> params);
  // The module wrappers: rpcAPI with the module fixed.
  template <class T>
  Future<T> aiAPI(const TraceContext& ctx, const std::string& method, std::optional<json> params, Parser<T> parser) {
    return rpcAPI<T>(ctx, "AI", method, std::move(params), std::move(parser));
  }
  template <class T>
  Future<T> userAPI(const TraceContext& ctx, const std::string& method, std::optional<json> params, Parser<T> parser) {
    return rpcAPI<T>(ctx, "User", method, std::move(params), std::move(parser));
  }
  template <class T>
  Future<T> authAPI(const TraceContext& ctx, const std::string& method, std::optional<json> params, Parser<T> parser) {
    return rpcAPI<T>(ctx, "Auth", method, std::move(params), std::move(parser));
  }
  template <class T>
  Future<T> appSecretAPI(const TraceContext& ctx, const std::string& method, std::optional<json> params,
                         Parser<T> parser) {
    return rpcAPI<T>(ctx, "AppSecret", method, std::move(params), std::move(parser));
  }
  template <class T>
  Future<T> cliAuthAPI(const TraceContext& ctx, const std::string& method, std::optional<json> params,
                       Parser<T> parser) {
    return rpcAPI<T>(ctx, "CliAuth", method, std::move(params), std::move(parser));
  }
  // Hands a finished envelope to the worker; nobody reads the reply.
  void rpcCallRaw(std::string envelope);
  static std::string buildRPCEnvelope(const TraceContext& ctx, const std::string& module, const std::string& method,
                                      const std::optional<json>& params);
  Future<std::string> callWorker(std::string payload, bool tracked = true, Lane lane = Lane::quick);
  // As callWorker on the quick lane, with the payload written by `build` on the worker.
  Future<std::string> callWorkerPrepared(std::function<std::string()> build);
  // The reply goes to `decode` on a pool thread, then `done` runs on the interface thread.
  void callWorkerOffThread(Lane lane, std::string payload, std::function<void(Result<json>)> decode,
                           std::function<void()> done);
  void callWorkerOffThreadText(Lane lane, std::string payload, std::function<void(Result<std::string>)> decode,
                               std::function<void()> done);

  // Long loads asked while held wait until every hold is released (the start holds them until
  // the first window is drawn, so the shown screen's own calls go first).
  void holdLongLoads() { laneOrder_->hold(); }
  void releaseLongLoads() { laneOrder_->release(); }

  // An asynchronous core method: the immediate "dispatched" reply, then the result event.
  template <class T>
  Future<T> rpcAPIAsync(const TraceContext& ctx, const std::string& module, const std::string& method,
                        std::optional<json> params, Parser<T> parser, std::int64_t timeoutMs = 30000) {
    Promise<T> out;
    startAsync(
        ctx, module, method, std::move(params), timeoutMs,
        [out, parser = std::move(parser)](const json& data) mutable -> std::optional<CoreError> {
          Result<T> r = runParser(parser, data);
          if (!r) return r.error();
          out.resolve(std::move(*r));
          return std::nullopt;
        },
        [out](CoreError e) mutable { out.reject(std::move(e)); });
    return out.future();
  }
  Future<std::optional<SyncHeadInfo>> syncHead(const TraceContext& ctx);

  // --- start-up and lifecycle ---
  Future<Unit> init(const std::string& dbPath);
  Result<Unit> close();
  Result<Unit> initLogSink(const std::string& dir);
  Result<Unit> initLogFile(const std::string& dir);
  Result<std::string> defaultDBPath();
  Future<json> checkMigration(const std::string& dbPath);
  Future<CoreLibInfo> getCoreVersion();
  Future<Unit> loadCoreLibInfo();
  Result<Unit> setDeviceModel(const std::string& model);
  Future<json> deviceAPI(const TraceContext& ctx, json params);
  // Writes "sync_db_cloud_mode" = "0": the core then issues display numbers locally.
  Future<Unit> writeSyncCloudModeKey();

  // --- settings and message box ---
  Future<std::optional<std::string>> getSetting(const TraceContext& ctx, const std::string& key);
  Future<Unit> setSetting(const TraceContext& ctx, const std::string& key, const std::string& value);
  Future<std::string> addMsgBox(const TraceContext& ctx, const std::string& body, const std::string& kind,
                                const std::string& ownerUuid, const std::string& title);

  // --- diagnostics, only while the core runs ---
  void disarmSentinel();
  void writeBreadcrumb(const std::string& op, const std::string& ctx);

  // The direct LogWrite; answers an error text when the export could not be called.
  std::optional<std::string> logWrite(const LogRecord& record);

  // --- state ---
  bool ready() const { return ready_; }
  const std::string& dbPath() const { return dbPath_; }
  int settingsGeneration() const { return settingsGeneration_; }
  void bumpSettingsGeneration() { ++settingsGeneration_; }
  const std::string& logFolder() const { return logFolder_; }
  const CoreLibInfo& coreLibInfo() const { return coreLibInfo_; }
  bool coreLibInfoLoaded() const { return coreLibInfoLoaded_; }
  std::optional<int> taskTitleLimit() const { return taskTitleLimit_; }
  void setClientVersion(std::string version) { clientVersion_ = std::move(version); }
  const std::string& clientVersion() const { return clientVersion_; }
  const CoreBindings& bindings() const { return bindings_; }
  EventBridge& events() const { return *deps_.events; }
  Timers& timers() const { return timers_; }

  // Reads a reply text: the "data" member, or the coded core failure it carries.
  static Result<json> decodeReply(const std::string& text);
  // Parses "task_title_max_runes" of the limits data.
  static std::optional<int> parseTaskTitleMaxRunes(const json& data);

 private:
  struct Waiter {
    Promise<std::string> promise;
    // Set for a reply decoded off the interface thread: takes the text instead of the promise.
    std::function<void(Result<std::string>)> sink;
    std::unique_ptr<TimerHandle> timeout;
    std::shared_ptr<FfiCallHandle> activity;
  };

  template <class T>
  static Result<T> runParser(const Parser<T>& parser, const json& data) {
    try {
      return parser(data);
    } catch (const std::exception& e) {
      return fail(CoreError::parse(e.what()));
    }
  }

  void ensureWorker();
  RpcWorker& bulkWorker();
  std::int64_t sendToWorker(std::string payload, bool tracked, Waiter*& waiter, Lane lane,
                            std::function<std::string()> prepare = {});
  void handleWorkerResponse(RpcWorker::Reply reply);
  void finishWaiter(std::int64_t id, Result<std::string> outcome);
  const BoundLogger& workerLog();

  char* ffiCall(char* (*entry)(char*), const std::string& text);
  Result<Unit> checkResult(char* reply);
  Result<Unit> checkResult(const std::string& text);
  Result<json> parseResult(char* reply, const std::string& traceId);

  void startAsync(const TraceContext& ctx, const std::string& module, const std::string& method,
                  std::optional<json> params, std::int64_t timeoutMs,
                  std::function<std::optional<CoreError>(const json&)> deliver, std::function<void(CoreError)> reject);

  Future<Unit> loadAppLimits();

  // One start of the core, from its thread to its answer on this one.
  struct InitRun {
    std::thread thread;
    std::optional<std::string> reply;  // set on the thread before it posts
    std::optional<std::string> sinkError;
    bool haveFolder = false;
    bool closed = false;  // closed before its answer was taken
    Promise<Unit> done;
  };
  void finishInit(const std::shared_ptr<InitRun>& run);
  Future<Unit> continueInit(const InitRun& run);
  void joinInit();

  CoreServiceDeps deps_;
  CoreBindings bindings_;
  Timers& timers_;

  bool ready_ = false;
  std::shared_ptr<InitRun> initRun_;
  std::string dbPath_;
  int settingsGeneration_ = 0;
  std::string logFolder_;
  std::string clientVersion_;
  CoreLibInfo coreLibInfo_;
  bool coreLibInfoLoaded_ = false;
  std::optional<int> taskTitleLimit_;

  std::optional<BoundLogger> workerLog_;
  std::int64_t nextRequest_ = 1;
  std::int64_t lastQuickRequest_ = 0;
  std::map<std::int64_t, Waiter> pendingResponses_;

  // Declared before the workers so their threads are joined before their target goes away.
  QObject mainReceivePort_;
  std::shared_ptr<LaneOrder> laneOrder_ = std::make_shared<LaneOrder>();
  std::unique_ptr<RpcWorker> worker_;
  std::unique_ptr<RpcWorker> bulkWorker_;
  // Declared last: their destruction waits for running decodes, which post to mainReceivePort_.
  QThreadPool decodePool_;
  QThreadPool pageDecodePool_;
};

}  // namespace vostrel::app
