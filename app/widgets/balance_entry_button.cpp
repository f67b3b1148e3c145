/*
 * Maps one balance state to a look in the constructor; the label, size, click action and painting
 * then follow from that look. Nothing changes the look later, so a new state needs a new button.
 * While the loading look is shown, spin advances the arc and starts the timer for its next step, a
 * chain that showEvent begins and hideEvent lets go of.
 */
#include "app/widgets/balance_entry_button.h"

#include <QPainter>
#include <QPainterPath>

#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/widgets/review_setup_guide.h"

namespace vostrel::app {

namespace {
constexpr int kFrameMs = 80;
constexpr int kPillPadX = 12;
constexpr int kPillHeight = 28;
constexpr QRgb kPillFill = theme::kPrimaryContainer;
constexpr QRgb kPillText = theme::kOnPrimaryContainer;
}  // namespace

BalanceEntryButton::BalanceEntryButton(BalanceEntryState state, std::function<void()> onOpen,
                                       std::function<void()> onRetry, Timers* timers, QWidget* parent)
    : QAbstractButton(parent), timers_(timers) {
  setObjectName("balanceEntryButton");
  // The order settles states with more than one field set: a balance beats loading, and loading
  // beats an error. A balance with loading also true still shows a clickable amount.
  if (state.balance) {
    look_ = Look::amount;
    amount_ = QString::fromStdString(state.balance->displayAmount());
    setFont(theme::font(14, 700));
    setAccessibleName(QStringLiteral("AI 余额 ") + amount_ + QStringLiteral("，点击查看明细"));
    connect(this, &QAbstractButton::clicked, this, [onOpen = std::move(onOpen)] {
      if (onOpen) onOpen();
    });
  } else if (state.loading) {
    look_ = Look::loading;
    setEnabled(false);
    setAccessibleName(QStringLiteral("AI 余额查询中"));
  } else if (state.error) {
    look_ = Look::failed;
    setFont(theme::font(11));
    setAccessibleName(QStringLiteral("查询失败，点击重试"));
    connect(this, &QAbstractButton::clicked, this, [onRetry = std::move(onRetry)] {
      if (onRetry) onRetry();
    });
  } else {
    look_ = Look::none;
    setEnabled(false);
  }
  // label() reads look_ and amount_, so this must follow the branches; sizeHint and paintEvent use
  // the stored text.
  setText(label());
  if (look_ == Look::amount || look_ == Look::failed) setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

BalanceEntryButton::~BalanceEntryButton() = default;

QString BalanceEntryButton::label() const {
  switch (look_) {
    case Look::amount:
      return amount_ + QStringLiteral(" ›");
    case Look::failed:
      return QStringLiteral("查询失败 ›");
    default:
      return {};
  }
}

QSize BalanceEntryButton::sizeHint() const {
  const QFontMetrics fm(font());
  switch (look_) {
    case Look::amount:
      return {fm.horizontalAdvance(text()) + 2 * kPillPadX, kPillHeight};
    case Look::failed:
      return {fm.horizontalAdvance(text()) + 2 * theme::kSpaceXS, kPillHeight};
    case Look::loading:
      return {kSpinnerSide, kSpinnerSide};
    case Look::none:
      break;
  }
  return {0, 0};
}

void BalanceEntryButton::showEvent(QShowEvent* event) {
  QAbstractButton::showEvent(event);
  // The ticker_ test keeps a repeated show event from starting a second chain. Without timers, or
  // with motion off, the arc is drawn still.
  if (look_ == Look::loading && timers_ && !ticker_ && MotionPreference::animationsAllowed()) {
    ticker_ = timers_->start(kFrameMs, [this] { spin(); });
  }
}

void BalanceEntryButton::hideEvent(QHideEvent* event) {
  // An empty ticker_ lets the next showEvent start again; angle_ is kept, so the arc resumes where
  // it stood.
  ticker_.reset();
  QAbstractButton::hideEvent(event);
}

void BalanceEntryButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  update();
}

void BalanceEntryButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  update();
}

void BalanceEntryButton::spin() {
  // Twelve steps of 30 degrees make a turn, 12 * 80 = 960 ms; 330 wraps to 0.
  angle_ = (angle_ + 30) % 360;
  update();
  ticker_ = timers_->start(kFrameMs, [this] { spin(); });
}

void BalanceEntryButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  switch (look_) {
    case Look::amount: {
      // In a 28 px high button the inset leaves 27 px, so r is 13.5 and the ends are half circles.
      const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
      const double r = pill.height() / 2;
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgb(underMouse() || isDown() ? theme::kPrimaryContainerHigh : kPillFill));
      p.drawRoundedRect(pill, r, r);
      p.setPen(QColor::fromRgb(kPillText));
      p.setFont(font());
      p.drawText(rect(), Qt::AlignCenter, text());
      break;
    }
    case Look::failed:
      p.setPen(QColor::fromRgb(theme::kDanger));
      p.setFont(font());
      p.drawText(rect(), Qt::AlignCenter, text());
      break;
    case Look::loading:
      paintBusyArc(p, QRectF(rect()), angle_);
      break;
    case Look::none:
      break;
  }
}

}  // namespace vostrel::app
