/*
 * Shows how much space the databases take and lets the user purge old change logs or soft-deleted
 * data. DataUsageState holds the figures and the progress of an operation; view() turns them into
 * plain cards and items, and DataUsageScreen rebuilds its widgets from that view on each
 * changed(). Clicks go back into the state, which asks for confirmation, runs a sync round where
 * one is configured, purges and loads the figures again. Work on the core comes in through
 * DataUsageOps and dialogs through DataUsageUi, so the state itself needs no widgets. Late answers
 * check that the state still lives.
 */
#include "app/screens/sync/data_usage.h"
#include "app/support/user_facing_message.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/system_facade.h"
#include "app/nav/nav_tracking.h"
#include "app/support/time_format.h"
#include "app/sync/controller.h"
#include "app/ui/error_line.h"
#include "app/ui/navigator.h"
#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/widgets/confirm_dialogs.h"
#include "app/ui/app_bar.h"
#include "app/ui/content_column.h"

namespace vostrel::app {

namespace {

using Kind = DataUsageItem::Kind;

constexpr const char* kMainPill = "云端同步库";
// redraw() compares a card's pill with this text to pick the pill's colours, so cards of the local
// database must use this constant.
constexpr const char* kLocalPill = "纯本地库";

// Each call makes a new trace context, so log lines that belong together should share one returned
// logger.
BoundLogger usageLog() { return AppLogger::fromContext(TraceContext::create()); }

std::string N(std::int64_t n) { return dataUsageNum(n); }
std::string B(std::int64_t n) { return formatBytes(n); }

}  // namespace

// Puts a comma wherever the number of digits still to come is a multiple of three: 1234567 gets
// one with 6 and one with 3 left, giving 1,234,567.
std::string dataUsageNum(std::int64_t n) {
  const bool negative = n < 0;
  // The magnitude as unsigned, so the smallest value has one too.
  std::uint64_t m = negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  std::string digits = std::to_string(m), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return negative ? "-" + out : out;
}

// A table missing from the map shows under its raw name, so a new table still appears on the page.
std::string dataUsageTableLabel(const std::string& name) {
  static const std::map<std::string, std::string> labels = {
      {"tasks", "任务"},           {"task_change_logs", "变更记录"}, {"task_tree", "任务树几何"},
      {"task_comments", "评论"},   {"task_tags", "任务标签"},        {"tags", "标签"},
      {"tag_tombstones", "标签墓碑"}, {"task_dependencies", "依赖"},  {"task_references", "引用"},
      {"task_drafts", "草稿"},     {"task_emojis", "表情"},          {"settings", "设置"},
      {"navigation_logs", "导航日志"}, {"rpc_call_log", "RPC 日志"}, {"ai_call_log", "AI 调用日志"},
      {"chat_history", "聊天消息"}, {"chat_session", "聊天会话"},    {"cos_upload_logs", "COS 上传日志"},
  };
  auto it = labels.find(name);
  return it == labels.end() ? name : it->second;
}

// Counts the table with its indexes. The sum is 0 when the table is not listed, which
// dataUsagePreviewText() takes as "no size known".
std::int64_t dataUsageLogBytes(const DataUsage& u) {
  std::int64_t sum = 0;
  for (const auto& t : u.tables)
    if (t.name == "task_change_logs") sum += t.bytes + t.indexBytes;
  return sum;
}

std::string dataUsagePreviewText(const DataUsage& u, std::int64_t days) {
  // Any value other than 30 or 10 gets the 7-day count, so a further choice in view() needs its
  // own preview here.
  const std::int64_t count = days == 30 ? u.preview30d : days == 10 ? u.preview10d : u.preview7d;
  const std::int64_t logBytes = dataUsageLogBytes(u);
  // Also keeps the division below from running with zero logs.
  if (u.changeLogs == 0 || logBytes == 0) return "将删除 " + N(count) + " 条";
  // Assumes logs of average size: 1000000 bytes in 2000 logs, of which 500 go, gives 250000 bytes.
  // Computed in double so that the product cannot overflow an integer.
  const double estimate = static_cast<double>(logBytes) * static_cast<double>(count) / static_cast<double>(u.changeLogs);
  return "将删除 " + N(count) + " 条 · 约 " + B(static_cast<std::int64_t>(std::llround(estimate)));
}

std::string dataUsageVacuumLine(bool ok, std::int64_t before, std::int64_t after) {
  if (!ok) return "文件未压缩（数据库忙或空间不足），删除已生效，可稍后重试";
  // A file that grew reports 0 released rather than a negative size.
  return "文件 " + B(before) + " → " + B(after) + "（释放 " + B(after < before ? before - after : 0) + "）";
}

// Tells for each stage what has already been deleted, since the two databases are cleaned one
// after the other. `localRan` matters for the server stage alone and `serverSkipped` for the local
// one; an unknown stage reads as nothing done.
std::string dataUsageFailureLine(const std::string& stage, const std::string& message, bool serverSkipped,
                                 bool localRan) {
  const std::string detail = message.empty() ? "" : "（" + message + "）";
  if (stage == "sync_pending") return "还有未上传的记录，未执行清理" + detail;
  if (stage == "server")
    return (localRan ? "服务端未完成清理，本机已清理" : "服务端未完成清理，本机也未删除") + detail;
  if (stage == "local")
    return "本机删除失败" + detail +
           (serverSkipped ? " —— 未登录同步账号，云端未清理完" : " —— 云端已清理，重试会继续清理本机");
  return "未执行清理" + detail;
}

// A failed run gives its failure line, plus the cloud count if some records went before it
// stopped. A successful one gives three lines: cloud, local and file size.
std::vector<std::string> changeLogsResultLines(const PurgeChangeLogsOutcome& o) {
  if (!o.ok) {
    std::vector<std::string> out{dataUsageFailureLine(o.failedStage, o.errorMessage, o.serverSkipped, false)};
    if (o.serverDeleted > 0) out.push_back("云端已删除 " + N(o.serverDeleted) + " 条");
    return out;
  }
  // A skipped server can still carry a count from an earlier run, so that case gets its own
  // wording instead of claiming that only local data was touched.
  std::string first = !o.serverSkipped       ? "云端删除 " + N(o.serverDeleted) + " 条"
                      : o.serverDeleted < 1 ? "未登录同步账号，仅清理本机"
                                            : "未登录同步账号，仅清理本机（云端此前已删 " + N(o.serverDeleted) + " 条）";
  return {first, "本机删除 " + N(o.localDeleted) + " 条", dataUsageVacuumLine(o.vacuumOk, o.beforeBytes, o.afterBytes)};
}

// The pointer leads into this card's items, so it ends with the card or with a change to the list;
// null when no key matches.
const DataUsageItem* DataUsageCard::find(std::string_view key) const {
  for (const auto& i : items)
    if (i.key == key) return &i;
  return nullptr;
}

const DataUsageCard* DataUsageView::card(std::string_view key) const {
  for (const auto& c : cards)
    if (c.key == key) return &c;
  return nullptr;
}

// Searches the cards in order and gives the first match, so item keys have to be unique across
// cards, which is why local tables carry their own prefix.
const DataUsageItem* DataUsageView::find(std::string_view key) const {
  for (const auto& c : cards)
    if (const auto* i = c.find(key)) return i;
  return nullptr;
}

DataUsageOps DataUsageOps::of(CoreService& core) {
  // The callbacks keep this address, so the core must outlive each copy of the operations.
  CoreService* c = &core;
  DataUsageOps o;
  o.load = [c] { return SystemFacade(*c).dataUsage(TraceContext::create()); };
  o.purgeChangeLogs = [c](std::int64_t days) { return SystemFacade(*c).purgeChangeLogs(TraceContext::create(), days); };
  o.purgeSoftStart = [c] { return SystemFacade(*c).purgeSoftDeletedStart(TraceContext::create()); };
  o.jobStatus = [c](const std::string& uuid) { return SystemFacade(*c).purgeJobStatus(TraceContext::create(), uuid); };
  o.clearJobUuid = [c] { return SystemFacade(*c).clearPurgeJobUuid(TraceContext::create()); };
  o.syncRound = [] {
    // Looked up when a round is asked for, not when the operations are built, so a controller
    // created later is still found.
    if (!SyncController::exists()) return Future<SyncRunSummary>::done(SyncRunSummary::skippedRound());
    return SyncController::instance().runOnce(SyncRoundTrigger::manual);
  };
  return o;
}

// ---- state -------------------------------------------------------------------------------

DataUsageState::DataUsageState(DataUsageOps ops, DataUsageUi ui, Timers& timers, QObject* parent)
    : StateNode(parent), ops_(std::move(ops)), ui_(std::move(ui)), timers_(timers) {
  load();
  resumeJob();
}

DataUsageState::~DataUsageState() = default;

// Applies the change before the signal, because listeners read the state again through view().
// Grouping several fields in one call gives one redraw and no half-changed view.
void DataUsageState::set(const std::function<void()>& change) {
  change();
  emit changed();
}

void DataUsageState::reload() { load(); }

// Unlike reload(), goes back to the spinner first.
void DataUsageState::retryLoad() {
  set([&] { loading_ = true; });
  load();
}

void DataUsageState::load() {
  // An answer counts just while its number is the newest, so a slow early load cannot replace the
  // figures of a later one.
  const std::uint64_t mine = ++loadRequest_;
  QPointer<DataUsageState> self(this);
  ops_.load().then([self, mine](const Result<DataUsage>& r) {
    if (!self || mine != self->loadRequest_) return;
    const BoundLogger log = usageLog();
    if (r) {
      self->set([&] {
        self->usage_ = *r;
        self->loading_ = false;
        self->loadError_.reset();
      });
      log.info("[DataUsage] loaded file=" + std::to_string(r->fileBytes) + " tables=" + std::to_string(r->tables.size()));
      return;
    }
    log.warn("[DataUsage] load failed: " + r.error().text());
    // Read before the change. With figures on the page a failed refresh keeps them and reports in
    // the bar; without them the error takes the whole page.
    const bool had = self->usage_.has_value();
    self->set([&] {
      self->loading_ = false;
      if (!had) self->loadError_ = userText(r.error());
    });
    if (had && self->ui_.showBar) self->ui_.showBar("刷新失败：" + userText(r.error()));
  });
}

void DataUsageState::tapPurgeLogs() {
  // The same condition view() uses to enable the button, checked again here: logs that are not
  // uploaded yet block a purge.
  if (!usage_ || usage_->changeLogsPending != 0 || usage_->changeLogs < 1) return;
  set([&] { choosingDays_ = true; });
}

void DataUsageState::cancelDays() { set([&] { choosingDays_ = false; }); }

// Answering "no" leaves the choices open, so another age can be picked; a "yes" closes them before
// the purge starts. Without a confirm callback nothing is deleted.
void DataUsageState::chooseDays(std::int64_t days) {
  if (!choosingDays_ || !ui_.confirmChangeLogs) return;
  QPointer<DataUsageState> self(this);
  ui_.confirmChangeLogs(days).then([self, days](const Result<bool>& yes) {
    if (!self || !yes || !*yes) return;
    self->set([&] { self->choosingDays_ = false; });
    self->purgeChangeLogs(days);
  });
}

// Shows `label`, runs `op` and passes its value on. A failure does not reach the caller as an
// error: its text goes to opError_ and the future gives an empty optional, the same as an
// operation that stopped itself.
template <class T>
Future<std::optional<T>> DataUsageState::withProgress(std::string label, std::function<Future<std::optional<T>>()> op) {
  set([&] { progress_ = std::move(label); });
  Promise<std::optional<T>> out;
  QPointer<DataUsageState> self(this);
  // The operation starts once the dialog had its frame.
  pending_ = timers_.start(0, [self, op, out] {
    if (!self) return;
    op().then([self, out](const Result<std::optional<T>>& r) {
      if (!r) {
        usageLog().error("[DataUsage] operation failed: " + r.error().text());
        if (self) self->opError_ = userText(r.error());
      }
      // Cleared before the promise resolves, so the progress dialog is gone by the time the caller
      // opens a result dialog.
      if (self) self->set([&] { self->progress_.reset(); });
      out.resolve(r ? *r : std::nullopt);
    });
  });
  return out.future();
}

// The soft-deleted purge, in its own file, runs under the same dialog.
template Future<std::optional<PurgeSoftDeletedOutcome>> DataUsageState::withProgress<PurgeSoftDeletedOutcome>(
    std::string, std::function<Future<std::optional<PurgeSoftDeletedOutcome>>()>);

// Answers true when the round ended with nothing left to upload. Otherwise it leaves the reason in
// abortMessage_ for showAbort(). A skipped round is tested first, then an error, then the pending
// count.
Future<bool> DataUsageState::runSyncOnce() {
  QPointer<DataUsageState> self(this);
  return ops_.syncRound().map([self](const SyncRunSummary& s) -> Result<bool> {
    std::optional<std::string> why;
    if (s.skipped)
      why = "同步正在进行中，未执行清理";
    else if (s.error)
      why = "同步失败，未执行清理";
    else if (s.stillPending >= 1)
      why = "还有 " + std::to_string(s.stillPending) + " 条未上传，未执行清理";
    if (!why) return true;
    if (self) self->abortMessage_ = why;
    return false;
  });
}

// Syncs first when sync is configured, then purges, shows the outcome and loads again. opStage_
// records how far it got, so that showAbort() can say whether the sync or the purge failed.
void DataUsageState::purgeChangeLogs(std::int64_t days) {
  // Leftovers of an earlier run would otherwise turn up in this run's message.
  abortMessage_.reset();
  opError_.reset();
  opStage_.reset();
  const bool sync = usage_ && usage_->syncConfigured;
  QPointer<DataUsageState> self(this);
  using Out = std::optional<PurgeChangeLogsOutcome>;
  auto purge = [self, days]() -> Future<Out> {
    // Checked again because a whole sync round may lie between the start and this call, long
    // enough for the page to close.
    if (!self) return Future<Out>::done(Out{});
    self->opStage_ = "purge";
    return self->ops_.purgeChangeLogs(days).map([](const PurgeChangeLogsOutcome& o) { return Result<Out>(o); });
  };
  withProgress<PurgeChangeLogsOutcome>(sync ? "正在同步…" : "正在清理…", [self, sync, purge]() -> Future<Out> {
    if (!self) return Future<Out>::done(Out{});
    if (!sync) return purge();
    self->opStage_ = "sync";
    // A refused round ends in an empty optional, so the purge is not started and the handler below
    // goes to showAbort().
    return self->runSyncOnce().andThen([purge](const bool& go) { return go ? purge() : Future<Out>::done(Out{}); });
  }).then([self](const Result<Out>& r) {
    if (!self) return;
    // Empty means that the run stopped early or failed with an error. An outcome that reports its
    // own failure still has a value and goes to the result dialog.
    if (!r || !*r) {
      self->showAbort();
      return;
    }
    auto shown = self->ui_.showResult ? self->ui_.showResult("清理变更记录", changeLogsResultLines(**r))
                                      : Future<Unit>::done(Unit{});
    // Loads after a reported failure as well, since one side may already have been cleaned.
    // Without a result callback the finished future leads straight here.
    shown.then([self](const Result<Unit>&) {
      if (self) self->load();
    });
  });
}

// The text is built before the fields are reset, because it reads them. Without an operation error
// it is the sync's own reason, or a general line when none was left.
void DataUsageState::showAbort() {
  std::string message;
  if (!opError_)
    message = abortMessage_.value_or("同步未完成，未执行清理");
  else if (opStage_ == "sync")
    message = "同步失败：" + *opError_ + "，未执行清理";
  else
    message = "清理失败：" + *opError_;
  set([&] {
    opError_.reset();
    opStage_.reset();
    abortMessage_.reset();
  });
  if (ui_.showBar) ui_.showBar(message);
}

// Builds the page afresh from the state, without widgets. Loading wins over everything else, then
// a missing result gives the error, and just after that come the cards.
DataUsageView DataUsageState::view() const {
  DataUsageView v;
  v.loading = loading_;
  if (loading_) return v;
  if (!usage_) {
    v.error = "读取失败：" + loadError_.value_or("");
    return v;
  }
  const DataUsage& u = *usage_;
  auto text = [](std::string key, std::string t, Kind k = Kind::text) {
    DataUsageItem i;
    i.kind = k;
    i.key = std::move(key);
    i.text = std::move(t);
    return i;
  };
  {
    DataUsageCard c{"data-usage-overview", "概览", kMainPill, {}};
    // The WAL line appears from one byte up, so an empty log adds no second line.
    c.items.push_back(text("data-usage-file", "数据库文件 " + B(u.fileBytes) + (u.walBytes >= 1 ? "\n+ WAL " + B(u.walBytes) : "")));
    c.items.push_back(text("data-usage-pages", u.dbstatOk ? "页 " + N(u.pageCount) + " × " + B(u.pageSize) + "，可回收 " +
                                                                N(u.freelistPages) + " 页"
                                                          : "体积不可用（引擎不支持 dbstat），行数仍然有效"));
    v.cards.push_back(std::move(c));
  }
  // Scales bars against the largest table of the same card, indexes included: totals of 300 and 75
  // give 1.0 and 0.25. Without dbstat the bar stays unset and the row shows its count alone.
  auto rows = [&](DataUsageCard& c, const std::vector<DataUsageTable>& tables, bool dbstat, const std::string& prefix) {
    std::int64_t largest = 0;
    for (const auto& t : tables) largest = std::max(largest, t.bytes + t.indexBytes);
    for (const auto& t : tables) {
      DataUsageItem i = text(prefix + t.name, dataUsageTableLabel(t.name), Kind::table);
      if (dbstat) {
        i.right = N(t.rows) + " 行  " + B(t.bytes) + (t.indexBytes >= 1 ? "（索引 " + B(t.indexBytes) + "）" : "");
        // With all sizes at 0 there is nothing to divide by, so the bars are empty.
        i.bar = largest == 0 ? 0.0 : static_cast<double>(t.bytes + t.indexBytes) / static_cast<double>(largest);
      } else {
        i.right = N(t.rows) + " 行";
      }
      c.items.push_back(std::move(i));
    }
  };
  {
    DataUsageCard c{"data-usage-tables", "数据表", kMainPill, {}};
    rows(c, u.tables, u.dbstatOk, "data-usage-table-");
    v.cards.push_back(std::move(c));
  }
  // Left out when the local database has neither tables nor a size.
  if (!u.localTables.empty() || u.localFileBytes != 0) {
    DataUsageCard c{"data-usage-local", "本地库", kLocalPill, {}};
    c.items.push_back(text("data-usage-local-note", "不备份、不同步，仅存本机聊天与日志", Kind::note));
    c.items.push_back(text("data-usage-local-file", "数据库文件 " + B(u.localFileBytes) +
                                                        (u.localWalBytes >= 1 ? "\n+ WAL " + B(u.localWalBytes) : "")));
    rows(c, u.localTables, u.localDbstatOk, "data-usage-local-table-");
    v.cards.push_back(std::move(c));
  }
  {
    DataUsageCard c{"data-usage-logs", "变更记录", kMainPill, {}};
    const std::int64_t total = u.changeLogs, pending = u.changeLogsPending, bytes = dataUsageLogBytes(u);
    const bool purgeable = pending == 0 && total >= 1;
    c.items.push_back(text("data-usage-logs-figure",
                           u.dbstatOk ? N(total) + " 条 · " + B(bytes) + " · 待上传 " + N(pending) + " 条"
                                      : N(total) + " 条 · 体积不可用 · 待上传 " + N(pending) + " 条"));
    if (pending >= 1)
      c.items.push_back(text("data-usage-logs-pending", "有 " + N(pending) + " 条未上传，无法清理", Kind::warning));
    // Tested together with purgeable, so a reload that finds pending logs takes the choices away
    // even though choosingDays_ is still set.
    if (choosingDays_ && purgeable) {
      for (std::int64_t days : {30, 10, 7}) {
        DataUsageItem i = text("data-usage-days-" + std::to_string(days), std::to_string(days) + " 天前", Kind::choice);
        i.right = dataUsagePreviewText(u, days);
        // Travels with the item, so the click handler does not have to read the number back out of
        // the key.
        i.days = days;
        c.items.push_back(std::move(i));
      }
      DataUsageItem cancel = text("data-usage-days-cancel", "取消", Kind::button);
      c.items.push_back(std::move(cancel));
    } else {
      DataUsageItem b = text("data-usage-purge-logs", "清理", Kind::button);
      b.filled = true;
      // When nothing can be purged the button stays visible but disabled; the warning above names
      // the reason if logs are pending.
      b.enabled = purgeable;
      c.items.push_back(std::move(b));
    }
    v.cards.push_back(std::move(c));
  }
  v.cards.push_back(softCard());
  {
    DataUsageCard c{"data-usage-benefit", "收益", "", {}};
    c.items.push_back(text("data-usage-benefit-line", "清理后本机数据库文件更小；云端记录更轻，后续同步与首拉更快。"));
    v.cards.push_back(std::move(c));
  }
  return v;
}

// ---- widgets -----------------------------------------------------------------------------

namespace {

// A rounded surface with a thin edge, holding one card.
class UsageCard final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgba(theme::kOutlineVariant), theme::kDividerWidth));
    p.setBrush(QColor::fromRgba(theme::kSurface));
    // Pulled in by half a pixel because the pen straddles its path; on the full rect the outer
    // half of the edge would be cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::kRadiusControl, theme::kRadiusControl);
  }
};

