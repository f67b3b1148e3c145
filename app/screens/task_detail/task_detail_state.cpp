/*
 * Drives the task detail page without any widget: it loads the task's path, dependencies and
 * references through the functions in api_, runs the page's actions through those in ui_, and
 * emits changed() for the view to redraw. The task passed in stays in routeTask_ and supplies the
 * uuid for the loads, while task_ is replaced by fresher copies. Work is asynchronous: callbacks
 * hold a QPointer and generally check it together with gone() before touching the page, then
 * resolve their promise so that a waiting caller does not hang. The dependency actions write first
 * and then reload the list, and a move that meets a dependency error can ask the user and run once
 * more.
 */
#include "app/screens/task_detail/task_detail_state.h"
#include "app/support/user_facing_message.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <algorithm>

#include "app/core_bridge/batch_facade.h"
#include "app/core_bridge/history_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/core_bridge/upload_facade.h"
#include "app/editor/mention_text.h"
#include "app/nav/nav_tracking.h"
#include "app/nav/task_detail_nav.h"
#include "app/services/copy_texts.h"
#include "app/services/sharing.h"
#include "app/services/task_rules.h"
#include "app/widgets/long_press_countdown.h"

namespace vostrel::app {

namespace detail_state_parts {
QString qtext(const std::string& s) { return QString::fromStdString(s); }
BoundLogger freshLog() { return AppLogger::fromContext(TraceContext::create()); }
// The separator goes in front of each part but the first, so {"a", "b"} with " " gives "a b", one
// part comes back unchanged and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
  return out;
}
}  // namespace detail_state_parts
using namespace detail_state_parts;

// Each closure captures its facade by shared_ptr, so the facades live as long as any copy of the
// returned struct, without an owner elsewhere.
TaskDetailApi TaskDetailApi::of(CoreService& core) {
  auto tasks = std::make_shared<TaskFacade>(core);
  auto batch = std::make_shared<BatchFacade>(core);
  auto history = std::make_shared<HistoryFacade>(core);
  auto upload = std::make_shared<UploadFacade>(core);
  // A plain pointer that the logging closure keeps: the core has to outlive every copy of this
  // api.
  CoreService* c = &core;
  TaskDetailApi a;
  a.ancestorPath = [tasks](const std::string& uuid) { return tasks->getAncestorPath(TraceContext::create(), uuid); };
  a.listDependencies = [batch](const std::string& uuid) {
    return batch->listDependencies(TraceContext::create(), uuid);
  };
  a.listReferences = [batch](const std::string& uuid) { return batch->listReferences(TraceContext::create(), uuid); };
  a.listReferrers = [batch](const std::string& uuid) { return batch->listReferrers(TraceContext::create(), uuid); };
  a.addDependency = [batch](const std::string& t, const std::string& d) {
    return batch->addDependency(TraceContext::create(), t, d);
  };
  a.removeDependency = [batch](const std::string& t, const std::string& d) {
    return batch->removeDependency(TraceContext::create(), t, d);
  };
  a.getTask = [tasks](const std::string& uuid) { return tasks->getTask(TraceContext::create(), uuid); };
  // Uses the batch call with a list of one, so a refusal can come back inside a successful result,
  // as success == false with errors. afterMove handles that form next to the failed call.
  a.changeParent = [batch](const std::string& target, const std::string& uuid, bool release) {
    return batch->batchChangeParent(TraceContext::create(), target, {uuid}, release);
  };
  a.createSuccessor = [tasks](const std::string& predecessor) {
    NewTask t;
    t.title = "新任务";
    t.predecessorUUID = predecessor;
    return tasks->createTask(TraceContext::create(), t);
  };
  a.singleLineJson = [history](const std::string& uuid, bool deep) {
    return history->exportTaskAsSingleLineJSON(uuid, deep);
  };
  a.logOperation = [c](TaskOp op, const std::string& uuid, const std::string& label) {
    return TaskOperationLogger::log(*c, TraceContext::create(), label, {}, op, uuid);
  };
  // Only the zip's path is passed on from the export result; a failed export stays a failure
  // through map.
  a.exportZip = [history](const std::string& uuid, bool deep, const std::string& dir) {
    return history->exportTasksToZip(deep, dir, {uuid}).map([](const TaskExportZip& z) {
      return Result<std::string>(z.filePath);
    });
  };
  a.uploadFile = [upload](const std::string& path) { return upload->uploadCosFile(path); };
  return a;
}

