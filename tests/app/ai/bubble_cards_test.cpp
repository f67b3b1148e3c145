// Which card a message gets, what the bubble and the cards show, and what their buttons reach.
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <nlohmann/json.hpp>

#include "app/screens/ai/action_cards.h"
#include "app/screens/ai/inline_chat_panel.h"
#include "app/screens/ai/message_bubble.h"
#include "app/screens/ai/message_list.h"
#include "app/widgets/parent_child_card.h"
#include "tests/app/ai/chat_fixture.h"
#include "tests/app/support/app_style_scope.h"

namespace vostrel::app::ai_test {
namespace {

// Builds one proposed action the way a message stores it, with its params as JSON text.
ChatAction act(const std::string& type, nlohmann::json params = nlohmann::json::object(), bool confirmed = false,
               std::string description = "") {
  ChatAction a;
  a.type = type;
  // A `{}` passed for params becomes a JSON null, not an empty object; this turns it into "{}" so
  // that the stored text is always an object.
  a.paramsText = params.is_object() ? params.dump() : "{}";
  a.confirmed = confirmed;
  a.description = std::move(description);
  return a;
}

// The base message the tests vary. Its fixed id is the "m1" that the callback expectations such as
// "exec:m1" look for.
ChatMessage answer(std::vector<ChatAction> actions) {
  ChatMessage m;
  m.id = "m1";
  m.role = "assistant";
  m.content = "好";
  m.actions = std::move(actions);
  m.createdAt = QDateTime(QDate(2026, 3, 7), QTime(9, 5, 2));
  return m;
}

TEST(CardPlanTable, TheFirstRuleThatHoldsPicksTheCard) {
  const auto create = [](const char* t, bool parentIndex = false) {
    nlohmann::json p{{"title", t}};
    // Points at the first action of the message, the one meant as the parent.
    if (parentIndex) p["parent_index"] = 0;
    return act("create_task", p);
  };
  struct Case {
    const char* name;
    ChatMessage message;
    CardKind kind;
    // How many actions the card takes up, which can be fewer than the message has.
    std::size_t shown;
    // Compared for single cards only.
    bool showStep = true;
  };
  // Three actions, so without the multi-step flag more than one would be shown. The flag cuts the
  // card down to the first, and the step numbers come from the message, not from the number of
  // actions.
  ChatMessage multi = answer({act("move_task"), act("update_task"), act("move_task")});
  multi.isMultiStep = true;
  multi.stepNumber = 2;
  multi.totalSteps = 3;
  ChatMessage suggested = answer({create("甲")});
  suggested.searchEmptySuggestCreate = true;
  ChatMessage user = answer({create("甲")});
  user.role = "user";
  // Many rows sit on either side of a rule. A parent index makes three creates a
  // parent-and-children card but leaves two a batch; an update in first place takes both actions
  // into one card, while the same two with the move in front become a column. Confirmed actions
  // are dropped before the rules apply, so two confirmed moves and one open update give an update
  // card with 1.
  const std::vector<Case> cases{
      {"choice first", answer({act("ask_choice"), create("甲")}), CardKind::choice, 2},
      {"three creates with a parent index", answer({create("父"), create("子1", true), create("子2")}),
       CardKind::parentChild, 3},
      {"three creates without one", answer({create("甲"), create("乙"), create("丙")}), CardKind::batch, 3},
      {"two creates even with a parent index", answer({create("甲"), create("乙", true)}), CardKind::batch, 2},
      {"update first holds both", answer({act("update_task"), act("move_task")}), CardKind::update, 2},
      {"move then update: two singles", answer({act("move_task"), act("update_task")}), CardKind::column, 2},
      {"a run shows its first step only", multi, CardKind::single, 1},
      {"one action", answer({act("move_task")}), CardKind::single, 1},
      {"a suggested creation has no pill", suggested, CardKind::single, 1, false},
      {"confirmed ones leave the card",
       answer({act("move_task", {}, true), act("move_task", {}, true), act("update_task", {})}), CardKind::update, 1},
      {"a user message has none", user, CardKind::none, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CardPlan p = planCards(c.message);
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.shown.size(), c.shown);
    if (c.kind == CardKind::single) {
      EXPECT_EQ(p.showStep, c.showStep);
    }
  }
  // The numbers are carried over although only one of the three actions is shown.
  const CardPlan run = planCards(multi);
  EXPECT_EQ(run.stepNumber, 2);
  EXPECT_EQ(run.totalSteps, 3);
}

TEST(CardPlanTable, StoredStateDisablesTheCard) {
  ChatMessage all = answer({act("move_task", {}, true), act("move_task", {}, true)});
  CardPlan p = planCards(all);
  EXPECT_TRUE(p.flags.disabled);
  EXPECT_EQ(p.shown.size(), 2u);  // every action again, disabled
  ChatMessage skipped = answer({act("move_task")});
  // The card's state is read from the message's metadata and keys it does not know are passed
  // over. Without a card_detail the text falls back to "已跳过".
  skipped.metadataText = R"({"card_state":"skipped","other":1})";
  p = planCards(skipped);
  EXPECT_TRUE(p.flags.disabled && p.flags.skipped);
  EXPECT_EQ(p.flags.detail, "已跳过");
  skipped.metadataText = R"({"card_state":"skipped","card_detail":"已取消"})";
  EXPECT_EQ(planCards(skipped).flags.detail, "已取消");
}

TEST(BubbleTexts, TimesFoldersPointsAndCuts) {
  EXPECT_EQ(formatMessageTimestamp(QDateTime(QDate(2026, 3, 7), QTime(9, 5, 2))), "2026-03-07 09:05:02");
  struct Dir {
    const char* path;
    const char* name;
    const char* dir;
  };
  // The folder is what remains after cutting the name's length off the end, then a closing slash;
  // the name is not compared with the path. So "/tmp/other.md" (13 characters) with "x.md" (4)
  // gives the first 9, "/tmp/othe". When nothing remains, as for a bare "report.txt", the path
  // itself is shown.
  for (const Dir& d : {Dir{"/a/b/report.txt", "report.txt", "/a/b"}, Dir{"report.txt", "report.txt", "report.txt"},
                       Dir{"/a/b//", "x", "/a/b"}, Dir{"/tmp/other.md", "x.md", "/tmp/othe"}}) {
    EXPECT_EQ(parentDir(d.path, d.name), d.dir) << d.path;
  }
  // At least one decimal is written, and a second one is kept when the value has it.
  EXPECT_EQ(pointsText(1.0), "1.0D");
  EXPECT_EQ(pointsText(0.5), "0.5D");
  EXPECT_EQ(pointsText(2.25), "2.25D");
  // The title is the text in the first pair of 「」; later pairs are ignored, and without a pair it
  // is empty.
  EXPECT_EQ(suggestedCreateTitle("没找到，要创建「周报」吗？「别的」"), "周报");
  EXPECT_EQ(suggestedCreateTitle("没有标题"), "");

  const QString fifty(50, QChar(u'字'));
  // The limit counts the text without the dots: 50 characters stay as they are, 60 become 50 plus
  // "...", which makes 53.
  EXPECT_EQ(cutText(fifty, 50), fifty);
  EXPECT_EQ(cutText(QString(60, QChar(u'字')), 50), fifty + "...");
  // A pair that straddles the cut is kept out whole.
  const QString emoji = QString(49, QChar(u'a')) + QString::fromUtf8("😀") + "b";
  EXPECT_EQ(cutText(emoji, 50), QString(49, QChar(u'a')) + "...");
  EXPECT_EQ(cutText(QString(250, QChar(u'x')), 200).size(), 203);
}

TEST(BubbleTexts, ContentIsPlainTextOneParagraphOrANumberedList) {
  // Fills the field that goes with the type: `text` for plain text and `title` for the others,
  // with the file name set as well for a file.
  auto seg = [](const char* type, const char* text, std::optional<int> id = std::nullopt) {
    Segment s;
    s.type = type;
    if (std::string(type) == "text") s.text = text;
    else s.title = text;
    if (id) s.displayId = *id;
    if (std::string(type) == "file") s.fileName = text;
    return s;
  };
  ChatMessage m = answer({});
  m.content = "原文";
  // A file is listed apart from the text. With no other segment left, the text comes from the
  // message's raw content.
  m.segments = {seg("file", "a.txt")};
  BubbleContent c = layoutContent(m);
  EXPECT_EQ(c.files.size(), 1u);
  EXPECT_EQ(c.plain, std::optional<QString>("原文"));

  // A single task reference stays in the running text, giving three pieces in their order.
  m.segments = {seg("text", "看 "), seg("task_ref", "甲", 3), seg("text", " 吧")};
  c = layoutContent(m);
  EXPECT_FALSE(c.plain);
  EXPECT_EQ(c.paragraph.size(), 3u);

  // With two references the layout becomes a list: the texts between them are joined ("和" + "都改")
  // and the references are kept separately.
  m.segments = {seg("task_ref", "甲", 3), seg("text", "和"), seg("task_ref", "乙", 4), seg("text", "都改")};
  c = layoutContent(m);
  EXPECT_EQ(c.listText, std::optional<QString>("和都改"));
  EXPECT_EQ(c.listRefs.size(), 2u);
}

TEST(CardTexts, RowsLinesLabelsAndTheAnalysis) {
  auto rows = actionParamRows(act("create_task", {{"title", "写"}, {"description", std::string(60, 'd')}, {"due_date", "2026-03-05"}}));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].second, QString(50, 'd') + "...");
  EXPECT_EQ(rows[2], (std::pair<QString, QString>{"截止", "2026-03-05"}));
  // Several tasks are shown as a count, not by their ids.
  rows = actionParamRows(act("move_task", {{"task_uuids", {"a", "b", "c"}}, {"parent_task_id", "p-9"}}));
  EXPECT_EQ(rows, (std::vector<std::pair<QString, QString>>{{"移动", "3 个任务"}, {"到", "p-9"}}));
  ChatAction update = act("update_task");
  // Written as raw text because nlohmann::json sorts the keys of an object: act() would dump
  // "points" ahead of "status", and the stored order could not be checked. The task's own uuid
  // gets no row.
  update.paramsText = R"({"task_uuid":"u","status":"done","points":2})";  // the stored order
  rows = actionParamRows(update);
  EXPECT_EQ(rows, (std::vector<std::pair<QString, QString>>{{"status", "done"}, {"points", "2"}}));
  EXPECT_TRUE(actionParamRows(act("delete_task")).empty());
  EXPECT_EQ(actionCardTitle(act("search_tasks", {}, false, "搜索")), "搜索");

