// The card-swipe review on the real core: what each action writes, the undo, the carousel, the
// failures the core answers, the detail page, and the summary.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <set>

#include "app/screens/dashboard/card_swipe_screen.h"
#include "app/screens/description/fullscreen_description_screen.h"
#include "app/services/op_log.h"
#include "app/ui/app_bar.h"
#include "app/ui/navigator.h"
#include "app/ui/snackbar.h"
#include "app/ui/theme.h"
#include "app/widgets/overdue_card_face.h"
#include "app/widgets/share_image.h"
#include "tests/app/dashboard/dashboard_fixture.h"
#include "tests/app/support/pick_tap.h"

namespace vostrel::app::dashboard_test {

// Puts the review screen on a started core, with a manual clock, a carousel setting, a lifecycle
// and a snackbar that records its messages. The screen gets pointers to these members, so it has
// to be destroyed before the fixture; the tests hold it in a local variable or under a local
// window.
class CardSwipeTest : public DashboardFixture {
 protected:
  // A review of `parent`'s open leaves, in the core's order, shown and loaded; `pick` the scope the
  // app puts over its pages.
  std::unique_ptr<OverdueCardSwipeScreen> open(const std::string& parentUuid, CardSwipeDeps d = {},
                                               Observable<bool>* pick = nullptr) {
    std::unique_ptr<OverdueCardSwipeScreen> screen(build(parentUuid, std::move(d)));
    // Installed before the screen is shown, so that its content is loaded and laid out with the
    // scope in place.
    if (pick) PickModeScope::install(screen.get(), *pick);
    screen->resize(480, 720);
    screen->show();
    // The queue has a value as soon as it is loaded, even when it is empty, so this wait also ends
    // for a parent without children.
    EXPECT_TRUE(waitUntil([&] { return screen->model().queue().has_value(); }));
    return screen;
  }
  // Returns a bare pointer whose owner is the caller: open() wraps it, and a route hands it to the
  // navigator. The core, timers, carousel, lifecycle and snack set by the caller are overwritten
  // here, while hooks such as openDetail or sharePng are kept.
  OverdueCardSwipeScreen* build(const std::string& parentUuid, CardSwipeDeps d = {}) {
    CardSwipeConfig c;
    c.title = "回顾任务";
    c.emptyText = "没有待回顾的任务";
    // The uuid is captured by value, because the fetcher can run after the caller's string is
    // gone.
    c.fetcher = [parentUuid](CoreService& core, const TraceContext& ctx) {
      return fetchReviewQueueFor(core, ctx, parentUuid);
    };
    d.core = &core;
    d.timers = &timers;
    d.carousel = &carousel;
    d.lifecycle = &lifecycle;
    d.snack = [this](const QString& text, SnackKind kind) { snacks.emplace_back(text, kind); };
    return new OverdueCardSwipeScreen(std::move(c), std::move(d));
  }
  // The top card is sent off and its fly-out runs out on the manual clock.
  bool send(OverdueCardSwipeScreen& s, SwipeAction action) {
    // Read before the action, since the result is judged by the index having moved on by exactly
    // one. The helper gives false when the action is turned down at once or the card has not left
    // within 5 s of real time.
    const int before = s.model().index();
    if (!s.act(action)) return false;
    return waitUntil([&] {
      // The core answers in real time but the fly-out runs on the manual clock, so each poll also
      // moves that clock by 25 ms.
      timers.advance(25);
      return s.model().index() == before + 1;
    }, 5000);
  }
  // Sent off, answered and sprung back without moving on.
  void refused(OverdueCardSwipeScreen& s, SwipeAction action) {
    // Earlier messages may still be in the list, so the refusal is recognised by the list growing.
    const std::size_t said = snacks.size();
    ASSERT_TRUE(s.act(action));
    ASSERT_TRUE(waitUntil([&] { return snacks.size() > said; }));
    timers.advance(1000);
    // The index is compared with 0, so this helper is for the first card of a review.
    EXPECT_EQ(s.model().index(), 0);
  }
  // Needs a loaded queue with a card left, as it dereferences the current one. A test that goes on
  // to send the card off copies the task first.
  const Task& top(OverdueCardSwipeScreen& s) { return *s.model().current(); }
  QString labelText(QWidget& w, const char* name) {
    auto* l = w.findChild<QLabel*>(name);
    // The marker tells a label that is missing from one that is there but empty.
    return l ? l->text() : QStringLiteral("<none>");
  }

