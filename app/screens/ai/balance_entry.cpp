/*
 * Builds the balance widget from one set of inputs: an amount wins over the spinner and the
 * spinner over the error, so a refresh that still holds a balance keeps showing it, and with none
 * of the three the host stays empty.
 */
#include "app/screens/ai/balance_entry.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "app/screens/ai/chat_style.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"

namespace vostrel::app {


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
    // The callback is copied into the slot, so a later click does not read `in`, which may be gone
    // by then.
    QObject::connect(b, &QPushButton::clicked, host, [open = in.onOpen] {
      if (open) open();
    });
    row->addWidget(b);
  } else if (in.loading) {
    auto* spinner = new BusySpinner(14);
    spinner->setObjectName("balanceLoading");
    row->addWidget(spinner);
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
