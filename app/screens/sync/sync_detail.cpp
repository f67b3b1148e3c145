/*
 * Shows the running or last sync round on a page that follows live changes. Data goes one way: a
 * snapshot of the progress store, the seed upload state and the blocked count are turned into a
 * plain view of texts and numbers, with the clock passed in, and redraw copies that view onto
 * widgets built once in the constructor. Change signals from these sources lead back to redraw,
 * which rebuilds the whole view. The batch rows and the log are painted by two private widgets
 * that skip work when their data is unchanged. The functions at the end connect the page and
 * related feeds to the app's shared services and to navigation.
 */
#include "app/screens/sync/sync_detail.h"

#include <QDateTime>
#include <QPointer>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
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
#include "app/support/user_facing_message.h"
#include "app/sync/controller.h"
#include "app/sync/sync_mode.h"
#include "app/sync/sync_status.h"
#include "app/ui/navigator.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"
#include "app/ui/app_bar.h"
#include "app/ui/content_column.h"

namespace vostrel::app {

namespace {
std::string dec(std::int64_t v) { return std::to_string(v); }

// Brings its own separator, so callers can append it as is. It is empty when no start is recorded
// or the clock reads earlier than the start.
std::string elapsedText(const SyncProgressSnapshot& s, std::int64_t nowMs) {
  if (s.startedAtMs <= 0) return "";
  const std::int64_t d = nowMs - s.startedAtMs;
  if (d < 0) return "";
  return " · 已用 " + formatElapsed(std::chrono::milliseconds(d));
}

// A null result tells buildSyncDetailView that the phase isn't one of these three. Comments are
// left out because they have their own branch there.
const char* subLabel(std::optional<SyncStage> phase) {
  if (phase == SyncStage::tags) return "正在推送标签";
  if (phase == SyncStage::edges) return "正在推送依赖边";
  if (phase == SyncStage::logs) return "正在推送变更记录";
  return nullptr;
}

// Used in the heartbeat line. The switch has no default, so compilers can warn when a stage is
// added; the return after it covers values outside the enum.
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

// Touches no widget and reads no clock. Optional fields left unset mean that part of the page is
// hidden.
SyncDetailView buildSyncDetailView(const SyncProgressSnapshot& s, const SeedStatus& seed, int blocked, bool paused,
                                   std::int64_t nowMs) {
  SyncDetailView v;
  using O = SyncProgressOutcome;
  switch (s.outcome) {
    case O::succeeded: v.header = "✓ 已同步 " + dec(s.pushed + s.pulled) + " 条" + elapsedText(s, nowMs); break;
    case O::failed: v.header = "同步失败"; break;
    case O::canceled: v.header = "同步已取消"; break;
    default:
      // A round below 1 has no number to show yet, so the general wording is used.
      v.header = (s.round < 1 ? std::string("正在同步") : "第 " + dec(s.round) + " 轮") + elapsedText(s, nowMs);
      break;
  }
  v.paused = paused;
  // The total is checked before it is used as a divisor. Percentages are whole numbers rounded
  // down: 2 of 3 gives 66%.
  if (seed.uploading && seed.total > 0) {
    v.global = "首次上传 " + dec(seed.done) + "/" + dec(seed.total) + "（" + dec(seed.done * 100 / seed.total) + "%）";
  } else if (seed.stillPending >= 1) {
    v.global = "待上传 " + dec(seed.stillPending) + " 条";
  }

  v.failed = s.outcome == O::failed;
  // A failed round still lists how far it got, but each bar assignment below is guarded by
  // v.failed, so no bar is shown for it.
  if (s.outcome != O::succeeded && s.outcome != O::canceled) {
    const char* sub = subLabel(s.phase);
    const bool pushLike = s.phase == SyncStage::push || sub != nullptr;
    if (s.phase == SyncStage::pull) {
      // A pull doesn't know its total. The negative value is the signal for redraw to show a busy
      // bar.
      if (!v.failed) v.bar = -1.0;
      v.progressLines.push_back("已拉取 " + dec(s.phaseDone) + " 条 · 第 " + dec(s.batchIndex) + " 页");
    } else if (s.phase == SyncStage::comments) {
      v.progressLines.push_back("正在推送评论");
      if (s.phaseTotal >= 1) {
        v.progressLines.push_back("已处理 " + dec(s.phaseDone) + "/" + dec(s.phaseTotal) + "（" +
                                  dec(s.phaseDone * 100 / s.phaseTotal) + "%）");
        // The clamp keeps the bar within 0 and 1 when the counts disagree; 3 of 4 gives 0.75.
        if (!v.failed) v.bar = std::clamp(double(s.phaseDone) / double(s.phaseTotal), 0.0, 1.0);
      }
    } else if (pushLike && s.phaseTotal > 0) {
      // More items may be done than were announced. The larger number becomes the divisor, so 12
      // done of 10 reads 12/12 (100%) and the bar stops at 1.
      const std::int64_t max = std::max(s.phaseTotal, s.phaseDone);
      if (sub) v.progressLines.push_back(sub);
      v.progressLines.push_back(std::string(sub ? "已推送" : "已同步") + " " + dec(s.phaseDone) + "/" + dec(max) + "（" +
                                dec(s.phaseDone * 100 / max) + "%）");
      // An estimate makes sense only while work remains. It rests on the size and duration of the
      // last batch, and without a result the page says it is still estimating.
      if (!v.failed && s.phaseDone < s.phaseTotal) {
        auto eta = estimateRemainingByRate(s.phaseDone, s.lastBatchDone, s.phaseTotal,
                                           std::chrono::milliseconds(s.lastBatchElapsedMs));
        v.progressLines.push_back(eta ? "预计还需" + formatEta(*eta) : "正在估算剩余时间…");
      }
      if (!v.failed) v.bar = double(s.phaseDone) / double(max);
    } else if (sub && s.phaseTotal <= 0) {
      // No total yet, so only the phase is named. A plain push in this state adds no line.
      v.progressLines.push_back(sub);
    }
  }
  // The loop's error is the core's own words (a call name, "dial tcp"): the page says them in Chinese.
  if (v.failed && s.errorSummary) v.error = userText(CoreError::rpc(*s.errorSummary));

  // A negative count means unknown, which is different from zero waiting.
  const std::string pending =
      s.commentStillPending < 0 ? "待上传数量未知" : dec(s.commentStillPending) + " 条待上传";
  if (s.commentSyncUnsupported) {
    // An unknown count passes this test too, so the notice is left out only when exactly zero
    // comments wait.
    if (s.commentStillPending != 0) v.comments = "服务端暂不支持评论同步（" + pending + "）";
  } else if (s.commentsPushed != 0 || s.commentStillPending != 0 || s.commentRejected != 0) {
    std::string suffix;
    if (s.commentRejected >= 1) {
      const std::string detail = syncRejectedDetail(s.commentRejectedReasons);
      // The reasons, when there are any, take the place of the bare count.
      suffix = detail.empty() ? " · 被服务端拒绝 " + dec(s.commentRejected) + " 条" : " · 被服务端拒绝（" + detail + "）";
    }
    v.comments = "评论 " + dec(s.commentsPushed) + " 条已上传 · " + pending + suffix;
  }

  if (blocked >= 1) {
    v.blocked = dec(blocked) + " 条任务等待服务端升级";
    v.blockedHint = "服务端暂不支持这些字段，已保留在本地，升级后会自动同步。";
  }

  if (s.currentRows.empty()) {
    // These phases show no waiting note when they have no rows. An unset phase isn't among them
    // and does get it.
    const bool quiet = s.phase == SyncStage::edges || s.phase == SyncStage::logs || s.phase == SyncStage::tags ||
                       s.phase == SyncStage::comments;
    if (!quiet) v.rowsNote = "等待下一批";
  } else {
    for (const auto& r : s.currentRows) {
      // The arrow direction comes from the current phase, not from the row. Ids of 0 or less are
      // shown as no number.
      v.rows.push_back({s.phase == SyncStage::pull, r.title, r.displayId > 0 ? "#" + dec(r.displayId) : ""});
    }
    if (s.rowsTruncated > 0) v.rowsNote = "另 " + dec(s.rowsTruncated) + " 条未显示";
  }

  // Needs more than 10 seconds of silence; exactly 10000 ms isn't enough. The seconds are cut, not
  // rounded, so 12500 ms reads 12s. A paused round is excluded because it has its own notice.
  if (s.outcome == O::running && !paused && s.lastEventAtMs > 0 && nowMs - s.lastEventAtMs > 10000) {
    v.heartbeat = "仍在运行 · 已等待 " + dec((nowMs - s.lastEventAtMs) / 1000) + "s（" + phaseName(s.phase) + "）";
  }

  for (const auto& e : s.logLines) {
    // An entry without a time keeps its line and leaves the time column empty.
    std::string at = e.atMs < 1 ? "" : formatClockTime(dateTimeOf(e.atMs));
    v.log.emplace_back(std::move(at), e.line);
  }
  return v;
}

namespace {

// Six rows of SyncRowsView::kRowHeight, 6 × 28 = 168. Change the two together.
constexpr int kRowsMaxHeight = 168;

// The batch's rows, painted: an arrow, the title cut to fit, the number on the right.
class SyncRowsView final : public QWidget {
 public:
  static constexpr int kRowHeight = 28;
  explicit SyncRowsView(QWidget* parent) : QWidget(parent) {
    setObjectName("sync-detail-rows-view");
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  // Redraws come often, so equal rows return early. updateGeometry tells the surrounding scroll
  // area that the height has changed.
  void setRows(const std::vector<SyncDetailRow>& rows) {
    if (rows == rows_) return;
    rows_ = rows;
    updateGeometry();
    update();
  }
  // Every row: the box around it shows at most six and scrolls the rest.
  QSize sizeHint() const override { return {240, int(rows_.size()) * kRowHeight}; }
  // The scroll area resizes its widget to the viewport but not below this minimum. With a smaller
  // height the extra rows would be squeezed out instead of scrolled.
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics fm(font());
    const int arrowW = fm.horizontalAdvance(QStringLiteral("↓")) + theme::kSpaceS;
    int y = 0;
    for (const auto& r : rows_) {
      if (y >= height()) break;
      // Rows outside the area to repaint are skipped, but y must still advance or the later ones
      // would land in the wrong place.
      if (y + kRowHeight < e->rect().top() || y > e->rect().bottom()) {
        y += kRowHeight;
        continue;
      }
      const QString number = QString::fromStdString(r.number);
      const int numberW = number.isEmpty() ? 0 : fm.horizontalAdvance(number) + theme::kSpaceS;
      const QRect line(0, y, width(), kRowHeight);
      p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, r.download ? QStringLiteral("↓") : QStringLiteral("↑"));
      // The number's width is taken off the title first, so a long title is elided before it
      // reaches the number.
      const QRect title = line.adjusted(arrowW, 0, -numberW, 0);
      p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                 fm.elidedText(QString::fromStdString(r.title), Qt::ElideRight, title.width()));
      if (!number.isEmpty()) p.drawText(line, Qt::AlignRight | Qt::AlignVCenter, number);
      y += kRowHeight;
    }
  }

