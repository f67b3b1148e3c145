/*
 * Keeps a linear history of storage texts with their carets, and an index to the entry the editor
 * was last known to show. Each change restarts a timer; when it fires, the text is pushed as a new
 * entry and those ahead of the index are cut. Undo and redo move the index and load that entry
 * back into the controller. The history holds at least one entry from construction on, so reading
 * it at the index needs no check.
 */
#include "app/services/description_undo.h"

namespace vostrel::app {

std::string DescriptionSnapshot::toString() const {
  return "DescriptionSnapshot(len=" + std::to_string(text.size()) + ", cursor=" + std::to_string(cursor) + ")";
}

DescriptionUndoController::DescriptionUndoController(MentionEditingController& controller, Timers& timers)
    : controller_(controller), timers_(timers) {
  // A text still converted in the background is not asked for: from UTF-8 that would convert it
  // here. Where the history starts is taken once it is in, or once another text took its place.
  startPending_ = controller_.loading();
  history_.push_back(startPending_ ? DescriptionSnapshot{QString(), 0} : snapshot());
  noteCommitted();
  connection_ = connect(&controller_, &MentionEditingController::changed, this, [this] { onControllerChanged(); });
  // A long text converted in the background is where the history starts, not a change to undo.
  loadedConnection_ = connect(&controller_, &MentionEditingController::loaded, this, [this] {
    if (index_ != 0 || history_.size() != 1) return;
    // A text that differs from the first entry here is an edit waiting for its commit, and stays
    // undoable.
    if (!startPending_ && history_[0].text != controller_.toStorageText()) return;
    takeStart();
  });
}

void DescriptionUndoController::takeStart() {
  startPending_ = false;
  history_[0] = snapshot();
  noteCommitted();
}

DescriptionUndoController::~DescriptionUndoController() {
  dispose();
}

void DescriptionUndoController::dispose() {
  timer_.reset();
  disconnect(connection_);
  disconnect(loadedConnection_);
}

DescriptionSnapshot DescriptionUndoController::snapshot() const {
  // A negative base means no caret position, so the end of the display text is used.
  const int base = controller_.selectionBase();
  return DescriptionSnapshot{controller_.toStorageText(), base < 0 ? int(controller_.text().size()) : base};
}

void DescriptionUndoController::noteCommitted() {
  committed_ = Shown{controller_.text(), controller_.spans()};
}

bool DescriptionUndoController::hasUncommittedChange() const {
  if (committed_) return controller_.text() != committed_->text || controller_.spans() != committed_->spans;
  return controller_.toStorageText() != history_[index_].text;
}

bool DescriptionUndoController::canUndo() const {
  return hasUncommittedChange() || index_ >= 1;
}

bool DescriptionUndoController::canRedo() const {
  return !hasUncommittedChange() && index_ + 1 < history_.size();
}

void DescriptionUndoController::onControllerChanged() {
  if (restoring_) return;
  if (startPending_) {
    if (!controller_.loading() && index_ == 0 && history_.size() == 1) takeStart();
    return;
  }
  timer_ = timers_.start(kCommitDelayMs, [this] { commit(); });
  emit changed();
}

void DescriptionUndoController::commit() {
  timer_.reset();
  DescriptionSnapshot s = snapshot();
  // A caret move alone is never recorded.
  if (s.text == history_[index_].text) {
    noteCommitted();
    return;
  }
  // Cuts the redo entries: with four entries and index 1, two are kept and the new one becomes
  // index 2.
  history_.resize(index_ + 1);
  history_.push_back(std::move(s));
  if (history_.size() > kHistoryLimit) history_.erase(history_.begin(), history_.end() - kHistoryLimit);
  qsizetype chars = 0;
  for (const auto& h : history_) chars += h.text.size();
  // Counts what must go, then erases it in one step. Three texts of 15,000,000 characters exceed
  // the limit of 33,554,432, so one goes and 30,000,000 remain; two of 20,000,000 both stay.
  std::size_t oldest = 0;
  while (history_.size() - oldest > 2 && chars > kHistoryChars) chars -= history_[oldest++].text.size();
  history_.erase(history_.begin(), history_.begin() + std::ptrdiff_t(oldest));
  index_ = history_.size() - 1;
  noteCommitted();
  trace("push");
  emit changed();
}

void DescriptionUndoController::undo() {
  timer_.reset();
  if (hasUncommittedChange()) {
    // Drops the typing of the last half second.
    restore(history_[index_]);
    trace("undo-pending");
  } else if (index_ > 0) {
    --index_;
    restore(history_[index_]);
    trace("undo");
  }
}

void DescriptionUndoController::redo() {
  // Pending typing is committed first, which cuts the entries ahead and leaves nothing to redo. If
  // the text is back to the entry at the index, nothing is pushed and the redo goes on.
  if (timer_) commit();
  if (!canRedo()) return;
  ++index_;
  restore(history_[index_]);
  trace("redo");
}

void DescriptionUndoController::restore(const DescriptionSnapshot& s) {
  struct Flag {
    bool& f;
    explicit Flag(bool& f) : f(f) { f = true; }
    ~Flag() { f = false; }
  };
  {
    // Keeps the controller's change signal from starting a commit of the restored text. The inner
    // block clears the flag before listeners are told.
    Flag guard(restoring_);
    controller_.loadStorage(s.text, s.cursor);
  }
  noteCommitted();
  emit changed();
}

void DescriptionUndoController::trace(const char* op) {
  if (!log_) log_ = freshLogger();
  auto b = [](bool v) { return std::string(v ? "true" : "false"); };
  log_->info("[Undo] " + std::string(op) + " len=" + std::to_string(controller_.toStorageText().size()) +
             " index=" + std::to_string(index_) + " depth=" + std::to_string(history_.size()) +
             " canUndo=" + b(canUndo()) + " canRedo=" + b(canRedo()));
}

}  // namespace vostrel::app
