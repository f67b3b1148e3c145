/*
 * Ties a description editor's controller to a baseline, an undo history and a draft service, and
 * passes on changes of controller and baseline as its own signal. A save sends the trimmed storage
 * text to the caller's handler; on success the baseline moves to that text, then the draft is
 * deleted. A stored draft found at the start is held until it is loaded or discarded. Replies come
 * later, so their handlers check that the session still exists before touching it.
 */
#include "app/services/description_session.h"

#include <memory>

#include "app/core_bridge/app_logger.h"
#include "app/editor/mention_text.h"
#include "app/state/exit_saves.h"

namespace vostrel::app {

DescriptionSession::DescriptionSession(AutoNumberController& controller, DescriptionSessionSpec spec, Timers& timers,
                                       QObject* parent)
    : QObject(parent), controller_(controller), spec_(std::move(spec)), timers_(timers), draftStatus_(timers) {
  if (spec_.baseline) {
    baseline_ = spec_.baseline;
  } else {
    // The baseline trims what it is given.
    ownedBaseline_ = std::make_unique<PersistedBaseline>(controller_.text(), controller_.toStorageText());
    baseline_ = ownedBaseline_.get();
    if (controller_.loading()) {
      // Its display text comes with the controller's, or, when another text took the long one's place
      // (a draft), from its own storage text.
      auto once = std::make_shared<QMetaObject::Connection>();
      *once = connect(&controller_, &MentionEditingController::changed, ownedBaseline_.get(), [this, once] {
        // Changes that come while the text is still loading are passed over. The first one after
        // that drops this connection, so the baseline is advanced here only once.
        if (controller_.loading()) return;
        disconnect(*once);
        const QString storage = baseline_->storageText();
        baseline_->advance(QStringView(controller_.toStorageText()).trimmed() == storage ? controller_.text()
                                                                                         : mentionToPlainText(storage),
                           storage);
      });
    }
  }
  connect(baseline_, &PersistedBaseline::changed, this, &DescriptionSession::changed);
  connect(&controller_, &MentionEditingController::changed, this, &DescriptionSession::changed);
  if (spec_.undo) undo_ = std::make_unique<DescriptionUndoController>(controller_, timers_);
}

DescriptionSession::~DescriptionSession() {
  *alive_ = false;
  close();
}

std::string DescriptionSession::bufferLen() const {
  return std::to_string(QStringView(controller_.toStorageText()).trimmed().size());
}

void DescriptionSession::info(const std::string& line) const {
  freshLogger().info(spec_.logTag + " " + line);
}

Future<Unit> DescriptionSession::start(QWidget* focus) {
  // With no key, on a second call or after the close this resolves at once and looks up no draft.
  if (!spec_.draftKey || drafts_ || closed_) return Future<Unit>::done(ok());
  drafts_ = std::make_unique<TaskDraftService>(*baseline_, controller_, *spec_.draftKey, focus, draftStatus_, timers_,
                                               spec_.draftCalls);
  drafts_->start();
  // A way out of the program while the text is unsaved keeps it as the draft the banner offers.
  ExitSaves::instance().add(this, [this] {
    if (closed_ || !drafts_ || controller_.loading()) return Future<Unit>::done(ok());
    return drafts_->keep();
  });
  return checkDraft();
}

Future<Unit> DescriptionSession::checkDraft() {
  Promise<Unit> done;
  std::weak_ptr<bool> alive = alive_;
  drafts_->checkDraft().then([this, alive, done](const Result<std::optional<TaskDraft>>& r) {
    // Expiry is tested first, since closed_ belongs to this object and cannot be read once it is
    // gone. The future is resolved either way, so no caller is left waiting.
    if (alive.expired() || closed_) return done.resolve(Unit{});
    const bool found = r && r->has_value();
    info("checkDraft done banner=" + std::string(found ? "true" : "false") +
         " baselineLen=" + std::to_string(baseline_->storageView().size()) + " bufferLen=" + bufferLen());
    if (found) {
      pendingDraft_ = **r;
      showDraftBanner_ = true;
      emit changed();
    }
    done.resolve(Unit{});
  });
  return done.future();
}

void DescriptionSession::loadDraft() {
  if (!pendingDraft_) return;
  const QString text = QString::fromStdString(pendingDraft_->description);
  info("draft load tapped draftLen=" + std::to_string(text.size()) + " bufferLen=" + bufferLen());
  controller_.loadStorage(text);
  // Deleting also clears the service's memory of the last text sent. The loaded text, if it
  // differs from the baseline, is then saved anew at a later flush instead of being skipped as
  // unchanged.
  if (drafts_) (void)drafts_->deleteDraft();
  showDraftBanner_ = false;
  pendingDraft_.reset();
  emit changed();
  emit focusRequested(true);
}

void DescriptionSession::discardDraft() {
  info("draft discard tapped hadDraft=" + std::string(pendingDraft_ ? "true" : "false") + " bufferLen=" + bufferLen());
  if (drafts_) (void)drafts_->deleteDraft();
  showDraftBanner_ = false;
  pendingDraft_.reset();
  emit changed();
  emit focusRequested(true);
}

Future<Unit> DescriptionSession::save() {
  // While a long text is still converted nothing can have changed it.
  if (saving_ || closed_ || controller_.loading()) return Future<Unit>::done(ok());
  // Both texts are taken before the handler runs, and the reply uses these copies. If "abc" is
  // sent and the field reads "abcd" when the answer comes, the baseline becomes "abc" and the
  // editor still counts as dirty.
  const QString storage = controller_.toStorageText().trimmed();
  const QString display = controller_.text().trimmed();
  saving_ = true;
  emit changed();
  draftStatus_.startForwardTimer();
  Future<bool> answer = spec_.onSave ? spec_.onSave(storage) : Future<bool>::done(false);
  Promise<Unit> done;
  std::weak_ptr<bool> alive = alive_;
  answer.then([this, alive, done, storage, display](const Result<bool>& saved) {
    if (alive.expired() || closed_) return done.resolve(Unit{});
    // Can run after the draft deletion has answered, by when the session may be gone, hence its
    // own check.
    auto finish = [this, alive, done] {
      if (!alive.expired()) {
        saving_ = false;
        emit changed();
      }
      done.resolve(Unit{});
    };
    if (saved && *saved) {
      markPersisted(display, storage).then([this, alive, finish](const Result<Unit>&) {
        if (alive.expired() || closed_) return finish();
        draftStatus_.complete("保存正文");
        emit focusRequested(false);
        finish();
      });
    } else {
      draftStatus_.fail();
      finish();
    }
  });
  return done.future();
}

Future<Unit> DescriptionSession::markPersisted(const QString& display, const QString& storage) {
  info("markPersisted storageLen=" + std::to_string(storage.size()) + " baseline" +
       std::to_string(baseline_->storageView().size()) + "→" + std::to_string(storage.size()) +
       " bufferLen=" + bufferLen());
  // The baseline moves before the delete is sent, so a flush from here on finds the saved text
  // equal to it and does not store it again as a draft.
  baseline_->advance(display, storage);
  return drafts_ ? drafts_->deleteDraft() : Future<Unit>::done(ok());
}

void DescriptionSession::restore() {
  controller_.loadStorage(baseline_->storageText());
}

void DescriptionSession::close() {
  if (closed_) return;
  // Set before the flush, so a reply arriving from here on shows no banner and moves no baseline.
  // The guard above lets the destructor call this again after an explicit close.
  closed_ = true;
  ExitSaves::instance().remove(this);
  if (drafts_) {
    // Typing of the last seconds before the close would otherwise be lost with the timer.
    (void)drafts_->flushPending();
    drafts_->dispose();
  }
  if (undo_) undo_->dispose();
}

}  // namespace vostrel::app
