/*
 * Runs the core against fake outside services under a scripted clock and random source, and fills
 * it with the data the pictures show. installScriptedCore comes first, since it sets the clock and
 * the draws the rest relies on; start then sets up a private home, the peers and the core, reopens
 * the core once so that it picks up its provider settings, seeds it and registers the screens.
 * Core calls go through await, which runs the event loop and moves the clock a second.
 * beginPicture puts clock and draws back to a known point, so a picture does not depend on those
 * taken before it. Failures travel back as a text in `error`.
 */
#include "tools/ui_gallery/started_stage.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>
#include <span>
#include <cstdio>
#include <map>

#include "app/core_bridge/account_facade.h"
#include "app/core_bridge/assistant_facade.h"
#include "app/core_bridge/batch_facade.h"
#include "app/core_bridge/history_facade.h"
#include "app/core_bridge/log_facade.h"
#include "app/core_bridge/tag_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/core_bridge/upload_facade.h"
#include "app/core_bridge/ffi_activity.h"
#include "app/platform/platform_shim.h"
#include "app/support/app_clock.h"
#include "app/support/json_dates.h"
#include "core/base/clock.h"
#include "app/state/cockpit_providers.h"
#include "app/state/dev_mode.h"
#include "app/state/settings_store.h"
#include "app/startup/app_screens.h"
#include "app/sync/controller.h"
#include "bench/support/tasks_tab_seed.h"
#include "tests/fakes/ai/fake_provider.h"
#include "tests/fakes/cloud/fake_cloud.h"
#include "tests/fakes/object_storage.h"
#include "tests/fakes/test_pki.h"

