// The desktop's whole start-up over the real core on a database file that is not what it should
// be: the failure screen names the cause instead of opening on empty lists, offers what helps,
// and the file is left as it was. An empty file can be started anew once it is moved aside.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/core_bridge/core_bindings.h"
#include "app/platform/platform_shim.h"
#include "app/screens/account/account_routes.h"
#include "app/startup/startup.h"
#include "app/support/timers.h"
#include "app/sync/controller.h"
#include "tests/app/support/fake_engine.h"
#include "tests/app/startup/started_app.h"
#include "tests/app/support/test_support.h"
#include "tests/support/damaged_db.h"
#include "tests/support/foreign_db.h"

namespace vostrel::testing {
namespace {

using app::Startup;

// Runs the app on a database in a temporary home. A test calls makeGoodFile(), then ApplyDamage(),
// then start(): the damage needs a complete file to work on and must be in place before the app
// first opens it.
class DamagedFileDesktop : public ::testing::TestWithParam<DamageCase>, public StartedApp<> {
 protected:
  void SetUp() override {
    // Comes first, because the paths below are built from the home it sets up. The directory is
    // made here since the tests write the database before the app has run.
    useHome();
    std::filesystem::create_directories(home.path().toStdString() + "/.vostrel");
  }
  void TearDown() override { stop(false); }

  std::string dbPath() const { return home.path().toStdString() + "/.vostrel/vostrel.db"; }

  // A good file made by the core itself, then 120 tasks.
  void makeGoodFile() {
    // Calls the core's exports directly, without the app, so the file exists and is closed again
    // before any start-up code runs.
    auto bound = app::bindCoreExports(app::platform::loadCoreLibrary());
    ASSERT_TRUE(bound);
    std::string p = dbPath(), offset = "480";
    // The strings the core returns have to be given back through freeString(). Closing comes
    // before AddTasks(), so the tasks are written to a file the core no longer holds open.
    bound->freeString(bound->coreInit(p.data(), offset.data(), nullptr, 0));
    bound->freeString(bound->coreClose());
    ASSERT_TRUE(AddTasks(dbPath(), 120));
  }

  void start() {
    // The clock is fixed at 2026-12-19 09:30, which makes the dated name of a file moved aside
    // predictable.
    StartedApp::start({.tab = std::nullopt, .now = [] { return QDateTime(QDate(2026, 12, 19), QTime(9, 30)); }});
  }