 private:
  std::vector<SyncDetailRow> rows_;
};

// The log, painted: the time column and the wrapped line, as plain text.
class SyncLogView final : public QWidget {
 public:
  using Lines = std::vector<std::pair<std::string, std::string>>;
  explicit SyncLogView(QWidget* parent) : QWidget(parent) {
    setObjectName("sync-detail-log-lines");
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Wrapped lines make the height depend on the width; without this flag the layout wouldn't ask
    // heightForWidth.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
  }
  // True when the lines changed.
  bool setLines(const Lines& lines) {
    if (lines == lines_) return false;
    lines_ = lines;
    shown_.clear();
    shown_.reserve(lines_.size());
    // Converted once here, so measuring and painting don't repeat the UTF-8 conversion.
    for (const auto& [at, line] : lines_) shown_.push_back({QString::fromStdString(at), QString::fromStdString(line)});
    // Forces a new layout even at the same width. Without it rects_ could hold fewer entries than
    // shown_, and paintEvent indexes both with i.
    cachedWidth_ = -1;
    updateGeometry();
    update();
    return true;
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override {
    layoutFor(w);
    return cachedHeight_;
  }
  QSize sizeHint() const override { return {240, heightForWidth(width() > 0 ? width() : 240)}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The layout may last have asked about some other width, so the rectangles are brought to the
    // real one before use.
    layoutFor(width());
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    for (std::size_t i = 0; i < shown_.size(); ++i) {
      const QRect& r = rects_[i];
      p.drawText(QRect(0, r.top(), kTimeWidth, r.height()), Qt::AlignLeft | Qt::AlignTop, shown_[i].first);
      // The wrap flags must match those in layoutFor, or the text wouldn't fit the height measured
      // for it.
      p.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere, shown_[i].second);
    }
  }