// The small pill naming the database a card describes.
class DatabasePill final : public QLabel {
 public:
  DatabasePill(const QString& text, bool local, QWidget* parent) : QLabel(text, parent), local_(local) {
    setFont(theme::font(theme::kCaptionPx));
    setContentsMargins(theme::kSpaceS, theme::kSpaceXXS, theme::kSpaceS, theme::kSpaceXXS);
    setTextFormat(Qt::PlainText);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(local_ ? theme::kNeutralContainer : theme::kSuccessContainer));
    p.drawRoundedRect(QRectF(rect()), theme::pillRadius(height()), theme::pillRadius(height()));
    p.setPen(QColor::fromRgba(local_ ? theme::kNeutral : theme::kSuccess));
    // A new painter is set up for the custom drawing, and the text uses the label's own font and
    // margins, which also determine its size hint.
    p.setFont(font());
    p.drawText(contentsRect(), Qt::AlignCenter, text());
  }

 private:
  bool local_;
};

// A card's table rows in one painted widget: the label in three parts of the width, the
// figures right-aligned in five, and the bar under them. Forty rows of labels and bars as
// widgets of their own would cost most of the page's first frame.
class TableRows final : public QWidget {
 public:
  TableRows(std::vector<DataUsageItem> rows, QWidget* parent) : QWidget(parent), rows_(std::move(rows)) {
    setObjectName("data-usage-table-rows");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Computed once from the rows, which do not change afterwards; rowHeight() reads rows_, so
    // they must be in place first. New figures come with a new widget.
    setFixedHeight(static_cast<int>(rows_.size()) * rowHeight());
  }
  // What the rows paint, for a reader of the page's texts.
  QStringList texts() const {
    QStringList out;
    for (const auto& r : rows_) out << QString::fromStdString(r.text) << QString::fromStdString(r.right);
    return out;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont body = theme::font(theme::kBodyPx), caption = theme::font(theme::kCaptionPx);
    const QFontMetrics bodyMetrics(body), captionMetrics(caption);
    // At a width of 400 the label gets 150 px and the figures 250.
    const int w = width(), labelW = w * 3 / 8, line = bodyMetrics.height();
    for (size_t n = 0; n < rows_.size(); ++n) {
      const DataUsageItem& r = rows_[n];
      const int top = static_cast<int>(n) * rowHeight();
      p.setFont(body);
      p.setPen(QColor::fromRgba(theme::kTextPrimary));
      p.drawText(QRect(0, top, labelW, line), Qt::AlignLeft | Qt::AlignVCenter,
                 bodyMetrics.elidedText(QString::fromStdString(r.text), Qt::ElideRight, labelW));
      p.setFont(caption);
      p.setPen(QColor::fromRgba(theme::kTextSecondary));
      // Cut at the left, so a line that is too long keeps its end, where the sizes stand.
      p.drawText(QRect(labelW, top, w - labelW, line), Qt::AlignRight | Qt::AlignVCenter,
                 captionMetrics.elidedText(QString::fromStdString(r.right), Qt::ElideLeft, w - labelW));
      if (!r.bar) continue;
      const QRectF track(0, top + line + theme::kSpaceXXS, w, theme::kProgressHeight);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgba(theme::kOutlineVariant));
      p.drawRoundedRect(track, theme::kRadiusIndicator, theme::kRadiusIndicator);
      // A share of 0 leaves just the track, since a rounded rect of no width is not worth drawing.
      if (*r.bar > 0) {
        p.setBrush(QColor::fromRgba(theme::kPrimary));
        p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * std::min(1.0, *r.bar), track.height()),
                          theme::kRadiusIndicator, theme::kRadiusIndicator);
      }
    }
  }

 private:
  // One bar makes all rows taller, so that row n starts at n times this height whether or not it
  // has a bar itself.
  int rowHeight() const {
    const bool bars = std::any_of(rows_.begin(), rows_.end(), [](const DataUsageItem& r) { return r.bar.has_value(); });
    return QFontMetrics(theme::font(theme::kBodyPx)).height() + (bars ? theme::kSpaceXXS + theme::kProgressHeight : 0) +
           theme::kSpaceS;
  }
  std::vector<DataUsageItem> rows_;
};

