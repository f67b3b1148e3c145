// The tag and teammate edit pages are opened from inside the sheets that hold their openers: the
// sheet's content reaches the window's navigator, the page lies above the sheet, and the page's
// task lists go to the tasks tab. All on the real core, with the edit screens as the app wires them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QStyleHints>
#include <QTest>
#include <QVBoxLayout>

#include "app/core_bridge/history_facade.h"
#include "app/core_bridge/tag_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/nav/nav_registry.h"
#include "app/nav/nav_tracking.h"
#include "app/screens/task_edit/edit_task_screen.h"
#include "app/screens/task_edit/register.h"
#include "app/screens/task_edit/tag_edit.h"
#include "app/screens/task_edit/teammate_edit.h"
#include "app/state/page_context.h"
#include "app/ui/navigator.h"
#include "app/ui/sheet.h"
#include "app/ui/snackbar.h"
#include "app/widgets/description/description_context.h"
#include "app/widgets/mention/mention_text_field.h"
#include "app/widgets/tag_chip.h"
#include "app/widgets/tag_emoji_sheet.h"
#include "app/widgets/task_picker.h"
#include "app/widgets/teammate_picker.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/task_widgets/views_core.h"

namespace vostrel::app::openers_started_test {

using testing::ViewsCore;
using testing::waitUntil;

class SheetOpeners : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)ViewsCore::get();
    // The timers are set for the whole program and point into this fixture, so TearDown has to
    // take them back before the fixture goes.
    SnackBarHost::setTimers(&timers);
    window.resize(480, 900);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    stack = new QStackedWidget(&window);
    column->addWidget(stack);
    // The screens are looked up when a route is built, not now. The navigator can therefore be
    // made before the registry is filled, as long as nothing registered is pushed before
    // registerEditScreens has run.
    navigator = std::make_unique<Navigator>(stack, [this](const Route& r) { return screens.build(r); });
    registerEditScreens(screens, {&core(), &timers, nullptr, nullptr, [this] { return &container; }});
    (void)navigator->push(Route::build([] { return new QLabel("tabs"); }));
    window.show();
  }
  void TearDown() override {
    SnackBarHost::setTimers(nullptr);
    // Other programs' tests must not reach this fixture's navigator.
    setMemberEditor({});
  }
  CoreService& core() { return ViewsCore::get().core(); }
  // Runs what is due now without moving the clock on. processEvents does not carry out deleteLater
  // at this level, so deferred deletions are sent by hand; without that, closed sheets and pages
  // would still be found. Several rounds are made because one step may queue the next.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      timers.advance(0);
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  template <class T>
  T wait(Future<T> f) {
    T v = ViewsCore::value(std::move(f));
    settle();
    return v;
  }
  Task made(const std::string& title) {
    NewTask t;
    t.title = title;
    return ViewsCore::value(TaskFacade(core()).createTask(TraceContext::create(), t));
  }
  // The answer is dereferenced without a check, so the task must exist.
  Task read(const std::string& uuid) { return *ViewsCore::value(TaskFacade(core()).getTask(TraceContext::create(), uuid)); }
  // The task's edit page, pushed the way the app pushes it.
  EditTaskScreen* editPage(const Task& task) {
    (void)navigator->push(trackedRoute(NavPages::editTask, task));
    settle();
    // When another page is on top the cast gives null. The expectation does not stop the test, so
    // callers have to assert the result before they use it.
    auto* page = qobject_cast<EditTaskScreen*>(navigator->topWidget());
    EXPECT_NE(page, nullptr);
    return page;
  }
  // Presses `w`, holds it for the two seconds of the countdown, and lets go.
  void hold(QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The events go straight to the widget, past hit testing, so a press arrives even if something
    // lies above it.
    QApplication::sendEvent(w, &press);
    // Two stages: first past the platform's own long-press time, then past the two-second
    // countdown that starts after it. One stage alone would not open the page. Time moves only
    // through the manual timers, so nothing really waits.
    timers.advance(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 10);
    timers.advance(2100);
    QMouseEvent up(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &up);
    settle();
  }
  // Gives the last sheet lying directly in the window, hidden or not, so a test that cares must
  // ask isHidden() itself. Settling first lets a closed sheet be deleted, so null means that it is
  // really gone.
  Sheet* sheet() {
    settle();
    const auto sheets = window.findChildren<Sheet*>(QString(), Qt::FindDirectChildrenOnly);
    return sheets.isEmpty() ? nullptr : sheets.back();
  }
  template <class W>
  W* shown(const QString& name) {
    settle();
    // Several widgets may bear the same name, for instance on a page that is now covered. The
    // first that would be visible in the window is taken.
    for (W* w : window.findChildren<W*>(name)) {
      if (w->isVisibleTo(&window)) return w;
    }
    return nullptr;
  }

  testing::ManualTimers timers;
  ProviderContainer container;
  ScreenRegistry screens;
  QWidget window;
  QStackedWidget* stack = nullptr;
  // Members are destroyed from the last to the first: the navigator goes before the window that
  // owns its stack, and the window with its pages goes before the registry, the container and the
  // timers they were given.
  std::unique_ptr<Navigator> navigator;
};

