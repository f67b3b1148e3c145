/*
 * Runs calls into the core library and brings the answers back to the interface. A request is
 * packed into a JSON envelope, given a number and a waiter in pendingResponses_, and sent to one
 * of two workers; the reply is posted to mainReceivePort_, where finishWaiter settles a promise or
 * passes the text to a decode pool. For methods started with startAsync that reply only confirms
 * the dispatch, and the result comes later as an event. Start-up and log calls go straight to the
 * bindings. init has to succeed before ready_ is set, and close ends a running start as well as an
 * open core.
 */
#include "app/core_bridge/core_service.h"

#include <QDateTime>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <vector>

#include <fmt/format.h>

#include "app/support/json_dates.h"
#include "app/support/json_depth.h"

namespace vostrel::app {
namespace {

// The core's functions take char*, so the text is copied into a writable buffer with a closing
// zero. The vector has to stay alive for the whole call.
std::vector<char> cText(const std::string& s) {
  std::vector<char> out(s.begin(), s.end());
  out.push_back('\0');
  return out;
}

// Strings come out without quotes and everything else as JSON: "x" gives x, 3 gives 3.
std::string valueText(const json& v) {
  return v.is_string() ? v.get<std::string>() : v.dump();
}

// Keeps log lines short for containers: an array of three gives List[3] and {"a":1,"b":2} gives
// Map{a,b}. Other values are written out whole.
std::string kindPreview(const json& data) {
  if (data.is_array()) return fmt::format("List[{}]", data.size());
  if (data.is_object()) {
    std::string keys;
    for (auto it = data.begin(); it != data.end(); ++it) {
      if (!keys.empty()) keys += ",";
      keys += it.key();
    }
    return "Map{" + keys + "}";
  }
  return valueText(data);
}

std::int64_t intOr0(const json& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || !it->is_number()) return 0;
  // Fractions are cut: 3.9 gives 3. Text such as "7" is not a number and gave 0 above.
  return it->is_number_integer() ? it->get<std::int64_t>() : static_cast<std::int64_t>(it->get<double>());
}

// Only a JSON true counts; 1 and "true" are false here.
bool trueOnly(const json& map, const char* key) {
  auto it = map.find(key);
  return it != map.end() && it->is_boolean() && it->get<bool>();
}

void releaseFreedMemory() {
#ifdef __GLIBC__
  ::malloc_trim(0);
#endif
}

}  // namespace

SyncHeadInfo SyncHeadInfo::fromMap(const json& map) {
  SyncHeadInfo h;
  // Anything but an object gives the default head, so this parser has no failing case and syncHead
  // fails only when the call does.
  if (!map.is_object()) return h;
  h.changed = trueOnly(map, "changed");
  h.unsupported = trueOnly(map, "unsupported");
  h.skipped = trueOnly(map, "skipped");
  h.taskSeq = intOr0(map, "task_seq");
  h.edgeSeq = intOr0(map, "edge_seq");
  h.logSeq = intOr0(map, "log_seq");
  h.commentSeq = intOr0(map, "comment_seq");
  h.tagsMs = intOr0(map, "tags_ms");
  return h;
}

// The argument is moved into deps_, so the other two members read from deps_ and depend on it
// being declared before them. The timers pointer is dereferenced here and must not be null.
CoreService::CoreService(CoreServiceDeps deps)
    : deps_(std::move(deps)), bindings_(deps_.bindings), timers_(*deps_.timers) {
  // One decode at a time: answers come back in the order they were asked.
  decodePool_.setMaxThreadCount(1);
  pageDecodePool_.setMaxThreadCount(1);
}

// The start thread and the workers hold this, so they end before the members they use. Waiters
// still open are dropped without being settled, so their callers get no answer from here.
CoreService::~CoreService() {
  joinInit();
  bulkWorker_.reset();
  worker_.reset();
  pendingResponses_.clear();
}

// ---------------------------------------------------------------- envelopes and the worker

std::string CoreService::buildRPCEnvelope(const TraceContext& ctx, const std::string& module, const std::string& method,
                                          const std::optional<json>& params) {
  // Absent and null parameters both become an empty object, so the core finds an object under
  // params in either case. The ordered type writes the keys in the order set here.
  nlohmann::ordered_json envelope;
  envelope["_trace_id"] = ctx.requestId();
  envelope["module"] = module;
  envelope["method"] = method;
  envelope["params"] =
      params && !params->is_null() ? nlohmann::ordered_json(*params) : nlohmann::ordered_json::object();
  return envelope.dump();
}

