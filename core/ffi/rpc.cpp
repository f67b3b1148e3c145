/*
 * Answers calls that arrive as a JSON envelope naming a module and a method, with a reply holding
 * either data or an error and its code. RPCCall parses the envelope and DispatchCall takes params
 * already parsed; both lead to dispatch, which finds the method in the registry, decodes the
 * params into a PreparedCall and invokes it. Methods listed as asynchronous are handed to the task
 * group instead: the caller gets an acknowledgement, and runAsync later sends the outcome as an
 * event. The dispatcher's hooks may be replaced at any time, so they are copied under the lock and
 * called outside it.
 */
#include "core/ffi/rpc.h"

#include <array>
#include <exception>
#include <optional>
#include <set>

#include "core/base/clock.h"
#include "core/base/gofmt.h"
#include "core/base/gojson.h"
#include "core/base/jsonread.h"
#include "core/base/utf8.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

namespace {

// These methods answer "dispatched" at once and deliver their result as an rpc_async_result event.
// A name must match the registered module and method letter for letter, or the call runs
// synchronously.
constexpr std::array kAsyncMethods = {
    std::string_view("AI.PolishDescription"),
    std::string_view("AI.GenerateBranchName"),
    std::string_view("Chat.SendV2"),
    std::string_view("Sync.Run"),
    std::string_view("Sync.StopLoop"),
    std::string_view("Sync.ImportOffline"),
    std::string_view("Sync.RollbackRestore"),
    std::string_view("Sync.ResolveRenumber"),
    std::string_view("Sync.Head"),
    std::string_view("System.FixOrphanDisplayIDs"),
};

// Compares without building the joined string. The length test comes first and keeps the index in
// range: "Sync" and "Run" need 4 + 1 + 3 = 8 characters, with the dot at index 4.
bool joinedIs(std::string_view module, std::string_view method, std::string_view joined) {
  return joined.size() == module.size() + 1 + method.size() && joined.starts_with(module) &&
         joined[module.size()] == '.' && joined.ends_with(method);
}

int64_t msSince(int64_t start) {
  return base::MeasuredMsSince(start);
}

// Params are not listed here: RPCCall points to them inside the parsed document instead of copying
// them. A missing name stays empty and is left to the lookup in dispatch.
struct Envelope {
  std::string TraceID;
  std::string Module;
  std::string Method;
  static auto fields() {
    return Fields(F("_trace_id", &Envelope::TraceID), F("module", &Envelope::Module), F("method", &Envelope::Method));
  }
};

// Rethrows to learn the type of the exception. `e` must hold one, so call this from a catch block.
std::string faultText(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown fault";
  }
}

// Stands in for each byte that is not UTF-8, so that the key it lay in can be
// found in the parsed envelope (a character no caller's text is expected to hold).
constexpr std::string_view kBadByteMark = "\xF4\x8F\xBF\xBD";  // U+10FFFD

// Replacing the bad bytes keeps the text around them, so an envelope that failed only because of
// them can be parsed and searched.
std::string markBadBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size();) {
    const base::utf8::Rune r = base::utf8::Decode(text, i);
    if (r.valid)
      out.append(text.substr(i, r.len));
    else
      out.append(kBadByteMark);
    i += r.len;
  }
  return out;
}

// The innermost key whose name or text holds the mark, or none.
std::optional<std::string> markedKey(const Json& v, const std::string& key) {
  // Array items have no name of their own and go by the key of their array: a bad second item in
  // "tags" yields "tags".
  if (v.is_string()) {
    if (v.get_ref<const std::string&>().find(kBadByteMark) != std::string::npos) return key;
    return std::nullopt;
  }
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      // When the name itself is damaged, the key around it is returned, as that one is still
      // readable.
      if (it.key().find(kBadByteMark) != std::string::npos) return key;
      if (auto found = markedKey(it.value(), it.key())) return found;
    }
  } else if (v.is_array()) {
    for (const auto& e : v)
      if (auto found = markedKey(e, key)) return found;
  }
  return std::nullopt;
}