QLabel* usageLabel(const std::string& text, QWidget* parent, int px = theme::kBodyPx) {
  QLabel* l = plainLabel(QString::fromStdString(text), parent);
  l->setWordWrap(true);
  l->setFont(theme::font(px));
  return l;
}

}  // namespace

// Builds the dialog without opening it; showLines() does that.
QDialog* dataUsageResultDialog(QWidget* parent, const std::string& title, const std::vector<std::string>& lines) {
  DialogParts d = makeDialog(parent, {QString::fromStdString(title), QString(), QStringLiteral("知道了"),
                                      DialogTone::primary, "data-usage-result", "data-usage-result-cancel",
                                      "data-usage-result-ok"});
  for (const auto& l : lines) d.body->addWidget(usageLabel(l, d.dialog));
  return d.dialog;
}

namespace {

// The button's code is dropped: any way of closing the dialog completes the future, and the state
// then goes on to load again.
Future<Unit> showLines(QWidget* parent, const std::string& title, const std::vector<std::string>& lines) {
  return openDialog(dataUsageResultDialog(parent, title, lines)).map([](const int&) { return Result<Unit>(Unit{}); });
}

}  // namespace

// Fills in a default dialog for each callback the caller left empty and keeps those that were
// given. The defaults must be in place before `ui` is moved into the state.
DataUsageScreen::DataUsageScreen(DataUsageOps ops, Timers& timers, DataUsageUi ui, QWidget* parent) : QWidget(parent) {
  setObjectName("data-usage");
  setFocusPolicy(Qt::StrongFocus);
  QPointer<DataUsageScreen> self(this);
  Timers* clock = &timers;
  if (!ui.confirmChangeLogs)
    ui.confirmChangeLogs = [self](std::int64_t days) {
      // A page that is gone counts as "no", so nothing is deleted without an answer.
      if (!self) return Future<bool>::done(false);
      ConfirmText t{QStringLiteral("确认清理"),
                    QString::fromStdString("将删除本机与云端 " + std::to_string(days) + " 天前的变更记录，此操作不可撤销。"),
                    QStringLiteral("取消"), QStringLiteral("确认"), "data-usage-confirm-logs",
                    DialogTone::destructive};
      return confirmDialog(self, t);
    };
  if (!ui.confirmSoftPurge)
    ui.confirmSoftPurge = [self] {
      if (!self) return Future<bool>::done(false);
      DangerActionText t;
      t.message = QStringLiteral("将删除本机与云端已删除超过 1 天的任务正文与关联数据，此操作不可撤销，且无法在其它设备上恢复。");
      t.actionLabel = QStringLiteral("清理软删除数据");
      return showDangerActionConfirm(self, t);
    };
  if (!ui.showResult)
    ui.showResult = [self](const std::string& title, const std::vector<std::string>& lines) {
      if (!self) return Future<Unit>::done(Unit{});
      return showLines(self, title, lines);
    };
  if (!ui.showBar)
    ui.showBar = [self, clock](const std::string& text) {
      if (!self) return;
      // The transient bar: a plain line at the bottom that goes after a few seconds.
      auto* bar = plainLabel(QString::fromStdString(text), self);
      bar->setObjectName("data-usage-bar");
      bar->setWordWrap(true);
      theme::setBoxRole(bar, theme::BoxRole::info);
      // Fixed before adjustSize(), since the height of wrapped text depends on the width; the
      // position below then uses that height.
      bar->setFixedWidth(self->width() - 2 * theme::kSpaceXL);
      bar->adjustSize();
      bar->move(theme::kSpaceXL, self->height() - bar->height() - theme::kSpaceL);
      bar->show();
      bar->raise();
      QPointer<QLabel> gone(bar);
      // The handle is shared so that the label's destroyed connection can own it: it keeps the
      // timer alive after this function returns and drops it together with the label.
      auto handle = std::make_shared<std::unique_ptr<TimerHandle>>();
      // Kept by the label, so the bar goes with it if the page closes first.
      QObject::connect(bar, &QObject::destroyed, [handle] { handle->reset(); });
      *handle = clock->start(4000, [gone] {
        if (gone) gone->deleteLater();
      });
    };
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(new AppBar(QStringLiteral("数据使用量"), this));
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  content_ = new QWidget;
  body_ = new QVBoxLayout(content_);
  body_->setContentsMargins(theme::kSpaceXL, theme::kSpaceL, theme::kSpaceXL, theme::kSpaceL);
  body_->setSpacing(theme::kSpaceM);
  scroll->setWidget(inContentColumn(content_));
  outer->addWidget(scroll, 1);
  // Comes after the layouts, because its signal leads to redraw(), which fills body_. The load
  // starts in its constructor, before the connection; the redraw() below shows the state as it
  // stands then.
  state_ = new DataUsageState(std::move(ops), std::move(ui), timers, this);
  connect(state_, &StateNode::changed, this, &DataUsageScreen::redraw);
  redraw();
}

void DataUsageScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    state_->reload();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Ignored while the page shows its spinner, so turning the wheel does not pile up requests during
// the first load.
void DataUsageScreen::wheelEvent(QWheelEvent* event) {
  // Turned up past the top: the pull-down refresh.
  if (event->angleDelta().y() > 0 && !state_->view().loading) state_->reload();
  QWidget::wheelEvent(event);
}

// Brings the dialog in line with the state's label: a new label opens it, a changed one rewrites
// its line, and a missing one closes it. Calling it with nothing changed opens no second dialog.
void DataUsageScreen::syncProgressDialog() {
  const auto& label = state_->progressLabel();
  if (label && !progressDialog_) {
    // The modal progress card: no way out by Esc or a click beside it; it goes when the work ends.
    QLabel* line = nullptr;
    progressDialog_ = makeBusyDialog(this, QString(), QString(), "data-usage-progress", &line);
    line->setObjectName("data-usage-progress-label");
    progressLabel_ = line;
    (void)openDialog(progressDialog_);
  }
  if (label && progressDialog_) progressLabel_->setText(QString::fromStdString(*label));
  if (!label && progressDialog_) {
    // Finished, so the dialog and the dimming behind it go together.
    progressDialog_->done(QDialog::Accepted);
    // Dropped together with the label pointer, so that the next operation gets a new dialog
    // instead of writing to a closed one.
    progressDialog_ = nullptr;
    progressLabel_ = nullptr;
  }
}

