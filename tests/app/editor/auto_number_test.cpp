// List continuation on Enter, with the pills on the lines it renumbers.
#include <gtest/gtest.h>

#include "app/editor/auto_number_controller.h"

namespace vostrel::app {
namespace {

// Types a line break at `at` of the controller's display text, as the field reports it.
void pressEnter(AutoNumberController& ctl, int at) {
  QString next = ctl.text();
  next.insert(at, u'\n');
  ctl.setValue(next, at + 1);
}

TEST(AutoNumberTest, EnterContinuesOrEndsTheList) {
  struct Case {
    const char* name;
    QString before;
    int at;  // where Enter is typed
    QString after;
    int caret;
  } cases[] = {
      {"numbered", "1. a", 4, "1. a\n2. ", 8},
      {"renumbers below until the first other line", "1. a\n2. b\n3.   c\nx\n4. d", 4,
       "1. a\n2. \n3. b\n4. c\nx\n4. d", 8},
      {"bulleted", "- a", 3, "- a\n- ", 6},
      {"empty numbered item ends the list", "1. a\n2. ", 8, "1. a\n", 5},
      {"empty bullet ends the list", "- a\n- ", 6, "- a\n", 4},
      {"in the middle of an item", "1. ab", 4, "1. a\n2. b", 8},
      {"indented bullet", "  - a", 5, "  - a\n", 6},
      {"star bullet", "* a", 3, "* a\n", 4},
      {"first line of a plain text", "abc", 3, "abc\n", 4},
      {"a number without a successor in 64 bits", "9223372036854775807. a", 22, "9223372036854775807. a\n", 23},
      {"a 25-digit number", "1234567890123456789012345. a", 28, "1234567890123456789012345. a\n", 29},
      {"the last number with a successor", "9223372036854775806. a\n1. b", 22,
       "9223372036854775806. a\n9223372036854775807. \n1. b", 44},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AutoNumberController ctl;
    ctl.setValue(c.before, int(c.before.size()));
    pressEnter(ctl, c.at);
    EXPECT_EQ(ctl.text(), c.after);
    EXPECT_EQ(ctl.selectionBase(), c.caret);
    EXPECT_EQ(ctl.selectionExtent(), c.caret);
  }
}

TEST(AutoNumberTest, EmptyTextPasteAndLoadsAreNotContinued) {
  AutoNumberController ctl;
  ctl.setValue("\n", 1);
  EXPECT_EQ(ctl.text(), "\n");
  ctl.setValue("1. a", 4);
  ctl.setValue("1. ab\n", 6);  // a paste of "b" and a line break acts as Enter where it ends
  EXPECT_EQ(ctl.text(), "1. ab\n2. ");
  ctl.setValue("1. ab\n2. x\n\n", 13);  // two line breaks at once
  EXPECT_EQ(ctl.text(), "1. ab\n2. x\n\n");
  ctl.loadStorage("1. a\n");
  EXPECT_EQ(ctl.text(), "1. a\n");
}

// Renumbering changes the length of the lines below; the pills on and between them must move by
// each line's own change, or saving writes a stray "@" and drops a character.
TEST(AutoNumberTest, RenumberingKeepsThePillsInPlace) {
  AutoNumberController ctl("8. [Ann](mention:a)\n9. a [#1 T](task:t)\n10. b [Bob](mention:b)\n11.    c [Cy](mention:c)");
  const int at = int(ctl.text().indexOf(u'\n'));
  pressEnter(ctl, at);
  EXPECT_EQ(ctl.toStorageText(),
            "8. [Ann](mention:a)\n9. \n10. a [#1 T](task:t)\n11. b [Bob](mention:b)\n12. c [Cy](mention:c)");
  EXPECT_EQ(ctl.selectionBase(), at + 4);
  for (const auto& s : ctl.spans()) {
    EXPECT_EQ(ctl.text().mid(s.start, s.end - s.start), refDisplay(s.kind, s.label)) << s.label.toStdString();
  }
}

}  // namespace
}  // namespace vostrel::app