  struct Line {
    nlohmann::json params;
    QStringList lines;
  };
  // A description without a mode counts as a replacement. A status with no label of its own is
  // shown as it is, and an empty title gives no line. The lines come in a fixed order (title, due
  // date, status), whatever the order of the params.
  const Line lines[] = {
      {{{"description", "新的"}}, {"描述: [替换] 新的"}},
      {{{"description", "补充"}, {"description_mode", "append"}}, {"描述: [追加] 补充"}},
      {{{"status", "discard"}}, {"状态: discard"}},
      {{{"status", "in_progress"}, {"title", "改名"}, {"due_date", "2026-03-09"}},
       {"标题: 改名", "截止日期: 2026-03-09", "状态: 进行中"}},
      {{{"points", 3}, {"title", ""}}, {"估点: 3"}},
  };
  for (const Line& l : lines) EXPECT_EQ(updateItemLines(act("update_task", l.params)), l.lines) << l.params.dump();
  // 250 characters are cut to 200 and the three dots make 203; the label in front does not count
  // towards the limit.
  EXPECT_EQ(updateItemLines(act("update_task", {{"description", std::string(250, 'x')}}))[0].size(),
            QString("描述: [替换] ").size() + 203);

  // The detail is used only for a skipped card; otherwise it is ignored and the label carries the
  // time when one is known.
  EXPECT_EQ(confirmedLabel(std::nullopt, false, "已跳过"), "✓ 已确认");
  EXPECT_EQ(confirmedLabel(QDateTime(QDate(2026, 3, 7), QTime(9, 5)), false, "x"), "✓ 已确认 03-07 09:05");
  EXPECT_EQ(confirmedLabel(std::nullopt, true, "已取消"), "已取消");

