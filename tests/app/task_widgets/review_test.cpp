// Pick targets, the review card's directions, fly-outs and controller, and the card face's cut.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/services/op_log.h"
#include "app/ui/snackbar.h"
#include "app/widgets/long_press_countdown.h"
#include "app/widgets/overdue_card_face.h"
#include "app/widgets/share_image.h"
#include "app/widgets/task_list_views.h"
#include "app/widgets/parent_child_card.h"
#include "app/widgets/pick_target.h"
#include "app/widgets/swipe_action_card.h"
#include "tests/app/support/fake_clipboard.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/task_widgets/fakes.h"

namespace vostrel::app::review_test {

constexpr NavPage kPathPage{"page-Gs7qT4bUzX8rV1wP", "任务详情", "/task-detail"};
// The control points at its page, and a constexpr initialiser accepts that address because the
// page is a namespace-scope constant with static storage. Both the control's label and the page's
// title turn up in the snack bar text checked below.
constexpr PickControl kPathCard{"ctl--fk9cIsJjmqJmkbb", "路径中的任务卡", &kPathPage};

// Member order matters here: members die in reverse, so the window and its child widgets go before
// the mode, clipboard and timers they were built with.
class PickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The snack bar's timers are set globally and this object is a fixture member, so TearDown has
    // to clear the pointer before the next test starts without it.
    SnackBarHost::setTimers(&timers);
    window.resize(400, 300);
    // The scope is handed the observable itself, so a test switches pick mode after the widgets
    // exist by calling mode.set(true), with nothing to rebuild.
    PickModeScope::install(&window, mode);
    button = new QPushButton("按钮");
    QObject::connect(button, &QPushButton::clicked, [this] { ++presses; });
    target = new PickTarget(kPathCard, button, [this] { ++picked; }, clipboard, &window);
    target->setGeometry(10, 10, 120, 40);
    window.show();
    QApplication::processEvents();
  }
  void TearDown() override { SnackBarHost::setTimers(nullptr); }
  // With no bar on screen this gives a null QString, which Qt compares as equal to "", so a check
  // against "" means that nothing is shown.
  QString snack() {
    QLabel* l = SnackBarHost::of(&window).current();
    return l ? l->text() : QString();
  }
  testing::ManualTimers timers;
  testing::FakeClipboard clipboard;
  Observable<bool> mode{false};
  QWidget window;
  QPushButton* button;
  PickTarget* target;
  int presses = 0, picked = 0;
};

TEST_F(PickTest, OffTheButtonWorksAndNoOutlineShows) {
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(presses, 1);
  EXPECT_FALSE(target->findChild<QWidget*>("pickOverlay")->isVisible());
}

TEST_F(PickTest, OnATapCopiesTheIdExactlyAndNamesLabelAndPage) {
  mode.set(true);
  QWidget* overlay = target->findChild<QWidget*>("pickOverlay");
  ASSERT_TRUE(overlay->isVisible());
  // The point is the middle of the 120 by 40 target, where the button lies underneath. The press
  // count staying at 0 shows that the overlay took the click.
  QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(60, 20));
  EXPECT_EQ(presses, 0);
  EXPECT_EQ(clipboard.held, "ctl--fk9cIsJjmqJmkbb");
  EXPECT_EQ(snack(), "已复制 ctl--fk9cIsJjmqJmkbb（路径中的任务卡 · 任务详情）");
  EXPECT_EQ(picked, 1);
}

TEST_F(PickTest, AFailedCopyShowsNothingAndSkipsOnPicked) {
  mode.set(true);
  clipboard.loseWrites = true;
  // Calling copy() directly leaves mouse handling out of the test. The lost write must be noticed
  // by the target, because both the message and the onPicked callback depend on the copy having
  // worked.
  target->copy();
  EXPECT_EQ(snack(), "");
  EXPECT_EQ(picked, 0);
}

TEST_F(PickTest, OnTheKeysDoNotPressTheButton) {
  mode.set(true);
  button->setFocus();
  // Space normally clicks a focused QPushButton, and the key event goes straight to the button, so
  // an overlay that only catches the mouse would not stop it.
  QTest::keyClick(button, Qt::Key_Space);
  EXPECT_EQ(presses, 0);
}

