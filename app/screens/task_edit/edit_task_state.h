#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core_bridge/core_service.h"
#include "app/models/tag.h"
#include "app/models/task.h"
#include "app/models/task_results.h"
#include "app/models/teammate.h"
#include "app/state/sync_client.h"
#include "app/status/status_island_controller.h"
#include "app/support/future.h"
#include "app/support/timers.h"

// The state of the task edit screen: every field saves on its own through the core operation of
// that field, and only what the field changes is sent.
namespace vostrel::app {

class AutoNumberController;
class FfiActivity;
class PersistedBaseline;
struct BatchDeleteText;

enum class NoticeKind { plain, success, error };

// The six fields with a status island of their own.
enum class EditField { title = 0, status, date, points, mark, assignee };

struct EditMenuEntry {
  std::string key;
  QString text;
  bool danger = false;
};

// What the date row shows; computed from the state for the row and its tests.
struct DateRowLook {
  QString text;
  bool anySet = false;
  bool valid = true;
  bool conflict = false;
  bool panelOpen = false;
  std::int64_t lockValue = 0;
  bool lockShown = true;
};

struct EditTaskDeps {
  CoreService* core = nullptr;
  Timers* timers = nullptr;
  // The star toggle and the branch name run as declared operations of the indicator when given.
  FfiActivity* activity = nullptr;
  // Whether sync is on and the round the display-number generation runs; absent means off.
  SyncClient* sync = nullptr;
  // The numbers the cloud handed out, and the watch's writes.
  CloudNumberWatch* numbers = nullptr;
  std::function<void(const std::string& uuid)> watchNumber;
  std::function<void(const std::string& uuid)> resolveNumber;
  std::function<void(const std::string& uuid, std::int64_t number, bool offline)> rememberNumber;
  std::function<bool()> devMode;
  std::function<void()> invalidateTeammates;
  std::function<void()> invalidateRecentTags;
  // The core's title limit; the core service's when absent.
  std::function<std::optional<int>()> titleLimit;
  // The delete confirmation; answers false when absent.
  std::function<Future<bool>(const BatchDeleteText&)> confirmDelete;
  // The assistant's route with its argument, and the detail page of the task.
  std::function<Future<Unit>(const nlohmann::json& argument)> openChat;
  std::function<void(const Task&)> openTaskDetail;
  // Opens the upload dialog; it calls back with the uploaded object path.
  std::function<void(std::function<void(const std::string& path)> done)> uploadDebugLog;
  // The page the user is on, for the assistant and bug reports; set after the first frame.
  std::function<void(const std::string& route, const std::string& title, const std::optional<std::string>& taskUuid,
                     std::optional<std::int64_t> displayId)>
      setPageContext;
  std::function<QDateTime()> now;
};

class EditTaskState final : public QObject {
  Q_OBJECT
 public:
  static constexpr std::int64_t kPointsDebounceMs = 500;
  static const std::array<double, 25>& pointSteps();
  static const std::set<std::string>& parentExcludedFields();

  EditTaskState(Task task, EditTaskDeps deps, QObject* parent = nullptr);
  ~EditTaskState() override;

  // The loads of the opening: assignee, downstream count, start conflict (none for a parent).
  Future<Unit> start();
  // The screen is gone: pending points go out at once, net-new tags are marked as used.
  void close();
  // The program ends with the screen open: a changed title that could be saved is saved and
  // pending points go out; the description keeps itself as its draft.
  Future<Unit> keepForExit();
  bool alive() const { return *alive_; }

  const Task& task() const { return task_; }
  bool isParent() const { return task_.childrenCount() > 0; }
  StatusIslandController& island(EditField field) { return *islands_[static_cast<int>(field)]; }

  // --- title ---
  const QString& titleText() const { return titleText_; }
  void setTitleText(const QString& text);
  const QString& savedTitle() const { return savedTitle_; }
  bool titleModified() const;
  bool titleOver() const;
  std::optional<int> titleLimit() const;
  Future<Unit> saveTitle();
  void revertTitle();

  // --- status ---
  TaskStatus status() const { return status_; }
  Future<Unit> tapStatus(TaskStatus status);

  // --- dates ---
  const std::optional<QDateTime>& startDate() const { return start_; }
  const std::optional<QDateTime>& dueDate() const { return due_; }
  std::int64_t dateLock() const { return dateLock_; }
  const std::optional<StartDateConflict>& conflict() const { return conflict_; }
  bool conflictPanelOpen() const { return panelOpen_; }
  bool conflictPanelShown() const { return panelOpen_ && conflict_ && conflict_->hasConflict; }
  int downstreamCount() const { return downstream_; }
  DateRowLook dateRowLook() const;
  // A tap on the row: true when the picker should open; else the notice says why not.
  bool tapDateRow();
  void toggleConflictPanel();
  void closeConflictPanel();
  bool repairAllowed() const { return dateLock_ == 0; }
  // The picker's answer; the same days send nothing.
  Future<Unit> pickDates(std::optional<QDateTime> start, std::optional<QDateTime> due);
  Future<Unit> saveDates();
  Future<Unit> reloadStartConflict();
  Future<Unit> repairStartConflict();
  Future<Unit> toggleDateLock();

