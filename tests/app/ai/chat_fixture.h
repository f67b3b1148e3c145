// The chat screens' tests run on the real core, whose provider is the fake on loopback.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/core_bridge/assistant_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/nav/nav_registry.h"
#include "app/screens/ai/chat_screen_model.h"
#include "tests/app/started/started_core.h"
#include "tests/app/support/fake_engine.h"
#include "tests/app/support/manual_timers.h"
#include "tests/fakes/ai/fake_provider.h"

namespace vostrel::app::ai_test {

using service::testing::FakeProvider;
using service::testing::FakeProviderServer;
using testing::StartedCore;

// Gives each chat test a started core, a scriptable provider, hand-driven timers and captured
// logs, taps and breadcrumbs. The core and the server live across tests, while timers,
// preferences, screens and captured lines belong to one test. A test takes deps(), may replace
// single calls in it, and passes it to open(), which starts a screen, waits for its opening and
// leaves ownership in models.
class ChatFixture : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    // gtest runs this once per derived suite; the pointer is shared by them all, so later suites
    // in the process reuse the first server and settings.
    if (server) return;
    server = new FakeProviderServer();
    ASSERT_TRUE(server->start());
    ASSERT_TRUE(ok(core().setSetting(TraceContext::create(), "ai.deepseek_api_base", server->url(""))));
    AssistantFacade assistant(core());
    (void)ok(assistant.getAIConfig());
    ASSERT_TRUE(ok(assistant.updateAIConfig("sk-test-0123456789", "")));
    // The reopen comes after both the address and the key are stored.
    StartedCore::reopen();
  }

 protected:
  void SetUp() override {
    AppLogger::setConsoleWriter([this](const std::string& l) { lines.push_back(l); });
    provider().clear("chat");
  }
  void TearDown() override {
    // Screens must go here, not with the members: lines, taps and crumbs are declared after
    // models, so they would be destroyed while screens whose callbacks write to them still exist.
    models.clear();
    AppLogger::setConsoleWriter(nullptr);
  }

  static CoreService& core() { return StartedCore::get(); }
  static FakeProvider& provider() { return server->provider(); }
  template <class T>
  static std::optional<T> ok(Future<T> f) {
    auto r = StartedCore::wait(std::move(f));
    // The error text is evaluated only when the expectation fails, so error() is not called on a
    // successful result.
    EXPECT_TRUE(r) << r.error().text();
    return r ? std::optional<T>(*r) : std::nullopt;
  }
  static AssistantFacade& assistant() {
    static AssistantFacade a(core());
    return a;
  }
  static Task newTask(const std::string& title) {
    NewTask t;
    t.title = title;
    return *ok(TaskFacade(core()).createTask(TraceContext::create(), t));
  }
  // A model turn: the JSON the fake's chat scene answers with.
  static void script(const std::string& reply) { provider().reply("chat", reply); }
  // Gives the content of the last message in the newest chat request, or "" when there is no
  // request, no message or no content.
  static std::string lastChatInput() {
    auto chats = provider().requests("chat");
    if (chats.empty()) return "";
    const auto& msgs = chats.back().body["messages"];
    return msgs.empty() ? "" : msgs.back().value("content", "");
  }

  ChatScreenModel::Deps deps() {
    ChatScreenModel::Deps d;
    d.calls = ChatCalls::of(core());
    d.calls.tap = [this](const NavControl& c) { taps.push_back(std::string(c.id)); };
    d.calls.breadcrumb = [this](const std::string& op, const std::string& ctx) { crumbs.push_back(op + " " + ctx); };
    d.timers = &timers;
    d.prefs = &prefs;
    // Read through the fixture on each call, so changing wallMs moves the clock of a screen
    // already open.
    d.wallNowMs = [this] { return wallMs; };
    return d;
  }
  // A screen started with `args` and its opening waited for.
  ChatScreenModel& open(ChatScreenModel::Deps d, ChatScreenModel::Arguments args = {}) {
    // The vector holds pointers, so references returned earlier stay valid when another open()
    // makes it grow.
    models.push_back(std::make_unique<ChatScreenModel>(std::move(d)));
    ChatScreenModel& m = *models.back();
    m.start(args);
    EXPECT_TRUE(StartedCore::wait(m.opened()));
    return m;
  }
  ChatScreenModel& open() { return open(deps()); }
  // A screen on a fresh session of its own.
  ChatScreenModel& fresh() {
    ChatScreenModel& m = open();
    EXPECT_TRUE(StartedCore::wait(m.createNewSession()));
    return m;
  }
  void type(ChatScreenModel& m, const QString& text) {
    m.onInputChanged(ChatInputValue::collapsed(text, static_cast<int>(text.size())));
  }
  void send(ChatScreenModel& m, const QString& text) {
    type(m, text);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(StartedCore::wait(m.sendMessage()));
  }
  bool logged(const std::string& part) const {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(part) != l.npos; });
  }

  static inline FakeProviderServer* server = nullptr;
  testing::ManualTimers timers;
  testing::FakePreferences prefs;
  std::int64_t wallMs = QDateTime::currentMSecsSinceEpoch();
  std::vector<std::unique_ptr<ChatScreenModel>> models;
  std::vector<std::string> lines, taps, crumbs;
};

}  // namespace vostrel::app::ai_test