 private:
  static constexpr int kTimeWidth = 64;
  static constexpr int kGap = 6;
  static constexpr int kSpacing = 2;
  // Fills the cached rectangles and total height for one width. At 300 px the text column gets 300
  // - 64 - 6 = 230. The cache is keyed by width alone; the page sets the font before it hands over
  // any lines.
  void layoutFor(int w) const {
    if (w == cachedWidth_) return;
    cachedWidth_ = w;
    rects_.clear();
    const QFontMetrics fm(font());
    const int textW = std::max(1, w - kTimeWidth - kGap);
    int y = 0;
    for (const auto& [at, line] : shown_) {
      // An empty line still takes one line of height, so its time stays readable.
      const int h = std::max(fm.height(), fm.boundingRect(QRect(0, 0, textW, 100000),
                                                          Qt::TextWordWrap | Qt::TextWrapAnywhere, line)
                                              .height());
      rects_.emplace_back(kTimeWidth + kGap, y, textW, h);
      y += h + kSpacing;
    }
    // Takes off the gap after the last line; with no lines that would be -2, hence the floor at 0.
    cachedHeight_ = std::max(0, y - kSpacing);
  }
  Lines lines_;
  std::vector<std::pair<QString, QString>> shown_;
  mutable int cachedWidth_ = -1;
  mutable int cachedHeight_ = 0;
  mutable std::vector<QRect> rects_;
};

// Without a value the label is hidden and its old text left in place. Text is set only when it
// differs, which spares a relayout on frequent redraws.
void setShown(QLabel* l, const std::optional<std::string>& text) {
  l->setVisible(text.has_value());
  if (!text) return;
  const QString t = QString::fromStdString(*text);
  if (l->text() != t) l->setText(t);
}

}  // namespace

