// Taps on the references inside the comment and change-log sections, from every host that shows
// them: the edit screens' sections (task, tag, teammate) and the task detail page. A member opens
// its edit screen, a task its detail page; "[ChangeLog] member tap" is written on the way.
#include <gtest/gtest.h>

#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <any>
#include <string>
#include <vector>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/ffi_activity.h"
#include "app/core_bridge/history_facade.h"
#include "app/core_bridge/tag_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/nav/task_detail_nav.h"
#include "app/screens/task_detail/task_detail_screen.h"
#include "app/screens/task_edit/section_seams.h"
#include "app/ui/navigator.h"
#include "app/widgets/description/description_context.h"
#include "app/widgets/mention/mention_spans.h"
#include "app/widgets/sections/change_log_section.h"
#include "app/widgets/sections/comment_section.h"
#include "app/widgets/teammate_picker.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/task_widgets/views_core.h"

namespace vostrel::app::section_taps_test {

using testing::ViewsCore;
using testing::waitUntil;

class SectionTaps : public ::testing::Test {
 protected:
  void SetUp() override {
    AppLogger::setConsoleWriter([this](const std::string& l) { lines.push_back(l); });
    setMemberEditor([this](QWidget*, const Teammate& m) {
      members.push_back(m.uuid());
      return Future<Unit>::done(ok());
    });
    stack.resize(480, 900);
    nav = std::make_unique<Navigator>(&stack, [this](const Route& r) -> QWidget* {
      if (const Task* t = std::any_cast<Task>(&r.argument)) opened.push_back(t->uuid());
      if (screens.has(r.name)) return screens.build(r);
      return new QWidget;
    });
    (void)nav->push(Route::build([] { return new QWidget; }, "/"));
    stack.show();

    mate = ViewsCore::value(TagFacade(core()).createTeammate(TraceContext::create(), "小林" + suffix()));
    target = made("被引用的任务");
    host = made("带引用的任务");
    reference = "[#" + std::to_string(target.displayId().value_or(0)) + " 被引用的任务](task:" + target.uuid() + ")";
    const std::string comment = "请 [" + mate.nickname() + "](mention:" + mate.uuid() + ") 看 " + reference;
    ViewsCore::value(HistoryFacade(core()).addTaskComment(TraceContext::create(), host.uuid(), comment));
    ViewsCore::value(HistoryFacade(core()).addEntityComment(TraceContext::create(), "teammate", mate.uuid(), comment));
    // A change with a member (the assignee) and one with a task reference (the description).
    ViewsCore::value(TagFacade(core()).setTaskAssignee(TraceContext::create(), host.uuid(), mate.uuid()));
    ViewsCore::value(TaskFacade(core()).updateTaskDescription(TraceContext::create(), host.uuid(), "见 " + reference));
  }
  void TearDown() override {
    setMemberEditor(nullptr);
    nav.reset();
    AppLogger::setConsoleWriter(nullptr);
  }

  static CoreService& core() { return ViewsCore::get().core(); }
  static std::string suffix() { return TraceContext::create().requestId().substr(0, 4); }
  Task made(const std::string& title) {
    NewTask t;
    t.title = title;
    return ViewsCore::value(TaskFacade(core()).createTask(TraceContext::create(), t));
  }
  // `section` on a page of its own, as a host shows it.
  void show(QWidget* section) {
    (void)nav->push(Route::build([section] {
      auto* page = new QWidget;
      auto* column = new QVBoxLayout(page);
      column->addWidget(section);
      column->addStretch(1);
      return page;
    }));
    QCoreApplication::processEvents();
  }
  // Taps the first span of `kind` among the views named `name` under `root`.
  static bool tap(QWidget* root, const char* name, InlineSpan::Kind kind) {
    for (auto* view : root->findChildren<InlineSpansView*>(name)) {
      const auto& spans = view->spans();
      for (int i = 0; i < int(spans.size()); ++i) {
        if (spans[i].kind != kind || !spans[i].tappable) continue;
        const auto rects = view->spanRects(i);
        if (rects.empty()) continue;
        QTest::mouseClick(view, Qt::LeftButton, {}, rects.front().center());
        return true;
      }
    }
    return false;
  }
  bool logged(const std::string& part) const {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(part) != l.npos; });
  }
  // Both taps of the shown section land: the member's edit screen, then the task's detail page.
  void expectBothTapsOpen(QWidget* root, const char* view) {
    members.clear();
    opened.clear();
    // A line gets its span rectangles once laid out, which may take a turn of the event loop.
    ASSERT_TRUE(waitUntil([&] { return tap(root, view, InlineSpan::Kind::member); })) << "a tappable member";
    ASSERT_TRUE(waitUntil([&] { return !members.empty(); }));
    EXPECT_EQ(members, std::vector<std::string>{mate.uuid()});
    ASSERT_TRUE(waitUntil([&] { return tap(root, view, InlineSpan::Kind::taskRef); })) << "a tappable task reference";
    ASSERT_TRUE(waitUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<std::string>{target.uuid()});
    nav->pop();  // the detail page the reference opened
  }

  testing::ManualTimers timers;
  QStackedWidget stack;
  std::unique_ptr<Navigator> nav;
  ScreenRegistry screens;
  Teammate mate;
  Task target, host;
  std::string reference;
  std::vector<std::string> members, opened, lines;
};

