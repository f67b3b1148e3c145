// The comment section, the quick comment bar and the change-log section on the real core; the
// change lines' pieces as a table.
#include <QLabel>
#include <QPushButton>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include "app/editor/mention_text.h"
#include "app/models/history.h"
#include "app/widgets/mention/mention_spans.h"
#include "app/widgets/sections/change_log_section.h"
#include "app/widgets/sections/comment_section.h"
#include "tests/app/task_detail/detail_fixture.h"

namespace vostrel::app::detail_test {

// Checks comments and change logs mostly against the real core that DetailFixture supplies,
// replacing single CommentApi functions or the log loader where a failure or a held reply is
// needed. A test makes a task, builds a state object or the widget around it, lets the load or
// send finish through settle or waitUntil, and then reads the state, the labels or the calls
// ViewsCore recorded. Recorded calls add up, so a test that counts them has to mind what its own
// setup sent. The later tests cover the functions that split field changes and stored mention text
// into pieces, and then the view that lays those pieces out and reports taps.
class SectionsTest : public DetailFixture {
 protected:
  // The state comes back with nothing loaded, so a test settles loadComments itself. Both hooks
  // capture the fixture: notices land in its list, and a delete question is answered at once with
  // the value confirmAnswer has when the question is asked, not when the state was built.
  std::unique_ptr<CommentSectionState> section(const Task& task) {
    auto s = std::make_unique<CommentSectionState>(CommentApi::of(history), "task", task.uuid(),
                                                   NavControls::taskDetailSendComment);
    s->notice = [this](const Notice& n) { notices.push_back(n); };
    s->confirmDelete = [this] { return Future<bool>::done(confirmAnswer); };
    return s;
  }
  void type(MentionEditingController& c, const QString& text) { c.loadStorage(text); }
  bool confirmAnswer = true;
};

TEST_F(SectionsTest, ABlankSendRecordsTheTapOnlyAndANewCommentIsNumberOne) {
  const Task a = made("评论任务");
  auto s = section(a);
  settle(s->loadComments());
  type(s->input(), "  \n ");
  settle(s->send());
  // Spaces and a line break count as blank, so no request may go out. This has to be checked
  // before the real sends below, which add to the same record.
  EXPECT_TRUE(ViewsCore::sent("Comment.Add").empty());
  type(s->input(), "第一条");
  settle(s->send());
  type(s->input(), "第二条");
  settle(s->send());
  ASSERT_EQ(s->commentCount(), 2);
  // The newest comment comes first: after sending "第一条" and then "第二条", index 0 holds the second
  // one.
  EXPECT_EQ((*s->comments())[0].content, "第二条");
  EXPECT_EQ(s->headerText(), "评论 (2)");
  // A successful send empties the input; otherwise the next send would repeat the text.
  EXPECT_TRUE(s->input().toStorageText().isEmpty());
}

TEST_F(SectionsTest, EditsKeepTheirOwnControllersAndTheBadgeCountsTheCoresEdits) {
  const Task a = made("编辑评论");
  auto s = section(a);
  settle(s->loadComments());
  type(s->input(), "甲");
  settle(s->send());
  type(s->input(), "乙");
  settle(s->send());
  // The names follow list position, not writing order. With the newest in front, first is the id
  // of "乙" and second the id of "甲". Ids are kept rather than indexes because the list may be
  // replaced after a save.
  const std::string first = (*s->comments())[0].id;
  const std::string second = (*s->comments())[1].id;
  s->startEdit(first);
  s->startEdit(second);
  // Two comments can be open for editing together, each with its own controller, so typing into
  // one leaves the other's text alone.
  ASSERT_NE(s->editController(first), s->editController(second));
  EXPECT_EQ(s->editingIds().size(), 2u);
  type(*s->editController(first), "   ");
  settle(s->saveEdit(first));
  EXPECT_TRUE(s->editingIds().contains(first)) << "a cleared edit saves nothing";
  type(*s->editController(first), "乙改一");
  settle(s->saveEdit(first));
  // A successful save closes the edit, so it is opened again and its controller fetched anew
  // before the next text is typed.
  s->startEdit(first);
  type(*s->editController(first), "乙改二");
  settle(s->saveEdit(first));
  // Three saves were asked for, but the blank one changed nothing, so the count is 2.
  EXPECT_EQ((*s->comments())[0].editCount, 2);
  EXPECT_EQ((*s->comments())[0].content, "乙改二");
  // The save of one comment must not close the other: second was opened and never saved, so it is
  // the one id left.
  EXPECT_EQ(s->editingIds(), std::set<std::string>{second});
}

// With hideInput the row is hidden while the state behind it still works, which is why the test
// can type and send through w.state(). The status label has to follow the list both ways: shown
// when empty, hidden with one comment, shown again after the delete.
TEST_F(SectionsTest, DeletingTheLastCommentLeavesTheEmptyTextAndHideInputHidesOnlyTheRow) {
  const Task a = made("删评论");
  TaskCommentSection::Options o;
  o.entityType = "task";
  o.entityUuid = a.uuid();
  o.sendControl = NavControls::taskDetailSendComment;
  o.hideInput = true;
  int changed = 0;
  o.onChanged = [&] { ++changed; };
  TaskCommentSection w(o, CommentApi::of(history));
  // Answers the question with a finished "yes", so deleteComment goes ahead without waiting for
  // anyone to press a button.
  w.state().confirmDelete = [] { return Future<bool>::done(true); };
  // The widget starts its own load when built. Waiting for it keeps the empty text and the count
  // of changes from depending on timing.
  ASSERT_TRUE(waitUntil([&] { return w.state().loaded(); }));
  auto* input = w.findChild<QWidget*>("commentInputRow");
  auto* status = w.findChild<QLabel*>("commentStatus");
  EXPECT_TRUE(input->isHidden());
  EXPECT_EQ(status->text(), "暂无评论");
  type(w.state().input(), "将被删");
  settle(w.state().send());
  EXPECT_TRUE(status->isHidden());
  settle(w.state().deleteComment((*w.state().comments())[0].id));
  EXPECT_EQ(w.state().headerText(), "评论 (0)");
  EXPECT_FALSE(status->isHidden());
  EXPECT_EQ(status->text(), "暂无评论");
  EXPECT_EQ(changed, 3) << "after the load, the add and the delete";
}

TEST_F(SectionsTest, AFailedLoadShowsLoadFailedWithoutTheInput) {
  CommentApi api = CommentApi::of(history);
  // The failure is already complete when it is returned, so the error is on show as soon as the
  // constructor ends and the test needs no wait. The entity "x" need not exist, because this
  // function ignores its arguments.
  api.list = [](const std::string&, const std::string&) {
    return Future<std::vector<TaskComment>>::done(fail(CoreError::plain("坏了")));
  };
  TaskCommentSection::Options o;
  o.entityType = "task";
  o.entityUuid = "x";
  TaskCommentSection w(o, api);
  EXPECT_TRUE(w.findChild<QLabel*>("commentError")->text().startsWith("加载失败："));
  EXPECT_FALSE(w.findChild<QLabel*>("commentStatus")->isVisibleTo(&w));
  EXPECT_TRUE(w.findChild<QWidget*>("commentInputRow")->isHidden());
}

TEST_F(SectionsTest, AFailedLoadSaysWhyInPlainWordsAndRetries) {
  int calls = 0;
  CommentApi api = CommentApi::of(history);
  // Only the first call fails; later ones give an empty list. The counter shows that the button
  // really asks again instead of merely hiding the error.
  api.list = [&calls](const std::string&, const std::string&) {
    ++calls;
    if (calls == 1) {
      return Future<std::vector<TaskComment>>::done(
          fail(CoreError::rpc("Task.Comments: dial tcp 10.0.0.7:443: i/o timeout", "RPC_ERROR")));
    }
    return Future<std::vector<TaskComment>>::done(std::vector<TaskComment>{});
  };
  TaskCommentSection::Options o;
  o.entityType = "task";
  o.entityUuid = "x";
  TaskCommentSection w(o, api);
  auto* detail = w.findChild<QLabel*>("commentError");
  ASSERT_NE(detail, nullptr);
  EXPECT_TRUE(detail->isVisibleTo(&w));
  EXPECT_FALSE(detail->text().isEmpty());
  // The transport's wording and the error code are for logs. Neither the "dial tcp" part of the
  // message nor the "RPC_" prefix of the code may reach the label.
  EXPECT_FALSE(detail->text().contains("dial tcp")) << detail->text().toStdString();
  EXPECT_FALSE(detail->text().contains("RPC_"));
  auto* retry = w.findChild<QPushButton*>("commentRetry");
  ASSERT_NE(retry, nullptr);
  EXPECT_TRUE(retry->isVisibleTo(&w));
  retry->click();
  // Both answers are finished futures, so the whole reload runs inside click(). The page then
  // changes from error and button to the empty text and the input row.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(w.findChild<QLabel*>("commentStatus")->text(), "暂无评论");
  EXPECT_FALSE(detail->isVisibleTo(&w));
  EXPECT_FALSE(retry->isVisibleTo(&w));
  EXPECT_FALSE(w.findChild<QWidget*>("commentInputRow")->isHidden());
}

TEST_F(SectionsTest, QuickBarSendsNoBlanksIgnoresASecondClickAndCallsOnSentOnce) {
  const Task a = made("快速评论");
  int sent = 0;
  CommentApi api = CommentApi::of(history);
  // The reply is held back so that the first send is still in flight when the second one arrives.
  auto held = std::make_shared<Promise<TaskComment>>();
  int calls = 0;
  // Expects the trimmed text: " 快评 " typed below must arrive as "快评".
  api.addToTask = [&, held](const std::string& uuid, const std::string& content) {
    ++calls;
    EXPECT_EQ(uuid, a.uuid());
    EXPECT_EQ(content, "快评");
    return held->future();
  };
  QuickCommentState q(api, a.uuid(), [&] { ++sent; });
  q.input().loadStorage("   ");
  settle(q.send());
  EXPECT_EQ(calls, 0);
  q.input().loadStorage(" 快评 ");
  auto first = q.send();
  // Made while the first send waits for its reply, so it must start no request. Its future still
  // has to complete, or the settle on it further down would not return.
  auto second = q.send();
  EXPECT_TRUE(q.sending());
  // Has to come before both settles, since the first send cannot finish without this reply. One
  // request and one onSent are then expected for the two calls.
  held->resolve(TaskComment{});
  settle(first);
  settle(second);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(sent, 1);
  EXPECT_TRUE(q.input().toStorageText().isEmpty());
  EXPECT_FALSE(q.sending());
}

TEST_F(SectionsTest, QuickBarGoesToTheTaskModuleOnTheRealCore) {
  const Task a = made("真快评");
  int sent = 0;
  QuickCommentState q(CommentApi::of(history), a.uuid(), [&] { ++sent; });
  q.input().loadStorage("真的");
  settle(q.send());
  // The bar's comment travels as Task.AddComment, exactly once, and onSent runs after the core has
  // taken it.
  EXPECT_EQ(ViewsCore::sent("Task.AddComment").size(), 1u);
  EXPECT_EQ(sent, 1);
}

// ---- Change log -------------------------------------------------------------------------------

FieldChange change(const char* field, std::optional<std::string> oldV, std::optional<std::string> newV,
                   std::optional<std::vector<Segment>> newSegs = std::nullopt) {
  FieldChange c;
  c.field = field;
  c.oldValue = std::move(oldV);
  c.newValue = std::move(newV);
  // Without segments the line is built by reading the new value's stored text; with them, the
  // segments supply the pieces. An absent value is also kept apart from an empty string, as the
  // cases below need both.
  c.newSegments = std::move(newSegs);
  return c;
}

// An id of 0 means the task has no number, so the piece reads "引用甲" with no "#", while id 7 gives
// "#7 乙". Without a uuid the piece keeps its text but cannot be opened.
Segment taskRef(std::optional<std::string> uuid, std::int64_t id, const char* title) {
  Segment s;
  s.type = "task_ref";
  s.taskUuid = std::move(uuid);
  s.displayId = id;
  s.title = title;
  return s;
}

TEST_F(SectionsTest, ChangeLinesAsPieces) {
  using K = ChangeLinePiece::Kind;
  using P = ChangeLinePiece;
  struct Case {
    const char* name;
    FieldChange change;
    std::vector<P> pieces;
    QString text;
  };
  // Each case pins both forms of one change. An unknown field shows its raw name, and an empty old
  // value counts as none, so "标题: 新" has no arrow. Where segments exist the two forms differ: the
  // pieces come from the segments, but the text keeps the new value, hence "描述: x". Stored links
  // are split only in the pieces; the text leaves them as written. The last flag is true just for
  // a task reference that has a uuid.
  const std::vector<Case> cases{
      {"field without a label", change("weird_field", "a", "b"),
       {{K::text, "weird_field: ", {}, false}, {K::text, "a", {}, false}, {K::text, " → ", {}, false},
        {K::text, "b", {}, false}},
       "weird_field: a → b"},
      {"deleted", change("deleted", "旧任务", std::nullopt), {{K::text, "已删除:旧任务", {}, false}}, "已删除:旧任务"},
      {"empty old value", change("title", "", "新"), {{K::text, "标题: ", {}, false}, {K::text, "新", {}, false}},
       "标题: 新"},
      {"_action without new value", change("_action", std::nullopt, std::nullopt), {{K::text, "操作: ", {}, false}},
       "操作: "},
      {"task ref without a number", change("description", std::nullopt, "x", std::vector{taskRef("u1", 0, "引用甲")}),
       {{K::text, "描述: ", {}, false}, {K::taskRef, "引用甲", "u1", true}}, "描述: x"},
      {"task ref without uuid", change("description", std::nullopt, "x", std::vector{taskRef(std::nullopt, 7, "乙")}),
       {{K::text, "描述: ", {}, false}, {K::taskRef, "#7 乙", "", false}}, "描述: x"},
      {"stored links without segments", change("description", std::nullopt, "见 [丙](task:u3) 和 [Ann](mention:m1)"),
       {{K::text, "描述: ", {}, false}, {K::text, "见 ", {}, false}, {K::taskRef, "丙", "u3", true},
        {K::text, " 和 ", {}, false}, {K::member, "@Ann", "m1", false}},
       "描述: 见 [丙](task:u3) 和 [Ann](mention:m1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(changeLogLinePieces(c.change), c.pieces);
    EXPECT_EQ(changeLogLineText(c.change), c.text);
  }
  EXPECT_EQ(platformBadgeText("mac"), "Mac");
  EXPECT_EQ(platformBadgeText("cli"), "CLI");
  EXPECT_EQ(platformBadgeText("linux"), "");
  // A platform without a badge must leave no empty brackets in the copied text. The list of
  // changes is empty, so a bracket could not come from a change either.
  TaskChangeLog entry = TaskChangeLog::fromJson(nlohmann::json{{"id", "1"}, {"platform", "linux"}, {"created_at", 1741327509000}, {"changes", nlohmann::json::array()}});
  EXPECT_EQ(entry.toCopyText().find('['), std::string::npos);
}

// An operation's line is marked with a line bolt in the line's grey: nothing in it has a colour of its
// own, as a colour emoji's yellow would.
TEST_F(SectionsTest, AnActionLineIsMarkedInGreyOnly) {
  std::unique_ptr<QWidget> line(
      TaskChangeLogSection::buildChangeLine(change("_action", std::nullopt, "复制任务摘要"), {}, {}, nullptr));
  line->resize(line->sizeHint());
  line->show();
  QCoreApplication::processEvents();
  QImage image(line->size(), QImage::Format_ARGB32);
  // A new QImage holds undefined pixels, so it is filled before the line is drawn over it.
  image.fill(Qt::white);
  line->render(&image);
  // This corner stands for the background, so nothing of the line may be drawn at that point.
  const QRgb background = image.pixel(1, 1);
  int marked = 0;
  int coloured = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Grey has nearly equal channels, so the gap between the largest and the smallest is near 0,
      // while a yellow such as (255, 200, 0) has a gap of 255. The tolerance of 12 lets a slightly
      // tinted grey such as (120, 120, 125), with a gap of 5, pass.
      if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 12) ++coloured;
      // The mark stands before the text, within the first 24 pixels.
      if (x < 24 && image.pixel(x, y) != background) ++marked;
    }
  }
  EXPECT_EQ(coloured, 0);
  // The colour count alone would also be 0 for a line with no mark at all, so the mark's own
  // pixels are counted too.
  EXPECT_GT(marked, 20) << "the line has no mark";
}