  CardCarouselConfig carousel;
  Observable<LifecycleState> lifecycle{LifecycleState::resumed};
  std::vector<std::pair<QString, SnackKind>> snacks;
};

TEST_F(CardSwipeTest, DefersSetTheDueDateAndPullALaterStartBackToIt) {
  const Task p = made("延后父项");
  // The start, two days ahead, lies after tomorrow, so deferring to tomorrow has to pull it back.
  made("开始在后天", p.uuid(), at(5), at(2));
  const Task bare = made("没有开始日期", p.uuid(), at(-3));
  // The core gives new tasks a start date; a 0 clears it.
  StartedCore::value(batch.batchUpdateDate(TraceContext::create(), {bare.uuid()}, std::nullopt,
                                           at(-3).toMSecsSinceEpoch()));
  auto s = open(p.uuid());
  ASSERT_EQ(s->model().queue()->size(), 2u);
  // Deferred dates fall on local midnight, so the expected values are built with a time of 0:00.
  const QDateTime tomorrow(QDate::currentDate().addDays(1), QTime(0, 0));
  const QDateTime nextWeek(QDate::currentDate().addDays(7), QTime(0, 0));
  std::map<std::string, Task> sent;
  for (int i = 0; i < 2; ++i) {
    const Task t = top(*s);
    // Kept by title, because the test does not rely on the order in which the core returns the two
    // tasks.
    sent.emplace(t.title(), t);
    ASSERT_TRUE(send(*s, t.title() == "开始在后天" ? SwipeAction::deferTomorrow : SwipeAction::deferNextWeek));
  }
  const Task later = reread(sent.at("开始在后天"));
  EXPECT_EQ(later.dueDate(), tomorrow);
  EXPECT_EQ(later.startDate(), tomorrow) << "a start after the target moves to it";
  const Task plain = reread(sent.at("没有开始日期"));
  EXPECT_EQ(plain.dueDate(), nextWeek);
  EXPECT_FALSE(plain.startDate()) << "no start date stays none";
  EXPECT_EQ(s->model().count(SwipeAction::deferTomorrow), 1);
  EXPECT_EQ(s->model().count(SwipeAction::deferNextWeek), 1);
  EXPECT_EQ(snacks.back(), (std::pair<QString, SnackKind>{"已延后", SnackKind::success}));
  // Two cards and two actions use up the queue, so the summary is showing and its labels can be
  // read.
  EXPECT_EQ(labelText(*s, "summary-count-deferNextWeek"), "1");
  EXPECT_EQ(labelText(*s, "summary-count-done"), "0");
}

TEST_F(CardSwipeTest, ALockedDateWritesNothingAndTheCardStays) {
  const Task p = made("锁定父项");
  const Task t = made("日期已锁", p.uuid(), at(-2));
  // Locks the task's dates before the review opens, so the screen loads it in that state.
  StartedCore::value(tasks.updateTaskDateLock(TraceContext::create(), t.uuid(), 1));
  auto s = open(p.uuid());
  refused(*s, SwipeAction::deferSaturday);
  EXPECT_EQ(snacks.back().first, "日期已锁定，请到编辑页解锁");
  EXPECT_EQ(reread(t).dueDate(), t.dueDate());
  EXPECT_EQ(s->model().count(SwipeAction::deferSaturday), 0);
  // Nothing was written, so there must be nothing to undo.
  EXPECT_FALSE(s->model().undo());
}

TEST_F(CardSwipeTest, DoneThenUndoRestoresTheStatusAndTheCountButNotTheCard) {
  const Task p = made("撤销父项");
  made("第一张", p.uuid(), at(-1));
  made("第二张", p.uuid(), at(-1));
  made("第三张", p.uuid(), at(-1));
  auto s = open(p.uuid());
  // Copied before it is sent, because the current card is another one afterwards.
  const Task first = top(*s);
  ASSERT_TRUE(send(*s, SwipeAction::done));
  EXPECT_EQ(reread(first).status(), TaskStatus::done);
  ASSERT_TRUE(s->model().undo());
  EXPECT_TRUE(s->findChild<QWidget*>("undo-bar")->isVisible());
  EXPECT_TRUE(labelText(*s, "undo-text").startsWith("已完成 #")) << labelText(*s, "undo-text").toStdString();
  // The undo button is found by its pick id, the same one the pick mode test expects to be copied.
  s->findChild<QAbstractButton*>("ctl-JrVeXTouX0Hi1EeS")->click();
  EXPECT_FALSE(s->model().undo()) << "the bar goes at once";
  // The bar goes with the click, but the count drops only when the core has answered, so this one
  // has to be waited for.
  ASSERT_TRUE(waitUntil([&] { return s->model().count(SwipeAction::done) == 0; }));
  EXPECT_EQ(reread(first).status(), TaskStatus::todo);
  EXPECT_EQ(s->model().index(), 1) << "the undone card does not come back";
  EXPECT_EQ(snacks.back().first, "已撤销");

  // A skip within 5 s takes the bar away; an action's bar goes by itself after 5 s.
  ASSERT_TRUE(send(*s, SwipeAction::discard));
  ASSERT_TRUE(s->model().undo());
  ASSERT_TRUE(send(*s, SwipeAction::skip));
  EXPECT_FALSE(s->model().undo());
  EXPECT_EQ(s->model().count(SwipeAction::skip), 1);
}

TEST_F(CardSwipeTest, TheUndoBarLastsFiveSeconds) {
  const Task p = made("五秒父项");
  made("过期撤销", p.uuid(), at(-1));
  made("留着", p.uuid(), at(-1));
  auto s = open(p.uuid());
  ASSERT_TRUE(send(*s, SwipeAction::done));
  // The 100 ms left on either side of 5 s allow for the 25 ms steps in which send() moves the
  // clock.
  timers.advance(4900);
  EXPECT_TRUE(s->model().undo());
  timers.advance(200);
  EXPECT_FALSE(s->model().undo());
}

// The next card stays where the first one stood when the bar comes and when it times out: a click
// aimed at it lands on what it was aimed at.
TEST_F(CardSwipeTest, TheCardDoesNotMoveWhenTheUndoBarComesOrGoes) {
  const Task p = made("不动父项");
  made("先完成", p.uuid(), at(-1));
  made("留在原处", p.uuid(), at(-1));
  made("再一张", p.uuid(), at(-1));
  auto s = open(p.uuid());
  // The card that flew out leaves its body behind, hidden, until it is deleted.
  const auto bodyTop = [&] {
    // More than one body can exist at a time, so the visible one is measured; -1 means that none
    // is visible.
    for (QWidget* b : s->findChildren<QWidget*>("swipe-body")) {
      if (b->isVisible()) return b->mapTo(s.get(), QPoint(0, 0)).y();
    }
    return -1;
  };
  // Lets pending layout work finish, so that the position is measured on a settled screen.
  QCoreApplication::processEvents();
  ASSERT_FALSE(s->findChild<QWidget*>("undo-bar")->isVisible());
  const int firstAt = bodyTop();
  // Also rules out the -1 of a missing body, which could otherwise match itself in the comparisons
  // below.
  ASSERT_GT(firstAt, 0);
  ASSERT_TRUE(send(*s, SwipeAction::done));
  QCoreApplication::processEvents();
  ASSERT_TRUE(s->findChild<QWidget*>("undo-bar")->isVisible());
  const int shownAt = bodyTop();
  EXPECT_EQ(shownAt, firstAt) << "the card dropped as the bar came";
  timers.advance(5100);
  ASSERT_FALSE(s->model().undo());
  QCoreApplication::processEvents();
  EXPECT_FALSE(s->findChild<QWidget*>("undo-bar")->isVisible());
  EXPECT_EQ(bodyTop(), shownAt);
}

TEST_F(CardSwipeTest, TheCarouselSkipsUncountedAndADragRestartsAFullInterval) {
  const Task p = made("轮播父项");
  for (const char* title : {"轮播一", "轮播二", "轮播三"}) made(title, p.uuid(), at(-1));
  // Sets a 10 s interval through the observable base, before the screen is built.
  static_cast<Observable<int>&>(carousel).set(10);
  auto s = open(p.uuid());
  CardSwipeModel& m = s->model();
  m.toggleCarousel();
  ASSERT_TRUE(m.countdown().running());
  EXPECT_EQ(m.remainingSeconds(), 10);
  EXPECT_EQ(labelText(*s, "carousel-countdown"), "10");
  // After 4 of the 10 seconds 6 are left, and the next step uses up exactly those.
  timers.advance(4000);
  EXPECT_EQ(m.remainingSeconds(), 6);
  timers.advance(6000);
  // The interval has run out, but the card still has to fly out, so the clock is moved on in small
  // steps until the index changes.
  ASSERT_TRUE(waitUntil([&] {
    timers.advance(25);
    return m.index() == 1;
  }));
  EXPECT_EQ(m.count(SwipeAction::skip), 0) << "a carousel skip is not counted";
  EXPECT_FALSE(m.undo());
  EXPECT_TRUE(m.countdown().running()) << "the next card starts a new interval";

  m.setDragging(true);
  EXPECT_FALSE(m.countdown().running());
  // Three seconds pass during the drag. The count must start again from 10 afterwards and not go
  // on from what was left.
  timers.advance(3000);
  m.setDragging(false);
  ASSERT_TRUE(m.countdown().running());
  EXPECT_EQ(m.remainingSeconds(), 10) << "a full interval after the drag";

  lifecycle.set(LifecycleState::paused);
  EXPECT_FALSE(m.countdown().running()) << "in the background the carousel waits";
  // Coming back to the foreground restarts the countdown without another tap on the switch.
  lifecycle.set(LifecycleState::resumed);
  EXPECT_TRUE(m.countdown().running());
  m.toggleCarousel();
  EXPECT_FALSE(m.countdown().running());
}

// The top card is the review face with its share button and, while the carousel runs, the bar
// of the interval left; a share renders the card as an image for the sheet and holds the
// carousel meanwhile; a second tap during it does nothing; any failure says so.
// The switch is a line icon in its state's colour: a colour emoji would paint its own colours.
TEST_F(CardSwipeTest, TheCarouselSwitchIsALineIconInItsStatesColour) {
  const Task p = made("轮播开关");
  made("轮播开关一", p.uuid(), at(-1));
  auto s = open(p.uuid());
  auto* toggle = s->findChild<QToolButton*>("carousel-toggle");
  ASSERT_NE(toggle, nullptr);
  // Collects the colours the switch really paints. Drawing just the children on a transparent
  // image leaves the window background out.
  auto ink = [toggle] {
    QCoreApplication::processEvents();
    QImage image(toggle->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    toggle->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        // Smoothed edges are partly transparent and would add blends, so only opaque pixels count.
        // The mask removes the alpha byte, as is done with the theme colours in the comparison.
        if (qAlpha(image.pixel(x, y)) == 255) colours.insert(image.pixel(x, y) & 0xFFFFFF);
      }
    }
    return colours;
  };
  EXPECT_EQ(toggle->toolTip(), "开启自动轮播");
  EXPECT_EQ(ink(), std::set<QRgb>{theme::kTextSecondary & 0xFFFFFF});
  // The button must follow the model's state, so the model is switched directly and not through a
  // click.
  s->model().toggleCarousel();
  EXPECT_EQ(toggle->toolTip(), "暂停轮播");
  EXPECT_EQ(ink(), std::set<QRgb>{theme::kPrimary & 0xFFFFFF});
}

