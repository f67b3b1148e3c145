#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QWidget>

#include <any>
#include <optional>

#include "app/ui/sheet.h"
#include "app/ui/translucency.h"
#include "tests/app/support/app_style_scope.h"
#include "tests/app/support/test_support.h"

namespace vostrel::app {
namespace {

// A desktop without a compositing manager shows a window's transparent pixels as black, so on
// such a screen no top-level surface may leave its corners transparent.
class OpaqueSurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::overrideWindowTranslucency(false);
    window.resize(420, 640);
    window.show();
  }
  void TearDown() override { ui::overrideWindowTranslucency(std::nullopt); }

  // The four corner pixels of what the surface puts on screen, as the screen would show them
  // without blending: a transparent pixel becomes black.
  static std::vector<QRgb> corners(QWidget* w) {
    const QImage image = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const int r = image.width() - 1;
    const int b = image.height() - 1;
    std::vector<QRgb> out;
    for (const QPoint p : {QPoint(0, 0), QPoint(r, 0), QPoint(0, b), QPoint(r, b)}) {
      const QRgb px = image.pixel(p);
      out.push_back(qAlpha(px) < 255 ? qRgb(0, 0, 0) : px);
    }
    return out;
  }
  static void expectNoBlackCorner(QWidget* w, const char* what) {
    ASSERT_GT(w->width(), 0) << what;
    for (const QRgb px : corners(w)) {
      EXPECT_GT(qGray(px), 64) << what << " corner " << QColor(px).name(QColor::HexArgb).toStdString();
    }
  }

  testing::AppStyleScope style;
  QWidget window;
};

TEST_F(OpaqueSurfaceTest, TheConfirmDialogASheetAndAMenuHaveNoBlackCorners) {
  (void)confirmDialog(&window, {QStringLiteral("删除任务"), QStringLiteral("是否继续？"), QStringLiteral("取消"),
                                QStringLiteral("删除")});
  auto* dialog = window.findChild<QDialog*>("confirmDialog");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(testing::waitUntil([&] { return dialog->isVisible(); }));
  EXPECT_FALSE(dialog->testAttribute(Qt::WA_TranslucentBackground));
  expectNoBlackCorner(dialog, "confirm dialog");
  dialog->reject();

  auto* content = new QLabel(QStringLiteral("面板"));
  content->setMinimumSize(300, 200);
  (void)Sheet::show(&window, content);
  Sheet* sheet = Sheet::of(content);
  ASSERT_NE(sheet, nullptr);
  QWidget* panel = content->parentWidget();
  ASSERT_NE(panel, nullptr);
  expectNoBlackCorner(sheet->isWindow() ? sheet : panel, "sheet");
  sheet->close();

  QMenu menu(&window);
  menu.addAction(QStringLiteral("编辑"));
  menu.addAction(QStringLiteral("删除"));
  menu.popup(window.mapToGlobal(QPoint(20, 20)));
  ASSERT_TRUE(testing::waitUntil([&] { return menu.isVisible(); }));
  EXPECT_FALSE(menu.testAttribute(Qt::WA_TranslucentBackground));
  expectNoBlackCorner(&menu, "menu");
  menu.close();
}

TEST_F(OpaqueSurfaceTest, ACompositingScreenKeepsTheRoundedSeeThroughCard) {
  ui::overrideWindowTranslucency(true);
  (void)confirmDialog(&window, {QStringLiteral("删除任务"), QStringLiteral("是否继续？"), QStringLiteral("取消"),
                                QStringLiteral("删除")});
  auto* dialog = window.findChild<QDialog*>("confirmDialog");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(testing::waitUntil([&] { return dialog->isVisible(); }));
  EXPECT_TRUE(dialog->testAttribute(Qt::WA_TranslucentBackground));
  const QImage image = dialog->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the corner outside the rounded card stays clear";
  dialog->reject();
}

}  // namespace
}  // namespace vostrel::app