  // Gives null both when there is no view and when the view has no such child, so a check that a
  // button is absent means something only after the headline has been found.
  template <class W = QWidget>
  W* onScreen(const char* name) const {
    QWidget* view = engine.view();
    return view ? view->findChild<W*>(name) : nullptr;
  }

};

TEST_P(DamagedFileDesktop, ShowsTheFailureScreenThatNamesTheCauseAndWritesNothing) {
  makeGoodFile();
  ApplyDamage(dbPath(), GetParam().damage);
  // Taken after the damage and before the start, so the comparison at the end shows what the app
  // did to the file, not what the test did.
  const std::string before = Snapshot(dbPath());

  start();
  ASSERT_TRUE(waitUntil([&] { return startup->outcome() != Startup::Outcome::pending; }, 60000));
  ASSERT_EQ(startup->outcome(), Startup::Outcome::failure);
  auto* headline = onScreen<QLabel>("headline");
  ASSERT_NE(headline, nullptr);
  const QString text = headline->text();
  switch (GetParam().damage) {
    // Both kinds of damage give the same screen: the current file and the log can be shared, but
    // no backup is offered.
    case Damage::randomPage:
    case Damage::truncated:
      EXPECT_TRUE(text.startsWith("数据文件已损坏")) << text.toStdString();
      EXPECT_EQ(onScreen("shareBackupButton"), nullptr);
      EXPECT_NE(onScreen("shareCurrentDbButton"), nullptr);
      EXPECT_NE(onScreen("shareLogButton"), nullptr);
      break;
    case Damage::zeroLength: EXPECT_TRUE(text.startsWith("数据文件是空的（0 字节）")) << text.toStdString(); break;
    case Damage::newerVersion:
      EXPECT_EQ(text, "这个数据文件来自更新版本的 Vostrel（数据版本 200，本程序最高支持 82），请升级后再打开");
      break;
    case Damage::directory: EXPECT_EQ(text, "数据文件打不开，请确认它存在且可以读写后重试。"); break;
  }
  EXPECT_NE(onScreen("retryButton"), nullptr);
  // Starting anew is offered for the empty file and for no other damage, since the others may
  // still hold data.
  EXPECT_EQ(onScreen("startAnewButton") != nullptr, GetParam().damage == Damage::zeroLength);
  EXPECT_EQ(Snapshot(dbPath()), before);
  EXPECT_FALSE(LeftLog(dbPath()));
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Files, DamagedFileDesktop, ::testing::ValuesIn(DamageCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class ForeignFileDesktop : public ::testing::TestWithParam<ForeignLayout>, public StartedApp<> {
 protected:
  void SetUp() override {
    useHome();
    std::filesystem::create_directories(home.path().toStdString() + "/.vostrel");
  }
  void TearDown() override { stop(false); }
  std::string dbPath() const { return home.path().toStdString() + "/.vostrel/vostrel.db"; }
};

TEST_P(ForeignFileDesktop, ShowsTheFailureScreenThatSaysWhoseFileItIsAndWritesNothing) {
  ASSERT_TRUE(WriteForeign(dbPath(), GetParam()));
  // The whole file is compared byte for byte: another program's database must come through the
  // start-up unchanged.
  const std::string before = FileBytes(dbPath());

  StartedApp::start({.tab = std::nullopt, .now = [] { return QDateTime(QDate(2026, 12, 19), QTime(9, 30)); }});
  ASSERT_TRUE(waitUntil([&] { return startup->outcome() != Startup::Outcome::pending; }, 60000));
  ASSERT_EQ(startup->outcome(), Startup::Outcome::failure);
  QWidget* view = engine.view();
  ASSERT_NE(view, nullptr);
  auto* headline = view->findChild<QLabel*>("headline");
  ASSERT_NE(headline, nullptr);
  EXPECT_EQ(headline->text(),
            "这个文件不是 Vostrel 的数据文件（像是别的程序的数据库），Vostrel 没有改动它。"
            "请把它移到别处，或换回 Vostrel 的数据文件后重试。");
  // Retrying stays possible, since the user may have put the right file back in the meantime.
  EXPECT_NE(view->findChild<QWidget*>("retryButton"), nullptr);
  EXPECT_EQ(view->findChild<QWidget*>("shareCurrentDbButton"), nullptr) << "another program's data is not sent";
  EXPECT_EQ(view->findChild<QWidget*>("shareBackupButton"), nullptr);
  EXPECT_EQ(FileBytes(dbPath()), before);
  EXPECT_FALSE(LeftLog(dbPath()));
}

INSTANTIATE_TEST_SUITE_P(Layouts, ForeignFileDesktop, ::testing::ValuesIn(ForeignLayouts()),
                         [](const auto& info) { return std::string(info.param.name); });

// Reuses the helpers under a suite name of its own, because TEST_F and TEST_P cannot share one.
// Its tests run without a parameter, so they must not call GetParam().
class EmptyFileDesktop : public DamagedFileDesktop {};

TEST_F(EmptyFileDesktop, StartingAnewMovesTheEmptyFileAsideUnderADatedNameFirst) {
  makeGoodFile();
  ApplyDamage(dbPath(), Damage::zeroLength);
  start();
  ASSERT_TRUE(waitUntil([&] { return startup->outcome() != Startup::Outcome::pending; }, 60000));
  ASSERT_EQ(startup->outcome(), Startup::Outcome::failure);
  auto* anew = onScreen<QPushButton>("startAnewButton");
  ASSERT_NE(anew, nullptr);
  anew->click();
  // The click takes the same start-up from failure on to the shell, with no restart of the app.
  ASSERT_TRUE(waitUntil([&] { return startup->outcome() == Startup::Outcome::shell; }, 60000));
  // The suffix is the fixed clock written as date, time and milliseconds: 2026-12-19 09:30:00.000
  // gives 20261219-093000.000.
  const std::string aside = dbPath() + ".empty-20261219-093000.000";
  std::error_code ec;
  // With an error code, file_size() does not throw for a missing file but returns the largest
  // value and sets ec, so both checks fail with a readable message.
  EXPECT_EQ(std::filesystem::file_size(aside, ec), 0u) << aside;
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_GT(std::filesystem::file_size(dbPath(), ec), 0u) << "a new database took its place";
}

}  // namespace
}  // namespace vostrel::testing
