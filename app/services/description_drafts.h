#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/core_service.h"
#include "app/editor/mention_editing_controller.h"
#include "app/models/history.h"
#include "app/status/status_island_controller.h"
#include "app/support/timers.h"

// Unsaved description text kept safe: the text last stored in the core, shared by the inline and
// the full-screen editor of one task, and the draft autosaved in the core while the user edits.
namespace vostrel::app {

class PersistedBaseline final : public QObject {
  Q_OBJECT

 public:
  PersistedBaseline(const QString& displayText, const QString& storageText);

  // Trimmed. The texts are kept as given, shared with whoever gave them, and trimmed as they are
  // read: a trimmed copy of a long text, made when it arrives, would hold the interface thread.
  QString displayText() const { return display_.trimmed(); }
  QString storageText() const { return storage_.trimmed(); }
  QStringView storageView() const { return QStringView(storage_).trimmed(); }
  // Compared in place: a copy of a long text on every change would cost more than the comparison.
  bool isDirty(const QString& displayText) const {
    return !same(QStringView(displayText).trimmed(), QStringView(display_).trimmed());
  }
  // Equal texts; the text as loaded is the baseline's own, found equal without reading it.
  static bool same(QStringView a, QStringView b) {
    return a.size() == b.size() && (a.data() == b.data() || a == b);
  }
  // After the core confirmed a save.
  void advance(const QString& displayText, const QString& storageText);
  // The texts, handed over and let go of (see MentionEditingController::takeTexts). Tells no one.
  QStringList takeTexts() { return {std::exchange(display_, QString()), std::exchange(storage_, QString())}; }

 signals:
  void changed();

 private:
  QString display_;
  QString storage_;
};

// Autosaves the editor's text as the task's draft 3 s after typing stops, or at once when the
// editor loses focus; on opening, tells whether a stored draft deserves the recovery banner.
class TaskDraftService final : public QObject {
  Q_OBJECT

 public:
  static constexpr std::int64_t kAutosaveDelayMs = 3000;

  struct Calls {
    std::function<Future<std::optional<TaskDraft>>(const TraceContext&, const std::string& key)> fetch;
    // Answers the text as stored, encoded (see HistoryFacade::upsertDraftText).
    std::function<Future<std::shared_ptr<std::string>>(const TraceContext&, const std::string& key,
                                                       const QString& text)>
        upsert;
    std::function<Future<Unit>(const TraceContext&, const std::string& key)> remove;
  };
  static Calls coreCalls(CoreService& core);

  TaskDraftService(PersistedBaseline& baseline, MentionEditingController& controller, std::string draftKey,
                   QWidget* focus, StatusIslandController& status, Timers& timers, Calls calls);
  ~TaskDraftService() override;

  void start();
  // A draft worth the banner, or none; never fails.
  Future<std::optional<TaskDraft>> checkDraft();
  // Never fails: a failure is logged and the draft stays remembered, so a later flush retries.
  Future<Unit> deleteDraft();
  // Saves, skips or deletes by what the editor holds; the timer and the focus-out run it.
  Future<Unit> flush();
  // The flush the autosave timer still owes, at once; nothing when none is due. An editor that
  // closes runs it before `dispose`, so typing of its last seconds is kept.
  Future<Unit> flushPending();
  // The program ends: text that differs from the stored one and from the last draft is saved as
  // the draft; nothing is deleted, so a second editor of the same key cannot undo the first's.
  Future<Unit> keep();
  void dispose();

  const std::optional<TaskDraft>& currentDraft() const { return current_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onTextChanged();
  // The fetched draft judged against the baseline and the editor's text, once the text is in.
  void judgeDraft(const std::optional<TaskDraft>& draft, Promise<std::optional<TaskDraft>> done);

  PersistedBaseline& baseline_;
  MentionEditingController& controller_;
  std::string key_;
  QPointer<QWidget> focus_;
  StatusIslandController& status_;
  Timers& timers_;
  Calls calls_;
  std::unique_ptr<TimerHandle> timer_;
  // The text of the last save sent, kept until a delete is sent or the save fails.
  QString lastSaved_;
  // Saves sent whose reply is not in yet, and every call sent, numbered.
  int saving_ = 0;
  std::uint64_t sent_ = 0;
  std::optional<TaskDraft> current_;
  bool started_ = false;
  bool armed_ = false;
  QMetaObject::Connection textConnection_;
  BoundLogger log_;
};

}  // namespace vostrel::app
