/*
 * Runs breakIntoLines() over a table of Chinese and Latin texts and checks that nothing is lost,
 * lines fit, and words and closing marks stay where they belong. Widths are given in ideographs
 * and turned into pixels with the measured font, so the table holds no pixel values. A last test
 * checks that a WordWrapLabel measures and shows its text by the same kind of lines without
 * changing the text itself.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QLabel>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

#include "app/ui/line_breaks.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"

namespace vostrel::app {
namespace {

struct BreakCase {
  const char* name;
  const char* text;
  double widthInChars;  // the line's width in widths of one ideograph
  // Leaving this empty also switches off the check on the length of the last line.
  std::vector<const char*> together;  // each stays whole on one line
  int lines;                          // how many lines it takes
};

// The line counts can be worked out by hand: 16 ideographs at a width of 5 fill three lines and
// leave one over, so they take 4. At a width of 0.5 each visible character of "中文 ab" gets its own
// line, and the space stays with a neighbour, again 4.
const BreakCase kCases[] = {
    {"AWordTheDictionaryLacksStaysWhole", "将删除 3 个任务，包括其中 4 个子任务（级联删除）。", 19, {"级联删除）。", "子任务"}, 2},
    {"AQuotedNameKeepsItsClosingMarks", "请到手机 App 的「个人信息 → APP key」重置后再回来点「重新授权」。", 30,
     {"「重新授权」。", "个人信息"}, 2},
    {"AVerbIsNotCutBeforeItsLastCharacter", "应用数据库需要升级以支持新功能。升级后数据无法降级到旧版本。", 24,
     {"降级", "旧版本。"}, 2},
    {"ALastLineTakesAWordFromTheLineAbove", "这个操作会在每台设备上执行，只会执行一次。", 19, {"一次。"}, 2},
    {"ItsOwnLineBreaksStay", "第一行\n第二行", 40, {"第一行", "第二行"}, 2},
    {"LatinWordsBreakAtSpaces", "Restore keeps the backup file unchanged", 10, {"backup", "unchanged"}, 3},
    {"AWordWiderThanTheLineIsCutInside", "超长超长超长超长超长超长超长超长", 5, {}, 4},
    {"ALineNarrowerThanOneCharacterStillEnds", "中文 ab", 0.5, {}, 4},
};

class LineBreaks : public ::testing::TestWithParam<BreakCase> {};

TEST_P(LineBreaks, LinesEndBetweenWordsAndFit) {
  const BreakCase& c = GetParam();
  const QFont font = theme::font(theme::kBodyPx);
  const QFontMetricsF fm(font);
  // The extra pixel keeps a line of exactly widthInChars ideographs from failing on rounding: at
  // 16 px each, 19 of them give 305 instead of 304.
  const double width = c.widthInChars * fm.horizontalAdvance(QStringLiteral("中")) + 1;
  const QString text = QString::fromUtf8(c.text);
  const QStringList lines = breakIntoLines(text, font, width);

  EXPECT_EQ(lines.size(), c.lines) << lines.join('|').toStdString();
  // Nothing is lost or doubled: the lines are the text, its own breaks aside.
  EXPECT_EQ(lines.join(QString()), QString(text).remove(QLatin1Char('\n')));
  for (const QString& line : lines) {
    // Below one ideograph even a single character is too wide, so there is no fit to check.
    // Elsewhere the line is trimmed first, because a space kept at a break does not count against
    // the width.
    if (c.widthInChars >= 1) {
      EXPECT_LE(fm.horizontalAdvance(line.trimmed()), width) << line.toStdString();
    }
    EXPECT_FALSE(line.startsWith(QStringLiteral("）")) || line.startsWith(QStringLiteral("。")) ||
                 line.startsWith(QStringLiteral("」")) || line.startsWith(QStringLiteral("，")))
        << line.toStdString();
  }
  for (const char* whole : c.together) {
    const QString w = QString::fromUtf8(whole);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(w); }))
        << w.toStdString() << " is cut: " << lines.join('|').toStdString();
  }
  // More than 3 characters are required, so "一次。" may not stand alone and has to draw a word down
  // from the line above. Texts with their own breaks are exempt: "第二行" is just 3 long.
  if (lines.size() > 1 && !text.contains(QLatin1Char('\n')) && !c.together.empty()) {
    EXPECT_GT(lines.back().size(), 3) << "a last line of " << lines.back().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LineBreaks, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WordWrapLabel, PaintsTheLinesItMeasuresAndKeepsItsText) {
  const QString text = QStringLiteral("将删除 3 个任务，包括其中 4 个子任务（级联删除）。");
  QLabel* label = wordWrapLabel(text);
  label->setFont(theme::font(theme::kBodyPx));
  // Measured with the label's font, so the font has to be set before this.
  const int width = dialogTextWidth(text, label->font(), kDialogMinWidth);
  label->setFixedWidth(width);
  const auto* wrapping = static_cast<WordWrapLabel*>(label);
  const QStringList lines = wrapping->shownLines();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines.back().contains(QStringLiteral("级联删除"))) << lines.join('|').toStdString();
  EXPECT_EQ(label->text(), text);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  // Two lines high, not three.
  const int line = QFontMetrics(label->font()).height();
  EXPECT_GE(label->heightForWidth(width), 2 * line);
  EXPECT_LT(label->heightForWidth(width), 3 * line);
  delete label;
}

}  // namespace
}  // namespace vostrel::app
