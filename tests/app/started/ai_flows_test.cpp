// The AI flows of the editors through the real core, whose provider is the fake on loopback:
// suggested tags shared per task and applied by name, and the polish of a description.
#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include <set>

#include "app/core_bridge/assistant_facade.h"
#include "app/core_bridge/tag_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/services/ai_polish.h"
#include "app/services/tag_recommendation.h"
#include "app/ui/snackbar.h"
#include "tests/app/started/started_core.h"
#include "tests/app/support/manual_timers.h"
#include "tests/fakes/ai/fake_provider.h"

namespace vostrel::app::ai_flows_test {

using service::testing::FakeProvider;
using service::testing::FakeProviderServer;
using testing::StartedCore;

// The fake provider serves the whole suite, because pointing the core at it means reopening the
// core. The server, the core and its stored tasks and tags are shared by the tests, so request
// counts are compared with a value taken earlier in the same test.
class AiFlowsTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    server = new FakeProviderServer();
    ASSERT_TRUE(server->start());
    configure(server->url(""), "sk-test-0123456789");
  }
  static void TearDownTestSuite() {
    // Runs while the server is still up: the shared core is reopened here before the server is
    // deleted.
    configure("", "");
    server->stop();
    delete server;
    server = nullptr;
  }

 protected:
  // The provider's base and key are read when the core starts.
  static void configure(const std::string& base, const std::string& key) {
    ASSERT_TRUE(ok(core().setSetting(TraceContext::create(), "ai.deepseek_api_base", base)));
    AssistantFacade assistant(core());
    (void)ok(assistant.getAIConfig());
    ASSERT_TRUE(ok(assistant.updateAIConfig(key, "")));
    StartedCore::reopen();
  }
  void SetUp() override {
    // The host is given the address of a member, so TearDown takes it back before the fixture is
    // destroyed; the console writer is removed for the same reason.
    SnackBarHost::setTimers(&timers);
    AppLogger::setConsoleWriter([this](const std::string& l) { lines.push_back(l); });
    view = std::make_unique<QWidget>();
    view->resize(400, 600);
    view->show();
  }
  void TearDown() override {
    AppLogger::setConsoleWriter(nullptr);
    SnackBarHost::setTimers(nullptr);
  }

  static CoreService& core() { return StartedCore::get(); }
  template <class T>
  static std::optional<T> ok(Future<T> f) {
    auto r = StartedCore::wait(std::move(f));
    // The message is evaluated only when the check fails, so error() is not called on a success.
    EXPECT_TRUE(r) << r.error().text();
    return r ? std::optional<T>(*r) : std::nullopt;
  }
  static FakeProvider& provider() { return server->provider(); }
  static Task newTask(const std::string& title) {
    NewTask t;
    t.title = title;
    t.description = "准备季度评审的材料";
    return *ok(TaskFacade(core()).createTask(TraceContext::create(), t));
  }
  bool logged(const std::string& part) const {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(part) != l.npos; });
  }

  // The real calls, with the breadcrumbs also kept here.
  AiPolishCalls polishCalls() {
    AiPolishCalls calls = AiPolishCalls::of(core());
    // Copied out before the field is replaced, so that the wrapper can still call it.
    auto real = calls.breadcrumb;
    calls.breadcrumb = [this, real](const std::string& op, const std::string& ctx) {
      crumbs.push_back(op + " " + ctx);
      real(op, ctx);
    };
    return calls;
  }
  // The sheet the user answers: the pending text shown, `answer` applied (none dismisses).
  AiPolishSheet sheet(std::optional<QString> answer) {
    return [this, answer](QWidget* context, const QString& pending) {
      EXPECT_EQ(context, view.get());
      shown.push_back(pending);
      return Future<std::optional<QString>>::done(answer);
    };
  }
  Future<Unit> polish(const AiPolishSheet& s) {
    // The change to the editor is made inside this callback, so it has to call change(); without
    // that the polished text would not be loaded. The count stays 0 when nothing is applied.
    EditorRefresh refresh = [this](const std::function<void()>& change) {
      ++refreshes;
      change();
    };
    return runAiPolish(view.get(), controller, "[Desc]", refresh, status, "描述", polishCalls(), s);
  }
  std::optional<QString> snack() {
    QLabel* bar = SnackBarHost::of(view.get()).current();
    return bar ? std::optional(bar->text()) : std::nullopt;
  }

  static FakeProviderServer* server;
  testing::ManualTimers timers;
  StatusIslandController status{timers};
  MentionEditingController controller{"[Ann](mention:u1) 明天 开会 讨论预算"};
  std::unique_ptr<QWidget> view;
  std::vector<std::string> lines, crumbs;
  std::vector<QString> shown;
  int refreshes = 0;
};

