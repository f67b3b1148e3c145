#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/ui/sheet.h"
#include "app/ui/snackbar.h"
#include "app/ui/theme.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/support/test_support.h"

namespace vostrel::app {
namespace {

using testing::waitUntil;

class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(400, 600);
    window.show();
    SnackBarHost::setTimers(&timers);
  }
  void TearDown() override { SnackBarHost::setTimers(nullptr); }

  Sheet* openSheet(SheetOptions options, Future<std::any>* result) {
    auto* content = new QLineEdit;
    content->setObjectName("sheetField");
    *result = Sheet::show(&window, content, std::move(options));
    return Sheet::of(content);
  }

  QWidget window;
  testing::ManualTimers timers;
};

TEST_F(OverlayTest, BackdropAndEscDismissUnlessRefused) {
  struct Case {
    const char* name;
    SheetOptions options;
    bool byEsc;
    bool closes;
  };
  bool allow = false;
  const Case cases[] = {
      {"backdrop", {}, false, true},
      {"esc", {}, true, true},
      {"not dismissible", {false, nullptr, 0.9}, true, false},
      {"refused by the sheet", {true, [&] { return allow; }, 0.9}, false, false},
  };
  for (const Case& c : cases) {
    Future<std::any> result;
    Sheet* sheet = openSheet(c.options, &result);
    ASSERT_NE(sheet, nullptr) << c.name;
    EXPECT_EQ(sheet->geometry(), window.rect()) << c.name;
    QWidget* panel = sheet->findChild<QWidget*>("sheetPanel");
    EXPECT_EQ(panel->geometry().bottom(), window.rect().bottom()) << c.name;
    if (c.byEsc) {
      QTest::keyClick(sheet->content(), Qt::Key_Escape);
    } else {
      QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(10, 10));
    }
    EXPECT_EQ(result.ready(), c.closes) << c.name;
    if (!c.closes) sheet->close(std::string("done"));
    ASSERT_TRUE(result.ready()) << c.name;
    EXPECT_EQ(result.result()->has_value(), !c.closes) << c.name;
  }
}

TEST_F(OverlayTest, ATapInsideThePanelKeepsTheSheet) {
  Future<std::any> result;
  Sheet* sheet = openSheet({}, &result);
  QWidget* panel = sheet->findChild<QWidget*>("sheetPanel");
  QTest::mouseClick(sheet, Qt::LeftButton, {}, panel->geometry().center());
  EXPECT_FALSE(result.ready());
  sheet->close();
}

TEST_F(OverlayTest, DialogAnswersThroughItsFutureWithoutANestedLoop) {
  auto* dialog = new QDialog(&window);
  QPointer<QDialog> watch(dialog);
  Future<int> code = openDialog(dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(code.ready());
  dialog->accept();
  ASSERT_TRUE(code.ready());
  EXPECT_EQ(*code.result(), QDialog::Accepted);
  EXPECT_TRUE(waitUntil([&] { return watch.isNull(); }));
}

TEST_F(OverlayTest, SnackBarsQueueOnePerWindowEachForItsDuration) {
  SnackBarHost& host = SnackBarHost::of(&window);
  auto* child = new QLabel(&window);
  EXPECT_EQ(&SnackBarHost::of(child), &host);
  host.show({"已复制", QColor::fromRgba(theme::kGreen100), QColor::fromRgba(theme::kGreen900), 1000, 0});
  host.show({"生成图片失败，请重试", std::nullopt, std::nullopt, 4000, 0});
  ASSERT_NE(host.current(), nullptr);
  EXPECT_EQ(host.current()->text(), "已复制");
  EXPECT_EQ(host.queued(), 1u);
  EXPECT_LE(host.current()->geometry().bottom(), window.height());
  timers.advance(999);
  EXPECT_EQ(host.current()->text(), "已复制");
  timers.advance(1);
  ASSERT_NE(host.current(), nullptr);
  EXPECT_EQ(host.current()->text(), "生成图片失败，请重试");
  timers.advance(4000);
  EXPECT_EQ(host.current(), nullptr);
}

}  // namespace
}  // namespace vostrel::app
