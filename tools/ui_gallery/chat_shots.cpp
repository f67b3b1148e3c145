// The assistant's screens over the started core, the fake provider answering in Chinese.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "app/core_bridge/task_facade.h"
#include "app/screens/ai/ai_config.h"
#include "app/screens/ai/ai_sheets.h"
#include "app/screens/ai/chat_screen.h"
#include "app/screens/ai/inline_chat_panel.h"
#include "app/screens/ai/session_history.h"
#include "tests/fakes/ai/fake_provider.h"
#include "tools/ui_gallery/started_stage.h"

namespace vostrel::gallery {

using namespace vostrel::app;

namespace {
constexpr QSize kChatPhone{480, 820};

struct Turn {
  QString text;
  std::string reply;  // the model's protocol JSON
};

// Sends the turns one after another, each answered by its scripted reply.
Future<Unit> runTurns(StartedStage* stage, ChatScreenModel* model, std::vector<Turn> turns, std::size_t i = 0) {
  if (i >= turns.size()) return Future<Unit>::done(ok());
  stage->aiServer().provider().reply("chat", turns[i].reply);
  model->setInputText(turns[i].text);
  return model->sendMessage().andThen([stage, model, turns, i](const Unit&) { return runTurns(stage, model, turns, i + 1); });
}

std::unique_ptr<ChatScreen> chatOn(StartedStage& stage, ChatCalls calls = {}) {
  ChatScreenEnv env;
  env.core = &stage.core();
  env.timers = &stage.timers();
  ChatScreenModel::Deps d;
  d.calls = calls.send ? calls : ChatCalls::of(stage.core());
  d.timers = &stage.timers();
  auto s = std::make_unique<ChatScreen>(env, std::move(d), ChatScreenModel::Arguments{});
  s->resize(kChatPhone);
  return s;
}

// A fresh session with the turns sent, then `after` on the screen.
Shot chatShot(StartedStage& stage, const char* name, std::vector<Turn> turns,
              std::function<Future<Unit>(ChatScreen*)> after = {}, ChatCalls calls = {}) {
  StartedStage* s = &stage;
  return Shot{QString("chat-") + name, [s, calls] { return std::unique_ptr<QWidget>(chatOn(*s, calls)); }, {},
              [s, turns, after](QWidget* w) {
                auto* screen = static_cast<ChatScreen*>(w);
                ChatScreenModel* m = &screen->model();
                return m->opened()
                    .andThen([m](const Unit&) { return m->createNewSession(); })
                    .andThen([s, m, turns](const Unit&) { return runTurns(s, m, turns); })
                    .andThen([screen, after](const Unit&) { return after ? after(screen) : Future<Unit>::done(ok()); });
              }};
}

std::string reply(const std::string& message, const nlohmann::json& actions = nlohmann::json::array(), bool done = true) {
  return nlohmann::json{{"message", message}, {"actions", actions}, {"done", done}}.dump();
}

Shot historyShot(StartedStage& stage, const char* name, std::function<void(SessionHistoryModel::Deps&)> tune,
                 std::function<void(SessionHistoryScreen*)> after = {}) {
  StartedStage* s = &stage;
  return Shot{QString("history-") + name, [s, tune, after] {
                SessionHistoryModel::Deps d;
                d.loadSessions = defaultLoadSessions(s->core());
                d.deleteSessions = defaultDeleteSessions(s->core());
                d.timers = &s->timers();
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
                  if (after) after(screen);
                  return Future<Unit>::done(ok());
                }
                QObject::connect(m, &SessionHistoryModel::changed, screen, [m, screen, after, done] {
                  if (m->initialLoading() || m->loading() || done.settled()) return;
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
                QObject::connect(m, &AIConfigModel::changed, screen, [m, screen, after, done] {
                  if (m->loading() || m->balanceLoading() || done.settled()) return;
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
  m.createdAt = QDateTime(QDate(2026, 3, 5), QTime(9, 30));
  return m;
}
}  // namespace

std::vector<Shot> chatScreenShots(StartedStage& stage) {
  StartedStage* s = &stage;
  std::vector<Shot> shots;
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
  shots.push_back(chatShot(stage, "banner", {{"查看今天", reply("今天没有待办。")}}, [](ChatScreen* screen) {
    screen->model().showSuccessBanner("1 个操作失败");
    return Future<Unit>::done(ok());
  }));
  shots.push_back(chatShot(stage, "mention_list", {}, [s](ChatScreen* screen) {
    auto& m = screen->model();
    m.onInputChanged(ChatInputValue::collapsed("修改 #", 4));
    Promise<Unit> done;
    QObject::connect(&m, &ChatScreenModel::changed, screen, [&m, done] {
      if (m.mentionListShown() && !done.settled()) done.resolve(Unit{});
    });
    return done.future();
  }));
  ChatCalls noKey = ChatCalls::of(stage.core());
  noKey.getAIConfig = [] { return Future<AIConfig>::done(AIConfig{}); };
  shots.push_back(chatShot(stage, "no_key", {}, {}, noKey));
  ChatCalls failing = ChatCalls::of(stage.core());
  failing.send = [](const TraceContext&, const std::string&, const std::vector<Segment>&, std::int64_t,
                    const std::optional<std::string>&) {
    return Future<ChatResponse>::done(fail(CoreError::rpc("provider down", "INTERNAL")));
  };
  shots.push_back(chatShot(stage, "error_reply", {{"查看本月的报告", ""}}, {}, failing));

  shots.push_back(historyShot(stage, "current", [s](SessionHistoryModel::Deps& d) {
    auto current = AssistantFacade(s->core()).getCurrentSession(TraceContext::create());
    while (!current.ready()) QApplication::processEvents();
    if (current.result()) d.currentSessionId = current.result()->id;
  }));
  shots.push_back(historyShot(stage, "multiselect", [](SessionHistoryModel::Deps&) {},
                              [](SessionHistoryScreen* screen) {
                                auto& m = screen->model();
                                if (m.sessions().size() >= 2) {
                                  m.enterSelectMode(m.sessions()[0].id);
                                  m.toggleSelect(m.sessions()[1].id);
                                }
                              }));
  shots.push_back(historyShot(stage, "empty", [](SessionHistoryModel::Deps& d) {
    d.loadSessions = [](const TraceContext&, int, std::int64_t, std::int64_t) {
      return Future<SessionPage>::done(SessionPage{});
    };
  }));
  shots.push_back(historyShot(stage, "error", [](SessionHistoryModel::Deps& d) {
    d.loadSessions = [](const TraceContext&, int, std::int64_t, std::int64_t) {
      return Future<SessionPage>::done(fail(CoreError::rpc("database is locked", "INTERNAL")));
    };
  }));

  shots.push_back(settingsShot(stage, "balance"));
  shots.push_back(settingsShot(stage, "dirty", [](AIConfigScreen* screen) { screen->model().setKeyText("sk-new-key-typed"); }));
  shots.push_back(settingsShot(stage, "failed", [](AIConfigScreen*) {}, [s] {
    s->aiServer().provider().clear("balance");
    s->aiServer().provider().push("balance", {500, "down", "", false});
    s->aiServer().provider().push("balance", {500, "down", "", false});
  }));
  shots.push_back(settingsShot(stage, "picker", [](AIConfigScreen* screen) { screen->model().openPicker("polish"); }));

  shots.push_back(Shot{"polish-result", [] {
                         auto v = std::make_unique<AiPolishSheetView>(Future<QString>::done(QString(
                             "## 目标\n1. 周五前完成季度报告初稿\n2. 与财务核对预算数字\n\n## 注意\n- 图表用统一配色")));
                         v->resize(480, 520);
                         return std::unique_ptr<QWidget>(std::move(v));
                       }});
  shots.push_back(Shot{"polish-error", [] {
                         auto v = std::make_unique<AiPolishSheetView>(
                             Future<QString>::done(fail(CoreError::rpc("请求超时", "DEADLINE_EXCEEDED"))));
                         v->resize(480, 360);
                         return std::unique_ptr<QWidget>(std::move(v));
                       }});
  auto tags = [s](const char* name, std::optional<service::testing::FakeProvider::Answer> answer) {
    return Shot{QString("tags-") + name, [s, answer] {
                  if (answer) s->aiServer().provider().push("tag", *answer);
                  AiTagGeneratorSheet::Deps d;
                  d.taskUuid = s->seeded().commented;
                  d.calls = TagRecommendationService::coreCalls(s->core());
                  d.timers = &s->timers();
                  auto v = std::make_unique<AiTagGeneratorSheet>(d);
                  v->resize(480, 360);
                  return std::unique_ptr<QWidget>(std::move(v));
                }, {},
                [answer](QWidget* w) {
                  auto* sheet = static_cast<AiTagGeneratorSheet*>(w);
                  if (!answer) return Future<Unit>::done(ok());
                  Promise<Unit> done;
                  auto* t = new QTimer(sheet);
                  QObject::connect(t, &QTimer::timeout, sheet, [sheet, done, t] {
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
                         auto p = std::make_unique<InlineChatPanel>(InlineChatPanel::Inputs{});
                         p->resize(480, 280);
                         return std::unique_ptr<QWidget>(std::move(p));
                       }});
  shots.push_back(Shot{"panel-messages", [] {
                         InlineChatPanel::Inputs in;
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