TEST_F(SectionsTest, ChangeLogLoadsClosedAndOpeningDoesNotReload) {
  const Task a = made("变更任务");
  ViewsCore::value(tasks.updateTaskTitle(TraceContext::create(), a.uuid(), "变更后"));
  // Drops the calls made while setting up, so the counts below belong to the section alone.
  ViewsCore::clearSent();
  TaskChangeLogSection::Options o;
  o.entityType = "task";
  o.entityUuid = a.uuid();
  TaskChangeLogSection w(o, changeLogLoaderOf(history));
  ASSERT_TRUE(waitUntil([&] { return !w.state().loading(); }));
  EXPECT_FALSE(w.state().expanded());
  // Only a lower bound: how many entries the core writes for a new and renamed task is not this
  // test's concern, so the header is compared with the actual count.
  EXPECT_GE(w.state().entryCount(), 1);
  EXPECT_EQ(w.state().headerText(), QStringLiteral("变更记录 (%1)").arg(w.state().entryCount()));
  EXPECT_EQ(ViewsCore::sent("ChangeLog.List").size(), 1u);
  // Starting closed, three toggles open, close and open again. The section ends open, so its
  // entries can be found, and a reload on any opening would show as a second list call.
  w.state().toggle();
  w.state().toggle();
  w.state().toggle();
  EXPECT_EQ(ViewsCore::sent("ChangeLog.List").size(), 1u);
  EXPECT_FALSE(w.findChildren<QWidget*>("changeLogEntry").isEmpty());
  EXPECT_TRUE(logged("[ChangeLog] load type=task entity=" + a.uuid()));
}

