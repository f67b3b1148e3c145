// The two forms of mention text and the controller that keeps its spans in step with edits.
#include <gtest/gtest.h>

#include "app/editor/mention_editing_controller.h"

namespace vostrel::app {
namespace {

TEST(MentionTextTest, StorageAndDisplayFormsRoundTrip) {
  struct Case {
    QString storage;
    QString display;
    std::vector<std::pair<int, int>> spans;
  } cases[] = {
      {"plain **text**", "plain **text**", {}},
      {"[Ann](mention:u-1) see [#12 Plan](task:t_2)", "@Ann see #12 Plan", {{0, 4}, {9, 17}}},
      {"[我](mention:u1)你", "@我你", {{0, 2}}},
      // Not tokens: a character outside the uuid alphabet, an empty uuid, a kind word in capitals.
      {"[A](mention:u.1) [B](task:) [C](Task:t1)", "[A](mention:u.1) [B](task:) [C](Task:t1)", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.storage.toStdString());
    std::vector<MentionSpan> spans;
    EXPECT_EQ(storageToDisplay(c.storage, spans), c.display);
    std::vector<std::pair<int, int>> got;
    for (const auto& s : spans) got.emplace_back(s.start, s.end);
    EXPECT_EQ(got, c.spans);
    EXPECT_EQ(displayToStorage(c.display, spans), c.storage);
  }
}

TEST(MentionTextTest, BrokenSpansStayPlainText) {
  const QString display = "@Ann @Bob";
  std::vector<MentionSpan> spans{{5, 9, "Bob", "b", RefKind::member},
                                 {0, 4, "Ann", "a", RefKind::member},
                                 {2, 6, "X", "x", RefKind::member},  // overlaps Ann
                                 {7, 12, "Y", "y", RefKind::task}};  // past the end
  EXPECT_EQ(displayToStorage(display, spans), "[Ann](mention:a) [Bob](mention:b)");
}

// Each case starts from "[Ann](mention:a) and [T](task:t)", shown as "@Ann and T".
TEST(MentionControllerTest, EditsMoveOrRemoveThePills) {
  struct Case {
    const char* name;
    QString text;  // what the field holds after the edit
    int caret;
    QString storage;
    QString display;  // after the controller's own widening
  } cases[] = {
      {"backspace after a pill takes it whole", "@An and T", 3, " and [T](task:t)", " and T"},
      {"a selection across a pill and text", "@And T", 2, "nd [T](task:t)", "nd T"},
      {"typing inside a pill makes it text", "@Axnn and T", 3, "@Axnn and [T](task:t)", "@Axnn and T"},
      {"typing before a pill keeps it", "x@Ann and T", 1, "x[Ann](mention:a) and [T](task:t)", "x@Ann and T"},
      {"typing after a pill keeps it", "@Ann! and T", 5, "[Ann](mention:a)! and [T](task:t)", "@Ann! and T"},
      {"deleting everything", "", 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MentionEditingController ctl("[Ann](mention:a) and [T](task:t)");
    ASSERT_EQ(ctl.text(), "@Ann and T");
    int told = 0;
    QObject::connect(&ctl, &MentionEditingController::changed, [&] { ++told; });
    ctl.setValue(c.text, c.caret);
    EXPECT_EQ(ctl.toStorageText(), c.storage);
    EXPECT_EQ(ctl.text(), c.display);
    EXPECT_GE(told, 1);
  }
}

TEST(MentionControllerTest, LoadingPlacesTheCaretClampedOrAtTheEnd) {
  MentionEditingController ctl;
  EXPECT_EQ(ctl.selectionBase(), -1);
  int told = 0;
  QObject::connect(&ctl, &MentionEditingController::changed, [&] { ++told; });
  ctl.loadStorage("[Ann](mention:a) x");
  EXPECT_EQ(ctl.selectionBase(), 6);
  ctl.loadStorage("abc", 99);
  EXPECT_EQ(ctl.selectionBase(), 3);
  ctl.loadStorage("abc", -4);
  EXPECT_EQ(ctl.selectionBase(), 0);
  EXPECT_TRUE(ctl.spans().empty());
  EXPECT_EQ(told, 3);
}

}  // namespace
}  // namespace vostrel::app
