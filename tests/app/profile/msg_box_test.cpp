// The message box on the real core (its operations faked only for failures and late answers):
// the list view, row visibility from the view's rows, select mode, back and the two writes.
#include <QImage>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/screens/msg_box/msg_box_screen.h"
#include "app/core_bridge/upload_facade.h"
#include "app/ui/navigator.h"
#include "app/ui/theme.h"
#include "tests/app/profile/profile_fixture.h"
#include "tests/app/support/app_style_scope.h"

namespace vostrel::app::profile_test {

// Runs the message box screen inside a Navigator on the shared core. Time comes from two sources:
// waitUntil and processEvents run the real event loop, while delays such as the hold, the throttle
// and the debounce pass only when a test advances the manual timers.
class MsgBoxTest : public ProfileFixture {
 protected:
  MsgBoxTest() {
    window.resize(360, 640);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(stack);
    // A blank page lies underneath, so an opened message box is at depth 2 and a back has
    // somewhere to return to.
    nav.push(Route::build([] { return new QWidget; }));
    window.show();
    // Messages left in the core by an earlier test would upset the counts and row numbers.
    emptyBox();
  }

  void emptyBox() {
    UploadFacade up(core);
    std::vector<std::int64_t> ids;
    for (const MsgBoxMessage& m : StartedCore::value(up.listMsgBox(TraceContext::create()))) ids.push_back(m.id);
    // Goes straight to the core without the screen, and sends no delete when the box is already
    // empty.
    if (!ids.empty()) StartedCore::value(up.deleteMsgBox(TraceContext::create(), ids));
  }
  // Titles count up from 0 in the order added, and the screen lists the newest first: after add(3)
  // row 0 is "消息 2" and row 2 is "消息 0".
  void add(int n, const std::string& body = "正文") {
    for (int i = 0; i < n; ++i) {
      StartedCore::value(core.addMsgBox(TraceContext::create(), body, "notice", "", "消息 " + std::to_string(i)));
    }
  }
  MsgBoxScreen* open(MsgBoxOps ops = {}) {
    MsgBoxScreenEnv env;
    // Operations without a load count as not given and are replaced by the real ones as a whole,
    // so a test with its own operations must set load.
    env.state.ops = ops.load ? ops : MsgBoxOps::of(core);
    env.state.timers = &timers;
    env.state.snack = [this](const QString& text, bool) { snacks.push_back(text); };
    // Answers the delete question at once with the current value of confirm and records how many
    // messages it was about.
    env.state.confirmDelete = [this](int count) {
      asked.push_back(count);
      return Future<bool>::done(confirm);
    };
    // Filled in by the route's builder, which has to run inside push because the wait below uses
    // the pointer straight away.
    MsgBoxScreen* made = nullptr;
    (void)nav.push(Route::build([&] { return made = new MsgBoxScreen(env); }));
    EXPECT_TRUE(waitUntil([&] { return !made->state().loading(); }));
    return made;
  }
  // Lets the throttled visibility report run.
  void settle() {
    // Pending layout and scroll events go first, so that the report made when the interval ends
    // covers the rows as they now lie.
    QApplication::processEvents();
    timers.advance(MsgBoxState::kDefaultVisibilityIntervalMs);
  }
  static QString bodyShown(MsgBoxScreen* s) {
    return s->findChild<QStackedWidget*>("msgBody")->currentWidget()->objectName();
  }
  static QPushButton* button(MsgBoxScreen* s, const char* name) { return s->findChild<QPushButton*>(name); }
  // visualRect is in viewport coordinates, so mouse events at this point have to be sent to the
  // list's viewport and not to the list.
  QPoint rowCentre(MsgBoxScreen* s, int row) {
    return s->list()->visualRect(s->list()->model()->index(row, 0)).center();
  }

