/*
 * Shows a one-line strip that cycles through usage tips, with position dots and a close icon that
 * offers to hide it for a while. The banner is built hidden, and a stored "snoozed until" time
 * decides whether it appears. Once visible, a timer chain moves the index on, and each change of
 * index goes through one render step that feeds the text and the dots. Closing stops the timer and
 * asks for a period: a choice stores a new time and hides the strip, anything else resumes the
 * rotation. Asynchronous replies hold a weak token and drop out if the banner is gone.
 */
#include "app/widgets/tip_banner.h"

#include <QDateTime>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include <charconv>

#include "app/support/json_dates.h"
#include "app/ui/icons.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"
#include "app/widgets/widget_paint.h"

namespace vostrel::app {

QStringList defaultTips() {
  return {QStringLiteral("任务卡片上右滑可以改变任务状态"), QStringLiteral("任务卡片上左滑可以进入到下一级子任务"),
          QStringLiteral("点击卡片上的编号可以查看详情"), QStringLiteral("点击卡片可以编辑任务"),
          QStringLiteral("长按卡片可以呼出菜单")};
}

namespace {
constexpr std::int64_t kRotateMs = 5000;

class Dots final : public QWidget {
 public:
  Dots(const TipBanner* banner, int count, QWidget* parent) : QWidget(parent), banner_(banner), count_(count) {
    setObjectName("tip_banner_dots");
    // Ten pixels per dot, matched by the centres in paintEvent: the third dot sits at x = 25.
    setFixedSize(count * 10, 10);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < count_; ++i) {
      // The index is read while painting, so a change shows after update(), which render() calls.
      p.setBrush(i == banner_->currentIndex() ? QColor::fromRgba(theme::kPrimary) : QColor::fromRgba(theme::kPrimaryContainerHigh));
      p.drawEllipse(QPointF(i * 10 + 5, 5), 2.5, 2.5);
    }
  }

 private:
  const TipBanner* banner_;
  int count_;
};

// The tip on one line, cut with an ellipsis at whatever width the row gives it.
class TipText final : public QWidget {
 public:
  explicit TipText(QWidget* parent) : QWidget(parent) {
    setObjectName("tipBannerText");
    setFont(paint::pixelFont(13));
    setCursor(Qt::PointingHandCursor);
    // Ignored width lets the row squeeze a long tip below its natural width; the painter then
    // elides it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumHeight(QFontMetrics(font()).height());
  }
  void setText(const QString& text) {
    // The accessible name is also the storage paintEvent draws from, so changing it changes the
    // visible tip.
    setAccessibleName(text);
    setToolTip(text);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(QColor::fromRgba(theme::kPrimaryText));
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(font()).elidedText(accessibleName(), Qt::ElideRight, width()));
  }
};

class CloseIcon final : public QWidget {
 public:
  explicit CloseIcon(QWidget* parent) : QWidget(parent) {
    setObjectName("tipBannerClose");
    setFixedSize(20, 20);
    setCursor(Qt::PointingHandCursor);
  }
  std::function<void()> onTap;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    icons::paint(p, icons::Icon::close, QRectF(2, 2, 16, 16), QColor::fromRgba(theme::kTextSecondary));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && onTap) onTap();
  }
};
}  // namespace

namespace {
// While empty, a banner without its own start index picks a random tip.
std::optional<int>& defaultFirstTip() {
  static std::optional<int> index;
  return index;
}
bool& tipRotation() {
  static bool on = true;
  return on;
}
}  // namespace

// Read when a timer is about to be armed: one already pending still advances once, then the chain
// ends.
void setTipRotation(bool on) {
  tipRotation() = on;
}

// Applies to banners constructed afterwards.
void setDefaultFirstTip(std::optional<int> index) {
  defaultFirstTip() = index;
}

TipBanner::TipBanner(TipBannerOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setObjectName("tipBanner");
  tips_ = options_.tips.value_or(defaultTips());
  // An empty list would break the random bound, the clamp and the modulo in advance(), so the
  // defaults step in.
  if (tips_.isEmpty()) tips_ = defaultTips();
  key_ = options_.snoozeKey.value_or(kTipSnoozeKey);
  if (!options_.wallNowMs) options_.wallNowMs = [] { return appNow().toMSecsSinceEpoch(); };
  if (!options_.startIndex) options_.startIndex = defaultFirstTip();
  index_ = options_.startIndex.value_or(static_cast<int>(QRandomGenerator::global()->bounded(tips_.size())));
  // With five tips, 9 becomes 4 and -1 becomes 0.
  index_ = std::clamp(index_, 0, static_cast<int>(tips_.size()) - 1);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(theme::kSpaceM, 6, theme::kSpaceS, 6);
  row->setSpacing(theme::kSpaceS);
  auto* bulb = new QLabel(QStringLiteral("💡"), this);
  bulb->setFont(paint::pixelFont(14));
  row->addWidget(bulb);
  text_ = new TipText(this);
  row->addWidget(text_, 1);
  dots_ = new Dots(this, static_cast<int>(tips_.size()), this);
  dots_->setVisible(tips_.size() >= 2);
  row->addWidget(dots_);
  auto* close = new CloseIcon(this);
  close->onTap = [this] { closeBanner(); };
  close_ = close;
  row->addWidget(close_);
  render();
  // Hidden explicitly, so showing the parent does not reveal the banner while the read is pending.
  QWidget::setVisible(false);
  check();
}