// Splits the core's envelope. {"data":{"n":1}} gives {"n":1}, {"error":"x","code":"E"} gives an
// rpc error with text x and code E, and {} gives null, which counts as success. The error is
// looked at first, so data beside it is ignored.
Result<json> CoreService::decodeReply(const std::string& text) {
  json reply = parseBoundedJson(text);
  if (reply.is_discarded() || !reply.is_object()) {
    // At most the first 64 bytes of the reply go into the message.
    return fail(CoreError::plain("core reply is not a JSON object: " + text.substr(0, 64)));
  }
  if (auto e = reply.find("error"); e != reply.end() && !e->is_null()) {
    std::optional<std::string> code;
    if (auto c = reply.find("code"); c != reply.end() && c->is_string()) code = c->get<std::string>();
    return fail(CoreError::rpc(valueText(*e), std::move(code)));
  }
  auto d = reply.find("data");
  return d == reply.end() ? json(nullptr) : std::move(*d);
}

// Created on first use and then kept, so the worker lines of one service share a trace id.
const BoundLogger& CoreService::workerLog() {
  if (!workerLog_) workerLog_ = freshLogger();
  return *workerLog_;
}

void CoreService::ensureWorker() {
  if (worker_) return;
  workerLog().info(std::string(kWorkerPrefix) + "spawning worker thread");
  worker_ = std::make_unique<RpcWorker>(
      bindings_.rpcCall, bindings_.freeString, [timers = &timers_] { return timers->nowMs(); },
      [this](RpcWorker::Reply reply) {
        // The queued call moves the reply to the port's thread, where pendingResponses_ is read
        // and changed. Handling it directly in the worker's callback would touch the map from
        // another thread.
        QMetaObject::invokeMethod(
            &mainReceivePort_, [this, reply = std::move(reply)]() mutable { handleWorkerResponse(std::move(reply)); },
            Qt::QueuedConnection);
      },
      laneOrder_, true);
  worker_->start();
  workerLog().info(std::string(kWorkerPrefix) + "worker ready");
}

RpcWorker& CoreService::bulkWorker() {
  // The ordinary worker is created first, then the second one at the first bulk request. Both
  // share laneOrder_ and differ in the last constructor argument.
  ensureWorker();
  if (!bulkWorker_) {
    workerLog().info(std::string(kWorkerPrefix) + "spawning the long-load worker thread");
    bulkWorker_ = std::make_unique<RpcWorker>(
        bindings_.rpcCall, bindings_.freeString, [timers = &timers_] { return timers->nowMs(); },
        [this](RpcWorker::Reply reply) {
          QMetaObject::invokeMethod(
              &mainReceivePort_,
              [this, reply = std::move(reply)]() mutable { handleWorkerResponse(std::move(reply)); },
              Qt::QueuedConnection);
        },
        laneOrder_, false);
    bulkWorker_->start();
  }
  return *bulkWorker_;
}

std::int64_t CoreService::sendToWorker(std::string payload, bool tracked, Waiter*& waiter, Lane lane,
                                       std::function<std::string()> prepare) {
  std::shared_ptr<FfiCallHandle> activity = deps_.activity ? deps_.activity->beginTimedCall(tracked) : nullptr;
  RpcWorker& target = lane == Lane::bulk ? bulkWorker() : (ensureWorker(), *worker_);
  std::int64_t id = nextRequest_++;
  // The pointer leads into the map's own entry, so callers fill in the promise or sink right after
  // this returns, before the entry can be finished. The reply arrives by a queued call and cannot
  // come in between on the port's thread.
  waiter = &pendingResponses_[id];
  waiter->activity = std::move(activity);
  workerLog().info(fmt::format("{}sending request #{} action=rpcCall", kWorkerPrefix, id));
  std::int64_t deadline = timers_.nowMs() + deps_.workerTimeoutMs;
  // The limit is applied twice: this timer ends the caller's wait even if the core call is still
  // running, and the request carries the same moment as a deadline measured on the same clock.
  waiter->timeout = timers_.start(
      deps_.workerTimeoutMs, [this, id] { finishWaiter(id, fail(CoreError::timeout("FFI call timed out: rpcCall"))); });
  if (lane == Lane::bulk) {
    // A bulk request carries the number of the latest quick one, a quick request carries 0. After
    // quick #4, bulk #5 is sent with 4, and a following quick #6 with 0.
    target.send(RpcWorker::Request{id, "rpcCall", std::move(payload), deadline, lastQuickRequest_, std::move(prepare)});
  } else {
    lastQuickRequest_ = id;
    target.send(RpcWorker::Request{id, "rpcCall", std::move(payload), deadline, 0, std::move(prepare)});
  }
  return id;
}

