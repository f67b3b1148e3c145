#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/editor/auto_number_controller.h"
#include "app/services/description_drafts.h"
#include "app/services/description_undo.h"
#include "app/status/status_island_controller.h"
#include "app/support/future.h"
#include "app/support/timers.h"

namespace vostrel::app {

// What a description editor (inline or full screen) is given by the screen that places it.
struct DescriptionSessionSpec {
  // "[DescEditor]" for the inline editor, "[FullDescEdit]" for the full-screen one.
  std::string logTag = "[DescEditor]";
  // The caller's record of the last saved text, shared with the other editor of the same text;
  // the session keeps its own when none is given.
  PersistedBaseline* baseline = nullptr;
  // Unsaved text is autosaved under this key; no drafts without one.
  std::optional<std::string> draftKey;
  // Takes the trimmed storage text; true when saved. A failed future counts as not saved.
  std::function<Future<bool>(const QString& storage)> onSave;
  TaskDraftService::Calls draftCalls;
  bool undo = true;
};

// The state both description editors share: the baseline and whether the text differs from it,
// "✓" and "✗", the undo history, the draft autosave with its recovery banner, and the close
// that keeps the last typing. The controller belongs to the caller; widgets show this state.
class DescriptionSession final : public QObject {
  Q_OBJECT

 public:
  DescriptionSession(AutoNumberController& controller, DescriptionSessionSpec spec, Timers& timers,
                     QObject* parent = nullptr);
  ~DescriptionSession() override;

  // Starts the draft autosave watching `focus` (it saves when the field loses focus) and asks
  // for a draft worth the banner.
  Future<Unit> start(QWidget* focus);

  AutoNumberController& controller() const { return controller_; }
  PersistedBaseline& baseline() const { return *baseline_; }
  bool ownsBaseline() const { return static_cast<bool>(ownedBaseline_); }
  bool isDirty() const { return !controller_.loading() && baseline_->isDirty(controller_.text()); }
  bool saving() const { return saving_; }
  bool canSave() const { return static_cast<bool>(spec_.onSave); }
  bool hasDrafts() const { return static_cast<bool>(drafts_); }
  const std::optional<TaskDraft>& pendingDraft() const { return pendingDraft_; }
  bool showDraftBanner() const { return showDraftBanner_ && pendingDraft_.has_value(); }
  StatusIslandController& draftStatus() { return draftStatus_; }
  DescriptionUndoController* undo() const { return undo_.get(); }

  // "✓": saves the trimmed storage text; nothing while a save runs.
  Future<Unit> save();
  // "✗": the baseline's text back into the controller, caret at the end.
  void restore();
  void loadDraft();
  void discardDraft();
  // The editor closes: the autosave still owed is sent, then the draft service stops.
  void close();

 signals:
  void changed();
  // After a load, a discard or a save: where the focus should go (true into the field).
  void focusRequested(bool intoField);

 private:
  Future<Unit> checkDraft();
  Future<Unit> markPersisted(const QString& display, const QString& storage);
  void info(const std::string& line) const;
  std::string bufferLen() const;

  AutoNumberController& controller_;
  DescriptionSessionSpec spec_;
  Timers& timers_;
  std::unique_ptr<PersistedBaseline> ownedBaseline_;
  PersistedBaseline* baseline_;
  std::unique_ptr<DescriptionUndoController> undo_;
  StatusIslandController draftStatus_;
  std::unique_ptr<TaskDraftService> drafts_;
  std::optional<TaskDraft> pendingDraft_;
  bool showDraftBanner_ = false;
  bool saving_ = false;
  bool closed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vostrel::app