// routeTask_ is copied from the parameter before task_ moves it away. Members are initialised in
// the order the class declares them, so routeTask_ must stay declared ahead of task_, or it would
// copy a moved-from task.
TaskDetailState::TaskDetailState(Task task, TaskDetailApi api, TaskDetailUi ui, Timers& timers,
                                 std::shared_ptr<DrillExitRoute> drillRoute, QObject* parent)
    : QObject(parent),
      routeTask_(task),
      task_(std::move(task)),
      api_(std::move(api)),
      ui_(std::move(ui)),
      timers_(timers),
      drillRoute_(std::move(drillRoute)) {
  ring_ = new CountdownController(timers_, 2000, this);
  // A full ring is what triggers the JSON copy; nobody waits for its future here. The flag keeps a
  // ring that finishes after close() from writing to the clipboard.
  connect(ring_, &CountdownController::finished, this, [this] {
    if (!closed_) (void)onLongPressComplete();
  });
  connect(ring_, &CountdownController::changed, this, &TaskDetailState::changed);
}

// QPointer is cleared only in the QObject destructor, which runs after this body. Until then a
// callback still sees a live pointer, and the flag is what turns it away.
TaskDetailState::~TaskDetailState() { closed_ = true; }

void TaskDetailState::start() {
  freshLog().info("[NAV] task_detail_screen initState taskUUID=" + routeTask_.uuid());
  (void)loadTaskPath();
  (void)startDependenciesLoad();
  (void)loadReferences();
}

// The loading flags are not raised again, so the lists on show stay until the new answers replace
// them.
void TaskDetailState::reload() {
  if (closed_) return;
  (void)loadTaskPath();
  (void)startDependenciesLoad();
  (void)loadReferences();
}

// Can be called more than once. The flag is set before the ring stops, so whatever the ring emits
// while stopping already finds the page closed.
void TaskDetailState::close() {
  if (closed_) return;
  freshLog().info("[NAV] task_detail_screen dispose taskUUID=" + routeTask_.uuid());
  closed_ = true;
  ring_->stop();
}

// Without a sink the text is dropped silently, so a headless state can run the same paths.
void TaskDetailState::notify(const QString& text, NoticeStyle style, std::optional<std::int64_t> durationMs) {
  if (ui_.notice) ui_.notice({text, style, durationMs});
}

// ---- Loads -----------------------------------------------------------------------------------

Future<Unit> TaskDetailState::loadTaskPath() {
  // Two quick calls take 1 and 2. When answer 1 arrives pathSeq_ is already 2, so it changes
  // nothing, but its promise is still resolved for the caller that waits on it.
  const int seq = ++pathSeq_;
  Promise<Unit> done;
  QPointer<TaskDetailState> self(this);
  api_.ancestorPath(routeTask_.uuid()).then([self, seq, done](const Result<std::vector<Task>>& r) {
    if (self && !self->gone() && seq == self->pathSeq_) {
      // A failed load empties the path but leaves task_ as it was. On success the first entry is
      // the task itself, which is why it can replace task_ below.
      self->path_ = r ? *r : std::vector<Task>{};
      self->pathLoading_ = false;
      // The core's copy as it is: an empty tag list there means the user removed them.
      if (!self->path_.empty()) self->task_ = self->path_.front();
      emit self->changed();
    }
    done.resolve({});
  });
  return done.future();
}

// A failure keeps the old list and raises dependenciesFailed_, so a list that could not be loaded
// can be told from an empty one; copyTaskSummary relies on that. The promise is resolved after the
// fields are set, so whoever waits on it reads the new list.
SharedFuture<Unit> TaskDetailState::startDependenciesLoad() {
  const int seq = ++depsSeq_;
  Promise<Unit> done;
  QPointer<TaskDetailState> self(this);
  const std::string uuid = routeTask_.uuid();
  api_.listDependencies(uuid).then([self, seq, done, uuid](const Result<std::vector<DependencyItem>>& r) {
    if (!r) freshLog().error("[DEPS] load failed taskUUID=" + uuid + " error=" + r.error().text());
    if (self && !self->gone() && seq == self->depsSeq_) {
      if (r) {
        self->dependencies_ = *r;
        self->dependenciesFailed_ = false;
        freshLog().info("[DEPS] loaded taskUUID=" + uuid + " count=" + std::to_string(r->size()));
      } else {
        self->dependenciesFailed_ = true;
      }
      self->dependenciesLoading_ = false;
      emit self->changed();
    }
    done.resolve({});
  });
  // Shared because two sides may wait on the same load: the caller, and copyTaskSummary through
  // pendingDependencies_, which holds the newest one.
  SharedFuture<Unit> shared(done.future());
  pendingDependencies_ = shared;
  return shared;
}

