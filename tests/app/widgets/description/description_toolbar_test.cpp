// The description toolbar: which buttons show, which react, and the AI button's grey states.
#include <gtest/gtest.h>

#include <QAbstractButton>

#include "app/editor/auto_number_controller.h"
#include "app/services/description_undo.h"
#include "app/status/status_island_controller.h"
#include "app/widgets/description/description_toolbar.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app {
namespace {

// Names the toolbar's direct child buttons in child order, so comparisons check the order as well.
// Hidden children would be listed too, so a button that a setting turns off must not exist at all.
std::vector<QString> shown(const DescriptionToolbar& bar) {
  std::vector<QString> out;
  for (auto* b : bar.findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly)) out.push_back(b->objectName());
  return out;
}

TEST(DescriptionToolbarTest, TheTableAndItsLabels) {
  const auto& defs = toolbarButtonDefs();
  // Positions in this table matter because the format buttons are named by them:
  // "toolbar-format-6" is entry 6. Entries 2 and 9 appear under names of their own,
  // "toolbar-number-headings" and "toolbar-ai".
  ASSERT_EQ(defs.size(), 10u);
  EXPECT_EQ(defs[4].label, "~~~");
  EXPECT_EQ(defs[4].insertText, "~~");
  EXPECT_EQ(defs[5].insertText, "```\n");
  EXPECT_EQ(defs[9].type, ToolbarButtonType::aiAction);
}

TEST(DescriptionToolbarTest, ButtonsShownAndEnabledByTheSettings) {
  struct Case {
    const char* name;
    DescriptionToolbarSettings settings;
    std::vector<QString> buttons;
  };
  // Whether a callback is set decides if its button appears, so an empty one is enough here.
  auto noop = [] {};
  DescriptionToolbarSettings previewOnly;
  previewOnly.showFormatButtons = false;
  previewOnly.showUndoRedo = false;
  DescriptionToolbarSettings noNumbering;
  noNumbering.showAiButton = false;
  noNumbering.showUndoRedo = false;
  // The select and delete buttons come as a pair, so with only one callback set neither is shown.
  noNumbering.onSelectLines = noop;  // one of the two line actions only
  DescriptionToolbarSettings full;
  full.onNumberHeadings = noop;
  full.onSelectLines = noop;
  full.onDeleteLines = noop;
  full.showUndoRedo = false;
  const Case cases[] = {
      {"preview: the AI button alone", previewOnly, {"toolbar-ai"}},
      {"no numbering action, no line pair",
       noNumbering,
       {"toolbar-format-0", "toolbar-format-1", "toolbar-format-3", "toolbar-format-4", "toolbar-format-5",
        "toolbar-format-6", "toolbar-format-7", "toolbar-format-8"}},
      {"everything",
       full,
       {"toolbar-format-0", "toolbar-format-1", "toolbar-number-headings", "toolbar-format-3", "toolbar-format-4",
        "toolbar-format-5", "toolbar-format-6", "toolbar-format-7", "toolbar-format-8", "toolbar-ai",
        "toolbar-select-line", "toolbar-delete-line"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DescriptionToolbar bar(c.settings);
    EXPECT_EQ(shown(bar), c.buttons);
  }

  std::vector<QString> tapped;
  full.onTap = [&](const ToolbarButtonDef& d) { tapped.push_back(d.insertText); };
  DescriptionToolbar bar(full);
  // The button exists but formatting is not enabled yet, so the tap must not reach onTap.
  bar.button("toolbar-format-0")->click();  // format off: nothing
  EXPECT_TRUE(tapped.empty());
  // Having a callback makes these two buttons appear, but does not enable them.
  EXPECT_FALSE(bar.button("toolbar-select-line")->isEnabled());
  EXPECT_FALSE(bar.button("toolbar-number-headings")->isEnabled());
  full.formatEnabled = true;
  full.canNumberHeadings = true;
  // Applies the changed settings to the existing toolbar. The buttons are looked up by name again
  // afterwards rather than kept across the call.
  bar.setSettings(full);
  bar.button("toolbar-format-6")->click();
  EXPECT_EQ(tapped, (std::vector<QString>{"> "}));
  EXPECT_TRUE(bar.button("toolbar-delete-line")->isEnabled());
  EXPECT_TRUE(bar.button("toolbar-number-headings")->isEnabled());
}

TEST(DescriptionToolbarTest, AiStaysGreyUnderTheTickOrCrossUntilIdle) {
  testing::ManualTimers timers;
  // Declared before the toolbar, which holds a pointer to it, so the toolbar is destroyed first.
  StatusIslandController island(timers);
  int polishes = 0;
  DescriptionToolbarSettings s;
  s.showFormatButtons = false;
  s.showUndoRedo = false;
  s.canPolish = true;
  s.aiStatusController = &island;
  s.onAiPolish = [&] { ++polishes; };
  DescriptionToolbar bar(s);
  EXPECT_TRUE(bar.button("toolbar-ai")->isEnabled());
  island.startForwardTimer();
  EXPECT_FALSE(bar.button("toolbar-ai")->isEnabled());
  island.complete();
  // Completing does not return to idle at once. The island shows its result for a while, and the
  // button has to stay off for that time too.
  EXPECT_NE(island.state(), StatusIslandState::idle);
  EXPECT_FALSE(bar.button("toolbar-ai")->isEnabled());
  bar.button("toolbar-ai")->click();
  EXPECT_EQ(polishes, 0);
  // Ten seconds are enough for the result to clear and the island to become idle again.
  timers.advance(10000);
  ASSERT_EQ(island.state(), StatusIslandState::idle);
  EXPECT_TRUE(bar.button("toolbar-ai")->isEnabled());
  bar.button("toolbar-ai")->click();
  EXPECT_EQ(polishes, 1);
  // An idle island is not enough: canPolish must hold as well.
  s.canPolish = false;  // blank text
  bar.setSettings(s);
  EXPECT_FALSE(bar.button("toolbar-ai")->isEnabled());
}

TEST(DescriptionToolbarTest, UndoReactsBeforeTheCommitAndRedoWaits) {
  testing::ManualTimers timers;
  AutoNumberController text;
  // Refers to both the text and the timers, so it is declared after them, and the toolbar using it
  // comes last.
  DescriptionUndoController undo(text, timers);
  DescriptionToolbarSettings s;
  s.showAiButton = false;
  s.showFormatButtons = false;
  s.undoController = &undo;
  DescriptionToolbar bar(s);
  EXPECT_FALSE(bar.button("toolbar-undo")->isEnabled());
  text.setValue("a", 1);
  // No time has passed since the edit, so undo is available before the edit has been committed as
  // a step. Redo has nothing to bring back until an undo has run.
  EXPECT_TRUE(bar.button("toolbar-undo")->isEnabled());
  EXPECT_FALSE(bar.button("toolbar-redo")->isEnabled());
  // Gives the pending edit time to be committed, so the click undoes a finished step and returns
  // the text to empty.
  timers.advance(500);
  bar.button("toolbar-undo")->click();
  EXPECT_EQ(text.text(), "");
  EXPECT_TRUE(bar.button("toolbar-redo")->isEnabled());
}

}  // namespace
}  // namespace vostrel::app