Future<std::string> CoreService::callWorker(std::string payload, bool tracked, Lane lane) {
  Waiter* waiter = nullptr;
  Promise<std::string> promise;
  sendToWorker(std::move(payload), tracked, waiter, lane);
  waiter->promise = promise;
  return promise.future();
}

Future<std::string> CoreService::callWorkerPrepared(std::function<std::string()> build) {
  Waiter* waiter = nullptr;
  Promise<std::string> promise;
  // The payload stays empty because build supplies the text through the request's prepare step;
  // these calls use the quick lane.
  sendToWorker(std::string(), true, waiter, Lane::quick, std::move(build));
  waiter->promise = promise;
  return promise.future();
}

void CoreService::callWorkerOffThread(Lane lane, std::string payload, std::function<void(Result<json>)> decode,
                                      std::function<void()> done) {
  // Wraps the text variant so that taking the envelope apart also happens on the pool thread. A
  // failed call skips the parsing and reaches decode as an error.
  callWorkerOffThreadText(
      lane, std::move(payload),
      [decode = std::move(decode)](Result<std::string> reply) {
        decode(reply ? decodeReply(*reply) : Result<json>(std::unexpected(reply.error())));
      },
      std::move(done));
}

void CoreService::callWorkerOffThreadText(Lane lane, std::string payload,
                                          std::function<void(Result<std::string>)> decode,
                                          std::function<void()> done) {
  Waiter* waiter = nullptr;
  sendToWorker(std::move(payload), true, waiter, lane);
  // Each lane has its own pool, so decoding a long load does not hold up the quick answers.
  QThreadPool* pool = lane == Lane::quick ? &pageDecodePool_ : &decodePool_;
  // A sink replaces the promise for this waiter. finishWaiter passes failures and time-outs to it
  // too, so decode and done run in those cases as well.
  waiter->sink = [this, pool, lane, decode = std::move(decode), done = std::move(done)](
                     Result<std::string> reply) mutable {
    pool->start([port = &mainReceivePort_, lane, reply = std::move(reply), decode = std::move(decode),
                 done = std::move(done)]() mutable {
      // Runs on a pool thread, so decode must not touch interface state directly. done is queued
      // only after it returns and can rely on what it produced.
      decode(std::move(reply));
      // Drops whatever is left of the reply before the heap is trimmed below.
      reply = Result<std::string>(std::string());
      // A long load's text and document are gone: the heap they held goes back to the system, so
      // the resident size stays that of what is kept.
      if (lane == Lane::bulk) releaseFreedMemory();
      // The pool is joined before the port goes away; a queued call to a gone port is dropped.
      QMetaObject::invokeMethod(port, std::move(done), Qt::QueuedConnection);
    });
  };
}

void CoreService::finishWaiter(std::int64_t id, Result<std::string> outcome) {
  auto it = pendingResponses_.find(id);
  if (it == pendingResponses_.end()) return;
  // The waiter is taken out of the map before its callback runs. The reply and the timer both end
  // here, so whichever comes second finds nothing and returns, and the callback may start new
  // calls that change the map.
  Waiter waiter = std::move(it->second);
  pendingResponses_.erase(it);
  waiter.timeout.reset();
  if (waiter.activity) waiter.activity->cancel();
  if (waiter.sink) {
    waiter.sink(std::move(outcome));
  } else {
    waiter.promise.settle(std::move(outcome));
  }
}

void CoreService::handleWorkerResponse(RpcWorker::Reply reply) {
  // A reply that comes after its time-out is dropped here, before it is logged as a success or an
  // error.
  if (!pendingResponses_.contains(reply.id)) return;
  if (!reply.error) {
    workerLog().info(fmt::format("{}request #{} success", kWorkerPrefix, reply.id));
    // A missing result becomes empty text, which decodeReply then reports as not being a JSON
    // object.
    finishWaiter(reply.id, std::move(reply.result).value_or(""));
  } else {
    workerLog().error(fmt::format("{}request #{} error: {}", kWorkerPrefix, reply.id, *reply.error));
    finishWaiter(reply.id, fail(CoreError::plain(*reply.error)));
  }
}