// Appends to body_, so the order of calls is the order on the page, and content_ and body_ must
// exist first. Sizes from kTitlePx upwards are set in weight 600. A null key leaves the label
// without an object name.
QLabel* SyncDetailScreen::addLabel(const char* key, int size, bool muted) {
  QLabel* l = plainLabel(QString(), content_);
  if (key) l->setObjectName(key);
  l->setFont(theme::font(size, size >= theme::kTitlePx ? 600 : 400));
  l->setWordWrap(true);
  if (muted) theme::setTextRole(l, theme::TextRole::tertiary);
  body_->addWidget(l);
  return l;
}

// The page is built once; a redraw sets texts and shows or hides parts, because the store
// redraws on every batch event.
SyncDetailScreen::SyncDetailScreen(Deps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName("sync-detail");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(new AppBar(QStringLiteral("同步详情"), this));
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll);
  content_ = new QWidget;
  body_ = new QVBoxLayout(content_);
  body_->setContentsMargins(theme::kSpaceXL, theme::kSpaceL, theme::kSpaceXL, theme::kSpaceL);
  body_->setSpacing(theme::kSpaceS);
  scroll->setWidget(inContentColumn(content_));

  header_ = addLabel("sync-detail-header", theme::kHeadlinePx);
  paused_ = addLabel("sync-detail-paused", theme::kCaptionPx, true);
  // The wording is fixed; redraw only shows or hides this label.
  paused_->setText(QStringLiteral("同步已暂停，正在自动继续"));
  global_ = addLabel("sync-detail-global", theme::kBodyPx);
  // Holds the place between the labels around it, because the number of progress lines changes and
  // redraw adds labels here as needed.
  progress_ = new QWidget(content_);
  auto* pl = new QVBoxLayout(progress_);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->setSpacing(theme::kSpaceS);
  body_->addWidget(progress_);
  bar_ = new QProgressBar(content_);
  bar_->setObjectName("sync-detail-bar");
  bar_->setTextVisible(false);
  bar_->setFixedHeight(theme::kProgressHeight);
  body_->addWidget(bar_);
  error_ = addLabel("sync-detail-error", theme::kCaptionPx);
  theme::setTextRole(error_, theme::TextRole::danger);
  retry_ = new QPushButton(QStringLiteral("重试"), content_);
  retry_->setObjectName("sync-detail-retry");
  connect(retry_, &QPushButton::clicked, this, [this] {
    // Whether sync is enabled is asked at the click, not when the page is built. A missing
    // callback makes the button do nothing.
    if (deps_.syncEnabled && deps_.syncEnabled() && deps_.retry) (void)deps_.retry();
  });
  body_->addWidget(retry_, 0, Qt::AlignLeft);
  comments_ = addLabel("sync-detail-comments", theme::kBodyPx);
  blocked_ = addLabel("sync-detail-blocked", theme::kTitlePx);
  blockedHint_ = addLabel("sync-detail-blocked-hint", theme::kCaptionPx, true);
  addLabel(nullptr, theme::kTitlePx)->setText(QStringLiteral("当前批次"));
  rowsBox_ = new QScrollArea(content_);
  rowsBox_->setObjectName("sync-detail-rows");
  rowsBox_->setFrameShape(QFrame::NoFrame);
  rowsBox_->setWidgetResizable(true);
  rowsBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  rowsBox_->viewport()->setAutoFillBackground(false);
  rows_ = new SyncRowsView(nullptr);
  rowsBox_->setWidget(rows_);
  body_->addWidget(rowsBox_);
  rowsNote_ = addLabel(nullptr, theme::kCaptionPx, true);
  heartbeat_ = addLabel("sync-detail-heartbeat", theme::kCaptionPx, true);
  addLabel(nullptr, theme::kTitlePx)->setText(QStringLiteral("同步日志"));
  logBox_ = new QScrollArea(content_);
  logBox_->setObjectName("sync-detail-log");
  logBox_->setFixedHeight(192);
  logBox_->setWidgetResizable(true);
  auto* logContent = new QWidget;
  logContent->setObjectName("sync-detail-log-body");
  logContent->setAutoFillBackground(true);
  QPalette lp = logContent->palette();
  lp.setColor(QPalette::Window, QColor::fromRgba(theme::kSurfaceVariant));
  logContent->setPalette(lp);
  auto* logLayout = new QVBoxLayout(logContent);
  logLayout->setContentsMargins(6, 6, 6, 6);
  log_ = new SyncLogView(logContent);
  QFont mono = theme::monoFont(theme::kCaptionPx);
  // Qt falls back along this list for missing glyphs, so the second family supplies the Chinese
  // characters.
  mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono CJK SC")});
  log_->setFont(mono);
  logLayout->addWidget(log_);
  // Keeps a short log at the top of the box.
  logLayout->addStretch(1);
  logBox_->setWidget(logContent);
  body_->addWidget(logBox_);
  body_->addStretch(1);

  auto& store = SyncProgressStore::instance();
  connect(&store, &StateNode::changed, this, &SyncDetailScreen::redraw);
  if (deps_.seed) connect(deps_.seed, &StateNode::changed, this, &SyncDetailScreen::redraw);
  if (deps_.blocked) connect(deps_.blocked, &StateNode::changed, this, &SyncDetailScreen::redraw);
  // A string-based connection is matched by name at run time, so renaming the signal or redraw
  // still compiles but breaks the link.
  if (deps_.island) connect(deps_.island, SIGNAL(changed()), this, SLOT(redraw()));
  // Fills the page before the first signal arrives. It has to come last, since redraw uses every
  // widget made above.
  redraw();
}

