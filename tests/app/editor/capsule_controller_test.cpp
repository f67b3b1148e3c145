// Search keywords turned into capsules as the user types, pastes and deletes.
#include <gtest/gtest.h>

#include "app/editor/capsule_text_controller.h"

namespace vostrel::app {
namespace {

// Types each character at the caret, as the field reports a keystroke.
void type(CapsuleTextEditingController& c, const QString& typed) {
  // One setValue for each character. Text and caret are read afresh every time, because the
  // controller may have changed both after the last one.
  for (QChar ch : typed) {
    // A negative base means that no caret is set yet; typing then starts at the end of the text.
    const int at = c.selectionBase() < 0 ? int(c.text().size()) : c.selectionBase();
    QString next = c.text();
    next.insert(at, ch);
    c.setValue(next, at + 1);
  }
}

using Spans = std::vector<CapsuleSpan>;
constexpr auto AND = CapsuleType::and_;
constexpr auto OR = CapsuleType::or_;
constexpr auto TAG = CapsuleType::tagField;

// A keyword turns into a capsule once a blank follows it. "and" must not touch a Latin letter
// before it, so "band " stays, while a Chinese character before it is no obstacle. A field name
// with its colon needs no such boundary: "xtag: " gives a capsule from 1.
TEST(CapsuleControllerTest, TypedKeywordsBecomeCapsules) {
  struct Case {
    QString typed;
    QString text;
    // Start and end, with the end excluded: in "OWNER: a OR " the field covers 0 to 6 with its
    // colon, and OR covers 9 to 11.
    Spans capsules;
  } cases[] = {
      {"tag: ", "TAG: ", {{0, 4, TAG}}},
      {"x and ", "x AND ", {{2, 5, AND}}},
      {"band ", "band ", {}},
      {"andx ", "andx ", {}},
      {"xtag: ", "xTAG: ", {{1, 5, TAG}}},
      {"中and ", "中AND ", {{1, 4, AND}}},
      {"owner: a or ", "OWNER: a OR ", {{0, 6, CapsuleType::ownerField}, {9, 11, OR}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    CapsuleTextEditingController ctl;
    type(ctl, c.typed);
    EXPECT_EQ(ctl.text(), c.text);
    EXPECT_EQ(ctl.capsules(), c.capsules);
    EXPECT_EQ(ctl.selectionBase(), ctl.text().size());
  }
}

// Before each edit the capsules are AND at 2 to 5 and OR at 8 to 10. In the first case the typed
// "x" and the blank put before it add two characters, so OR moves to 10 and the caret goes from 6
// to 7.
TEST(CapsuleControllerTest, EditsMoveCutOrDropCapsules) {
  struct Case {
    const char* name;
    QString text;  // the field's text after the edit of "a AND b OR c"
    // -1 stands for text set from outside, without a caret; the caret then ends up behind the
    // text.
    int caret;
    QString after;
    int caretAfter;
    Spans capsules;
  } cases[] = {
      {"a letter right after AND gets a blank", "a ANDx b OR c", 6, "a AND x b OR c", 7, {{2, 5, AND}, {10, 12, OR}}},
      {"deleting AND's last letter drops it", "a AN b OR c", 4, "a AN b OR c", 4, {{7, 9, OR}}},
      {"typing inside a capsule drops it", "a AxND b OR c", 4, "a AxND b OR c", 4, {{9, 11, OR}}},
      {"deleting before a capsule moves it", "AND b OR c", 0, "AND b OR c", 0, {{0, 3, AND}, {6, 8, OR}}},
      {"text from outside is rescanned", "x and y", -1, "x AND y", 7, {{2, 5, AND}}},
      {"deleting everything", "", 0, "", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CapsuleTextEditingController ctl;
    type(ctl, "a and b or c");
    // The offsets in the table count from this text, so a case makes no sense without it.
    ASSERT_EQ(ctl.text(), "a AND b OR c");
    ctl.setValue(c.text, c.caret);
    EXPECT_EQ(ctl.text(), c.after);
    EXPECT_EQ(ctl.selectionBase(), c.caretAfter);
    EXPECT_EQ(ctl.capsules(), c.capsules);
  }
}

TEST(CapsuleControllerTest, PastedTextIsRescanned) {
  CapsuleTextEditingController ctl;
  ctl.setValue("a and b", 7);
  EXPECT_EQ(ctl.text(), "a AND b");
  EXPECT_EQ(ctl.capsules(), (Spans{{2, 5, AND}}));
  EXPECT_EQ(ctl.selectionBase(), 7);
  CapsuleTextEditingController tail;
  // A keyword at the very end gets the blank that would otherwise be typed, and the caret moves
  // behind it, from 4 to 5.
  tail.setValue("x or", 4);
  EXPECT_EQ(tail.text(), "x OR ");
  EXPECT_EQ(tail.selectionBase(), 5);
  // Already in capitals: the text stays and so does the caret.
  CapsuleTextEditingController same;
  int told = 0;
  QObject::connect(&same, &CapsuleTextEditingController::changed, [&] { ++told; });
  same.setValue("a AND b", 3);
  EXPECT_EQ(same.selectionBase(), 3);
  EXPECT_EQ(same.capsules(), (Spans{{2, 5, AND}}));
  // A single setValue tells its listeners twice here, even though the text comes back as given.
  EXPECT_EQ(told, 2);
}

TEST(CapsuleControllerTest, FieldTokenAfterTagCapsule) {
  CapsuleTextEditingController ctl;
  type(ctl, "tag: ");
  ASSERT_TRUE(ctl.locateTagToken());
  // The token starts at the capsule's end, so the blank at 4 belongs to the replaced range but not
  // to the query.
  EXPECT_EQ(ctl.locateTagToken()->toString(), "TagToken(replaceFrom: 4, replaceTo: 5, query: \"\")");
  type(ctl, "wo");
  EXPECT_EQ(ctl.locateTagToken(), (TagToken{4, 7, "wo"}));
  EXPECT_FALSE(ctl.locateFieldToken(CapsuleType::ownerField));
  // The range 4 to 7 takes in the blank, so the replacement has to put it back: "TAG:" + " work",
  // with the caret at 9.
  EXPECT_TRUE(ctl.replaceTagTokenWith("work"));
  EXPECT_EQ(ctl.text(), "TAG: work");
  EXPECT_EQ(ctl.selectionBase(), 9);
  type(ctl, " ");
  // A blank after the value ends it, so there is no longer a token to find or replace.
  EXPECT_FALSE(ctl.locateTagToken());
  EXPECT_FALSE(ctl.replaceTagTokenWith("x"));
  // Another capsule between the anchor and the caret ends the value.
  type(ctl, "and ");
  EXPECT_FALSE(ctl.locateTagToken());
}

TEST(CapsuleControllerTest, BrokenCapsulesFadeAndSurviveARescan) {
  CapsuleTextEditingController ctl;
  type(ctl, "tag: x and ");
  ctl.breakCapsuleAtCursor(4);  // at the capsule's end
  ASSERT_TRUE(ctl.capsules()[0].isBroken);
  EXPECT_NEAR(ctl.capsules()[0].backgroundColor().alphaF(), 0.5, 0.001);
  EXPECT_EQ(ctl.capsules()[1].backgroundColor().alpha(), 255);
  EXPECT_FALSE(ctl.locateTagToken());  // no anchor while broken
  // The -1 forces a rescan that finds the capsules anew; the broken mark has to be carried over to
  // the first one.
  ctl.setValue(ctl.text() + "or y", -1);
  EXPECT_EQ(ctl.text(), "TAG: x AND OR y");
  ASSERT_EQ(ctl.capsules().size(), 3u);
  EXPECT_TRUE(ctl.capsules()[0].isBroken);
  // A second call on the same capsule mends it again.
  ctl.breakCapsuleAtCursor(2);
  EXPECT_FALSE(ctl.capsules()[0].isBroken);
  // Position 14 is past OR, which ends at 13, so no capsule is hit.
  ctl.breakCapsuleAtCursor(14);  // plain text
  EXPECT_FALSE(ctl.capsules()[0].isBroken);
  ctl.clear();
  EXPECT_EQ(ctl.text(), "");
  EXPECT_TRUE(ctl.capsules().empty());
}

TEST(CapsuleControllerTest, CapsuleFormatsAndColours) {
  CapsuleTextEditingController ctl;
  type(ctl, "a and tag: ");
  const auto ranges = ctl.formatRanges();
  ASSERT_EQ(ranges.size(), 2);
  EXPECT_EQ(ranges[0].start, 2);
  // Qt's ranges hold a length, not an end: 5 - 2 = 3 for AND.
  EXPECT_EQ(ranges[0].length, 3);
  EXPECT_EQ(ranges[0].format.foreground().color(), QColor(0xE6, 0x51, 0x00));
  EXPECT_EQ(ranges[0].format.fontWeight(), QFont::Bold);
  EXPECT_EQ(ranges[1].format.foreground().color(), capsuleTextColorOf(TAG));
  EXPECT_EQ(ranges[1].format.fontWeight(), QFont::DemiBold);
  EXPECT_TRUE(ranges[1].format.fontFixedPitch());
}

}  // namespace
}  // namespace vostrel::app
