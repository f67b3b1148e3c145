/*
 * Exercises the Navigator over a QStackedWidget: its route stack, the futures that pops answer,
 * observer calls, overlays, the order in which a back action is offered around, and the animated
 * transitions. The base fixture starts each test with "home" on the stack and an empty log that
 * two recorders write to, so an expected log shows both what was announced and in which order the
 * observers heard it. BackChainTest puts that stack into a window with a page that handles back
 * itself. Transition tests move time by hand through ManualTimers.
 */
#include <gtest/gtest.h>

#include <QEasingCurve>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <string>
#include <utility>
#include <vector>

#include "app/ui/navigator.h"
#include "app/ui/sheet.h"
#include "app/ui/slide_transition.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app {
namespace {

// Writes each observer call as "<who>:<op> <route> <- <previous>".
class Recorder final : public NavigatorObserver {
 public:
  // The log is held by reference and shared by both recorders, so it has to outlive them; who
  // marks which of them wrote an entry.
  Recorder(std::string who, std::vector<std::string>& log) : who_(std::move(who)), log_(log) {}
  void didPush(const Route& r, const Route* prev) override { add("push", &r, prev); }
  void didPop(const Route& r, const Route* prev) override { add("pop", &r, prev); }
  void didReplace(const Route* r, const Route* old) override { add("replace", r, old); }
  void didRemove(const Route& r, const Route* prev) override { add("remove", &r, prev); }

 private:
  // A null route is written as "-", while a route without a name leaves an empty space, as in
  // "a:push  <- home".
  void add(const char* op, const Route* r, const Route* other) {
    log_.push_back(who_ + ":" + op + " " + (r ? r->name.toStdString() : "-") + " <- " +
                   (other ? other->name.toStdString() : "-"));
  }
  std::string who_;
  std::vector<std::string>& log_;
};

class NavigatorTest : public ::testing::Test {
 protected:
  // "home" is pushed with the observers already attached, so the log is cleared afterwards and
  // tests see just their own navigation. "settings" and "about" are deliberately not registered
  // here; pushing them yields placeholder pages.
  NavigatorTest() {
    registry.add("home", [](const Route&) { return new QLabel("home"); });
    registry.add("detail", [](const Route& r) {
      // The argument must hold a std::string, or any_cast throws. That is why tests write
      // std::string("a"): a bare literal would be stored as a const char*.
      auto* l = new QLabel(QString::fromStdString(std::any_cast<std::string>(r.argument)));
      l->setObjectName("detail");
      return l;
    });
    nav.addObserver(&first);
    nav.addObserver(&second);
    nav.pushNamed("home");
    log.clear();
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& n : nav.names()) out.push_back(n.toStdString());
    return out;
  }

  // The text doubles as the object name, so a test can find the page or recognise it as the
  // current widget.
  QLabel* label(const QString& text) {
    auto* l = new QLabel(text);
    l->setObjectName(text);
    return l;
  }

  QStackedWidget stack;
  ScreenRegistry registry;
  int generated = 0;
  // The generator uses generated and registry, which are declared above nav and so exist before it
  // does.
  Navigator nav{&stack, [this](const Route& r) {
                  ++generated;
                  return registry.build(r);
                }};
  std::vector<std::string> log;
  Recorder first{"a", log};
  Recorder second{"b", log};
};

TEST_F(NavigatorTest, PushShowsTheRouteAndPopAnswersItsFuture) {
  Future<std::any> result = nav.push(Route{"detail", std::string("t1"), "page-task-detail"});
  auto* shown = qobject_cast<QLabel*>(stack.currentWidget());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text(), "t1");
  EXPECT_EQ(Navigator::of(shown), &nav);
  // The future stays open for as long as the route is on the stack; the value given to pop()
  // becomes its answer.
  EXPECT_FALSE(result.ready());
  EXPECT_TRUE(nav.pop(std::string("saved")));
  ASSERT_TRUE(result.ready());
  EXPECT_EQ(std::any_cast<std::string>(*result.result()), "saved");
  EXPECT_EQ(stack.count(), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"a:push detail <- home", "b:push detail <- home",
                                           "a:pop detail <- home", "b:pop detail <- home"}));
}

// At depth 1 both pop() and remove() refuse with false, and the observers hear nothing.
TEST_F(NavigatorTest, TheFirstRouteIsNeverPopped) {
  EXPECT_FALSE(nav.pop());
  EXPECT_EQ(names(), std::vector<std::string>{"home"});
  EXPECT_FALSE(nav.remove("home"));
  EXPECT_TRUE(log.empty());
}

