// The assistant's screens over the started core, the fake provider answering in Chinese.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QFile>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "app/core_bridge/task_facade.h"
#include "app/screens/ai/ai_config.h"
#include "app/screens/ai/ai_sheets.h"
#include "app/screens/ai/chat_screen.h"
#include "app/screens/ai/inline_chat_panel.h"
#include "app/screens/ai/message_list.h"
#include "app/screens/ai/session_history.h"
#include "app/status/status_island_controller.h"
#include "app/ui/theme.h"
#include "app/widgets/long_press_countdown.h"
#include "tests/fakes/ai/fake_provider.h"
#include "app/state/dev_mode.h"
#include "tests/app/support/fake_engine.h"
#include "tools/ui_gallery/started_stage.h"

namespace vostrel::gallery {

using namespace vostrel::app;

namespace {
constexpr QSize kChatPhone = kWindow;

// One message of the user and the answers scripted for it. `reply` goes to the "chat" scene; an
// entry of `more` names its own scene, which may be "chat" again for a second pass.
struct Turn {
  QString text;
  std::string reply;  // the model's protocol JSON
  // Further scripted answers of the same turn, by scene: the model's next pass after a read-only
  // action, the report scene's analysis.
  std::vector<std::pair<std::string, std::string>> more = {};
};

// Sends the turns one after another, each answered by its scripted reply.
Future<Unit> runTurns(StartedStage* stage, ChatScreenModel* model, std::vector<Turn> turns, std::size_t i = 0) {
  // Ends the recursion. An empty list settles at once, which the shots with no turns of their own
  // rely on.
  if (i >= turns.size()) return Future<Unit>::done(ok());
  // The answers are scripted before the message goes out, so that they are in place when the core
  // asks the provider. `reply` goes in ahead of `more`, in the order the passes of the turn use
  // them.
  stage->aiServer().provider().reply("chat", turns[i].reply);
  for (const auto& [scene, content] : turns[i].more) stage->aiServer().provider().reply(scene, content);
  model->setInputText(turns[i].text);
  // The next turn starts only when this one has settled. The lambda holds its own copy of the
  // turns, as it runs after this call has returned. With two turns the calls run with i at 0, 1
  // and 2, the last one ending the chain.
  return model->sendMessage().andThen([stage, model, turns, i](const Unit&) { return runTurns(stage, model, turns, i + 1); });
}

// Ends once `done` holds, looked at every 20 ms while the stage's replies and timers run.
Future<Unit> chatWhen(QWidget* on, std::function<bool()> done) {
  // Copies of a Promise share one outcome: the timer resolves the copy in its lambda, and the
  // caller waits on the future taken from this one.
  Promise<Unit> settled;
  // Owned by `on`, so polling stops when the widget goes. There is no time limit: a condition that
  // stays false leaves the future open.
  auto* t = new QTimer(on);
  QObject::connect(t, &QTimer::timeout, on, [t, done, settled] {
    // `done` is not asked again after the promise has settled, which also keeps it from being
    // resolved twice.
    if (settled.settled() || !done()) return;
    t->stop();
    settled.resolve(Unit{});
  });
  t->start(20);
  return settled.future();
}

std::unique_ptr<ChatScreen> chatOn(StartedStage& stage, ChatCalls calls = {}, ChatScreenModel::Arguments args = {},
                                   engine::PreferencesPlugin* prefs = nullptr) {
  ChatScreenEnv env;
  env.core = &stage.core();
  env.timers = &stage.timers();
  env.prefs = prefs;
  ChatScreenModel::Deps d;
  // An empty `send` marks calls that were not given, and the core's own are used for the whole
  // set. A shot that replaces a single call must therefore start from ChatCalls::of and change
  // that copy, as noKey and failing do below.
  d.calls = calls.send ? calls : ChatCalls::of(stage.core());
  d.timers = &stage.timers();
  auto s = std::make_unique<ChatScreen>(env, std::move(d), args);
  s->resize(kChatPhone);
  return s;
}

// A fresh session with the turns sent, then `after` on the screen.
Shot chatShot(StartedStage& stage, const char* name, std::vector<Turn> turns,
              std::function<Future<Unit>(ChatScreen*)> after = {}, ChatCalls calls = {},
              engine::PreferencesPlugin* prefs = nullptr) {
  StartedStage* s = &stage;
  // The first function builds the screen, the second drives it to the state wanted. Both run after
  // chatShot has returned, so they hold copies; the stage and `prefs` are held as pointers and
  // must outlive the shot.
  return Shot{QString("chat-") + name, [s, calls, prefs] { return std::unique_ptr<QWidget>(chatOn(*s, calls, {}, prefs)); }, {},
              [s, turns, after](QWidget* w) {
                auto* screen = static_cast<ChatScreen*>(w);
                ChatScreenModel* m = &screen->model();
                // The steps run strictly one after another. The new session comes before the turns
                // because all shots share one core: without it, messages of an earlier shot would
                // be in the picture.
                return m->opened()
                    .andThen([m](const Unit&) { return m->createNewSession(); })
                    .andThen([s, m, turns](const Unit&) { return runTurns(s, m, turns); })
                    .andThen([screen, after](const Unit&) { return after ? after(screen) : Future<Unit>::done(ok()); })
                    .andThen([screen, m](const Unit&) {
                      // A reply within the second keeps the island's spinner one second more: wait for its mark.
                      return chatWhen(screen, [m] { return m->island().state() != StatusIslandState::running; });
                    });
              }};
}

std::string reply(const std::string& message, const nlohmann::json& actions = nlohmann::json::array(), bool done = true) {
  // For example, reply("ok") gives {"actions":[],"done":true,"message":"ok"}. With done false the
  // model announces a further pass, for which the search and detail turns script a second answer.
  return nlohmann::json{{"message", message}, {"actions", actions}, {"done", done}}.dump();
}

// A text file for the chat to read, in a folder that lasts as long as the gallery.
std::string chatFile(const QString& name, const QString& text) {
  static QTemporaryDir dir;
  QFile f(dir.filePath(name));
  // Truncate lets a later call with the same name replace the file. It is closed when `f` goes out
  // of scope at the return, so the whole text is on disk before the caller reads the path.
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text.toUtf8());
  return f.fileName().toStdString();
}

Shot historyShot(StartedStage& stage, const char* name, std::function<void(SessionHistoryModel::Deps&)> tune,
                 std::function<void(SessionHistoryScreen*)> after = {}) {
  StartedStage* s = &stage;
  return Shot{QString("history-") + name, [s, tune, after] {
                SessionHistoryModel::Deps d;
                d.loadSessions = defaultLoadSessions(s->core());
                d.deleteSessions = defaultDeleteSessions(s->core());
                d.timers = &s->timers();
                // Runs after the defaults are set and before the screen is built, so `tune` can
                // replace a loader, as the empty and error shots do, and the first load already
                // uses it.
                tune(d);
                auto screen = std::make_unique<SessionHistoryScreen>(d, nullptr);
                screen->resize(kChatPhone);
                return std::unique_ptr<QWidget>(std::move(screen));
              }, {},
              [after](QWidget* w) {
                auto* screen = static_cast<SessionHistoryScreen*>(w);
                Promise<Unit> done;
                auto* m = &screen->model();
                auto check = std::make_shared<std::function<void()>>();
                // Settled once the first page is in.
                if (!m->initialLoading()) {
                  // The page can be in before this step starts, and then no further signal may
                  // come. `after` is run directly instead of waiting for one.
                  if (after) after(screen);
                  return Future<Unit>::done(ok());
                }
                QObject::connect(m, &SessionHistoryModel::changed, screen, [m, screen, after, done] {
                  // The model signals more than once on its way; only the first signal with no
                  // load running counts.
                  if (m->initialLoading() || m->loading() || done.settled()) return;
                  // Settled before `after` runs: what `after` does to the model can signal changed
                  // again, and the check above then returns instead of running `after` a second
                  // time. The callers of the future still see the effect of `after` if they look
                  // once this slot has returned.
                  done.resolve(Unit{});
                  if (after) after(screen);
                });
                return done.future();
              }};
}

Shot settingsShot(StartedStage& stage, const char* name, std::function<void(AIConfigScreen*)> after = {},
                  std::function<void()> before = {}) {
  StartedStage* s = &stage;
  return Shot{QString("settings-") + name, [s, before] {
                // `before` runs when the shot is built and not when the list is put together, so
                // answers it scripts are not used up by the shots ahead of this one.
                if (before) before();
                AIConfigModel::Deps d;
                d.assistant = std::make_shared<AssistantFacade>(s->core());
                auto screen = std::make_unique<AIConfigScreen>(d, nullptr);
                screen->resize(kChatPhone);
                return std::unique_ptr<QWidget>(std::move(screen));
              }, {},
              [after](QWidget* w) {
                auto* screen = static_cast<AIConfigScreen*>(w);
                Promise<Unit> done;
                auto* m = &screen->model();
                // Waits for the configuration and for the balance, which load separately. It needs
                // a changed signal after both have ended; the state is not looked at beforehand.
                QObject::connect(m, &AIConfigModel::changed, screen, [m, screen, after, done] {
                  if (m->loading() || m->balanceLoading() || done.settled()) return;
                  // As in historyShot, settled first, so that changes made by `after` do not start
                  // it again.
                  done.resolve(Unit{});
                  if (after) after(screen);
                });
                return done.future();
              }};
}

ChatMessage panelMessage(const std::string& id, const std::string& role, const std::string& content,
                         std::vector<ChatAction> actions = {}) {
  ChatMessage m;
  m.id = id;
  m.role = role;
  m.content = content;
  m.actions = std::move(actions);
  // A fixed time, so that the bubbles look the same in every run.
  m.createdAt = QDateTime(QDate(2026, 3, 5), QTime(9, 30));
  return m;
}
}  // namespace

