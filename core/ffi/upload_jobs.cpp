/*
 * Runs one upload from start to end: it obtains a file, sends it to object storage or by mail, and
 * reports each stage as a JSON event. Each Run function builds a JobEvents for its run and, except
 * for mail, a CosUploadRecorder for the log row. The debug and image jobs differ only in how they
 * pack and then share uploadPack. The functions block until the upload is over, so running them in
 * the background is up to the caller. On failure the row is committed first, then the "error"
 * progress event and the completion follow.
 */
#include "core/ffi/upload_jobs.h"

#include <filesystem>

#include "core/base/gofmt.h"
#include "core/cliconfig/config.h"
#include "core/cloud/errors.h"
#include "core/model/json.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

namespace {

using model::OJson;

// Empty when the context carries no trace data; events then go out without "request_id".
std::string jobTraceOf(const base::Ctx& ctx) {
  if (const tclog::TraceData* t = tclog::TraceDataOf(ctx); t) return t->Tid;
  return {};
}

// JobExtra keys of an event, added only when not empty.
struct JobExtra {
  // The debug, image and mail jobs fill url; the share job fills the other three.
  std::string url, objectKey, bucket, objectURL;
};

// An empty value leaves its key out, so a receiver tests for presence and does not meet empty
// strings.
void jobAddExtra(OJson& j, const JobExtra& x) {
  if (!x.url.empty()) j["url"] = x.url;
  if (!x.objectKey.empty()) j["object_key"] = x.objectKey;
  if (!x.bucket.empty()) j["bucket"] = x.bucket;
  if (!x.objectURL.empty()) j["object_url"] = x.objectURL;
}

// Sends one job's events; a failure to send is only logged.
class JobEvents {
 public:
  JobEvents(const base::Ctx& ctx, const UploadPorts& ports) : ctx_(ctx), ports_(ports), requestID_(jobTraceOf(ctx)) {}

  // Used for stages without a measurable size, such as packing and errors: the event has no
  // "progress" or byte keys at all, rather than zeros.
  void progress(std::string_view phase, std::string_view message) { send("upload_progress", base(phase, message)); }
  void progress(std::string_view phase, std::string_view message, double fraction, int64_t sent, int64_t total,
                const JobExtra& x = {}) {
    OJson j = base(phase, message);
    j["progress"] = fraction;
    j["sent_bytes"] = sent;
    j["total_bytes"] = total;
    jobAddExtra(j, x);
    send("upload_progress", std::move(j));
  }
  // Success is an empty error, which leaves the "error" key out: {"phase":"done", ...}.
  void complete(std::string_view phase, std::string_view error, const JobExtra& x = {}) {
    OJson j = OJson::object();
    j["phase"] = phase;
    if (!error.empty()) j["error"] = error;
    jobAddExtra(j, x);
    send("upload_complete", std::move(j));
  }

 private:
  // Sharing its name with the namespace does no harm, since a name looked up before :: ignores
  // functions; base::Ctx still resolves inside this class.
  OJson base(std::string_view phase, std::string_view message) const {
    OJson j = OJson::object();
    j["phase"] = phase;
    j["message"] = message;
    return j;
  }
  void send(std::string_view type, OJson j) {
    if (!requestID_.empty()) j["request_id"] = requestID_;
    // Paths and system error texts may hold invalid UTF-8. The replace handler substitutes such
    // bytes; the default one would throw and end the job in the middle of its reports.
    const std::string payload = j.dump(-1, ' ', false, OJson::error_handler_t::replace);
    const bool complete = type == "upload_complete";
    // Calling an empty std::function throws, so a job without a sender runs silently.
    if (!ports_.sendEvent) return;
    if (auto s = ports_.sendEvent(ctx_, type, payload); !s)
      tclog::WithContext(ctx_).Error(complete ? "sendComplete SendEvent failed" : "sendProgress SendEvent failed",
                                     "error", s.error().message());
  }

