// List continuation on Enter, with the pills on the lines it renumbers.
#include <gtest/gtest.h>

#include <QString>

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

// The line breaks an edit adds are counted where the texts differ; whatever the edit, the count
// is the difference of the whole texts' counts, across and within the blocks compared at once.
TEST(AutoNumberTest, AddedLineBreaksAreThoseOfTheWholeTexts) {
  const QString lines = QString("line of text\n").repeated(1000);  // 13,000 characters
  struct Case {
    const char* name;
    QString current;
    QString next;
  } cases[] = {
      {"typed at the end", lines, lines + "x"},
      {"enter at the end", lines, lines + "\n"},
      {"enter at the start", lines, "\n" + lines},
      {"enter in the middle of a block", lines, QString(lines).insert(6001, u'\n')},
      {"enter on a block's edge", lines, QString(lines).insert(4096, u'\n')},
      {"a break among breaks", "\n\n\n" + lines + "\n\n", "\n\n\n\n" + lines + "\n\n"},
      {"two breaks taken, one put", lines, QString(lines).replace(4090, 20, "\n")},
      {"a paste of three lines", lines, QString(lines).insert(8200, "a\nb\nc\n")},
      {"shorter than a block", "1. a", "1. a\n"},
      {"from empty", "", "\n\n"},
      {"to empty", lines, ""},
      {"the same", lines, QString(lines)},
      {"all new", lines, QString("x\n").repeated(9000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(addedLineBreaks(c.current, c.next), c.next.count(u'\n') - c.current.count(u'\n'));
    EXPECT_EQ(addedLineBreaks(c.next, c.current), c.current.count(u'\n') - c.next.count(u'\n'));
  }
}

// Past the blocks compared at once, at the end and in the middle of a long text, Enter acts as in
// a short one, and a character typed is not taken for it.
TEST(AutoNumberTest, EnterInALongTextContinuesTheListAsInAShortOne) {
  const QString head = QString("plain line\n").repeated(900);  // 9,900 characters
  struct Case {
    const char* name;
    QString before;
    QString typed;
    int at;
    QString after;
  } cases[] = {
      {"enter after the last item", head + "1. a", "\n", int(head.size()) + 4, head + "1. a\n2. "},
      {"enter between items", head + "1. a\n2. b" + head, "\n", int(head.size()) + 4, head + "1. a\n2. \n3. b" + head},
      {"enter after an empty item", head + "- a\n- ", "\n", int(head.size()) + 6, head + "- a\n"},
      {"a character after an item", head + "1. a", "b", int(head.size()) + 4, head + "1. ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AutoNumberController ctl;
    ctl.setValue(c.before, int(c.before.size()));
    QString next = ctl.text();
    next.insert(c.at, c.typed);
    ctl.setValue(next, c.at + int(c.typed.size()));
    EXPECT_EQ(ctl.text(), c.after);
  }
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
