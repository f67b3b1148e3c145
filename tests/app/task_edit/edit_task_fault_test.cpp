// The task edit screen's state on the fake core: refusals roll back only what they should, a late
// failure never overwrites a newer choice, and the pure rules of the rows.
#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>

#include "app/editor/auto_number_controller.h"
#include "app/screens/task_edit/tag_edit.h"
#include "app/screens/task_edit/edit_task_state.h"
#include "app/services/task_rules.h"
#include "tests/app/facade/facade_fixture.h"
#include "tests/app/support/app_style_scope.h"
#include "tests/app/support/dialog_checks.h"
#include "tests/app/support/fake_core.h"

namespace vostrel::app::edit_task_fault_test {

using json = nlohmann::json;

// Runs the edit screen's state on a fake core whose replies are scripted, so refusals and late
// answers come exactly when a test wants them. A test opens task t-1, scripts what the core will
// say, awaits the action, and then compares three things: the state's values, the last notice, and
// the calls the core recorded. Values and notices are checked together because a refused save must
// be reported whether or not the value is rolled back. Parameterised suites cover the branch name
// comments, the date range text and the point steps.
class EditTaskFault : public testing::FacadeFixture {
 protected:
  // Keys in extra replace those of the base task, so a test names only the fields it cares about.
  // start() has finished on return, so any reply it depends on, such as the date conflict check,
  // must be scripted before open. A limit of nullopt means the core's title limit is not known
  // yet.
  std::unique_ptr<EditTaskState> open(json extra = json::object(), std::optional<int> limit = 25) {
    json j = testing::taskJson("t-1", {{"title", "原标题"}, {"status", 0}});
    j.update(extra);
    EditTaskDeps d;
    d.core = core.get();
    d.timers = &timers;
    // Captured by value, because the state goes on asking for the limit after open has returned.
    d.titleLimit = [limit] { return limit; };
    auto s = std::make_unique<EditTaskState>(Task::fromJson(j), d);
    (void)await(s->start());
    return s;
  }
  json taskReply(json extra = json::object()) { return testing::taskJson("t-1", extra); }
};

// Deleting a tag asks in the one dialog, never a stock message box: "删除" in the danger role.
TEST(TagDeleteQuestion, IsTheOneDialogAndAnswersThroughItsButtons) {
  testing::AppStyleScope style;
  QWidget window;
  window.resize(400, 600);
  window.show();
  // Both answers are tried in the same window, so the second pass also shows that the question can
  // be asked again.
  for (const bool confirm : {false, true}) {
    Future<bool> answer = confirmTagDelete(QStringLiteral("删除标签「旅行」？"), &window);
    auto* d = window.findChild<QDialog*>("tagDeleteDialog");
    ASSERT_NE(d, nullptr);
    testing::expectOneFooter(d, "tag_delete_cancel", "tag_delete_confirm", true);
    d->findChild<QPushButton*>(confirm ? "tag_delete_confirm" : "tag_delete_cancel")->click();
    ASSERT_TRUE(answer.ready());
    EXPECT_EQ(*answer.result(), confirm);
    // An object given to deleteLater goes away only when its DeferredDelete event is delivered,
    // and no event loop runs here. Delivering it now keeps the next pass from finding the old
    // dialog under the same name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(EditTaskFault, ALateFailureNeverOverwritesANewerStatus) {
  auto s = open();
  // The gate holds this failure back until the test opens it, so it can be made to arrive after
  // the user's second choice.
  script("Task.Update", {{"gate", "first"}, {"reply", {{"error", "磁盘已满"}, {"code", "DB_ERROR"}}}});
  auto first = s->tapStatus(TaskStatus::inProgress);
  // The first call waits at its gate holding the failure; the second finds a success scripted.
  ASSERT_TRUE(testing::waitUntil([&] { return calls("Task.Update") == 1; }));
  auto second = s->tapStatus(TaskStatus::done);
  // Scripted only after the first call has been counted, so it cannot take the place of the
  // failure meant for that call.
  reply("Task.Update", taskReply({{"status", 2}}));
  FakeCore_OpenGate("first");
  (void)await(first);
  (void)await(second);
  // The late failure would have rolled the status back over the newer choice. It is still
  // reported, since that save did fail.
  EXPECT_EQ(s->status(), TaskStatus::done);
  EXPECT_EQ(s->notices(), (std::vector<QString>{"状态保存失败: 磁盘已满"}));
}

TEST_F(EditTaskFault, AFailedStatusSaveRollsBack) {
  auto s = open();
  replyError("Task.Update", "任务不存在", "NOT_FOUND");
  (void)await(s->tapStatus(TaskStatus::done));
  EXPECT_EQ(s->status(), TaskStatus::todo);
  EXPECT_EQ(s->notices().back(), "状态保存失败: 任务不存在");
}

TEST_F(EditTaskFault, TheTitleRowKeepsItsTextAfterAFailureAndCancelRestoresTheSavedOne) {
  auto s = open();
  s->setTitleText("原标题   ");
  // Trailing spaces are not a change, as the title is compared in its trimmed form.
  EXPECT_FALSE(s->titleModified());
  s->setTitleText("新标题");
  replyError("Task.Update", "标题过长", "VALIDATION");
  (void)await(s->saveTitle());
  EXPECT_EQ(s->notices().back(), "标题保存失败: 标题过长");
  // Unlike the status, a refused title is not rolled back: the typed text stays for another try.
  // The saved title has not moved, so revertTitle can still bring back "原标题".
  EXPECT_TRUE(s->titleModified());
  EXPECT_EQ(s->titleText(), "新标题");
  s->revertTitle();
  EXPECT_EQ(s->titleText(), "原标题");
  EXPECT_FALSE(s->titleModified());

  reply("Task.Update", taskReply({{"title", "新标题"}}));
  s->setTitleText("  新标题 ");
  (void)await(s->saveTitle());
  // The title goes out trimmed, and the body holds nothing but the uuid and the title, so no other
  // field is written along with it.
  EXPECT_EQ(sent("Task.Update"), (json{{"uuid", "t-1"}, {"title", "新标题"}}));
  EXPECT_FALSE(s->titleModified());
  EXPECT_EQ(s->savedTitle(), "新标题");
}

TEST_F(EditTaskFault, OverTheLimitOrBlankTheTitleIsNotSent) {
  auto s = open();
  // One character more than the 25 that open sets.
  s->setTitleText(QString(26, QChar(u'字')));
  EXPECT_TRUE(s->titleOver());
  (void)await(s->saveTitle());
  EXPECT_EQ(s->notices().back(), "标题最多 25 字符，当前 26 字符");
  s->setTitleText("   ");
  (void)await(s->saveTitle());
  EXPECT_EQ(s->notices().back(), "请输入任务名称");
  EXPECT_EQ(calls("Task.Update"), 0);

  // Before the core's limit is known any length goes out; the core decides.
  auto unlimited = open(json::object(), std::nullopt);
  reply("Task.Update", taskReply());
  unlimited->setTitleText(QString(40, QChar(u'字')));
  EXPECT_FALSE(unlimited->titleOver());
  (void)await(unlimited->saveTitle());
  // The count covers both states. It was 0 after the two refused titles, so the one call is this
  // state's.
  EXPECT_EQ(calls("Task.Update"), 1);
}

TEST_F(EditTaskFault, AnEmojiCountsByItsCodePoints) {
  // One code point, although it takes two UTF-16 units in a QString, so QString::size() would give
  // 2.
  EXPECT_EQ(title_limit::runeCount("👍"), 1);
  // Three person emojis joined by two zero-width joiners: 3 + 2 = 5 code points for what is drawn
  // as one picture.
  EXPECT_EQ(title_limit::runeCount("👨‍👩‍👧"), 5);
  auto s = open();
  // 21 + 5 = 26, one over the limit of 25. Counted as one visible character, the emoji would give
  // 22 and the title would pass.
  s->setTitleText(QString(21, QChar(u'字')) + QString::fromUtf8("👨‍👩‍👧"));
  EXPECT_TRUE(s->titleOver());
}

TEST_F(EditTaskFault, TagsSavedButEmojisRefusedKeepsTheTagsTheCoreHolds) {
  auto s = open(json{{"emojis", {"🔥"}}});
  const Tag tag = Tag::fromJson(json{{"id", 5}, {"uuid", "tag-5"}, {"name", "紧急"}, {"color", "#C62828"},
                                  {"created_at", 1741327509000}, {"updated_at", 1741327509000}});
  reply("Task.SetTags", json::object());
  // Tags and emojis are saved by separate calls, so one can be taken and the other refused. The
  // state must then follow the core in each: the new tag stays, the emoji goes back to "🔥".
  replyError("Task.SetEmojis", "写入失败", "DB_ERROR");
  (void)await(s->saveMarks({tag}, {"✅"}));
  ASSERT_EQ(s->tags().size(), 1u);
  EXPECT_EQ(s->tags()[0].uuid(), "tag-5");
  EXPECT_EQ(s->emojis(), (std::vector<std::string>{"🔥"}));
  EXPECT_EQ(s->notices().back(), "保存失败: 写入失败");
  // A refused emoji was not used, so it must not count as used.
  EXPECT_EQ(calls("Task.RecordEmojiUsage"), 0);
  // The closing commit sees the tag the core took.
  EXPECT_EQ(s->netNewTags().size(), 1u);
}

TEST_F(EditTaskFault, ARepairWithoutARequiredDueMovesOnlyTheStart) {
  const QDateTime start(QDate(2025, 3, 7), QTime(0, 0));
  const QDateTime due(QDate(2025, 3, 20), QTime(0, 0));
  const QDateTime required(QDate(2025, 3, 10), QTime(0, 0));
  // The conflict is checked while the screen starts, so this comes before open. The reply names a
  // required start but no required due date. Its times are in seconds, while the task's own dates
  // below are in milliseconds.
  reply("Task.CheckStartDateConflict",
        {{"has_conflict", true},
         {"required_start", required.toSecsSinceEpoch()},
         {"blockers", {{{"task_uuid", "b-1"}, {"display_id", 3}, {"title", "前置"}, {"due_date", 1741564800}}}}});
  auto s = open(json{{"start_date", start.toMSecsSinceEpoch()}, {"due_date", due.toMSecsSinceEpoch()}});
  ASSERT_TRUE(s->conflict() && s->conflict()->hasConflict);
  ASSERT_TRUE(s->conflict()->requiredStart);
  reply("Task.Update", taskReply());
  (void)await(s->repairStartConflict());
  // The start moves from 7 March to the required 10 March, and the due date stays at 20 March.
  EXPECT_EQ(s->startDate()->date(), required.date());
  EXPECT_EQ(s->dueDate()->date(), due.date());
  const json body = sent("Task.Update");
  EXPECT_FALSE(body.contains("due_date")) << "the due date the repair leaves alone is not written back";
  EXPECT_NE(body["start_date"], start.toMSecsSinceEpoch());
}

TEST_F(EditTaskFault, AFailedExportStillGivesTheAssistantTitleDescriptionAndNumber) {
  auto s = open();
  s->description().setValue("细节", 2);
  // With the export refused, the request has to be built from what the screen itself holds. The
  // assistant's refusal then ends the action, so the test can look at the request alone.
  replyError("Export.TaskExportSingleLineJSON", "导出失败");
  replyError("AI.GenerateBranchName", "模型不可用");
  (void)await(s->generateBranchName());
  const json params = sent("AI.GenerateBranchName");
  ASSERT_TRUE(params.is_object());
  // The task travels as JSON text inside the parameters. It is parsed before comparing, so the
  // order of its keys does not matter.
  EXPECT_EQ(json::parse(params.value("task_json", "{}")),
            (json{{"title", "原标题"}, {"description", "细节"}, {"displayId", 0}}));
  EXPECT_TRUE(s->notices().back().startsWith("生成失败: "));
  EXPECT_EQ(calls("Task.AddComment"), 0);
}

// The branch name lands as two comments, the model line first; a refused first comment stops there.
struct BranchCase {
  const char* name;
  bool commentsWritten;
  // The comments that were attempted, in order. A refused one is listed too, because the core
  // recorded the call before turning it down.
  std::vector<std::string> contents;
  const char* notice;
  int reloads;
};

class BranchNameComments : public EditTaskFault, public ::testing::WithParamInterface<BranchCase> {};

TEST_P(BranchNameComments, FollowTheModelLineThenTheBareName) {
  const BranchCase& c = GetParam();
  auto s = open();
  // An asynchronous method: dispatched, then its result arrives as an event.
  const std::string inner = json{{"data", {{"branch", "feat/login-retry"}, {"model", "deepseek-flash"}}}}.dump();
  // The reply only says the request was dispatched; the branch name comes in the event. Both carry
  // the same request_id, which ties the result to this request.
  script("AI.GenerateBranchName",
         {{"reply", {{"data", {{"request_id", "$trace"}, {"status", "dispatched"}}}}},
          {"events", json::array({{{"type", "rpc_async_result"}, {"payload", {{"request_id", "$trace"}, {"data", inner}}}}})}});
  if (c.commentsWritten) {
    reply("Task.AddComment", {{"id", "c-1"}, {"task_uuid", "t-1"}, {"content", "x"},
                              {"created_at", 1741327509000}, {"updated_at", 1741327509000}});
  } else {
    replyError("Task.AddComment", "只读", "READONLY");
  }
  int reloads = 0;
  // Connected before the action starts, so that a reload signalled during it is counted.
  QObject::connect(s.get(), &EditTaskState::commentsReload, [&reloads] { ++reloads; });
  (void)await(s->generateBranchName());
  std::vector<std::string> contents;
  // The whole journal is read, since both the number and the order of the comments matter. Entries
  // for other calls are skipped.
  for (const auto& e : testing::fakeCoreJournal()) {
    if (e["call"] == "RPCCall" && e["method"] == "Task.AddComment") {
      EXPECT_EQ(e["params"].value("task_uuid", ""), "t-1");
      contents.push_back(e["params"].value("content", ""));
    }
  }
  EXPECT_EQ(contents, c.contents);
  ASSERT_FALSE(s->notices().empty());
  EXPECT_EQ(s->notices().back(), QString::fromUtf8(c.notice));
  EXPECT_EQ(reloads, c.reloads);
}

// When both comments are written, the page is told to reload once. When the model line is refused,
// the bare name is never sent and there is nothing new to reload.
INSTANTIATE_TEST_SUITE_P(
    EditTaskFault, BranchNameComments,
    ::testing::Values(BranchCase{"Written", true, {"AI 推荐的分支名称（deepseek-flash）", "feat/login-retry"},
                                 "分支名称已生成", 1},
                      BranchCase{"FirstRefused", false, {"AI 推荐的分支名称（deepseek-flash）"}, "评论写入失败", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditTaskFault, AFailedDateOrLockSaveShowsItsPrefix) {
  auto s = open(json{{"start_date", 1741305600000}, {"due_date", 1741392000000}});
  replyError("Task.SetDateLock", "只读", "READONLY");
  (void)await(s->toggleDateLock());
  // A refused lock returns to its old value, while the refused dates further down stay as picked.
  EXPECT_EQ(s->dateLock(), 0);
  EXPECT_EQ(s->notices().back(), "日期锁设置失败: 只读");
  replyError("Task.Update", "只读", "READONLY");
  const QDateTime later(QDate(2025, 4, 1), QTime(0, 0));
  (void)await(s->pickDates(later, later));
  EXPECT_EQ(s->notices().back(), "日期保存失败: 只读");
  EXPECT_EQ(s->startDate()->date(), later.date());
  // A refused clear is a failed save too; the emptied start stays as picked.
  (void)await(s->pickDates(std::nullopt, later));
  EXPECT_EQ(s->notices().back(), "日期保存失败: 只读");
  EXPECT_FALSE(s->startDate());
  (void)await(s->toggleStar());
  EXPECT_EQ(s->notices().back(), "Star 切换失败: 只读");
  EXPECT_FALSE(s->star());
}

struct RangeCase {
  std::optional<QDate> start;
  std::optional<QDate> due;
  const char* text;
};

class DateRangeText : public ::testing::TestWithParam<RangeCase> {};

TEST_P(DateRangeText, WritesTheRangeAsTheRowShowsIt) {
  // The start is put at 9:00 and the due date at 18:00, so a range within one day has two
  // different times and still has to read as a single date.
  auto at = [](std::optional<QDate> d, int h) {
    return d ? std::optional(QDateTime(*d, QTime(h, 0))) : std::nullopt;
  };
  EXPECT_EQ(EditTaskState::dateRangeText(at(GetParam().start, 9), at(GetParam().due, 18)),
            QString::fromUtf8(GetParam().text));
}

// A single known end is written alone, without "~". The reversed range, from the 9th to the 7th,
// gives the warning instead of the dates.
INSTANTIATE_TEST_SUITE_P(
    Cases, DateRangeText,
    ::testing::Values(RangeCase{std::nullopt, std::nullopt, "未设置"},
                      RangeCase{QDate(2025, 3, 7), QDate(2025, 3, 7), "2025.03.07"},
                      RangeCase{QDate(2025, 3, 7), std::nullopt, "2025.03.07"},
                      RangeCase{std::nullopt, QDate(2025, 3, 9), "2025.03.09"},
                      RangeCase{QDate(2025, 3, 7), QDate(2025, 3, 9), "2025.03.07 ~ 2025.03.09"},
                      RangeCase{QDate(2025, 3, 9), QDate(2025, 3, 7), "⚠️ 截止 < 开始"}));

struct StepCase {
  double from;
  bool plus;
  double to;
};

class PointSteps : public EditTaskFault, public ::testing::WithParamInterface<StepCase> {};

TEST_P(PointSteps, MoveFromTheNearestStep) {
  auto s = open(json{{"points", GetParam().from}});
  reply("Task.Update", taskReply());
  if (GetParam().plus) {
    s->incrementPoints();
  } else {
    s->decrementPoints();
  }
  // A value between steps first goes to its nearest step and moves from there: 12.0 counts as
  // 10.0, so minus gives 9.5. 0.75 lies midway and counts as 0.5, so plus gives 1.0 and minus
  // gives 0.4. At the ends, 0.0 and 10.0 stay where they are.
  EXPECT_DOUBLE_EQ(s->points(), GetParam().to);
  // Nothing moved, nothing to send.
  EXPECT_EQ(s->pointsSavePending(), GetParam().from != GetParam().to);
}

INSTANTIATE_TEST_SUITE_P(Cases, PointSteps,
                         ::testing::Values(StepCase{0.5, true, 1.0}, StepCase{1.0, false, 0.5},
                                           StepCase{10.0, true, 10.0}, StepCase{0.0, false, 0.0},
                                           StepCase{0.75, true, 1.0}, StepCase{0.75, false, 0.4},
                                           StepCase{12.0, false, 9.5}, StepCase{0.0, true, 0.1}));

TEST(EditTaskColors, AnUnreadableColourIsTheDefaultBlue) {
  EXPECT_EQ(EditTaskState::parseHexColor("#4CAF50"), QColor(0x4C, 0xAF, 0x50));
  // The "#" may be missing, and eight digits are accepted too: a leading FF gives the same opaque
  // colour as the six digits alone.
  EXPECT_EQ(EditTaskState::parseHexColor("FF4CAF50"), QColor(0x4C, 0xAF, 0x50));
  // "+12345" has the right length and would pass a number parser that allows a sign, so each
  // character has to be a hex digit. "#12G456" fails on its "G".
  for (const char* bad : {"", "#", "蓝色", "+12345", "#12G456"}) {
    EXPECT_EQ(EditTaskState::parseHexColor(bad), QColor(0x19, 0x76, 0xD2)) << bad;
  }
}

}  // namespace vostrel::app::edit_task_fault_test
