/*
 * Drives two banners: one follows the first upload, the other offers a saved draft. A status
 * change first feeds the sampler and then redraws the seed banner, so the time left rests on the
 * newest sample. startSeed writes its progress and outcome into that same shared status, which is
 * how its result reaches the screen, and does so even when the banner that began the run is gone.
 * The draft banner slides open on a chain of timer ticks and shows the draft's text in a sheet.
 */
#include "app/widgets/banners.h"
#include "app/support/json_dates.h"
#include "app/widgets/markdown/description_preview.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QFrame>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

#include "app/core_bridge/app_logger.h"
#include "app/support/time_format.h"
#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/widget_paint.h"

namespace vostrel::app {

// --- first upload

void SeedProgressSampler::observe(const SeedStatus& status, std::int64_t nowMs) {
  // A stop, or a done count below the last sample, means another run: its rate must not mix with
  // the old one. When still uploading, the code goes on and takes the current status as the new
  // base.
  if (!status.uploading || status.done < sampleDone_) {
    sampleAt_.reset();
    sampleDone_ = -1;
    lastIntervalMs_ = 0;
    lastDelta_ = 0;
    if (!status.uploading) return;
  }
  // The first sample gives no rate. With done 10 at 1000 ms and 25 at 4000 ms, the next step
  // stores 3000 ms and 15; a status with an unchanged count leaves the sample's time alone, so
  // waiting counts towards the next interval.
  if (!sampleAt_) {
    sampleAt_ = nowMs;
    sampleDone_ = status.done;
    return;
  }
  if (status.done > sampleDone_) {
    lastIntervalMs_ = nowMs - *sampleAt_;
    lastDelta_ = status.done - sampleDone_;
    sampleAt_ = nowMs;
    sampleDone_ = status.done;
  }
}

std::optional<std::chrono::milliseconds> SeedProgressSampler::remaining(const SeedStatus& status) const {
  return estimateRemainingByRate(status.done, lastDelta_, status.total,
                                 std::chrono::microseconds(lastIntervalMs_ * 1000));
}

namespace {

// Counts a:2 and b:1 become {a:2,b:1}, in key order as the map is sorted; an empty map gives {}.
std::string reasonsText(const std::map<std::string, std::int64_t>& reasons) {
  std::string out;
  for (const auto& [k, v] : reasons) out += (out.empty() ? "" : ",") + k + ":" + std::to_string(v);
  return "{" + out + "}";
}

}  // namespace

SeedBanner::SeedBanner(SeedFeed feed, QWidget* parent) : QWidget(parent), feed_(std::move(feed)) {
  setObjectName("seedBanner");
  setAttribute(Qt::WA_StyledBackground);
  // The theme's container colour; the banner's text and button read on it.
  setAutoFillBackground(true);
  QPalette tint = palette();
  tint.setColor(QPalette::Window, QColor::fromRgba(theme::kPrimaryContainer));
  setPalette(tint);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(theme::kSpaceL, theme::kSpaceM, theme::kSpaceL, theme::kSpaceM);
  column->setSpacing(6);
  auto* row = new QHBoxLayout;
  text_ = new QLabel(this);
  text_->setObjectName("seedText");
  text_->setWordWrap(true);
  text_->setFont(paint::pixelFont(13));
  row->addWidget(text_, 1);
  button_ = new QPushButton(this);
  button_->setObjectName("seedButton");
  theme::setButtonKind(button_, theme::ButtonKind::filled);
  connect(button_, &QPushButton::clicked, this, [this] { (void)startSeed(); });
  row->addWidget(button_, 0, Qt::AlignRight | Qt::AlignVCenter);
  column->addLayout(row);
  estimate_ = new QLabel(this);
  estimate_->setObjectName("seedEstimate");
  estimate_->setFont(paint::pixelFont(12));
  column->addWidget(estimate_);
  bar_ = new QProgressBar(this);
  bar_->setObjectName("seedProgress");
  bar_->setTextVisible(false);
  bar_->setFixedHeight(theme::kProgressHeight);
  column->addWidget(bar_);
  detail_ = plainLabel({}, this);
  detail_->setObjectName("seedRejected");
  detail_->setWordWrap(true);
  detail_->setFont(paint::pixelFont(12));
  column->addWidget(detail_);
  if (feed_.status) connect(feed_.status, &StateNode::changed, this, &SeedBanner::onStatus);
  onStatus();
}

SeedBanner::~SeedBanner() = default;

void SeedBanner::onStatus() {
  if (feed_.status) sampler_.observe(feed_.status->value(), feed_.timers ? feed_.timers->nowMs() : 0);
  render();
}

QString SeedBanner::headline() const { return text_->text(); }
QString SeedBanner::estimateLine() const { return estimate_->text(); }

void SeedBanner::render() {
  const SeedStatus s = feed_.status ? feed_.status->value() : SeedStatus{};
  if (!s.needsSeed && !s.uploading && !s.stalled) {
    hide();
    return;
  }
  show();
  // Done 37 of 150 gives 37000 / 150 = 246 of 1000; the clamp holds a count beyond the total at
  // 1000, and a total below 1 skips the division.
  const int permille = s.total < 1 ? 0 : static_cast<int>(std::clamp<std::int64_t>(s.done * 1000 / s.total, 0, 1000));
  bar_->setRange(0, 1000);
  bar_->setValue(permille);
  // Each branch below starts from this one layout and changes only what differs, so nothing of the
  // previous state stays visible. Stalled is tested first and wins over uploading.
  detail_->hide();
  estimate_->hide();
  bar_->show();
  button_->show();
  if (s.stalled) {
    text_->setText(QStringLiteral("首次上传未完成 %1/%2").arg(s.done).arg(s.total));
    const std::string detail = feed_.rejectedDetail ? feed_.rejectedDetail(s.rejectedReasons) : std::string();
    if (!detail.empty()) {
      detail_->setText(QString::fromStdString(detail));
      detail_->show();
    }
    button_->setText(QStringLiteral("重试"));
  } else if (s.uploading) {
    const std::int64_t percent = s.total < 1 ? 0 : s.done * 100 / s.total;
    text_->setText(QStringLiteral("首次上传 %1/%2（%3%）").arg(s.done).arg(s.total).arg(percent));
    const auto left = sampler_.remaining(s);
    estimate_->setText(left ? QStringLiteral("预计还需") + QString::fromStdString(formatEta(*left))
                            : QStringLiteral("正在估算剩余时间…"));
    estimate_->show();
    // With no total yet, Qt shows a range of 0 to 0 as a busy bar; the next render restores 0 to
    // 1000.
    if (s.total < 1) bar_->setRange(0, 0);
    button_->hide();
  } else {
    text_->setText(QStringLiteral("本地有 %1 条任务尚未上传到云端，上传后才能在其它设备看到").arg(s.total));
    bar_->hide();
    button_->setText(QStringLiteral("开始首次上传"));
  }
}

// Starts a run unless one is going; a call made meanwhile gets a finished future at once and does
// not wait for that run. Otherwise the returned future resolves after the outcome is in the
// status.
Future<Unit> SeedBanner::startSeed() {
  if (!feed_.status || !feed_.seedAll) return Future<Unit>::done(Unit{});
  Observable<SeedStatus>* status = feed_.status;
  if (status->value().uploading) return Future<Unit>::done(Unit{});
  // Set before seedAll is called, so a second click meets the uploading test above. The status is
  // built afresh to leave behind a failed run's stalled flag and reasons, while the counts carry
  // over to keep the bar in place.
  SeedStatus running;
  running.uploading = true;
  running.total = status->value().total;
  running.done = status->value().done;
  status->set(running);
  freshLogger().info("[Seed] start");
  // The callback may outlive the banner, so it holds no this. alive_ is a member and goes before
  // the QWidget base, so it expires earlier than self. status is a raw pointer that is written in
  // any case and must outlive the run.
  std::weak_ptr<bool> alive = alive_;
  QPointer<SeedBanner> self(this);
  Promise<Unit> finished;
  feed_.seedAll().then([status, alive, self, finished](const Result<SeedSummary>& r) {
    // A failed future becomes a summary with an error, so both kinds of failure take the same
    // branch.
    SeedSummary s = r ? *r : SeedSummary{.error = r.error().text()};
    const BoundLogger log = freshLogger();
    // Still mounted; a banner that draws nothing still reports.
    auto shown = [&] { return !alive.expired() && self; };
    auto failedStatus = [&](std::map<std::string, std::int64_t> reasons) {
      SeedStatus f;
      f.stalled = true;
      f.total = s.total;
      f.done = s.done;
      f.rejectedReasons = std::move(reasons);
      return f;
    };
    if (s.blockedByMigration) {
      log.warn("[Seed] blocked by migration pending total=" + std::to_string(s.total) +
               " marked=" + std::to_string(s.marked));
      status->set(failedStatus({}));
      // shown() is asked after the status is set, because listeners run by that may remove the
      // banner.
      if (shown()) showAppSnackBar(self, QStringLiteral("迁移尚未完成，请稍后再试"), {std::nullopt, 4000, 0});
    } else if (s.stalled || s.error) {
      log.warn("[Seed] not complete stalled=" + std::string(s.stalled ? "true" : "false") +
               " rejected=" + std::to_string(s.rejected) + " reasons=" + reasonsText(s.rejectedReasons) +
               " error=" + s.error.value_or("null"));
      QString message;
      std::map<std::string, std::int64_t> reasons = s.rejectedReasons;
      // An error outranks rejections: the user gets the general text and the reasons are dropped
      // from the status, though the log line above has both.
      if (s.error) {
        message = QStringLiteral("上传失败（已记录日志）");
        reasons.clear();
      } else if (reasons.empty()) {
        message = QStringLiteral("上传未完成，请稍后重试");
      } else {
        // feed_ belongs to the banner, so self is tested first; without a banner the text built
        // here is not shown.
        const std::string detail = self && self->feed_.rejectedDetail ? self->feed_.rejectedDetail(reasons) : "";
        message = QStringLiteral("上传未完成：%1 条被拒（%2）").arg(s.rejected).arg(QString::fromStdString(detail));
      }
      status->set(failedStatus(std::move(reasons)));
      if (shown()) showAppSnackBar(self, message);
    } else {
      log.info("[Seed] done total=" + std::to_string(s.total) + " done=" + std::to_string(s.done) +
               " marked=" + std::to_string(s.marked));
      status->set(SeedStatus{});
      if (shown()) {
        QString message;
        if (s.total == 0) {
          message = QStringLiteral("没有需要上传的任务");
        } else if (s.renumbered < 1) {
          message = QStringLiteral("已上传 %1 条任务，编号保持不变").arg(s.total);
        } else {
          message = QStringLiteral("已上传 %1 条任务，其中 %2 条编号已调整（云端已有该编号）").arg(s.total).arg(s.renumbered);
        }
        // The status just set can hide the banner, so the message is tied to its window.
        showAppSnackBar(self->window(), message);
      }
    }
    finished.resolve(Unit{});
  });
  return finished.future();
}

// --- draft recovery

namespace {

constexpr std::int64_t kExpandMs = 280;

class DraftPreviewSheet final : public QWidget {
 public:
  DraftPreviewSheet(const QString& text, const std::function<QWidget*(const QString&)>& render) {
    setObjectName("draftPreviewSheet");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(theme::kSpaceL, theme::kSpaceS, theme::kSpaceL, theme::kSpaceL);
    auto* handle = new QFrame(this);
    handle->setObjectName("sheetHandle");
    handle->setFixedSize(36, 4);
    column->addWidget(handle, 0, Qt::AlignHCenter);
    auto* title = new QLabel(QStringLiteral("📝 草稿预览"), this);
    title->setObjectName("draftPreviewTitle");
    title->setFont(paint::pixelFont(16, 600));
    column->addWidget(title);
    column->addWidget(paint::hairline(this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    QWidget* body = nullptr;
    // The draft may hold imported or pasted text: it is rendered by our own builder, never
    // through Qt's markdown and HTML path.
    body = render ? render(text) : draftPreviewFor(text);
    body->setObjectName("draftPreviewBody");
    // The scroll area takes ownership, so render must return a new widget, and never null, as it
    // is named just above.
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
  }
};

}  // namespace

DraftRecoveryBanner::DraftRecoveryBanner(DraftRecoveryOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setObjectName("draftRecoveryBanner");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  box_ = new QFrame(this);
  box_->setObjectName("draftBox");
  box_->setAttribute(Qt::WA_StyledBackground);  // the shared style sheet tints and rounds it
  auto* row = new QHBoxLayout(box_);
  row->setContentsMargins(10, 6, 6, 6);
  row->setSpacing(0);
  auto* icon = new QLabel(QStringLiteral("📝"), box_);
  icon->setFont(paint::pixelFont(14));
  row->addWidget(icon);
  row->addSpacing(6);
  auto* text = new QLabel(box_);
  text->setObjectName("draftSavedAt");
  text->setTextFormat(Qt::RichText);
  text->setText(QStringLiteral("上次草稿保存于 <a href=\"preview\" style=\"color:%2;\">%1</a>")
                    .arg(QString::fromStdString(formatShortDateTime(inAppZone(options_.savedAt))),
                         QColor::fromRgba(theme::kPrimaryText).name()));
  text->setFont(paint::pixelFont(13));
  connect(text, &QLabel::linkActivated, this, [this] { (void)openPreview(); });
  row->addWidget(text, 1);
  auto* load = new QPushButton(QStringLiteral("载入"), box_);
  load->setObjectName("draftLoad");
  theme::setButtonKind(load, theme::ButtonKind::text);
  connect(load, &QPushButton::clicked, this, [this] {
    if (options_.onLoad) options_.onLoad();
  });
  row->addWidget(load);
  auto* discard = new QPushButton(QStringLiteral("舍弃"), box_);
  discard->setObjectName("draftDiscard");
  theme::setButtonKind(discard, theme::ButtonKind::textDanger);
  connect(discard, &QPushButton::clicked, this, [this] {
    if (options_.onDiscard) options_.onDiscard();
  });
  row->addWidget(discard);
  outer->addWidget(box_);
  // With timers the banner starts at height 0 and tick opens it; without them expansion_ stays 1
  // and it is open at once.
  if (options_.timers) {
    startedAt_ = options_.timers->nowMs();
    expansion_ = 0;
    ticker_ = options_.timers->start(16, [this] { tick(); });
  }
  setMaximumHeight(static_cast<int>(box_->sizeHint().height() * expansion_));
}

DraftRecoveryBanner::~DraftRecoveryBanner() = default;

QString DraftRecoveryBanner::savedText() const {
  auto* l = findChild<QLabel*>("draftSavedAt");
  QTextDocument doc;
  doc.setHtml(l->text());
  return doc.toPlainText();
}

void DraftRecoveryBanner::tick() {
  // Progress comes from the clock, not from counted ticks, so late ticks catch up. At 140 of 280
  // ms t is 0.5, the cubic curve gives 1 - 0.5 * 0.5 * 0.5 = 0.875, and a 40 px box may be 35 px
  // high.
  const double t = std::min(1.0, double(options_.timers->nowMs() - startedAt_) / kExpandMs);
  expansion_ = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
  // At the end the limit is lifted, so a box that grows later, as when its text wraps, is not cut.
  setMaximumHeight(t >= 1 ? QWIDGETSIZE_MAX : static_cast<int>(box_->sizeHint().height() * expansion_));
  ticker_ = t >= 1 ? nullptr : options_.timers->start(16, [this] { tick(); });
}

QSize DraftRecoveryBanner::sizeHint() const {
  QSize s = box_->sizeHint();
  // Scaled like the maximum height, so the layout does not reserve the full box during the slide.
  s.setHeight(static_cast<int>(s.height() * expansion_));
  return s;
}

Future<Unit> DraftRecoveryBanner::openPreview() {
  return Sheet::show(window(), new DraftPreviewSheet(options_.draftText, options_.renderDescription),
                     {true, nullptr, 0.6})
      .map([](const std::any&) { return Result<Unit>(Unit{}); });
}

}  // namespace vostrel::app