  // Ten lines are the most that show without a toggle. The eleventh brings the toggle, and the
  // folded text is then the first ten lines.
  QStringList ten;
  for (int i = 0; i < 10; ++i) ten << QString::number(i);
  EXPECT_FALSE(analysisHasToggle(ten.join('\n')));
  const QString eleven = ten.join('\n') + "\n10";
  EXPECT_TRUE(analysisHasToggle(eleven));
  EXPECT_EQ(analysisShownText(eleven, false), ten.join('\n'));
  EXPECT_EQ(analysisShownText(eleven, true), eleven);
}

TEST(CardSelection, BatchTicksKeepTheirOrderAndTheCountFollows) {
  // Starts with all four selected, in their own order.
  SelectionOrder s(4);
  EXPECT_TRUE(s.all());
  s.set(0, false);
  EXPECT_FALSE(s.all());
  s.set(0, true);
  // Ticking an item again puts it at the end instead of back in its old place. This order is the
  // one in which a batch is sent.
  EXPECT_EQ(s.order(), (std::vector<int>{1, 2, 3, 0}));
  s.toggleAll();  // all selected: clears
  EXPECT_TRUE(s.order().empty());
  s.toggleAll();
  // Selecting all from empty starts over in the natural order; the earlier order is not
  // remembered.
  EXPECT_EQ(s.order(), (std::vector<int>{0, 1, 2, 3}));
}

