#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core_bridge/core_service.h"
#include "app/models/msg_box.h"

namespace vostrel::app {

struct FileContent {
  std::string fileName;
  std::string filePath;
  std::string fileContent;
  std::string mimeType;
};

// Background uploads awaited to their "upload_complete", the deep-link parser, the File module's
// reads and the message box.
class UploadFacade {
 public:
  // How long an upload may take before its wait ends with a time-out.
  static constexpr std::int64_t kDefaultUploadWaitMs = 15 * 60 * 1000;
  static constexpr const char* kCosSharePrefix = "vostrel-debug-log/share";

  explicit UploadFacade(CoreService& core, std::int64_t uploadWaitMs = kDefaultUploadWaitMs)
      : core_(core), uploadWaitMs_(uploadWaitMs) {}
  ~UploadFacade();
  UploadFacade(const UploadFacade&) = delete;
  UploadFacade& operator=(const UploadFacade&) = delete;

  // Each completes with the text the finished upload reports (a URL, a mail address, an object key).
  Future<std::string> uploadDebugPackage(const json& config = json::object());
  // The authorisation code goes only into the params; it is never logged.
  Future<std::string> uploadDebugToEmail(const std::string& authCode, const json& options, const std::string& email);
  Future<std::string> uploadLocalImages(const TraceContext& ctx, const std::vector<std::string>& paths);
  Future<std::string> uploadCosFile(const std::string& filePath);
  size_t pendingUploads() const { return pending_.size(); }

  // {"Route", "Params"} or null on any failure.
  Future<json> parseDeepLink(const std::string& uri);
  Future<FileContent> readFileContent(const std::string& path);
  Future<std::int64_t> getLogSizeBytes();
  Future<Unit> clearLogs();

  Future<std::int64_t> msgBoxUnreadCount(const TraceContext& ctx);
  Future<std::int64_t> deleteMsgBox(const TraceContext& ctx, const std::vector<std::int64_t>& ids);
  Future<std::int64_t> markAllMsgBoxRead(const TraceContext& ctx);
  Future<std::vector<MsgBoxMessage>> listMsgBox(const TraceContext& ctx);

 private:
  using Completion = std::function<Result<std::string>(const json& payload)>;
  struct Pending {
    std::string requestId;
    std::string name;
    std::unique_ptr<TimerHandle> timer;
    Promise<std::string> out;
    Completion onDone;
  };

  Future<std::string> upload(const TraceContext& ctx, bool needsReady, const std::string& module,
                             const std::string& method, json params, Completion onDone);
  // Hands one "upload_complete" to the one upload it belongs to.
  void onEvent(const json& payload);
  // Removes the upload's timer and entry, and the listener with the last one; false when it
  // already ended.
  bool finish(const std::shared_ptr<Pending>& p);

  CoreService& core_;
  std::int64_t uploadWaitMs_;
  std::list<std::shared_ptr<Pending>> pending_;  // oldest first
  EventBridge::ListenerId listener_ = 0;         // set while an upload is pending
};

}  // namespace vostrel::app