// The refusal of params whose text is not all UTF-8, naming its key; none
// when the bad bytes lie elsewhere in the envelope.
std::optional<std::string> badParamsText(std::string_view envelope) {
  std::set<std::string> tooDeep;
  // The depth limit is the same as in RPCCall, which also bounds the recursion of markedKey.
  auto marked = base::ReadJsonPruned<Json>(markBadBytes(envelope), base::kMaxJsonDepth + 1, tooDeep);
  // Still no JSON after the marking, so the bad bytes were not the only trouble and the general
  // envelope error applies.
  if (!marked || !marked->is_object()) return std::nullopt;
  for (auto it = marked->begin(); it != marked->end(); ++it) {
    if (it.key() != "params") {
      // Json keeps its keys sorted, so _trace_id, method and module are checked before params is
      // reached.
      if (markedKey(it.value(), it.key()) || it.key().find(kBadByteMark) != std::string::npos) return std::nullopt;
      continue;
    }
    auto field = markedKey(it.value(), it.key());
    if (!field) return std::nullopt;
    std::string name = markBadBytes(*field);
    for (size_t at; (at = name.find(kBadByteMark)) != std::string::npos;)
      name.replace(at, kBadByteMark.size(), "\uFFFD");
    return "参数 " + name + " 含有不是 UTF-8 文字的字节，请改成正常文字后重试";
  }
  return std::nullopt;
}

}  // namespace

bool IsAsyncMethod(std::string_view module, std::string_view method) {
  for (auto m : kAsyncMethods)
    if (joinedIs(module, method, m)) return true;
  return false;
}

// Quiet calls skip the call hook and the info lines when they succeed; runAsync still reports and
// logs their failures.
bool IsQuietMethod(std::string_view module, std::string_view method) {
  return joinedIs(module, method, "Sync.Head");
}

namespace {
// Searches depth first: the error's own code wins, then the first code found among its causes, in
// their order. The pointer leads into `err` and must not outlive it; FFICodeOf returns a copy.
const std::string* firstCode(const base::Error& err) {
  if (!err.code().empty()) return &err.code();
  for (const auto& c : err.causes())
    if (c)
      if (const std::string* code = firstCode(*c)) return code;
  return nullptr;
}
}  // namespace

std::string FFICodeOf(const base::Error& err, std::string_view fallback) {
  if (const std::string* code = firstCode(err)) return *code;
  return std::string(fallback);
}

std::string DataReply(const OJson& data) {
  // {"data": …} written around the data, which is not copied into a wrapper.
  return "{\"data\":" + base::GoJson(data) + "}";
}

std::string ErrorReply(std::string_view message, std::string_view code) {
  OJson r = OJson::object();
  // The message can repeat text from the caller, such as a module name, so it is made valid UTF-8
  // before it is encoded.
  if (!message.empty()) r["error"] = base::ValidUtf8(message);
  if (!code.empty()) r["code"] = std::string(code);
  return base::GoJson(r);
}

// Control characters and '|' become '?', so a value cannot break the log line it stands in. `max`
// counts bytes before the "..." is added.
std::string LogSafe(std::string_view text, size_t max) {
  std::string out;
  out.reserve(std::min(text.size(), max));
  for (char c : text) {
    if (out.size() >= max) break;
    const auto u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7f || c == '|') ? '?' : c;
  }
  // The cut may fall inside a character, so trailing continuation bytes and their lead byte are
  // dropped. With max 4, "abcéd" is cut after the first byte of é and gives "abc...". A last
  // character of several bytes is dropped even when it was complete.
  if (text.size() > max) {
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
    out += "...";
  }
  return base::ValidUtf8(out);
}

std::vector<std::string> Module::methodNames() const {
  std::vector<std::string> out;
  for (const auto& [name, f] : methods_) out.push_back(name);
  return out;
}

// Registering a name again replaces the earlier module, while calls that already hold the old one
// finish with it. `module` must not be null.
void Registry::Register(const base::Ctx&, std::shared_ptr<const Module> module) {
  std::lock_guard lk(mu_);
  modules_[module->name()] = std::move(module);
}

// Returns shared ownership, so the module stays alive for the caller even if the registry is
// cleared meanwhile.
std::shared_ptr<const Module> Registry::Get(const base::Ctx&, std::string_view name) const {
  std::lock_guard lk(mu_);
  auto it = modules_.find(name);
  return it == modules_.end() ? nullptr : it->second;
}

std::vector<std::string> Registry::Names() const {
  std::lock_guard lk(mu_);
  std::vector<std::string> out;
  for (const auto& [name, m] : modules_) out.push_back(name);
  return out;
}

