// The interface library through its one entry point, over the fake core's exports in this
// process: the contract the runner and the core rely on.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>

#include <filesystem>

#include "app/channel/engine.h"
#include "tests/app/support/fake_engine.h"
#include "tests/app/support/test_support.h"
#include "tests/support/built_path.h"

namespace vostrel::testing {
namespace {

// Loads the built interface library with dlopen, hands its entry function a fake engine and judges
// the run from outside, through the view, tray and window the engine exposes and the calls the
// fake core counts. The handle is static and never closed, so tests in one process share one
// loaded library. Each test gets a fresh engine, a reset core and a temporary HOME. Environment
// variables must be set before startApp, and a test has to wait for a view before it checks the
// result.
VostrelAppMainFn appEntry() {
  static void* handle = dlopen(BuiltPath(VOSTREL_APP_LIBRARY).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  return reinterpret_cast<VostrelAppMainFn>(dlsym(handle, kVostrelAppMainSymbol));
}

class AppHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeCore_Reset();
    for (const char* name : {"HOME", "XDG_DATA_HOME", "VOSTREL_SHOW_WINDOW", "VOSTREL_SHOW_TAB"}) {
      // qgetenv gives a null array for an unset variable and an empty one for a variable set to
      // nothing; TearDown needs that difference to choose between unsetting and restoring.
      saved.emplace_back(name, qgetenv(name));
      qunsetenv(name);
    }
    useHome(home.path());
  }
  void TearDown() override {
    // The engine goes while HOME still names the temporary directory, and the core is reset only
    // after it.
    engine.reset();
    for (auto& [name, value] : saved) {
      if (value.isNull()) {
        qunsetenv(name);
      } else {
        qputenv(name, value);
      }
    }
    FakeCore_Reset();
  }

  void useHome(const QString& path) { qputenv("HOME", path.toLocal8Bit()); }

  void startApp() {
    auto entry = appEntry();
    ASSERT_NE(entry, nullptr) << dlerror();
    entry(engine.get());
  }

  bool shellUp() { return engine->view() && engine->view()->objectName() == "shellWindow"; }

  // Sends "terminate" as the runner does and waits until the interface has handled it.
  void terminateFromRunner() {
    // Shared, because a reply may arrive after the wait has given up and this function's locals
    // are gone.
    auto answered = std::make_shared<bool>(false);
    engine->messenger().invoke(channel::Side::native, channel::kShellChannel, {"terminate", nullptr},
                               [answered](const channel::Reply&) { *answered = true; });
    ASSERT_TRUE(waitUntil([&] { return *answered; }));
  }

  QTemporaryDir home;
  std::vector<std::pair<const char*, QByteArray>> saved;
  std::unique_ptr<FakeEngine> engine = std::make_unique<FakeEngine>();
};

TEST_F(AppHostTest, StartsTheCoreThroughItsExportsAndEndsInTheDesktopShell) {
  startApp();
  ASSERT_TRUE(waitUntil([&] { return shellUp(); }));
  EXPECT_EQ(fakeCoreCount("CoreInit"), 1);
  EXPECT_EQ(fakeCoreCount("RPCCall:System.Version"), 1);
  EXPECT_EQ(engine->tray->menu.size(), 10u);
  EXPECT_FALSE(engine->window->visible);
  std::string db = home.path().toStdString() + "/.vostrel/vostrel.db";
  EXPECT_TRUE(std::filesystem::exists(db + ".lock"));
  EXPECT_TRUE(
      std::filesystem::exists(home.path().toStdString() + "/.local/share/com.calvessio.vostrel/logs/vostrel.log"));
  EXPECT_EQ(fakeCoreCount("outstanding"), 0);
}

TEST_F(AppHostTest, TwoQuickQuitsFromTheTrayCloseTheCoreOnce) {
  startApp();
  ASSERT_TRUE(waitUntil([&] { return shellUp(); }));
  engine->tray->click("quit");
  engine->tray->click("quit");
  // A third request to quit, whose reply also marks the point where the counts can be read. One
  // close and one quit entry must stand for all three.
  terminateFromRunner();
  EXPECT_EQ(fakeCoreCount("CoreClose"), 1);
  EXPECT_EQ(engine->quits, std::vector<int>{0});
  EXPECT_TRUE(engine->window->destroyed);
}

TEST_F(AppHostTest, TheRunnersTerminateRunsTheSameExit) {
  startApp();
  ASSERT_TRUE(waitUntil([&] { return shellUp(); }));
  terminateFromRunner();
  // Sent after the first was answered, so the interface must still reply once its exit has been
  // handled.
  terminateFromRunner();
  EXPECT_EQ(fakeCoreCount("CoreClose"), 1);
  EXPECT_EQ(engine->quits, std::vector<int>{0});
}

TEST_F(AppHostTest, EnvironmentOpensTheWindowOnTheAboutTab) {
  // The padded, upper-case value must still count as a yes.
  qputenv("VOSTREL_SHOW_WINDOW", " YES ");
  qputenv("VOSTREL_SHOW_TAB", "About");
  startApp();
  ASSERT_TRUE(waitUntil([&] { return shellUp(); }));
  EXPECT_TRUE(engine->window->visible);
  auto* tabs = engine->view()->findChild<QTabWidget*>("shellTabs");
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->currentIndex(), 2);
}

TEST_F(AppHostTest, ASecondInstanceShowsTheNoticeWhileAnotherHomeStartsNormally) {
  std::string lock = home.path().toStdString() + "/.vostrel/vostrel.db.lock";
  std::filesystem::create_directories(home.path().toStdString() + "/.vostrel");
  // flock belongs to the open file description, so this lock conflicts with a second open of the
  // file even within one process.
  int held = ::open(lock.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  startApp();
  ASSERT_TRUE(waitUntil([&] { return engine->view() != nullptr; }));
  EXPECT_EQ(engine->view()->objectName(), "alreadyRunningView");
  EXPECT_EQ(fakeCoreCount("CoreInit"), 0);
  terminateFromRunner();
  EXPECT_EQ(engine->quits, std::vector<int>{0});

  engine = std::make_unique<FakeEngine>();
  QTemporaryDir otherHome;
  // The first lock stays held through this start, which can reach the shell only if the lock goes
  // by home.
  useHome(otherHome.path());
  startApp();
  ASSERT_TRUE(waitUntil([&] { return shellUp(); }));
  EXPECT_EQ(fakeCoreCount("CoreInit"), 1);
  ::close(held);
}

}  // namespace
}  // namespace vostrel::testing
