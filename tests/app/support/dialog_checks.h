#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QPushButton>
#include <QRect>

#include <cstdlib>

#include "app/ui/theme.h"

namespace vostrel::testing {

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

  // The fill as painted, beside the text: a few pixels in from the left edge, half-way down.
  auto fill = [](QPushButton* b) {
    const QImage image = b->grab().toImage();
    return QColor(image.pixel(static_cast<int>(4 * image.devicePixelRatio()), image.height() / 2));
  };
  auto near = [](QColor a, QRgb b) {
    const QColor q = QColor::fromRgba(b);
    return std::abs(a.red() - q.red()) < 12 && std::abs(a.green() - q.green()) < 12 && std::abs(a.blue() - q.blue()) < 12;
  };
  const QColor confirmFill = fill(confirm);
  EXPECT_TRUE(near(confirmFill, destroys ? app::theme::kDanger : app::theme::kPrimary))
      << "confirm filled " << confirmFill.name().toStdString();
  const QColor cancelFill = fill(cancel);
  EXPECT_TRUE(near(cancelFill, app::theme::kSurface)) << "secondary on the card " << cancelFill.name().toStdString();
}

}  // namespace vostrel::testing
