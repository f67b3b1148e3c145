#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/models/maintenance.h"
#include "app/state/state.h"
#include "app/state/sync_client.h"
#include "app/support/timers.h"

class QDialog;
class QLabel;
class QVBoxLayout;

// "数据使用量": the sizes of the local databases, the purge of old change logs, and the purge of
// soft-deleted tasks with the server job behind it.
namespace vostrel::app {

class CoreService;

// "1,234,567".
std::string dataUsageNum(std::int64_t n);
// A table's label ("任务" for "tasks"), or its name.
std::string dataUsageTableLabel(const std::string& name);
// The change-log purge's preview for 30, 10 or 7 days.
std::string dataUsagePreviewText(const DataUsage& u, std::int64_t days);
// The sum of bytes and index bytes of the main "task_change_logs" tables.
std::int64_t dataUsageLogBytes(const DataUsage& u);
std::string dataUsageVacuumLine(bool ok, std::int64_t before, std::int64_t after);
std::string dataUsageFailureLine(const std::string& stage, const std::string& message, bool serverSkipped,
                                 bool localRan);
std::vector<std::string> changeLogsResultLines(const PurgeChangeLogsOutcome& o);
std::vector<std::string> softPurgeResultLines(const PurgeSoftDeletedOutcome& o);
std::string purgeJobProgressText(const PurgeJobProgress& j);

// The result card of a purge: the title, one text per line, "知道了".
QDialog* dataUsageResultDialog(QWidget* parent, const std::string& title, const std::vector<std::string>& lines);

// One item of a card.
struct DataUsageItem {
  enum class Kind { text, note, warning, table, choice, button };
  Kind kind = Kind::text;
  std::string key;
  std::string text;
  // table: the right-aligned figures and the bar (none without dbstat); choice: the preview.
  std::string right;
  std::optional<double> bar;
  // choice: its days; button: enabled, filled or text style, red.
  std::int64_t days = 0;
  bool enabled = true;
  bool filled = false;
  bool danger = false;
};

struct DataUsageCard {
  std::string key, title;
  // "云端同步库" or "纯本地库"; empty for none.
  std::string pill;
  std::vector<DataUsageItem> items;
  const DataUsageItem* find(std::string_view key) const;
};

struct DataUsageView {
  bool loading = false;
  std::optional<std::string> error;
  std::vector<DataUsageCard> cards;
  const DataUsageCard* card(std::string_view key) const;
  const DataUsageItem* find(std::string_view key) const;
};

struct DataUsageOps {
  std::function<Future<DataUsage>()> load;
  std::function<Future<PurgeChangeLogsOutcome>(std::int64_t days)> purgeChangeLogs;
  std::function<Future<PurgeSoftDeletedOutcome>()> purgeSoftStart;
  std::function<Future<PurgeJobProgress>(const std::string& jobUuid)> jobStatus;
  std::function<Future<Unit>()> clearJobUuid;
  std::function<Future<SyncRunSummary>()> syncRound;
  // The core's calls through the system facade, the round through the sync controller.
  static DataUsageOps of(CoreService& core);
};

// The dialogs, the progress dialog and the transient bar, done by the widgets; tests answer them.
struct DataUsageUi {
  std::function<Future<bool>(std::int64_t days)> confirmChangeLogs;
  std::function<Future<bool>()> confirmSoftPurge;
  std::function<Future<Unit>(const std::string& title, const std::vector<std::string>& lines)> showResult;
  std::function<void(const std::string& text)> showBar;
};

class DataUsageState final : public StateNode {
  Q_OBJECT
 public:
  static constexpr std::int64_t kJobCutOffMs = 20'000;
  static constexpr std::int64_t kJobWaitLimitMs = 600'000;
  static constexpr std::int64_t kJobRefreshMs = 3'000;

  // Starts the first load and the resume of a stored job side by side.
  DataUsageState(DataUsageOps ops, DataUsageUi ui, Timers& timers, QObject* parent = nullptr);
  ~DataUsageState() override;

  DataUsageView view() const;
  // The progress dialog's label while a purge runs.
  const std::optional<std::string>& progressLabel() const { return progress_; }
  const std::optional<PurgeJobProgress>& activeJob() const { return activeJob_; }
  const std::string& jobError() const { return jobError_; }
  bool jobTimerRunning() const { return static_cast<bool>(jobTimer_); }

  void reload();
  void retryLoad();
  void tapPurgeLogs();
  void cancelDays();
  void chooseDays(std::int64_t days);
  void tapPurgeSoft();

 private:
  void load();
  void purgeChangeLogs(std::int64_t days);
  Future<bool> runSyncOnce();
  void showAbort();
  // Runs `op` once the progress dialog is up; the future answers none on a thrown error.
  template <class T>
  Future<std::optional<T>> withProgress(std::string label, std::function<Future<std::optional<T>>()> op);
  void set(const std::function<void()>& change);

  // The soft-deleted card and its server job.
  DataUsageCard softCard() const;
  std::string activeJobLine() const;
  bool hasJobHandle() const;
  bool jobNeedsRetry() const;
  void purgeSoftDeleted();
  Future<std::optional<PurgeSoftDeletedOutcome>> awaitJob(const PurgeSoftDeletedOutcome& start);
  Future<PurgeJobProgress> pollJob(const std::string& uuid);
  void setActiveJob(std::optional<PurgeJobProgress> job, std::string error = {});
  void ensureRetryEntry(const std::string& text);
  void clearJobUuid();
  void resumeJob();
  void armJobTimer();
  void refreshActiveJob();
  void stopActiveJobPolling(const std::string& text);
  void cancelJobTimer();

  DataUsageOps ops_;
  DataUsageUi ui_;
  Timers& timers_;

  std::optional<DataUsage> usage_;
  std::uint64_t loadRequest_ = 0;
  bool loading_ = true;
  std::optional<std::string> loadError_;
  bool choosingDays_ = false;
  std::optional<std::string> abortMessage_;
  std::optional<std::string> opError_;
  std::optional<std::string> opStage_;
  std::optional<std::string> progress_;

  std::optional<PurgeJobProgress> activeJob_;
  std::string jobError_;
  std::unique_ptr<TimerHandle> jobTimer_;
  bool softPurging_ = false;
  bool refreshingJob_ = false;
  std::unique_ptr<TimerHandle> pending_;  // the frame wait before an operation
  std::vector<std::unique_ptr<TimerHandle>> waits_;
};

class DataUsageScreen final : public QWidget {
  Q_OBJECT
 public:
  DataUsageScreen(DataUsageOps ops, Timers& timers, DataUsageUi ui = {}, QWidget* parent = nullptr);
  DataUsageState& state() { return *state_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void redraw();
  void syncProgressDialog();
  DataUsageState* state_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* body_ = nullptr;
  QPointer<QDialog> progressDialog_;
  QPointer<QLabel> progressLabel_;
};

// Pushes "数据使用量" on the navigator `from` sits in.
void openDataUsage(QWidget* from, CoreService& core);

}  // namespace vostrel::app