// Handles the progress dialog first, then throws the page's widgets away and builds them from a
// new view.
void DataUsageScreen::redraw() {
  syncProgressDialog();
  while (QLayoutItem* item = body_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      // Deferred because a click can lead here through the state: tapPurgeLogs() changes it, which
      // redraws while the clicked button is still emitting.
      w->deleteLater();
    }
    delete item;
  }
  const DataUsageView v = state_->view();
  if (v.loading) {
    body_->addStretch(1);
    auto* spin = new BusySpinner(kPageSpinnerSize, content_);
    spin->setObjectName("data-usage-loading");
    body_->addWidget(spin, 0, Qt::AlignHCenter);
    body_->addStretch(1);
    return;
  }
  if (v.error) {
    body_->addStretch(1);
    body_->addWidget(new ErrorLine(
        QString::fromStdString(*v.error),
        [st = QPointer<DataUsageState>(state_)] {
          if (st) st->retryLoad();
        },
        "data-usage-error", "data-usage-retry", content_));
    body_->addStretch(1);
    return;
  }
  for (const auto& c : v.cards) {
    auto* card = new UsageCard(content_);
    card->setObjectName(QString::fromStdString(c.key));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(theme::kSpaceL, theme::kSpaceM, theme::kSpaceL, theme::kSpaceM);
    col->setSpacing(theme::kSpaceS);
    auto* head = new QHBoxLayout;
    QLabel* title = usageLabel(c.title, card, theme::kTitlePx);
    title->setFont(theme::font(theme::kTitlePx, 600));
    title->setWordWrap(false);
    head->addWidget(title);
    // A card without a pill text, such as the one on benefits, shows its title alone.
    if (!c.pill.empty()) head->addWidget(new DatabasePill(QString::fromStdString(c.pill), c.pill == kLocalPill, card));
    head->addStretch(1);
    col->addLayout(head);
    for (size_t k = 0; k < c.items.size(); ++k) {
      const DataUsageItem& i = c.items[k];
      if (i.kind == Kind::table) {
        std::vector<DataUsageItem> rows;
        while (k < c.items.size() && c.items[k].kind == Kind::table) rows.push_back(c.items[k++]);
        // The inner loop stops one past the last row and the for loop adds one more. With rows at
        // 2 to 4 it ends at 5, steps back to 4 and goes on at 5, so the item after the table is
        // not skipped.
        --k;
        col->addWidget(new TableRows(std::move(rows), card));
        continue;
      }
      switch (i.kind) {
        case Kind::text:
        case Kind::note:
        case Kind::warning: {
          QLabel* l = usageLabel(i.text, card, i.kind == Kind::note ? theme::kCaptionPx : theme::kBodyPx);
          l->setObjectName(QString::fromStdString(i.key));
          if (i.kind == Kind::note) theme::setTextRole(l, theme::TextRole::tertiary);
          if (i.kind == Kind::warning) theme::setTextRole(l, theme::TextRole::warning);
          col->addWidget(l);
          break;
        }
        case Kind::table: break;  // drawn above, with the rows next to it
        case Kind::choice: {
          auto* b = new QPushButton(QString::fromStdString(i.text + "\n" + i.right), card);
          b->setObjectName(QString::fromStdString(i.key));
          theme::setButtonKind(b, theme::ButtonKind::tile);
          // Copied out because the view is local to this function and gone by the time of a click.
          const std::int64_t days = i.days;
          connect(b, &QPushButton::clicked, state_, [this, days] { state_->chooseDays(days); });
          col->addWidget(b);
          break;
        }
        case Kind::button: {
          auto* b = new QPushButton(QString::fromStdString(i.text), card);
          b->setObjectName(QString::fromStdString(i.key));
          b->setEnabled(i.enabled);
          // Danger wins over filled when an item has both.
          theme::setButtonKind(b, i.danger ? theme::ButtonKind::danger
                                  : i.filled ? theme::ButtonKind::filled
                                             : theme::ButtonKind::text);
          const std::string key = i.key;
          connect(b, &QPushButton::clicked, state_, [this, key] {
            // Keys tie the buttons of view() to their actions: a button with a new key does
            // nothing until it is handled here.
            if (key == "data-usage-purge-logs") state_->tapPurgeLogs();
            if (key == "data-usage-days-cancel") state_->cancelDays();
            if (key == "data-usage-purge-soft" || key == "data-usage-purge-retry") state_->tapPurgeSoft();
          });
          col->addWidget(b, 0, i.filled || i.danger ? Qt::AlignLeft : Qt::AlignLeft);
          break;
        }
      }
    }
    body_->addWidget(card);
  }
  body_->addStretch(1);
}

void openDataUsage(QWidget* from, CoreService& core) {
  Navigator* nav = Navigator::of(from);
  // Without a navigator around `from` there is nowhere to open the page, and the call does
  // nothing.
  if (!nav) return;
  CoreService* c = &core;
  // The page is logged under its own id; the name stays for the registry's route.
  Route route = trackedRoute(NavPages::dataUsage,
                             [c]() -> QWidget* { return new DataUsageScreen(DataUsageOps::of(*c), c->timers()); });
  route.name = QStringLiteral("data_usage");
  (void)nav->push(std::move(route));
}

}  // namespace vostrel::app