TEST_F(SheetOpeners, HoldingATagInTheEditorsSheetOpensTheTagPageAboveItAndItsTasksCardGoesToTheTab) {
  const Tag tag = ViewsCore::value(TagFacade(core()).createTag(TraceContext::create(), "可达标签"));
  const Task task = made("带标签的任务");
  ViewsCore::value(TagFacade(core()).setTaskTags(TraceContext::create(), task.uuid(), {tag.uuid()}));
  // The task is read again because `task` was returned before its tag was set.
  EditTaskScreen* page = editPage(read(task.uuid()));
  ASSERT_NE(page, nullptr);
  page->openTagSheet(1);
  Sheet* s = sheet();
  ASSERT_NE(s, nullptr);
  auto* tags = s->findChild<TagEmojiPickerSheet*>();
  ASSERT_NE(tags, nullptr);
  // One task is no batch, and its chips are the task list's own.
  EXPECT_NE(tags->findChild<QLabel*>("tagSheetTitle"), nullptr);
  EXPECT_EQ(tags->findChild<QLabel*>("tagSheetTitle")->text(), "编辑标签");
  // The chips appear once the core has answered, so the test waits for them and settles on each
  // try.
  EXPECT_TRUE(waitUntil([&] {
    settle();
    return !tags->findChildren<TagChip*>().isEmpty();
  })) << "the plain stand-in chip is still used";

  // Navigator lookup has to work from inside the sheet, since that is where the tag's opener
  // starts.
  EXPECT_EQ(Navigator::of(tags), navigator.get()) << "the sheet's content finds no navigator";
  QWidget* held = shown<QWidget>(QString("tag_longpress_%1").arg(QString::fromStdString(tag.uuid())));
  ASSERT_NE(held, nullptr);
  hold(held);
  auto* edit = qobject_cast<TagEditScreen*>(navigator->topWidget());
  ASSERT_NE(edit, nullptr) << "the hold ran and nothing opened";
  // The page id is a pointer with a length, so the length is passed along and the text is not
  // assumed to end in a null.
  EXPECT_EQ(navigator->top().navPage, QString::fromUtf8(NavPages::tagEdit.id.data(), qsizetype(NavPages::tagEdit.id.size())));
  // The sheet is hidden and not closed; this is what lets it come back when the page is popped.
  EXPECT_TRUE(s->isHidden()) << "the page lies under the sheet";

  // Back: the sheet is where it was.
  ASSERT_TRUE(navigator->pop());
  settle();
  EXPECT_FALSE(s->isHidden());
  hold(shown<QWidget>(QString("tag_longpress_%1").arg(QString::fromStdString(tag.uuid()))));
  edit = qobject_cast<TagEditScreen*>(navigator->topWidget());
  ASSERT_NE(edit, nullptr);

  // "查看任务": the tasks tab shows the tag's leaf tasks; every page and the sheet go.
  edit->state().viewTasks();
  settle();
  const auto& request = tabSwitchRequest(container).value();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->tagUUID, tag.uuid());
  EXPECT_EQ(request->tagLabel, "可达标签");
  EXPECT_EQ(request->filter, "all");
  EXPECT_TRUE(request->leafOnly);
  // Depth 1 is the "tabs" label pushed in SetUp, so both the tag page and the task's edit page are
  // gone.
  EXPECT_EQ(navigator->depth(), 1);
  EXPECT_EQ(sheet(), nullptr) << "the sheet stayed over the tasks tab";
}