// Each direction has its own counter, so starting one does not make the other's answer stale. A
// failed load is only logged and leaves that direction's old list standing. No changed() is
// emitted here; loadReferences does that once both directions have answered.
void TaskDetailState::loadReferenceEdges(bool outgoing, Promise<Unit> done) {
  const int seq = outgoing ? ++refsOutSeq_ : ++refsInSeq_;
  QPointer<TaskDetailState> self(this);
  const std::string uuid = routeTask_.uuid();
  const std::string dir = outgoing ? "out" : "in";
  auto call = outgoing ? api_.listReferences(uuid) : api_.listReferrers(uuid);
  call.then([self, seq, done, uuid, dir, outgoing](const Result<std::vector<ReferenceItem>>& r) {
    if (!r) {
      freshLog().error("[REFS] load failed taskUUID=" + uuid + " direction=" + dir + " error=" + r.error().text());
    } else if (self && !self->gone() && seq == (outgoing ? self->refsOutSeq_ : self->refsInSeq_)) {
      (outgoing ? self->references_ : self->referrers_) = *r;
      freshLog().info("[REFS] loaded taskUUID=" + uuid + " direction=" + dir + " count=" + std::to_string(r->size()));
    }
    done.resolve({});
  });
}

Future<Unit> TaskDetailState::loadReferences() {
  Promise<Unit> out, in, done;
  loadReferenceEdges(true, out);
  loadReferenceEdges(false, in);
  QPointer<TaskDetailState> self(this);
  // The waits are chained, outgoing first and then incoming, though both requests are already
  // running. Whichever answers first, the loading flag falls only after both have, and a failure
  // counts as an answer.
  out.future().then([self, in, done](const Result<Unit>&) {
    Future<Unit> second = in.future();
    second.then([self, done](const Result<Unit>&) {
      if (self && !self->gone()) {
        self->referencesLoading_ = false;
        emit self->changed();
      }
      done.resolve({});
    });
  });
  return done.future();
}

// ---- Dependencies ----------------------------------------------------------------------------

Future<Unit> TaskDetailState::addDependency(const std::string& direction) {
  NavTracking::tap(NavControls::taskDetailAddDependency);
  // The picker is told to leave out the task itself and everything already linked in either
  // direction, which rules out self-links and repeats at the choice.
  std::vector<std::string> excluded{task_.uuid()};
  for (const auto& d : dependencies_) excluded.push_back(d.taskUuid);
  Promise<Unit> done;
  QPointer<TaskDetailState> self(this);
  ui_.pickDependency(direction, excluded).then([self, done, direction](const Result<std::optional<Task>>& picked) {
    // A failed picker and one closed without a choice end alike: nothing is written and no notice
    // appears.
    if (!self || self->gone() || !picked || !*picked) {
      done.resolve({});
      return;
    }
    // The direction decides which of the two tasks depends on the other; from here on only the
    // resolved pair is used and the direction serves the log.
    const DependencyEndpoints ends =
        resolveDependencyEndpoints(self->routeTask_.uuid(), direction, (*picked)->uuid());
    auto action = [self, ends]() -> Future<Unit> { return self->api_.addDependency(ends.taskUuid, ends.dependsOn); };
    Future<Unit> run = self->ui_.statusOp ? self->ui_.statusOp("已添加依赖", action) : action();
    run.then([self, done, ends, direction](const Result<Unit>& r) {
      if (!r) {
        freshLog().error("[DEPS] add failed direction=" + direction + " error=" + r.error().text());
        if (self && !self->gone()) self->notify(qtext(userText(r.error())), NoticeStyle::error);
        done.resolve({});
        return;
      }
      freshLog().info("[DEPS] added taskUUID=" + ends.taskUuid + " dependsOn=" + ends.dependsOn +
                      " direction=" + direction);
      // The dependency is already written at this point. A closed page only skips the reload.
      if (!self || self->gone()) {
        done.resolve({});
        return;
      }
      // The result resolves after the reload, so a caller that waits for the action sees the new
      // list.
      self->startDependenciesLoad().then([done](const Result<Unit>&) { done.resolve({}); });
    });
  });
  return done.future();
}

