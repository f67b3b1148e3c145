#include "app/ui/plain_label.h"

#include <QLabel>

namespace vostrel::app {

QLabel* plainLabel(const QString& text, QWidget* parent) {
  return keepPlain(new QLabel(text, parent));
}

QLabel* keepPlain(QLabel* label) {
  label->setTextFormat(Qt::PlainText);
  // Plain text cannot hold links; nothing outside gets to open one.
  label->setOpenExternalLinks(false);
  return label;
}

QString buttonText(const QString& outside) {
  QString escaped = outside;
  escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
  return escaped;
}

}  // namespace vostrel::app