TEST_F(SheetOpeners, HoldingATeammateInThePickerOpensTheirPageWhoseCardsGoToTheTab) {
  const Teammate mate = ViewsCore::value(TagFacade(core()).createTeammate(TraceContext::create(), "可达成员"));
  EditTaskScreen* page = editPage(made("指派给谁"));
  ASSERT_NE(page, nullptr);
  page->openAssigneePicker();
  Sheet* s = sheet();
  ASSERT_NE(s, nullptr);
  // The picker lists the teammates when the core has answered.
  QWidget* card = nullptr;
  // The search stores its find in `card`, so the same widget is then held without being looked up
  // again.
  EXPECT_TRUE(waitUntil([&] {
    return (card = shown<QWidget>(QString("teammate_longpress_%1").arg(QString::fromStdString(mate.uuid())))) != nullptr;
  }));
  ASSERT_NE(card, nullptr);
  hold(card);
  auto* edit = qobject_cast<TeammateEditScreen*>(navigator->topWidget());
  ASSERT_NE(edit, nullptr) << "the hold ran and nothing opened";
  EXPECT_EQ(navigator->top().navPage, QString::fromUtf8(NavPages::teammateEdit.id.data(), qsizetype(NavPages::teammateEdit.id.size())));
  EXPECT_TRUE(s->isHidden());

  struct Card {
    bool mentioned;
  } cards[] = {{false}, {true}};
  for (const Card& c : cards) {
    // The first round uses the page opened by the hold above. The second begins on a new edit
    // page, because showing the task list closed everything, so picker and hold are gone through
    // again.
    if (!qobject_cast<TeammateEditScreen*>(navigator->topWidget())) {
      page->openAssigneePicker();
      hold(shown<QWidget>(QString("teammate_longpress_%1").arg(QString::fromStdString(mate.uuid()))));
      edit = qobject_cast<TeammateEditScreen*>(navigator->topWidget());
      ASSERT_NE(edit, nullptr);
    }
    if (c.mentioned) {
      edit->state().viewMentioned();
    } else {
      edit->state().viewAssigned();
    }
    settle();
    const auto& request = tabSwitchRequest(container).value();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(c.mentioned ? request->mentionUUID : request->assigneeUUID, mate.uuid());
    EXPECT_EQ(c.mentioned ? request->mentionLabel : request->assigneeLabel, "可达成员");
    // The other filter has to be empty. In the second round this also proves that the new request
    // replaced the first one, which had the assignee set, and was not merged with it.
    EXPECT_FALSE(c.mentioned ? request->assigneeUUID.has_value() : request->mentionUUID.has_value());
    EXPECT_TRUE(request->leafOnly);
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(sheet(), nullptr);
    page = editPage(made("再来一次"));
    ASSERT_NE(page, nullptr);
  }
}

// A member pill or a member tap in an editor opens the teammate's page too.
TEST_F(SheetOpeners, AMemberTapInAnEditorOpensTheTeammatePage) {
  const Teammate mate = ViewsCore::value(TagFacade(core()).createTeammate(TraceContext::create(), "被提及的"));
  EditTaskScreen* page = editPage(made("提及成员"));
  ASSERT_NE(page, nullptr);
  // The editor that answers this call was set by registerEditScreens in SetUp, and TearDown takes
  // it out again. The future is finished when the teammate's page is left, which the end of the
  // test checks.
  Future<Unit> closed = openMemberEditor(page, mate);
  settle();
  EXPECT_NE(qobject_cast<TeammateEditScreen*>(navigator->topWidget()), nullptr) << "no member editor was set";
  navigator->pop();
  settle();
  EXPECT_TRUE(closed.ready());
}

// The mention overlay's expanded picker names what it picks: a task to reference, not a parent.
TEST_F(SheetOpeners, TheReferencePickerOpensWithItsOwnTitleAndHint) {
  const DescriptionContext context = DescriptionContext::of(core(), timers, &container, nullptr);
  ASSERT_TRUE(context.mentions.pickTask);
  Future<std::optional<Task>> picked = context.mentions.pickTask(&window, QStringLiteral("引用"));
  auto* picker = window.findChild<TaskPickerSheet*>("taskPicker");
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->findChild<QLabel*>("pickerTitle")->text(), "选择要引用的任务");
  auto* input = picker->findChild<QLineEdit*>("taskSearchInput");
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->placeholderText(), "搜索任务（支持 TAG: / OWNER: 筛选）");
  // The text typed after the mention is carried into the search field, so the user does not have
  // to type it again.
  EXPECT_EQ(input->text(), "引用");
  // Closing without a choice must finish the future as well; otherwise the caller would wait for
  // ever.
  Sheet::of(picker)->close();
  settle();
  EXPECT_TRUE(picked.ready());
}