  // The order matters: the stack needs the window as its parent, and the navigator needs the
  // stack.
  QWidget window;
  QStackedWidget* stack = new QStackedWidget(&window);
  Navigator nav{stack, [](const Route&) { return new QWidget; }};
  // Read when the question is asked, so a test can change it while the screen is open.
  bool confirm = true;
  std::vector<int> asked;
};

TEST_F(MsgBoxTest, RowsAtLeastHalfShownCountAndTheCapsuleSelectsThem) {
  add(30);
  MsgBoxScreen* s = open();
  ASSERT_EQ(s->state().messages().size(), 30u);
  EXPECT_EQ(bodyShown(s), "msgList");
  EXPECT_TRUE(s->state().visible().empty()) << "nothing is reported before the interval";
  settle();
  const auto firstView = s->state().visible();
  ASSERT_FALSE(firstView.empty());
  EXPECT_LT(firstView.size(), 30u) << "rows below the fold are not visible";
  EXPECT_TRUE(firstView.contains(s->state().messages()[0].id));

  s->state().enterSelectMode();
  EXPECT_EQ(s->state().debouncedVisible(), firstView) << "the capsule knows the rows at once";
  s->state().onCapsuleTap();
  EXPECT_EQ(s->state().selected(), firstView);
  EXPECT_EQ(s->state().capsuleState(), SelectionTriState::all);

  // Two delays follow each other. After settle() the visible set holds the bottom rows, but the
  // capsule still judges its older copy, whose rows are all selected. Once the debounce has passed
  // it judges the bottom rows.
  s->list()->verticalScrollBar()->setValue(s->list()->verticalScrollBar()->maximum());
  settle();
  EXPECT_FALSE(s->state().visible().contains(s->state().messages()[0].id));
  EXPECT_EQ(s->state().capsuleState(), SelectionTriState::all) << "the capsule's copy waits 250 ms";
  timers.advance(MsgBoxState::kDebounceMs);
  // None of the rows now in view may be selected, so the 30 messages must be long enough that the
  // first and last views share no row.
  EXPECT_EQ(s->state().capsuleState(), SelectionTriState::none);
  // The first tap adds the bottom rows to the selection and the second takes just those away,
  // which leaves the rows of the first view.
  s->state().onCapsuleTap();
  s->state().onCapsuleTap();
  EXPECT_EQ(s->state().selected(), firstView) << "scrolled-out rows keep their selection; the tap twice undoes";
}

TEST_F(MsgBoxTest, BackLeavesSelectModeFirstThenClosesTheScreen) {
  add(3);
  MsgBoxScreen* s = open();
  settle();
  // Held half a second: select mode with that row chosen; a hold in select mode does nothing.
  QTest::mousePress(s->list()->viewport(), Qt::LeftButton, {}, rowCentre(s, 1));
  // The hold is timed by the manual clock, so it has to be advanced between the press and the
  // release.
  timers.advance(MsgBoxScreen::kHoldMs);
  QTest::mouseRelease(s->list()->viewport(), Qt::LeftButton, {}, rowCentre(s, 1));
  ASSERT_TRUE(s->state().selectMode());
  const std::int64_t second = s->state().messages()[1].id;
  // The release that ends the hold is not taken as a tap, or row 1 would be toggled off again.
  EXPECT_EQ(s->state().selected().items(), std::vector<std::int64_t>{second});
  QTest::mouseClick(s->list()->viewport(), Qt::LeftButton, {}, rowCentre(s, 0));
  EXPECT_EQ(s->state().selected().size(), 2u) << "a tap in select mode toggles";
  QTest::mousePress(s->list()->viewport(), Qt::LeftButton, {}, rowCentre(s, 2));
  timers.advance(MsgBoxScreen::kHoldMs);
  QTest::mouseRelease(s->list()->viewport(), Qt::LeftButton, {}, rowCentre(s, 2));
  // Neither the hold nor its release toggles row 2, so rows 1 and 0 remain the two selected.
  EXPECT_EQ(s->state().selected().size(), 2u);
  EXPECT_EQ(button(s, "msgDelete")->text(), "🗑 删除(2)");

  ASSERT_EQ(nav.depth(), 2);
  // True although the depth stays 2: leaving select mode counts as having handled the back.
  EXPECT_TRUE(nav.maybePop());
  EXPECT_EQ(nav.depth(), 2) << "the first back only ends select mode";
  EXPECT_FALSE(s->state().selectMode());
  EXPECT_TRUE(s->state().selected().empty());
  EXPECT_TRUE(nav.maybePop());
  EXPECT_EQ(nav.depth(), 1);
}

// A click on "选择" swaps the bars and Qt moves the focus on to "取消" by itself: even after the
// keyboard was used in the window, no ring shows there until the next Tab.
TEST_F(MsgBoxTest, TheCancelButtonAClickOnSelectFocusesDrawsNoRing) {
  testing::AppStyleScope style;
  add(2);
  MsgBoxScreen* s = open();
  // A widget has the keyboard focus only while its window is the active one.
  QApplication::setActiveWindow(&window);
  QPushButton* select = button(s, "msgSelect");
  QPushButton* cancel = button(s, "msgCancelSelect");
  // Looks at one pixel in the middle of the top edge, half a logical pixel down. The grab is in
  // device pixels, so that is row 0 at a ratio of 1 and row 1 at a ratio of 2.
  auto ringed = [](QPushButton* b) {
    const QImage shot = b->grab().toImage();
    return shot.pixelColor(shot.width() / 2, int(0.5 * shot.devicePixelRatio())) == QColor::fromRgba(theme::kPrimary);
  };
  // setFocus alone is not keyboard use. The Tab from here moves the focus to the select button
  // with a keyboard reason, which is what brings out the ring.
  button(s, "msgClear")->setFocus();
  QTest::keyClick(button(s, "msgClear"), Qt::Key_Tab);
  ASSERT_TRUE(select->hasFocus());
  EXPECT_TRUE(ringed(select)) << "the keyboard's focus shows";

  QTest::mouseClick(select, Qt::LeftButton);
  ASSERT_TRUE(s->state().selectMode());
  QCoreApplication::processEvents();
  ASSERT_TRUE(cancel->isVisible());
  ASSERT_TRUE(cancel->hasFocus());
  EXPECT_FALSE(ringed(cancel));
  // Leaves the button and comes back, so the same button has the focus again but now by key. The
  // Backtab goes to whichever widget the Tab reached.
  QTest::keyClick(cancel, Qt::Key_Tab);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  ASSERT_TRUE(cancel->hasFocus());
  EXPECT_TRUE(ringed(cancel)) << "back by the keyboard";
}

TEST_F(MsgBoxTest, ClearMarksEveryDotReadAndDeletingAllEmptiesTheBox) {
  add(2);
  // Added last, so the message without a body becomes row 0 and those with a body follow it.
  add(1, "");
  MsgBoxScreen* s = open();
  EXPECT_TRUE(button(s, "msgClear")->isEnabled());
  button(s, "msgClear")->click();
  ASSERT_TRUE(waitUntil([&] { return s->state().unreadCount() == 0; }));
  EXPECT_FALSE(button(s, "msgClear")->isEnabled());
  EXPECT_EQ(s->state().messages().size(), 3u) << "no reload";
  // Asks the core itself, which shows that the change was stored and not just drawn.
  EXPECT_EQ(StartedCore::value(UploadFacade(core).msgBoxUnreadCount(TraceContext::create())), 0);
  // A row without body is a title line only.
  auto* list = s->list();
  const int withBody = list->visualRect(list->model()->index(1, 0)).height();
  const int titleOnly = list->visualRect(list->model()->index(0, 0)).height();
  EXPECT_LT(titleOnly, withBody) << "newest first: the empty body is row 0";

  s->state().enterSelectMode();
  for (const MsgBoxMessage& m : s->state().messages()) s->state().toggleSelect(m.id);
  confirm = false;
  (void)StartedCore::wait(s->state().deleteSelected());
  EXPECT_EQ(s->state().messages().size(), 3u) << "a declined question deletes nothing";
  confirm = true;
  button(s, "msgDelete")->click();
  ASSERT_TRUE(waitUntil([&] { return s->state().messages().empty(); }));
  // The second question is again about 3 messages, so declining the first kept the selection as it
  // was.
  EXPECT_EQ(asked, (std::vector<int>{3, 3}));
  EXPECT_FALSE(s->state().selectMode());
  EXPECT_EQ(bodyShown(s), "msgEmpty");
  EXPECT_FALSE(button(s, "msgSelect")->isEnabled());
  EXPECT_TRUE(StartedCore::value(UploadFacade(core).listMsgBox(TraceContext::create())).empty());
}

// The operations fail: each leaves the list as it was and says what failed.
TEST_F(MsgBoxTest, FailuresLeaveTheListAndSayWhatFailed) {
  add(2);
  const auto failing = [] { return CoreError::plain("核心不可用"); };
  // Each broken set is a copy of this with one operation replaced, so the mark and delete cases
  // still load their list from the core.
  MsgBoxOps real = MsgBoxOps::of(core);
  struct Case {
    const char* name;
    MsgBoxOps ops;
    std::function<void(MsgBoxState&)> act;
    const char* snack;
    const char* body;
  };
  MsgBoxOps badLoad = real;
  // The failures are futures that are already settled, so the checks after act need no wait.
  badLoad.load = [&](const TraceContext&) { return Future<std::vector<MsgBoxMessage>>::done(fail(failing())); };
  MsgBoxOps badMark = real;
  badMark.markAllRead = [&](const TraceContext&) { return Future<Unit>::done(fail(failing())); };
  MsgBoxOps badDelete = real;
  badDelete.remove = [&](const TraceContext&, const std::vector<std::int64_t>&) {
    return Future<Unit>::done(fail(failing()));
  };
  const Case cases[] = {
      {"load", badLoad, [](MsgBoxState&) {}, nullptr, "msgError"},
      {"mark", badMark, [](MsgBoxState& s) { (void)s.clearUnread(); }, "清除失败，请重试", "msgList"},
      {"delete", badDelete,
       [](MsgBoxState& s) {
         // Given an id, select mode starts with that message chosen, so the delete has one message
         // to work on.
         s.enterSelectMode(s.messages()[0].id);
         (void)s.deleteSelected();
       },
       "删除消息失败", "msgList"},
  };
  for (const Case& c : cases) {
    // The fixture has one list of snacks, so the last case's text must go before the next screen
    // opens.
    snacks.clear();
    MsgBoxScreen* s = open(c.ops);
    c.act(s->state());
    EXPECT_EQ(bodyShown(s), c.body) << c.name;
    EXPECT_EQ(snacks, c.snack ? std::vector<QString>{c.snack} : std::vector<QString>{}) << c.name;
    // Only the cases whose load succeeded have a list to compare. Both messages are still there
    // and still unread.
    if (c.snack) {
      EXPECT_EQ(s->state().messages().size(), 2u) << c.name;
      EXPECT_EQ(s->state().unreadCount(), 2) << c.name;
    }
    if (std::string(c.name) == "delete") {
      EXPECT_EQ(s->state().selected().size(), 1u) << "the selection stays";
    }
    // Closes the screen outright: after the delete case it is still in select mode, where maybePop
    // would only end that mode.
    nav.pop();
  }
}

TEST_F(MsgBoxTest, AnAnswerAfterTheScreenClosedChangesNothing) {
  // Left unsettled until the state has been closed, which puts the answer after the close.
  Promise<std::vector<MsgBoxMessage>> late;
  MsgBoxScreenEnv env;
  env.state.ops.load = [&](const TraceContext&) { return late.future(); };
  env.state.timers = &timers;
  auto state = std::make_unique<MsgBoxState>(env.state);
  state->start();
  state->close();
  MsgBoxMessage m;
  m.id = 1;
  late.resolve({m});
  // The late answer is dropped as a whole: it adds no message and does not end the loading either.
  EXPECT_TRUE(state->loading());
  EXPECT_TRUE(state->messages().empty());
}

}  // namespace vostrel::app::profile_test