// Puts the list together; the work is done later in the closures, which share the stage's core, so
// the stage must outlive them. Order counts between the groups: the history shots need two
// sessions to select, and the chat shots ahead of them create theirs in that same core.
std::vector<Shot> chatScreenShots(StartedStage& stage) {
  StartedStage* s = &stage;
  std::vector<Shot> shots;
  // The uuid of a seeded task, so that the update card in the cards shot refers to a task that
  // exists.
  const std::string target = stage.seeded().commented;
  shots.push_back(chatShot(stage, "empty", {}));
  shots.push_back(chatShot(
      stage, "cards",
      {{"查看本周的待办", reply("本周还有 3 件待办，周五前要交季度报告。")},
       {"帮我建三个任务：订票、订酒店、打包",
        reply("好的", {{{"type", "create_task"}, {"description", "创建任务"}, {"params", {{"title", "订机票"}}}},
                       {{"type", "create_task"}, {"description", "创建任务"}, {"params", {{"title", "订酒店"}}}},
                       {{"type", "create_task"}, {"description", "创建任务"}, {"params", {{"title", "整理行李"}}}}})},
       {"把这个任务标成进行中",
        reply("我来帮你更新任务", {{{"type", "update_task"},
                                    {"description", "更新任务状态"},
                                    {"params", {{"task_uuid", target}, {"status", "in_progress"}}}}})}}));
  // The one action comes with done false, so the card stands as a first step with more to follow.
  // No second answer is scripted, as the picture is of the step waiting.
  shots.push_back(chatShot(stage, "step",
                           {{"先建一个买菜的任务，然后安排做饭",
                             reply("第一步：先创建买菜任务",
                                   {{{"type", "create_task"},
                                     {"description", "创建任务"},
                                     {"params", {{"title", "去超市买菜"}, {"description", "买西红柿、鸡蛋和青菜"}}}}},
                                   false)}}));
  shots.push_back(chatShot(stage, "selection",
                           {{"查看明天的会议", reply("明天上午 10 点有产品评审会。")},
                            {"查看后天的安排", reply("后天没有安排。")}},
                           [](ChatScreen* screen) {
                             auto& m = screen->model();
                             // Messages 0 and 1 are read without a check of the count; the two
                             // turns above have settled by the time this runs. The first starts
                             // the selection and the second is added to it.
                             m.enterSelectionMode(m.messages()[0].id);
                             m.toggleSelection(m.messages()[1].id);
                             return Future<Unit>::done(ok());
                           }));
  shots.push_back(chatShot(
      stage, "choice",
      {{"帮我安排一下季度报告",
        reply("想怎么安排？", {{{"type", "ask_choice"},
                                {"description", "选择方式"},
                                {"params",
                                 {{"message", "季度报告要怎么安排？"},
                                  {"choices",
                                   {{{"label", "拆成子任务"}, {"text", "把季度报告拆成三个子任务"}, {"action", "send_text"}},
                                    {{"label", "只建一个任务"}, {"text", "只建一个季度报告任务"}, {"action", "send_text"}},
                                    {{"label", "先不安排"}, {"text", "先不安排"}, {"action", "send_text"}}}}}}}})}}));
  // The children name their parent by its place in this list of actions: index 0 is the first one,
  // the move itself. It has no uuid to refer to before the cards are confirmed.
  shots.push_back(chatShot(
      stage, "parent_child",
      {{"建一个搬家的任务，下面分三步",
        reply("好的，父任务和三个子任务如下",
              {{{"type", "create_task"}, {"description", "创建任务"}, {"params", {{"title", "搬家"}}}},
               {{"type", "create_task"}, {"description", "创建任务"}, {"params", {{"title", "打包"}, {"parent_index", 0}}}},
               {{"type", "create_task"}, {"description", "创建任务"}, {"params", {{"title", "联系搬家公司"}, {"parent_index", 0}}}},
               {{"type", "create_task"}, {"description", "创建任务"}, {"params", {{"title", "退押金"}, {"parent_index", 0}}}}})}}));
  shots.push_back(chatShot(
      stage, "single",
      {{"明天交周报",
        reply("我来帮你创建这个任务",
              {{{"type", "create_task"},
                {"description", "创建任务"},
                {"params", {{"title", "交周报"}, {"description", "周五下班前发给组长"}, {"points", 0.5}}}}})}}));
  shots.push_back(chatShot(stage, "tool_menu", {{"查看今天", reply("今天没有待办。")}}, [](ChatScreen* screen) {
    screen->showToolMenu();
    return Future<Unit>::done(ok());
  }));
  // The banner as the chat shows it after confirmed actions of which one failed: the one text it
  // ever carries there, on the band the chat draws for it.
  shots.push_back(chatShot(stage, "banner-one_failed", {{"查看今天", reply("今天没有待办。")}}, [](ChatScreen* screen) {
    screen->model().showSuccessBanner("1 个操作失败");
    return Future<Unit>::done(ok());
  }));
  shots.push_back(chatShot(stage, "mention_list", {}, [s](ChatScreen* screen) {
    auto& m = screen->model();
    // The text has four characters, the two of the word, the space and the #, so position 4 puts
    // the cursor right behind the # that opens the list.
    m.onInputChanged(ChatInputValue::collapsed("修改 #", 4));
    Promise<Unit> done;
    // The tasks for the list arrive later, so the shot ends on the first changed signal that finds
    // the list shown. Signals after that are ignored, as the promise resolves only once.
    QObject::connect(&m, &ChatScreenModel::changed, screen, [&m, done] {
      if (m.mentionListShown() && !done.settled()) done.resolve(Unit{});
    });
    return done.future();
  }));
  ChatCalls noKey = ChatCalls::of(stage.core());
  // A default configuration holds no key, whatever the core has stored; the other calls still go
  // to the core.
  noKey.getAIConfig = [] { return Future<AIConfig>::done(AIConfig{}); };
  shots.push_back(chatShot(stage, "no_key", {}, {}, noKey));
  // Developer mode: each bubble carries its place in the conversation.
  static testing::FakePreferences devPrefs;
  // The store is static because the shot keeps its address and runs after this function has
  // returned. The flag is set here, and only this shot is given the store.
  devPrefs.setBool(DevModeNotifier::kKey, true);
  shots.push_back(chatShot(stage, "sequence_numbers", {{"查看今天", reply("今天没有待办。")}}, {}, {}, &devPrefs));
  ChatCalls failing = ChatCalls::of(stage.core());
  // The send is answered here with an error and reaches neither the core nor the provider, so the
  // bubble shows the failure of the call itself.
  failing.send = [](const TraceContext&, const std::string&, const std::vector<Segment>&, std::int64_t,
                    const std::optional<std::string>&) {
    return Future<ChatResponse>::done(fail(CoreError::rpc("provider down", "INTERNAL")));
  };
  shots.push_back(chatShot(stage, "error_reply", {{"查看本月的报告", ""}}, {}, failing));

  // The first frame, before a session is open: only the spinner.
  ChatCalls opening = ChatCalls::of(stage.core());
  // Nobody resolves these promises, so neither looking up the current session nor making a new one
  // gives the screen a session to open.
  opening.getCurrentSession = [](const TraceContext&) { return Promise<ChatSession>().future(); };
  opening.createSession = [](const TraceContext&, const std::string&) { return Promise<ChatSession>().future(); };
  // Built without chatShot and without a second step: that step would wait for opened(), and the
  // picture is wanted before the screen gets there.
  shots.push_back(Shot{"chat-spinner", [s, opening] { return std::unique_ptr<QWidget>(chatOn(*s, opening)); }});

  // The analysis block, folded and open. A live reply never carries one to the screen (the reply's
  // model reads no "ai_analysis" and the history stores none), so the bubbles stand in the real list.
  const std::string analysis =
      "## 概况\n- 最近 7 天共 14 个任务，已完成 3 个\n- 2 个任务已逾期\n\n## 风险\n- 「同步接口对接」工作量最大，"
      "且标了紧急\n- 「清洗空调滤网」已逾期 4 天\n\n## 建议\n1. 先完成逾期的两个任务\n2. 周三前对接完同步接口\n"
      "3. 把读书计划顺延一周\n4. 周五安排一次复盘";
  auto analysisShot = [analysis](const char* name, bool open) {
    return Shot{QString("chat-") + name, [analysis, open] {
                  auto page = std::make_unique<QWidget>();
                  page->setAutoFillBackground(true);
                  QPalette pal = page->palette();
                  pal.setColor(QPalette::Window, QColor::fromRgba(theme::kBackground));
                  page->setPalette(pal);
                  auto* col = new QVBoxLayout(page.get());
                  col->setContentsMargins(0, 0, 0, 0);
                  // The layout makes the page its parent, so the raw pointer needs no owner here.
                  auto* list = new ChatMessageList();
                  col->addWidget(list);
                  ChatMessage answer = panelMessage("a1", "assistant", "📋 **最近 7 天** — 共 14 个任务：");
                  answer.aiAnalysis = analysis;
                  // Shared because the list calls the builder below whenever it needs a bubble,
                  // also after this closure has returned; the builder's copy keeps the messages
                  // alive.
                  auto messages = std::make_shared<std::vector<ChatMessage>>(
                      std::vector<ChatMessage>{panelMessage("u1", "user", "总结一下最近 7 天的任务"), answer});
                  std::vector<ChatMessageList::Row> rows;
                  // Rows are known by message id and carry an estimated height, since no bubble
                  // has been built to measure.
                  for (const ChatMessage& m : *messages) rows.push_back({m.id, m.id, false, estimateBubbleHeight(m, 480)});
                  list->setRows(std::move(rows), [messages](int i) {
                    ChatMessageBubble::Inputs in;
                    in.message = (*messages)[i];
                    in.maxWidth = 360;
                    return in;
                  });
                  page->resize(kChatPhone);
                  if (open) {
                    // Looked for only after the rows are set and the page has its size. The list
                    // may have no bubble for the id, and the bubble no toggle, so both are tested
                    // before the click.
                    if (auto* b = list->bubble("a1")) {
                      if (auto* toggle = b->findChild<QPushButton*>("analysisToggle")) toggle->click();
                    }
                  }
                  return std::unique_ptr<QWidget>(std::move(page));
                }};
  };
  shots.push_back(analysisShot("analysis", false));
  shots.push_back(analysisShot("analysis_open", true));
  // Two passes in one turn: the first answer asks for the details of a seeded project with done
  // false, and the second, in `more`, closes the turn with plain text. Without the second the
  // model's next pass would have no scripted answer.
  shots.push_back(chatShot(
      stage, "detail",
      {{"看看「产品发布 2.0」的详情和子任务",
        reply("我来查一下",
              {{{"type", "get_task_detail"},
                {"description", "查看任务详情"},
                {"params", {{"task_uuid", stage.seeded().projects[0]}, {"include", {"children"}}}}}},
              false),
        {{"chat", reply("这是任务的详情。")}}}}));
  // A search runs within the turn; the model's next pass ends it. With no hit the engine offers to create.
  auto searchTurn = [](const char* text, const char* query) {
    // Both shots below use the same pair of answers; only the query decides whether the picture
    // shows hits or the offer to create a task.
    return Turn{text,
                reply("我来搜索",
                      {{{"type", "search_tasks"}, {"description", "搜索任务"}, {"params", {{"query", query}}}}}, false),
                {{"chat", reply("搜索完成。")}}};
  };
  shots.push_back(chatShot(stage, "search", {searchTurn("找一下和会议有关的任务", "会议")}));
  shots.push_back(chatShot(stage, "suggest_create", {searchTurn("待办：给阳台的花浇水", "阳台的花")}));
  shots.push_back(Shot{"chat-share_card", [s] {
                         // A session opened from a chat shared out of WeChat, its card still pending.
                         auto made = AssistantFacade(s->core())
                                         .createSession(TraceContext::create(), "",
                                                        std::string("王老师：本周五下午三点开家长会，请家长准时到校。\n"
                                                                    "李明妈妈：收到，谢谢老师！\n王老师：记得带上成绩单。"));
                         while (!made.ready()) QApplication::processEvents();
                         // The screen takes the session at construction, which is why the loop
                         // above runs events until the core has made it. If that failed, the
                         // arguments stay empty and the screen opens as it does without a given
                         // session.
                         ChatScreenModel::Arguments args;
                         if (made.result()) args.sessionUuid = made.result()->uuid;
                         return std::unique_ptr<QWidget>(chatOn(*s, {}, args));
                       },
                       {},
                       [](QWidget* w) {
                         // Does not go through chatShot, whose new session would replace the
                         // shared one and its card. It waits for the card to show and for the
                         // loading to end.
                         auto* screen = static_cast<ChatScreen*>(w);
                         return screen->model().opened().andThen([screen](const Unit&) {
                           ChatScreenModel* m = &screen->model();
                           return chatWhen(screen, [m] { return m->showShareCard() && !m->isLoading(); });
                         });
                       }});
  // The files are read for real from the gallery's temporary folder, but the cards show the folder a
  // user would pick them from and the turn a fixed time, so the picture is the same from run to run.
  ChatCalls filed = ChatCalls::of(stage.core());
  // The core's own function is copied into `read` before the member is overwritten; calling the
  // member from inside would call this lambda again without end.
  filed.readFileContent = [read = filed.readFileContent](const std::string& path) {
    return read(path).map([](const FileContent& f) -> Result<FileContent> {
      FileContent shown = f;
      // Only the folder shown is changed. Name and content are those of the file that was read.
      shown.filePath = "/home/lin/文档/会议/" + f.fileName;
      return shown;
    });
  };
  filed.send = [send = filed.send](const TraceContext& ctx, const std::string& text, const std::vector<Segment>& segments,
                                   std::int64_t session, const std::optional<std::string>& intent) {
    return send(ctx, text, segments, session, intent).map([](const ChatResponse& r) -> Result<ChatResponse> {
      ChatResponse at = r;
      // The question is put at 09:30:12 and the answer three seconds later, at 09:30:15, in place
      // of the times of the run. The rest of the response passes through as it came.
      const QDateTime asked(QDate(2026, 3, 5), QTime(9, 30, 12));
      at.userMessageCreatedAt = asked;
      at.aiMessageCreatedAt = asked.addSecs(3);
      return at;
    });
  };
  shots.push_back(chatShot(stage, "file", {}, [s](ChatScreen* screen) {
    // One file sent with a question, the next one waiting above the field.
    ChatScreenModel* m = &screen->model();
    const std::string notes = chatFile("周会纪要.txt", "1. 周五前提交预算\n2. 周一例会改到十点");
    // Attached only after the send has settled; attached earlier, it would go out with the
    // question instead of waiting above the field.
    const std::string plan = chatFile("下周计划.md", "# 下周\n- 发布会彩排");
    return m->attachFile(notes)
        .andThen([s, m](const Unit&) {
          // This shot passes no turns and sends its own, so it scripts the answer itself, as
          // runTurns does: before sendMessage.
          s->aiServer().provider().reply("chat", reply("纪要里有两件待办：周五前提交预算，周一例会改到十点。"));
          m->setInputText("帮我看看这份纪要里的待办");
          return m->sendMessage();
        })
        .andThen([m, plan](const Unit&) { return m->attachFile(plan); });
  }, filed));
  shots.push_back(chatShot(stage, "hold_ring", {{"查看今天", reply("今天没有待办。")}}, [](ChatScreen* screen) {
    // The session id capsule held past the press-and-hold time: the ring beside the island, frozen
    // 1.2 s into the 2 s countdown.
    auto* capsule = screen->findChild<QPushButton*>("sessionIdCapsule");
    // The hold is the widget around the capsule. A missing capsule or another kind of parent gives
    // null, and the shot then ends with an error instead of pressing nothing.
    auto* hold = capsule ? qobject_cast<LongPressCountdown*>(capsule->parentWidget()) : nullptr;
    if (!hold) return Future<Unit>::done(fail(CoreError::state("no capsule hold")));
    const QPointF at(capsule->width() / 2.0, capsule->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, capsule->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Delivered before the call returns, so the event can live on the stack. No release follows,
    // which keeps the capsule held while the ring comes up.
    QCoreApplication::sendEvent(capsule, &press);
    return chatWhen(screen, [screen, hold] {
      if (!screen->capsuleRing()) return false;
      // The check has an effect of its own: on the first look that finds the ring it sets the
      // progress to 0.6 of the 2 s, which is the 1.2 s wanted, and returning true ends the polling
      // at that moment.
      hold->controller().setValue(0.6);
      return true;
    });
  }));

  shots.push_back(historyShot(stage, "current", [s](SessionHistoryModel::Deps& d) {
    // The id has to be known before the screen is built, and this closure cannot wait on a future,
    // so events are run until the answer is in. On an error the id stays unset.
    auto current = AssistantFacade(s->core()).getCurrentSession(TraceContext::create());
    while (!current.ready()) QApplication::processEvents();
    if (current.result()) d.currentSessionId = current.result()->id;
  }));
  shots.push_back(historyShot(stage, "multiselect", [](SessionHistoryModel::Deps&) {},
                              [](SessionHistoryScreen* screen) {
                                auto& m = screen->model();
                                // With fewer than two sessions nothing is selected and the picture
                                // shows the plain list; the test keeps the two indexes below
                                // within range.
                                if (m.sessions().size() >= 2) {
                                  m.enterSelectMode(m.sessions()[0].id);
                                  m.toggleSelect(m.sessions()[1].id);
                                }
                              }));
  shots.push_back(historyShot(stage, "delete_dialog", [](SessionHistoryModel::Deps&) {},
                              [](SessionHistoryScreen* screen) {
                                auto& m = screen->model();
                                // The same guard as in the multiselect shot, here also keeping the
                                // dialog from being asked for without a selection.
                                if (m.sessions().size() >= 2) {
                                  m.enterSelectMode(m.sessions()[0].id);
                                  m.toggleSelect(m.sessions()[1].id);
                                  (void)m.deleteSelected();  // the question stays open for the picture
                                }
                              }));
  shots.push_back(historyShot(stage, "empty", [](SessionHistoryModel::Deps& d) {
    d.loadSessions = [](const TraceContext&, int, std::int64_t, std::int64_t) {
      // Already settled, so the first page may be in before the shot's second step looks;
      // historyShot has its direct branch for that.
      return Future<SessionPage>::done(SessionPage{});
    };
  }));
  shots.push_back(historyShot(stage, "error", [](SessionHistoryModel::Deps& d) {
    d.loadSessions = [](const TraceContext&, int, std::int64_t, std::int64_t) {
      // The error replaces only the loader. The shot goes on once the model has stopped loading,
      // which a failed page must bring about too.
      return Future<SessionPage>::done(fail(CoreError::rpc("database is locked", "INTERNAL")));
    };
  }));

  shots.push_back(settingsShot(stage, "balance"));
  // Typed after both loads have ended, so that the loaded configuration cannot overwrite it, and
  // left unsaved.
  shots.push_back(settingsShot(stage, "dirty", [](AIConfigScreen* screen) { screen->model().setKeyText("sk-new-key-typed"); }));
  shots.push_back(settingsShot(stage, "leave_dialog", [](AIConfigScreen* screen) {
    screen->model().setKeyText("sk-new-key-typed");
    (void)screen->mayPop();  // the question stays open for the picture
  }));
  shots.push_back(settingsShot(stage, "failed", [](AIConfigScreen*) {}, [s] {
    // Answers already scripted for the balance are dropped first, or they would be given ahead of
    // the failures. Two failures are queued, so a second request fails like the first. The empty
    // `after` in the call is only there to reach the `before` argument.
    s->aiServer().provider().clear("balance");
    s->aiServer().provider().push("balance", {500, "down", "", false});
    s->aiServer().provider().push("balance", {500, "down", "", false});
  }));
  shots.push_back(settingsShot(stage, "picker", [](AIConfigScreen* screen) { screen->model().openPicker("polish"); }));

  shots.push_back(
      Shot{"polish-result", [] {
             // The view gets a future that is already settled, so the text is there without a call
             // to the provider. release() passes the widget on to inSheet.
             auto v = std::make_unique<AiPolishSheetView>(Future<QString>::done(
                 QString("## 目标\n1. 周五前完成季度报告初稿\n2. 与财务核对预算数字\n\n## 注意\n- 图表用统一配色")));
             return inSheet(v.release(), {}, 1.0);
           }});
  shots.push_back(Shot{"polish-error", [] {
                         // The same view with a future settled as an error, so its failure state
                         // shows with no waiting.
                         auto v = std::make_unique<AiPolishSheetView>(
                             Future<QString>::done(fail(CoreError::rpc("请求超时", "DEADLINE_EXCEEDED"))));
                         return inSheet(v.release(), {}, 1.0);
                       }});
  auto tags = [s](const char* name, std::optional<service::testing::FakeProvider::Answer> answer) {
    return Shot{QString("tags-") + name, [s, answer] {
                  // Scripted before the sheet is built, as the sheet asks for its tags on its own.
                  // With no answer given, nothing is scripted.
                  if (answer) s->aiServer().provider().push("tag", *answer);
                  AiTagGeneratorSheet::Deps d;
                  d.taskUuid = s->seeded().commented;
                  d.calls = TagRecommendationService::coreCalls(s->core());
                  d.timers = &s->timers();
                  return inSheet(new AiTagGeneratorSheet(d));
                },
                {},
                [answer](QWidget* w) {
                  // The shot's widget is what inSheet made around the sheet, so the sheet is found
                  // by its type and not by a cast.
                  auto* sheet = w->findChild<AiTagGeneratorSheet*>();
                  // The loading shot: ending at once takes the picture while the request is still
                  // open.
                  if (!answer) return Future<Unit>::done(ok());
                  Promise<Unit> done;
                  auto* t = new QTimer(sheet);
                  QObject::connect(t, &QTimer::timeout, sheet, [sheet, done, t] {
                    // Leaving the loading phase is what counts, whether for chips or for an error,
                    // so one wait serves both shots.
                    if (sheet->phase() == AiTagGeneratorSheet::Phase::loading || done.settled()) return;
                    t->stop();
                    done.resolve(Unit{});
                  });
                  t->start(20);
                  return done.future();
                }};
  };
  shots.push_back(tags("loading", std::nullopt));
  shots.push_back(tags("chips", service::testing::FakeProvider::Completion(R"({"tags":["季度报告","财务","本周"]})")));
  shots.push_back(tags("error", service::testing::FakeProvider::Answer{500, "down", "", false}));

  shots.push_back(Shot{"panel-empty", [] {
                         // The panel is drawn from its inputs alone, so these two shots need
                         // neither the stage nor a second step.
                         auto p = std::make_unique<InlineChatPanel>(InlineChatPanel::Inputs{});
                         p->resize(480, 280);
                         return std::unique_ptr<QWidget>(std::move(p));
                       }});
  shots.push_back(Shot{"panel-messages", [] {
                         InlineChatPanel::Inputs in;
                         // Filled in by hand as the core would hand it over, with the parameters
                         // as JSON text. It goes with the second message, the assistant's, whose
                         // text announces one task.
                         ChatAction a;
                         a.type = "create_task";
                         a.description = "创建任务";
                         a.paramsText = R"({"title":"周五交季度报告"})";
                         in.messages = {panelMessage("p1", "user", "周五要交季度报告"),
                                        panelMessage("p2", "assistant", "为你准备了 1 个任务，请确认：", {a})};
                         auto p = std::make_unique<InlineChatPanel>(in);
                         p->resize(480, 280);
                         return std::unique_ptr<QWidget>(std::move(p));
                       }});
  return shots;
}

}  // namespace vostrel::gallery