// Leaving the edit page while its description still owes the draft of what was typed: the
// editor sends the draft as the page goes, while the description it reads from still lives.
TEST_F(SheetOpeners, LeavingTheEditPageWithADraftOwedSendsItBeforeTheDescriptionGoes) {
  // The context is installed for the whole program and points to this fixture's timers and
  // container, so the test takes it out again once the page is gone.
  installDescriptionContext(
      std::make_shared<const DescriptionContext>(DescriptionContext::of(core(), timers, &container, nullptr)));
  const Task task = made("写了一半的描述");
  EditTaskScreen* page = editPage(task);
  ASSERT_NE(page, nullptr);
  auto* editor = page->findChild<QWidget*>("descriptionEditor");
  ASSERT_NE(editor, nullptr);
  auto* field = editor->findChild<MentionTextField*>();
  ASSERT_NE(field, nullptr);
  QTest::keyClicks(field, "draft");
  EXPECT_TRUE(field->toPlainText().contains("draft"));
  // The manual clock has not moved since the keys were typed, so a delayed save has had no chance
  // to run. Only leaving the page can send the draft.
  navigator->pop();
  settle();
  EXPECT_EQ(qobject_cast<EditTaskScreen*>(navigator->topWidget()), nullptr);
  installDescriptionContext(nullptr);
  // The draft is asked of the core and not of the editor, which no longer exists by now.
  const std::optional<TaskDraft> draft =
      ViewsCore::value(HistoryFacade(core()).getDraft(TraceContext::create(), task.uuid()));
  ASSERT_TRUE(draft.has_value());
  EXPECT_NE(draft->description.find("draft"), std::string::npos) << draft->description;
}

// The same for a teammate's page and the draft its remark owes.
TEST_F(SheetOpeners, LeavingTheTeammatePageWithARemarkDraftOwedSendsItBeforeTheRemarkGoes) {
  installDescriptionContext(
      std::make_shared<const DescriptionContext>(DescriptionContext::of(core(), timers, &container, nullptr)));
  const Teammate mate = ViewsCore::value(TagFacade(core()).createTeammate(TraceContext::create(), "写了一半的备注"));
  EditTaskScreen* page = editPage(made("备注草稿"));
  ASSERT_NE(page, nullptr);
  (void)openMemberEditor(page, mate);
  settle();
  auto* edit = qobject_cast<TeammateEditScreen*>(navigator->topWidget());
  ASSERT_NE(edit, nullptr);
  // The search starts at the teammate's page and not at the window: the task's edit page below has
  // an editor of the same name, and typing into that one would test the wrong draft.
  auto* editor = edit->findChild<QWidget*>("descriptionEditor");
  ASSERT_NE(editor, nullptr);
  auto* field = editor->findChild<MentionTextField*>();
  ASSERT_NE(field, nullptr);
  QTest::keyClicks(field, "draft");
  EXPECT_TRUE(field->toPlainText().contains("draft"));
  navigator->pop();
  settle();
  // The page must really have gone; while it stayed open, a stored draft would say nothing about
  // leaving it.
  EXPECT_EQ(qobject_cast<TeammateEditScreen*>(navigator->topWidget()), nullptr);
  installDescriptionContext(nullptr);
  // A remark's draft is stored under "teammate:", the uuid and ":remark", the form
  // remarkDraftKey() gives, whereas a task's draft is found by the bare uuid.
  const std::optional<TaskDraft> draft =
      ViewsCore::value(HistoryFacade(core()).getDraft(TraceContext::create(), "teammate:" + mate.uuid() + ":remark"));
  ASSERT_TRUE(draft.has_value());
  EXPECT_NE(draft->description.find("draft"), std::string::npos) << draft->description;
}

}  // namespace vostrel::app::openers_started_test
