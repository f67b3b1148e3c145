/*
 * Runs the model and the screen shown when start-up fails, with a temporary folder as the disk and
 * fakes for preferences and sharing. A test first sets the fixture's error code, error text, retry
 * callback and files on disk, then calls model() to build the object from them. Actions go in
 * through the model's methods or through buttons found by object name. Results come back through
 * the toast signal, the fake share's record and the files left in the folder.
 */
#include "app/startup/startup_failure.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <fstream>

#include "app/core_bridge/app_logger.h"
#include "tests/app/support/app_style_scope.h"
#include "tests/app/support/fake_engine.h"
#include "tests/app/support/test_support.h"

namespace vostrel::app {
namespace {

using testing::FakePreferences;
using testing::FakeShare;

class FailureScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The writer is set through a static call and so outlives a single test; TearDown resets it so
    // that later tests do not inherit the one that drops every line.
    AppLogger::setConsoleWriter([](const std::string&) {});
  }
  void TearDown() override { AppLogger::setConsoleWriter(nullptr); }

  std::string at(const std::string& name) { return dir.path().toStdString() + "/" + name; }

  // Takes errorText and errorCode as they stand now, so a test sets them before this call. The
  // model gets pointers to prefs and share and callbacks that use the fixture, so it must not
  // outlive the fixture.
  std::unique_ptr<StartupFailureModel> model() {
    StartupFailureModel::Deps d;
    d.dbPath = at("data/vostrel.db");
    d.prefs = &prefs;
    d.errorText = errorText;
    d.errorCode = errorCode;
    // Reads retryFuture when the retry happens, not when the model is built.
    d.retry = [this] { return retryFuture(); };
    d.share = &share;
    std::string logs = at("logs");
    // The logs folder is named here but not created, so the tests start with no log at all.
    d.logDirectory = [logs] { return Result<std::string>(logs); };
    std::string tmp = at("tmp");
    QDir().mkpath(QString::fromStdString(tmp));
    d.temporaryDirectory = [tmp] { return tmp; };
    // A fixed clock makes the names of the shared copies predictable: this moment becomes the
    // stamp 20260305-090401.123.
    d.now = [] { return QDateTime(QDate(2026, 3, 5), QTime(9, 4, 1, 123)); };
    d.console = [this](const std::string& l) { console.push_back(l); };
    return std::make_unique<StartupFailureModel>(std::move(d));
  }

  QTemporaryDir dir;
  FakePreferences prefs;
  FakeShare share;
  std::function<Future<Unit>()> retryFuture = [] { return Future<Unit>::done(ok()); };
  std::vector<std::string> console;
  std::string errorText = "[MIGRATE_ERROR] v12 failed";
  std::string errorCode;
};

// The code alone does not settle the cause: MIGRATE_ERROR means upgrade for "v12 failed" but
// diskFull when the message speaks of missing disk space. DB_ERROR stays unopened in both of its
// rows, yet the headline differs with the message.
TEST_F(FailureScreenTest, TheHeadlineNamesTheCause) {
  struct Case {
    const char* code;
    const char* text;
    StartupFailureModel::Cause cause;
    const char* headline;
  } cases[] = {
      {"MIGRATE_ERROR", "[MIGRATE_ERROR] v12 failed", StartupFailureModel::Cause::upgrade, "数据升级没有完成。"},
      {"DB_DAMAGED", "[DB_DAMAGED] database disk image is malformed", StartupFailureModel::Cause::damaged,
       "数据文件已损坏，为免损坏扩大，Vostrel 已停止写入它。"},
      {"DB_NEWER", "[DB_NEWER] 这个数据文件来自更新版本的 Vostrel（数据版本 80，本程序最高支持 78），请升级后再打开",
       StartupFailureModel::Cause::newer,
       "这个数据文件来自更新版本的 Vostrel（数据版本 80，本程序最高支持 78），请升级后再打开"},
      {"DB_EMPTY", "[DB_EMPTY] 数据文件是空的（0 字节）", StartupFailureModel::Cause::empty,
       "数据文件是空的（0 字节）"},
      {"MIGRATE_ERROR",
       "[MIGRATE_ERROR] 磁盘空间不足，数据升级没有开始，数据文件未改动：升级前要先备份数据文件，需要约 3.2 MB "
       "可用空间，请清理磁盘后重试",
       StartupFailureModel::Cause::diskFull,
       "磁盘空间不足，数据升级没有开始，数据文件未改动：升级前要先备份数据文件，需要约 3.2 MB"},
      {"DB_ERROR", "[DB_ERROR] open database: unable to open database file", StartupFailureModel::Cause::unopened,
       "数据文件打不开，请确认它存在且可以读写后重试。"},
      {"DB_FOREIGN", "[DB_FOREIGN] 数据文件 /x/vostrel.db 不是 Vostrel 的数据文件", StartupFailureModel::Cause::foreign,
       "这个文件不是 Vostrel 的数据文件（像是别的程序的数据库），Vostrel 没有改动它。"},
      {"DB_ERROR", "[DB_ERROR] 另一个程序正在升级数据文件 /x/vostrel.db，等了 60 秒仍未完成；请等它完成后重试",
       StartupFailureModel::Cause::unopened, "另一个程序正在升级数据文件 /x/vostrel.db，等了 60 秒仍未完成"},
  };
  for (const Case& c : cases) {
    errorCode = c.code;
    errorText = c.text;
    auto m = model();
    EXPECT_EQ(m->cause(), c.cause) << c.text;
    // The expected headline is a prefix. The disk space row stops at "3.2 MB" although the message
    // goes on, so the wording after that point is not pinned.
    EXPECT_TRUE(m->headline().startsWith(QString::fromUtf8(c.headline))) << m->headline().toStdString();
  }
}