class CardWidgets : public ChatFixture {};

TEST_F(CardWidgets, ButtonsReachTheirCallbacksAndAChoiceWritesItsParams) {
  // Every callback writes to one list, so comparing the whole list shows what was reached, in what
  // order, and that nothing else was.
  std::vector<std::string> calls;
  std::vector<std::vector<ChatAction>> executed;
  ChatMessageBubble::Inputs in;
  in.onExecuteActions = [&](const std::string& id, const std::vector<ChatAction>& a) {
    calls.push_back("exec:" + id);
    executed.push_back(a);
    return Future<Unit>::done(app::ok());
  };
  in.onCancelActions = [&](const std::string& id) { calls.push_back("cancel:" + id); };
  in.onSkipStep = [&](const std::string& id) { calls.push_back("skip:" + id); };
  in.onCancelMultiStep = [&] { calls.push_back("cancelRun"); };

  // A batch: untick the first, re-tick it, confirm sends it last.
  in.message = answer({act("create_task", {{"title", "甲"}}), act("create_task", {{"title", "乙"}}),
                       act("create_task", {{"title", "丙"}})});
  ChatMessageBubble batch(in);
  auto* item0 = batch.findChild<QCheckBox*>("batchItem0");
  ASSERT_TRUE(item0);
  item0->click();
  // Lets the card bring its button up to date after the click; the count in its label follows the
  // ticks.
  QApplication::processEvents();
  EXPECT_EQ(batch.findChild<QPushButton*>("cardConfirm")->text(), "确认 (2)");
  // Looked up again instead of through `item0`, since a redraw may have replaced the box.
  batch.findChild<QCheckBox*>("batchItem0")->click();
  QApplication::processEvents();
  batch.findChild<QPushButton*>("cardConfirm")->click();
  ASSERT_EQ(executed.size(), 1u);
  std::vector<std::string> titles;
  for (const ChatAction& a : executed[0]) titles.push_back(a.params().value("title", ""));
  EXPECT_EQ(titles, (std::vector<std::string>{"乙", "丙", "甲"}));
  batch.findChild<QPushButton*>("cardSkip")->click();
  batch.findChild<QPushButton*>("cardCancel")->click();
  // On a batch the cancel button goes to onCancelMultiStep, which takes no message id; the update
  // card further down goes to onCancelActions with one.
  EXPECT_EQ(calls, (std::vector<std::string>{"exec:m1", "skip:m1", "cancelRun"}));

  // A choice: the option's keys go into the action's params.
  calls.clear();
  executed.clear();
  ChatAction ask = act("ask_choice");
  // Only the second option has an action. Picking it copies the index, the label, the action and
  // its params into the params of the ask_choice action itself, which is then executed like any
  // other.
  ask.paramsText = R"({"message":"选一个","choices":[{"label":"A","text":"本周"},)"
                   R"({"label":"B","text":"建一个","action":"create_task","action_params":{"title":"周报"}}]})";
  in.message = answer({ask});
  ChatMessageBubble choice(in);
  auto* b = choice.findChild<QPushButton*>("choiceOption1");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->text(), "B. 建一个");
  b->click();
  ASSERT_EQ(executed.size(), 1u);
  const auto p = executed[0][0].params();
  EXPECT_EQ(p.value("chosen_index", -1), 1);
  EXPECT_EQ(p.value("chosen_label", ""), "B");
  EXPECT_EQ(p.value("chosen_action", ""), "create_task");
  EXPECT_EQ(p["chosen_action_params"].value("title", ""), "周报");
  // One pick settles the question: the other option can no longer be clicked.
  EXPECT_FALSE(choice.findChild<QPushButton*>("choiceOption0")->isEnabled());

  // An update card cancels the message's cards; a disabled card reaches nothing.
  calls.clear();
  in.message = answer({act("update_task", {{"task_uuid", "u"}, {"status", "done"}}, false, "更新任务")});
  ChatMessageBubble update(in);
  EXPECT_EQ(update.findChild<QPushButton*>("cardConfirm")->text(), "确认更新 (1)");
  update.findChild<QPushButton*>("cardCancel")->click();
  // An action that is already confirmed gives a disabled card, and the list of calls still holds
  // only the cancel of the update card above.
  in.message = answer({act("move_task", {}, true)});
  ChatMessageBubble done(in);
  EXPECT_EQ(done.findChild<QPushButton*>("cardConfirm")->text(), "已确认");
  EXPECT_FALSE(done.findChild<QPushButton*>("cardConfirm")->isEnabled());
  EXPECT_EQ(calls, std::vector<std::string>{"cancel:m1"});
}

