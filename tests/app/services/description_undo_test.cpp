// The description editor's undo history: commits after a pause, undo of uncommitted typing,
// redo, the history limits and caret moves that record nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/services/description_undo.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app {
namespace {

// Each test starts from the text "start" and moves time by hand through the manual timers, so a
// commit comes exactly when a test advances the clock.
class DescriptionUndoTest : public ::testing::Test {
 protected:
  // Replaces the whole text and puts the caret behind its last character. No time passes here, so
  // the change stays uncommitted until a test advances the timers.
  void type(const QString& text) { controller.setValue(text, int(text.size())); }
  // Waits out the full commit delay after the change, so each call with a new text leaves one more
  // state in the history.
  void typeAndPause(const QString& text) {
    type(text);
    timers.advance(DescriptionUndoController::kCommitDelayMs);
  }
  std::vector<QString> texts() const {
    std::vector<QString> out;
    for (const auto& s : undo.history()) out.push_back(s.text);
    return out;
  }

  // The order of these members matters: the undo controller is built from the two above it, so
  // they have to be constructed before it and destroyed after it.
  testing::ManualTimers timers;
  MentionEditingController controller{"start"};
  DescriptionUndoController undo{controller, timers};
};

TEST_F(DescriptionUndoTest, AtTheStartThereIsNothingToUndoOrRedo) {
  EXPECT_FALSE(undo.canUndo());
  EXPECT_FALSE(undo.canRedo());
  undo.undo();
  undo.redo();
  EXPECT_EQ(controller.text(), "start");
  EXPECT_EQ(texts(), std::vector<QString>{"start"});
}

TEST_F(DescriptionUndoTest, ChangesCommitAfterHalfASecondOfQuiet) {
  int told = 0;
  QObject::connect(&undo, &DescriptionUndoController::changed, [&] { ++told; });
  type("start a");
  EXPECT_EQ(told, 1);  // the buttons update at once
  EXPECT_TRUE(undo.canUndo());
  timers.advance(499);
  // The second change restarts the wait. At the size check below 998 ms have passed since "start
  // a" but just 499 ms since "start ab", so nothing is committed yet; one more millisecond
  // completes the 500. "start a" therefore gets no state of its own.
  type("start ab");
  timers.advance(499);
  EXPECT_EQ(undo.history().size(), 1u);
  timers.advance(1);
  EXPECT_EQ(texts(), (std::vector<QString>{"start", "start ab"}));
  EXPECT_EQ(undo.index(), 1u);
  // The caret is stored with the text: 8 is the length of "start ab", where type() left it.
  EXPECT_EQ(undo.history().back(), (DescriptionSnapshot{"start ab", 8}));
}

TEST_F(DescriptionUndoTest, UndoBeforeTheCommitDropsTheTypingWithoutOfferingRedo) {
  typeAndPause("one");
  type("one two");
  // With typing still uncommitted, undo goes back to the last committed state instead of stepping
  // to the one before it. That is why "one" comes back here and "start" needs a second undo.
  undo.undo();
  EXPECT_EQ(controller.text(), "one");
  EXPECT_FALSE(undo.canRedo());
  timers.advance(1000);  // the dropped commit never comes
  EXPECT_EQ(texts(), (std::vector<QString>{"start", "one"}));
  undo.undo();
  EXPECT_EQ(controller.text(), "start");
  EXPECT_FALSE(undo.canUndo());
  EXPECT_TRUE(undo.canRedo());
}

TEST_F(DescriptionUndoTest, RedoCommitsPendingTypingFirstAndNewTypingCutsTheRedoBranch) {
  typeAndPause("one");
  typeAndPause("two");
  undo.undo();
  undo.undo();
  EXPECT_EQ(controller.text(), "start");
  EXPECT_EQ(controller.selectionBase(), 5);
  undo.redo();
  EXPECT_EQ(controller.text(), "one");

  // The history is start, one, two with the index on "one". Redo first commits "other" behind
  // "one", which cuts off "two", so there is no later state to move to and the text stays "other".
  type("other");
  undo.redo();  // commits "other"; nothing left to redo
  EXPECT_EQ(texts(), (std::vector<QString>{"start", "one", "other"}));
  EXPECT_EQ(controller.text(), "other");
  EXPECT_FALSE(undo.canRedo());
}

TEST_F(DescriptionUndoTest, RestoringPutsTheCaretBackAndACaretMoveRecordsNothing) {
  controller.setValue("start mid", 9);
  timers.advance(500);
  // The caret goes from 9 to 2 while the text stays the same. No state is added, and the stored
  // one keeps its caret at 9, which is the position the undo at the end brings back.
  controller.setSelection(2);
  timers.advance(500);
  EXPECT_EQ(undo.history().size(), 2u);
  controller.setValue("start mid!", 10);
  timers.advance(500);
  undo.undo();
  EXPECT_EQ(controller.selectionBase(), 9);
}

TEST_F(DescriptionUndoTest, TheHistoryKeepsTheLastHundredStates) {
  // Together with the initial "start" this makes 101 states, one above the limit, so the oldest is
  // dropped and "1" becomes the front.
  for (int i = 1; i <= 100; ++i) typeAndPause(QString::number(i));
  EXPECT_EQ(undo.history().size(), 100u);
  EXPECT_EQ(undo.history().front().text, "1");
  while (undo.canUndo()) undo.undo();
  EXPECT_EQ(controller.text(), "1");  // "start" is out of reach
}

TEST_F(DescriptionUndoTest, ALongTextKeepsOnlyTheStatesThatFitTheBudgetButAlwaysTheLastTwo) {
  // Four of these hold more than the budget, three do not.
  const qsizetype quarter = DescriptionUndoController::kHistoryChars / 4 + 1;
  // With a budget of 100, for example, a quarter would be 26: four texts hold 104 characters and
  // three hold 78. After the sixth text the first three and "start" are gone, and the index has
  // moved down with them to 2.
  std::vector<QString> long_;
  for (char c : std::string("abcdef")) long_.push_back(QString(quarter, QChar(c)));
  for (const auto& t : long_) typeAndPause(t);
  EXPECT_EQ(texts(), (std::vector<QString>{long_[3], long_[4], long_[5]}));
  EXPECT_EQ(undo.index(), 2u);
  undo.undo();
  undo.undo();
  EXPECT_EQ(controller.text(), long_[3]);
  EXPECT_FALSE(undo.canUndo());
  // Past the budget on their own, the last two still stay.
  typeAndPause(QString(2 * quarter + 2, u'x'));
  // The two undos left the index on the first state, so typing x cut the later ones. With the same
  // budget of 100, x and y have 54 characters each: adding y pushes out the older 26-character
  // text, and the pair stays although it holds 108.
  typeAndPause(QString(2 * quarter + 2, u'y'));
  EXPECT_EQ(undo.history().size(), 2u);
  undo.undo();
  EXPECT_EQ(controller.text(), QString(2 * quarter + 2, u'x'));
}

TEST_F(DescriptionUndoTest, MentionsAreSnapshotInStorageForm) {
  controller.loadStorage("[Ann](mention:a) hi");
  // Loading a text counts as a change too, so this pause commits it as state 1, behind "start".
  timers.advance(500);
  type("@Ann hi!");
  timers.advance(500);
  undo.undo();
  EXPECT_EQ(controller.toStorageText(), "[Ann](mention:a) hi");
  EXPECT_EQ(controller.spans().size(), 1u);
  // The two numbers measure different texts. The length 19 counts the storage form
  // "[Ann](mention:a) hi", while the cursor 7 counts the displayed "@Ann hi".
  EXPECT_EQ(undo.history()[1].toString(), "DescriptionSnapshot(len=19, cursor=7)");
}

}  // namespace
}  // namespace vostrel::app