TEST(SwipeDirections, OffsetsToActions) {
  using A = SwipeAction;
  // Qt's y axis points down, so a positive y leads to done and a negative one to discard. To the
  // right, the slope chooses the defer: 5/10 is still tomorrow, 6/10 is next week or, upwards,
  // Saturday, and 20/10 has left the defers. The diagonal (-10, 10) goes to skip, as does the zero
  // offset.
  struct Case {
    QPointF o;
    std::optional<A> defer;
    A action;
  } cases[] = {
      {{10, 5}, A::deferTomorrow, A::deferTomorrow}, {{10, -6}, A::deferSaturday, A::deferSaturday},
      {{10, 6}, A::deferNextWeek, A::deferNextWeek}, {{10, 20}, std::nullopt, A::done},
      {{10, -20}, std::nullopt, A::discard},         {{0, 0}, std::nullopt, A::skip},
      {{-10, 10}, std::nullopt, A::skip},            {{-10, 0}, std::nullopt, A::skip},
      {{0, 10}, std::nullopt, A::done},              {{0, -10}, std::nullopt, A::discard},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deferActionFor(c.o), c.defer) << c.o.x() << "," << c.o.y();
    EXPECT_EQ(swipeActionForOffset(c.o), c.action) << c.o.x() << "," << c.o.y();
  }
  // A width of 300 gives a quarter, 75, while a quarter of 800 would be 200 and the result is 96,
  // so wide cards are capped.
  EXPECT_EQ(swipeThreshold(300), 75);
  EXPECT_EQ(swipeThreshold(800), 96);
  // At width 800 the distance needed is 96. An offset of 30 falls short of it but counts when
  // released at speed 900, while 23 is too short even at 5000. Exactly 96 is enough with no speed
  // at all.
  EXPECT_EQ(resolveSwipeAction({-30, 0}, 800, 900), A::skip);
  EXPECT_EQ(resolveSwipeAction({-23, 0}, 800, 5000), std::nullopt);
  EXPECT_EQ(resolveSwipeAction({0, 96}, 800, 0), A::done);
  EXPECT_EQ(toString(A::deferNextWeek), "SwipeAction.deferNextWeek");
}

// Cards built by one test share the controller and the log, so the log shows the order of drag
// changes, commits and completions across them.
class ReviewCardTest : public ::testing::Test {
 protected:
  SwipeActionCard* card(std::function<Future<bool>(SwipeAction)> commit) {
    SwipeActionCardInputs in;
    in.onCommit = [this, commit](SwipeAction a) {
      // The entry is written before the commit runs, so a commit that throws still leaves its line
      // in the log.
      log << QString::fromStdString("commit " + toString(a));
      return commit(a);
    };
    in.onCompleted = [this](SwipeAction a) { log << QString::fromStdString("completed " + toString(a)); };
    in.onDragStateChanged = [this](bool d) { log << (d ? "drag true" : "drag false"); };
    auto* c = new SwipeActionCard(new QLabel("任务"), controller, timers, in, &window);
    c->setGeometry(50, 50, 300, 400);
    window.show();
    return c;
  }
  void SetUp() override { window.resize(800, 600); }
  testing::ManualTimers timers;
  QWidget window;
  SwipeActionCardController controller;
  QStringList log;
};

TEST_F(ReviewCardTest, FireFliesLeftAndCompletesAfterTheFlyOutAndTheCommit) {
  // A controller with no card attached has nothing to fly and answers false.
  EXPECT_FALSE(SwipeActionCardController{}.fire());
  Promise<bool> answer;
  // The lambda holds its own copy of the promise, and resolving the outer one still reaches the
  // card, so copies share one state. Keeping it unresolved holds the card between flown and
  // completed.
  SwipeActionCard* c = card([answer](SwipeAction) { return answer.future(); });
  EXPECT_TRUE(controller.fire());
  // The commit starts with the fly-out and does not wait for its end, and a fired card logs no
  // drag changes.
  EXPECT_EQ(log, (QStringList{"commit SwipeAction.skip"}));
  timers.advance(260);
  // The card's right edge rests at x = 350, so a shift beyond -900 puts it past -550, far outside
  // the window's left side.
  EXPECT_LT(c->renderOffset().x(), -900);
  EXPECT_FALSE(controller.isBusy());  // flown, waiting for the answer
  // Not being busy is not enough to fire again: the flown card still awaits its answer, and a
  // second commit must not start.
  EXPECT_FALSE(controller.fire());
  answer.resolve(true);
  EXPECT_EQ(log.back(), "completed SwipeAction.skip");
}