// A reply past the bound lists 50 actions; the card itself says how many more there were, once,
// whatever card the actions get, and a reply within the bound shows no such line.
TEST_F(CardWidgets, ACardSaysHowManyActionsTheReplyLeftOut) {
  // The number is read back out of the reply's text, so this wording has to match what the parser
  // looks for.
  const std::string sentence = "\n\n另有 10 个任务超出一次最多 50 个的上限，没有列出；确认这些后可以让我继续。";
  EXPECT_EQ(actionsLeftOut("为你准备了 50 个任务，请确认：" + sentence), 10);
  // The sentence is found behind a very long text and with another note after it, so it need not
  // be the end of the reply.
  EXPECT_EQ(actionsLeftOut(std::string(100'000, 'x') + sentence + "\n\n[系统提示：检测到重复操作，已自动终止。]"), 10);
  EXPECT_EQ(actionsLeftOut("请确认以下操作："), 0);
  // A count of zero is treated as nothing left out.
  EXPECT_EQ(actionsLeftOut("另有 0 个任务超出一次最多 50 个的上限"), 0);

  const auto many = [](const std::string& type, bool parentIndex) {
    std::vector<ChatAction> actions;
    for (int i = 0; i < kReplyActionBound; ++i) {
      nlohmann::json p{{"title", "任务" + std::to_string(i)}, {"task_uuid", "u" + std::to_string(i)}};
      // The first action is the parent, and all the others point at its index 0.
      if (parentIndex && i > 0) p["parent_index"] = 0;
      actions.push_back(act(type, p, false, "更新任务"));
    }
    return actions;
  };
  std::vector<ChatAction> mixed;
  // Even indexes are moves, so the first action is one. With an update in front the actions would
  // be gathered into one update card instead of a column.
  for (int i = 0; i < kReplyActionBound; ++i) mixed.push_back(act(i % 2 ? "update_task" : "move_task"));
  struct Case {
    const char* name;
    std::vector<ChatAction> actions;
    CardKind kind;
  };
  const std::vector<Case> cases{
      {"batch", many("create_task", false), CardKind::batch},
      {"parent and children", many("create_task", true), CardKind::parentChild},
      {"updates", many("update_task", false), CardKind::update},
      {"a column of singles", mixed, CardKind::column},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChatMessageBubble::Inputs in;
    in.message = answer(c.actions);
    in.message.content = "为你准备了 50 个任务，请确认：" + sentence;
    ChatMessageBubble bubble(in);
    // Makes sure the row really tests the card it names before the line is looked for.
    ASSERT_EQ(bubble.cardKind(), c.kind);
    // Collects all matches, because one per action in the column would be as wrong as none.
    const auto notes = bubble.findChildren<QLabel*>("cardLeftOut");
    ASSERT_EQ(notes.size(), 1);
    // The card shows only the first half of the sentence; the invitation to continue stays in the
    // reply's text.
    EXPECT_EQ(notes[0]->text(), "另有 10 个任务超出一次最多 50 个的上限，没有列出");
    in.message.content = "为你准备了 50 个任务，请确认：";
    ChatMessageBubble within(in);
    EXPECT_TRUE(within.findChildren<QLabel*>("cardLeftOut").isEmpty());
  }
}

TEST_F(CardWidgets, ASuggestedCreateWithoutAHandlerMakesATaskDueToday) {
  ChatMessageBubble::Inputs in;
  in.message = answer({});
  in.message.content = "没有找到，要创建「买牛奶」吗？";
  // The flag makes the bubble offer a creation although the message has no actions; the title
  // comes from the 「」 in its content.
  in.message.searchEmptySuggestCreate = true;
  in.core = &core();
  ChatMessageBubble b(in);
  ASSERT_TRUE(b.findChild<QPushButton*>("suggestCreate"));
  // Called directly instead of through the button, so that its future can be waited for.
  ASSERT_TRUE(StartedCore::wait(b.suggestCreate()));
  // Searches the running core, so the task must really have been created and not just reported.
  auto found = ok(TaskFacade(core()).searchTasks(TraceContext::create(), "买牛奶"));
  ASSERT_TRUE(found && !found->empty());
  const Task& t = found->front();
  ASSERT_TRUE(t.dueDate() && t.startDate());
  // Converted to local time before taking the date: the same instant can fall on another day in
  // UTC.
  EXPECT_EQ(t.dueDate()->toLocalTime().date(), QDate::currentDate());
  EXPECT_DOUBLE_EQ(t.points(), 0.1);

  // With a handler the bubble only hands the title over.
  std::vector<std::string> handed;
  // The core is still set in the inputs, yet the handler takes precedence and receives the message
  // id and the title.
  in.onSuggestCreate = [&](const std::string& id, const std::string& title) { handed.push_back(id + ":" + title); };
  ChatMessageBubble guided(in);
  ASSERT_TRUE(StartedCore::wait(guided.suggestCreate()));
  EXPECT_EQ(handed, std::vector<std::string>{"m1:买牛奶"});
}

TEST_F(CardWidgets, CardsKeepTheirTicksWhileIdAndKindStay) {
  ChatMessageBubble::Inputs in;
  in.message = answer({act("create_task", {{"title", "甲"}}), act("create_task", {{"title", "乙"}})});
  ChatMessageBubble b(in);
  // Unticks the second of two, so a count of 1 below can only come from the kept selection; a card
  // built anew would say 2.
  b.findChild<QCheckBox*>("batchItem1")->click();
  QApplication::processEvents();
  in.message.content = "改了内容";
  b.setInputs(in);
  QApplication::processEvents();
  EXPECT_EQ(b.findChild<QPushButton*>("cardConfirm")->text(), "确认 (1)");
  // Once its actions are confirmed the card is built anew, disabled.
  for (auto& a : in.message.actions) a.confirmed = true;
  b.setInputs(in);
  QApplication::processEvents();
  EXPECT_EQ(b.findChild<QPushButton*>("cardConfirm")->text(), "已确认");
}

TEST_F(CardWidgets, RepliesAreShownAsPlainText) {
  ChatMessageBubble::Inputs in;
  in.message = answer({});
  in.message.content = "<img src=\"file:///etc/passwd\"><b>粗</b>";
  ChatMessageBubble plain(in);
  auto* label = plain.findChild<QLabel*>("messageContent");
  ASSERT_TRUE(label);
  // QLabel's default format guesses, and would take this text for markup and try to load the
  // image.
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text(), QString::fromStdString(in.message.content));
  // Segments go through our own rich text, escaped.
  Segment text;
  text.type = "text";
  text.text = "<img src=x>";
  Segment ref;
  ref.type = "task_ref";
  ref.title = "<b>t</b>";
  ref.displayId = 5;
  // A task reference is drawn as part of rich text, so the plain format cannot be used here.
  // Instead every "<" from a segment's text or title must arrive as "&lt;".
  in.message.segments = {text, ref};
  ChatMessageBubble rich(in);
  auto* r = rich.findChild<QLabel*>("messageContent");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->text().contains("<img"));
  EXPECT_TRUE(r->text().contains("&lt;img src=x&gt;"));
  EXPECT_TRUE(r->text().contains("&lt;b&gt;t&lt;/b&gt;"));
}

// On the blue of the user's bubble its text, its file's name and folder and its time read light, in the conversation's list (whose
// viewport draws text in the palette's text role, not the window's) under the application's style.
TEST(BubbleColours, TheUsersTextAndTimeAreLightOnTheBlue) {
  // Applies the application's style for as long as it lives, so it is declared before the widgets.
  testing::AppStyleScope appStyle;
  ChatMessage m = answer({});
  m.role = "user";
  m.content = "查看本周的待办";
  Segment file;
  file.type = "file";
  file.fileName = "周会纪要.txt";
  file.filePath = "/home/me/周会纪要.txt";
  m.segments = {file};
  ChatMessageList list;
  list.resize(480, 300);
  list.show();
  // The list calls back for a bubble's inputs when it needs them. The callback refers to `m`,
  // which is declared before the list and so outlives it.
  list.setRows({{m.id, "1", false, estimateBubbleHeight(m, 480)}}, [&m](int) {
    ChatMessageBubble::Inputs in;
    in.message = m;
    in.maxWidth = 360;
    return in;
  });
  // The bubble has to be built and laid out before its labels can be measured and drawn.
  list.settle();
  QCoreApplication::sendPostedEvents();
  ChatMessageBubble* bubble = list.bubble(m.id);
  ASSERT_TRUE(bubble);
  QImage image(list.size(), QImage::Format_ARGB32);
  list.render(&image);
  for (const char* name : {"messageContent", "fileName", "fileDir", "messageTime"}) {
    auto* label = bubble->findChild<QLabel*>(name);
    ASSERT_TRUE(label) << name;
    const QRect r(label->mapTo(&list, QPoint(0, 0)), label->size());
    // The lightest pixel is what counts: the strokes cover little of the rectangle and have
    // blended edges, so an average would mostly measure the blue behind them.
    int lightest = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
      for (int x = r.left(); x <= r.right(); ++x) lightest = std::max(lightest, qGray(image.pixel(x, y)));
    }
    EXPECT_GT(lightest, 200) << name;
  }
}

