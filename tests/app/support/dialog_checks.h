#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QStringList>
#include <QTextLayout>
#include <QPushButton>
#include <QRect>

#include <cstdlib>

#include "app/ui/theme.h"

namespace vostrel::testing {

namespace dialog_checks_detail {
// The fill as painted, beside the text: a few pixels in from the left edge, half-way down.
inline QColor fill(QPushButton* b) {
  const QImage image = b->grab().toImage();
  return QColor(image.pixel(static_cast<int>(4 * image.devicePixelRatio()), image.height() / 2));
}
inline bool near(QColor a, QRgb b) {
  const QColor q = QColor::fromRgba(b);
  return std::abs(a.red() - q.red()) < 12 && std::abs(a.green() - q.green()) < 12 && std::abs(a.blue() - q.blue()) < 12;
}
}  // namespace dialog_checks_detail

// A dialog with one way out (a list to choose from, a notice, work under way that ends it): that
// answer alone on the footer's row at the bottom right, filled when it confirms and outlined on the
// card when it only leaves. Needs the app's style sheet (AppStyleScope) and the dialog shown.
inline void expectLoneAnswer(QDialog* dialog, const char* name, bool filled) {
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->property("roundedCard").toBool()) << "drawn as the rounded card";
  auto* answer = dialog->findChild<QPushButton*>(name);
  ASSERT_NE(answer, nullptr) << name;
  ASSERT_TRUE(answer->isVisible()) << name;
  const QRect a(answer->mapTo(dialog, QPoint(0, 0)), answer->size());
  EXPECT_GE(a.right(), dialog->width() - 2 * app::theme::kSpaceXXL) << "at the right edge";
  EXPECT_GE(a.top(), dialog->height() / 2) << "the footer at the bottom";
  for (QPushButton* other : dialog->findChildren<QPushButton*>()) {
    if (other == answer || !other->isVisible()) continue;
    const QRect o(other->mapTo(dialog, QPoint(0, 0)), other->size());
    EXPECT_FALSE(o.center().y() == a.center().y() && o.right() < a.left())
        << "a second answer " << other->objectName().toStdString() << " beside it";
  }
  const QColor fill = dialog_checks_detail::fill(answer);
  EXPECT_TRUE(dialog_checks_detail::near(fill, filled ? app::theme::kPrimary : app::theme::kSurface))
      << name << " painted " << fill.name().toStdString();
}

// The footer every dialog shares, as drawn: the secondary answer on the left of the confirming
// one, on one row at the bottom right; the confirming one filled (in the danger colour when it
// destroys), the secondary one not; Enter confirms an ordinary question and never a destructive one.
// Needs the app's style sheet (AppStyleScope) and the dialog shown.
inline void expectOneFooter(QDialog* dialog, const char* cancelName, const char* confirmName, bool destroys) {
  ASSERT_NE(dialog, nullptr);
  auto* cancel = dialog->findChild<QPushButton*>(cancelName);
  auto* confirm = dialog->findChild<QPushButton*>(confirmName);
  ASSERT_NE(cancel, nullptr) << cancelName;
  ASSERT_NE(confirm, nullptr) << confirmName;
  const QRect c(cancel->mapTo(dialog, QPoint(0, 0)), cancel->size());
  const QRect k(confirm->mapTo(dialog, QPoint(0, 0)), confirm->size());
  EXPECT_LT(c.right(), k.left()) << "the secondary answer stands left of the confirming one";
  EXPECT_EQ(c.center().y(), k.center().y()) << "both on one row";
  EXPECT_GE(k.right(), dialog->width() - 2 * app::theme::kSpaceXXL) << "the confirming one at the right edge";
  EXPECT_GE(k.top(), dialog->height() / 2) << "the footer at the bottom";
  EXPECT_EQ(confirm->isDefault(), !destroys);
  EXPECT_FALSE(cancel->isDefault());

  using dialog_checks_detail::fill;
  using dialog_checks_detail::near;
  const QColor confirmFill = fill(confirm);
  EXPECT_TRUE(near(confirmFill, destroys ? app::theme::kDanger : app::theme::kPrimary))
      << "confirm filled " << confirmFill.name().toStdString();
  const QColor cancelFill = fill(cancel);
  EXPECT_TRUE(near(cancelFill, app::theme::kSurface)) << "secondary on the card " << cancelFill.name().toStdString();
}

// The lines `label` lays its text out in at its width, as the user reads them.
inline QStringList laidOutLines(const QLabel* label) {
  QString text = label->text();
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(text, label->font());
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QStringList lines;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(label->contentsRect().width());
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

}  // namespace vostrel::testing
