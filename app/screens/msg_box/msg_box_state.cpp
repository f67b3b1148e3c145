/*
 * Holds the message list, the selection and the ids in view, and runs load, mark-all-read and
 * delete through replaceable functions. Changes to what the screen shows end in the changed
 * signal, and the screen reads everything back through the getters. Answers arrive later, so each
 * callback checks that the object exists and is still mounted before touching it. visible_ follows
 * reports at once, while debouncedVisible_ trails it so that the capsule stays steady during
 * scrolling.
 */
#include "app/screens/msg_box/msg_box_state.h"
#include "app/support/json_dates.h"
#include "app/support/user_facing_message.h"

#include <QDateTime>
#include <QPointer>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/upload_facade.h"

namespace vostrel::app {

MsgBoxOps MsgBoxOps::of(CoreService& core) {
  // The functions keep a plain pointer to the core, so the core must outlive them. The numbers the
  // core returns are dropped; callers learn only success or failure.
  CoreService* c = &core;
  MsgBoxOps ops;
  ops.load = [c](const TraceContext& ctx) { return UploadFacade(*c).listMsgBox(ctx); };
  ops.markAllRead = [c](const TraceContext& ctx) {
    return UploadFacade(*c).markAllMsgBoxRead(ctx).map([](const std::int64_t&) { return Result<Unit>(ok()); });
  };
  ops.remove = [c](const TraceContext& ctx, const std::vector<std::int64_t>& ids) {
    return UploadFacade(*c).deleteMsgBox(ctx, ids).map([](const std::int64_t&) { return Result<Unit>(ok()); });
  };
  return ops;
}

MsgBoxState::MsgBoxState(Deps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  // With a default clock in place, clearUnread can call nowMs without a check.
  if (!deps_.nowMs) deps_.nowMs = [] { return appNow().toMSecsSinceEpoch(); };
}

MsgBoxState::~MsgBoxState() { close(); }

void MsgBoxState::close() {
  // Called by the screen and again by the destructor; a second call changes nothing.
  mounted_ = false;
  debounce_.reset();
}

void MsgBoxState::start() {
  const TraceContext ctx = TraceContext::create();
  if (!deps_.ops.load) {
    loading_ = false;
    emit changed();
    return;
  }
  QPointer<MsgBoxState> self(this);
  deps_.ops.load(ctx).then([self, ctx](const Result<std::vector<MsgBoxMessage>>& r) {
    // Logged before the check below, so a failure is recorded even when the screen has gone.
    if (!r) AppLogger::fromContext(ctx).error("[MsgBox] load failed: " + r.error().text());
    if (!self || !self->mounted_) return;
    self->loading_ = false;
    if (r) {
      self->messages_ = *r;
      self->error_.reset();
    } else {
      self->error_ = QString::fromStdString(userText(r.error()));
    }
    emit self->changed();
  });
}

int MsgBoxState::unreadCount() const {
  int n = 0;
  for (const MsgBoxMessage& m : messages_) n += m.readAt ? 0 : 1;
  return n;
}

void MsgBoxState::onRowVisibilityChanged(std::int64_t id, double fraction) {
  // Recorded outside select mode too, so enterSelectMode has the rows in view at hand.
  visible_.update(id, fraction);
  if (!mounted_ || !selectMode_ || !deps_.timers) return;
  QPointer<MsgBoxState> self(this);
  // Each report replaces the pending timer: reports at 0, 100 and 200 ms give one update at 450
  // ms.
  debounce_ = deps_.timers->start(kDebounceMs, [self] {
    if (!self || !self->mounted_) return;
    self->debouncedVisible_ = self->visible_.ids();
    emit self->changed();
  });
}

void MsgBoxState::enterSelectMode(std::optional<std::int64_t> seed) {
  selectMode_ = true;
  if (seed) selected_.insert(*seed);
  debouncedVisible_ = visible_.ids();
  emit changed();
}

void MsgBoxState::toggleSelect(std::int64_t id) {
  if (!selectMode_) return;
  if (!selected_.erase(id)) selected_.insert(id);
  emit changed();
}

void MsgBoxState::onCapsuleTap() {
  // Uses the rows in view now, not the debounced ones. With 4, 5 and 6 in view and 4 selected, a
  // tap selects all three and the next one clears them; selected rows out of view keep their mark.
  const OrderedSet<std::int64_t> now = visible_.ids();
  if (now.empty()) return;
  if (computeSelectionTriState(selected_, now) == SelectionTriState::all) {
    for (std::int64_t id : now) selected_.erase(id);
  } else {
    for (std::int64_t id : now) selected_.insert(id);
  }
  emit changed();
}

void MsgBoxState::exitMultiSelect() {
  debounce_.reset();
  selectMode_ = false;
  selected_ = {};
  emit changed();
}

bool MsgBoxState::handleBack() {
  if (!selectMode_) return false;
  exitMultiSelect();
  return true;
}

Future<Unit> MsgBoxState::clearUnread() {
  const TraceContext ctx = TraceContext::create();
  // Taken before the request, so messages get the time of the click, not of the answer.
  const std::int64_t noted = deps_.nowMs();
  if (!deps_.ops.markAllRead) return Future<Unit>::done(ok());
  QPointer<MsgBoxState> self(this);
  return deps_.ops.markAllRead(ctx)
      .map([self, noted](const Unit&) -> Result<Unit> {
        if (!self || !self->mounted_) return ok();
        for (MsgBoxMessage& m : self->messages_) {
          if (!m.readAt) m.readAt = noted;
        }
        emit self->changed();
        return ok();
      })
      .recover([self, ctx](const CoreError& e) -> Result<Unit> {
        // The failure is logged and shown here and then turned into success, so callers have
        // nothing to handle.
        AppLogger::fromContext(ctx).error("[MsgBox] markAllRead failed: " + e.text());
        if (self && self->mounted_ && self->deps_.snack) self->deps_.snack(QStringLiteral("清除失败，请重试"), true);
        return ok();
      });
}

Future<Unit> MsgBoxState::deleteSelected() {
  // Copied before asking, so what gets deleted is what was counted in the question, even if the
  // selection changes meanwhile.
  const std::vector<std::int64_t> ids = selected_.items();
  if (ids.empty() || !deps_.ops.remove) return Future<Unit>::done(ok());
  Future<bool> asked = deps_.confirmDelete ? deps_.confirmDelete(static_cast<int>(ids.size()))
                                           : Future<bool>::done(true);
  Promise<Unit> done;
  QPointer<MsgBoxState> self(this);
  asked.then([self, ids, done](const Result<bool>& yes) {
    if (!self || !self->mounted_ || !yes || !*yes) {
      // done is resolved on the refused path too, or the caller's future would stay open.
      done.resolve(Unit{});
      return;
    }
    const TraceContext ctx = TraceContext::create();
    self->deps_.ops.remove(ctx, ids).then([self, ids, ctx, done](const Result<Unit>& r) {
      if (!r) {
        AppLogger::fromContext(ctx).error("[MsgBox] delete failed: " + r.error().text());
        if (self && self->mounted_ && self->deps_.snack) self->deps_.snack(QStringLiteral("删除消息失败"), true);
      } else if (self && self->mounted_) {
        self->debounce_.reset();
        OrderedSet<std::int64_t> gone;
        for (std::int64_t id : ids) gone.insert(id);
        std::erase_if(self->messages_, [&](const MsgBoxMessage& m) { return gone.contains(m.id); });
        self->selected_ = {};
        self->selectMode_ = false;
        self->debouncedVisible_ = {};
        OrderedSet<std::int64_t> present;
        for (const MsgBoxMessage& m : self->messages_) present.insert(m.id);
        // Deleted rows send no more reports, so their ids must be taken out here or they would
        // still count as in view.
        self->visible_.removeMissing(present);
        emit self->changed();
      }
      done.resolve(Unit{});
    });
  });
  return done.future();
}

}  // namespace vostrel::app