// A message that changes while its bubble is shown (an answer filled in, a card answered) is measured
// and drawn with its new text in the same pass, not left as an empty strip until a later event.
TEST(BubbleColours, ABubbleRebuiltWhileShownDrawsItsNewTextAtOnce) {
  ChatMessage m = answer({});
  m.content = "正在思考";
  ChatMessageList list;
  list.resize(480, 300);
  list.show();
  // The signature tells the list whether a row has changed. The id stays the same below, and going
  // from "1" to "2" is what makes it rebuild the bubble.
  auto rows = [&m](const char* signature) {
    return std::vector<ChatMessageList::Row>{{m.id, signature, false, estimateBubbleHeight(m, 480)}};
  };
  auto inputs = [&m](int) {
    ChatMessageBubble::Inputs in;
    in.message = m;
    return in;
  };
  list.setRows(rows("1"), inputs);
  list.settle();
  QCoreApplication::sendPostedEvents();
  m.content = "好的";
  // No settle() and no event processing from here on: the new text has to be there when setRows
  // returns or at the first drawing.
  list.setRows(rows("2"), inputs);
  ChatMessageBubble* bubble = list.bubble(m.id);
  ASSERT_TRUE(bubble);
  auto* content = bubble->findChild<QLabel*>("messageContent");
  ASSERT_TRUE(content);
  EXPECT_EQ(content->text(), "好的");
  EXPECT_TRUE(content->isVisible());
  EXPECT_GT(bubble->height(), 30);
  QImage image(list.viewport()->size(), QImage::Format_ARGB32);
  // A white ground, so a dark pixel inside the label can only come from something that was drawn.
  image.fill(Qt::white);
  list.viewport()->render(&image);
  const QRect r(content->mapTo(list.viewport(), QPoint(0, 0)), content->size());
  int darkest = 255;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
  }
  EXPECT_LT(darkest, 128) << "the new text is drawn";
}

