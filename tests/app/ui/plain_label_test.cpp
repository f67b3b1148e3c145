/*
 * Checks that text which looks like markup is painted as its characters, first on a label from
 * plainLabel and then in a confirm dialog and a snack bar. The label test measures painted ink,
 * since text() returns the same string however it is drawn.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/snackbar.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/support/test_support.h"

namespace vostrel::app {
namespace {

// Reads as an HTML image tag, so a label that detects rich text draws no words for it.
const QString kTitle = QStringLiteral("<img src=x>");

// How wide the label's painted ink is, in pixels.
int inkWidth(QLabel* label) {
  label->adjustSize();
  QImage image(label->size(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  label->render(&image);
  // The bounds start crossed, left at the width and right at -1, so an image without dark pixels
  // gives 0.
  int left = image.width(), right = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qGray(image.pixel(x, y)) < 160) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  return right < left ? 0 : right - left + 1;
}

bool paintsAsText(QLabel* label) {
  const int textWidth = label->fontMetrics().horizontalAdvance(kTitle);
  // A quarter is left for side bearings and thin strokes: an advance of 80 pixels asks for more
  // than 60 of ink.
  return label->textFormat() == Qt::PlainText && inkWidth(label) > textWidth * 3 / 4;
}

TEST(PlainLabelTest, OutsideMarkupPaintsAsItsCharacters) {
  QLabel* plain = plainLabel(kTitle);
  // The label has no parent to delete it, so the test owns it.
  std::unique_ptr<QLabel> own(plain);
  plain->setStyleSheet(QStringLiteral("color: black; background: white;"));
  EXPECT_TRUE(paintsAsText(plain));
  EXPECT_EQ(plain->text(), kTitle);

  // What the helper prevents: Qt's detection takes the title for an image.
  QLabel detected(kTitle);
  detected.setStyleSheet(QStringLiteral("color: black; background: white;"));
  EXPECT_LT(inkWidth(&detected), detected.fontMetrics().horizontalAdvance(kTitle) / 2);
}

// The shared dialogs and bars show outside titles and messages through the helper.
TEST(PlainLabelTest, SharedDialogsAndBarsShowOutsideTextAsText) {
  testing::ManualTimers timers;
  SnackBarHost::setTimers(&timers);
  QWidget window;
  window.resize(400, 600);
  window.show();
  (void)confirmDialog(&window, ConfirmText{kTitle, kTitle, QStringLiteral("取消"), QStringLiteral("确定")});
  SnackBarHost::of(&window).show(SnackBar{kTitle});
  QCoreApplication::processEvents();
  int shown = 0;
  for (QLabel* label : window.findChildren<QLabel*>()) {
    if (label->text() != kTitle) continue;
    ++shown;
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
  }
  EXPECT_EQ(shown, 3) << "the dialog's heading and text, and the bar";
  for (QDialog* d : window.findChildren<QDialog*>()) d->reject();
  // The timers are local to this test, so the shared pointer is cleared before they go.
  SnackBarHost::setTimers(nullptr);
}

}  // namespace
}  // namespace vostrel::app