TEST_F(CardSwipeTest, TheCardSharesAsAnImageWhileTheCarouselWaits) {
  const Task p = made("分享父项");
  made("分享一", p.uuid(), at(-3));
  made("分享二", p.uuid(), at(-2));
  // How the share ends: the sheet accepts the image, the sheet refuses it, or no image is made at
  // all.
  enum class Outcome { shown, refused, renderFails };
  struct Case {
    const char* name;
    Outcome outcome;
    // Whether the error message is expected; a share that succeeds must say nothing.
    bool snack;
  };
  for (const Case& c : {Case{"shown", Outcome::shown, false}, Case{"sheet refused", Outcome::refused, true},
                        Case{"render fails", Outcome::renderFails, true}}) {
    SCOPED_TRACE(c.name);
    snacks.clear();
    std::vector<QByteArray> shared;
    // The test settles these two promises itself, so the share stays open for as long as it wants
    // to look at it.
    Promise<bool> sheet;
    Promise<SharePng> render;
    int details = 0;
    CardSwipeDeps d;
    d.openDetail = [&](const Task&) {
      ++details;
      return Future<Unit>::done(ok());
    };
    d.sharePng = [&](const QByteArray& png) {
      shared.push_back(png);
      return sheet.future();
    };
    // The hook is replaced for the failing case only; the other two produce an image that can be
    // decoded below.
    if (c.outcome == Outcome::renderFails) {
      d.renderImage = [&](const QWidget*, QWidget* view, int) {
        delete view;
        return render.future();
      };
    }
    auto s = open(p.uuid(), std::move(d));
    CardSwipeModel& m = s->model();
    auto* face = s->topCard()->findChild<OverdueCardFace*>();
    ASSERT_TRUE(face);
    EXPECT_TRUE(face->inputs().onShare);
    EXPECT_FALSE(face->countdownValue()) << "no bar while the carousel is off";
    m.toggleCarousel();
    // Looked up again, because the switch may have put a new face on the card.
    face = s->topCard()->findChild<OverdueCardFace*>();
    ASSERT_TRUE(face);
    EXPECT_EQ(face->countdownValue(), 1.0) << "the whole interval is left";
    ASSERT_TRUE(m.countdown().running());
    const int cardWidth = face->width();

    // The share button on the face takes its own tap; the card does not open.
    SwipeActionCard* card = s->topCard();
    auto* button = card->findChild<QWidget*>("overdue-card-share");
    ASSERT_TRUE(button);
    // The click goes to the card itself at the button's place, so the card has to tell a tap on
    // the button from a tap meant to open the task.
    QTest::mouseClick(card, Qt::LeftButton, {}, button->mapTo(card, button->rect().center()));
    EXPECT_EQ(details, 0);
    EXPECT_TRUE(m.sharing());
    EXPECT_FALSE(m.countdown().running()) << "the carousel waits for the share";
    // The second tap comes while the first share is still open, and the list of shared images must
    // not grow from it.
    s->shareCard();
    if (c.outcome == Outcome::renderFails) {
      render.reject(CoreError::plain("out of memory"));
    } else {
      ASSERT_TRUE(waitUntil([&] { return !shared.empty(); }));
      // Decoding the bytes as PNG shows that the sheet was given a complete image.
      const QImage image = QImage::fromData(shared.front(), "PNG");
      ASSERT_FALSE(image.isNull());
      EXPECT_GE(image.width(), cardShareImageWidth(cardWidth)) << "the card and its margins";
      // Making the image does not end the share; the carousel has to wait until the sheet is
      // finished too.
      EXPECT_TRUE(m.sharing());
      // False is the sheet's refusal, which has to bring the same message as a failed render.
      sheet.resolve(c.outcome == Outcome::shown);
    }
    ASSERT_TRUE(waitUntil([&] { return !m.sharing(); }));
    EXPECT_EQ(shared.size(), c.outcome == Outcome::renderFails ? 0u : 1u) << "a tap during the share does nothing";
    EXPECT_TRUE(m.countdown().running()) << "the carousel goes on";
    const bool said = std::find(snacks.begin(), snacks.end(),
                                std::pair{QStringLiteral("生成图片失败，请重试"), SnackKind::error}) != snacks.end();
    EXPECT_EQ(said, c.snack);
    EXPECT_EQ(m.index(), 0) << "sharing moves nothing on";
    QTest::mouseClick(s->topCard(), Qt::LeftButton, {}, s->topCard()->rect().center());
    // The count was 0 after the tap on the share button, so this one opening comes from the click
    // just made.
    EXPECT_EQ(details, 1) << "the rest of the card opens the task";
  }
}