TEST_F(SectionTaps, TheEditScreensSectionsOpenMembersAndTasks) {
  struct Case {
    const char* name;
    std::string type;
    std::string uuid;
  } comments[] = {{"task edit", "task", host.uuid()}, {"teammate edit", "teammate", mate.uuid()}};
  for (const Case& c : comments) {
    SCOPED_TRACE(c.name);
    SectionHandle h = commentSectionOf(core(), {c.type, c.uuid});
    show(h.widget);
    auto* section = static_cast<TaskCommentSection*>(h.widget);
    ASSERT_TRUE(waitUntil([&] { return section->state().loaded() && !section->state().loading(); }));
    if (!section->state().expanded()) section->state().toggle();
    QCoreApplication::processEvents();
    expectBothTapsOpen(section, "commentText");
    nav->pop();
  }

  // The task edit screen's change log (the tag and teammate screens build theirs the same way).
  SectionHandle logs = changeLogSectionOf(core(), {"task", host.uuid()});
  show(logs.widget);
  auto* section = static_cast<TaskChangeLogSection*>(logs.widget);
  logs.reload();
  ASSERT_TRUE(waitUntil([&] { return section->state().logs() != nullptr; }));
  if (!section->state().expanded()) section->state().toggle();
  QCoreApplication::processEvents();
  expectBothTapsOpen(section, "changeLine");
  EXPECT_TRUE(logged("[ChangeLog] member tap uuid=" + mate.uuid()));
}

TEST_F(SectionTaps, TheDetailPagesSectionsOpenMembersAndTasks) {
  FfiActivity activity{timers};
  TaskDetailEnv env;
  env.core = &core();
  env.timers = &timers;
  env.activity = &activity;
  // As the composition root opens members: the teammates afresh, then their edit screen.
  env.openMember = [](QWidget* from, const std::string& uuid) {
    (void)openMemberRef(
        from, uuid, [] { return TagFacade(core()).listTeammates(TraceContext::create()); },
        [](QWidget* at, const Teammate& m) { return openMemberEditor(at, m); });
  };
  registerTaskDetailScreens(screens, env);
  (void)nav->push(taskDetailRoute(host));
  auto* screen = qobject_cast<TaskDetailScreen*>(nav->topWidget());
  ASSERT_TRUE(screen);
  TaskCommentSection* comments = screen->comments();
  TaskChangeLogSection* logs = screen->changeLog();
  ASSERT_TRUE(comments && logs);
  ASSERT_TRUE(waitUntil([&] { return comments->state().loaded() && logs->state().logs() != nullptr; }));
  if (!comments->state().expanded()) comments->state().toggle();
  if (!logs->state().expanded()) logs->state().toggle();
  QCoreApplication::processEvents();
  expectBothTapsOpen(comments, "commentText");
  expectBothTapsOpen(logs, "changeLine");
  EXPECT_TRUE(logged("[ChangeLog] member tap uuid=" + mate.uuid()));
}

}  // namespace vostrel::app::section_taps_test
