// Line numbers beside the full-screen editor and the description's own undo inside its field.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>

#include "app/editor/auto_number_controller.h"
#include "app/services/description_undo.h"
#include "app/widgets/description/line_numbers.h"
#include "app/widgets/mention/mention_text_field.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app {
namespace {

TEST(LineNumbersTest, NumbersAreAsTallAsALineOfTheBaseText) {
  EXPECT_DOUBLE_EQ(lineNumberTextStyle(16, 1.5).heightFactor, 16 * 1.5 / 14);
  EXPECT_DOUBLE_EQ(lineNumberTextStyle(16, 1.5).lineHeight(), 24);
  // Zero for both values falls back to 16 and 1.2: 19.2 / 14, about 1.37.
  EXPECT_DOUBLE_EQ(lineNumberTextStyle(0, 0).heightFactor, 16 * 1.2 / 14);
}

TEST(LineNumbersTest, AWrappedLineGetsOneNumber) {
  QWidget window;
  AutoNumberController text;
  text.loadStorage("one\n" + QString(120, u'字') + "\nthree");
  MentionTextFieldOptions o;
  o.maxLines = 40;
  auto* field = new MentionTextField(text, o, &window);
  auto* gutter = new LineNumberGutter(*field, &window);
  gutter->setGeometry(0, 0, LineNumberGutter::kWidth, 400);
  field->setGeometry(LineNumberGutter::kWidth, 0, 200, 400);
  window.resize(228, 400);
  window.show();
  QCoreApplication::processEvents();
  const auto marks = gutter->visibleMarks();
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0].number, 1);
  EXPECT_EQ(marks[2].number, 3);
  const double row = field->fontMetrics().lineSpacing();
  EXPECT_NEAR(marks[1].top - marks[0].top, row, 2);
  // More than 2.5 rows between the tops means the long middle line fills at least three rows in
  // the 200-pixel field.
  EXPECT_GT(marks[2].top - marks[1].top, 2.5 * row);  // the wrapped rows carry no number

  // Scrolled down, the numbers keep belonging to their lines.
  QString many;
  for (int i = 1; i <= 200; ++i) many += QStringLiteral("行 %1\n").arg(i);
  text.loadStorage(many);
  QCoreApplication::processEvents();
  // The value must count text lines for the first number to pass 40; 50 pixels would move only a
  // few rows.
  field->verticalScrollBar()->setValue(50);
  QCoreApplication::processEvents();
  const auto scrolled = gutter->visibleMarks();
  ASSERT_FALSE(scrolled.empty());
  // Block numbers start at 0 and the shown numbers at 1.
  EXPECT_EQ(scrolled.front().number, field->firstShownBlock().blockNumber() + 1);
  EXPECT_GT(scrolled.front().number, 40);
  EXPECT_LE(scrolled.back().top, field->viewport()->height());  // only the lines in view
}

TEST(LineNumbersTest, CtrlZGoesToTheDescriptionsHistory) {
  testing::ManualTimers timers;
  QWidget window;
  AutoNumberController text;
  DescriptionUndoController undo(text, timers);
  auto* field = new MentionTextField(text, {}, &window);
  new DescriptionUndoScope(undo, *field);
  window.show();
  field->setFocus();
  QTest::keyClicks(field, "abc");
  // The pause closes an undo step. It keeps "abc" and "d" apart, so one undo takes back only the
  // "d".
  timers.advance(500);
  QTest::keyClicks(field, "d");
  timers.advance(500);
  QTest::keySequence(field, QKeySequence::Undo);
  EXPECT_EQ(text.text(), "abc");
  EXPECT_EQ(field->toPlainText(), "abc");
  QTest::keySequence(field, QKeySequence::Redo);
  EXPECT_EQ(field->toPlainText(), "abcd");
  // With Qt's own history off, the undo key has just the description's history to act on.
  EXPECT_FALSE(field->isUndoRedoEnabled());
}

}  // namespace
}  // namespace vostrel::app
