// The restore page, its dialogs and the renumber sheet, over scripted answers of the core.
#include <QDialog>
#include <QWidget>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/screens/sync/data_usage.h"
#include "app/screens/sync/renumber_sheet.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"
#include "app/screens/sync/restore.h"
#include "tools/ui_gallery/gallery.h"

namespace vostrel::gallery {

using namespace vostrel::app;

namespace {

// Being static, the timers outlive the screens that are handed them.
app::QtTimers& shotTimers() {
  static app::QtTimers timers;
  return timers;
}

// Gives the same settled answer on each call. The result may be a value or a failure, as the
// rollback scripts show.
template <class T>
std::function<Future<T>()> answering(Result<T> r) {
  return [r] { return Future<T>::done(r); };
}
// Nobody settles this promise, so a step that awaits it stays under way and the page can be
// pictured in the middle of its work.
template <class T>
std::function<Future<T>()> silent() {
  return [] { return Promise<T>().future(); };
}

// The counts differ from one another, so a number in a picture leads back to one field.
// sourceTasks matches the tasksCount of 186 in pageOn.
ImportReport estimateOf() {
  ImportReport e;
  e.sourceTasks = 186;
  e.restored = 152;
  e.newUpload = 9;
  e.revived = 4;
  e.softDeleted = 12;
  e.deletedAfterBackup = 3;
  e.childRowsToDelete = 27;
  e.tagsToDelete = 2;
  e.localPendingAtRisk = 5;
  e.orphansRepaired = 1;
  return e;
}

// want and got are optional because a row may lack a number: a2 wants 7 and has none. In a3 the
// backup number can't be used, and its blocker names the same #4 that want holds.
RenumberMismatch row(std::string uuid, std::string title, std::string reason, std::optional<std::int64_t> want,
                     std::optional<std::int64_t> got, bool canUseBackup = true, std::string blocker = {}) {
  RenumberMismatch m;
  m.uuid = std::move(uuid);
  m.title = std::move(title);
  m.reason = std::move(reason);
  m.want = want;
  m.got = got;
  m.canUseBackup = canUseBackup;
  m.blocker = std::move(blocker);
  return m;
}

std::vector<RenumberMismatch> mixedRows() {
  return {row("a1", "整理季度报表", "number_differs", 12, 31), row("a2", "联系供应商确认交期", "no_number", 7, std::nullopt),
          row("a3", "更新项目看板", "number_differs", 4, 19, false, "#4 已被「准备周会材料」占用"),
          row("a4", "检查服务器告警", "not_alive", 9, 22), row("a5", "出差报销", "offline_minted", 15, 40)};
}

// The page as the script leaves it; `drive` taps through it after it opened.
struct PageScript {
  RestoreSyncOps ops;
  std::function<void(RestoreSyncState&)> drive;
  RestoreRollbackInfo undo;
};

// Fills operations the script left empty, so a shot names only what differs. apply and rollback
// aren't filled: a script whose drive starts a restore or an undo must bring them.
std::unique_ptr<QWidget> pageOn(PageScript s) {
  if (!s.ops.estimate) s.ops.estimate = [](const std::string&, const std::string&) {
    return Future<ImportReport>::done(estimateOf());
  };
  if (!s.ops.rollbackInfo) s.ops.rollbackInfo = answering<RestoreRollbackInfo>(s.undo);
  if (!s.ops.progress) s.ops.progress = silent<ImportProgress>();
  if (!s.ops.pause) s.ops.pause = silent<ImportProgress>();
  if (!s.ops.syncRound) s.ops.syncRound = silent<SyncRunSummary>();
  if (!s.ops.resolve) s.ops.resolve = [](const std::vector<RenumberResolution>&, bool) {
    return Promise<RenumberResolveResult>().future();
  };
  RestoreSyncUi ui;
  // Both questions are answered yes at once, so a tap in drive goes on to the scripted operation
  // without a dialog.
  ui.confirmRestore = [](const std::vector<RestoreLine>&, const std::string&) { return Future<bool>::done(true); };
  ui.confirmUndo = [](const std::vector<RestoreLine>&) { return Future<bool>::done(true); };
  ui.openSheet = [](auto, auto, auto) { return Future<Unit>::done(Unit{}); };
  ui.close = [](bool) {};
  DbInspection in;
  in.valid = true;
  // 3.2 MiB.
  in.fileSizeBytes = 3'355'443;
  in.tasksCount = 186;
  auto page = std::make_unique<RestoreSyncScreen>(
      RestoreSyncState::Params{"/home/me/备份/vostrel-2026-12-01.db", "vostrel-2026-12-01.db", in, 3'600'000},
      std::move(s.ops), shotTimers(), std::move(ui));
  // The operations were moved out of s above, but drive is a member of its own and still intact.
  if (s.drive) s.drive(page->state());
  page->resize(kWindow);
  return page;
}

std::function<Future<ImportReport>(const std::string&, const std::string&)> applying(Result<ImportReport> r) {
  return [r](const std::string&, const std::string&) { return Future<ImportReport>::done(r); };
}

// The builder keeps its own script and hands pageOn a copy on each call, since pageOn moves the
// operations out of what it gets.
Shot pageShot(const char* name, PageScript s) {
  return Shot{QString("restore-") + name, [s] { return pageOn(s); }};
}

std::unique_ptr<QWidget> dialogOn(const QString& title, const std::vector<RestoreLine>& lines, const QString& ok) {
  auto* host = new QWidget;
  QDialog* d = restoreDialog(host, title, lines, ok, "restore-confirm-cancel", "restore-confirm-ok");
  // A parent deletes its children, so the dialog is detached before the host goes; in the other
  // order the returned pointer would dangle.
  d->setParent(nullptr);
  delete host;
  d->adjustSize();
  return std::unique_ptr<QWidget>(d);
}

// What the list's delegate paints, for the glyph check.
QStringList paintedRows(const std::vector<RenumberMismatch>& rows) {
  // The texts come from the state class that the sheet itself uses, so the list follows its
  // wording. The callbacks may be empty, as nothing is submitted here.
  RenumberSheetState st(rows, {}, {}, {});
  QStringList out;
  for (size_t i = 0; i < rows.size(); ++i) {
    const RenumberRowView v = st.rowView(i);
    out << QString::fromStdString(v.title + v.detail + v.backup.label + v.current.label + v.blocker.value_or(""));
  }
  return out;
}

// drive runs while the unique_ptr still holds the sheet; release then passes it to inSheet, which
// takes a raw pointer and returns the host window. An empty drive leaves the sheet as it opens.
std::unique_ptr<QWidget> sheetOn(std::vector<RenumberMismatch> rows, std::function<void(RenumberSheetState&)> drive,
                                 RenumberSheetState::Resolver resolve) {
  auto sheet = std::make_unique<RenumberSheet>(std::move(rows), std::move(resolve), [](const RenumberResolveResult&) {},
                                               [](std::optional<RenumberResolveResult>) {});
  if (drive) drive(sheet->state());
  return inSheet(sheet.release());
}

}  // namespace

std::vector<Shot> restoreShots() {
  ImportReport mismatches;
  mismatches.state = "renumbering";
  mismatches.renumberMismatches = mixedRows();
  // Has to equal the number of rows in mixedRows, which is five.
  mismatches.renumberMismatch = 5;
  mismatches.pushed = 161;
  ImportReport compacted = estimateOf();
  compacted.state = "done";
  compacted.tombstonesCleared = 3;
  // 46 MiB and 48 MiB.
  compacted.compact = CompactReport{48'234'496, 50'331'648};
  // Copied after compacted is filled, so it keeps tombstonesCleared at 3 and loses only the
  // compact part.
  ImportReport localOnly = compacted;
  localOnly.localOnly = true;
  localOnly.compact.reset();
  // The same renumbering state as mismatches, but with no rows to settle.
  ImportReport finish;
  finish.state = "renumbering";
  finish.pushed = 161;
  // A finished restore with stillPending at 3, which the round_skipped script starts from.
  ImportReport pending = estimateOf();
  pending.state = "done";
  pending.stillPending = 3;
  RestoreRollbackInfo point;
  point.available = true;
  point.finishedMs = 1'765'000'000'000;
  point.insertedTasks = 9;
  point.removedChildRows = 27;
  point.insertedTags = 2;
  point.conflicts = 12;
  // Twelve rows, to match conflicts above. Those with i at 0, 3, 6 and 9 carry a JSON text, such
  // as a title ending in 3 for i = 3; the other eight have an empty one, so both forms appear.
  for (int i = 0; i < 12; ++i)
    point.conflictRows.push_back({"task:r" + std::to_string(i), "恢复后被改过",
                                  i % 3 == 0 ? R"({"title":"准备周会材料 )" + std::to_string(i) + R"("})" : ""});
  auto start = [](RestoreSyncState& s) { s.tapPrimary(); };
  std::vector<Shot> shots = {
      pageShot("preview", {.undo = point}),
      pageShot("rejected", {.ops = {.estimate = [](const std::string&, const std::string&) {
                              return Future<ImportReport>::done(fail(CoreError::rpc("计划里有重复的编号", "RESTORE_PLAN_REJECTED")));
                            }}}),
      pageShot("running", {.ops = {.apply = [](const std::string&, const std::string&) {
                             return Promise<ImportReport>().future();
                           }},
                           .drive = start}),
      pageShot("mismatches", {.ops = {.apply = applying(mismatches)}, .drive = start, .undo = point}),
      pageShot("finish_failed", {.ops = {.apply = applying(finish)}, .drive = start, .undo = point}),
      pageShot("done_compacted", {.ops = {.apply = applying(compacted)}, .drive = start, .undo = point}),
      pageShot("local_only", {.ops = {.apply = applying(localOnly)}, .drive = start}),
      pageShot("round_skipped", {.ops = {.apply = applying(pending),
                                         .syncRound = [] { return Future<SyncRunSummary>::done(SyncRunSummary::skippedRound()); }},
                                 .drive = [](RestoreSyncState& s) {
                                   // The first tap applies the restore and leaves 3 changes
                                   // pending; the second is for the sync round, which answers as
                                   // skipped.
                                   s.tapPrimary();
                                   s.tapPrimary();
                                 },
                                 .undo = point}),
      pageShot("report", {.ops = {.rollback = answering<RestoreRollbackReport>(RestoreRollbackReport{
                                      .rolledBackTasks = 9, .removedChildRows = 27, .restoredRows = 152, .pushed = 161,
                                      .noActionRows = 2, .conflicts = 3})},
                          .drive = [](RestoreSyncState& s) { s.tapUndo(); }, .undo = point}),
      pageShot("failed_undo", {.ops = {.apply = applying(compacted),
                                       .rollback = answering<RestoreRollbackReport>(
                                           fail(CoreError::rpc("写回旧值失败：database is locked", "INTERNAL")))},
                               .drive = [](RestoreSyncState& s) {
                                 // The undo needs a restore to take back, so the order of the taps
                                 // matters. apply succeeds and rollback answers with a failure.
                                 s.tapPrimary();
                                 s.tapUndo();
                               },
                               .undo = point}),
  };
  shots.push_back({"restore-confirm", [] {
                     return dialogOn(QStringLiteral("覆盖恢复？"),
                                     restoreConfirmLines(estimateOf(), std::string("估算没能刷新，以上数字是上一次成功估算的结果。")),
                                     QString::fromStdString(restoreConfirmLabel(estimateOf())));
                   }});
  // point is captured by copy, because the builder runs after this function has returned.
  shots.push_back({"restore-undo_dialog", [point] {
                     return dialogOn(QStringLiteral("撤销这次恢复？"), restoreUndoLines(point), QStringLiteral("撤销"));
                   }});
  // never leaves a submit unanswered for the busy picture, while failing answers it with an error.
  // The mixed and unresolvable shots don't submit, so there it only fills the parameter.
  auto never = [](const std::vector<RenumberResolution>&, bool) { return Promise<RenumberResolveResult>().future(); };
  auto failing = [](const std::vector<RenumberResolution>&, bool) {
    return Future<RenumberResolveResult>::done(fail(CoreError::rpc("服务端拒绝了新编号", "RENUMBER_REJECTED")));
  };
  std::vector<RenumberMismatch> onlyStuck = {row("b1", "检查服务器告警", "not_alive", 9, 22),
                                              row("b2", "出差报销", "repair_conflicts", 15, 40)};
  // Taken from the same rows the sheets get; if a sheet's rows change, its list must change with
  // them.
  const QStringList mixed = paintedRows(mixedRows()), stuck = paintedRows(onlyStuck);
  shots.push_back({"renumber_sheet-mixed", [=] { return sheetOn(mixedRows(), {}, never); }, mixed});
  shots.push_back({"renumber_sheet-unresolvable", [=] { return sheetOn(onlyStuck, {}, never); }, stuck});
  shots.push_back({"renumber_sheet-busy", [=] {
                     return sheetOn(mixedRows(), [](RenumberSheetState& s) { s.submit(false); }, never);
                   }, mixed});
  shots.push_back({"renumber_sheet-error", [=] {
                     return sheetOn(mixedRows(), [](RenumberSheetState& s) { s.submit(false); }, failing);
                   }, mixed});
  return shots;
}

}  // namespace vostrel::gallery