TEST_F(CardSwipeTest, WritesTheCoreRefusesLeaveTheCardAndAFailedUndoKeepsTheCount) {
  const Task p = made("失败父项");
  made("会被删掉", p.uuid(), at(-1));
  auto s = open(p.uuid());
  // The task is deleted behind the screen's back: the card is still shown, but its row can no
  // longer be updated.
  StartedCore::value(batch.batchDelete(TraceContext::create(), {top(*s).uuid()}));
  refused(*s, SwipeAction::deferTomorrow);
  EXPECT_EQ(snacks.back(), (std::pair<QString, SnackKind>{"操作失败，请重试", SnackKind::error}))
      << "a date write that updates no row";
  // The same card is still on top, so a second action can be tried on it. This write fails with an
  // error of its own, hence the longer message.
  refused(*s, SwipeAction::done);
  EXPECT_TRUE(snacks.back().first.startsWith("操作失败：")) << snacks.back().first.toStdString();
  EXPECT_EQ(s->model().count(SwipeAction::done), 0);

  // A second parent gives a fresh queue that is not touched by the delete above.
  const Task q = made("撤销失败父项");
  made("先完成再删", q.uuid(), at(-1));
  made("垫底", q.uuid(), at(-1));
  auto u = open(q.uuid());
  const Task t = top(*u);
  ASSERT_TRUE(send(*u, SwipeAction::done));
  // Deleted after the action has succeeded, so it is the undo's write that fails.
  StartedCore::value(batch.batchDelete(TraceContext::create(), {t.uuid()}));
  u->model().undoLast();
  ASSERT_TRUE(waitUntil([&] { return snacks.back().first == "撤销失败"; }));
  // The done action still stands when its undo fails, so it stays counted; the offer to undo is
  // gone all the same.
  EXPECT_EQ(u->model().count(SwipeAction::done), 1);
  EXPECT_FALSE(u->model().undo());
}