TEST_F(ReviewCardTest, AFalseOrThrowingCommitReturnsInTwoHundredMs) {
  for (int throwing = 0; throwing < 2; ++throwing) {
    // The log is shared by both passes, so it is emptied to let the exact comparison below hold
    // for each.
    log.clear();
    SwipeActionCard* c = card([throwing](SwipeAction) -> Future<bool> {
      if (throwing) throw std::runtime_error("boom");
      return Future<bool>::done(false);
    });
    c->panStart();
    // A pull of 120 is beyond both the 75 and the 96 px thresholds, so the release commits without
    // needing any speed.
    c->panUpdate({0, 120}, timers.nowMs());
    EXPECT_EQ(c->hint(), SwipeAction::done);
    c->panEnd();
    EXPECT_EQ(log, (QStringList{"drag true", "drag false", "commit SwipeAction.done"}));
    // The first step lands inside the return, and the further 210 ms outlast the 200 ms it takes,
    // so the card must be at rest afterwards.
    timers.advance(250);
    EXPECT_TRUE(c->animating());  // springing back
    timers.advance(210);
    EXPECT_FALSE(c->flying());
    EXPECT_EQ(c->renderOffset(), QPointF(0, 0));
    // The next pass attaches a new card to the same controller and window, so this one is removed
    // first.
    delete c;
  }
}

TEST_F(ReviewCardTest, FireDuringADragRefusesAndTheNewerCardStaysRegistered) {
  SwipeActionCard* old = card([](SwipeAction) { return Future<bool>::done(true); });
  old->panStart();
  EXPECT_FALSE(controller.fire());
  EXPECT_TRUE(controller.isBusy());
  // Building a second card on the same controller replaces the first as the attached one, even in
  // the middle of the first card's drag.
  SwipeActionCard* next = card([](SwipeAction) { return Future<bool>::done(true); });
  // The old card must release the controller only if it is still the attached one. A destructor
  // that cleared it regardless would disconnect the new card, and fire() would stop working.
  delete old;
  EXPECT_EQ(controller.attached(), next);
}

TEST_F(ReviewCardTest, TheRailShowsForDefersOnlyAndHidesWhenFlying) {
  SwipeActionCard* c = card([](SwipeAction) { return Future<bool>::done(true); });
  c->panStart();
  // An offset up and to the right is in the defer range, so the rail shows the choices and the
  // single-action hint stays empty.
  c->panUpdate({60, -40}, timers.nowMs());
  EXPECT_TRUE(c->railShown());
  EXPECT_EQ(c->hint(), std::nullopt);
  // Updates are increments: (60, -40) plus (60, 0) makes (120, -40). That is flat enough for a
  // defer and long enough to commit on release.
  c->panUpdate({60, 0}, timers.nowMs() + 10);
  c->panEnd();
  EXPECT_TRUE(c->flying());
  EXPECT_FALSE(c->railShown());
}

