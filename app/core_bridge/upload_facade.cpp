/*
 * Turns a core upload, whose result comes as an "upload_complete" event and not as the call's
 * reply, into one future. upload() files an entry in pending_; the event, a failed call or the
 * timer then ends it, and whichever comes first gets true from finish() and settles the promise,
 * while the others do nothing. pending_ and listener_ have no lock, so calls and callbacks must
 * run on one thread. The remaining methods are single core calls whose own reply is the result.
 */
#include "app/core_bridge/upload_facade.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/core_bridge/reply_parsers.h"

namespace vostrel::app {
namespace {

constexpr const char* kUploadEvent = "upload_complete";

// A missing key and a value of another type, null included, both give the fallback.
std::string textOr(const json& payload, const char* key, const std::string& fallback) {
  auto it = payload.find(key);
  return it != payload.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// A finished upload without a text "url" still succeeds, with an empty string.
Result<std::string> urlOf(const json& payload) {
  return textOr(payload, "url", "");
}

// The returned parser keeps the bare pointers until the reply arrives, so both arguments must
// outlive the call; the callers pass string literals.
Parser<std::int64_t> countOf(const char* key, const char* what) {
  return [key, what](const json& data) -> Result<std::int64_t> { return JsonReader(data, what).number(key); };
}

json ownerOnly() {
  return json{{"owner_uuid", ""}};
}

}  // namespace

UploadFacade::~UploadFacade() {
  // The listener captures `this`, so it must not outlive the facade while uploads are still
  // pending.
  if (listener_) core_.events().off(kUploadEvent, listener_);
}

// The gate for event, timer and failed call: a caller may settle the promise only after a true
// result, which an entry gives once.
bool UploadFacade::finish(const std::shared_ptr<Pending>& p) {
  auto it = std::find(pending_.begin(), pending_.end(), p);
  if (it == pending_.end()) return false;
  // The caller must pass its own shared_ptr, not the list's element: erase destroys that element,
  // and `p` is used again below.
  pending_.erase(it);
  p->timer.reset();
  if (pending_.empty() && listener_) {
    core_.events().off(kUploadEvent, listener_);
    listener_ = 0;
  }
  return true;
}

void UploadFacade::onEvent(const json& payload) {
  // An event names its upload by request id; one without goes to the oldest pending upload.
  std::shared_ptr<Pending> target;
  auto rid = payload.find("request_id");
  // An id that matches no pending upload drops the event; only a missing, empty or non-text id
  // falls back to the oldest entry.
  if (rid != payload.end() && rid->is_string() && !rid->get<std::string>().empty()) {
    for (const auto& p : pending_) {
      if (p->requestId == rid->get<std::string>()) target = p;
    }
  } else if (!pending_.empty()) {
    target = pending_.front();
  }
  if (!target || !finish(target)) return;
  // Only "done" reaches onDone, which may still return an error; any other phase, or none, rejects
  // with the event's "error" text.
  if (textOr(payload, "phase", "") == "done") {
    target->out.settle(target->onDone(payload));
  } else {
    target->out.reject(CoreError::plain(textOr(payload, "error", "Upload failed")));
  }
}

Future<std::string> UploadFacade::upload(const TraceContext& ctx, bool needsReady, const std::string& module,
                                         const std::string& method, json params, Completion onDone) {
  // Refused before anything is registered, so there is no entry, timer or listener to undo.
  if (needsReady && !core_.ready()) return Future<std::string>::done(fail(CoreError::plain("Core not initialized")));
  auto p = std::make_shared<Pending>();
  p->requestId = ctx.requestId();
  p->name = module + "." + method;
  p->onDone = std::move(onDone);
  pending_.push_back(p);
  // Listening starts before the call so that an upload that ends at once is not missed.
  if (!listener_) {
    listener_ = core_.events().on(kUploadEvent, [this](const std::string&, const json& payload) { onEvent(payload); });
  }
  // pending_ owns the entry and the callbacks hold it weakly: once it has ended or the facade is
  // gone, lock() gives null and they return before touching `this`.
  std::weak_ptr<Pending> weak = p;
  p->timer = core_.timers().start(uploadWaitMs_, [this, weak] {
    auto self = weak.lock();
    if (!self || !finish(self)) return;
    // Whole seconds: the default 900000 ms is logged as 900s, and a wait under 1000 ms as 0s.
    freshLogger().error(fmt::format("[Upload] {} no upload_complete after {}s requestId={}", self->name,
                                    uploadWaitMs_ / 1000, self->requestId));
    self->out.reject(CoreError::timeout("Upload timed out: " + self->name));
  });
  Future<std::string> result = p->out.future();
  core_.rpcData(ctx, module, method, std::move(params)).then([this, weak](const Result<json>& r) {
    // A successful reply does not end the upload; the entry stays pending until its event or the
    // timer.
    if (r) return;
    auto self = weak.lock();
    if (!self || !finish(self)) return;
    self->out.reject(r.error());
  });
  return result;
}

Future<std::string> UploadFacade::uploadDebugPackage(const json& config) {
  return upload(TraceContext::create(), true, "Debug", "UploadDebugPackage",
                config.is_object() ? config : json::object(), urlOf);
}

Future<std::string> UploadFacade::uploadDebugToEmail(const std::string& authCode, const json& options,
                                                     const std::string& email) {
  json params = options.is_object() ? options : json::object();
  // Written after the options are copied, so these two keys replace entries of the same name in
  // `options`.
  params["email"] = email;
  params["auth_code"] = authCode;
  return upload(TraceContext::create(), true, "Debug", "UploadDebugToEmail", std::move(params), urlOf);
}

Future<std::string> UploadFacade::uploadLocalImages(const TraceContext& ctx, const std::vector<std::string>& paths) {
  // With needsReady false the call is made even before the core is ready, and the caller's own
  // request id is the one its event is matched by.
  return upload(ctx, false, "Debug", "UploadLocalImages", json{{"paths", paths}}, urlOf);
}

Future<std::string> UploadFacade::uploadCosFile(const std::string& filePath) {
  return upload(TraceContext::create(), true, "COS", "UploadFile",
                json{{"file_path", filePath}, {"key_prefix", kCosSharePrefix}},
                [](const json& payload) -> Result<std::string> {
                  // Unlike urlOf, this demands its value: a "done" event without an object key
                  // becomes an error, since the key is the whole result.
                  std::string key = textOr(payload, "object_key", "");
                  if (key.empty()) return fail(CoreError::plain("上传完成但未取到对象键（落点），电脑端无法取件"));
                  return key;
                });
}

Future<json> UploadFacade::parseDeepLink(const std::string& uri) {
  Promise<json> out;
  core_.rpcData(TraceContext::create(), "Debug", "ParseDeepLink", json{{"uri", uri}}).then([out](const Result<json>& r) {
    // Resolves in both cases, so callers test for null and never see the core's error; a
    // successful reply that is not an object also gives null.
    out.resolve(r && r->is_object() ? *r : json(nullptr));
  });
  return out.future();
}

Future<FileContent> UploadFacade::readFileContent(const std::string& path) {
  return core_.rpcAPI<FileContent>(TraceContext::create(), "File", "ReadFileContent", json{{"path", path}},
                                   [](const json& data) -> Result<FileContent> {
                                     JsonReader r(data, "File.ReadFileContent");
                                     return FileContent{r.text("file_name"), r.text("file_path"),
                                                        r.text("file_content"), r.text("mime_type")};
                                   });
}

Future<std::int64_t> UploadFacade::getLogSizeBytes() {
  return core_.rpcAPI<std::int64_t>(TraceContext::create(), "File", "GetLogSize", json::object(),
                                    countOf("total_bytes", "File.GetLogSize"));
}

Future<Unit> UploadFacade::clearLogs() {
  return core_.rpcAPI<Unit>(TraceContext::create(), "File", "ClearLogs", json::object(), ignoreReply());
}

Future<std::int64_t> UploadFacade::msgBoxUnreadCount(const TraceContext& ctx) {
  return core_.rpcAPI<std::int64_t>(ctx, "MsgBox", "UnreadCount", ownerOnly(), countOf("count", "MsgBox.UnreadCount"));
}

Future<std::int64_t> UploadFacade::deleteMsgBox(const TraceContext& ctx, const std::vector<std::int64_t>& ids) {
  return core_.rpcAPI<std::int64_t>(ctx, "MsgBox", "Delete", json{{"owner_uuid", ""}, {"ids", ids}},
                                    countOf("deleted", "MsgBox.Delete"));
}

Future<std::int64_t> UploadFacade::markAllMsgBoxRead(const TraceContext& ctx) {
  return core_.rpcAPI<std::int64_t>(ctx, "MsgBox", "MarkAllRead", ownerOnly(), countOf("updated", "MsgBox.MarkAllRead"));
}

Future<std::vector<MsgBoxMessage>> UploadFacade::listMsgBox(const TraceContext& ctx) {
  // One request with a limit of 200; no further page is asked for.
  return core_.rpcAPI<std::vector<MsgBoxMessage>>(ctx, "MsgBox", "List", json{{"owner_uuid", ""}, {"limit", 200}},
                                                  strictListReply<MsgBoxMessage>("MsgBox.List"));
}

}  // namespace vostrel::app
