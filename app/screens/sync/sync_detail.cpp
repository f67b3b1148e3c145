#include "app/screens/sync/sync_detail.h"

#include <QDateTime>
#include <QPointer>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

#include "app/screens/sync/client_devices.h"
#include "app/screens/sync/data_usage.h"
#include "app/support/json_dates.h"
#include "app/support/time_format.h"
#include "app/sync/controller.h"
#include "app/sync/sync_mode.h"
#include "app/sync/sync_status.h"
#include "app/ui/navigator.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"

namespace vostrel::app {

namespace {
std::string dec(std::int64_t v) { return std::to_string(v); }

std::string elapsedText(const SyncProgressSnapshot& s, std::int64_t nowMs) {
  if (s.startedAtMs <= 0) return "";
  const std::int64_t d = nowMs - s.startedAtMs;
  if (d < 0) return "";
  return " · 已用 " + formatElapsed(std::chrono::milliseconds(d));
}

const char* subLabel(std::optional<SyncStage> phase) {
  if (phase == SyncStage::tags) return "正在推送标签";
  if (phase == SyncStage::edges) return "正在推送依赖边";
  if (phase == SyncStage::logs) return "正在推送变更记录";
  return nullptr;
}

const char* phaseName(std::optional<SyncStage> phase) {
  if (!phase) return "正在同步";
  switch (*phase) {
    case SyncStage::push: return "正在推送任务";
    case SyncStage::pull: return "正在拉取变更";
    case SyncStage::comments: return "正在推送评论";
    case SyncStage::tags: return "正在推送标签";
    case SyncStage::edges: return "正在推送依赖边";
    case SyncStage::logs: return "正在推送变更记录";
  }
  return "正在同步";
}
}  // namespace

SyncDetailView buildSyncDetailView(const SyncProgressSnapshot& s, const SeedStatus& seed, int blocked, bool paused,
                                   std::int64_t nowMs) {
  SyncDetailView v;
  using O = SyncProgressOutcome;
  switch (s.outcome) {
    case O::succeeded: v.header = "✓ 已同步 " + dec(s.pushed + s.pulled) + " 条" + elapsedText(s, nowMs); break;
    case O::failed: v.header = "同步失败"; break;
    case O::canceled: v.header = "同步已取消"; break;
    default:
      v.header = (s.round < 1 ? std::string("正在同步") : "第 " + dec(s.round) + " 轮") + elapsedText(s, nowMs);
      break;
  }
  v.paused = paused;
  if (seed.uploading && seed.total > 0) {
    v.global = "首次上传 " + dec(seed.done) + "/" + dec(seed.total) + "（" + dec(seed.done * 100 / seed.total) + "%）";
  } else if (seed.stillPending >= 1) {
    v.global = "待上传 " + dec(seed.stillPending) + " 条";
  }

  v.failed = s.outcome == O::failed;
  if (s.outcome != O::succeeded && s.outcome != O::canceled) {
    const char* sub = subLabel(s.phase);
    const bool pushLike = s.phase == SyncStage::push || sub != nullptr;
    if (s.phase == SyncStage::pull) {
      if (!v.failed) v.bar = -1.0;
      v.progressLines.push_back("已拉取 " + dec(s.phaseDone) + " 条 · 第 " + dec(s.batchIndex) + " 页");
    } else if (s.phase == SyncStage::comments) {
      v.progressLines.push_back("正在推送评论");
      if (s.phaseTotal >= 1) {
        v.progressLines.push_back("已处理 " + dec(s.phaseDone) + "/" + dec(s.phaseTotal) + "（" +
                                  dec(s.phaseDone * 100 / s.phaseTotal) + "%）");
        if (!v.failed) v.bar = std::clamp(double(s.phaseDone) / double(s.phaseTotal), 0.0, 1.0);
      }
    } else if (pushLike && s.phaseTotal > 0) {
      const std::int64_t max = std::max(s.phaseTotal, s.phaseDone);
      if (sub) v.progressLines.push_back(sub);
      v.progressLines.push_back(std::string(sub ? "已推送" : "已同步") + " " + dec(s.phaseDone) + "/" + dec(max) + "（" +
                                dec(s.phaseDone * 100 / max) + "%）");
      if (!v.failed && s.phaseDone < s.phaseTotal) {
        auto eta = estimateRemainingByRate(s.phaseDone, s.lastBatchDone, s.phaseTotal,
                                           std::chrono::milliseconds(s.lastBatchElapsedMs));
        v.progressLines.push_back(eta ? "预计还需" + formatEta(*eta) : "正在估算剩余时间…");
      }
      if (!v.failed) v.bar = double(s.phaseDone) / double(max);
    } else if (sub && s.phaseTotal <= 0) {
      v.progressLines.push_back(sub);
    }
  }
  if (v.failed) v.error = s.errorSummary;

  const std::string pending =
      s.commentStillPending < 0 ? "待上传数量未知" : dec(s.commentStillPending) + " 条待上传";
  if (s.commentSyncUnsupported) {
    if (s.commentStillPending != 0) v.comments = "服务端暂不支持评论同步（" + pending + "）";
  } else if (s.commentsPushed != 0 || s.commentStillPending != 0 || s.commentRejected != 0) {
    std::string suffix;
    if (s.commentRejected >= 1) {
      const std::string detail = syncRejectedDetail(s.commentRejectedReasons);
      suffix = detail.empty() ? " · 被服务端拒绝 " + dec(s.commentRejected) + " 条" : " · 被服务端拒绝（" + detail + "）";
    }
    v.comments = "评论 " + dec(s.commentsPushed) + " 条已上传 · " + pending + suffix;
  }

  if (blocked >= 1) {
    v.blocked = dec(blocked) + " 条任务等待服务端升级";
    v.blockedHint = "服务端暂不支持这些字段，已保留在本地，升级后会自动同步。";
  }

  if (s.currentRows.empty()) {
    const bool quiet = s.phase == SyncStage::edges || s.phase == SyncStage::logs || s.phase == SyncStage::tags ||
                       s.phase == SyncStage::comments;
    if (!quiet) v.rowsNote = "等待下一批";
  } else {
    for (const auto& r : s.currentRows) {
      v.rows.push_back({s.phase == SyncStage::pull, r.title, r.displayId > 0 ? "#" + dec(r.displayId) : ""});
    }
    if (s.rowsTruncated > 0) v.rowsNote = "另 " + dec(s.rowsTruncated) + " 条未显示";
  }

  if (s.outcome == O::running && !paused && s.lastEventAtMs > 0 && nowMs - s.lastEventAtMs > 10000) {
    v.heartbeat = "仍在运行 · 已等待 " + dec((nowMs - s.lastEventAtMs) / 1000) + "s（" + phaseName(s.phase) + "）";
  }

  for (const auto& e : s.logLines) {
    std::string at = e.atMs < 1 ? "" : dateTimeOf(e.atMs).toLocalTime().toString("HH:mm:ss").toStdString();
    v.log.emplace_back(std::move(at), e.line);
  }
  return v;
}

SyncDetailScreen::SyncDetailScreen(Deps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName("sync-detail");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll);
  content_ = new QWidget;
  body_ = new QVBoxLayout(content_);
  body_->setContentsMargins(theme::kSpaceXL, theme::kSpaceL, theme::kSpaceXL, theme::kSpaceL);
  body_->setSpacing(theme::kSpaceS);
  scroll->setWidget(content_);