// The card sits in a holder of its own size, as in the review's stack: moved and rotated, it
// must still paint past its rest rectangle and past the holder, and leave nothing there at rest.
TEST_F(ReviewCardTest, AMovedCardIsNotCutOffAtItsRestRectangle) {
  auto* holder = new QWidget(&window);
  holder->setGeometry(200, 100, 300, 400);
  auto* face = new QWidget;
  // A plain child QWidget does not paint its palette's window colour by itself; without this flag
  // the red searched for below would not appear.
  face->setAutoFillBackground(true);
  QPalette pal = face->palette();
  pal.setColor(QPalette::Window, QColor(0xFF, 0x00, 0x00));
  face->setPalette(pal);
  auto* c = new SwipeActionCard(face, controller, timers, {}, holder);
  c->setGeometry(0, 0, 300, 400);
  window.show();
  QApplication::processEvents();
  // The face's red, under the hint's light tint while moved.
  auto red = [this](QPoint at) {
    // Pending moves and repaints are handled first, so the grab shows the state after the latest
    // call.
    QApplication::processEvents();
    const QColor c = window.grab().toImage().pixelColor(at);
    return c.red() > 180 && c.green() < 100 && c.blue() < 100;
  };
  // The holder covers x 200 to 500 and y 100 to 500 in the window. The first point is 50 px to its
  // left, the second 40 px below it, and the third inside.
  const QPoint leftOfRest(150, 300), belowRest(350, 540), atRest(350, 300);
  ASSERT_TRUE(red(atRest));
  ASSERT_FALSE(red(leftOfRest));

  c->panStart();
  // Moved by -80 the card spans about x 120 to 420, which takes in the point at 150.
  c->panUpdate({-80, 0}, timers.nowMs());
  EXPECT_NE(c->rotation(), 0);
  // The layer is found under the window and covers all of it. A child of the holder would be
  // clipped to the holder's rectangle, which is the cut this test guards against.
  QWidget* layer = window.findChild<QWidget*>("swipeCardLayer");
  ASSERT_NE(layer, nullptr);
  EXPECT_TRUE(layer->isVisible());
  EXPECT_EQ(layer->geometry(), window.rect());
  EXPECT_TRUE(red(leftOfRest));
  EXPECT_TRUE(c->movedBounds().contains(leftOfRest));
  // The increment cancels the earlier -80, leaving the offset (0, 80). The card now reaches down
  // to y = 580, past the point at 540, and must have cleared the left point it covered before.
  c->panUpdate({80, 80}, timers.nowMs() + 16);  // straight down now
  EXPECT_FALSE(red(leftOfRest));
  EXPECT_TRUE(red(belowRest));

  c->panCancel();
  // The extra 20 ms carry the clock past the end of the spring, so the offset is exactly zero and
  // not merely close to it.
  timers.advance(SwipeActionCard::kSpringMs + 20);
  EXPECT_EQ(c->renderOffset(), QPointF(0, 0));
  // An empty rectangle stands for a card at rest; the pixel checks after it make sure that nothing
  // painted outside stays behind.
  EXPECT_TRUE(c->movedBounds().isEmpty());
  EXPECT_FALSE(red(belowRest));
  EXPECT_TRUE(red(atRest));
}

TEST(FaceCut, SnapsToWholeLinesAndBlocks) {
  using K = PreviewLayout::Kind;
  PreviewLayout text;
  text.lineBottoms = {20, 40, 60, 80, 100};
  // The cut falls on the last line bottom within the limit: of 20, 40, 60, 80 and 100 that is 80
  // for a limit of 90.
  EXPECT_EQ(snapToLine(text, 90).height, 80);
  EXPECT_EQ(snapToLine(text, 80.005).height, 80);

  PreviewLayout table;  // text, then a table that the limit crosses
  table.lineBottoms = {20, 40};
  table.blocks = {{K::table, 50, 200}};
  // The table starts at 50 and the limit of 120 lands inside it, so it is dropped whole and the
  // cut goes back to the line at 40.
  const Cut t = snapToLine(table, 120);
  EXPECT_EQ(t.height, 40);
  EXPECT_FALSE(t.diagramCap);

  PreviewLayout diagram;
  diagram.lineBottoms = {20, 40};
  diagram.blocks = {{K::diagram, 50, 400}};
  // A diagram may be shrunk instead of dropped: 200 - 50 leaves 150, which becomes its cap. The
  // text height still ends at 40, since the cap is reported separately. At a limit of 150 only 100
  // would be left, and the diagram goes like a table.
  const Cut capped = snapToLine(diagram, 200);  // 150 above the limit
  EXPECT_EQ(capped.diagramCap, 150);
  EXPECT_EQ(capped.height, 40);
  EXPECT_FALSE(snapToLine(diagram, 150).diagramCap);  // 100 above: hidden whole

  PreviewLayout none;
  // Without a finished layout there are no lines to snap to, so the limit comes back unchanged.
  none.laidOut = false;
  EXPECT_EQ(snapToLine(none, 77).height, 77);
}