TEST_F(NavigatorTest, ReplaceRemoveAndPopUntilFirst) {
  nav.push(Route{"detail", std::string("a"), {}});
  Future<std::any> replaced = nav.push(Route{"detail", std::string("b"), {}});
  // Replaces only the top route, the second "detail". After "about" is pushed and "settings" is
  // taken out from beneath it, home, detail and about remain.
  nav.replace(Route{"settings", {}, {}});
  ASSERT_TRUE(replaced.ready());
  EXPECT_FALSE(replaced.result()->has_value()) << "a replaced route answers empty";
  EXPECT_EQ(stack.currentWidget()->objectName(), "placeholder-settings") << "a screen still to come";
  nav.push(Route{"about", {}, {}});
  EXPECT_TRUE(nav.remove("settings"));
  EXPECT_FALSE(nav.remove("nowhere"));
  EXPECT_EQ(names(), (std::vector<std::string>{"home", "detail", "about"}));
  log.clear();
  // Routes go one at a time from the top, each with its own observer call: about first, then
  // detail.
  nav.popUntilFirst();
  EXPECT_EQ(names(), std::vector<std::string>{"home"});
  EXPECT_EQ(stack.count(), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"a:pop about <- detail", "b:pop about <- detail", "a:pop detail <- home",
                                           "b:pop detail <- home"}));
}

TEST_F(NavigatorTest, ObserversHearReplaceAndRemoveWithTheirNeighbours) {
  nav.push(Route{"detail", std::string("a"), {}});
  nav.push(Route{"about", {}, {}});
  log.clear();
  nav.replace(Route{"settings", {}, {}});
  // "detail" lies under "settings" at this point, and the neighbour reported is the route below
  // it, "home". The second observer then leaves, so the last pop is heard by "a" alone.
  nav.remove("detail");
  nav.removeObserver(&second);
  nav.pop();
  EXPECT_EQ(log, (std::vector<std::string>{"a:replace settings <- about", "b:replace settings <- about",
                                           "a:remove detail <- home", "b:remove detail <- home",
                                           "a:pop settings <- home"}));
}

TEST_F(NavigatorTest, BuilderRoutesMakeTheirOwnPageNamedOrNot) {
  // The push of "home" in the fixture has already gone through the generator, so the count starts
  // over.
  generated = 0;
  Future<std::any> unnamed = nav.push(Route::build([this] { return label("own page"); }));
  EXPECT_EQ(stack.currentWidget()->objectName(), "own page");
  nav.push(Route::build([this] { return label("named page"); }, "/lab", std::string("arg")));
  EXPECT_EQ(stack.currentWidget()->objectName(), "named page");
  EXPECT_EQ(std::any_cast<std::string>(nav.top().argument), "arg");
  nav.push(Route::build([] { return nullptr; }, "/soon"));
  EXPECT_EQ(stack.currentWidget()->objectName(), "placeholder-/soon") << "a builder without a page";
  EXPECT_EQ(generated, 0) << "the route generator is not asked for a builder route";
  EXPECT_EQ(names(), (std::vector<std::string>{"home", "", "/lab", "/soon"}));
  // These two pops take off "/soon" and "/lab". The third reaches the unnamed route, whose future
  // has been waiting under both.
  nav.pop();
  nav.pop();
  EXPECT_TRUE(nav.pop(std::string("done")));
  EXPECT_EQ(std::any_cast<std::string>(*unnamed.result()), "done");
  EXPECT_EQ(log, (std::vector<std::string>{"a:push  <- home", "b:push  <- home", "a:push /lab <- ",
                                           "b:push /lab <- ", "a:push /soon <- /lab", "b:push /soon <- /lab",
                                           "a:pop /soon <- /lab", "b:pop /soon <- /lab", "a:pop /lab <- ",
                                           "b:pop /lab <- ", "a:pop  <- home", "b:pop  <- home"}));
}

TEST_F(NavigatorTest, AnOverlayLiesOverThePageBelowWhichStaysShown) {
  // The stack has a size and is shown, because isVisible() stays false for children of a hidden
  // window and the geometry is compared with the stack's.
  stack.resize(300, 400);
  stack.show();
  nav.push(Route{"detail", std::string("below"), {}});
  QWidget* below = stack.currentWidget();
  log.clear();
  nav.pushOverlay(Route::build([this] { return label("viewer"); }, "/mermaid-viewer"));
  auto* viewer = stack.findChild<QLabel*>("viewer");
  ASSERT_NE(viewer, nullptr);
  // The overlay does not become the stack's current widget; topWidget() is what finds it.
  EXPECT_EQ(stack.currentWidget(), below);
  EXPECT_TRUE(below->isVisible());
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_EQ(viewer->geometry(), stack.rect());
  EXPECT_EQ(nav.topWidget(), viewer);
  EXPECT_TRUE(nav.top().overlay);
  // A page pushed over the overlay hides it until that page goes.
  nav.pushNamed("home");
  EXPECT_FALSE(viewer->isVisible());
  EXPECT_FALSE(nav.popOverlay()) << "the top route is a page";
  nav.pop();
  EXPECT_TRUE(viewer->isVisible());
  // The overlay follows the stack's size while it is open.
  stack.resize(320, 420);
  EXPECT_EQ(viewer->geometry(), stack.rect());
  EXPECT_TRUE(nav.popOverlay());
  EXPECT_EQ(stack.currentWidget(), below);
  EXPECT_FALSE(nav.top().overlay);
  EXPECT_EQ(log, (std::vector<std::string>{"a:push /mermaid-viewer <- detail", "b:push /mermaid-viewer <- detail",
                                           "a:push home <- /mermaid-viewer", "b:push home <- /mermaid-viewer",
                                           "a:pop home <- /mermaid-viewer", "b:pop home <- /mermaid-viewer",
                                           "a:pop /mermaid-viewer <- detail", "b:pop /mermaid-viewer <- detail"}));
}