void Registry::Clear() {
  // Declared outside the locked block so that the modules are destroyed after the lock is
  // released; a destructor that came back to the registry would otherwise wait on it forever.
  std::map<std::string, std::shared_ptr<const Module>, std::less<>> old;
  {
    std::lock_guard lk(mu_);
    old.swap(modules_);
  }
}

// Background calls capture this dispatcher, so it must outlive every task it has started in
// `tasks`.
Dispatcher::Dispatcher(Registry& registry, TaskGroup& tasks, EventSender sender)
    : registry_(registry), tasks_(tasks), sender_(std::move(sender)) {}

void Dispatcher::SetCallHook(CallHook hook) {
  std::lock_guard lk(mu_);
  hook_ = std::move(hook);
}

void Dispatcher::SetContextDecorator(ContextDecorator decorate) {
  std::lock_guard lk(mu_);
  decorate_ = std::move(decorate);
}

void Dispatcher::SetBreadcrumbWriter(std::function<void(const base::Ctx&, std::string_view, std::string_view)> write) {
  std::lock_guard lk(mu_);
  breadcrumb_ = std::move(write);
}

base::Ctx Dispatcher::callContext(const base::Ctx& ctx, const std::string& traceID) const {
  // The trace id lands unquoted in every log line of the call.
  base::Ctx c = tclog::WithTraceID(ctx, LogSafe(traceID, 64));
  // Runs after the trace id is set, so the decorator sees it. Calling it outside the lock lets it
  // use the dispatcher's setters without a deadlock.
  ContextDecorator decorate;
  {
    std::lock_guard lk(mu_);
    decorate = decorate_;
  }
  return decorate ? decorate(c) : c;
}

// An empty duration marks an asynchronous call, whose running time is not known when it is
// reported.
void Dispatcher::report(const base::Ctx& ctx, std::string_view module, std::string_view method,
                        std::optional<int64_t> duration) const {
  CallHook hook;
  {
    std::lock_guard lk(mu_);
    hook = hook_;
  }
  if (hook) hook(ctx, module, method, duration);
}

std::string Dispatcher::RPCCall(const base::Ctx& ctx, std::string_view envelope) {
  // The envelope is one level above its params; anything deeper is never built.
  std::set<std::string> tooDeep;
  auto doc = base::ReadJsonPruned<Json>(envelope, base::kMaxJsonDepth + 1, tooDeep);
  // The search for bad bytes runs only after parsing has failed, so a good envelope does not pay
  // for it.
  if (!doc && !base::utf8::Valid(envelope))
    if (auto refusal = badParamsText(envelope)) return ErrorReply(*refusal, "INVALID_PARAMS");
  if (!doc)
    return ErrorReply(base::Sprintf("invalid rpc envelope: invalid JSON at byte %d", static_cast<int64_t>(doc.error().byte)),
                      "INVALID_ENVELOPE");
  // Set aside rather than refused here: dispatch looks up the module and method first and can then
  // name them in the refusal.
  const bool paramsTooDeep = tooDeep.erase("params") > 0;
  if (!tooDeep.empty())
    return ErrorReply(base::Sprintf("invalid rpc envelope: JSON nested deeper than %d levels", base::kMaxJsonDepth + 1),
                      "INVALID_ENVELOPE");
  Envelope env;
  if (auto s = DecodeRecord(*doc, env, {}); !s) {
    return ErrorReply("invalid rpc envelope: " + s.error().message(), "INVALID_ENVELOPE");
  }
  const Json* params = nullptr;
  // A bare null decodes as an empty envelope, so the document need not be an object. "params" must
  // match exactly, while module and method are also found in another case.
  if (doc->is_object())
    if (auto it = doc->find("params"); it != doc->end()) params = &*it;
  return dispatch(ctx, env.Module, env.Method, env.TraceID, params, paramsTooDeep);
}

std::string Dispatcher::DispatchCall(const base::Ctx& ctx, const std::string& module, const std::string& method,
                                     const std::string& traceID, const Json* params) {
  // These params did not pass through the pruning parser, so their depth is measured here. A null
  // pointer counts as not too deep.
  return dispatch(ctx, module, method, traceID, params, params && base::JsonDeeperThan(*params, base::kMaxJsonDepth));
}