namespace vostrel::gallery {

using namespace vostrel::app;

namespace {

// Runs the event loop until the core answers (at most a minute); the next record comes a second
// later, so what the seed made keeps its order by time.
template <class T>
Result<T> await(Future<T> f) {
  // Measures real time. The scripted clock stands still while waiting, so it could not end the
  // wait.
  QElapsedTimer clock;
  clock.start();
  while (!f.ready() && clock.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  if (!f.ready()) return fail(CoreError::plain("the core did not answer within a minute"));
  // Moves on an answer, whether it is a value or an error; a time-out above leaves the clock where
  // it was.
  advanceClock(1000);
  return f.result();
}

// Atomic because the core reads the clock from threads of its own while this side moves it.
std::atomic<std::int64_t> gNowMs{0};
std::atomic<std::int64_t> gMorning{0};
// Guards gDrawState, which the random source and reseed both change.
std::mutex gDrawMutex;
std::uint64_t gDrawState = 0;

// Nine in the morning of one fixed day, in the past of any machine that runs this: the pictures
// show the same dates whatever day they are rendered on, and the scripted clock never runs ahead
// of the servers' own, whose sign-ins it checks.
std::int64_t morning() {
  return QDateTime(QDate(2026, 12, 15), QTime(9, 0)).toMSecsSinceEpoch();
}

// splitmix64: small, and the same sequence on every machine.
std::uint64_t nextDraw() {
  std::uint64_t z = (gDrawState += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Starts the sequence over: the same seed gives the same draws from here on, provided they are
// asked for in the same order.
void reseed(std::uint64_t seed) {
  std::lock_guard lk(gDrawMutex);
  gDrawState = seed;
}

// Stands apart from the real offsets, where 0 is due today and -9 is nine days overdue.
constexpr int kNoDate = INT_MIN;

// Filled by position in the table below, so the order of fields matters: a finished leaf without
// an emoji has to write nullptr to reach `done`. Points of 0 mean none are set, and unused tag
// slots stay null.
struct Leaf {
  const char* title;
  int dueInDays = kNoDate;
  double points = 0;
  // A fixed pair rather than a vector: GCC 12 reads the cleanup of this table's nested vectors
  // as a use after free.
  std::array<const char*, 2> tags = {};
  const char* emoji = nullptr;
  bool done = false;
};
struct Branch {
  Leaf task;
  std::vector<Leaf> children;
};
// Three nested types fix the depth at three levels. Branches and projects are tasks as well, with
// their own dates and tags.
struct Project {
  Leaf task;
  std::vector<Branch> branches;
};

// About sixty tasks over three levels: dates around today, points, tags, emojis and finished work.
const std::vector<Project>& tree() {
  // Counts to 58 tasks: 4 projects, 13 branches and 41 leaves. seed() picks the assigned, blocked
  // and commented tasks by their position among the leaves, so inserting or moving a leaf changes
  // which tasks those are.
  static const std::vector<Project> projects = {
      {{"产品发布 2.0", 12, 0, {"工作"}, "🚀"},
       {{{"需求评审", -6, 0, {"工作", "会议"}},
         {{"整理用户反馈", -9, 2, {"调研"}, nullptr, true},
          {"撰写需求文档", -3, 3, {"文档"}, "📝"},
          {"评审会议纪要", -1, 1, {"会议"}}}},
        {{"界面设计", 4, 0, {"设计"}},
         {{"首页草图", -2, 2, {"设计"}, "🎨"},
          {"任务卡片样式", 1, 3, {"设计"}},
          {"深色模式配色", 6, 2, {"设计"}},
          {"图标重绘", 9, 1, {"设计"}}}},
        {{"开发与联调", 10, 0, {"开发"}},
         {{"同步接口对接", 3, 5, {"开发", "紧急"}, "🔥"},
          {"离线导入", 7, 5, {"开发"}},
          {"性能优化", 11, 3, {"开发"}},
          {"崩溃日志收集", 0, 2, {"开发"}}}},
        {{"上线准备", 14, 0, {"工作"}},
         {{"灰度发布计划", 12, 1, {"发布"}},
          {"应用商店文案", 13, 1, {"文档"}, "✍️"},
          {"发布会彩排", 14, 2, {"会议"}}}}}},
      {{"家务安排", kNoDate, 0, {"生活"}, "🏠"},
       {{{"每周采购", 2, 0, {"生活"}},
         {{"买菜：西红柿、鸡蛋", 0, 1, {"生活"}, "🥚"},
          {"补充日用品", 2, 1, {"生活"}},
          {"给猫买猫粮", -1, 1, {"宠物"}, "🐱"}}},
        {{"大扫除", 6, 0, {"生活"}},
         {{"擦窗户", 5, 2, {"生活"}},
          {"整理衣柜", 6, 2, {"生活"}},
          {"清洗空调滤网", -4, 1, {"生活"}}}},
        {{"账单缴费", 3, 0, {"财务"}},
         {{"交电费", -2, 1, {"财务"}, "💡"},
          {"物业费", 3, 1, {"财务"}},
          {"信用卡还款", 8, 1, {"财务", "紧急"}}}}}},
      {{"学习计划", 30, 0, {"学习"}, "📚"},
       {{{"英语口语", 20, 0, {"学习"}},
         {{"每天跟读二十分钟", kNoDate, 1, {"学习"}, "🗣️"},
          {"背单词第三单元", -5, 2, {"学习"}, nullptr, true},
          {"外教课预约", 4, 1, {"学习"}}}},
        {{"读书清单", 25, 0, {"阅读"}},
         {{"《人类简史》", 10, 3, {"阅读"}, "📖"},
          {"《思考，快与慢》", 18, 3, {"阅读"}},
          {"读书笔记整理", 21, 2, {"阅读", "文档"}}}},
        {{"考取驾照", 40, 0, {"学习"}},
         {{"科目一模拟题", -8, 2, {"学习"}},
          {"预约科目二", 9, 1, {"学习"}, "🚗"},
          {"体检", 2, 1, {"生活"}}}}}},
      {{"季度工作总结", 7, 0, {"工作"}, "💼"},
       {{{"数据整理", 3, 0, {"工作"}},
         {{"导出销售报表", -3, 2, {"数据"}},
          {"核对客户名单", 1, 2, {"数据"}},
          {"图表制作", 4, 3, {"数据", "设计"}, "📊"}}},
        {{"团队复盘", 5, 0, {"会议"}},
         {{"收集成员意见", 2, 1, {"会议"}},
          {"复盘会议", 5, 2, {"会议"}, "🤝"},
          {"改进清单", 6, 1, {"文档"}}}},
        {{"下季度目标", 9, 0, {"工作"}},
         {{"目标初稿", 7, 2, {"文档"}},
          {"与主管对齐", 8, 1, {"会议", "紧急"}},
          {"预算申请", 9, 2, {"财务"}}}}}},
  };
  return projects;
}

// The order decides who gets which leaf in seed(), and one of the seeded comments mentions the
// second name.
const char* const kTeammates[] = {"王小明", "李华", "张伟", "陈静", "刘洋"};

// The device-local preferences, kept in memory for the run.
class MemoryPrefs final : public engine::PreferencesPlugin {
 public:
  std::optional<std::string> getString(const std::string& k) const override { return find(strings_, k); }
  std::optional<bool> getBool(const std::string& k) const override { return find(bools_, k); }
  std::optional<std::int64_t> getInt(const std::string& k) const override { return find(ints_, k); }
  // The comma operator stores the value first and then yields true, so a write reports success.
  bool setString(const std::string& k, const std::string& v) override { return strings_[k] = v, true; }
  bool setBool(const std::string& k, bool v) override { return bools_[k] = v, true; }
  bool setInt(const std::string& k, std::int64_t v) override { return ints_[k] = v, true; }
  // Values are kept apart by type and the same key may sit in more than one map, so removing it
  // clears all three. It also returns true for a key that was not there.
  bool remove(const std::string& k) override {
    strings_.erase(k);
    bools_.erase(k);
    ints_.erase(k);
    return true;
  }

 private:
  template <class T>
  static std::optional<T> find(const std::map<std::string, T>& in, const std::string& k) {
    // An absent key gives an empty optional, which a caller can tell from a stored false, 0 or
    // empty text.
    auto it = in.find(k);
    return it == in.end() ? std::nullopt : std::optional<T>(it->second);
  }
  std::map<std::string, std::string> strings_;
  std::map<std::string, bool> bools_;
  std::map<std::string, std::int64_t> ints_;
};

}  // namespace

// Must run before the core starts, so that its first time stamps and ids already come from the
// script.
void installScriptedCore() {
  gMorning = morning();
  // Set before the clocks are installed, so nobody reads the initial 0.
  gNowMs = gMorning.load();
  reseed(0x766f737472656cULL);
  app::setAppWallClock([] { return gNowMs.load(); });
  // The core is linked into this program (see CMakeLists.txt), so its clock and draws are these.
  base::InstallScriptedClock([] { return gNowMs.load(); });
  base::InstallScriptedRandomSource([](std::span<std::uint8_t> out) {
    // Held for the whole request, so bytes drawn by two threads do not interleave within one
    // buffer.
    std::lock_guard lk(gDrawMutex);
    for (std::size_t i = 0; i < out.size(); i += 8) {
      const std::uint64_t v = nextDraw();
      // Takes the low byte first by shifting, which gives the same bytes whatever the machine's
      // byte order. A short tail drops the rest of its draw: 12 bytes use two draws and 4 bytes of
      // the second are lost.
      for (std::size_t k = 0; k < 8 && i + k < out.size(); ++k) out[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
  });
}

void advanceClock(std::int64_t ms) {
  gNowMs += ms;
}

void beginPicture(const QString& name) {
  // Set, not added: a picture begins at 10:00 on the scripted day however far earlier work moved
  // the clock, even if that means going back.
  gNowMs = gMorning + 3'600'000;
  // The seed comes from the name, so a picture draws the same values when it is taken alone or in
  // another order.
  reseedDraws(name);
}

void reseedDraws(const QString& key) {
  // Folds the UTF-8 bytes in one at a time, xor and then multiply, with unsigned wrap-around.
  // Order counts, so names made of the same letters in another order start different sequences.
  std::uint64_t h = 1469598103934665603ULL;
  for (const char c : key.toUtf8()) h = (h ^ static_cast<std::uint8_t>(c)) * 1099511628211ULL;
  reseed(h);
}

StartedStage::StartedStage() = default;

// Also runs for a stage that start() gave up on halfway, hence the null checks.
StartedStage::~StartedStage() {
  // What was built over the core goes first, while the core is still there.
  screens_ = ScreenRegistry();
  pickerViews_.reset();
  // The core is closed before the peers stop, so it does not lose a server it is still talking to.
  if (core_) (void)core_->close();
  core_.reset();
  if (ai_) ai_->stop();
  if (cloud_) cloud_->stop();
  if (cos_) cos_->stop();
}

// Empty until start() has created the peer.
std::string StartedStage::cloudUrl() const { return cloud_ ? cloud_->url() : std::string(); }
std::string StartedStage::aiUrl() const { return ai_ ? ai_->url("") : std::string(); }

// Adds a slot instead of reusing one, as a window keeps a pointer to its own; the slots stay with
// the stage.
std::optional<int>& StartedStage::startTab(int tab) { return startTabs_.emplace_back(tab); }

// On failure sets `error` and returns null. The half-built stage is then destroyed, which stops
// whatever had already been started.
std::unique_ptr<StartedStage> StartedStage::start(std::string& error) {
  std::unique_ptr<StartedStage> stage(new StartedStage());
  if (!stage->home_.isValid()) {
    error = "no temporary HOME";
    return nullptr;
  }
  const QString home = stage->home_.path();
  // Set before the core is loaded, so files it places by these variables land in the temporary
  // folder rather than in the user's own home.
  qputenv("HOME", home.toUtf8());
  qputenv("XDG_DATA_HOME", (home + "/share").toUtf8());
  qputenv("XDG_CONFIG_HOME", (home + "/config").toUtf8());

  // The outside peers, on loopback only.
  stage->cloud_ = std::make_unique<fakes::FakeCloud>();
  stage->ai_ = std::make_unique<service::testing::FakeProviderServer>();
  // A scripted delay is time the core measures: the clock moves by it.
  stage->ai_->provider().onDelay = [](std::chrono::milliseconds d) { advanceClock(d.count()); };
  // Both must be running before their addresses are asked for below.
  if (!stage->cloud_->start() || !stage->ai_->start()) {
    error = "the fake cloud or AI provider did not start";
    return nullptr;
  }
  qputenv("VOSTREL_CLOUD_TEST_BASE", QByteArray::fromStdString(stage->cloud_->url()));
  // The object storage over TLS with a CA of its own; the core reads the base when it starts.
  QDir(home).mkpath("pki");
  stage->pki_ = std::make_unique<fakes::TestPki>((home + "/pki").toStdString());
  stage->cos_ = std::make_unique<fakes::FakeObjectStorage>(
      stage->pki_->issue("cos", {"IP:127.0.0.1"}),
      fakes::StsCredential{"AKIDfakesecretid", "fake-tmp-secret-key", "fake-sts-session-token"});
  if (!stage->cos_->start()) {
    error = "the fake object storage did not start";
    return nullptr;
  }
  // These have to be in the environment before the core's init further down.
  qputenv("VOSTREL_COS_TEST_BASE", QByteArray::fromStdString(stage->cos_->base()));
  qputenv("VOSTREL_COS_TEST_CA", QByteArray::fromStdString(stage->pki_->caFile()));

  // Loads and binds the core's functions; without them there is nothing to run, so a failure ends
  // the start here.
  auto bound = bindCoreExports(platform::loadCoreLibrary());
  if (!bound) {
    error = "cannot bind the core: " + bound.error().text();
    return nullptr;
  }
  CoreServiceDeps d;
  d.bindings = *bound;
  // Timers and events belong to the stage and are handed over as plain pointers. The destructor
  // therefore drops the core in its body, before the stage's members go.
  d.timers = &stage->timers_;
  d.events = &stage->events_;
  const std::string logs = home.toStdString() + "/logs";
  d.logDirectory = [logs] { return Result<std::string>(logs); };
  stage->core_ = std::make_unique<CoreService>(std::move(d));
  QDir(home).mkpath("data");
  const std::string db = home.toStdString() + "/data/vostrel.db";
  // The first of two openings. It exists to store the provider's address and key, which the second
  // one then reads.
  auto started = await(stage->core_->init(db));
  if (!started) {
    error = "the core did not start: " + started.error().text();
    return nullptr;
  }
  // The provider's base and key are read when the core opens.
  CoreService& core = *stage->core_;
  AssistantFacade assistant(core);
  if (auto r = await(core.setSetting(TraceContext::create(), "ai.deepseek_api_base", stage->ai_->url(""))); !r) {
    error = "cannot point the core at the AI provider: " + r.error().text();
    return nullptr;
  }
  (void)await(assistant.getAIConfig());
  (void)await(assistant.updateAIConfig("sk-gallery-0123456789", ""));
  // Same core object and same database file: closing and calling init again is enough to make the
  // stored settings count.
  if (auto closed = core.close(); !closed) {
    error = "cannot reopen the core: " + closed.error().text();
    return nullptr;
  }
  {
    // Not `await`: the clock stays still until the start's hourly balance reading, taken on a
    // thread of the core's own, has landed, so its time and ids never race the seed's.
    auto again = core.init(db);
    QElapsedTimer clock;
    clock.start();
    while (!again.ready() && clock.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!again.ready() || !again.result()) {
      error = "the core did not start again: " +
              (again.ready() ? again.result().error().text() : std::string("no answer within a minute"));
      return nullptr;
    }
    LogQuery q;
    // The bound lies a day ahead of the scripted time, so a reading stamped slightly later than
    // now is still found.
    q.until = gNowMs + 86'400'000;
    clock.restart();
    // Asks again until a balance row appears, letting events run for up to 50 ms between tries.
    // After 20 seconds of real time the start goes on without one rather than failing.
    for (bool landed = false; !landed && clock.elapsed() < 20000;) {
      auto page = LogFacade(core).listBalanceSnapshots(TraceContext::create(), q);
      while (!page.ready()) QApplication::processEvents(QEventLoop::AllEvents, 10);
      landed = page.result() && !page.result()->rows.empty();
      if (!landed) QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // Makes up for the second await would have added, so the seed's first record is later than the
    // balance reading.
    advanceClock(1000);
  }
  // The data goes in before any screen is registered.
  if (!stage->seed(error)) return nullptr;
  stage->registerScreens();
  return stage;
}

void StartedStage::registerScreens() {
  // These objects are owned by the stage, while the environment below carries plain pointers to
  // them, so they are made first and kept for as long as the screens.
  prefs_ = std::make_unique<MemoryPrefs>();
  settingsBackend_ = std::make_unique<CoreSettingsBackend>(*core_);
  CoreService* core = core_.get();
  // The store gets the core's settings generation as a function, so it can ask for the current
  // count whenever it needs it.
  settings_ = std::make_unique<SettingsStore>(*settingsBackend_, [core] { return core->settingsGeneration(); });
  activity_ = std::make_unique<FfiActivity>(timers_);
  carousel_ = std::make_unique<CardCarouselConfig>();
  // A fixed date of its own, the scripted day at 09:00, so this clock does not move with
  // advanceClock.
  devMode_ = std::make_unique<DevModeNotifier>(prefs_.get(), [] { return QDateTime(QDate(2026, 12, 15), QTime(9, 0)); });
  onboardingTick_ = std::make_unique<Observable<std::int64_t>>(0);
  AppScreensEnv env;
  env.core = core;
  env.timers = &timers_;
  env.prefs = prefs_.get();
  env.settings = settings_.get();
  env.sync = &SyncController::make(*core_, prefs_.get(), timers_);
  env.activity = activity_.get();
  env.carousel = carousel_.get();
  env.onboardingTick = onboardingTick_.get();
  env.pendingInitialTab = &loginTab_;
  env.devMode = devMode_.get();
  env.build = [] { return AboutBuild{"0.1.0+1", "8380fce1a", "main", "2026-12-15T00:30:00Z", "0.1.0", "1767225600"}; };
  // The returned views are kept in the stage and released in the destructor together with the
  // registry.
  pickerViews_ = registerAppScreens(screens_, env);
}

// A one-way switch: nothing here goes back to the seeded database, so pictures that need the
// seeded tasks have to be taken before it. Calling it again does nothing.
bool StartedStage::openLongList(std::string& error) {
  if (onLongList_) return true;
  const QString folder = home_.path() + "/long-list";
  QDir().mkpath(folder);
  const std::string db = (folder + "/vostrel.db").toStdString();
  // Local midnight of the scripted day, so the rows' dates follow the pictures' clock and not the
  // machine's.
  const std::int64_t today = QDateTime(appNow().date(), QTime(0, 0)).toMSecsSinceEpoch();
  // The file is filled before the running core is closed. If this fails, the core is still open on
  // the seeded tasks.
  if (!bench::seedTasksTab(db, 100, 99, today)) {
    error = "cannot fill the long list's database";
    return false;
  }
  if (auto closed = core_->close(); !closed) {
    error = "cannot close the core for the long list: " + closed.error().text();
    return false;
  }
  // Opens the other file in the same CoreService, so the pointers to it held by the screens'
  // environment stay valid.
  if (auto opened = await(core_->init(db)); !opened) {
    error = "the core did not open the long list: " + opened.error().text();
    return false;
  }
  // Marked last, once the list is really open; a call that failed is not remembered as done.
  onLongList_ = true;
  return true;
}

// Makes AI requests, balance readings and uploads by real calls through the core, so the log
// entries are written the way the core writes them.
bool StartedStage::seedUsageLogs(std::string& error) {
  if (usageSeeded_) return true;
  // Marked before the work, so the samples are put in at most once per stage.
  usageSeeded_ = true;
  CoreService& core = *core_;
  using Answer = service::testing::FakeProvider::Answer;
  using service::testing::FakeProvider;
  FakeProvider& provider = ai_->provider();
  // The delay goes through onDelay, set in start(), which moves the scripted clock by the same
  // amount; that is how a sample gets its response time.
  auto late = [](Answer a, int ms) {
    a.delay = std::chrono::milliseconds(ms);
    return a;
  };
  // The answer is JSON inside a completion: a message, no actions, and done set to true.
  auto chatReply = [](const char* text) {
    return FakeProvider::Completion(nlohmann::json{{"message", text}, {"actions", nlohmann::json::array()},
                                                   {"done", true}}.dump(), "", 420, 96);
  };

  // Chat turns in a session of their own, dropped after: the chat's pictures start afresh.
  AssistantFacade assistant(core);
  auto session = await(assistant.createSession(TraceContext::create(), "响应时间样本"));
  if (!session) {
    error = "seeding the chat: " + session.error().text();
    return false;
  }
  const std::pair<const char*, const char*> turns[] = {
      {"帮我看看这周还有哪些待办", "本周还有 6 件待办，最紧急的是「同步接口对接」。"},
      {"周五之前能完成哪些？", "按现在的进度，「撰写需求文档」和「崩溃日志收集」可以在周五前完成。"},
      {"把性能优化推迟到下周一", "好的，建议把「性能优化」的截止日期改到下周一。"},
  };
  // Matched to the turns by index, so the two lists must stay the same length. The first turn
  // moves the clock 1,850 ms for the answer and another 1,000 in await.
  const int chatDelays[] = {1850, 1240, 2630};
  for (std::size_t i = 0; i < std::size(turns); ++i) {
    // The answer is queued before the question is sent, so the provider has it ready when the
    // core's request arrives.
    provider.push("chat", late(chatReply(turns[i].second), chatDelays[i]));
    auto sent = await(assistant.sendChatMessageV2(TraceContext::create(), turns[i].first, {}, session->id));
    if (!sent) {
      error = "seeding a chat turn: " + sent.error().text();
      return false;
    }
  }
  (void)await(assistant.batchDeleteSessions(TraceContext::create(), {session->id}));

  // The writing aids: two polished descriptions, a branch name, and one the provider refused.
  provider.push("polish", late(FakeProvider::Completion("整理用户反馈，按模块归类后输出优先级列表。", "", 180, 40), 930));
  // Answers are queued per kind. The polish answers must stand in the order of the texts below:
  // two completions, then the refusal for the third text.
  provider.push("polish", late(FakeProvider::Completion("完成首页草图的两套方案，周三前发给设计组评审。", "", 175, 44), 1420));
  provider.push("branch", late(FakeProvider::Completion("0-sync-api-integration", "", 96, 12), 610));
  provider.push("polish", late(Answer{503, R"({"error":{"message":"服务繁忙"}})", "", false}, 350));
  // Results are ignored here because the third request is meant to fail, and a failed request is
  // one of the samples wanted.
  for (const char* text : {"整理反馈 按模块分", "首页草图 两套", "再润色一次"}) {
    (void)await(assistant.polishDescription(TraceContext::create(), text));
    // Wrapped in a string_view to compare the characters; two bare literals would compare as
    // addresses.
    if (std::string_view(text) == "首页草图 两套") {
      (void)await(assistant.generateBranchName(TraceContext::create(), R"({"title":"同步接口对接"})"));
    }
  }

  // Balance readings of the past week as the account was spent down, before the top-up to the
  // 10.00 the start's hourly reading saw today: taken all at once, they stood in one vertical line.
  const std::int64_t today = gNowMs.load();
  const std::pair<const char*, int> readings[] = {{"9.86", 5}, {"9.72", 4}, {"9.41", 2}, {"9.20", 1}};
  for (const auto& [total, daysAgo] : readings) {
    // Moves the clock back for one reading: 5 days is 432,000,000 ms. The LL suffix keeps the
    // product in 64 bits.
    gNowMs = today - daysAgo * 86'400'000LL;
    provider.push("balance", Answer{200,
                                    nlohmann::json{{"is_available", true},
                                                   {"balance_infos",
                                                    {{{"currency", "CNY"}, {"total_balance", total},
                                                      {"granted_balance", "0.00"}, {"topped_up_balance", total}}}}}
                                        .dump(),
                                    "", false});
    auto read = await(assistant.queryBalance(TraceContext::create()));
    // Undone before the result is looked at, so an early return leaves the clock right too. It
    // also discards the second that await added.
    gNowMs = today;
    if (!read) {
      error = "seeding a balance reading: " + read.error().text();
      return false;
    }
  }

  // Uploads need a signed-in account for the storage's temporary keys.
  AccountFacade account(core);
  const std::string email = "uploads@vostrel.cn";
  (void)await(account.requestLoginCode(TraceContext::create(), email));
  // The code is read straight from the fake cloud, which is why the login code has to be requested
  // first. The account is signed out again after the uploads, so the pictures do not inherit this
  // sign-in.
  if (auto in = await(account.verifyEmailOtp(TraceContext::create(), email, cloud_->state().otpFor(email))); !in) {
    error = "signing in for the uploads: " + in.error().text();
    return false;
  }
  const QString folder = home_.path() + "/uploads";
  QDir().mkpath(folder);
  // Writes a file of exactly this many bytes, so the sizes shown in the upload log are fixed.
  auto file = [&folder](const QString& name, int bytes) {
    QFile f(folder + "/" + name);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(QByteArray(bytes, 'v'));
    return f.fileName().toStdString();
  };
  auto picture = [&folder](const QString& name, QColor colour) {
    QImage image(640, 400, QImage::Format_RGB32);
    image.fill(colour);
    // The temporary painter is gone at the end of the statement, so drawing has finished before
    // the image is saved.
    QPainter(&image).fillRect(40, 40, 300, 180, Qt::white);
    image.save(folder + "/" + name);
    return (folder + "/" + name).toStdString();
  };
  UploadFacade uploads(core);
  (void)await(uploads.uploadCosFile(file("任务分享-需求评审.vostrel", 18432)));
  (void)await(uploads.uploadLocalImages(
      TraceContext::create(), {picture("截图-首页.png", QColor(0x1976D2)), picture("截图-设置.png", QColor(0x2E7D32))}));
  // A refused transfer: the log keeps failures too.
  cos_->failNext(500);
  (void)await(uploads.uploadCosFile(file("任务分享-上线准备.vostrel", 9216)));
  (void)await(uploads.uploadCosFile(file("任务分享-界面设计.vostrel", 24576)));
  (void)await(account.accountLogout(TraceContext::create()));
  // The calls above ignore their results, one being refused on purpose, so the number of stored
  // objects is what shows whether the uploads worked.
  if (cos_->objects().size() < 3) {
    error = "the uploads did not reach the fake object storage";
    return false;
  }
  std::printf("ui_gallery: usage logs seeded (%zu AI requests, %zu objects uploaded)\n", provider.requests().size(),
              cos_->objects().size());
  return true;
}

// Creates records one after another in a fixed order: user, teammates, then tasks with their tags.
// Since await moves the clock a second per call, the order of creation can be read from the times.
// The first failure ends the seeding.
bool StartedStage::seed(std::string& error) {
  CoreService& core = *core_;
  TaskFacade tasks(core);
  TagFacade tags(core);
  std::map<std::string, std::string> tagUuids;
  // Turns any core result into a bool and notes the reason. The first text is kept, as it names
  // the step that really went wrong.
  auto check = [&error](const auto& result, const char* what) {
    if (!result && error.empty()) error = std::string("seeding ") + what + ": " + result.error().text();
    return bool(result);
  };

  // The local user, made on first reading with a drawn name: made here, in turn, rather than in
  // whichever picture reads it first beside that picture's other draws.
  if (!check(await(AccountFacade(core).getCurrentUser(TraceContext::create())), "the local user")) return false;

  for (const char* name : kTeammates) {
    auto mate = await(tags.createTeammate(TraceContext::create(), name));
    if (!check(mate, "a teammate")) return false;
    seeded_.teammates.push_back(mate->uuid());
  }

  // Due times are 18:00 on days counted from the scripted today.
  const QDateTime today(appNow().date(), QTime(18, 0));
  // Makes one task with everything attached to it. On failure it returns nothing, with `error`
  // already filled by check.
  auto make = [&](const Leaf& leaf, std::optional<std::string> parent) -> std::optional<Task> {
    NewTask t;
    t.title = leaf.title;
    t.parentUUID = std::move(parent);
    if (leaf.dueInDays != kNoDate) {
      t.dueDate = today.addDays(leaf.dueInDays);
      // Work starts two days before it is due: an offset of 12 gives a start at day 10, and -1
      // gives a due date yesterday with a start three days ago.
      t.startDate = today.addDays(leaf.dueInDays - 2);
    }
    if (leaf.points > 0) t.points = leaf.points;
    auto made = await(tasks.createTask(TraceContext::create(), t));
    if (!check(made, leaf.title)) return std::nullopt;
    std::vector<std::string> ids;
    for (const char* name : leaf.tags) {
      if (!name) continue;
      // A tag is created the first time a leaf names it and reused by its id afterwards, so tasks
      // that share a name share one tag.
      if (!tagUuids.contains(name)) {
        auto tag = await(tags.createTag(TraceContext::create(), name));
        if (!check(tag, name)) return std::nullopt;
        tagUuids[name] = tag->uuid();
      }
      ids.push_back(tagUuids[name]);
    }
    if (!ids.empty() && !check(await(tags.setTaskTags(TraceContext::create(), made->uuid(), ids)), "tags")) {
      return std::nullopt;
    }
    if (leaf.emoji &&
        !check(await(tags.setTaskEmojis(TraceContext::create(), made->uuid(), {leaf.emoji})), "emojis")) {
      return std::nullopt;
    }
    if (leaf.done &&
        !check(await(tasks.updateTaskStatus(TraceContext::create(), made->uuid(), TaskStatus::done)), "status")) {
      return std::nullopt;
    }
    // Counts tasks that got all their parts; those that failed on the way returned earlier.
    ++seeded_.tasks;
    return *made;
  };

  // Leaf ids in table order, which the steps below index into.
  std::vector<std::string> leaves;
  for (const Project& project : tree()) {
    auto top = make(project.task, std::nullopt);
    if (!top) return false;
    seeded_.projects.push_back(top->uuid());
    for (const Branch& branch : project.branches) {
      auto middle = make(branch.task, top->uuid());
      if (!middle) return false;
      for (const Leaf& leaf : branch.children) {
        auto made = make(leaf, middle->uuid());
        if (!made) return false;
        leaves.push_back(made->uuid());
      }
    }
  }

  // Work shared out: every third leaf has an assignee.
  for (std::size_t i = 0; i < leaves.size(); i += 3) {
    // i / 3 numbers the assigned leaves and the remainder goes round the five teammates: leaf 0
    // gets the first, leaf 3 the second, and leaf 15 the first again. Of 41 leaves, 14 get
    // someone.
    const std::string& mate = seeded_.teammates[(i / 3) % seeded_.teammates.size()];
    if (!check(await(tags.setTaskAssignee(TraceContext::create(), leaves[i], mate)), "an assignee")) return false;
  }
  // The requirement document waits for the feedback; the sync work waits for the design.
  seeded_.blocked = leaves[1];
  if (!check(await(BatchFacade(core).addDependency(TraceContext::create(), leaves[1], leaves[0])), "a dependency")) {
    return false;
  }
  // The same task as the blocked one, so a single detail page has both a dependency and comments
  // to show.
  seeded_.commented = leaves[1];
  HistoryFacade history(core);
  // Awaited one by one, so the comments stand a second apart and keep this order.
  for (const char* text : {"初稿已经发到群里了，大家有空看一下 👀", "第三节的验收标准还要再细化",
                           "已更新，@李华 帮忙再过一遍"}) {
    if (!check(await(history.addTaskComment(TraceContext::create(), seeded_.commented, text)), "a comment")) {
      return false;
    }
  }
  std::printf("ui_gallery: started core with %d tasks, %zu teammates (cloud %s, AI %s)\n", seeded_.tasks,
              seeded_.teammates.size(), cloudUrl().c_str(), aiUrl().c_str());
  return true;
}

}  // namespace vostrel::gallery