// A window holding the navigator's stack, with a page in select mode above the first route.
class BackChainTest : public NavigatorTest {
 protected:
  BackChainTest() {
    auto* column = new QVBoxLayout(&window);
    stack.setParent(&window);
    column->addWidget(&stack);
    window.resize(360, 500);
    window.show();
    // The handler answers true once and clears selecting, which uses up that back action. The next
    // time it answers false, and the back action goes on to pop the page.
    nav.push(Route::build([this] {
      auto* page = label("selectable");
      new BackHandler(page, [this] { return std::exchange(selecting, false); });
      // A panel of the page that is not shown has nothing to go back from.
      auto* hidden = new QWidget(page);
      hidden->hide();
      new BackHandler(hidden, [this] { return ++hiddenAsked, true; });
      return page;
    }));
    log.clear();
  }
  // The stack is a member of the base class, but window is destroyed before it and would delete
  // its children. Detaching the stack first keeps window from deleting an object it does not own.
  ~BackChainTest() override { stack.setParent(nullptr); }

  Sheet* openSheet() {
    auto* field = new QLineEdit;
    field->setObjectName("sheetField");
    (void)Sheet::show(&window, field);
    // The sheet is looked up through the field placed in it.
    return Sheet::of(field);
  }
  bool sheetOpen() {
    for (auto* s : window.findChildren<Sheet*>()) {
      // A closed sheet can still be among the children, so it is the hidden flag that counts, not
      // mere presence.
      if (!s->isHidden()) return true;
    }
    return false;
  }

  QWidget window;
  bool selecting = true;
  int hiddenAsked = 0;
};

// Each maybePop() does one step: the first closes the sheet, the second leaves select mode, the
// third pops the page, and the fourth finds nothing left and answers false. The handler on the
// hidden panel is not asked at any point.
TEST_F(BackChainTest, TheSheetGoesFirstThenThePagesOwnHandlerThenThePop) {
  openSheet();
  EXPECT_TRUE(nav.maybePop());
  EXPECT_FALSE(sheetOpen());
  EXPECT_TRUE(selecting);
  EXPECT_EQ(nav.depth(), 2);
  EXPECT_TRUE(nav.maybePop());
  EXPECT_FALSE(selecting) << "select mode is left before the page goes";
  EXPECT_EQ(nav.depth(), 2);
  EXPECT_TRUE(nav.maybePop());
  EXPECT_EQ(nav.depth(), 1);
  EXPECT_FALSE(nav.maybePop()) << "nothing at depth 1";
  EXPECT_EQ(nav.depth(), 1);
  EXPECT_EQ(hiddenAsked, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"a:pop  <- home", "b:pop  <- home"}));
}

TEST_F(BackChainTest, ASheetThatRefusesToGoKeepsThePageBelow) {
  auto* field = new QLineEdit;
  (void)Sheet::show(&window, field, {false, nullptr, 0.9});
  // True here means that the back action was used up, although sheet, select mode and page are all
  // unchanged.
  EXPECT_TRUE(nav.maybePop());
  EXPECT_TRUE(sheetOpen());
  EXPECT_TRUE(selecting);
  EXPECT_EQ(nav.depth(), 2);
  Sheet::of(field)->close();
}

