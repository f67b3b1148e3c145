// The detail page as a route on the real core: its cards, back, the quick comment bar.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <string>
#include <string_view>

#include "app/core_bridge/ffi_activity.h"
#include "app/nav/task_detail_nav.h"
#include "app/screens/task_detail/task_detail_screen.h"
#include "app/ui/app_bar.h"
#include "app/ui/navigator.h"
#include "app/widgets/markdown/description_preview.h"
#include "app/widgets/sections/comment_section.h"
#include "tests/app/task_detail/detail_fixture.h"

namespace vostrel::app::detail_test {

class DetailScreenTest : public DetailFixture {
 protected:
  void SetUp() override {
    DetailFixture::SetUp();
    TaskDetailEnv env;
    env.core = &core;
    env.timers = &timers;
    env.activity = &activity;
    env.devMode = [this] { return devMode; };
    registerTaskDetailScreens(screens, env);
    stack.resize(480, 900);
    nav = std::make_unique<Navigator>(&stack, [this](const Route& r) -> QWidget* {
      if (screens.has(r.name)) return screens.build(r);
      return new QWidget;
    });
    nav->addObserver(&enhancedRouteObserver());
    (void)nav->push(Route::build([] { return new QWidget; }, "/"));
    stack.show();
  }
  void TearDown() override {
    nav->removeObserver(&enhancedRouteObserver());
    nav.reset();
    DetailFixture::TearDown();
  }
  TaskDetailScreen* push(const Task& t, Future<std::any>* result = nullptr) {
    auto f = nav->push(taskDetailRoute(t));
    if (result) *result = f;
    auto* screen = qobject_cast<TaskDetailScreen*>(nav->topWidget());
    EXPECT_NE(screen, nullptr);
    EXPECT_TRUE(waitUntil([&] {
      return !screen->state().pathLoading() && !screen->state().dependenciesLoading() &&
             !screen->state().referencesLoading();
    }));
    // The page redraws once after the answers, and new cards show on the pass after.
    EXPECT_TRUE(waitUntil([&] { return cardOrder(screen).contains("timelineInfoCard"); }));
    return screen;
  }
  // The cards' object names in page order.
  static QStringList cardOrder(TaskDetailScreen* s) {
    QStringList out;
    for (QObject* o : s->findChild<QWidget*>("taskDetailBody")->findChildren<QWidget*>()) {
      const QString n = o->objectName();
      auto* w = static_cast<QWidget*>(o);
      if ((n == "pathCard" || n == "dependencyCard" || n == "descriptionCard" || n == "timelineInfoCard") &&
          w->isVisibleTo(s)) {
        out << n;
      }
    }
    return out;
  }