TEST_F(CardSwipeTest, ATaskFinishedInTheDetailPageIsDroppedAsASkip) {
  const Task p = made("详情父项");
  made("在详情里完成", p.uuid(), at(-1));
  made("下一张", p.uuid(), at(-1));
  CardSwipeDeps d;
  // Takes the place of the detail page: it finishes the task, and its future is done once the core
  // has answered.
  d.openDetail = [this](const Task& t) {
    return tasks.updateTaskStatus(TraceContext::create(), t.uuid(), TaskStatus::done).map([](const Task&) {
      return Result<Unit>(ok());
    });
  };
  auto s = open(p.uuid(), std::move(d));
  s->model().openDetail(top(*s));
  ASSERT_TRUE(waitUntil([&] { return s->model().index() == 1; }));
  // Counted as a skip because the review itself wrote nothing, and for the same reason there is no
  // undo.
  EXPECT_EQ(s->model().count(SwipeAction::skip), 1);
  EXPECT_FALSE(s->model().undo());
}

TEST_F(CardSwipeTest, AnEmptyQueueSaysSoAndAQueueOfOneHasNothingBehind) {
  auto empty = open(made("没有子项的父项").uuid());
  EXPECT_EQ(labelText(*empty, "swipe-empty"), "没有待回顾的任务");
  EXPECT_TRUE(empty->findChild<QPushButton*>("summary-back"));
  // Without a card there are no swipe directions to explain.
  EXPECT_FALSE(empty->findChild<QWidget*>("swipe-legend"));

  const Task p = made("单张父项");
  const Task only = made("唯一一张", p.uuid(), at(-4));
  auto s = open(p.uuid());
  EXPECT_TRUE(s->findChild<QWidget*>(QString::fromStdString("swipe-card-" + only.uuid())));
  // The cards behind are drawn from the rest of the queue, and a queue of one has no rest.
  EXPECT_FALSE(s->findChild<QWidget*>("behind-card-1"));
  EXPECT_EQ(labelText(*s, "swipe-position"), "1 / 1");
  ASSERT_TRUE(send(*s, SwipeAction::done));
  // The only card is gone, so the summary must follow it directly.
  EXPECT_EQ(labelText(*s, "summary-heading"), "本轮处理完成");
  EXPECT_EQ(labelText(*s, "summary-count-done"), "1");
}