FakeProviderServer* AiFlowsTest::server = nullptr;

TEST_F(AiFlowsTest, SuggestionsForOneTaskAreOneCallSharedByEveryAsker) {
  Task task = newTask("季度评审");
  const size_t before = provider().requests("tag").size();
  auto answer = FakeProvider::Completion(R"({"tags":["评审","工作"]})");
  // Holds the first call open while the second service asks. The two services are separate
  // objects, so the join has to happen outside them, by task.
  answer.delay = std::chrono::milliseconds(300);
  provider().push("tag", answer);
  TagRecommendationService sheetA(TagRecommendationService::coreCalls(core()));
  TagRecommendationService sheetB(TagRecommendationService::coreCalls(core()));
  auto first = sheetA.recommend(task.uuid(), false);
  auto second = sheetB.recommend(task.uuid(), true);
  auto r = ok(second.future());
  ASSERT_TRUE(r && first.ready());
  EXPECT_EQ(r->tags, (std::vector<std::string>{"评审", "工作"}));
  EXPECT_EQ(first.result()->tags, r->tags);
  EXPECT_EQ(provider().requests("tag").size(), before + 1);
  // An entry has to go when its call ends; the next request then reaches the provider and gets the
  // new reply.
  EXPECT_EQ(TagRecommendationService::inflight(), 0u);

  // Ended, so the next one asks again.
  provider().reply("tag", R"({"tags":["新"]})");
  EXPECT_EQ(ok(sheetA.recommend(task.uuid(), true).future())->tags, std::vector<std::string>{"新"});
  EXPECT_EQ(provider().requests("tag").size(), before + 2);
}

TEST_F(AiFlowsTest, PickedNamesReuseExactTagsCreateTheRestAndBecomeTheTaskTags) {
  Task task = newTask("挑选标签");
  TagFacade tags(core());
  Tag existing = *ok(tags.createTag(TraceContext::create(), "Review"));
  TagRecommendationService s(TagRecommendationService::coreCalls(core()));
  // Matching is by exact name: "Review" takes the existing tag, while "review" differs in case and
  // becomes a new one, as does "周报".
  ASSERT_TRUE(ok(s.applySelectedTags(task.uuid(), {"review", "Review", "周报"})));

  auto got = *ok(TaskFacade(core()).getTask(TraceContext::create(), task.uuid()));
  ASSERT_TRUE(got);
  std::set<std::string> names;
  for (const Tag& t : got->tags()) names.insert(t.name());
  EXPECT_EQ(names, (std::set<std::string>{"review", "Review", "周报"}));
  // Counts the tags of that name over the whole core, so a duplicate made beside the reused one
  // would show.
  int reviews = 0;
  const std::vector<Tag> all = *ok(tags.getTags(TraceContext::create()));
  for (const Tag& t : all) {
    if (t.name() == "Review") {
      ++reviews;
      EXPECT_EQ(t.uuid(), existing.uuid());
    }
  }
  EXPECT_EQ(reviews, 1);
}

TEST_F(AiFlowsTest, AnAppliedPolishIsLoadedIntoTheEditor) {
  // {{REF_0}} is the mask for the mention. The mention is put back before the sheet shows the
  // text, and the sheet's answer, ending in ！, is loaded rather than the provider's, ending in 。.
  provider().reply("polish", "{{REF_0}} 明天开会，讨论预算。");
  ASSERT_TRUE(ok(polish(sheet(QString("[Ann](mention:u1) 明天开会，讨论预算！")))));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "[Ann](mention:u1) 明天开会，讨论预算。");
  // The mention went to the provider masked.
  const auto sent = provider().requests("polish").back().body.dump();
  EXPECT_EQ(sent.find("mention:u1"), std::string::npos);
  EXPECT_EQ(controller.toStorageText(), "[Ann](mention:u1) 明天开会，讨论预算！");
  EXPECT_EQ(controller.spans().size(), 1u);
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(crumbs.size(), 2u);
  // The length counts characters of the stored markup: 17 for the mention, 3 spaces and 8 Chinese
  // characters make 28. The text after "heap=" is left open, so only the start is compared.
  EXPECT_TRUE(crumbs[0].starts_with("ai_polish_start textLen=28 heap=")) << crumbs[0];
  EXPECT_TRUE(crumbs[1].starts_with("ai_polish_done resultLen=28 heap=")) << crumbs[1];
  EXPECT_TRUE(logged("[Desc] AI polish start textLen=28"));
  EXPECT_TRUE(logged("[Desc] AI polish done resultLen=28"));
  EXPECT_TRUE(logged("[Desc] AI polish result applied to controller"));
}