Future<json> CoreService::rpcData(const TraceContext& ctx, const std::string& module, const std::string& method,
                                  std::optional<json> params) {
  // Two kinds of failure meet in the returned future: the worker call itself failing, and an error
  // inside the core's envelope.
  return callWorker(buildRPCEnvelope(ctx, module, method, params), true).map([](const std::string& text) {
    return decodeReply(text);
  });
}

void CoreService::rpcCallRaw(std::string envelope) {
  (void)callWorker(std::move(envelope), false);
}

// ---------------------------------------------------------------- asynchronous methods

void CoreService::startAsync(const TraceContext& ctx, const std::string& module, const std::string& method,
                             std::optional<json> params, std::int64_t timeoutMs,
                             std::function<std::optional<CoreError>(const json&)> deliver,
                             std::function<void(CoreError)> reject) {
  // Shared by the listener, the dispatch callback and the timer, which may run in any order after
  // startAsync has returned; done lets only one of them end the wait.
  struct Pending {
    EventBridge::ListenerId listener = 0;
    std::unique_ptr<TimerHandle> timer;
    bool done = false;
  };
  auto pending = std::make_shared<Pending>();
  BoundLogger log = AppLogger::fromContext(ctx);
  std::string requestId = ctx.requestId();
  // Sync.Head leaves out its ordinary progress lines; its failures are still logged.
  bool quiet = module == "Sync" && method == "Head";
  std::string name = module + "." + method;
  EventBridge* events = deps_.events;
  // Ends the wait once, on whichever way out comes first.
  auto finish = [pending, events] {
    if (pending->done) return false;
    pending->done = true;
    events->off("rpc_async_result", pending->listener);
    pending->timer.reset();
    return true;
  };

  // Registered before the request is sent, because the result event may come ahead of the dispatch
  // reply and would otherwise be missed.
  pending->listener = events->on("rpc_async_result", [=](const std::string&, const json& payload) {
    // Each waiting call hears all result events, so one with another request_id, or none, is left
    // for its own listener.
    auto rid = payload.find("request_id");
    if (rid == payload.end() || !rid->is_string() || rid->get<std::string>() != requestId) return;
    if (!finish()) return;
    if (auto e = payload.find("error"); e != payload.end() && !e->is_null()) {
      std::string text = valueText(*e);
      log.error(fmt::format("[RPC-Async] {} FAILED requestId={} error={}", name, requestId, text));
      reject(CoreError::plain(text));
      return;
    }
    json data = payload.contains("data") ? payload["data"] : json(nullptr);
    // The data may itself be JSON text holding a further envelope. The text {"data":{"text":"Hi"}}
    // is parsed and then opened, leaving {"text":"Hi"}. Text that is not JSON is passed on as it
    // is, and an object without data becomes null.
    if (data.is_string()) {
      json decoded = parseBoundedJson(data.get<std::string>());
      if (!decoded.is_discarded()) data = std::move(decoded);
    }
    if (data.is_object()) data = data.contains("data") ? json(data["data"]) : json(nullptr);
    // deliver answers an error only when the data could not be used; the wait is already over by
    // then, so the rejection has to be made here.
    if (auto parseError = deliver(data)) {
      log.error(fmt::format("[RPC-Async] {} PARSE ERROR requestId={} error={}", name, requestId, parseError->text()));
      reject(*parseError);
      return;
    }
    if (!quiet) log.info(fmt::format("[RPC-Async] {} OK requestId={}", name, requestId));
  });

  std::string envelope = buildRPCEnvelope(ctx, module, method, params);
  if (!quiet) log.info(fmt::format("[RPC-Async] {} dispatching requestId={}", name, requestId));
  callWorker(std::move(envelope), true).then([=, this](const Result<std::string>& reply) {
    if (pending->done) return;  // the result event came first
    std::optional<std::string> failure;
    if (!reply) {
      failure = reply.error().message;
    } else if (auto decoded = decodeReply(*reply); !decoded) {
      failure = decoded.error().message;
    }
    if (failure) {
      // Takes the listener away first, so a late event cannot settle a call that is being
      // rejected. The rejection is a plain error whatever the cause was.
      finish();
      log.error(fmt::format("[RPC-Async] {} dispatch/envelope error: {}", name, *failure));
      reject(CoreError::plain(fmt::format("Async RPC dispatch failed: {}: {}", name, *failure)));
      return;
    }
    if (!quiet) log.info(fmt::format("[RPC-Async] {} dispatched requestId={}, waiting for result", name, requestId));
    // The clock starts once the dispatch is confirmed, so timeoutMs covers the wait for the event
    // alone; the dispatch has the worker's own limit.
    pending->timer = timers_.start(timeoutMs, [=] {
      if (!finish()) return;
      log.error(fmt::format("[RPC-Async] {} TIMEOUT after {}s requestId={}", name, timeoutMs / 1000, requestId));
      reject(CoreError::timeout("Async RPC timed out: " + name));
    });
  });
}

