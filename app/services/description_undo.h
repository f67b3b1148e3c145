#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core_bridge/app_logger.h"
#include "app/editor/mention_editing_controller.h"
#include "app/support/timers.h"

namespace vostrel::app {

struct DescriptionSnapshot {
  QString text;  // storage text
  int cursor = 0;  // display offset
  bool operator==(const DescriptionSnapshot&) const = default;
  // "DescriptionSnapshot(len=5, cursor=3)"
  std::string toString() const;
};

// The description editor's own undo history: a snapshot 500 ms after the last change, at most 100,
// and of a long text fewer: the oldest go while they hold more than kHistoryChars characters in all.
class DescriptionUndoController final : public QObject {
  Q_OBJECT

 public:
  static constexpr std::int64_t kCommitDelayMs = 500;
  static constexpr std::size_t kHistoryLimit = 100;
  // Each snapshot is a whole storage text: a hundred of a 10 MB description would hold gigabytes.
  // The newest two stay whatever their size.
  static constexpr qsizetype kHistoryChars = 32 * 1024 * 1024;

  DescriptionUndoController(MentionEditingController& controller, Timers& timers);
  ~DescriptionUndoController() override;

  bool canUndo() const;
  bool canRedo() const;
  void undo();
  void redo();
  void dispose();

  const std::vector<DescriptionSnapshot>& history() const { return history_; }
  std::size_t index() const { return index_; }

 signals:
  void changed();

 private:
  DescriptionSnapshot snapshot() const;
  bool hasUncommittedChange() const;
  void onControllerChanged();
  void commit();
  void restore(const DescriptionSnapshot& s);
  void trace(const char* op);

  MentionEditingController& controller_;
  Timers& timers_;
  std::vector<DescriptionSnapshot> history_;
  std::size_t index_ = 0;
  // The display text and pills of the entry at the index: they make its storage text, so comparing
  // them tells a change without building the storage text of a long description.
  struct Shown {
    QString text;
    std::vector<MentionSpan> spans;
  };
  std::optional<Shown> committed_;
  void noteCommitted();
  void takeStart();
  std::unique_ptr<TimerHandle> timer_;
  bool restoring_ = false;
  QMetaObject::Connection connection_, loadedConnection_;
  // Opened on a text still converted in the background: the history's start is not taken yet.
  bool startPending_ = false;
  std::optional<BoundLogger> log_;
};

}  // namespace vostrel::app