  FfiActivity activity{timers};
  ScreenRegistry screens;
  QStackedWidget stack;
  std::unique_ptr<Navigator> nav;
};

TEST_F(DetailScreenTest, ABlankDescriptionHasNoCardAndATextOneHasIt) {
  const Task blank = made("空描述");
  ViewsCore::value(tasks.updateTaskDescription(TraceContext::create(), blank.uuid(), "   \n "));
  EXPECT_EQ(cardOrder(push(reread(blank.uuid()))),
            (QStringList{"pathCard", "dependencyCard", "timelineInfoCard"}));
  const Task full = made("有描述");
  ViewsCore::value(tasks.updateTaskDescription(TraceContext::create(), full.uuid(), "## 目标\n写完"));
  EXPECT_EQ(cardOrder(push(reread(full.uuid()))),
            (QStringList{"pathCard", "dependencyCard", "descriptionCard", "timelineInfoCard"}));
}

// A description of megabytes is rendered only in its leading part, cut where a line or a
// character ends, with a note that the full-screen view shows the rest.
TEST(DetailPreviewPart, ALongTextIsCutWhereALineOrACharacterEnds) {
  const std::string line = "很长的描述行，写满了内容。\n";
  std::string lines;
  while (lines.size() < 3 * kDetailPreviewBytes) lines += line;
  std::string oneLine;
  while (oneLine.size() < 3 * kDetailPreviewBytes) oneLine += "长";
  struct Case {
    const char* name;
    std::string text;
    bool cut;
  } cases[] = {
      {"short", "## 目标\n写完", false},
      {"exactly the bound", std::string(kDetailPreviewBytes, 'a'), false},
      {"lines", lines, true},
      {"one line of three-byte characters", oneLine, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [shown, cut] = detailPreviewPart(c.text);
    EXPECT_EQ(cut, c.cut);
    const QByteArray bytes = shown.toUtf8();
    EXPECT_LE(std::size_t(bytes.size()), kDetailPreviewBytes);
    EXPECT_TRUE(c.text.starts_with(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
    EXPECT_FALSE(shown.contains(QChar::ReplacementCharacter));
    if (!c.cut) {
      EXPECT_EQ(bytes.size(), qsizetype(c.text.size()));
    }
  }
  // Whole lines only, and most of the bound used.
  const QByteArray kept = detailPreviewPart(lines).first.toUtf8();
  EXPECT_EQ(lines.at(std::size_t(kept.size())), '\n');
  EXPECT_GT(std::size_t(kept.size()), kDetailPreviewBytes - line.size());
}

TEST_F(DetailScreenTest, ALongDescriptionShowsItsStartAndSaysTheFullScreenHasTheRest) {
  std::string longText;
  while (longText.size() < 4 * kDetailPreviewBytes) longText += "一行描述\n";
  const Task big = made("长描述");
  ViewsCore::value(tasks.updateTaskDescription(TraceContext::create(), big.uuid(), longText));
  TaskDetailScreen* s = push(reread(big.uuid()));
  auto* preview = s->findChild<DescriptionPreviewBody*>("descriptionPreview");
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->storageText(), detailPreviewPart(longText).first);
  // Its part is still long enough to be written off the interface thread.
  EXPECT_TRUE(preview->writesOffThread());
  auto* note = s->findChild<QLabel*>("descriptionCutNote");
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->isVisibleTo(s));
  EXPECT_EQ(note->textFormat(), Qt::PlainText);

  const Task small = made("短描述");
  ViewsCore::value(tasks.updateTaskDescription(TraceContext::create(), small.uuid(), "## 目标\n写完"));
  TaskDetailScreen* t = push(reread(small.uuid()));
  ASSERT_NE(t->findChild<DescriptionPreviewBody*>("descriptionPreview"), nullptr);
  EXPECT_EQ(t->findChild<DescriptionPreviewBody*>("descriptionPreview")->storageText(), QString("## 目标\n写完"));
  EXPECT_EQ(t->findChild<QLabel*>("descriptionCutNote"), nullptr);
}

TEST_F(DetailScreenTest, BackAnswersTrueAndTheQuickBarComesAndGoes) {
  const Task a = made("返回真");
  Future<std::any> result;
  TaskDetailScreen* s = push(a, &result);
  auto* toggle = s->findChild<QPushButton*>("quickCommentToggle");
  ASSERT_NE(toggle, nullptr);
  EXPECT_TRUE(toggle->text().startsWith("💬"));
  toggle->click();
  QApplication::processEvents();
  ASSERT_NE(s->quickBar(), nullptr);
  s->quickBar()->state().input().loadStorage("顶部评论");
  settle(s->quickBar()->state().send());
  ASSERT_TRUE(waitUntil([&] { return s->quickBar() == nullptr && s->comments()->commentCount() == 1; }));
  EXPECT_FALSE(s->state().quickComment());
  s->findChild<QToolButton*>(AppBar::kBackName)->click();
  ASSERT_TRUE(result.ready());
  const bool* answer = std::any_cast<bool>(&*result.result());
  ASSERT_NE(answer, nullptr);
  EXPECT_TRUE(*answer);
}

TEST_F(DetailScreenTest, APageAboveClosingReloadsTheDetail) {
  const Task a = made("上层关闭");
  TaskDetailScreen* s = push(a);
  const Task b = made("期间加的前置");
  (void)nav->push(Route::build([] { return new QWidget; }, "above"));
  depend(a, b);
  nav->pop();
  ASSERT_TRUE(waitUntil([&] { return s->state().dependencies().size() == 1; }));
}

// Developer mode comes from the composition root and is read at each opening of the menu; the
// title row holds the status island slot.
TEST_F(DetailScreenTest, TheMenuFollowsTheDeveloperModeItIsGiven) {
  TaskDetailScreen* screen = push(made("开发者菜单"));
  auto keys = [&] {
    QStringList out;
    for (const DetailMenuEntry& e : screen->state().menuEntries()) out << QString::fromStdString(e.value);
    return out;
  };
  EXPECT_EQ(keys(), (QStringList{"create_successor", "share_image"}));
  devMode = true;
  EXPECT_EQ(keys(), (QStringList{"create_successor", "share_image", "archive"}));
  EXPECT_NE(screen->findChild<QWidget*>("statusIslandSlot"), nullptr);
}

// The pencil of a comment far down the page opens its edit box where the comment was: the page
// does not jump away from it, and the box takes the keys.
TEST_F(DetailScreenTest, TheCommentPencilKeepsTheEditBoxInViewAndFocused) {
  const Task t = made("长页评论");
  ViewsCore::value(tasks.updateTaskDescription(TraceContext::create(), t.uuid(), "## 目标\n写完周报"));
  const int count = 12;
  for (int i = 1; i <= count; ++i) {
    ViewsCore::value(history.addEntityComment(TraceContext::create(), "task", t.uuid(), "评论 " + std::to_string(i)));
  }
  TaskDetailScreen* s = push(reread(t.uuid()));
  stack.resize(480, 700);
  // Focus moves only in the active window, as the user's is.
  stack.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&stack));
  ASSERT_TRUE(waitUntil([&] { return s->comments()->commentCount() == count; }));
  auto* scroll = s->findChild<QScrollArea*>("taskDetailBody");
  ASSERT_NE(scroll, nullptr);
  QList<QPushButton*> pencils;
  ASSERT_TRUE(waitUntil([&] {
    QApplication::processEvents();
    pencils = s->comments()->findChildren<QPushButton*>("commentEdit");
    return pencils.size() == count;
  }));
  // The page's parts (the description's preview among them) may still take their heights on a busy
  // machine; the case starts from a page that stands still.
  int stillFor = 0, lastHeight = -1;
  ASSERT_TRUE(waitUntil([&] {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    const int h = scroll->widget()->height();
    stillFor = h == lastHeight ? stillFor + 1 : 0;
    lastHeight = h;
    return stillFor >= 5;
  }));
  // The oldest comment, last on the page, scrolled into view.
  QPushButton* pencil = pencils.back();
  scroll->ensureWidgetVisible(pencil);
  QApplication::processEvents();
  const int at = scroll->verticalScrollBar()->value();
  ASSERT_GT(at, 0) << "the page must scroll for the case to mean anything";

  QTest::mouseClick(pencil, Qt::LeftButton);
  QWidget* box = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    QApplication::processEvents();
    box = s->comments()->findChild<QWidget*>("commentEditField");
    return box && box->isVisible();
  }));
  QApplication::processEvents();
  EXPECT_EQ(scroll->verticalScrollBar()->value(), at) << "max " << scroll->verticalScrollBar()->maximum();
  // The rebuilt rows settle over a few turns of the event loop on a busy machine.
  QRect inView;
  EXPECT_TRUE(waitUntil([&] {
    QApplication::processEvents();
    inView = QRect(box->mapTo(scroll->viewport(), QPoint(0, 0)), box->size());
    return scroll->viewport()->rect().contains(inView);
  })) << inView.y() << " of " << scroll->viewport()->height();
  EXPECT_TRUE(box->hasFocus() || box->isAncestorOf(QApplication::focusWidget()));
}

}  // namespace vostrel::app::detail_test