TEST_F(BackChainTest, EscAltLeftAndTheMouseBackButtonGoBack) {
  struct Case {
    const char* name;
    std::function<void()> press;
  };
  const Case cases[] = {
      {"esc", [&] { QTest::keyClick(&window, Qt::Key_Escape); }},
      {"alt+left", [&] { QTest::keyClick(&window, Qt::Key_Left, Qt::AltModifier); }},
      {"mouse back", [&] { QTest::mousePress(stack.currentWidget(), Qt::BackButton); }},
  };
  for (const Case& c : cases) {
    selecting = true;
    if (nav.depth() == 1) nav.push(Route::build([this] { return label("plain"); }));
    c.press();
    EXPECT_EQ(nav.depth(), 2) << c.name;
    EXPECT_FALSE(selecting) << c.name;
    c.press();
    EXPECT_EQ(nav.depth(), 1) << c.name;
    // The second press took the selectable page away together with its handler, so the next case
    // needs a new one at depth 2.
    nav.push(Route::build([this] {
      auto* page = label("selectable");
      new BackHandler(page, [this] { return std::exchange(selecting, false); });
      return page;
    }));
  }
  // Esc typed into a sheet's field closes the sheet alone.
  selecting = true;
  Sheet* sheet = openSheet();
  // The key goes to the field inside the sheet, and it must not travel on to the page's handler or
  // the navigator.
  QTest::keyClick(sheet->findChild<QLineEdit*>("sheetField"), Qt::Key_Escape);
  EXPECT_FALSE(sheetOpen());
  EXPECT_TRUE(selecting);
  EXPECT_EQ(nav.depth(), 2);
}

TEST_F(NavigatorTest, PushAndPopSlideOverTheTimersWhenTurnedOn) {
  stack.resize(300, 400);
  stack.show();
  nav.push(Route{"detail", std::string("no slide"), {}});
  EXPECT_EQ(nav.transition(), nullptr) << "off unless turned on";
  testing::ManualTimers timers;
  nav.setTransitions(&timers);
  nav.push(Route{"detail", std::string("slides in"), {}});
  SlideTransition* slide = nav.transition();
  ASSERT_NE(slide, nullptr);
  EXPECT_EQ(slide->geometry(), stack.rect());
  EXPECT_EQ(stack.currentWidget()->property("text").toString(), "slides in") << "the page is there at once";
  // The page starts one full stack width to the right, 300 px, and moves towards 0.
  EXPECT_EQ(slide->movingX(), 300);
  // 96 ms is 0.48 of a 200 ms slide. OutCubic gives 1 - 0.52^3, about 0.859, so the page still has
  // 42 of its 300 px to go.
  timers.advance(96);  // six frames
  EXPECT_DOUBLE_EQ(slide->progress(), QEasingCurve(QEasingCurve::OutCubic).valueForProgress(0.48));
  EXPECT_EQ(slide->movingX(), static_cast<int>(300 * (1 - slide->progress())));
  // This makes 199 ms, one short of the end; the single millisecond after it completes the slide.
  timers.advance(103);
  EXPECT_FALSE(slide->isHidden());
  timers.advance(1);
  EXPECT_TRUE(slide->isHidden());
  // The finished slide is hidden at once but deleted later. No event loop runs here, so the
  // deferred delete is delivered by hand before transition() is expected to be null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(nav.transition(), nullptr);

  nav.pop();
  slide = nav.transition();
  ASSERT_NE(slide, nullptr);
  EXPECT_EQ(slide->movingX(), 0) << "the popped page leaves to the right";
  // Another navigation ends a running slide at once.
  nav.pushOverlay(Route::build([this] { return label("viewer"); }));
  EXPECT_TRUE(slide->isHidden());
  // Turned off before the test ends: timers is local to the test, while nav belongs to the fixture
  // and outlives it. The pops that follow therefore make no new slide.
  nav.setTransitions(nullptr);
  nav.popOverlay();
  nav.pop();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(nav.transition(), nullptr);
  EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(NavigatorTest, AScaleFadeRouteGrowsAndFadesInOverAQuarterSecond) {
  stack.resize(300, 400);
  stack.show();
  testing::ManualTimers timers;
  nav.setTransitions(&timers);
  Route route = Route::build([this] { return label("full screen"); });
  // The flag belongs to the route, so it has to be set before the push.
  route.scaleFade = true;
  nav.push(route);
  SlideTransition* t = nav.transition();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->kind(), SlideTransition::Kind::scaleFade);
  EXPECT_EQ(t->movingX(), 0);
  EXPECT_DOUBLE_EQ(t->movingScale(), 0.95);
  EXPECT_DOUBLE_EQ(t->movingOpacity(), 0);
  // This transition lasts 250 ms: after 200 it is still growing from 0.95 towards full size, and
  // the next 50 finish it.
  timers.advance(200);
  EXPECT_FALSE(t->isHidden()) << "a slide would be over by now";
  EXPECT_GT(t->movingScale(), 0.95);
  EXPECT_LT(t->movingScale(), 1);
  timers.advance(50);
  EXPECT_TRUE(t->isHidden());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  nav.pop();
  t = nav.transition();
  ASSERT_NE(t, nullptr);
  EXPECT_DOUBLE_EQ(t->movingOpacity(), 1) << "leaving, it starts whole and fades out";
  // Ends the fade that the pop has just started, while the local timers still exist.
  nav.setTransitions(nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace vostrel::app