// The stored edge reads "taskUuid depends on dependsOn", and the page's task can be at either end.
// On the page of A with item B, an up item removes the pair (A, B), any other item the pair (B,
// A).
Future<Unit> TaskDetailState::removeDependency(const DependencyItem& item) {
  NavTracking::tap(NavControls::taskDetailDeleteDependency);
  const std::string self_uuid = routeTask_.uuid();
  const std::string taskUuid = item.isUp() ? self_uuid : item.taskUuid;
  const std::string dependsOn = item.isUp() ? item.taskUuid : self_uuid;
  Promise<Unit> done;
  QPointer<TaskDetailState> self(this);
  auto action = [self, taskUuid, dependsOn]() -> Future<Unit> {
    // The status wrapper decides when the action runs, and the page may be destroyed by then. The
    // action then fails with a state error instead of reaching for api_.
    if (!self) return Future<Unit>::done(fail(CoreError::state("page closed")));
    return self->api_.removeDependency(taskUuid, dependsOn);
  };
  Future<Unit> run = ui_.statusOp ? ui_.statusOp("已删除依赖", action) : action();
  run.then([self, done, taskUuid, dependsOn](const Result<Unit>& r) {
    if (!r) {
      freshLog().error("[DEPS] remove failed error=" + r.error().text());
      // The wrapper is set up not to report failures, so the error notice has to come from here.
      if (self && !self->gone()) self->notify(qtext(userText(r.error())), NoticeStyle::error);
      done.resolve({});
      return;
    }
    freshLog().info("[DEPS] removed taskUUID=" + taskUuid + " dependsOn=" + dependsOn);
    if (!self || self->gone()) {
      done.resolve({});
      return;
    }
    self->startDependenciesLoad().then([done](const Result<Unit>&) { done.resolve({}); });
  });
  return done.future();
}

// Opening needs a whole Task, so it is fetched by uuid first. A failed fetch or a task that no
// longer exists leaves a log line and no notice.
Future<Unit> TaskDetailState::openPeerTask(const std::string& uuid, const std::string& source) {
  Promise<Unit> done;
  QPointer<TaskDetailState> self(this);
  api_.getTask(uuid).then([self, done, uuid, source](const Result<std::optional<Task>>& r) {
    if (r && *r && self && !self->gone()) {
      if (self->ui_.openTask) self->ui_.openTask(**r);
    } else {
      freshLog().error("[DEPS] open peer failed source=" + source + " taskUUID=" + uuid);
    }
    done.resolve({});
  });
  return done.future();
}

// ---- Sharing and copying ---------------------------------------------------------------------

void TaskDetailState::logOperation(TaskOp op) {
  if (!api_.logOperation) return;
  QPointer<TaskDetailState> self(this);
  api_.logOperation(op, task_.uuid(), task_.displayIdLabel()).then([self](const Result<Unit>& r) {
    if (r && self && !self->gone() && self->reloadChangeLog) self->reloadChangeLog();
  });
}

Future<Unit> TaskDetailState::copyTaskSummary() {
  Promise<Unit> done;
  QPointer<TaskDetailState> self(this);
  // Holds the whole copy step, because it runs either at once or after a dependency load that is
  // still under way. It reads the state when it runs, not when the user asked.
  auto copy = [self, done](const Result<Unit>&) {
    if (!self || self->gone()) {
      done.resolve({});
      return;
    }
    std::vector<AncestorInfo> ancestors;
    // Starts at 1 because entry 0 is the task itself: a path of three entries gives two ancestors,
    // and a path that is empty or holds only the task gives none. An ancestor without a display id
    // goes in as 0.
    for (std::size_t i = 1; i < self->path_.size(); ++i) {
      AncestorInfo a;
      a.displayId = self->path_[i].displayId().value_or(0);
      a.title = self->path_[i].title();
      ancestors.push_back(std::move(a));
    }
    // No value means the dependencies are unknown because the last load failed; an empty list
    // means there are none. The text builder receives the two cases apart.
    std::optional<std::vector<DependencyItem>> deps;
    if (!self->dependenciesFailed_) deps = self->dependencies_;
    const std::string text = buildTaskCopyText(ancestors, deps, self->task_, [](const std::string& stored) {
      return mentionToPlainText(QString::fromStdString(stored)).toStdString();
    });
    // A missing clipboard function counts as a failed copy, so the user gets the failure notice
    // and no operation is logged.
    const bool copied = self->ui_.setClipboard && self->ui_.setClipboard(qtext(text));
    if (copied) {
      self->notify(QStringLiteral("任务已复制"), NoticeStyle::plain, 1000);
      self->logOperation(TaskOp::copyText);
    } else {
      self->notify(QStringLiteral("复制失败"), NoticeStyle::plain, 1000);
    }
    done.resolve({});
  };
  // Copying during a load would put an outdated or still empty list into the text, so the copy
  // waits for the newest load to answer.
  if (pendingDependencies_ && !pendingDependencies_->ready()) {
    pendingDependencies_->then(copy);
  } else {
    copy(Unit{});
  }
  return done.future();
}