Future<std::optional<SyncHeadInfo>> CoreService::syncHead(const TraceContext& ctx) {
  Promise<std::optional<SyncHeadInfo>> out;
  rpcAPIAsync<SyncHeadInfo>(ctx, "Sync", "Head", json::object(), [](const json& data) -> Result<SyncHeadInfo> {
    return SyncHeadInfo::fromMap(data);
  }).then([out, ctx](const Result<SyncHeadInfo>& r) {
    // A failed call resolves with an empty optional and a warning, so callers test the value and
    // need no error branch.
    if (!r) {
      AppLogger::fromContext(ctx).warn("[SyncPoll] Sync.Head RPC failed: " + r.error().text());
      out.resolve(std::nullopt);
    } else {
      out.resolve(*r);
    }
  });
  return out.future();
}

// ---------------------------------------------------------------- direct calls

char* CoreService::ffiCall(char* (*entry)(char*), const std::string& text) {
  // The buffer lives until entry returns. The reply is still the core's memory, and the caller has
  // to give it to checkResult, which frees it.
  std::vector<char> arg = cText(text);
  return entry(arg.data());
}

Result<Unit> CoreService::checkResult(char* reply) {
  if (!reply) return fail(CoreError::plain("core returned no reply"));
  // The text is copied before the reply goes back to the core's own FreeString, so the pointer is
  // dead after this call. A null reply counts as a failure and is not freed.
  std::string text(reply);
  bindings_.freeString(reply);
  return checkResult(text);
}

Result<Unit> CoreService::checkResult(const std::string& text) {
  if (auto r = decodeReply(text); !r) return fail(r.error());
  return ok();
}

// Frees the reply as checkResult does, but keeps the data and logs its type with a short preview.
Result<json> CoreService::parseResult(char* reply, const std::string& traceId) {
  BoundLogger log(traceId);
  if (!reply) return fail(CoreError::plain("core returned no reply"));
  std::string text(reply);
  bindings_.freeString(reply);
  auto r = decodeReply(text);
  if (!r) {
    log.error("CoreService FFI error: " + r.error().text());
    return r;
  }
  log.info("CoreService FFI data " + jsonTypeName(*r) + ": " + kindPreview(*r));
  return r;
}

std::optional<std::string> CoreService::logWrite(const LogRecord& record) {
  if (!bindings_.logWrite) return "LogWrite is not bound";
  // The core receives bare pointers into these four buffers, so they have to last until the call
  // returns.
  std::vector<char> trace = cText(record.traceId), level = cText(record.level), file = cText(record.file),
                    message = cText(record.message);
  char* reply = bindings_.logWrite(trace.data(), level.data(), file.data(), record.line, message.data());
  if (reply) bindings_.freeString(reply);
  return std::nullopt;
}

Result<Unit> CoreService::initLogSink(const std::string& dir) {
  // This is the one export that may be absent from a complete table, so it is tested before use.
  if (!bindings_.initLogSink) return fail(CoreError::state("InitLogSink is not bound"));
  return checkResult(ffiCall(bindings_.initLogSink, dir));
}

Result<Unit> CoreService::initLogFile(const std::string& dir) {
  return checkResult(ffiCall(bindings_.initLogFile, dir));
}

Result<std::string> CoreService::defaultDBPath() {
  const std::string traceId = "CoreDefaultDBPath";
  char* reply = bindings_.coreDefaultDBPath();
  // Copied now because parseResult frees the reply; the copy is used in the log line for data of
  // the wrong type.
  std::string raw = reply ? reply : "";
  auto data = parseResult(reply, traceId);
  if (!data) return fail(data.error());
  std::string path;
  if (data->is_string()) {
    path = data->get<std::string>();
  } else if (!data->is_null()) {
    BoundLogger log(traceId);
    std::string failure = "expected text, got " + jsonTypeName(*data);
    log.error("CoreService parse error: " + failure + " | dataType=" + jsonTypeName(*data));
    log.error(fmt::format("CoreService parse error rawJSON (len={}): {}", raw.size(), raw));
    return fail(CoreError::parse("Parse error: " + failure));
  }
  // Null data leaves the path empty and ends here too, so a successful result holds a non-empty
  // path.
  if (path.empty()) return fail(CoreError::state("CoreDefaultDBPath returned an empty path — cannot resolve $HOME"));
  return path;
}

