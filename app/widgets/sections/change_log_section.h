#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core_bridge/app_logger.h"
#include "app/models/history.h"
#include "app/support/future.h"

class QPushButton;
class QLabel;
class QVBoxLayout;

// The "变更记录" block of a task, tag or teammate: read only, entries newest first.
namespace vostrel::app {

class HistoryFacade;

// One piece of a change line: plain text, a task reference pill or a member name.
struct ChangeLinePiece {
  enum class Kind { text, taskRef, member };
  Kind kind = Kind::text;
  QString text;
  std::string uuid;
  bool tappable = false;
  bool operator==(const ChangeLinePiece&) const = default;
};

std::vector<ChangeLinePiece> changeLogLinePieces(const FieldChange& change);
QString changeLogLineText(const FieldChange& change);
// "Android", "iOS", "Mac", "CLI"; empty for any other platform.
QString platformBadgeText(const std::string& platform);
// member_ref segments in the old and new sides of every change.
int countMemberRefs(const std::vector<TaskChangeLog>& logs);

using ChangeLogLoader = std::function<Future<SharedChangeLogs>(const std::string& type, const std::string& uuid)>;
ChangeLogLoader changeLogLoaderOf(HistoryFacade& history);

class ChangeLogSectionState final : public QObject {
  Q_OBJECT
 public:
  ChangeLogSectionState(ChangeLogLoader load, std::string entityType, std::string entityUuid,
                        QObject* parent = nullptr);

  // Loads while still closed, so the header's count is right before it opens.
  void shown();
  // Never reloads.
  void toggle();
  Future<Unit> loadLogs();
  QString headerText() const;

  bool expanded() const { return expanded_; }
  bool loading() const { return loading_; }
  const std::optional<std::string>& error() const { return error_; }
  // Null until loaded.
  const SharedChangeLogs& logs() const { return logs_; }
  int entryCount() const { return logs_ ? static_cast<int>(logs_->size()) : 0; }
  const BoundLogger& log();

 signals:
  void changed();

 private:
  ChangeLogLoader load_;
  std::string entityType_;
  std::string entityUuid_;
  bool expanded_ = false;
  bool loading_ = false;
  std::optional<std::string> error_;
  SharedChangeLogs logs_;
  std::optional<BoundLogger> log_;
  int seq_ = 0;
};

class TaskChangeLogSection final : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    std::string entityType;
    std::string entityUuid;
    std::function<void(const std::string& uuid)> onOpenTask;
    std::function<void(const std::string& uuid)> onOpenMember;
  };
  TaskChangeLogSection(Options options, ChangeLogLoader load, QWidget* parent = nullptr);

  ChangeLogSectionState& state() { return *state_; }
  Future<Unit> loadLogs() { return state_->loadLogs(); }

  // The view of one change line (pieces laid out in a flow).
  static QWidget* buildChangeLine(const FieldChange& change, const std::function<void(const std::string&)>& onTask,
                                  const std::function<void(const std::string&)>& onMember, QWidget* parent);

 private:
  void redraw();
  QWidget* buildEntry(const TaskChangeLog& entry, int index, int count);

  Options options_;
  ChangeLogSectionState* state_;
  QPushButton* header_;
  QWidget* body_;
  QLabel* status_;
  QWidget* busy_;
  QVBoxLayout* items_;
};

}  // namespace vostrel::app
