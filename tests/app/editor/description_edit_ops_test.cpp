// The toolbar's markdown operations: text and selection in, text, selection and log line out.
#include <gtest/gtest.h>

#include <functional>

#include "app/core_bridge/app_logger.h"
#include "app/editor/description_edit_ops.h"

namespace vostrel::app {
namespace {

using Op = std::function<void(AutoNumberController&)>;

// The lambda copies the pointer, not the characters, so the prefix must outlive the returned
// operation. The string literals passed here do.
Op lineStart(const char* prefix) {
  return [=](AutoNumberController& c) { DescriptionEditOps::insertLineStart(c, prefix); };
}
Op inlineWrap(const char* marker) {
  return [=](AutoNumberController& c) { DescriptionEditOps::insertInline(c, marker); };
}
const Op bullets = &DescriptionEditOps::normalizeBulletList;
const Op numbers = &DescriptionEditOps::renumberOrderedList;
const Op selectLines = &DescriptionEditOps::selectLines;
const Op deleteLines = &DescriptionEditOps::deleteLines;
const Op headings = [](AutoNumberController& c) { (void)DescriptionEditOps::numberHeadings(c); };

// Each case loads a storage text, sets a selection, runs one operation and compares the storage
// text, the selection and the log line. List operations leave blank lines unmarked within a
// selection, but a caret alone on an empty line does get a number.
TEST(DescriptionEditOpsTest, OperationsOnTextAndSelection) {
  struct Case {
    const char* name;
    QString storage;
    // Positions count in the display text, not in the storage text: "[Ann](mention:a)" is shown as
    // "@Ann" and takes 4 places, so a selection of the pill in "x [Ann](mention:a) y" runs from 2
    // to 6.
    int base, extent;
    Op op;
    QString storageAfter;
    // A reversed selection keeps its direction, so base may be the larger one before and after.
    // Markers move the ends: numbering "a\n\nb" adds "1. " and "2. ", which takes the extent from
    // 4 to 4 + 3 + 3 = 10.
    int baseAfter, extentAfter;
    // Searched for within the line, so a fragment such as "marked=2" is enough. The len in it is
    // the length of the display text before the operation.
    std::string log;  // the operation's line, or empty for none
  } cases[] = {
      {"heading keeps an existing marker", "  ## x", 3, 3, lineStart("# "), "# ## x", 2, 2, ""},
      {"code fence above the line", "ab\ncd", 4, 4, lineStart("```\n"), "ab\n```\ncd", 7, 7, ""},
      {"strike-through of the caret's line", "ab\ncd", 4, 4, inlineWrap("~~"), "ab\n~~cd~~", 5, 5, ""},
      {"backquotes around the caret", "ab", 1, 1, inlineWrap("`"), "a``b", 2, 2, ""},
      {"a wrapped selection holds the markers", "ab c", 2, 0, inlineWrap("`"), "`ab` c", 0, 4, ""},
      {"a wrapped pill stays a pill", "x [Ann](mention:a) y", 2, 6, inlineWrap("~~"), "x ~~[Ann](mention:a)~~ y", 2,
       10, ""},
      {"bullets skip blank lines", "a\n\nb", 0, 4, bullets, "- a\n\n- b", 0, 8,
       "[LineOps] listRewrite ordered=false lines=[0,2] start=1 marked=2 len=4"},
      {"numbers skip blank lines", "a\n\nb", 0, 4, numbers, "1. a\n\n2. b", 0, 10,
       "[LineOps] listRewrite ordered=true lines=[0,2] start=1 marked=2 len=4"},
      {"numbers continue the item above", "3. x\ny", 6, 6, numbers, "3. x\n4. y", 8, 8,
       "[LineOps] listRewrite ordered=true lines=[1,1] start=4 marked=1 len=6"},
      {"other bullets become one kind", "* a\n  + b\n- c", 0, 13, bullets, "- a\n- b\n- c", 0, 11,
       "[LineOps] listRewrite ordered=false lines=[0,2] start=1 marked=3 len=13"},
      {"a caret on an empty line gets the first number", "1. a\n", 5, 5, numbers, "1. a\n2. ", 8, 8, ""},
      {"a number followed by a digit is text", "3.14 is pi", 0, 0, numbers, "1. 3.14 is pi", 3, 3,
       "[LineOps] listRewrite ordered=true lines=[0,0] start=1 marked=1 len=10"},
      {"a numbered line above a too long number", "9223372036854775807. a\nb", 24, 24, numbers,
       "9223372036854775807. a\n1. b", 26, 26,
       "[LineOps] listRewrite ordered=true lines=[1,1] start=1 marked=1 len=24"},
      {"pills move with the rewrite", "[Ann](mention:a)\n[#1 T](task:t)", 0, 9, numbers,
       "1. [Ann](mention:a)\n2. [#1 T](task:t)", 0, 15, "marked=2"},
      {"a selection ending after a line break takes only that line", "foo\nbar", 0, 4, selectLines, "foo\nbar", 0, 3,
       "[LineOps] select range=[0,3) cursor=0 len=7"},
      {"deleting the last line takes the break before it", "a\nb", 3, 3, deleteLines, "a", 1, 1,
       "[LineOps] delete range=[1,3) cursor=1 len=3"},
      {"deleting another line takes the break after it", "a\nb", 0, 0, deleteLines, "b", 0, 0,
       "[LineOps] delete range=[0,2) cursor=0 len=3"},
      {"deleting a line with a pill", "x\n[Ann](mention:a) y\nz", 3, 3, deleteLines, "x\nz", 2, 2,
       "[LineOps] delete range=[2,9) cursor=2 len=10"},
      {"headings numbered with mentions kept", "# A [Ann](mention:a)\n## B\n# C", 0, 0, headings,
       "# 1. A [Ann](mention:a)\n## 1.1 B\n# 2. C", 0, 0, "[HeadingNum] applied base=1 headings=3 edits=3 cursor=0→0"},
      {"no headings", "abc", 1, 1, headings, "abc", 1, 1, "[HeadingNum] no-op reason=no-headings len=3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    // Installed before the controller is built, so lines logged while loading land here too; the
    // filter below drops those without one of the two tags.
    AppLogger::setConsoleWriter([&](const std::string& l) { lines.push_back(l); });
    AutoNumberController ctl(c.storage);
    ctl.setSelection(c.base, c.extent);
    c.op(ctl);
    // The writer refers to this round's vector and has to be taken out before that vector goes
    // away.
    AppLogger::setConsoleWriter(nullptr);
    EXPECT_EQ(ctl.toStorageText(), c.storageAfter);
    EXPECT_EQ(ctl.selectionBase(), c.baseAfter);
    EXPECT_EQ(ctl.selectionExtent(), c.extentAfter);
    std::vector<std::string> opLines;
    for (const auto& l : lines) {
      if (l.find("[LineOps]") != l.npos || l.find("[HeadingNum]") != l.npos) opLines.push_back(l);
    }
    if (c.log.empty()) {
      EXPECT_TRUE(opLines.empty());
    } else {
      // Stops here on any other count, since the first line is read next.
      ASSERT_EQ(opLines.size(), 1u);
      EXPECT_NE(opLines[0].find(c.log), std::string::npos) << opLines[0];
    }
  }
}

TEST(DescriptionEditOpsTest, NothingHappensWithoutASelection) {
  for (const Op& op : {inlineWrap("`"), bullets, numbers, selectLines, deleteLines}) {
    AutoNumberController ctl("a\nb");
    // -1 means no selection, as in a field that has had no caret yet; the operations must then
    // leave the text alone.
    ctl.setSelection(-1);
    op(ctl);
    EXPECT_EQ(ctl.text(), "a\nb");
  }
  // The opposite edge: there is a caret, but no text and no line break on either side to take.
  AutoNumberController empty;
  empty.setSelection(0);
  DescriptionEditOps::deleteLines(empty);
  DescriptionEditOps::selectLines(empty);
  EXPECT_EQ(empty.text(), "");
}

TEST(DescriptionEditOpsTest, CoveredLines) {
  // Position 4 is the start of "bar". A selection that merely ends there does not cover that line,
  // and the span stops before the break at 3.
  EXPECT_EQ(coveredLines("foo\nbar", 0, 4), (LineSpan{0, 3}));
  // The ends may come in either order: 5 and 1 touch both lines, so the span is the whole text.
  EXPECT_EQ(coveredLines("foo\nbar", 5, 1), (LineSpan{0, 7}));
  // A caret, unlike the end of a selection, does cover the line it stands at the start of. Here
  // that line is empty, so the span is empty too.
  EXPECT_EQ(coveredLines("foo\n\nbar", 4, 4), (LineSpan{4, 4}));
}

}  // namespace
}  // namespace vostrel::app