// How wide a bubble stands in a wide column: a short answer fits its line as the user's messages do,
// a long one wraps at the column's edge, and one with cards keeps the column's width for them.
TEST(BubbleWidths, AnswersFitTheirTextUnlessTheyCarryCards) {
  testing::AppStyleScope appStyle;
  Segment ref;
  ref.type = "task_ref";
  ref.taskUuid = "u-1";
  ref.displayId = 12;
  ref.title = "周报";
  Segment lead;
  lead.type = "text";
  lead.text = "已找到 ";
  std::string longText;
  // 40 times 10 characters, far more than one line of the list can hold.
  for (int i = 0; i < 40; ++i) longText += "这是一句很长的回答，";
  struct Case {
    const char* name;
    std::string role;
    std::string content;
    std::vector<Segment> segments;
    std::vector<ChatAction> actions;
    // Whether the bubble takes most of the column or shrinks to its text.
    bool wide;
  };
  const Case cases[] = {
      {"one short line", "assistant", "好的", {}, {}, false},
      {"a line with a task chip", "assistant", "", {lead, ref}, {}, false},
      {"the user's short line", "user", "好的", {}, {}, false},
      {"a long answer", "assistant", longText, {}, {}, true},
      {"a short answer with a card", "assistant", "好的", {}, {act("create_task", {{"title", "写周报"}})}, true},
  };
  for (const Case& c : cases) {
    ChatMessage m = answer(c.actions);
    m.role = c.role;
    m.content = c.content;
    m.segments = c.segments;
    ChatMessageList list;
    list.resize(1100, 600);
    list.show();
    list.setRows({{m.id, "1", false, estimateBubbleHeight(m, 800)}}, [&m](int) {
      ChatMessageBubble::Inputs in;
      in.message = m;
      // 825 pixels, the upper bound on the bubble; a short text must stay well below it.
      in.maxWidth = 0.75 * 1100;
      return in;
    });
    list.settle();
    QCoreApplication::sendPostedEvents();
    ChatMessageBubble* bubble = list.bubble(m.id);
    ASSERT_TRUE(bubble) << c.name;
    auto* box = bubble->findChild<QWidget*>("bubbleBox");
    auto* text = bubble->findChild<QLabel*>("messageContent");
    ASSERT_TRUE(box && text) << c.name;
    const QRect column = list.column();
    // Measures the drawn box and not the bubble widget around it, in the viewport's coordinates so
    // that it can be held against the column.
    const QRect b(box->mapTo(list.viewport(), QPoint(0, 0)), box->size());
    EXPECT_LE(b.right(), column.right()) << c.name;
    EXPECT_GE(b.left(), column.left()) << c.name;
    // The two limits, over 70 percent and under a third, lie far apart, so differences between
    // fonts do not decide a row.
    if (c.wide) {
      EXPECT_GT(b.width(), column.width() * 7 / 10) << c.name;
    } else {
      EXPECT_LT(b.width(), column.width() / 3) << c.name << ": the bubble runs past its text";
      // Less than two line spacings of height means the text stands on a single line.
      EXPECT_LT(text->height(), 2 * text->fontMetrics().lineSpacing()) << c.name << ": the short line wraps";
    }
  }
}

