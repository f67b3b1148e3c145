#include "app/services/description_drafts.h"

#include <QDateTime>
#include <QEvent>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "app/core_bridge/history_facade.h"
#include "app/support/freed_off_thread.h"

namespace vostrel::app {

namespace {
std::string flag(bool b) {
  return b ? "true" : "false";
}
std::string len(const QString& s) {
  return std::to_string(s.size());
}
}  // namespace

PersistedBaseline::PersistedBaseline(const QString& displayText, const QString& storageText)
    : display_(displayText), storage_(storageText) {}

void PersistedBaseline::advance(const QString& displayText, const QString& storageText) {
  display_ = displayText;
  storage_ = storageText;
  emit changed();
}

TaskDraftService::Calls TaskDraftService::coreCalls(CoreService& core) {
  CoreService* c = &core;
  return Calls{
      [c](const TraceContext& ctx, const std::string& key) { return HistoryFacade(*c).getDraft(ctx, key); },
      [c](const TraceContext& ctx, const std::string& key, const QString& text) {
        return HistoryFacade(*c).upsertDraftText(ctx, key, text);
      },
      [c](const TraceContext& ctx, const std::string& key) { return HistoryFacade(*c).deleteDraft(ctx, key); },
  };
}

TaskDraftService::TaskDraftService(PersistedBaseline& baseline, MentionEditingController& controller,
                                   std::string draftKey, QWidget* focus, StatusIslandController& status,
                                   Timers& timers, Calls calls)
    : baseline_(baseline),
      controller_(controller),
      key_(std::move(draftKey)),
      focus_(focus),
      status_(status),
      timers_(timers),
      calls_(std::move(calls)),
      log_(freshLogger()) {}

TaskDraftService::~TaskDraftService() {
  dispose();
}

void TaskDraftService::start() {
  if (started_) return;
  started_ = true;
  textConnection_ = connect(&controller_, &MentionEditingController::changed, this, [this] { onTextChanged(); });
  if (focus_) focus_->installEventFilter(this);
}

void TaskDraftService::dispose() {
  timer_.reset();
  armed_ = false;
  if (!started_) return;
  disconnect(textConnection_);
  if (focus_) focus_->removeEventFilter(this);
  started_ = false;
}

void TaskDraftService::onTextChanged() {
  armed_ = true;
  timer_ = timers_.start(kAutosaveDelayMs, [this] {
    armed_ = false;
    (void)flush();
  });
}

Future<Unit> TaskDraftService::flushPending() {
  if (!armed_) return Future<Unit>::done(ok());
  armed_ = false;
  timer_.reset();
  return flush();
}

Future<Unit> TaskDraftService::keep() {
  timer_.reset();
  armed_ = false;
  const QString storage = controller_.toStorageText();
  const QStringView text = QStringView(storage).trimmed();
  if (text.isEmpty() || PersistedBaseline::same(text, baseline_.storageView()) || text == lastSaved_)
    return Future<Unit>::done(ok());
  log_.info("[TaskDraft] keep on exit draftKey=" + key_ + " contentLen=" + std::to_string(text.size()));
  return flush();
}

bool TaskDraftService::eventFilter(QObject* watched, QEvent* event) {
  if (watched == focus_ && event->type() == QEvent::FocusOut) {
    timer_.reset();
    armed_ = false;
    (void)flush();
  }
  return QObject::eventFilter(watched, event);
}

Future<Unit> TaskDraftService::flush() {
  // Compared as a view: the text just loaded, unchanged, is skipped without a trimmed copy of it.
  const QString storage = controller_.toStorageText();
  const QStringView trimmed = QStringView(storage).trimmed();
  const std::string hasDraft = flag(current_.has_value());
  if (trimmed.isEmpty() || PersistedBaseline::same(trimmed, baseline_.storageView())) {
    if (trimmed.isEmpty()) {
      log_.info("[TaskDraft] flush skip reason=empty hasDraft=" + hasDraft);
    } else {
      log_.info("[TaskDraft] flush skip reason=matches-persisted len=" + std::to_string(trimmed.size()) +
                " hasDraft=" + hasDraft);
    }
    // A save still awaiting its reply lands before this delete: both go down one ordered lane.
    return current_ || saving_ > 0 ? deleteDraft() : Future<Unit>::done(ok());
  }
  if (trimmed == lastSaved_) {
    log_.info("[TaskDraft] flush skip reason=unchanged len=" + std::to_string(trimmed.size()));
    return Future<Unit>::done(ok());
  }
  // The editor's text itself, shared, unless its ends are trimmed; it is encoded off this thread.
  const QString text = trimmed.size() == storage.size() ? storage : trimmed.toString();
  log_.info("[TaskDraft] auto-saving draftKey=" + key_ + " contentLen=" + len(text));
  status_.startForwardTimer();
  // Remembered as it is sent: a later flush compares with what the core will hold once the
  // calls on their way have landed. The texts of the last save are let go of on a pool thread.
  freeOffThread(std::exchange(lastSaved_, text));
  ++saving_;
  const std::uint64_t sent = ++sent_;
  Promise<Unit> done;
  QPointer<TaskDraftService> self(this);
  calls_.upsert(TraceContext::from(log_.traceId()), key_, text)
      .then([self, done, sent, text](const Result<std::shared_ptr<std::string>>& r) {
        if (self) {
          --self->saving_;
          if (r) {
            // The encoding the core stored, taken over rather than made again here.
            std::string stored = *r ? std::move(**r) : text.toStdString();
            freeOffThread(
                std::exchange(self->current_, TaskDraft{std::move(stored), QDateTime::currentMSecsSinceEpoch()}));
            self->status_.complete("草稿已保存");
            self->log_.info("[TaskDraft] auto-save OK draftKey=" + self->key_);
          } else {
            // Not stored: the next flush sends the text again, unless a later call went out since.
            if (sent == self->sent_) freeOffThread(std::exchange(self->lastSaved_, QString()));
            self->status_.fail();
            self->log_.error("[TaskDraft] auto-save FAILED draftKey=" + self->key_ + " error=" + r.error().text());
          }
        }
        done.resolve(Unit{});
      });
  return done.future();
}

Future<Unit> TaskDraftService::deleteDraft() {
  // Forgotten as the delete is sent: the same text typed again is saved again.
  freeOffThread(std::exchange(lastSaved_, QString()));
  ++sent_;
  Promise<Unit> done;
  QPointer<TaskDraftService> self(this);
  calls_.remove(TraceContext::from(log_.traceId()), key_).then([self, done](const Result<Unit>& r) {
    if (self) {
      if (r) {
        self->current_.reset();
      } else {
        self->log_.error("[TaskDraft] deleteDraft failed draftKey=" + self->key_ + " error=" + r.error().text());
      }
    }
    done.resolve(Unit{});
  });
  return done.future();
}

Future<std::optional<TaskDraft>> TaskDraftService::checkDraft() {
  Promise<std::optional<TaskDraft>> done;
  QPointer<TaskDraftService> self(this);
  calls_.fetch(TraceContext::from(log_.traceId()), key_).then([self, done](const Result<std::optional<TaskDraft>>& r) {
    if (!self) return done.resolve(std::nullopt);
    auto& s = *self;
    if (!r) {
      s.log_.error("[TaskDraft] checkDraft failed draftKey=" + s.key_ + " error=" + r.error().text());
      return done.resolve(std::nullopt);
    }
    if (!s.controller_.loading()) return s.judgeDraft(*r, done);
    // A long text is still being converted: read now, it would be converted again here, and the
    // baseline is known only once it is in.
    auto once = std::make_shared<QMetaObject::Connection>();
    auto draft = std::make_shared<std::optional<TaskDraft>>(*r);
    *once = connect(&s.controller_, &MentionEditingController::changed, self, [self, once, draft, done] {
      if (self->controller_.loading()) return;
      disconnect(*once);
      self->judgeDraft(*draft, done);
    });
    // A service that goes first still answers.
    connect(self, &QObject::destroyed, [done] { done.resolve(std::nullopt); });
  });
  return done.future();
}

void TaskDraftService::judgeDraft(const std::optional<TaskDraft>& found, Promise<std::optional<TaskDraft>> done) {
  // Views of the trimmed texts: a trimmed copy of a long one would cost more than the comparisons.
  const QString storage = controller_.toStorageText();
  const QStringView buffer = QStringView(storage).trimmed();
  const QStringView baseline = baseline_.storageView();
  const std::string lens = " baselineLen=" + std::to_string(baseline.size()) +
                           " bufferLen=" + std::to_string(buffer.size());
  if (!found) {
    log_.info("[TaskDraft] checkDraft no-draft draftKey=" + key_ + lens);
    return done.resolve(std::nullopt);
  }
  const TaskDraft& draft = *found;
  const QString text = QString::fromStdString(draft.description);
  log_.info("[TaskDraft] checkDraft got-draft draftKey=" + key_ + " draftLen=" + len(text) + lens);
  if (text == baseline) {
    // Saved since the draft was written.
    log_.info("[TaskDraft] phantom draft discarded draftKey=" + key_ + " len=" + len(text));
    current_ = draft;
    deleteDraft().then([done](const Result<Unit>&) { done.resolve(std::nullopt); });
    return;
  }
  if (text == buffer) {
    log_.info("[TaskDraft] buffer already holds draft — no banner draftKey=" + key_ + " len=" + len(text));
    current_ = draft;
    lastSaved_ = text;
    return done.resolve(std::nullopt);
  }
  log_.info("[TaskDraft] banner shown draftKey=" + key_ + " draftLen=" + len(text) + lens);
  current_ = draft;
  done.resolve(draft);
}

}  // namespace vostrel::app