TipBanner::~TipBanner() {
  timer_.reset();
}

QSize TipBanner::sizeHint() const {
  return {360, 36};
}

void TipBanner::check() {
  if (!options_.read) {
    becomeVisible();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  options_.read(key_).then([this, alive](const Result<std::optional<std::string>>& r) {
    if (alive.expired()) return;
    if (r && r->has_value()) {
      const std::string& text = **r;
      std::int64_t until = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), until);
      // The whole text must be a number lying in the future to keep the banner hidden. A failed
      // read, no value, "123x" or a past time all let it show.
      if (ec == std::errc() && end == text.data() + text.size() && until > options_.wallNowMs()) return;
    }
    becomeVisible();
  });
}

void TipBanner::becomeVisible() {
  visible_ = true;
  QWidget::setVisible(true);
  rotate();
}

// Each tick arms the next. Dropping the old timer first means repeated calls leave one chain, with
// a full interval ahead.
void TipBanner::rotate() {
  timer_.reset();
  if (tips_.size() < 2 || !options_.timers || !tipRotation()) return;
  timer_ = options_.timers->start(kRotateMs, [this] {
    advance();
    rotate();
  });
}

void TipBanner::advance() {
  // Wraps around: with five tips, 4 is followed by 0.
  index_ = (index_ + 1) % static_cast<int>(tips_.size());
  render();
}

void TipBanner::render() {
  // The cast relies on the constructor having made text_ a TipText.
  static_cast<TipText*>(text_)->setText(tips_[index_]);
  dots_->update();
}

// TipText handles no mouse events, so its releases arrive here in the banner's coordinates, the
// same ones geometry() uses.
void TipBanner::mouseReleaseEvent(QMouseEvent* event) {
  // A tap on the tip moves on without restarting the rotation.
  if (event->button() == Qt::LeftButton && text_->geometry().contains(event->position().toPoint())) advance();
}

void TipBanner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgba(theme::kPrimaryContainer));
}

void TipBanner::closeBanner() {
  // The tip holds still while the dialog is open.
  timer_.reset();
  // Esc (or 取消, the desktop's tap beside it) leaves without a choice.
  DialogParts d = makeDialog(window(), {QStringLiteral("你希望多久不再打扰你？"), QStringLiteral("取消"), QString(),
                                        DialogTone::primary, "tipSnoozeDialog", "snoozeCancel"});
  QDialog* dialog = d.dialog;
  (void)addDialogChoices(d, {{QStringLiteral("一天"), QStringLiteral("snooze-1")},
                             {QStringLiteral("一周"), QStringLiteral("snooze-2")},
                             {QStringLiteral("一个月"), QStringLiteral("snooze-3")}});
  std::weak_ptr<bool> alive = alive_;
  openDialog(dialog).then([this, alive](const Result<int>& r) {
    if (alive.expired()) return;
    // Slot 0 is a filler so the code indexes directly: the first choice gives code 1, 86,400
    // seconds.
    static constexpr std::int64_t kSeconds[] = {0, 86'400, 604'800, 2'592'000};
    const int code = r ? *r - kDialogChoiceCode + 1 : 0;
    if (code >= 1 && code <= 3) {
      snooze(kSeconds[code]);
    } else {
      rotate();
    }
  });
}

void TipBanner::snooze(std::int64_t seconds) {
  timer_.reset();
  // Wall-clock milliseconds, the unit check() compares; one day adds 86,400,000.
  const std::int64_t until = options_.wallNowMs() + seconds * 1000;
  std::weak_ptr<bool> alive = alive_;
  // Ignores the write's result, so the banner hides even when storing failed.
  auto hide = [this, alive](const Result<Unit>&) {
    if (alive.expired()) return;
    visible_ = false;
    timer_.reset();
    QWidget::setVisible(false);
  };
  if (options_.write) {
    options_.write(key_, std::to_string(until)).then(hide);
  } else {
    hide(ok());
  }
}

}  // namespace vostrel::app
