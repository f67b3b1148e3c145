// The description's framed box: its field is bare, so the box shows where the keyboard is.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/ui/theme.h"
#include "app/widgets/description/description_chrome.h"

namespace vostrel::app {
namespace {

TEST(FramedBoxTest, DrawsTheFocusRingWhileItsFieldHasTheKeyboardAndDropsItAfter) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* box = new FramedBox(&window);
  auto* inside = new QVBoxLayout(box);
  inside->setContentsMargins(theme::kFocusRingWidth, theme::kFocusRingWidth, theme::kFocusRingWidth,
                             theme::kFocusRingWidth);
  auto* field = new QPlainTextEdit(box);
  field->setFrameShape(QFrame::NoFrame);
  inside->addWidget(field);
  auto* elsewhere = new QLineEdit(&window);
  column->addWidget(box);
  column->addWidget(elsewhere);
  window.resize(300, 200);
  window.show();
  QApplication::setActiveWindow(&window);
  // The top edge, in the middle, one pixel in: inside the ring, on the resting edge's inner side.
  auto edge = [box] {
    const QImage shot = box->grab().toImage();
    return shot.pixelColor(shot.width() / 2, int(shot.devicePixelRatio()));
  };
  const QColor ring = QColor::fromRgba(theme::kPrimary);

  elsewhere->setFocus();
  QCoreApplication::processEvents();
  EXPECT_FALSE(box->focusInside());
  EXPECT_NE(edge(), ring);

  field->setFocus();
  QCoreApplication::processEvents();
  EXPECT_TRUE(box->focusInside());
  EXPECT_EQ(edge(), ring);

  elsewhere->setFocus();
  QCoreApplication::processEvents();
  EXPECT_FALSE(box->focusInside());
  EXPECT_NE(edge(), ring);
}

}  // namespace
}  // namespace vostrel::app
