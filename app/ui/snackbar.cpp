#include "app/ui/snackbar.h"

#include <QEvent>
#include <QLabel>
#include <QWidget>

#include "app/ui/plain_label.h"
#include "app/ui/theme.h"

namespace vostrel::app {

namespace {
Timers* gTimers = nullptr;
constexpr const char* kHostName = "snackBarHost";
}  // namespace

void SnackBarHost::setTimers(Timers* timers) {
  gTimers = timers;
}

SnackBarHost& SnackBarHost::of(QWidget* widget) {
  QWidget* window = widget->window();
  if (auto* host = window->findChild<SnackBarHost*>(kHostName, Qt::FindDirectChildrenOnly)) return *host;
  return *new SnackBarHost(window, gTimers);
}

SnackBarHost::SnackBarHost(QWidget* window, Timers* timers) : QObject(window), window_(window), timers_(timers) {
  setObjectName(kHostName);
  window->installEventFilter(this);
}

QLabel* SnackBarHost::current() const {
  return qobject_cast<QLabel*>(label_.data());
}

void SnackBarHost::show(SnackBar bar) {
  queue_.push_back(std::move(bar));
  if (!label_) next();
}

void SnackBarHost::next() {
  timer_.reset();
  if (label_) label_->deleteLater();
  label_ = nullptr;
  if (queue_.empty() || !window_) return;
  SnackBar bar = std::move(queue_.front());
  queue_.pop_front();
  auto* label = plainLabel(bar.text, window_);
  label->setObjectName("snackBar");
  label->setWordWrap(true);
  const QColor bg = bar.background.value_or(QColor::fromRgba(theme::kTextStrong));
  const QColor fg = bar.foreground.value_or(Qt::white);
  label->setStyleSheet(QStringLiteral("#snackBar { background: %1; color: %2; border-radius: %3px; padding: 12px 16px; }")
                           .arg(bg.name(QColor::HexArgb), fg.name(QColor::HexArgb))
                           .arg(theme::kRadius));
  label_ = label;
  margin_ = bar.margin;
  place();
  label->show();
  label->raise();
  emit shown(bar.text);
  if (timers_) {
    timer_ = timers_->start(bar.durationMs, [this] { next(); });
  }
}

void SnackBarHost::place() {
  if (!label_ || !window_) return;
  const int side = theme::kSpaceL + margin_;
  const int width = std::max(120, window_->width() - 2 * side);
  label_->setFixedWidth(width);
  label_->adjustSize();
  label_->move(side, window_->height() - label_->height() - theme::kSpaceL - margin_);
}

bool SnackBarHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Resize) place();
  return QObject::eventFilter(watched, event);
}

}  // namespace vostrel::app
