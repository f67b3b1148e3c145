/*
 * Records copy and share operations in the tasks' change logs, and holds the process-wide flags
 * for deep references and pick mode. Both logging calls first look up the operator's name, then
 * pass a single "_action" change to the history facade; a batch walks its targets through shared
 * state. Logging failures end in debug lines while the returned future still succeeds. Pick mode
 * reaches a widget through a property on one of its ancestors.
 */
#include "app/services/op_log.h"

#include <QPointer>

#include "app/core_bridge/account_facade.h"
#include "app/core_bridge/history_facade.h"

namespace vostrel::app {

// The switch has no default, so a compiler can warn when a new operation is left out. The return
// after it covers values outside the enumerators.
const char* taskOpAction(TaskOp op) {
  switch (op) {
    case TaskOp::copyText: return "copy_text";
    case TaskOp::copyJson: return "copy_json";
    case TaskOp::share: return "share";
    case TaskOp::shareCos: return "share_cos";
    case TaskOp::shareImage: return "share_image";
  }
  return "";
}

// This text goes into the change log as the new value; the short name from taskOpAction appears
// only in the debug line.
const char* taskOpDescription(TaskOp op) {
  switch (op) {
    case TaskOp::copyText: return "短按复制了任务文本";
    case TaskOp::copyJson: return "长按复制了单行 JSON";
    case TaskOp::share: return "短按分享了任务 JSON";
    case TaskOp::shareCos: return "长按分享并上传了 COS";
    case TaskOp::shareImage: return "分享了任务图片";
  }
  return "";
}

FieldChange TaskOperationLogger::actionChange(TaskOp op) {
  FieldChange c;
  c.field = "_action";
  c.oldValue = "";
  c.newValue = taskOpDescription(op);
  return c;
}

namespace {

// The current user's name, "user" when it is empty or cannot be read.
Future<std::string> operatorName(CoreService& core, const TraceContext& ctx) {
  Promise<std::string> out;
  AccountFacade(core).getCurrentUser(ctx).then([out](const Result<User>& r) {
    // Resolves with a name in both cases, which is why the callers dereference the result without
    // checking it.
    out.resolve(r && !r->name.empty() ? r->name : std::string("user"));
  });
  return out.future();
}

std::string opLine(const OpLogTarget& t, TaskOp op, const std::string& who) {
  return "[OP-LOG] task_uuid=" + t.uuid + " displayId=" + t.label + " action=" + taskOpAction(op) +
         " operator=" + who;
}

// State of one batch, kept alive by the callbacks that share it. The core is held by reference and
// must outlive the run.
struct BatchRun {
  CoreService& core;
  TraceContext ctx;
  TaskOp op;
  std::vector<OpLogTarget> targets;
  std::string who;
  size_t next = 0;
  Promise<Unit> done;
};

// Writes one entry and starts the next from its callback, so entries are sent in order and one at
// a time. With two targets `next` goes 0, 1, 2, and the third call resolves the promise.
void batchStep(const std::shared_ptr<BatchRun>& run) {
  if (run->next >= run->targets.size()) {
    run->done.resolve(Unit{});
    return;
  }
  // The target is copied and the index moved on before the write, so the callback can name its
  // target and the next step finds the following one.
  const OpLogTarget t = run->targets[run->next++];
  const BoundLogger log = AppLogger::fromContext(run->ctx);
  log.debug(opLine(t, run->op, run->who) + " batch=true");
  HistoryFacade(run->core)
      .addTaskChangeLog(run->ctx, {TaskOperationLogger::actionChange(run->op)}, run->who, t.uuid)
      .then([run, t, log](const Result<Unit>& r) {
        // A failed entry is logged and passed over; the rest of the batch still runs.
        if (!r) log.debug("[OP-LOG] addTaskChangeLog failed: uuid=" + t.uuid + " error=" + r.error().text());
        batchStep(run);
      });
}

}  // namespace

Future<Unit> TaskOperationLogger::log(CoreService& core, const TraceContext& ctx, const std::string& displayLabel,
                                      std::function<void()> done, TaskOp op, const std::string& taskUuid) {
  Promise<Unit> out;
  operatorName(core, ctx).then([&core, ctx, displayLabel, done, op, taskUuid, out](const Result<std::string>& who) {
    const BoundLogger log = AppLogger::fromContext(ctx);
    log.debug(opLine({taskUuid, displayLabel}, op, *who));
    HistoryFacade(core)
        .addTaskChangeLog(ctx, {actionChange(op)}, *who, taskUuid)
        .then([log, done, out](const Result<Unit>& r) {
          if (!r) {
            log.debug("[OP-LOG] addTaskChangeLog failed: " + r.error().text());
          } else if (done) {
            // `done` is the caller's code. An exception from it is caught here, because otherwise
            // the promise below would not be resolved.
            try {
              done();
            } catch (const std::exception& e) {
              log.debug(std::string("[OP-LOG] addTaskChangeLog failed: ") + e.what());
            }
          }
          out.resolve(Unit{});
        });
  });
  return out.future();
}

Future<Unit> TaskOperationLogger::logBatch(CoreService& core, const TraceContext& ctx, TaskOp op,
                                           const std::vector<OpLogTarget>& targets) {
  if (targets.empty()) return Future<Unit>::done(ok());
  // The braces fill the members in their declared order, so reordering BatchRun means changing
  // this line too. `next` and `done` keep their defaults.
  auto run = std::shared_ptr<BatchRun>(new BatchRun{core, ctx, op, targets, {}});
  Future<Unit> out = run->done.future();
  operatorName(core, ctx).then([run](const Result<std::string>& who) {
    // The name must be set before the first step, which puts it into each entry.
    run->who = *who;
    batchStep(run);
  });
  return out;
}

// One flag per process, created on first use, so it does not depend on the order in which static
// objects are set up.
Observable<bool>& ExportDeepRefs::enabled() {
  static Observable<bool> flag(false);
  return flag;
}

void ExportDeepRefs::loadFromPrefs(const engine::PreferencesPlugin& prefs) {
  // A preference that was never stored counts as off.
  enabled().set(prefs.getBool(kPrefKey).value_or(false));
}

// Writes the preference only. The live flag from enabled() stays as it is, so a caller that wants
// both must set it too.
bool ExportDeepRefs::persist(engine::PreferencesPlugin& prefs, bool value) {
  return prefs.setBool(kPrefKey, value);
}

Observable<bool>& PickMode::active() {
  static Observable<bool> flag(false);
  return flag;
}

// Gives the state after the switch, as reset() does with its constant false.
bool PickMode::toggle() {
  active().set(!active().value());
  return active().value();
}

bool PickMode::reset() {
  active().set(false);
  return false;
}

namespace {
constexpr const char* kScopeProperty = "vostrel.pickModeScope";
}

// The flag is stored as a plain QObject pointer, a type QVariant handles, and flagOf casts it
// back. The window does not own it, so the flag must live as long as the window can be asked.
void PickModeScope::install(QWidget* window, Observable<bool>& flag) {
  window->setProperty(kScopeProperty, QVariant::fromValue(static_cast<QObject*>(&flag)));
}

Observable<bool>* PickModeScope::flagOf(const QWidget* widget) {
  // The nearest marked ancestor, up to the window: a marked page keeps its scope when mounted
  // inside another window (the share capture does that).
  for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
    // An unset property gives null and the walk goes on upwards. A marked ancestor ends the walk,
    // and an object that is no bool observable gives null.
    if (QObject* o = w->property(kScopeProperty).value<QObject*>()) return dynamic_cast<Observable<bool>*>(o);
  }
  return nullptr;
}

bool PickModeScope::of(const QWidget* widget) {
  Observable<bool>* flag = flagOf(widget);
  return flag && flag->value();
}

}  // namespace vostrel::app