TEST(FaceTexts, DateTagsAndCountdown) {
  const Task t = testing::taskOf({{"due_date", 1741132800000}, {"emojis", {"🔥", "⭐", "🎯", "✅"}},
                                  {"tags", {{{"id", 1}, {"uuid", "a"}, {"name", "甲"}, {"created_at", 1}, {"updated_at", 1}},
                                            {{"id", 2}, {"uuid", "b"}, {"name", "乙"}, {"created_at", 1}, {"updated_at", 1}}}}});
  // The overdue days are an argument and are not worked out from the clock, so the expected text
  // stays the same whenever the test runs.
  EXPECT_EQ(overdueDateText(t, *t.dueDate(), 4, true), "截止 3-5　逾期 4 天");
  EXPECT_EQ(overdueDateText(t, *t.dueDate(), 4, false), "截止 3-5");
  // Three of the four emojis are kept, both tag names follow, and the dropped emoji is counted in
  // the "+1".
  EXPECT_EQ(overdueTagTexts(t), (QStringList{"🔥", "⭐", "🎯", "甲", "乙", "+1"}));
  // The last fifth includes its boundary: 0.2 is already orange and 0.21 still blue. Both values
  // are ARGB with full alpha.
  EXPECT_EQ(overdueCountdownColor(0.2), 0xFFE8710Au);
  EXPECT_EQ(overdueCountdownColor(0.21), 0xFF1976D2u);
}

// A preview of a fixed natural height with text lines every 20 px and the blocks given; it
// records the diagram caps it is handed.
class FakePreview final : public DescriptionPreview {
 public:
  FakePreview(int natural, std::vector<PreviewLayout::Block> blocks, QWidget* parent)
      : DescriptionPreview(parent), natural_(natural) {
    // The loop stops at the last full line, so a natural height of 178 has its final bottom at 160
    // and leaves 18 px without one.
    for (int y = 20; y <= natural; y += 20) layout_.lineBottoms.push_back(y);
    layout_.blocks = std::move(blocks);
  }
  void setDiagramCap(std::optional<double> cap) override { caps.push_back(cap); }
  PreviewLayout previewLayout() const override { return layout_; }
  bool hasHeightForWidth() const override { return true; }
  // The width is ignored, so the heights in the tests hold whatever width the block passes in.
  int heightForWidth(int) const override { return natural_; }
  std::vector<std::optional<double>> caps;

 private:
  int natural_;
  PreviewLayout layout_;
};

// A layout pass can queue more work, such as another layout or a repaint, so the events are run
// several times before anything is measured.
void settle() {
  for (int i = 0; i < 4; ++i) QApplication::processEvents();
}