// A ring that is running or already full ignores another press, so one hold cannot start two
// countdowns.
void TaskDetailState::startLongPress() {
  if (ring_->running() || ring_->completed()) return;
  copyHoldActive_ = true;
  ring_->forward();
  emit changed();
}

// Does nothing on an idle ring, so a release after the copy has already fired causes no extra
// redraw.
void TaskDetailState::cancelLongPress() {
  if (!ring_->running() && !ring_->completed()) return;
  ring_->stop();
  ring_->reset();
  copyHoldActive_ = false;
  emit changed();
}

Future<Unit> TaskDetailState::onLongPressComplete() {
  copyHoldActive_ = false;
  // The ring goes back before the JSON is requested, so the next hold does not have to wait for
  // the export.
  ring_->reset();
  emit changed();
  Promise<Unit> done;
  QPointer<TaskDetailState> self(this);
  const bool deep = ui_.deepRefs && ui_.deepRefs();
  api_.singleLineJson(task_.uuid(), deep).then([self, done](const Result<std::string>& r) {
    if (!self || self->gone()) {
      done.resolve({});
      return;
    }
    const bool copied = r && self->ui_.setClipboard && self->ui_.setClipboard(qtext(*r));
    if (copied) {
      self->notify(QStringLiteral("已复制为单行Json"), NoticeStyle::plain, 1000);
      self->logOperation(TaskOp::copyJson);
    } else {
      self->notify(QStringLiteral("复制失败"), NoticeStyle::plain, 1000);
    }
    done.resolve({});
  });
  return done.future();
}

// sharing_ lets one share run at a time; a second tap gets a finished future and is not tracked.
// The flag falls on success and failure alike, or the button would stay blocked.
Future<Unit> TaskDetailState::shareTask() {
  if (sharing_) return Future<Unit>::done(Unit{});
  NavTracking::tap(NavControls::taskDetailShareTask);
  sharing_ = true;
  emit changed();
  Promise<Unit> done;
  QPointer<TaskDetailState> self(this);
  const bool deep = ui_.deepRefs && ui_.deepRefs();
  ui_.shareTasks(task_.uuid(), deep).then([self, done](const Result<BatchShareResult>& r) {
    if (self && !self->gone()) {
      // Only a share in which nothing was exported and something failed counts as failed. With 0
      // exported and 2 failed the first error is shown; with 1 exported and 1 failed the share is
      // logged like a full one, without a notice.
      if (!r) {
        self->notify(QStringLiteral("分享失败: ") + qtext(userText(r.error())));
      } else if (r->exported == 0 && r->failed > 0) {
        self->notify(QStringLiteral("分享失败: ") + (r->errors.empty() ? QString() : qtext(r->errors.front())));
      } else {
        self->logOperation(TaskOp::share);
      }
      self->sharing_ = false;
      emit self->changed();
    }
    done.resolve({});
  });
  return done.future();
}