  base::Ctx ctx_;
  // Only a reference, so the ports must outlive this object. The Run functions meet this by
  // keeping both within one call.
  const UploadPorts& ports_;
  std::string requestID_;
};

// Removes a file the job made, on every way out.
struct JobRemoveOnExit {
  std::string path;
  // The error_code overload matters: an exception leaving a destructor would terminate the
  // process. A file that is already gone is no error either. Do not copy this object, as each copy
  // removes the path.
  ~JobRemoveOnExit() {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

// The callback holds ev by reference and must not be called after the job returns, while the
// message is copied because a string_view could dangle. With 1536 of 1048576 bytes sent, the text
// ends in "(1.5 KB / 1.0 MB)".
UploadProgress jobUploadingReports(JobEvents& ev, std::string_view message) {
  return [&ev, message = std::string(message)](double f, int64_t sent, int64_t total) {
    ev.progress("uploading", base::Sprintf("%s (%s / %s)", message, HumanBytes(sent), HumanBytes(total)), f, sent,
                total);
  };
}

// The rows both messages share; the share size row and the flavour row differ.
std::optional<std::string> jobCommonMessage(const base::Error& err) {
  // Tried before the other rows by both message functions, so a rate limit wins when an error
  // matches several. RetryAfterS 30 gives "请 30 秒后重试".
  if (auto r = cloud::ErrorAs<cloud::RateLimitedError>(err))
    return base::Sprintf("上传失败：请求过于频繁，请 %d 秒后重试", r->RetryAfterS);
  return std::nullopt;
}

// A refusal can arrive as the sentinel or as the typed error, and both give the same text. No
// match returns nullopt, which lets the caller fall back to the raw message.
std::optional<std::string> jobServerMessage(const base::Error& err) {
  if (err.is(cloud::ErrUnreachable)) return "上传失败：无法连接服务器，请检查网络后重试";
  if (err.is(cloud::ErrServerRefused) || cloud::ErrorAs<cloud::ServerRefusedError>(err))
    return "上传失败：服务暂时不可用，请稍后重试";
  if (err.is(cloud::ErrBadEnvelope) || err.is(cloud::ErrIncompleteCredential)) return "上传失败：服务返回异常，请稍后重试";
  return std::nullopt;
}

}  // namespace

// For 1536, d stays 1024 and k stays 0, giving "1.5 KB". For 1048576, n / d is 1024, so one step
// makes d 1048576 and k 1, giving "1.0 MB". Negative values take the first branch and print as
// plain bytes.
std::string HumanBytes(int64_t n) {
  if (n < 1024) return base::Sprintf("%d B", n);
  int64_t d = 1024;
  int k = 0;
  // The cap on k keeps the index within "KMGTPE" and d at most 2^60, which still fits in int64_t.
  while (n / d >= 1024 && k < 5) {
    d *= 1024;
    ++k;
  }
  return base::Sprintf("%.1f %cB", static_cast<double>(n) / static_cast<double>(d),
                       static_cast<int64_t>("KMGTPE"[k]));
}

// The first match wins: rate limit, unknown flavour, server rows, then the error's own text behind
// the common prefix.
std::string DebugUploadUserMessage(const base::Error& err) {
  if (auto m = jobCommonMessage(err)) return *m;
  if (err.is(cliconfig::ErrUnknownFlavor)) return "上传失败：运行环境未识别，请更新 App";
  if (auto m = jobServerMessage(err)) return *m;
  return "上传失败：" + err.message();
}

std::string ShareUploadUserMessage(const base::Error& err) {
  if (auto m = jobCommonMessage(err)) return *m;
  // Size 157286400 with Limit 104857600 reads "150.0 MB" and "100.0 MB".
  if (auto big = AsSharePackageTooLarge(err))
    return base::Sprintf("上传失败：分享包 %s，超过 %s 上限，请减少选中任务后重试", HumanBytes(big->Size),
                         HumanBytes(big->Limit));
  if (auto m = jobServerMessage(err)) return *m;
  return "上传失败：" + err.message();
}

namespace {

// The steps a debug pack and an image pack share once the packing started.
struct PackJob {
  const char* failLine;   // "PackDebugZip failed"
  const char* madeLine;   // "debug zip created"
  const char* doneLine;   // "runUpload success"
};

// Takes the finished packing result, so its caller must have sent the "packing" event before
// packing began. Each exit commits the record and sends a completion.
void uploadPack(const base::Ctx& ctx, const UploadPorts& ports, CosUploadRecorder& rec, JobEvents& ev,
                const PackJob& job, const base::Result<PackedZip>& zip) {
  const auto lg = tclog::WithContext(ctx);
  if (!zip) {
    lg.Error(job.failLine, "error", zip.error().message());
    const std::string text = "打包失败: " + zip.error().message();
    rec.Commit("failed", text);
    ev.progress("error", text);
    // A packing failure completes with the bare error while the progress text has a prefix; an
    // upload failure below sends the same user text in both.
    ev.complete("error", zip.error().message());
    return;
  }
  // Placed after the failure check because only a successful pack has a path. From here on the zip
  // is deleted on success and failure alike, once the upload has returned.
  JobRemoveOnExit remove{zip->path};
  rec.SetSize(zip->size);
  lg.Info(job.madeLine, "path", zip->path, "size", zip->size);
  ev.progress("uploading", "正在上传到 COS...", 0, 0, zip->size);
  auto url = ports.cos->UploadDebugToCOS(ctx, zip->path, jobUploadingReports(ev, "正在上传到 COS..."));
  if (!url) {
    lg.Error("UploadDebugToCOS failed", "error", url.error().message());
    const std::string text = DebugUploadUserMessage(url.error());
    rec.Commit("failed", text);
    ev.progress("error", text);
    ev.complete("error", text);
    return;
  }
  rec.Commit("success", "");
  ev.progress("done", "上传完成", 1, zip->size, zip->size, {.url = *url});
  ev.complete("done", "", {.url = *url});
  lg.Info(job.doneLine, "url", *url);
}

}  // namespace

void RunUpload(const base::Ctx& ctx, const UploadPorts& ports, std::shared_ptr<CosUploadLogService> log,
               const std::string& dbPath, const std::string& logDir, const DebugPackConfig& cfg) {
  CosUploadRecorder rec(ctx, std::move(log), "debug");
  JobEvents ev(ctx, ports);
  ev.progress("packing", "正在收集日志文件...");
  tclog::WithContext(ctx).Info("packing debug zip", "logDir", logDir, "dbPath", dbPath);
  // The pack call is an argument, so it runs in full before uploadPack is entered and after the
  // "packing" event above.
  uploadPack(ctx, ports, rec, ev, {"PackDebugZip failed", "debug zip created", "runUpload success"},
             PackAfterFlush(ctx, logDir, dbPath, cfg));
}

void RunImageUpload(const base::Ctx& ctx, const UploadPorts& ports, std::shared_ptr<CosUploadLogService> log,
                    const std::string& dbPath, const std::vector<std::string>& paths) {
  CosUploadRecorder rec(ctx, std::move(log), "image");
  JobEvents ev(ctx, ports);
  ev.progress("packing", base::Sprintf("正在打包 %d 张图片...", static_cast<int64_t>(paths.size())));
  tclog::WithContext(ctx).Info("packing image zip", "count", static_cast<int64_t>(paths.size()));
  uploadPack(ctx, ports, rec, ev, {"PackImageZip failed", "image zip created", "runImageUpload success"},
             PackImageZip(ctx, dbPath, paths));
}

// Has no recorder, because the upload log covers object storage only. authCode goes to SendViaSMTP
// and nowhere else; keep it out of events and log lines.
void RunEmailUpload(const base::Ctx& ctx, const UploadPorts& ports, const std::string& dbPath,
                    const std::string& logDir, const DebugPackConfig& cfg, const std::string& email,
                    const std::string& authCode) {
  const auto lg = tclog::WithContext(ctx);
  JobEvents ev(ctx, ports);
  ev.progress("packing", "正在收集日志文件...");
  lg.Info("packing debug zip for email");
  auto zip = PackAfterFlush(ctx, logDir, dbPath, cfg);
  if (!zip) {
    lg.Error("PackDebugZip failed", "error", zip.error().message());
    ev.progress("error", "打包失败: " + zip.error().message());
    ev.complete("error", zip.error().message());
    return;
  }
  JobRemoveOnExit remove{zip->path};
  ev.progress("uploading", "正在发送邮件...", 0, 0, zip->size);
  auto sent = SendViaSMTP(ctx, ports.smtp, email, authCode, zip->path, zip->size,
                          [&ev](double f, int64_t n, int64_t total) {
                            ev.progress("uploading",
                                        base::Sprintf("正在发送邮件... (%s / %s)", HumanBytes(n), HumanBytes(total)),
                                        f, n, total);
                          });
  if (!sent) {
    lg.Error("SendViaSMTP failed", "error", sent.error().message());
    ev.progress("error", "发送失败: " + sent.error().message());
    ev.complete("error", sent.error().message());
    return;
  }
  // The recipient travels in the "url" key, where the debug and image jobs put the download
  // address.
  ev.progress("done", "邮件已发送至 " + email, 1, zip->size, zip->size, {.url = email});
  ev.complete("done", "", {.url = email});
  lg.Info("runEmailUpload success", "email", email);
}

// Uploads a file it did not make, so there is no JobRemoveOnExit and the file stays in place.
void RunUploadFile(const base::Ctx& ctx, const UploadPorts& ports, std::shared_ptr<CosUploadLogService> log,
                   const std::string& path) {
  const auto lg = tclog::WithContext(ctx);
  CosUploadRecorder rec(ctx, std::move(log), "share");
  JobEvents ev(ctx, ports);
  std::error_code ec;
  // The error_code form turns a missing or unreadable file into a reported failure instead of an
  // exception. The size is also the total for the first and last progress events.
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    const base::Error err(base::Sprintf("stat %s: %s", path, ec.message()));
    lg.Error("stat file failed", "error", err.message());
    rec.Commit("failed", "读取文件失败: " + err.message());
    ev.progress("error", "读取文件失败: " + err.message());
    ev.complete("error", err.message());
    return;
  }
  const auto total = static_cast<int64_t>(size);
  rec.SetSize(total);
  lg.Info("uploading share package to COS", "path", path, "size", total);
  ev.progress("uploading", "正在上传到 COS...", 0, 0, total);
  auto up = ports.cos->UploadShareToCOS(ctx, path, jobUploadingReports(ev, "正在上传到 COS..."));
  if (!up) {
    lg.Error("UploadShareToCOS failed", "error", up.error().message());
    const std::string text = ShareUploadUserMessage(up.error());
    rec.Commit("failed", text);
    ev.progress("error", text);
    ev.complete("error", text);
    return;
  }
  // Must come before Commit so that the row is committed with its key. A failed upload has no key
  // to record.
  rec.SetObjectKey(up->ObjectKey);
  rec.Commit("success", "");
  const JobExtra x{.objectKey = up->ObjectKey, .bucket = up->Bucket, .objectURL = up->ObjectURL};
  ev.progress("done", "上传完成", 1, total, total, x);
  ev.complete("done", "", x);
  lg.Info("runUploadFile success", "size", total, "objectKey", up->ObjectKey, "objectURL", up->ObjectURL);
}

}  // namespace vostrel::ffi