  auto& store = SyncProgressStore::instance();
  connect(&store, &StateNode::changed, this, &SyncDetailScreen::redraw);
  if (deps_.seed) connect(deps_.seed, &StateNode::changed, this, &SyncDetailScreen::redraw);
  if (deps_.blocked) connect(deps_.blocked, &StateNode::changed, this, &SyncDetailScreen::redraw);
  if (deps_.island) connect(deps_.island, SIGNAL(changed()), this, SLOT(redraw()));
  redraw();
}

void SyncDetailScreen::redraw() {
  const auto now = deps_.nowMs ? deps_.nowMs() : QDateTime::currentMSecsSinceEpoch();
  view_ = buildSyncDetailView(SyncProgressStore::instance().snapshot(), deps_.seed ? deps_.seed->value() : SeedStatus{},
                              deps_.blocked ? deps_.blocked->value() : 0, deps_.paused && deps_.paused(), now);
  while (QLayoutItem* item = body_->takeAt(0)) {
    // Hidden at once: until it is deleted an old widget would still paint at the page's corner.
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  auto label = [&](const std::string& text, const char* key, int size, bool muted = false) -> QLabel* {
    QLabel* l = plainLabel(QString::fromStdString(text), content_);
    if (key) l->setObjectName(key);
    l->setFont(theme::font(size, size >= theme::kTitlePx ? 600 : 400));
    l->setWordWrap(true);
    if (muted) theme::setTextRole(l, theme::TextRole::tertiary);
    body_->addWidget(l);
    return l;
  };
  label(view_.header, "sync-detail-header", theme::kHeadlinePx);
  if (view_.paused) label("同步已暂停，正在自动继续", "sync-detail-paused", theme::kCaptionPx, true);
  if (view_.global) label(*view_.global, "sync-detail-global", theme::kBodyPx);
  if (!view_.progressLines.empty() || view_.bar) {
    for (const auto& line : view_.progressLines) label(line, nullptr, theme::kBodyPx);
    if (view_.bar) {
      auto* bar = new QProgressBar(content_);
      bar->setObjectName("sync-detail-bar");
      bar->setTextVisible(false);
      bar->setFixedHeight(theme::kProgressHeight);
      if (*view_.bar < 0) {
        bar->setRange(0, 0);
      } else {
        bar->setRange(0, 1000);
        bar->setValue(static_cast<int>(*view_.bar * 1000));
      }
      body_->addWidget(bar);
    }
  }
  if (view_.failed) {
    if (view_.error) {
      QLabel* e = label(*view_.error, "sync-detail-error", theme::kCaptionPx);
      theme::setTextRole(e, theme::TextRole::danger);
    }
    auto* retry = new QPushButton(QStringLiteral("重试"), content_);
    retry->setObjectName("sync-detail-retry");
    connect(retry, &QPushButton::clicked, this, [this] {
      if (deps_.syncEnabled && deps_.syncEnabled() && deps_.retry) (void)deps_.retry();
    });
    body_->addWidget(retry, 0, Qt::AlignLeft);
  }
  if (view_.comments) label(*view_.comments, "sync-detail-comments", theme::kBodyPx);
  if (view_.blocked) {
    label(*view_.blocked, "sync-detail-blocked", theme::kTitlePx);
    label(*view_.blockedHint, "sync-detail-blocked-hint", theme::kCaptionPx, true);
  }
  label("当前批次", nullptr, theme::kTitlePx);
  auto* rows = new QWidget(content_);
  rows->setObjectName("sync-detail-rows");
  auto* rowsLayout = new QVBoxLayout(rows);
  rowsLayout->setContentsMargins(0, 0, 0, 0);
  rowsLayout->setSpacing(0);
  for (const auto& r : view_.rows) {
    auto* line = new QWidget(rows);
    line->setFixedHeight(28);
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new QLabel(r.download ? QStringLiteral("↓") : QStringLiteral("↑"), line));
    QLabel* title = plainLabel(QString::fromStdString(r.title), line);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    h->addWidget(title, 1);
    if (!r.number.empty()) h->addWidget(new QLabel(QString::fromStdString(r.number), line));
    rowsLayout->addWidget(line);
  }
  rows->setMaximumHeight(168);
  body_->addWidget(rows);
  if (view_.rowsNote) label(*view_.rowsNote, nullptr, theme::kCaptionPx, true);
  if (view_.heartbeat) label(*view_.heartbeat, "sync-detail-heartbeat", theme::kCaptionPx, true);
  label("同步日志", nullptr, theme::kTitlePx);
  auto* logBox = new QScrollArea(content_);
  logBox->setObjectName("sync-detail-log");
  logBox->setFixedHeight(192);
  logBox->setWidgetResizable(true);
  auto* logContent = new QWidget;
  auto* logLayout = new QVBoxLayout(logContent);
  logLayout->setContentsMargins(6, 6, 6, 6);
  logLayout->setSpacing(2);
  QFont mono = theme::monoFont(theme::kCaptionPx);
  mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono CJK SC")});
  for (const auto& [at, line] : view_.log) {
    auto* row = new QWidget(logContent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    QLabel* t = new QLabel(QString::fromStdString(at), row);
    t->setFont(mono);
    t->setFixedWidth(64);
    t->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QLabel* l = plainLabel(QString::fromStdString(line), row);
    l->setFont(mono);
    l->setWordWrap(true);
    h->addWidget(t, 0, Qt::AlignTop);
    h->addWidget(l, 1);
    logLayout->addWidget(row);
  }
  logLayout->addStretch(1);
  logContent->setObjectName("sync-detail-log-body");
  logContent->setStyleSheet(QStringLiteral("#sync-detail-log-body { background: %1; }").arg(QColor(theme::kSurfaceVariant).name()));
  logBox->setWidget(logContent);
  body_->addWidget(logBox);
  body_->addStretch(1);
  QMetaObject::invokeMethod(
      logBox, [logBox] { logBox->verticalScrollBar()->setValue(logBox->verticalScrollBar()->maximum()); },
      Qt::QueuedConnection);
}

QWidget* makeSyncDetailScreen() {
  if (!SyncController::exists()) return nullptr;
  auto& c = SyncController::instance();
  SyncDetailScreen::Deps d;
  d.seed = &c.seedStatus();
  d.blocked = &c.blocked();
  d.island = &SyncStatus::instance().controller();
  d.paused = [] { return SyncStatus::instance().paused(); };
  d.syncEnabled = [] { return SyncMode::instance().isEnabled(); };
  d.retry = [] { return SyncController::instance().runOnce(SyncRoundTrigger::statusRetry); };
  return new SyncDetailScreen(std::move(d));
}

void openSyncDetail(QWidget* from) {
  Navigator* nav = Navigator::of(from);
  if (!nav || !SyncController::exists()) return;
  (void)nav->push(Route::build([] { return makeSyncDetailScreen(); }, QStringLiteral("sync_detail")));
}

SyncStatusFeed makeSyncStatusFeed(QWidget* host) {
  SyncStatusFeed f;
  if (!SyncController::exists()) return f;
  f.enabled = &SyncMode::instance().enabled();
  f.controller = &SyncStatus::instance().controller();
  f.blocked = &SyncController::instance().blocked();
  QPointer<QWidget> from(host);
  f.openDetail = [from] {
    if (from) openSyncDetail(from);
  };
  return f;
}

SeedFeed makeSeedFeed(Timers& timers) {
  SeedFeed f;
  f.timers = &timers;
  if (!SyncController::exists()) return f;
  f.status = &SyncController::instance().seedStatus();
  f.seedAll = [] {
    if (!SyncController::exists()) return Future<SeedSummary>::done(SeedSummary{});
    return SyncController::instance().seedAll();
  };
  f.rejectedDetail = [](const std::map<std::string, std::int64_t>& reasons) { return syncRejectedDetail(reasons); };
  return f;
}

void openClientDevices(QWidget* from, CoreService& core) {
  Navigator* nav = Navigator::of(from);
  if (!nav) return;
  CoreService* c = &core;
  (void)nav->push(Route::build([c] { return makeClientDevicesScreen(*c); }, QStringLiteral("client_devices")));
}

void registerSyncScreens(ScreenRegistry& screens, CoreService& core) {
  CoreService* c = &core;
  screens.add(QStringLiteral("sync_detail"), [](const Route&) { return makeSyncDetailScreen(); });
  screens.add(QStringLiteral("client_devices"), [c](const Route&) { return makeClientDevicesScreen(*c); });
  screens.add(QStringLiteral("data_usage"),
              [c](const Route&) { return new DataUsageScreen(DataUsageOps::of(*c), c->timers()); });
}

}  // namespace vostrel::app
