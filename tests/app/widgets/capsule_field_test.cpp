// The capsule search field and the dashed "add" outline.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include "app/widgets/capsule_text_field.h"
#include "app/widgets/dashed_capsule_painter.h"

namespace vostrel::app {
namespace {

class CapsuleFieldTest : public ::testing::Test {
 protected:
  CapsuleFieldTest() {
    CapsuleTextFieldOptions o;
    o.hint = "搜索";
    o.onSubmitted = [this](const QString& t) { submitted.push_back(t); };
    o.onChanged = [this](const QString& t) { changes.push_back(t); };
    // The field's text is emptied through the controller, so the clear button test also covers the
    // path from controller to editor.
    o.onClear = [this] { controller.clear(); };
    field = new CapsuleTextField(controller, o, &window);
    field->setGeometry(0, 0, 360, 38);
    window.resize(360, 60);
    window.show();
    field->edit()->setFocus();
  }
  QWidget window;
  CapsuleTextEditingController controller;
  CapsuleTextField* field;
  std::vector<QString> submitted, changes;
};

TEST_F(CapsuleFieldTest, TypingMakesCapsulesAndTheClearButtonFollowsTheText) {
  EXPECT_FALSE(field->clearButton()->isVisible());
  QTest::keyClicks(field->edit(), "tag: x");
  EXPECT_EQ(field->edit()->toPlainText(), "TAG: x");
  EXPECT_EQ(controller.capsules().size(), 1u);
  EXPECT_TRUE(field->clearButton()->isVisible());
  // The callback reports the text after the capsule was made, not the keys as typed.
  EXPECT_EQ(changes.back(), "TAG: x");
  QTest::mouseClick(field->clearButton(), Qt::LeftButton);
  EXPECT_EQ(field->edit()->toPlainText(), "");
  EXPECT_FALSE(field->clearButton()->isVisible());
}

TEST_F(CapsuleFieldTest, EnterAtACapsulesEndSwitchesItThenSubmits) {
  QTest::keyClicks(field->edit(), "a and b");
  QTextCursor c = field->edit()->textCursor();
  // In "a AND b" the capsule covers positions 2 to 4, so 5 is its end.
  c.setPosition(5);  // right after AND
  // textCursor() returns a copy, so a move takes effect only once it is set back.
  field->edit()->setTextCursor(c);
  QTest::keyClick(field->edit(), Qt::Key_Return);
  ASSERT_EQ(controller.capsules().size(), 1u);
  EXPECT_TRUE(controller.capsules()[0].isBroken);
  // Switching changes only the isBroken flag; the submitted text still reads AND.
  EXPECT_EQ(submitted, (std::vector<QString>{"a AND b"}));
  // The cursor is still at the capsule's end, so a second Enter switches it back.
  QTest::keyClick(field->edit(), Qt::Key_Return);
  EXPECT_FALSE(controller.capsules()[0].isBroken);
  c.setPosition(7);  // plain text
  field->edit()->setTextCursor(c);
  // Key_Enter is the keypad key, while Key_Return above is the main one; both must submit.
  QTest::keyClick(field->edit(), Qt::Key_Enter);
  EXPECT_FALSE(controller.capsules()[0].isBroken);
  EXPECT_EQ(submitted.size(), 3u);
  EXPECT_EQ(field->edit()->toPlainText(), "a AND b");  // Enter never adds a line
}

TEST_F(CapsuleFieldTest, PastedLineBreaksBecomeBlanks) {
  // Mixes both kinds of line break: "\r\n" has to become one blank, not two, and the pasted "or"
  // still turns into a capsule.
  QApplication::clipboard()->setText("x\nor\r\ny");
  field->edit()->paste();
  EXPECT_EQ(field->edit()->toPlainText(), "x OR y");
  EXPECT_EQ(field->edit()->document()->blockCount(), 1);
}

TEST(DashedCapsuleTest, DashesOfThreeAlternateWithGapsAlongTheOutline) {
  const DashedCapsulePainter painter(Qt::black);
  // Qt measures dash patterns in pen widths, so 3 means three pixels only while the width stays 1.
  EXPECT_EQ(painter.pen().dashPattern(), (QList<qreal>{3, 3}));
  EXPECT_EQ(painter.pen().widthF(), 1.0);
  EXPECT_TRUE(painter.shouldRepaint(DashedCapsulePainter(Qt::red)));
  EXPECT_FALSE(painter.shouldRepaint(DashedCapsulePainter(Qt::black)));
  QImage image(100, 32, QImage::Format_ARGB32);
  // A new QImage holds uninitialised pixels, so it needs a known background before any are
  // compared.
  image.fill(Qt::white);
  QPainter p(&image);
  painter.paint(p, QSizeF(100, 32));
  p.end();
  // Along the straight bottom edge the ink comes and goes: some of it dark, some of it not.
  int dark = 0, light = 0;
  // At height 32 the round ends have a radius of 16, so columns 20 to 79 lie on the straight part.
  // Equal dashes and gaps give about 30 dark and 30 light of 60; the limit of 20 leaves room for
  // blended edge pixels.
  for (int x = 20; x < 80; ++x) (qGray(image.pixel(x, 31)) < 160 ? dark : light)++;
  EXPECT_GT(dark, 20);
  EXPECT_GT(light, 20);
  EXPECT_EQ(qGray(image.pixel(50, 16)), 255);  // nothing inside
}

}  // namespace
}  // namespace vostrel::app