Result<Unit> CoreService::setDeviceModel(const std::string& model) {
  return checkResult(ffiCall(bindings_.coreSetDeviceModel, model));
}

// ---------------------------------------------------------------- start-up and lifecycle

Future<Unit> CoreService::init(const std::string& dbPath) {
  // A finished start answers at once, and a call made during a running start shares its future;
  // the path given to that second call is not used.
  if (ready_) return Future<Unit>::done(ok());
  if (initRun_) return initRun_->done.future();
  dbPath_ = dbPath;
  auto run = std::make_shared<InitRun>();

  std::optional<std::string>& sinkError = run->sinkError;
  bool& haveFolder = run->haveFolder;
  auto folder = deps_.logDirectory ? deps_.logDirectory() : fail(CoreError::io("no log folder source"));
  if (folder) {
    logFolder_ = *folder;
    haveFolder = true;
    // The sink is mounted before the core opens its file. A failure does not stop the start; it is
    // kept in the run and logged by continueInit once the log file is open.
    if (bindings_.initLogSink) {
      if (auto r = initLogSink(logFolder_); !r) sinkError = r.error().text();
    }
  } else {
    sinkError = folder.error().text();
  }

  // The callback and port are set up before the thread starts, since CoreInit is given the port.
  CoreEventCallbackFn callback = deps_.events->createEventCallback();
  bindings_.coreSetEventCallback(reinterpret_cast<std::uint64_t>(callback));
  std::int64_t port = deps_.events->init();

  // Qt gives seconds, the core takes minutes as text: +0800 is 28800 seconds, so 480.
  int offsetMinutes =
      deps_.utcOffsetMinutes ? deps_.utcOffsetMinutes() : QDateTime::currentDateTime().offsetFromUtc() / 60;
  // The interface shows dates in the same fixed zone as the core.
  setAppOffsetMinutes(offsetMinutes);
  // The open checks and migrates the file: on a thread of its own, so the interface keeps its turns
  // meanwhile. Nothing asks the core before this answers.
  initRun_ = run;
  // The path and offset are copied into the thread's own buffers because the caller's strings may
  // be gone before the open ends. The run is shared, so it lasts as long as the thread and the
  // queued call need it.
  run->thread = std::thread([run, coreInit = bindings_.coreInit, freeString = bindings_.freeString, port,
                             receiver = &mainReceivePort_, path = cText(dbPath),
                             offset = cText(std::to_string(offsetMinutes)), this]() mutable {
    if (char* reply = coreInit(path.data(), offset.data(), nullptr, port)) {
      run->reply = std::string(reply);
      freeString(reply);
    }
    // Dropped with the port when the service is gone first.
    QMetaObject::invokeMethod(
        receiver, [this, run] { finishInit(run); }, Qt::QueuedConnection);
  });
  return run->done.future();
}

void CoreService::joinInit() {
  // The joinable test makes this harmless when there is no start or when its thread has already
  // been joined.
  if (initRun_ && initRun_->thread.joinable()) initRun_->thread.join();
}

void CoreService::finishInit(const std::shared_ptr<InitRun>& run) {
  Promise<Unit> done = run->done;
  // close may have taken the run over while this call was still queued. The core is closed by
  // then, so the waiting caller is told and nothing more is set up.
  if (run->closed) {
    done.reject(CoreError::state("the core was closed while it was starting"));
    return;
  }
  if (run != initRun_) return;
  // Joined before the run is let go, because destroying a std::thread that is still joinable ends
  // the program.
  joinInit();
  initRun_.reset();
  Result<Unit> opened = run->reply ? checkResult(*run->reply) : fail(CoreError::plain("core returned no reply"));
  // initRun_ is already empty and ready_ still false here, so init can be called again after a
  // failed open.
  if (!opened) {
    done.reject(opened.error());
    return;
  }
  continueInit(*run).then([done](const Result<Unit>& r) mutable { done.settle(r); });
}

