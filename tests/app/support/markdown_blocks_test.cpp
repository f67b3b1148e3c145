// Top-level blocks of descriptions and the numbering of their headings.
#include <gtest/gtest.h>

#include "app/support/markdown_blocks.h"

namespace vostrel::app {
namespace {

std::vector<QString> tags(const std::vector<MarkdownBlock>& blocks) {
  std::vector<QString> out;
  for (const auto& b : blocks) out.push_back(QString::number(b.startLine) + ":" + b.tag.value_or("-"));
  return out;
}

TEST(MarkdownBlocksTest, BlocksKeepTheirSourceLines) {
  const QString text =
      "# Title\r\n\nPara one\nstill one\n\n```mermaid\n# not a heading\n\n```\n\n- a\n- b\n\n| a | b |\n|---|---|\n"
      "| 1 | 2 |\n\n> quote\n\n---\n\nUnder\n=====\n\n1. x\n- [ ] task\n";
  auto blocks = splitTopLevelBlocks(text);
  // Lines count from 1. The ordered list at 25 and the bullets at 26 are two blocks though no
  // blank line parts them, and the # inside the fence starts none.
  EXPECT_EQ(tags(blocks), (std::vector<QString>{"1:h1", "3:p", "6:pre", "11:ul", "14:table", "18:blockquote", "20:hr",
                                                "22:h1", "25:ol", "26:ul"}));
  EXPECT_EQ(blocks[0].text, "# Title");
  EXPECT_EQ(blocks[1].text, "Para one\nstill one");
  EXPECT_EQ(blocks[2].text, "```mermaid\n# not a heading\n\n```");
  EXPECT_TRUE(splitTopLevelBlocks("").empty());
}

TEST(MarkdownBlocksTest, DefinitionsFollowEveryBlock) {
  const QString text = "See [the site][s] and a note[^1].\n\n## Next\n\n[^1]: The note.\n\n[s]: https://example.com\n";
  auto blocks = splitTopLevelBlocks(text);
  // Each block carries all link and footnote definitions, so it can be rendered on its own;
  // paragraphs made only of definitions yield no block, hence two.
  ASSERT_EQ(blocks.size(), 2u);
  const QString defs = "\n\n[^1]: The note.\n[s]: https://example.com";
  EXPECT_EQ(blocks[0].text, "See [the site][s] and a note[^1]." + defs);
  EXPECT_EQ(blocks[1].text, "## Next" + defs);
  EXPECT_EQ(blocks[1].tag, "h2");
}

TEST(HeadingNumbersTest, NumbersFollowTheStructure) {
  struct Case {
    QString in, out;
  };
  // Numbering starts at the shallowest heading level present, and only level 1 numbers end in a
  // dot. In the second case X comes before any level 1 heading and counts as under a first one,
  // hence 1.1 and then 2. An old number is replaced, which keeps a second run stable, yet 2024
  // stays as part of the title. Underlined headings, headings in lists or quotes and level four
  // are left alone.
  const Case cases[] = {
      {"# A\n## B\n## C\n### D\n# E", "# 1. A\n## 1.1 B\n## 1.2 C\n### 1.2.1 D\n# 2. E"},
      {"## X\ntext\n\n# Y", "## 1.1 X\ntext\n\n# 2. Y"},
      {"## 2024 plan\n## 7 old", "## 1 2024 plan\n## 2 old"},
      {"# 3. Title", "# 1. Title"},
      {"# 1. A\n## 1.1 B\n## 1.2 C", "# 1. A\n## 1.1 B\n## 1.2 C"},
      {"# A\r\nbody\r\n", "# 1. A\r\nbody\r\n"},
      {"```\n# code\n```\n# Real", "```\n# code\n```\n# 1. Real"},
      {"Under\n=====\n\n- # in a list\n> # quoted", "Under\n=====\n\n- # in a list\n> # quoted"},
      {"#### deep\n#nospace", "#### deep\n#nospace"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(applyEdits(c.in, planHeadingNumbers(c.in)), c.out) << c.in.toStdString();
  }
  EXPECT_EQ(headingBaseLevel(planHeadingNumbers("## a\n### b")), 2);
  EXPECT_EQ(headingBaseLevel({}), 0);
}

TEST(HeadingNumbersTest, CursorAndSpansMoveAcrossTheEdits) {
  const QString text = "intro 😀\n## Head\nbody @ann";
  auto edits = planHeadingNumbers(text);
  ASSERT_EQ(edits.size(), 1u);
  const int lineStart = int(QString("intro 😀\n").size());  // UTF-16: the emoji counts two
  EXPECT_EQ(edits[0], (HeadingEdit{lineStart, lineStart + 3, "## 1 ", 2}));
  EXPECT_EQ(shiftOffset(-5, edits), -1);
  EXPECT_EQ(shiftOffset(lineStart, edits), lineStart);
  // An offset inside the replaced "## " moves to the end of the new "## 1 ", five units from the
  // line start. Offsets behind the edit shift by its growth, 5 - 3 = 2.
  EXPECT_EQ(shiftOffset(lineStart + 1, edits), lineStart + 5);
  const int at = int(text.indexOf('@'));
  EXPECT_EQ(shiftOffset(at, edits), at + 2);
  struct Span {
    int start, end;
    std::string uuid;
  };
  auto moved = shiftSpans(std::vector<Span>{{2, 4, "x"}, {at, at + 4, "ann"}}, edits);
  EXPECT_EQ(moved[0].start, 2);
  EXPECT_EQ(moved[1].start, at + 2);
  EXPECT_EQ(moved[1].end, at + 6);
  EXPECT_EQ(moved[1].uuid, "ann");
  // Overlapping and out-of-range edits are skipped.
  EXPECT_EQ(applyEdits("abcdef", {{0, 2, "X", 1}, {1, 3, "Y", 1}, {4, 99, "Z", 1}}), "Xcdef");
}

}  // namespace
}  // namespace vostrel::app