// The block is 200 px high, so the cut's limit is 176 and a body of up to 176.5 px fits.
TEST(FaceDescription, CutsAtAWholeLineAndShowsMoreOnlyWhenItDoesNotFit) {
  using K = PreviewLayout::Kind;
  struct Case {
    const char* name;
    int natural;
    std::vector<PreviewLayout::Block> blocks;
    bool truncated;
    std::optional<double> cut;
    std::optional<double> cap;
  };
  // With the limit at 176, a height of 178 is cut at 160, the last multiple of 20 below it. A
  // height of 190 would fit the 200 px block but not the limit, so it is cut too. The table at 90
  // pushes the cut up to 80. The diagram at 26 has 176 - 26 = 150 left and is capped at that, with
  // text to 20. The one at 76 has 100 left, so it is hidden and the text ends at 60.
  const std::vector<Case> cases = {
      {"fits", 176, {}, false, std::nullopt, std::nullopt},
      {"one px over", 178, {}, true, 160, std::nullopt},
      {"between H-23.5 and H", 190, {}, true, 160, std::nullopt},
      {"table crossing", 400, {{K::table, 90, 300}}, true, 80, std::nullopt},
      {"diagram 150 above", 400, {{K::diagram, 26, 300}}, true, 20, 150},
      {"diagram 100 above", 400, {{K::diagram, 76, 300}}, true, 60, std::nullopt},
  };
  for (const Case& c : cases) {
    QWidget window;
    FakePreview* made = nullptr;
    int opened = 0;
    auto* block = new OverdueDescriptionBlock(
        "描述",
        [&](const QString&, QWidget* parent) {
          made = new FakePreview(c.natural, c.blocks, parent);
          return made;
        },
        [&] { ++opened; }, &window);
    block->setGeometry(0, 0, 300, 200);
    window.resize(300, 200);
    window.show();
    settle();
    EXPECT_EQ(block->truncated(), c.truncated) << c.name;
    EXPECT_EQ(block->moreRow()->isVisible(), c.truncated) << c.name;
    EXPECT_EQ(block->cutHeight(), c.cut) << c.name;
    EXPECT_EQ(block->diagramCap(), c.cap) << c.name;
    ASSERT_NE(made, nullptr);
    // The cap must be handed over once and not repeated on later layout passes. A block without a
    // cap leaves the preview alone and does not send it an empty value.
    EXPECT_EQ(made->caps, c.cap ? std::vector<std::optional<double>>{c.cap} : std::vector<std::optional<double>>{})
        << c.name;
    if (c.cut) {
      EXPECT_EQ(block->clipHeight(), *c.cut) << c.name;
      QTest::mouseClick(block->moreRow(), Qt::LeftButton);
      EXPECT_EQ(opened, 1) << c.name;
    }
  }
}

// Unbounded, a description far taller than the card's room shows whole: no cut, no "更多", no
// cap, and a block cut while bounded loses its cut.
TEST(FaceDescription, AnUnboundedHeightShowsTheWholePreview) {
  using K = PreviewLayout::Kind;
  QWidget window;
  FakePreview* made = nullptr;
  auto* block = new OverdueDescriptionBlock(
      "描述",
      [&](const QString&, QWidget* parent) {
        made = new FakePreview(400, {{K::diagram, 26, 300}}, parent);
        return made;
      },
      {}, &window);
  block->setGeometry(0, 0, 300, 200);
  window.resize(300, 200);
  window.show();
  settle();
  // This bounded pass is what the rest relies on: it makes sure there is a cut to lose when the
  // bound is lifted.
  ASSERT_TRUE(block->truncated());

  block->setHeightUnbounded(true);
  EXPECT_EQ(block->heightForWidth(300), 400);
  // The window has no layout, so the test applies the new height itself, as a parent would after
  // asking for it.
  block->setGeometry(0, 0, 300, block->heightForWidth(300));
  settle();
  EXPECT_FALSE(block->truncated());
  EXPECT_FALSE(block->cutHeight());
  EXPECT_FALSE(block->moreRow()->isVisible());
  EXPECT_EQ(block->clipHeight(), 400);
  EXPECT_EQ(made->caps.size(), 1u);  // only the bounded pass capped the diagram
}

// The stand-in lays out paragraphs and a code frame for real; a code block the limit crosses is
// left out whole and the text ends with the paragraph above it.
TEST(FaceDescription, TheStandInsCodeFrameIsNeverCut) {
  QWidget window;
  // Thirty code lines are far taller than the 200 px block, so the limit lands inside the frame
  // whatever the exact font height.
  const QString text = "第一段文字。\n\n```\n" + QString("line\n").repeated(30) + "```\n\n最后一段。";
  auto* block = new OverdueDescriptionBlock(text, standInDescriptionPreview, {}, &window);
  block->setGeometry(0, 0, 300, 200);
  window.resize(300, 200);
  window.show();
  settle();
  const PreviewLayout layout = block->preview()->previewLayout();
  ASSERT_EQ(layout.blocks.size(), 1u);
  EXPECT_EQ(layout.blocks[0].kind, PreviewLayout::Kind::code);
  ASSERT_FALSE(layout.lineBottoms.empty());
  EXPECT_LE(layout.lineBottoms.front(), layout.blocks[0].top);
  EXPECT_TRUE(block->truncated());
  // The first line bottom equals the cut only while the opening paragraph fits on one line at 300
  // px. Longer text there would move the cut to a later line.
  EXPECT_EQ(block->cutHeight(), layout.lineBottoms.front());
  EXPECT_LT(block->clipHeight(), layout.blocks[0].top);
}