// The stored error still says the file is empty, but the file has gained content since. startAnew
// has to look at the disk again at the moment it is called, then send one toast, start no retry
// and leave the file under its own name.
TEST_F(FailureScreenTest, StartingAnewNeverMovesAFileThatIsNoLongerEmpty) {
  errorCode = "DB_EMPTY";
  QDir().mkpath(QString::fromStdString(at("data")));
  std::ofstream(at("data/vostrel.db")) << "the user put a backup back meanwhile";
  int retries = 0;
  retryFuture = [&] {
    ++retries;
    return Future<Unit>::done(ok());
  };
  auto m = model();
  // The spy must be attached before the action, because a signal sent during the call would
  // otherwise be missed.
  QSignalSpy toasts(m.get(), &StartupFailureModel::toast);
  m->startAnew();
  EXPECT_EQ(retries, 0);
  ASSERT_EQ(toasts.size(), 1);
  EXPECT_EQ(toasts[0][0].toString(), "数据文件已不是空的，请直接重试");
  EXPECT_EQ(QDir(QString::fromStdString(at("data"))).entryList(QDir::Files), QStringList{"vostrel.db"});
}

TEST_F(FailureScreenTest, VersionLineShowsUnknownAndThePreviousVersionOnlyWhenSet) {
  auto m = model();
  EXPECT_EQ(m->versionText(), "版本：（未知）");
  prefs.strings["app_version"] = "0.3.708+2708";
  prefs.strings["app_previous_version"] = "";
  EXPECT_EQ(m->versionText(), "版本：0.3.708+2708");
  // The same model shows the new value without being rebuilt, so versionText must read the
  // preferences at each call.
  prefs.strings["app_previous_version"] = "0.3.700+2700";
  EXPECT_EQ(m->versionText(), "版本：0.3.708+2708（上次 0.3.700+2700）");
  EXPECT_EQ(m->dbSummary(), QString::fromStdString(at("data/vostrel.db")) + "（文件不存在）");
  EXPECT_EQ(m->backupText(), "迁移前备份：无");
}

TEST_F(FailureScreenTest, AFailedRetryIsShownAndAppendedToTheFailureLog) {
  // The unsettled promise holds the retry open, so the state in between can be checked. The checks
  // after reject run without an event loop turn, so the failure has to be handled before reject
  // returns.
  Promise<Unit> pending;
  retryFuture = [&] { return pending.future(); };
  auto m = model();
  m->retry();
  EXPECT_TRUE(m->retrying());
  m->shareLog();  // ignored while retrying
  EXPECT_TRUE(share.shared.empty());
  pending.reject(CoreError::rpc("still broken", "DB_ERROR"));
  EXPECT_FALSE(m->retrying());
  EXPECT_EQ(m->retryError(), "本地数据读写失败，请重试；仍不行请重启应用") << "the code stays in the log";
  std::ifstream log(at("logs/startup-failure.log"));
  std::string text((std::istreambuf_iterator<char>(log)), {});
  // The newlines on both sides require the code and message to fill a line of their own in the
  // log.
  EXPECT_NE(text.find("\n[DB_ERROR] still broken\n"), std::string::npos) << text;
}