Future<Unit> CoreService::continueInit(const InitRun& run) {
  const std::optional<std::string>& sinkError = run.sinkError;
  // A refused flavor ends the start, while a failure to pass the client info is only noted and
  // logged later.
  if (auto r = checkResult(ffiCall(bindings_.coreSetFlavor, "prod")); !r) return Future<Unit>::done(fail(r.error()));

  std::optional<std::string> clientInfoError;
  if (!clientVersion_.empty()) {
    if (!bindings_.coreSetClientInfo) {
      clientInfoError = "CoreSetClientInfo is not bound";
    } else if (auto r = checkResult(ffiCall(bindings_.coreSetClientInfo, clientVersion_)); !r) {
      clientInfoError = r.error().text();
    }
  }

  // A folder that could not be found before the open is asked for once more. This time the failure
  // ends the start, because the log file needs it.
  if (!run.haveFolder) {
    auto again = deps_.logDirectory ? deps_.logDirectory() : fail(CoreError::io("no log folder source"));
    if (!again) return Future<Unit>::done(fail(again.error()));
    logFolder_ = *again;
  }

  BoundLogger log = freshLogger();
  if (auto r = initLogFile(logFolder_); !r) {
    log.error(fmt::format("{}log file init failed at: {}: {}", kStartupPrefix, logFolder_, r.error().text()));
    return Future<Unit>::done(fail(r.error()));
  }
  log.info(fmt::format("{}log file initialized at: {}", kStartupPrefix, logFolder_));
  if (sinkError) freshLogger().warn(fmt::format("{}early log sink mount failed: {}", kStartupPrefix, *sinkError));
  if (clientInfoError) log.warn(fmt::format("{}CoreSetClientInfo failed: {}", kStartupPrefix, *clientInfoError));

  ++settingsGeneration_;
  // ready_ is set after onReady returns, so breadcrumbs written from inside that callback are
  // still skipped.
  if (deps_.onReady) deps_.onReady();
  ready_ = true;

  Promise<Unit> done;
  // The steps run one after another: the cloud mode key, the limits, then the stored messages. The
  // first two resolve even when they fail and the third only logs a warning, so from here on init
  // succeeds.
  writeSyncCloudModeKey().then([this, done](const Result<Unit>&) {
    loadAppLimits().then([this, done](const Result<Unit>&) {
      if (!deps_.flushPendingMsgBox) {
        done.resolve(Unit{});
        return;
      }
      deps_.flushPendingMsgBox().then([done](const Result<int>& r) {
        if (!r) freshLogger().warn("[MsgBox] pending flush failed: " + r.error().text());
        done.resolve(Unit{});
      });
    });
  });
  return done.future();
}

Future<Unit> CoreService::writeSyncCloudModeKey() {
  // Account mode must say so: alignment to the account and the owner check
  // of every sync run depend on this key.
  const std::string mode = deps_.cloudMode && deps_.cloudMode() ? "1" : "0";
  Promise<Unit> done;
  // A failed write is logged and the future still resolves, so the start goes on. Without a
  // cloudMode source the value is 0.
  setSetting(TraceContext::create(), "sync_db_cloud_mode", mode).then([this, done, mode](const Result<Unit>& r) {
    if (r) {
      workerLog().info(std::string(kWorkerPrefix) + "cloud mode key sync_db_cloud_mode=" + mode + " written");
    } else {
      workerLog().error(std::string(kWorkerPrefix) +
                        "cloud mode key write FAILED (库退回本地发号): " + r.error().text());
    }
    done.resolve(Unit{});
  });
  return done.future();
}

