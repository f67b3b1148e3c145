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
#include "app/sync/sync_migration.h"

class QDialog;
class QVBoxLayout;
class QPushButton;

// "恢复备份": preview a backup, restore it with progress and pause, settle display numbers,
// and undo the last restore.
namespace vostrel::app {

class CoreService;

// One line of the page or of a dialog; `key` is its objectName, `group` the block it sits in.
struct RestoreLine {
  enum class Style { title, body, small, warning, strongWarning };
  std::string key;
  std::string text;
  Style style = Style::body;
  std::string group;
  bool operator==(const RestoreLine&) const = default;
};

struct RestoreButton {
  bool shown = false;
  bool enabled = false;
  std::string label;
  // Its step overwrites or deletes the local tasks: drawn in the danger colour.
  bool destroys = false;
};

// Everything the page shows for one moment.
struct RestoreSyncView {
  std::vector<RestoreLine> lines;
  RestoreButton undo, recheck, primary;
  // The line with this key, or null.
  const RestoreLine* find(std::string_view key) const;
  // Does any line hold exactly this text?
  bool shows(std::string_view text) const;
};

// The core operations the page calls; an absent one is the sync client's.
struct RestoreSyncOps {
  std::function<Future<ImportReport>(const std::string& path, const std::string& primary)> estimate, apply;
  std::function<Future<ImportProgress>()> progress, pause;
  std::function<Future<RestoreRollbackInfo>()> rollbackInfo;
  std::function<Future<RestoreRollbackReport>()> rollback;
  std::function<Future<RenumberResolveResult>(const std::vector<RenumberResolution>&, bool acceptUnresolvable)>
      resolve;
  // One ordinary sync round, for rows a finished restore left pending.
  std::function<Future<SyncRunSummary>()> syncRound;
  void fillDefaults();
};

// What the widgets do for the state: the two dialogs, the renumber sheet and closing the page.
// Tests answer them directly.
struct RestoreSyncUi {
  std::function<Future<bool>(const std::vector<RestoreLine>& lines, const std::string& okLabel)> confirmRestore;
  std::function<Future<bool>(const std::vector<RestoreLine>& lines)> confirmUndo;
  // Opens the sheet; every receipt goes to `receipt`; the future settles once it closed.
  std::function<Future<Unit>(std::vector<RenumberMismatch> rows,
                             std::function<Future<RenumberResolveResult>(const std::vector<RenumberResolution>&, bool)>
                                 resolve,
                             std::function<void(const RenumberResolveResult&)> receipt)>
      openSheet;
  std::function<void(bool)> close;
};

// "1.5 MB".
std::string restoreMb(std::int64_t bytes);
// The confirmation dialog's lines and its confirming label.
std::vector<RestoreLine> restoreConfirmLines(const std::optional<ImportReport>& estimate,
                                             const std::optional<std::string>& note);
std::string restoreConfirmLabel(const std::optional<ImportReport>& estimate);
// The undo dialog's lines.
std::vector<RestoreLine> restoreUndoLines(const RestoreRollbackInfo& info);
// The undo report, lines joined by line breaks.
std::string restoreUndoReportText(const RestoreRollbackReport& r);

// The card of the confirmation and undo dialogs: the lines, "取消" and a red confirming action.
QDialog* restoreDialog(QWidget* parent, const QString& title, const std::vector<RestoreLine>& lines, const QString& ok,
                       const char* cancelKey, const char* okKey);

class RestoreSyncState final : public StateNode {
  Q_OBJECT
 public:
  enum class Phase { idle, running, pausing, paused, done, failed };
  struct Params {
    std::string path;
    std::string name;
    DbInspection inspection;
    std::int64_t pollMs = 1000;
  };
  // Starts the undo-point read and the estimate side by side.
  RestoreSyncState(Params params, RestoreSyncOps ops, RestoreSyncUi ui, Timers& timers, QObject* parent = nullptr);
  ~RestoreSyncState() override;

  Phase phase() const { return phase_; }
  RestoreSyncView view() const;
  bool doneClaimsStale() const { return rollbackError_ && !rollbackErrorIsInfo_; }

  // The page's controls.
  void tapPrimary();
  void tapUndo();
  void tapRecheck();

 private:
  Future<Unit> preview();
  void confirmAndRun();
  void run();
  void continueWithRound();
  void pause();
  void openResolveSheet();
  void applyReceipt(const RenumberResolveResult& r);
  void resolveEmpty();
  Future<Unit> refreshRollbackInfo();
  void startPoll();
  void armPoll(std::uint64_t run);
  void stopPoll();
  void set(const std::function<void()>& change);
  std::string primaryLabel() const;
  bool primaryEnabled() const;

  Params params_;
  RestoreSyncOps ops_;
  RestoreSyncUi ui_;
  Timers& timers_;
  std::unique_ptr<TimerHandle> poll_;
  std::uint64_t pollRun_ = 0;

  Phase phase_ = Phase::idle;
  ImportProgress runProgress_;
  std::optional<std::string> runError_;
  bool localOnly_ = false;
  std::int64_t pushRejected_ = 0;
  std::int64_t choicesApplied_ = 0;
  std::int64_t acceptedAsIs_ = 0;
  std::int64_t stillPendingAfterResolve_ = 0;
  bool resolving_ = false;
  std::optional<std::string> resolveError_;
  std::optional<ImportReport> estimateReport_;
  std::optional<std::string> estimateNote_;
  bool planRejected_ = false;
  std::optional<CompactReport> compactReport_;
  std::optional<ImportReport> result_;
  bool confirming_ = false;
  bool continuing_ = false;
  // The last "继续" found another sync round under way and pushed nothing.
  bool roundSkipped_ = false;
  std::optional<RestoreRollbackInfo> undoPoint_;
  std::optional<std::string> rollbackError_;
  bool rollbackErrorIsInfo_ = false;
  std::optional<RestoreRollbackReport> rollbackReport_;
  bool rollingBack_ = false;
  bool rollbackInfoStale_ = true;
  std::uint64_t previewGeneration_ = 0;
  std::uint64_t infoRequest_ = 0;
  std::optional<RenumberResolveResult> lastReceipt_;
};

class RestoreSyncScreen final : public QWidget {
  Q_OBJECT
 public:
  // `ui` may leave any member empty: the screen's own dialogs, sheet and closing fill it.
  RestoreSyncScreen(RestoreSyncState::Params params, RestoreSyncOps ops, Timers& timers, RestoreSyncUi ui = {},
                    QWidget* parent = nullptr);
  RestoreSyncState& state() { return *state_; }

 private:
  void redraw();
  RestoreSyncState* state_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* body_ = nullptr;
};

// Pushes "恢复备份" for a backup the core found valid, with the progress polled every second.
void openRestoreSyncScreen(QWidget* from, const std::string& path, const std::string& name,
                           const DbInspection& inspection);

}  // namespace vostrel::app