TEST_F(AiFlowsTest, ADismissedSheetLeavesTheEditorAlone) {
  provider().reply("polish", "{{REF_0}} 整理后的描述");
  ASSERT_TRUE(ok(polish(sheet(std::nullopt))));
  EXPECT_EQ(shown, std::vector<QString>{"[Ann](mention:u1) 整理后的描述"});
  EXPECT_EQ(controller.toStorageText(), "[Ann](mention:u1) 明天 开会 讨论预算");
  EXPECT_EQ(refreshes, 0);
  // The done breadcrumb belongs to an applied result, so a dismissal leaves only the start.
  ASSERT_EQ(crumbs.size(), 1u);
  EXPECT_TRUE(crumbs[0].starts_with("ai_polish_start"));
}

TEST_F(AiFlowsTest, AFailedPolishShowsTheErrorAndNoSheet) {
  // A reply that lost the mention is refused by the core.
  provider().reply("polish", "丢了引用的描述");
  ASSERT_TRUE(ok(polish(sheet(QString("unused")))));
  EXPECT_TRUE(shown.empty());
  ASSERT_TRUE(snack());
  EXPECT_TRUE(snack()->startsWith("描述 润色失败: ")) << snack()->toStdString();
  EXPECT_TRUE(snack()->contains("润色会破坏描述里的引用")) << snack()->toStdString();
  EXPECT_TRUE(logged("[Desc] AI polish FAILED error="));
  // Time moves only by hand here; the status has to read error once a second has passed.
  timers.advance(1000);
  EXPECT_EQ(status.state(), StatusIslandState::error);
}

TEST_F(AiFlowsTest, NothingIsSentForEmptyTextOrWhileAPolishRuns) {
  const size_t before = provider().requests("polish").size();
  controller.loadStorage("   \n");
  ASSERT_TRUE(ok(polish(sheet(QString("x")))));
  controller.loadStorage("有内容");
  // Puts the status into its running state, which is what makes this second polish return before
  // sending; the text is no longer blank.
  status.startForwardTimer();
  ASSERT_TRUE(ok(polish(sheet(QString("x")))));
  EXPECT_EQ(provider().requests("polish").size(), before);
  EXPECT_TRUE(crumbs.empty());
  EXPECT_TRUE(shown.empty());
}

TEST_F(AiFlowsTest, ASecondPressWhileTheFirstWaitsStartsNothing) {
  auto slow = FakeProvider::Completion("{{REF_0}} 慢慢整理好的描述");
  // The delay keeps the first run waiting, so the second finds it running and is finished at once,
  // without a request or a sheet.
  slow.delay = std::chrono::milliseconds(300);
  provider().push("polish", slow);
  const size_t before = provider().requests("polish").size();
  auto first = polish(sheet(std::nullopt));
  auto second = polish(sheet(std::nullopt));
  EXPECT_TRUE(second.ready());
  ASSERT_TRUE(ok(first));
  EXPECT_EQ(provider().requests("polish").size(), before + 1);
  EXPECT_EQ(shown.size(), 1u);
}

TEST_F(AiFlowsTest, AViewClosedDuringThePolishGetsNoSheet) {
  auto slow = FakeProvider::Completion("{{REF_0}} 迟到的结果");
  slow.delay = std::chrono::milliseconds(200);
  provider().push("polish", slow);
  auto run = polish(sheet(QString("x")));
  // Deletes the widget the run was started with. The run still completes, but has to notice that
  // its context is gone and drop the answer, leaving the controller as it was.
  view.reset();
  ASSERT_TRUE(ok(run));
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(controller.toStorageText(), "[Ann](mention:u1) 明天 开会 讨论预算");
}

}  // namespace vostrel::app::ai_flows_test