namespace vostrel::gallery {

using namespace vostrel::app;

namespace {

// The figures agree with one another, and edits should keep that: pageSize 4096 times pageCount
// 4608 is 18'874'368, the fileBytes (18 MiB), and changeLogs equals the row count of
// task_change_logs. The previews grow as the days shrink, from 15'200 for 30 days to 22'400 for 7,
// and stay below the 24'310 logs in total.
DataUsage fullUsage() {
  DataUsage u;
  u.fileBytes = 18'874'368;
  u.walBytes = 2'097'152;
  u.pageSize = 4096;
  u.pageCount = 4608;
  u.freelistPages = 312;
  u.dbstatOk = true;
  u.tables = {{"tasks", 1860, 3'145'728, 524'288},        {"task_change_logs", 24'310, 9'437'184, 1'048'576},
              {"task_tree", 1860, 262'144, 131'072},       {"task_comments", 412, 393'216, 65'536},
              {"task_tags", 980, 65'536, 32'768},          {"tags", 14, 4096, 0}};
  u.changeLogs = 24'310;
  u.preview30d = 15'200;
  u.preview10d = 20'980;
  u.preview7d = 22'400;
  u.softDeletedTasks = 37;
  u.softDeletedPurgeable = 29;
  u.softDeletedRelatedRows = 412;
  u.syncConfigured = true;
  u.localFileBytes = 5'242'880;
  u.localDbstatOk = true;
  u.localTables = {{"chat_history", 3120, 2'621'440, 262'144}, {"rpc_call_log", 9800, 1'048'576, 0}};
  return u;
}

// Members left empty fall back in usageOn to the full usage, a job status with ok set, and no
// taps.
struct UsageScript {
  std::function<Future<DataUsage>()> load;
  std::function<Future<PurgeJobProgress>(const std::string&)> job;
  std::function<void(DataUsageState&)> drive;
};

// The purge and sync operations stay unanswered, so a script can show no more than their start;
// only load and jobStatus can be scripted.
std::unique_ptr<QWidget> usageOn(UsageScript s) {
  DataUsageOps ops;
  ops.load = s.load ? s.load : [] { return Future<DataUsage>::done(fullUsage()); };
  ops.jobStatus = s.job ? s.job : [](const std::string&) { return Future<PurgeJobProgress>::done(PurgeJobProgress{.ok = true}); };
  ops.purgeChangeLogs = [](std::int64_t) { return Promise<PurgeChangeLogsOutcome>().future(); };
  ops.purgeSoftStart = [] { return Promise<PurgeSoftDeletedOutcome>().future(); };
  ops.clearJobUuid = [] { return Future<Unit>::done(Unit{}); };
  ops.syncRound = [] { return Promise<SyncRunSummary>().future(); };
  DataUsageUi ui;
  ui.showBar = [](const std::string&) {};
  auto page = std::make_unique<DataUsageScreen>(std::move(ops), shotTimers(), std::move(ui));
  if (s.drive) s.drive(page->state());
  page->resize(kWindow);
  return page;
}

std::function<Future<PurgeJobProgress>(const std::string&)> jobAnswering(PurgeJobProgress j) {
  return [j](const std::string&) { return Future<PurgeJobProgress>::done(j); };
}

// Once `child` is there, scrolls the page's list so that it stands in view: the state a picture
// names may lie below the window's fold.
Future<Unit> scrolledTo(QWidget* w, const QString& child) {
  // The child may appear only after the load has answered, hence the polling every 20 ms. A name
  // that matches no widget leaves the future unsettled, as there is no timeout.
  Promise<Unit> p;
  auto* poll = new QTimer(w);
  QObject::connect(poll, &QTimer::timeout, w, [w, poll, p, child] {
    auto* target = w->findChild<QWidget*>(child);
    auto* area = w->findChild<QScrollArea*>();
    if (!target || !area) return;
    poll->stop();
    // Layouts changed since the last event pass may not have placed their widgets yet. The page's
    // layout goes first, as it sizes the scroll area, and then the inner one places the rows;
    // without this, ensureWidgetVisible could scroll by old positions.
    if (w->layout()) w->layout()->activate();
    if (area->widget() && area->widget()->layout()) area->widget()->layout()->activate();
    // Leaves no extra margin sideways and kSpaceL above or below, so the child doesn't stick to
    // the edge.
    area->ensureWidgetVisible(target, 0, theme::kSpaceL);
    p.settle(ok());
  });
  poll->start(20);
  return p.future();
}

}  // namespace

// What the tables' rows paint, for the glyph check.
QStringList paintedTables(const DataUsage& u) {
  // Runs the page's state without a widget. load returns a settled future because view() is read
  // right after construction, with no wait in between.
  DataUsageOps ops;
  ops.load = [u] { return Future<DataUsage>::done(u); };
  ops.jobStatus = [](const std::string&) { return Future<PurgeJobProgress>::done(PurgeJobProgress{.ok = true}); };
  DataUsageState st(std::move(ops), {}, shotTimers());
  QStringList out;
  for (const auto& c : st.view().cards)
    for (const auto& i : c.items)
      if (i.kind == DataUsageItem::Kind::table) out << QString::fromStdString(i.text + i.right);
  return out;
}

std::vector<Shot> dataUsageShots() {
  const QStringList painted = paintedTables(fullUsage());
  // below names the widget to scroll to. When it is empty, ready stays unset and the page isn't
  // scrolled; the days and job shots pass a name.
  auto shot = [painted](const char* name, UsageScript s, QString below = {}) {
    Shot out{QString("data_usage-") + name, [s] { return usageOn(s); }, painted};
    if (!below.isEmpty()) out.ready = [below](QWidget* w) { return scrolledTo(w, below); };
    return out;
  };
  return {
      shot("loading", {.load = [] { return Promise<DataUsage>().future(); }}),
      shot("error", {.load = [] { return Future<DataUsage>::done(fail(CoreError::rpc("database is locked", "INTERNAL"))); }}),
      shot("full", {}),
      shot("days", {.drive = [](DataUsageState& s) { s.tapPurgeLogs(); }}, "data-usage-days-cancel"),
      shot("job_running", {.job = jobAnswering(PurgeJobProgress{.status = 1, .progressDone = 1840, .ok = true})},
           "data-usage-soft"),
      shot("job_failed", {.job = jobAnswering(PurgeJobProgress{.status = 3, .lastError = "附件桶不可写", .ok = true})},
           "data-usage-soft"),
      shot("job_unknown", {.job = jobAnswering(PurgeJobProgress{.ok = false, .errorMessage = "会话已过期"})},
           "data-usage-soft"),
      {"data_usage-result",
       [] {
         // The figures follow fullUsage: 29 is its softDeletedPurgeable, and the file goes from
         // its 18 MiB down to 15 MiB.
         PurgeSoftDeletedOutcome o;
         o.ok = true;
         o.serverDemoted = 29;
         o.serverAttachmentRows = 412;
         o.localPurged = 29;
         o.localRelated = 388;
         o.vacuumOk = true;
         o.beforeBytes = 18'874'368;
         o.afterBytes = 15'728'640;
         // Made without a parent, so the returned unique_ptr is the dialog's sole owner.
         QDialog* d = dataUsageResultDialog(nullptr, "清理软删除数据", softPurgeResultLines(o));
         d->resize(480, 240);
         return std::unique_ptr<QWidget>(d);
       }},
  };
}

}  // namespace vostrel::gallery