// The legend stays under the card at any window width: in a wide window it spreads no wider than
// the card, and in a narrow one it narrows with it; each legend entry stands inside the card's span.
TEST_F(CardSwipeTest, TheLegendStaysAsWideAsTheCardAtEveryWidth) {
  const Task p = made("图例父项");
  (void)made("第一张", p.uuid(), at(-3));
  (void)made("第二张", p.uuid(), at(-2));
  auto s = open(p.uuid());
  // Copied once, because the card is looked up by this uuid again after each change of width.
  const std::string uuid = top(*s).uuid();
  // The narrow width comes last, so the layout also has to shrink after it has been wide.
  for (const int width : {1100, 1600, 360}) {
    SCOPED_TRACE(width);
    s->resize(width, 720);
    QCoreApplication::processEvents();
    auto* card = s->findChild<QWidget*>(QString::fromStdString("swipe-card-" + uuid));
    auto* legend = s->findChild<QWidget*>("swipe-legend");
    ASSERT_TRUE(card && legend);
    // Both rectangles are mapped into the screen's coordinates, since the two widgets need not
    // share a parent.
    const QRect c(card->mapTo(s.get(), QPoint(0, 0)), card->size());
    const QRect l(legend->mapTo(s.get(), QPoint(0, 0)), legend->size());
    EXPECT_EQ(l.left(), c.left());
    EXPECT_EQ(l.right(), c.right());
    for (QWidget* entry : legend->findChildren<QWidget*>()) {
      // This covers nested widgets too. The legend lies below the card, so the test puts each
      // entry's edges at the height of the card's centre and compares the horizontal span alone.
      const QRect e(entry->mapTo(s.get(), QPoint(0, 0)), entry->size());
      EXPECT_TRUE(c.contains(QPoint(e.left(), c.center().y())) && c.contains(QPoint(e.right(), c.center().y())))
          << entry->objectName().toStdString();
    }
  }
}

