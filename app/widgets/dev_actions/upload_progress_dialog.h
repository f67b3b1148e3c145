#pragma once

#include <QDateTime>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/core_bridge/event_bridge.h"
#include "app/core_bridge/task_facade.h"
#include "app/models/task.h"
#include "app/support/future.h"
#include "app/support/timers.h"
#include "app/ui/sheet.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

// One background transfer of the core followed to its end: the debug package to object storage
// or by mail, local images, a task share package.
namespace vostrel::app {

class CoreService;

struct UploadProgressOptions {
  // When set, the dialog closes itself 600 ms after success and then hands over the result.
  std::function<void(const std::string& result)> onFinished;
  // Runs as soon as the transfer succeeded.
  std::function<void(const std::string& result)> onResult;
  // Starts the transfer; empty: a debug package with the core's default contents.
  std::function<Future<std::string>()> upload;
  bool showCreateTask = false;
  bool mailMode = false;
  bool resultIsObjectKey = false;
};

struct UploadProgressDeps {
  EventBridge* events = nullptr;
  Timers* timers = nullptr;
  std::function<Future<std::string>()> defaultUpload;
  std::function<Future<Task>(const NewTask& task)> createTask;
  // True when the text reached the clipboard.
  std::function<bool(const QString& text)> copy;
  std::function<QDateTime()> now;
  // Pushes "/edit-task" with the new task; `from` is the widget the dialog was opened over.
  std::function<void(QWidget* from, const Task& task)> openEditTask;
  // The core's own operations for everything left empty.
  static UploadProgressDeps of(CoreService& core);
};

enum class UploadButton { copyLink, copyObjectKey, createTask, close };

class UploadProgressState final : public QObject {
  Q_OBJECT
 public:
  static constexpr std::int64_t kFinishDelayMs = 600;
  static constexpr const char* kCreateTaskTitle = "根据 cos 日志解决问题";

  UploadProgressState(UploadProgressDeps deps, UploadProgressOptions options, QObject* parent = nullptr);
  ~UploadProgressState() override;

  // Runs the transfer once; later calls do nothing.
  void start();
  // One "upload_progress" payload.
  void onProgress(const nlohmann::json& payload);
  void createTask();
  // Copies the link or the object key; false when nothing was copied.
  bool copyLink();
  bool copyObjectKey();

  const std::string& phase() const { return phase_; }
  bool busy() const { return phase_ != "done" && phase_ != "error"; }
  const std::string& message() const { return message_; }
  std::optional<double> progress() const { return progress_; }
  std::int64_t sentBytes() const { return sentBytes_; }
  std::int64_t totalBytes() const { return totalBytes_; }
  const std::optional<std::string>& url() const { return url_; }
  const std::optional<std::string>& objectKey() const { return objectKey_; }
  const std::optional<std::string>& objectUrl() const { return objectUrl_; }
  const std::optional<std::string>& error() const { return error_; }
  bool creatingTask() const { return creatingTask_; }
  const UploadProgressOptions& options() const { return options_; }

  QString title() const;
  // The buttons of the phase, in order.
  std::vector<UploadButton> buttons() const;
  // The link "复制链接" copies: objectUrl, else url.
  std::optional<std::string> linkToCopy() const;
  // The description of the follow-up task.
  std::string taskDescription() const;

 signals:
  void changed();
  // The dialog should go (after success with onFinished, after the follow-up task was made).
  void closeRequested();
  void notice(const QString& text);
  void taskCreated(const vostrel::app::Task& task);

 private:
  UploadProgressDeps deps_;
  UploadProgressOptions options_;
  EventBridge::ListenerId listener_ = 0;
  bool started_ = false;
  std::string phase_ = "packing";
  std::string message_ = "正在准备...";
  std::optional<double> progress_;
  std::int64_t sentBytes_ = 0;
  std::int64_t totalBytes_ = 0;
  std::optional<std::string> url_, objectKey_, objectUrl_, error_;
  bool creatingTask_ = false;
  std::unique_ptr<TimerHandle> finishTimer_;
};

class UploadProgressDialog final : public QDialog {
  Q_OBJECT
 public:
  UploadProgressDialog(UploadProgressDeps deps, UploadProgressOptions options, QWidget* parent = nullptr);
  UploadProgressState& state() { return *state_; }

  // Esc and the window's close are refused while packing or uploading.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void redraw();
  UploadProgressState* state_;
  DialogParts parts_;
  QLabel* title_;
  QWidget* body_ = nullptr;
  std::vector<QPushButton*> actions_;
  QPointer<QWidget> from_;
};

// Opens the dialog over `parent` (by open()), starts the transfer once it is shown, and settles
// once it closed.
Future<Unit> showUploadProgressDialog(QWidget* parent, UploadProgressDeps deps, UploadProgressOptions options);

}  // namespace vostrel::app