// The only step from view to widgets. Missing dependencies count as an empty seed status, zero
// blocked tasks, not paused and the app clock.
void SyncDetailScreen::redraw() {
  const auto now = deps_.nowMs ? deps_.nowMs() : appNow().toMSecsSinceEpoch();
  view_ = buildSyncDetailView(SyncProgressStore::instance().snapshot(), deps_.seed ? deps_.seed->value() : SeedStatus{},
                              deps_.blocked ? deps_.blocked->value() : 0, deps_.paused && deps_.paused(), now);
  setShown(header_, view_.header);
  paused_->setVisible(view_.paused);
  setShown(global_, view_.global);
  auto* pl = static_cast<QVBoxLayout*>(progress_->layout());
  // Labels are added but not removed. If three lines shrink to one, the other two are hidden and
  // used again later.
  while (progressLines_.size() < view_.progressLines.size()) {
    QLabel* l = plainLabel(QString(), progress_);
    l->setFont(theme::font(theme::kBodyPx));
    l->setWordWrap(true);
    pl->addWidget(l);
    progressLines_.push_back(l);
  }
  for (std::size_t i = 0; i < progressLines_.size(); ++i) {
    setShown(progressLines_[i], i < view_.progressLines.size() ? std::optional(view_.progressLines[i]) : std::nullopt);
  }
  progress_->setVisible(!view_.progressLines.empty());
  bar_->setVisible(view_.bar.has_value());
  if (view_.bar) {
    if (*view_.bar < 0) {
      // An equal minimum and maximum of 0 is how QProgressBar shows a busy state.
      bar_->setRange(0, 0);
    } else {
      bar_->setRange(0, 1000);
      // The bar takes whole numbers, so the fraction is scaled to thousandths: 0.375 becomes 375.
      bar_->setValue(static_cast<int>(*view_.bar * 1000));
    }
  }
  setShown(error_, view_.failed ? view_.error : std::nullopt);
  retry_->setVisible(view_.failed);
  setShown(comments_, view_.comments);
  setShown(blocked_, view_.blocked);
  setShown(blockedHint_, view_.blocked ? view_.blockedHint : std::nullopt);
  // The cast relies on the constructor having put a SyncRowsView here; the log below is cast on
  // the same terms.
  static_cast<SyncRowsView*>(rows_)->setRows(view_.rows);
  // At most six rows high; the others scroll inside.
  rowsBox_->setFixedHeight(std::min(kRowsMaxHeight, int(view_.rows.size()) * SyncRowsView::kRowHeight));
  rowsBox_->setVisible(!view_.rows.empty());
  setShown(rowsNote_, view_.rowsNote);
  setShown(heartbeat_, view_.heartbeat);
  // Scrolls to the newest line only when the log changed, so other redraws leave the reader's
  // position alone. The scroll is queued because the bar's maximum is still the old one until the
  // layout has run.
  if (static_cast<SyncLogView*>(log_)->setLines(view_.log)) {
    QPointer<QScrollArea> box(logBox_);
    QMetaObject::invokeMethod(
        logBox_,
        [box] {
          if (box) box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());
        },
        Qt::QueuedConnection);
  }
}