TEST_F(CardSwipeTest, InPickModeTheUndoTheCardAndBackCopyTheirIdsInsteadOfActing) {
  // The clock is set for the host as a whole and not for one screen, so the last line takes it
  // away again before the fixture's timers are destroyed.
  SnackBarHost::setTimers(&timers);
  const Task p = made("拾取父项");
  made("拾取一", p.uuid(), at(-3));
  made("拾取二", p.uuid(), at(-2));
  Observable<bool> picking(false);
  auto s = open(p.uuid(), {}, &picking);
  const Task first = top(*s);
  ASSERT_TRUE(send(*s, SwipeAction::done));  // the undo bar shows
  ASSERT_TRUE(waitUntil([&] { return reread(first).status() == TaskStatus::done; }));
  // Emptied so that text left from before cannot pass for a copied id.
  QGuiApplication::clipboard()->clear();
  picking.set(true);
  EXPECT_FALSE(s->topCard()) << "in pick mode the card cannot be swiped";
  // The control's pick id, the label named in the message, and the object name to search for when
  // it differs from the id.
  struct Case {
    const char* control;
    const char* label;
    const char* widget;  // the control's object name, when it is not its pick id
  } cases[] = {{"ctl-JrVeXTouX0Hi1EeS", "撤销", nullptr},
               {"ctl-hD9W_sgfoA266e6O", "任务卡", nullptr},
               {"ctl-2NI-8Zg3ul6g8zM1", "返回", AppBar::kBackName}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    QWidget* control = s->findChild<QWidget*>(c.widget ? c.widget : c.control);
    ASSERT_TRUE(control);
    ASSERT_TRUE(testing::pickTap(control));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.control);
    QLabel* bar = SnackBarHost::of(s.get()).current();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->text(), QString("已复制 ") + c.control + "（" + c.label + " · 逾期挑选）");
    // Demanded for the undo control only: the clock moves on by 2100 ms after each control, so the
    // bar may have run out by the later ones.
    EXPECT_TRUE(s->model().undo() || c.label != std::string("撤销")) << "the undo is still offered, not taken";
    // Lets the message go away, so the one read in the next round belongs to the next control.
    timers.advance(2100);
  }
  EXPECT_EQ(reread(first).status(), TaskStatus::done) << "the undo did not run";
  picking.set(false);
  EXPECT_TRUE(s->topCard()) << "out of pick mode the card swipes again";
  SnackBarHost::setTimers(nullptr);
}