  static QString formatDate(const QDateTime& date);
  static QString dateRangeText(const std::optional<QDateTime>& start, const std::optional<QDateTime>& due);
  static bool isDateValid(const std::optional<QDateTime>& start, const std::optional<QDateTime>& due);
  static bool sameDay(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b);

  // --- points ---
  double points() const { return points_; }
  bool pointsSavePending() const { return pointsPending_; }
  static int nearestStepIndex(double points);
  static QString pointsText(double points);
  void incrementPoints();
  void decrementPoints();
  Future<Unit> savePoints();

  // --- assignee, tags and emojis ---
  const std::optional<Teammate>& assignee() const { return assignee_; }
  Future<Unit> pickAssignee(const Teammate& teammate);
  Future<Unit> clearAssignee();
  const std::vector<Tag>& tags() const { return tags_; }
  const std::vector<std::string>& emojis() const { return emojis_; }
  // The sheet's confirmed choice.
  Future<Unit> saveMarks(const std::vector<Tag>& tags, const std::vector<std::string>& emojis);
  Future<Unit> reloadTagsAfterAi();
  std::vector<Tag> netNewTags() const;
  static QColor parseHexColor(const std::string& text);

  // --- description ---
  AutoNumberController& description() { return *description_; }
  PersistedBaseline& baseline() { return *baseline_; }
  bool descriptionDirty() const;
  Future<bool> saveDescription(const QString& storageText);
  void logOpenFullscreen();

  // --- star and bar ---
  bool star() const { return star_; }
  const std::optional<QDateTime>& starredAt() const { return starredAt_; }
  Future<Unit> toggleStar();
  void openDetail();
  bool commentBarShown() const { return commentBar_; }
  void toggleCommentBar();
  int commentCount() const { return commentCount_; }
  void setCommentCount(int count);
  // The quick comment bar sent a comment.
  void quickCommentSent();
  std::optional<std::int64_t> shownDisplayId() const;
  bool shownOffline() const;

  // --- menu ---
  std::vector<EditMenuEntry> menuEntries() const;
  Future<Unit> runMenu(const std::string& key);
  nlohmann::json aiChatArgument() const;
  Future<Unit> generateBranchName();
  Future<Unit> generateDisplayId();
  Future<Unit> syncFromChildren();
  Future<Unit> deleteTask();
  void appendUploadPath(const std::string& path);

  // Every notice shown, oldest first.
  const std::vector<QString>& notices() const { return notices_; }

 signals:
  void changed();
  void notice(const QString& text, NoticeKind kind, int durationMs);
  void changeLogReload();
  void commentsReload();
  // Close the screen with this result: true after a delete, the task after syncing from children.
  void finished(const std::any& result);
  void unfocus();

 private:
  BoundLogger fresh() const;
  void say(const QString& text, NoticeKind kind = NoticeKind::plain, int durationMs = 0);
  void emitChanged() { emit changed(); }
  void schedulePointsSave();
  // Writes the sides asked for, a side without a date clearing it; a side not written keeps the
  // core's value.
  Future<Unit> doDateSave(DateSide start, DateSide due);
  Future<Unit> doAssigneeSave();
  void parentWarning(const QString& field);
  void commitNetNewTags();
  QDateTime nowTime() const;

  Task task_;
  EditTaskDeps deps_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::array<std::unique_ptr<StatusIslandController>, 6> islands_;

  QString titleText_;
  QString savedTitle_;
  TaskStatus status_;
  double points_;
  bool star_;
  std::optional<QDateTime> starredAt_;
  std::optional<QDateTime> start_;
  std::optional<QDateTime> due_;
  std::int64_t dateLock_;
  std::vector<std::string> emojis_;
  std::vector<Tag> tags_;
  const std::vector<Tag> tagsAtOpen_;
  std::optional<Teammate> assignee_;
  int downstream_ = 0;
  std::optional<StartDateConflict> conflict_;
  bool panelOpen_ = false;
  bool lockInFlight_ = false;
  std::unique_ptr<TimerHandle> pointsTimer_;
  bool pointsPending_ = false;
  std::optional<std::int64_t> generatedDisplayId_;
  std::optional<bool> generatedOffline_;
  bool displayIdInFlight_ = false;
  bool commentBar_ = false;
  int commentCount_ = 0;
  std::vector<QString> notices_;
  // Released before the baseline: the field that edits them goes first.
  std::unique_ptr<PersistedBaseline> baseline_;
  std::unique_ptr<AutoNumberController> description_;
};

}  // namespace vostrel::app
