/*
 * Makes labels and button texts that show outside strings as plain characters: both label makers
 * hand their new label to keepPlain(), the one place that switches rich text off.
 */
#include "app/ui/plain_label.h"

#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace vostrel::app {

QLabel* plainLabel(const QString& text, QWidget* parent) {
  return keepPlain(new QLabel(text, parent));
}

namespace {

class ElidedLabel final : public QLabel {
 public:
  ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // Lets a layout make the label narrower than its text; the zero minimum width below is needed
    // for the same end.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QStyleOption opt;
    opt.initFrom(this);
    const QRect box = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // Only the drawn string is shortened; text() stays whole, so a wider label shows more again.
    style()->drawItemText(&p, box, int(QStyle::visualAlignment(layoutDirection(), alignment())), opt.palette,
                          isEnabled(), fontMetrics().elidedText(text(), Qt::ElideRight, box.width()),
                          foregroundRole());
  }
};

}  // namespace

QLabel* elidedLabel(const QString& text, QWidget* parent) {
  return keepPlain(new ElidedLabel(text, parent));
}

QLabel* keepPlain(QLabel* label) {
  label->setTextFormat(Qt::PlainText);
  // Plain text cannot hold links; nothing outside gets to open one.
  label->setOpenExternalLinks(false);
  return label;
}

QString buttonText(const QString& outside) {
  QString escaped = outside;
  // "R&D" becomes "R&&D", which a button draws as "R&D".
  escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
  return escaped;
}

}  // namespace vostrel::app
