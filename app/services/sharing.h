#pragma once

#include <QByteArray>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "app/channel/plugins.h"
#include "app/core_bridge/core_service.h"
#include "app/models/task.h"
#include "app/support/selection.h"

// Tasks, reports and page images out through the share sheet. Every shared file lives in a
// private folder of its own (0700, the file 0600) and is gone once the sheet returns.
namespace vostrel::app {

// A fresh folder only this user can open (0700); null when none can be made. It is removed with
// everything in it when the last holder lets go.
std::shared_ptr<QTemporaryDir> makePrivateFolder();

struct BatchShareResult {
  std::int64_t exported = 0;
  std::int64_t failed = 0;
  std::vector<std::string> errors;  // the first one is shown
  std::int64_t skipped = 0;
};

// A task in the operation log: its uuid and "#12" (or "#-").
struct OpLogTarget {
  std::string uuid;
  std::string label;
  bool operator==(const OpLogTarget&) const = default;
};

class TaskShareService {
 public:
  static Future<BatchShareResult> shareTasks(const std::vector<std::string>& uuids, CoreService& core,
                                             engine::SharePlugin& share, bool deepRefs);
  // start and end in Unix ms; reportType "completed_leaf" or "planned_leaf".
  static Future<BatchShareResult> shareReport(CoreService& core, engine::SharePlugin& share, std::int64_t start,
                                              std::int64_t end, const std::string& emptyMessage,
                                              const std::string& reportType, const std::string& label);
  static Future<BatchShareResult> shareDailyReport(CoreService& core, engine::SharePlugin& share, std::int64_t start,
                                                   std::int64_t end);
  static Future<BatchShareResult> shareWeeklyReport(CoreService& core, engine::SharePlugin& share,
                                                    std::int64_t start, std::int64_t end,
                                                    const std::string& reportType);
  // The second set first, then the first set's new members; only loaded tasks.
  static std::vector<OpLogTarget> batchShareLogTargets(const std::vector<Task>& loaded, const UuidSet& first,
                                                       const UuidSet& second);
};

class PageImageShareService {
 public:
  // "vostrel-<scene>-<unix ms>.png"
  static std::string buildFileName(const std::string& scene);
  // True when the share sheet was shown.
  static Future<bool> sharePng(const QByteArray& bytes, const std::string& scene, engine::SharePlugin& share);
};

class ShareImageHost;

// A view laid out off screen at a fixed width, measured and captured as PNG.
class ShareImageHandle {
 public:
  ~ShareImageHandle();
  ShareImageHandle(const ShareImageHandle&) = delete;
  ShareImageHandle& operator=(const ShareImageHandle&) = delete;

  double pixelRatio() const { return pixelRatio_; }
  const QString& key() const { return key_; }
  // Completes once the view is built and laid out (after the current pass of the event loop).
  Future<Unit> settle();
  // Logical pixels; they need settle first.
  Result<int> totalHeight() const;
  // The height of the part whose object name is `key`.
  Result<int> heightOf(const QString& key) const;
  Result<QByteArray> toPng() const;
  void remove();
  bool removed() const { return removed_; }

 private:
  friend class ShareImageCapture;
  ShareImageHandle() = default;
  QWidget* boundary() const;

  std::unique_ptr<QWidget> host_;
  QPointer<QWidget> view_;
  QString key_;
  int width_ = 0;
  double pixelRatio_ = 1.0;
  bool built_ = false;
  bool removed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

struct SharePng {
  QByteArray bytes;
  int outHeight = 0;
  int outWidth = 0;
  double pixelRatio = 1.0;
};

class ShareImageCapture {
 public:
  // Takes ownership of `view`; the pixel ratio is the context's (the screen's without one).
  static std::unique_ptr<ShareImageHandle> mount(QWidget* view, const QWidget* context, int width);
  static std::unique_ptr<ShareImageHandle> mountAt(QWidget* view, double pixelRatio, int width);
  // mount, settle, toPng; the handle is removed in every outcome.
  static Future<SharePng> shareImagePng(const QWidget* context, QWidget* view, int width);
};

}  // namespace vostrel::app
