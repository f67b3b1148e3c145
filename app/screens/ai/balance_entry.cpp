#include "app/screens/ai/balance_entry.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "app/ui/theme.h"

namespace vostrel::app {

namespace {
// A turning arc, 14 px.
class BalanceSpinner final : public QWidget {
 public:
  BalanceSpinner() {
    setObjectName("balanceLoading");
    setFixedSize(14, 14);
    auto* t = new QTimer(this);
    connect(t, &QTimer::timeout, this, [this] {
      angle_ = (angle_ + 30) % 360;
      update();
    });
    t->start(80);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgba(theme::kPrimary), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(2, 2, 10, 10), -angle_ * 16, 270 * 16);
  }

 private:
  int angle_ = 0;
};
}  // namespace

QWidget* plainBalanceEntry(const BalanceEntryInputs& in) {
  auto* host = new QWidget();
  host->setObjectName("balanceEntryHost");
  auto* row = new QHBoxLayout(host);
  row->setContentsMargins(0, 0, 0, 0);
  if (in.balance) {
    const QString amount = QString::fromStdString(in.balance->displayAmount());
    auto* b = new QPushButton(amount + " ›");
    b->setObjectName("balanceEntry");
    b->setAccessibleName("AI 余额 " + amount + "，点击查看明细");
    theme::setChip(b);
    QObject::connect(b, &QPushButton::clicked, host, [open = in.onOpen] {
      if (open) open();
    });
    row->addWidget(b);
  } else if (in.loading) {
    row->addWidget(new BalanceSpinner());
  } else if (in.error) {
    auto* b = new QPushButton("查询失败 ›");
    b->setObjectName("balanceRetry");
    theme::setButtonKind(b, theme::ButtonKind::textDanger);
    QObject::connect(b, &QPushButton::clicked, host, [retry = in.onRetry] {
      if (retry) retry();
    });
    row->addWidget(b);
  }
  return host;
}

}  // namespace vostrel::app