std::string Dispatcher::dispatch(const base::Ctx& parent, const std::string& module, const std::string& method,
                                 const std::string& traceID, const Json* params, bool paramsTooDeep) {
  const base::Ctx ctx = callContext(parent, traceID);
  const int64_t start = base::MeasureStartMs();
  const bool async = IsAsyncMethod(module, method);
  // Calls to RpcLog and quiet methods do not reach the hook from here.
  const bool reported = module != "RpcLog" && !IsQuietMethod(module, method);
  // Reports from its destructor, so each return below, refusals included, leads to one report
  // after the reply is built. It holds references and must therefore be declared after ctx.
  struct ReportOnExit {
    const Dispatcher* d;
    const base::Ctx& ctx;
    const std::string& module;
    const std::string& method;
    bool armed;
    bool async;
    int64_t start;
    ~ReportOnExit() {
      if (!armed) return;
      // An exception leaving a destructor would end the process, so a failing hook is swallowed.
      try {
        d->report(ctx, module, method, async ? std::nullopt : std::optional<int64_t>(msSince(start)));
      } catch (...) {
      }
    }
  } onExit{this, ctx, module, method, reported, async, start};

  const auto log = tclog::WithContext(ctx);
  auto mod = registry_.Get(ctx, module);
  if (!mod) {
    log.Error("dispatch: module not found", "module", LogSafe(module));
    return ErrorReply("module not found: " + module, "MODULE_NOT_FOUND");
  }
  // Points into the module, which `mod` keeps alive until the call returns.
  const Module::Factory* factory = mod->find(method);
  if (!factory) {
    // The module has matched a registered name by now and is logged as it is; the method is still
    // the caller's text.
    log.Error("dispatch: method not found", "module", module, "method", LogSafe(method));
    return ErrorReply(base::Sprintf("method not found: %s.%s", module, method), "METHOD_NOT_FOUND");
  }
  if (paramsTooDeep) {
    // Refused before anything copies, writes out or logs the value: each of those recurses per level.
    const std::string why = base::Sprintf("params nested deeper than %d levels", base::kMaxJsonDepth);
    log.Error("dispatch: invalid params", "module", module, "method", method, "error", why);
    return ErrorReply(base::Sprintf("invalid params for %s.%s: %s", module, method, why), "INVALID_PARAMS");
  }
  std::unique_ptr<PreparedCall> call = (*factory)();
  // Missing params and {} skip decoding and leave the call with its defaults. Null and [] are not
  // empty objects and do go to decode.
  if (params && !(params->is_object() && params->empty())) {
    if (auto s = call->decode(*params); !s) {
      // Logs the length of the params, not their text. The replace handler keeps the dump from
      // throwing on bytes that are not UTF-8.
      log.Error("dispatch: invalid params", "module", module, "method", method, "paramsJSONLen",
                static_cast<int64_t>(params->dump(-1, ' ', false, Json::error_handler_t::replace).size()), "error",
                s.error().message());
      return ErrorReply(base::Sprintf("invalid params for %s.%s: %s", module, method, s.error().message()),
                        "INVALID_PARAMS");
    }
  }
  // Comes after decoding, so wrong params are refused in the direct reply and no event follows.
  if (async) return dispatchAsync(ctx, module, method, traceID, std::move(call));

  // Covers building the reply as well as the method, so a fault in either becomes an error reply.
  try {
    if (auto s = call->invoke(ctx); !s) {
      const std::string code = FFICodeOf(s.error(), "RPC_ERROR");
      log.Error("dispatch: method returned error", "module", module, "method", method, "ffiCode", code, "error",
                s.error().message());
      return ErrorReply(s.error().message(), code);
    }
    return call->replyText(ctx);
  } catch (...) {
    const std::string what = faultText(std::current_exception());
    log.Error("dispatch: method faulted", "module", module, "method", method, "panic", what);
    return ErrorReply("panic: " + what, "RPC_ERROR");
  }
}