// A created task's title on its confirmed card is a link: underlined, under the application's style too.
TEST(BubbleColours, ACreatedTasksTitleStaysUnderlinedOnceShown) {
  testing::AppStyleScope appStyle;
  // Both parts are needed for the link: the action is confirmed, and its params name the task that
  // was created.
  const ChatMessage m = answer({act("create_task", {{"title", "交周报"}, {"task_uuid", "u1"}}, true)});
  ChatMessageList list;
  list.resize(480, 400);
  list.show();
  list.setRows({{m.id, "1", false, estimateBubbleHeight(m, 480)}}, [&m](int) {
    ChatMessageBubble::Inputs in;
    in.message = m;
    return in;
  });
  list.settle();
  QCoreApplication::sendPostedEvents();
  ChatMessageBubble* bubble = list.bubble(m.id);
  ASSERT_TRUE(bubble);
  auto* link = bubble->findChild<QPushButton*>("createdTaskLink");
  ASSERT_TRUE(link);
  ASSERT_TRUE(link->isVisible());
  EXPECT_EQ(link->text(), "交周报");
  // Read only after the list was shown, because the application's style can replace a font set
  // when the widget was made.
  EXPECT_TRUE(link->font().underline());
}

TEST_F(CardWidgets, ThePanelShowsItsEmptyTextClosesOnceAndStaysLow) {
  int closes = 0;
  InlineChatPanel::Inputs in;
  in.onClose = [&] { ++closes; };
  InlineChatPanel panel(in);
  panel.resize(400, 600);
  panel.show();
  EXPECT_TRUE(panel.findChild<QLabel*>("inlineChatEmpty")->isVisible());
  panel.findChild<QPushButton*>("inlineChatClose")->click();
  EXPECT_EQ(closes, 1);
  // Each message gets its own id, as the panel finds its bubbles by id. Twelve of them test that
  // the height stops at the maximum.
  for (int i = 0; i < 12; ++i) {
    ChatMessage m = answer({});
    m.id = "m" + std::to_string(i);
    in.messages.push_back(m);
  }
  panel.setInputs(in);
  QApplication::processEvents();
  EXPECT_LE(panel.height(), InlineChatPanel::kMaxHeight);
  EXPECT_FALSE(panel.findChild<QLabel*>("inlineChatEmpty")->isVisible());
  ChatMessageBubble* kept = panel.bubble("m3");
  panel.setInputs(in);
  // The same inputs again keep the very same widget, so a refresh does not throw away what a
  // bubble holds, such as its ticks.
  EXPECT_EQ(panel.bubble("m3"), kept);
}

}  // namespace
}  // namespace vostrel::app::ai_test