class FaceTest : public ::testing::Test {
 protected:
  OverdueCardFace* face(OverdueCardFaceInputs in) {
    auto* f = new OverdueCardFace(std::move(in), nullptr, standInDescriptionPreview, &window);
    f->setGeometry(0, 0, 340, 460);
    window.resize(340, 460);
    window.show();
    settle();
    return f;
  }
  QWidget window;
  testing::ManualTimers timers;
};

TEST_F(FaceTest, DateLineShareAndCountdownAppearOnlyWhenGiven) {
  struct Case {
    const char* name;
    nlohmann::json task;
    bool date, share, countdown;
    const char* dateText;  // none: no date label
    bool pill;
  };
  const std::vector<Case> cases = {
      {"bare", nlohmann::json::object(), false, false, false, nullptr, false},
      {"assignee only", {{"assignee_name", "王小明"}}, false, false, false, nullptr, true},
      {"overdue with all", {{"due_date", 1741132800000}, {"assignee_name", "王小明"}}, true, true, true,
       "截止 3-5　逾期 4 天", true},
  };
  for (const Case& c : cases) {
    OverdueCardFaceInputs in;
    in.task = testing::taskOf(c.task);
    if (c.date) in.date = *in.task.dueDate();
    // The days are set in every case, yet the cases without a date show no date label, so the
    // label depends on the date and not on the count.
    in.overdueDays = 4;
    in.showOverdueDays = true;
    int shares = 0;
    if (c.share) in.onShare = [&] { ++shares; };
    CountdownController countdown(timers, 1000);
    if (c.countdown) in.countdown = &countdown;
    OverdueCardFace* f = face(std::move(in));
    auto* date = f->findChild<QLabel*>("overdue-card-date");
    EXPECT_EQ(date != nullptr, c.dateText != nullptr) << c.name;
    if (date && c.dateText) {
      EXPECT_EQ(date->text(), c.dateText);
      EXPECT_EQ(date->palette().color(QPalette::WindowText).rgba(), 0xFFC5221Fu);
    }
    // The pill follows the task's own assignee name, unlike the date, share button and countdown,
    // which have to be passed in.
    EXPECT_EQ(f->findChild<QWidget*>("assigneePill") != nullptr, c.pill) << c.name;
    QWidget* share = f->findChild<QWidget*>("overdue-card-share");
    EXPECT_EQ(share != nullptr, c.share) << c.name;
    if (share) {
      QTest::mouseClick(share, Qt::LeftButton);
      EXPECT_EQ(shares, 1);
    }
    EXPECT_EQ(f->findChild<QWidget*>("overdue-card-countdown") != nullptr, c.countdown) << c.name;
    // The face was given the address of this pass's countdown and a callback that refers to its
    // share counter, so it has to go before both leave scope.
    delete f;
  }
}

TEST_F(FaceTest, TheCountdownBarIsOrangeInTheLastFifthAndAsLongAsItsShare) {
  for (double value : {0.2, 0.21}) {
    CountdownController countdown(timers, 1000);
    countdown.setValue(value);
    OverdueCardFaceInputs in;
    in.task = testing::taskOf(nlohmann::json::object());
    in.countdown = &countdown;
    OverdueCardFace* f = face(std::move(in));
    EXPECT_DOUBLE_EQ(*f->countdownValue(), value);
    const QImage shot = f->grab().toImage();
    const QRgb expected = value <= 0.2 ? 0xFFE8710Au : 0xFF1976D2u;
    // At a width of 340 the bar ends at 68 for 0.2 and at 71 for 0.21. One sample is taken halfway
    // along it and one 20 px past its end, both in the second pixel row from the top.
    const int end = int(value * f->width());
    EXPECT_EQ(shot.pixel(end / 2, 1), expected) << value;
    EXPECT_NE(shot.pixel(end + 20, 1), expected) << value;
    delete f;
  }
}