// Returns null without a controller, so callers must allow for that. The page keeps plain pointers
// to the services' state objects, which have to outlive it, while the lambdas look up the current
// services at each call.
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

// Does nothing without a navigator or a controller. The page itself is made by the route's
// builder, which checks for the controller again.
void openSyncDetail(QWidget* from) {
  Navigator* nav = Navigator::of(from);
  if (!nav || !SyncController::exists()) return;
  (void)nav->push(Route::build([] { return makeSyncDetailScreen(); }, QStringLiteral("sync_detail")));
}

// Without a controller the feed comes back with its members as constructed. The host is held
// weakly because openDetail may be called after it is gone.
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
  // Set before the controller check, so the timers are there even in an otherwise empty feed.
  f.timers = &timers;
  if (!SyncController::exists()) return f;
  f.status = &SyncController::instance().seedStatus();
  f.seedAll = [] {
    // Checked again because this runs later than the feed was made. Without a controller it
    // answers at once with an empty summary.
    if (!SyncController::exists()) return Future<SeedSummary>::done(SeedSummary{});
    return SyncController::instance().seedAll();
  };
  f.rejectedDetail = [](const std::map<std::string, std::int64_t>& reasons) { return syncRejectedDetail(reasons); };
  return f;
}

// The route's builder keeps a pointer to core, so core must outlive the route.
void openClientDevices(QWidget* from, CoreService& core) {
  Navigator* nav = Navigator::of(from);
  if (!nav) return;
  CoreService* c = &core;
  (void)nav->push(Route::build([c] { return makeClientDevicesScreen(*c); }, QStringLiteral("client_devices")));
}

// The route names here match those the open functions above push under. core is captured by
// pointer and must live as long as the registry can still build screens from it.
void registerSyncScreens(ScreenRegistry& screens, CoreService& core) {
  CoreService* c = &core;
  screens.add(QStringLiteral("sync_detail"), [](const Route&) { return makeSyncDetailScreen(); });
  screens.add(QStringLiteral("client_devices"), [c](const Route&) { return makeClientDevicesScreen(*c); });
  screens.add(QStringLiteral("data_usage"),
              [c](const Route&) { return new DataUsageScreen(DataUsageOps::of(*c), c->timers()); });
}

}  // namespace vostrel::app