std::string Dispatcher::dispatchAsync(const base::Ctx& ctx, const std::string& module, const std::string& method,
                                      const std::string& traceID, std::unique_ptr<PreparedCall> call) {
  const bool quiet = IsQuietMethod(module, method);
  // A lambda holding a unique_ptr could not be copied; shared ownership allows that and keeps the
  // call alive until the task ends.
  std::shared_ptr<PreparedCall> shared = std::move(call);
  // The names are captured by value because the caller's strings may be gone before the task runs.
  const bool started = tasks_.Go(ctx, [this, module, method, traceID, shared](const base::Ctx& taskCtx) {
    runAsync(taskCtx, module, method, traceID, *shared);
  });
  // The task was not accepted, so no event will come and the refusal has to be given here.
  if (!started) return ErrorReply("core is shutting down", "CORE_CLOSING");
  if (!quiet)
    tclog::WithContext(ctx).Info("dispatchAsync dispatched", "module", module, "method", method, "traceID",
                                 LogSafe(traceID, 64));
  OJson data = OJson::object();
  // The event carries the same id, which lets the caller match the two. The task may already have
  // sent it before this reply is returned.
  data["request_id"] = traceID;
  data["status"] = "dispatched";
  return DataReply(data);
}

void Dispatcher::runAsync(const base::Ctx& parent, const std::string& module, const std::string& method,
                          const std::string& traceID, PreparedCall& call) {
  const base::Ctx ctx = callContext(parent, traceID);
  const auto log = tclog::WithContext(ctx);
  const bool quiet = IsQuietMethod(module, method);
  // Started anew in the task, so a measured time covers the run and not the wait before it.
  const int64_t start = base::MeasureStartMs();
  // Sends an error event; if that fails too, the failure is logged and not tried again.
  auto post = [&](const OJson& payload, const char* failed) {
    const std::string text = base::GoJson(payload);
    if (auto s = sender_(ctx, "rpc_async_result", text); !s) {
      log.Error(failed, "module", module, "method", method, "error", s.error().message());
      return false;
    }
    return true;
  };
  try {
    if (auto s = call.invoke(ctx); !s) {
      // dispatch left quiet methods out of its report, so their failure is reported here, with its
      // duration. Other methods were reported when they were dispatched.
      if (quiet) report(ctx, module, method, msSince(start));
      log.Error("dispatchAsync method failed", "module", module, "method", method, "error", s.error().message());
      OJson payload = OJson::object();
      payload["error"] = base::ValidUtf8(s.error().message());
      payload["request_id"] = traceID;
      post(payload, "dispatchAsync emit error event failed");
      return;
    }
    if (!quiet) log.Info("dispatchAsync method OK", "module", module, "method", method);
    OJson reply = OJson::object();
    // The event wraps the reply in the shape of a synchronous one:
    // {"data":{"data":…},"request_id":"r1"}.
    reply["data"] = call.wholeRecord();
    OJson payload = OJson::object();
    payload["data"] = std::move(reply);
    payload["request_id"] = traceID;
    const std::string text = base::GoJson(payload);
    if (auto s = sender_(ctx, "rpc_async_result", text); !s) {
      log.Error("dispatchAsync emit result event failed", "module", module, "method", method, "error",
                s.error().message());
      return;
    }
    if (!quiet) {
      log.Info("dispatchAsync emitted", "module", module, "method", method, "requestId", LogSafe(traceID, 64),
               "payloadBytes", static_cast<int64_t>(text.size()));
      (void)tclog::Flush();
    }
  } catch (...) {
    // Also reached when encoding or sending the result throws, after the method itself has
    // succeeded.
    const std::string what = faultText(std::current_exception());
    if (quiet) report(ctx, module, method, msSince(start));
    log.Error("dispatchAsync panic recovered", "module", module, "method", method, "panic", what);
    std::function<void(const base::Ctx&, std::string_view, std::string_view)> crumb;
    {
      std::lock_guard lk(mu_);
      crumb = breadcrumb_;
    }
    // Written before the error event, so the breadcrumb does not depend on the sending.
    if (crumb) crumb(ctx, "ffi_panic", base::Sprintf("%s.%s panic: %s", module, method, what));
    (void)tclog::Flush();
    // An exception thrown here would escape from the handler into the task group, so a fault while
    // sending the error event ends here.
    try {
      OJson payload = OJson::object();
      payload["error"] = base::ValidUtf8("panic: " + what);
      payload["request_id"] = traceID;
      post(payload, "dispatchAsync emit panic event failed");
    } catch (...) {
    }
  }
}

}  // namespace vostrel::ffi