TEST_F(FaceTest, TheShareImageDrawsTheFace) {
  TaskViewsContext context;
  const TaskListViews views = TaskListViews::standard(context, lineEditCapsuleField);
  CardShareImageSpec spec;
  spec.task = testing::taskOf({{"title", "逾期任务"}, {"due_date", 1741132800000}, {"description", "第一段\n\n第二段"},
                               {"emojis", {"🔥", "⭐", "🎯", "✅"}}});
  spec.date = *spec.task.dueDate();
  spec.overdueDays = 4;
  std::unique_ptr<QWidget> image(cardShareImageView(spec, views.shareParts));
  image->show();
  settle();
  auto* face = image->findChild<OverdueCardFace*>();
  ASSERT_NE(face, nullptr);
  // The spec sets no flag for the overdue days, and the image shows them all the same.
  EXPECT_EQ(face->findChild<QLabel*>("overdue-card-date")->text(), "截止 3-5　逾期 4 天");
  EXPECT_EQ(face->findChild<QLabel*>("overdue-card-more-tags")->text(), "+1");
  EXPECT_NE(face->descriptionBlock(), nullptr);
  // A picture cannot be pressed and does not count down, so the same face is built without those
  // two parts.
  EXPECT_EQ(face->findChild<QWidget*>("overdue-card-share"), nullptr);
  EXPECT_EQ(face->findChild<QWidget*>("overdue-card-countdown"), nullptr);
}

}  // namespace vostrel::app::review_test

namespace vostrel::app::parent_child_test {

ChatAction create(const char* title) {
  ChatAction a;
  a.type = "create_task";
  // The parameters travel as JSON text. A null title gives an object without that key, which
  // actionTitle reads as an empty string.
  a.paramsText = title ? nlohmann::json{{"title", title}}.dump() : "{}";
  return a;
}

TEST(ParentChildCardTest, ResultsFollowTheMarksAndAConfirmIsGuarded) {
  std::vector<ParentChildResult> results;
  Promise<Unit> running;
  int cancels = 0, skips = 0;
  // The first action is the parent and the rest are its children, so the marks passed to
  // toggleChild and listed in childrenChecked count from the first child.
  ParentChildCard card({{create("父"), create("子一"), create(nullptr)}, false,
                        [&](const ParentChildResult& r) {
                          results.push_back(r);
                          // Returning an unresolved future keeps the card submitting, which gives
                          // the test time to try every other control.
                          return running.future();
                        },
                        [&] { ++cancels; }, [&] { ++skips; }});
  EXPECT_TRUE(card.parentChecked());
  EXPECT_EQ(card.childrenChecked(), (std::vector<bool>{true, true}));
  EXPECT_EQ(actionTitle(create(nullptr)), "");
  card.toggleParent();
  card.toggleChild(1);
  auto done = card.confirm();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].parentChecked);
  EXPECT_EQ(results[0].childrenChecked, (std::vector<bool>{true, false}));
  // While the confirm runs nothing reacts.
  (void)card.confirm();
  card.toggleChild(0);
  card.cancel();
  card.skip();
  EXPECT_EQ(results.size(), 1u);
  EXPECT_EQ(card.childrenChecked(), (std::vector<bool>{true, false}));
  EXPECT_EQ(cancels + skips, 0);
  // Resolving ends the submitting state and completes the future from confirm() at once, with no
  // event loop run in between.
  running.resolve(Unit{});
  EXPECT_FALSE(card.submitting());
  EXPECT_TRUE(done.ready());
}

TEST(ParentChildCardTest, ADisabledCardIsDimmedAndIgnoresEverything) {
  int cancels = 0;
  ParentChildCard card({{create("父"), create("子")}, true, {}, [&] { ++cancels; }, {}});
  card.toggleParent();
  card.cancel();
  EXPECT_TRUE(card.parentChecked());
  EXPECT_EQ(cancels, 0);
  // The calls above show that the methods themselves refuse. This attribute is a second barrier,
  // which lets mouse events pass by the card and its buttons.
  EXPECT_TRUE(card.testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_NE(card.graphicsEffect(), nullptr);
}

}  // namespace vostrel::app::parent_child_test