// The package goes into a folder only this user can read, and both go once the upload ends.
Future<std::string> TaskDetailState::uploadPackage() {
  // Both callbacks below hold the folder, which keeps it in place until the upload has read the
  // zip. Each ending removes it before settling the result.
  auto dir = makePrivateFolder();
  if (!dir) return Future<std::string>::done(fail(CoreError::io("temporary folder unavailable")));
  const bool deep = ui_.deepRefs && ui_.deepRefs();
  // Copied out of api_ so that the upload can still start if the page is destroyed while the zip
  // is being written.
  auto upload = api_.uploadFile;
  Promise<std::string> out;
  api_.exportZip(task_.uuid(), deep, dir->path().toStdString()).then([dir, upload, out](const Result<std::string>& zip) {
    if (!zip) {
      dir->remove();
      out.settle(fail(zip.error()));
      return;
    }
    QFile::setPermissions(QString::fromStdString(*zip), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    upload(*zip).then([dir, out](const Result<std::string>& key) {
      dir->remove();
      // Passes on the object key or the upload's error unchanged.
      out.settle(key);
    });
  });
  return out.future();
}

Future<Unit> TaskDetailState::onShareLongPressComplete() {
  NavTracking::tap(NavControls::taskDetailExportPack);
  if (gone() || !ui_.uploadDialog) return Future<Unit>::done(Unit{});
  Promise<Unit> done;
  QPointer<TaskDetailState> self(this);
  // The dialog receives a function rather than a running upload, and each call of it exports anew
  // into a folder of its own. If the page is destroyed before the call, the function answers with
  // an error.
  ui_.uploadDialog([self]() -> Future<std::string> {
    if (!self) return Future<std::string>::done(fail(CoreError::state("page closed")));
    return self->uploadPackage();
  }).then([self, done](const Result<std::optional<std::string>>& key) {
    // An empty answer means that no upload succeeded, so no operation is logged.
    if (key && *key && self && !self->gone()) self->logOperation(TaskOp::shareCos);
    done.resolve({});
  });
  return done.future();
}

// Three steps follow one another: measure the layout without the description, render with what
// room is left, then open the share sheet. generatingImage_ blocks a second run until the last
// step has answered or one of them has failed.
Future<Unit> TaskDetailState::shareImage() {
  if (generatingImage_) return Future<Unit>::done(Unit{});
  NavTracking::tap(NavControls::taskDetailShareImage);
  generatingImage_ = true;
  emit changed();
  const QSize page = ui_.pageSize ? ui_.pageSize() : QSize(800, 800);
  Promise<Unit> done;
  QPointer<TaskDetailState> self(this);
  // Shared by all three steps, so each failure writes the log, tells the user, lowers the flag and
  // resolves the promise in the same way.
  auto failed = [self, done](const std::string& why) {
    freshLog().error("[ShareImage] detail failed: " + why + " stack=");
    if (self && !self->gone()) {
      self->notify(QStringLiteral("生成图片失败，请重试"));
      self->generatingImage_ = false;
      emit self->changed();
    }
    done.resolve({});
  };
  ui_.measureShareImage().then([self, done, failed, page](const Result<int>& frame) {
    if (!self || self->gone()) {
      done.resolve({});
      return;
    }
    if (!frame) {
      failed(frame.error().text());
      return;
    }
    // The picture may be up to two page heights tall, and the description gets what the rest
    // leaves. With a page height of 800 the limit is 1600: a measured 1500 leaves 100 as the
    // budget, 1540 leaves 60 and still shows it, 1560 leaves 40 and drops the description.
    const int maxH = 2 * page.height();
    const int remaining = maxH - *frame;
    const bool showDesc = remaining >= 60;
    freshLog().info("[ShareImage] detail budget maxH=" + std::to_string(maxH) + " chromeH=" + std::to_string(*frame) +
                    " remaining=" + std::to_string(remaining) + " showDesc=" + (showDesc ? "true" : "false"));
    const std::optional<int> budget = showDesc ? std::optional<int>(remaining) : std::nullopt;
    self->ui_.renderShareImage(budget).then([self, done, failed, showDesc, page](const Result<SharePng>& png) {
      if (!self || self->gone()) {
        done.resolve({});
        return;
      }
      if (!png) {
        failed(png.error().text());
        return;
      }
      freshLog().info("[ShareImage] detail render width=" + std::to_string(page.width()) +
                      " dpr=" + std::to_string(png->pixelRatio) + " out=" + std::to_string(png->outWidth) + "x" +
                      std::to_string(png->outHeight) + " bytes=" + std::to_string(png->bytes.size()));
      self->ui_.sharePng(png->bytes).then([self, done, failed, showDesc](const Result<bool>& opened) {
        if (!opened) {
          failed(opened.error().text());
          return;
        }
        if (self && !self->gone()) {
          // A sheet that answers false is no error result: the user sees the same text, but it is
          // logged below as ok=false and not through failed().
          if (*opened) {
            self->logOperation(TaskOp::shareImage);
          } else {
            self->notify(QStringLiteral("生成图片失败，请重试"), NoticeStyle::plain, 4000);
          }
        }
        freshLog().info(std::string("[ShareImage] detail done showDesc=") + (showDesc ? "true" : "false") +
                        " ok=" + (*opened ? "true" : "false"));
        // Checked again, because the notice and the log call above run code from outside this
        // class, which may have closed the page.
        if (self && !self->gone()) {
          self->generatingImage_ = false;
          emit self->changed();
        }
        done.resolve({});
      });
    });
  });
  return done.future();
}

// ---- Moving and successors -------------------------------------------------------------------

Future<Unit> TaskDetailState::onMoveTask() {
  NavTracking::tap(NavControls::taskDetailMoveTask);
  Promise<Unit> done;
  QPointer<TaskDetailState> self(this);
  // The picker gets the task itself to leave out, and the root's uuid.
  ui_.pickMoveTarget(task_.uuid(), task_.rootTaskUuid()).then([self, done](const Result<std::optional<Task>>& picked) {
    if (!self || self->gone() || !picked || !*picked) {
      done.resolve({});
      return;
    }
    const Task target = **picked;
    std::function<void()> closeSpinner = self->ui_.showBlocking ? self->ui_.showBlocking() : std::function<void()>();
    // The first attempt does not release dependencies. Only after the user confirms in the
    // promotion dialog does retryMove send the same move with true.
    self->api_.changeParent(target.uuid(), self->task_.uuid(), false)
        .then([self, done, target, closeSpinner](const Result<BatchChangeParentResult>& r) {
          if (!self || self->gone()) {
            done.resolve({});
            return;
          }
          if (closeSpinner) closeSpinner();
          self->afterMove(target, r, false);
          done.resolve({});
        });
  });
  return done.future();
}

// Passes retried = true to afterMove, so a second dependency error is shown as plain text instead
// of opening the dialog again; that bounds a move to two attempts.
void TaskDetailState::retryMove(const Task& target) {
  QPointer<TaskDetailState> self(this);
  api_.changeParent(target.uuid(), task_.uuid(), true).then([self, target](const Result<BatchChangeParentResult>& r) {
    if (self && !self->gone()) self->afterMove(target, r, true);
  });
}

// A move can fail in two ways: the call itself fails, or it answers with success == false and a
// list of errors. Both go the same way: a dependency error on the first attempt opens the
// promotion dialog if there is one, anything else becomes an error notice.
void TaskDetailState::afterMove(const Task& target, const Result<BatchChangeParentResult>& r, bool retried) {
  QPointer<TaskDetailState> self(this);
  const QString title = qtext(target.title());
  if (!r) {
    const std::string text = r.error().text();
    if (!retried && isDependencyPromotionError(text) && ui_.promotion) {
      ui_.promotion(QStringLiteral("移动"), title, target.uuid())
          .then([self, target, text](const Result<DependencyPromotionOutcome>& o) {
            // A dialog that fails ends the move quietly, as a cancelled one does; the task stays
            // where it was.
            if (!self || self->gone() || !o) return;
            switch (*o) {
              case DependencyPromotionOutcome::listFailed:
                self->notify(QStringLiteral("移动失败: ") + qtext(dependencyPromotionUserMessage(text)),
                             NoticeStyle::error);
                break;
              case DependencyPromotionOutcome::cancelled: break;
              case DependencyPromotionOutcome::confirmed: self->retryMove(target); break;
            }
          });
      return;
    }
    notify(QStringLiteral("移动失败: ") + qtext(text), NoticeStyle::error);
    return;
  }
  if (r->success) {
    notify(QStringLiteral("已移动任务"), NoticeStyle::success);
    // The page closes after a move and reports true as its result.
    if (ui_.closePage) ui_.closePage(true);
    return;
  }
  // This form joined by spaces serves only to recognise a dependency error anywhere in the list.
  // The user sees the errors one to a line, built by the function below.
  const std::string all = joined(r->errors, " ");
  // With clean set, each error is first turned into its user wording; without it the texts are
  // shown as they came.
  auto lines = [](const std::vector<std::string>& errors, bool clean) {
    std::vector<std::string> out;
    for (const auto& e : errors) out.push_back(clean ? dependencyPromotionUserMessage(e) : e);
    return qtext(joined(out, "\n"));
  };
  if (!retried && isDependencyPromotionError(all) && ui_.promotion) {
    // Copied because r belongs to the callback that is running now, while the dialog answers
    // later.
    const std::vector<std::string> errors = r->errors;
    ui_.promotion(QStringLiteral("移动"), title, target.uuid())
        .then([self, target, errors, lines](const Result<DependencyPromotionOutcome>& o) {
          if (!self || self->gone() || !o) return;
          switch (*o) {
            case DependencyPromotionOutcome::listFailed: self->notify(lines(errors, true), NoticeStyle::error); break;
            case DependencyPromotionOutcome::cancelled: break;
            case DependencyPromotionOutcome::confirmed: self->retryMove(target); break;
          }
        });
    return;
  }
  notify(lines(r->errors, false), NoticeStyle::error);
}

// One creation at a time: a second tap while the first runs could otherwise create two successors.
Future<Unit> TaskDetailState::createSuccessor() {
  NavTracking::tap(NavControls::taskDetailNewSuccessor);
  if (creatingSuccessor_) return Future<Unit>::done(Unit{});
  creatingSuccessor_ = true;
  emit changed();
  // Taken now: the edit screen opens even when this page has gone meanwhile.
  auto openEdit = ui_.openEditTask;
  auto notice = ui_.notice;
  Promise<Unit> done;
  QPointer<TaskDetailState> self(this);
  api_.createSuccessor(task_.uuid()).then([self, done, openEdit, notice](const Result<Task>& r) {
    if (r) {
      if (openEdit) openEdit(*r);
    } else if (notice) {
      notice({QStringLiteral("创建后置任务失败：") + qtext(userText(r.error())), NoticeStyle::plain, {}});
    }
    if (self) {
      self->creatingSuccessor_ = false;
      emit self->changed();
    }
    done.resolve({});
  });
  return done.future();
}

// ---- Path card and page ----------------------------------------------------------------------

void TaskDetailState::drillInto(int index) {
  // An index outside the path is ignored, as it may come from a card drawn before a failed load
  // emptied the path.
  if (drillRunning_ || index < 0 || index >= static_cast<int>(path_.size())) return;
  TabFilterRequest request;
  request.parentUUID = path_[static_cast<std::size_t>(index)].uuid();
  // The chain runs from the swiped card to the end of the path. With three entries and index 1 it
  // holds entries 1 and 2, and entry 1 is also the parent to filter by.
  for (std::size_t i = static_cast<std::size_t>(index); i < path_.size(); ++i) {
    request.ancestorChain.push_back(path_[i]);
  }
  QPointer<TaskDetailState> self(this);
  if (ui_.goToTasksTab) {
    // The tab receives the exit as a function and chooses when to play it. If the page is
    // destroyed by then, it gets a finished future and need not wait.
    ui_.goToTasksTab(request, [self]() -> Future<Unit> {
      if (!self) return Future<Unit>::done(Unit{});
      return self->playDrillExit();
    });
  }
}

// drillRunning_ is not lowered again: the page closes as part of the exit, so one exit is all it
// plays.
Future<Unit> TaskDetailState::playDrillExit() {
  if (drillRunning_) return Future<Unit>::done(Unit{});
  drillRunning_ = true;
  emit changed();
  if (drillRoute_) {
    // The route has to be told before closePage pops it, so that it can leave in the drill manner.
    drillRoute_->beginDrillExit();
  } else {
    freshLog().error("[R2] drill exit: route 不是 DrillExitRoute，退化为系统反向转场");
  }
  // The slide plays over a grab of the page, so it outlives the popped page.
  Future<Unit> slide = ui_.slideOut && drillRoute_ ? ui_.slideOut() : Future<Unit>::done(Unit{});
  // Closes right after the slide has started, not when it ends. The returned future is the
  // slide's, so the caller can wait for the movement although the page is already on its way out.
  if (ui_.closePage) ui_.closePage(true);
  return slide;
}

void TaskDetailState::toggleQuickComment() {
  quickComment_ = !quickComment_;
  emit changed();
}

void TaskDetailState::quickCommentSent() {
  quickComment_ = false;
  emit changed();
  if (reloadComments) reloadComments();
}

void TaskDetailState::setShareHold(bool active, CountdownController* countdown) {
  shareHoldActive_ = active;
  // Borrowed, not owned: the pointer is dropped as soon as the hold ends, so the view does not
  // keep following a countdown that belongs to another widget.
  shareCountdown_ = active ? countdown : nullptr;
  emit changed();
}

// Changes only the copy held here and sends nothing to the core; routeTask_ keeps its text. The
// next successful path load replaces task_ and with it this description.
void TaskDetailState::setDescription(const QString& text) {
  if (closed_) return;
  TaskChanges c;
  c.description = text.toStdString();
  task_ = task_.copyWith(c);
  emit changed();
}

// A successor sits beside the task under the same parent, so the entry is disabled for a task with
// subtasks or without a parent. It stays in the menu with the reason, and subtasks are named first
// when both apply. An empty parent uuid counts as no parent.
std::vector<DetailMenuEntry> TaskDetailState::menuEntries() const {
  std::vector<DetailMenuEntry> out;
  DetailMenuEntry successor{"create_successor", QStringLiteral("新建后置任务"), true, {}};
  if (task_.childrenCount() > 0) {
    successor.enabled = false;
    successor.reason = QStringLiteral("当前任务有子任务，不能新建后置任务");
  } else if (!task_.parentTaskUuid() || task_.parentTaskUuid()->empty()) {
    successor.enabled = false;
    successor.reason = QStringLiteral("没有可并列的父任务");
  }
  out.push_back(successor);
  out.push_back({"share_image", QStringLiteral("分享图片"), true, {}});
  // Without a devMode function the entry is left out, as it is when the function answers false.
  if (ui_.devMode && ui_.devMode()) out.push_back({"archive", QStringLiteral("归档"), true, {}});
  return out;
}

// The live section may have no number yet, in which case the count stored in the task is used. A
// live 0 is a real answer and is returned as it is.
int TaskDetailState::commentCount() const {
  if (liveCommentCount) {
    if (auto n = liveCommentCount()) return *n;
  }
  return static_cast<int>(task_.commentCount());
}

}  // namespace vostrel::app