TEST_F(CardSwipeTest, TheCardsDescriptionOpensReadOnlyInFullScreen) {
  const Task p = made("描述父项");
  const Task t = made("有长描述的卡", p.uuid(), at(-3));
  QString description;
  // Forty paragraphs cannot fit on the card, which is what makes it offer the full text.
  for (int i = 1; i <= 40; ++i) description += QStringLiteral("第 %1 行描述\n\n").arg(i);
  StartedCore::value(tasks.updateTaskDescription(TraceContext::create(), t.uuid(), description.toStdString()));
  QWidget window;
  window.resize(480, 720);
  auto* stack = new QStackedWidget(&window);
  stack->resize(480, 720);
  // The description page is pushed on a navigator, so this test puts the screen on a real stack
  // where open() would show it alone.
  Navigator nav(stack, [](const Route&) { return new QWidget; });
  (void)nav.push(Route::build([&] { return build(p.uuid()); }));
  window.show();
  auto* s = qobject_cast<OverdueCardSwipeScreen*>(nav.topWidget());
  ASSERT_TRUE(s);
  // open() is not used here, so the test itself waits for the first card to load.
  ASSERT_TRUE(waitUntil([&] { return s->model().current() != nullptr; }));
  SwipeActionCard* card = s->topCard();
  ASSERT_TRUE(card);
  QWidget* more = card->findChild<QWidget*>("overdue-card-more");
  ASSERT_TRUE(waitUntil([&] { return more && more->isVisible(); })) << "a long description offers the full text";
  // As with the share button, the click is sent to the card at the place of the link, and the card
  // has to pass it on.
  QTest::mouseClick(card, Qt::LeftButton, {}, more->mapTo(card, more->rect().center()));
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<FullscreenDescriptionScreen*>(nav.topWidget()) != nullptr; }));
  auto* full = qobject_cast<FullscreenDescriptionScreen*>(nav.topWidget());
  EXPECT_EQ(nav.top().navPage, "page-Z6aB7cD8eF9gH0iJ");
  EXPECT_TRUE(full->isPreview());
  EXPECT_FALSE(full->saveButton()) << "the review saves nothing";
  EXPECT_FALSE(full->tabSwitch()) << "read-only";
  // The text was built with a blank line at its end, so it is compared without the outer white
  // space.
  EXPECT_EQ(full->controller().toStorageText(), description.trimmed());
}

}  // namespace vostrel::app::dashboard_test