// Stored mentions become spans: text around the tokens, a pill per task, "@" and the name in the
// member's colour per teammate; a tap reports the uuid only where a callback is given.
// An entry of a long description holds its text twice: the section keeps the loader's list itself.
TEST(ChangeLogStateTest, TheLoadedListIsTheLoadersOwnNotACopy) {
  // Two default entries are enough, because the test compares the pointers: a copy with equal
  // contents would fail.
  auto given = std::make_shared<const std::vector<TaskChangeLog>>(std::vector<TaskChangeLog>(2));
  ChangeLogSectionState s([given](const std::string&, const std::string&) { return Future<SharedChangeLogs>::done(given); },
                          "task", "t");
  (void)s.loadLogs();
  EXPECT_EQ(s.logs().get(), given.get());
  EXPECT_EQ(s.entryCount(), 2);
}

TEST(MentionSpans, SplitStoredTextIntoTextPillsAndNames) {
  using K = InlineSpan::Kind;
  // The colour depends on the member's id, so the expected value is asked of the same style
  // function instead of being written out.
  const QColor m1 = memberPillStyle("m1").foreground().color();
  // Never called here: only whether a callback is given matters, as that sets a span's tappable
  // flag.
  auto taskTap = [](const std::string&) {};
  struct Case {
    const char* name;
    QString storage;
    SpanTaps taps;
    std::vector<InlineSpan> spans;
  };
  // A span is tappable only if the callback of its own kind is given, so the second case has a
  // tappable task beside a member that is not. A task without a callback still keeps its uuid and
  // colour. Parentheses inside the brackets belong to the name and do not end the token, and empty
  // text gives no spans rather than one empty span.
  const std::vector<Case> cases{
      {"Empty", "", {}, {}},
      {"TextAlone", "只有文字", {}, {{K::text, "只有文字", {}, false, {}, 0}}},
      {"TaskAndMemberWithoutMemberTap",
       "看 [#12 登录](task:t-1) 和 [王小明](mention:m1)。",
       {taskTap, {}},
       {{K::text, "看 ", {}, false, {}, 0},
        {K::taskRef, "#12 登录", "t-1", true, taskRefColor(), 0},
        {K::text, " 和 ", {}, false, {}, 0},
        {K::member, "@王小明", "m1", false, m1, 0},
        {K::text, "。", {}, false, {}, 0}}},
      {"ParenthesesInAName", "[王(小)明](mention:m1)", {{}, taskTap}, {{K::member, "@王(小)明", "m1", true, m1, 0}}},
      {"TaskWithoutTap", "[#3 周报](task:t-3)", {}, {{K::taskRef, "#3 周报", "t-3", false, taskRefColor(), 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mentionRichTextSpans(c.storage, c.taps), c.spans);
  }
}

// Laid out as plain text: wrapping keeps every character, and only a pill's own box reports a tap.
TEST(MentionSpans, TheViewWrapsAndReportsATapOnAPillOnly) {
  std::vector<std::string> tapped;
  SpanTaps taps;
  taps.onTask = [&](const std::string& uuid) { tapped.push_back(uuid); };
  // The tags in the text are there to show that markup is not interpreted: "<b>" must come out as
  // those three characters.
  const QString storage = QStringLiteral("请先看 [#12 登录重试](task:t-12) 再处理 <b>粗体</b> 这一段比较长的说明文字");
  InlineSpansView view(mentionRichTextSpans(storage, taps), taps);
  EXPECT_EQ(view.plainText(), mentionToPlainText(storage));
  EXPECT_GT(view.heightForWidth(80), view.heightForWidth(2000));
  // Wide enough to keep the pill on one line. A span broken across lines would have more than one
  // rectangle, and the test needs a single one to click.
  view.resize(2000, view.heightForWidth(2000));
  const std::vector<QRect> pill = view.spanRects(1);
  ASSERT_EQ(pill.size(), 1u);
  // Span 0 is the plain text before the pill. It is clicked first, while the list is still empty,
  // so a tap reported from there could not be mistaken for the pill's.
  QTest::mouseClick(&view, Qt::LeftButton, {}, view.spanRects(0).front().center());
  EXPECT_TRUE(tapped.empty());
  QTest::mouseClick(&view, Qt::LeftButton, {}, pill.front().center());
  EXPECT_EQ(tapped, (std::vector<std::string>{"t-12"}));
}

// A comment's reference is a pill that opens the task; the section keeps the text as stored.
TEST_F(SectionsTest, ACommentsTaskReferenceOpensTheTask) {
  const Task a = made("评论引用");
  const Task b = made("被引用");
  // The number and title in the brackets are only the shown text. The tap must report the uuid
  // after "task:", so the 7 need not be the task's real number.
  const std::string stored = "见 [#7 被引用](task:" + b.uuid() + ")";
  ViewsCore::value(history.addTaskComment(TraceContext::create(), a.uuid(), stored));
  std::vector<std::string> opened;
  TaskCommentSection::Options o;
  o.entityType = "task";
  o.entityUuid = a.uuid();
  o.onOpenTask = [&](const std::string& uuid) { opened.push_back(uuid); };
  TaskCommentSection w(o, CommentApi::of(history));
  // Rectangles exist only in a laid-out view, so the widget gets a size and is shown, and after
  // the toggle the events are processed before the comment's text is looked up.
  w.resize(480, 600);
  w.show();
  ASSERT_TRUE(waitUntil([&] { return w.state().loaded() && !w.state().loading(); }));
  w.state().toggle();
  QCoreApplication::processEvents();
  auto* text = w.findChild<InlineSpansView*>("commentText");
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->spans().size(), 2u);
  EXPECT_EQ(text->spans()[1].kind, InlineSpan::Kind::taskRef);
  const auto rects = text->spanRects(1);
  ASSERT_FALSE(rects.empty());
  QTest::mouseClick(text, Qt::LeftButton, {}, rects.front().center());
  EXPECT_EQ(opened, (std::vector<std::string>{b.uuid()}));
}

}  // namespace vostrel::app::detail_test