std::optional<int> CoreService::parseTaskTitleMaxRunes(const json& data) {
  if (!data.is_object()) return std::nullopt;
  auto it = data.find("task_title_max_runes");
  // The number has to be a JSON integer: 200 is taken, while 200.0 and "200" give no limit.
  if (it == data.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int>();
}

Future<Unit> CoreService::loadAppLimits() {
  Promise<Unit> done;
  TraceContext ctx = TraceContext::create();
  rpcData(ctx, "System", "Limits", json::object()).then([this, done, ctx](const Result<json>& r) {
    if (r) {
      // A reply without a usable number clears the limit, while a failed call leaves the earlier
      // value in place.
      taskTitleLimit_ = parseTaskTitleMaxRunes(*r);
    } else {
      AppLogger::fromContext(ctx).warn(std::string(kStartupPrefix) + "AppLimits load failed: " + r.error().text());
    }
    done.resolve(Unit{});
  });
  return done.future();
}

Result<Unit> CoreService::close() {
  if (initRun_) {
    // A start still under way ends first; a core it opened is closed here, not handed on.
    joinInit();
    // The core counts as opened only if it replied and the reply holds no error; otherwise there
    // is nothing to close.
    const bool opened = initRun_->reply && checkResult(*initRun_->reply);
    // The queued finishInit still holds the run and will read this flag, which makes it reject the
    // caller's future.
    initRun_->closed = true;
    initRun_.reset();
    if (opened) return checkResult(bindings_.coreClose());
  }
  if (!ready_) return ok();
  // If closing fails, ready_ stays true and close can be tried again. After a success, further
  // calls return at the line above.
  if (auto r = checkResult(bindings_.coreClose()); !r) return r;
  ready_ = false;
  return ok();
}

Future<json> CoreService::checkMigration(const std::string& dbPath) {
  // The path is remembered as in init, but ready_ is neither checked nor set.
  dbPath_ = dbPath;
  return rpcData(TraceContext::create(), "System", "CheckMigration", json{{"db_path", dbPath}});
}

Future<CoreLibInfo> CoreService::getCoreVersion() {
  return rpcData(TraceContext::create(), "System", "Version", json::object()).map([](const json& data) {
    CoreLibInfo info;
    if (data.is_object()) {
      // valueText accepts other types too, so a version of 3 becomes the text 3. Missing or null
      // fields keep their defaults.
      if (auto v = data.find("version"); v != data.end() && !v->is_null()) info.version = valueText(*v);
      if (auto b = data.find("build_time"); b != data.end() && !b->is_null()) info.buildTime = valueText(*b);
    }
    return Result<CoreLibInfo>(info);
  });
}

Future<Unit> CoreService::loadCoreLibInfo() {
  return getCoreVersion().map([this](const CoreLibInfo& info) {
    coreLibInfo_ = info;
    // Set only when an answer has come, which tells empty version fields apart from ones not yet
    // loaded.
    coreLibInfoLoaded_ = true;
    return ok();
  });
}

Future<json> CoreService::deviceAPI(const TraceContext& ctx, json params) {
  return rpcData(ctx, "Device", "Ensure", std::move(params));
}

// ---------------------------------------------------------------- settings, message box, diagnostics

Future<std::optional<std::string>> CoreService::getSetting(const TraceContext& ctx, const std::string& key) {
  // The core answers {"key", "value"}, or null for a key it does not hold.
  return rpcData(ctx, "System", "GetSetting", json{{"key", key}}).map([](const json& data) {
    using R = Result<std::optional<std::string>>;
    if (data.is_null()) return R(std::nullopt);
    if (!data.is_object()) return R(fail(CoreError::parse("System.GetSetting: expected Map, got " + jsonTypeName(data))));
    auto v = data.find("value");
    // A null value counts as not set, but an empty string is a stored value and is returned as
    // such.
    if (v == data.end() || v->is_null()) return R(std::nullopt);
    if (!v->is_string()) return R(fail(CoreError::parse("System.GetSetting.value: expected String, got " + jsonTypeName(*v))));
    return R(v->get<std::string>());
  });
}

Future<Unit> CoreService::setSetting(const TraceContext& ctx, const std::string& key, const std::string& value) {
  return rpcData(ctx, "System", "SetSetting", json{{"key", key}, {"value", value}}).map([](const json&) {
    return ok();
  });
}

Future<std::string> CoreService::addMsgBox(const TraceContext& ctx, const std::string& body, const std::string& kind,
                                           const std::string& ownerUuid, const std::string& title) {
  json params{{"owner_uuid", ownerUuid}, {"kind", kind}, {"title", title}, {"body", body}};
  return rpcData(ctx, "MsgBox", "Insert", std::move(params)).map([](const json& data) {
    // The new entry's uuid may come as bare text or as {"uuid":"..."}. Any other shape gives an
    // empty string as a success, so callers who need the id have to test for that.
    if (data.is_string()) return Result<std::string>(data.get<std::string>());
    if (data.is_object()) {
      if (auto u = data.find("uuid"); u != data.end() && u->is_string())
        return Result<std::string>(u->get<std::string>());
    }
    return Result<std::string>(std::string());
  });
}

void CoreService::disarmSentinel() {
  // Does nothing unless the core is ready, and the caller gets no word of the outcome either way.
  if (!ready_) return;
  rpcCallRaw(buildRPCEnvelope(TraceContext::create(), "System", "DisarmSentinel", json::object()));
}

void CoreService::writeBreadcrumb(const std::string& op, const std::string& ctx) {
  if (!ready_) return;
  // The envelope gets a trace id of its own, so the link to the request being described has to be
  // in the ctx text, as in "requestId=..." from the chat calls.
  rpcCallRaw(buildRPCEnvelope(TraceContext::create(), "System", "WriteBreadcrumb", json{{"op", op}, {"ctx", ctx}}));
}

}  // namespace vostrel::app