TEST_F(FailureScreenTest, SharingTheCurrentDatabaseCopiesItWithItsWalAndRemovesTheCopiesAfterwards) {
  QDir().mkpath(QString::fromStdString(at("data")));
  // The contents are mere markers, not real databases: the test looks at the names, permissions
  // and lifetime of the copies.
  std::ofstream(at("data/vostrel.db")) << "db";
  std::ofstream(at("data/vostrel.db-wal")) << "wal";
  auto m = model();
  m->shareCurrentDB();
  ASSERT_EQ(share.shared.size(), 1u);
  EXPECT_EQ(share.shared[0].text, "Vostrel 当前数据库（含 WAL 侧车）");
  EXPECT_EQ(share.shared[0].paths,
            (QStringList{QString::fromStdString(at("tmp/vostrel_20260305-090401.123-vostrel.db")),
                         QString::fromStdString(at("tmp/vostrel_20260305-090401.123-vostrel.db-wal"))}));
  // The fake notes whether the files exist while the share is open. Together with the check after
  // the share, this fixes their lifetime: deleting too early would share nothing, and deleting too
  // late would leave user data in the temporary folder.
  EXPECT_EQ(share.existedWhileShown, (std::vector<bool>{true, true}));
  for (auto p : share.permissionsWhileShown) {
    EXPECT_FALSE(p & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        << "a copy in the shared folder is readable by others";
  }
  for (const QString& p : share.shared[0].paths) EXPECT_FALSE(QFileInfo::exists(p)) << p.toStdString();
  EXPECT_FALSE(m->exporting());
}

TEST_F(FailureScreenTest, MissingFilesAreReportedAndAFailedShareIsToasted) {
  auto m = model();
  QSignalSpy toasts(m.get(), &StartupFailureModel::toast);
  m->shareLog();
  m->shareBackup();
  m->shareCurrentDB();
  // An ASSERT, because the lines below index into the list and need all three toasts to be there.
  ASSERT_EQ(toasts.size(), 3);
  EXPECT_EQ(toasts[0][0].toString().toStdString(),
            "日志文件不存在：" + at("logs") + " 下缺少 startup-failure.log 与 vostrel.log");
  EXPECT_EQ(toasts[1][0].toString(), "没有找到迁移前备份");
  EXPECT_EQ(toasts[2][0].toString(), "数据库文件不存在");
  EXPECT_TRUE(share.shared.empty());

  QDir().mkpath(QString::fromStdString(at("logs")));
  // One of the two log files is enough for sharing to go ahead, so the next failure comes from the
  // share itself.
  std::ofstream(at("logs/vostrel.log")) << "line";
  share.failWith = "sheet crashed";
  m->shareLog();
  ASSERT_EQ(toasts.size(), 4);
  EXPECT_EQ(toasts[3][0].toString(), "导出失败：操作失败，请稍后重试");
  // The fake records a request even when it fails it, so the last entry is the log share.
  EXPECT_EQ(share.shared.back().text, "Vostrel 启动日志");
}

TEST_F(FailureScreenTest, TheScreenDisablesEveryButtonWhileARetryRuns) {
  Promise<Unit> pending;
  retryFuture = [&] { return pending.future(); };
  auto screen = makeStartupFailureScreen(model());
  auto* retry = screen->findChild<QPushButton*>("retryButton");
  // This name hides the fixture's fake share for the rest of the test.
  auto* share = screen->findChild<QPushButton*>("shareLogButton");
  ASSERT_TRUE(retry && share);
  retry->click();
  EXPECT_FALSE(share->isEnabled());
  pending.reject(CoreError::plain("no"));
  EXPECT_TRUE(share->isEnabled());
}

// The fullest screen (the upgrade's error box and a failed retry's box) at the window's own size:
// every button lies whole inside the window without scrolling, its text unclipped.
TEST_F(FailureScreenTest, EveryButtonFitsTheWindowAfterAFailedRetry) {
  retryFuture = [] {
    return Future<Unit>::done(fail(CoreError::rpc("database disk image is malformed", "DB_CORRUPT")));
  };
  testing::AppStyleScope style;  // the app's fonts and button sizes, as the window draws them
  // A database and its backup, so the summary and the backup line take their full lines.
  QDir().mkpath(QString::fromStdString(at("data")));
  std::ofstream(at("data/vostrel.db")) << std::string(4096, 'x');
  std::ofstream(at("data/vostrel.db.bak-v10-20260305-090000")) << "x";
  auto screen = makeStartupFailureScreen(model());
  screen->resize(420, 560);
  // A child of a window that is not shown reports isVisible() as false, so the checks below need
  // this call.
  screen->show();
  screen->findChild<QPushButton*>("retryButton")->click();
  // Lets the layout make room for the retry's error box before positions are measured.
  QCoreApplication::processEvents();
  ASSERT_TRUE(screen->findChild<QWidget*>("retryErrorBox")->isVisible());
  ASSERT_TRUE(screen->findChild<QWidget*>("errorBox")->isVisible());
  auto* scroll = screen->findChild<QScrollArea*>();
  ASSERT_TRUE(scroll);
  // A maximum of 0 means there is nothing to scroll to.
  EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "the content overflows the window";
  for (const char* name : {"retryButton", "shareBackupButton", "shareCurrentDbButton", "shareLogButton"}) {
    auto* b = screen->findChild<QPushButton*>(name);
    ASSERT_TRUE(b && b->isVisible()) << name;
    // Maps the button into the screen's coordinates, since its own position is relative to its
    // direct parent.
    const QRect box(b->mapTo(screen.get(), QPoint(0, 0)), b->size());
    EXPECT_TRUE(screen->rect().contains(box)) << name << " cut by the window's edge";
    EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << name << " cuts its text";
  }
}

}  // namespace
}  // namespace vostrel::app
