/*
 * Checks the database backup and the upgrade screen that uses it, with real SQLite files and a
 * scripted fake core. The backup tests call backupDatabase directly and count the rows that arrive
 * in the copy. The screen tests begin with a core that has already answered that a migration is
 * needed, then start the upgrade or leave. The fixture's callbacks and counters record the backups
 * made, the shares, the exits and the starts of the root app.
 */
#include "app/startup/migration_screen.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include <QFile>
#include <QLabel>
#include <QPushButton>

#include "app/support/database_backup.h"
#include "tests/app/core_bridge/core_fixture.h"
#include "tests/app/support/fake_engine.h"

namespace vostrel::app {
namespace {

using testing::fakeCoreCount;
using testing::fakeCoreScript;

// Returns -1 when the file cannot be opened or has no readable tasks table, which keeps a broken
// copy apart from an empty table's 0. The read-only open also keeps SQLite from creating a file
// that is missing.
int rows(const std::string& path) {
  sqlite3* db = nullptr;
  int n = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM tasks", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      n = sqlite3_column_int(stmt, 0);
    }
    // The statement must go before the connection, since sqlite3_close refuses to close while one
    // is still open. A null statement after a failed prepare is fine here.
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return n;
}

TEST(DatabaseBackupTest, TheCopyHoldsWhatIsStillInTheWriteAheadLog) {
  QTemporaryDir dir;
  std::string live = dir.path().toStdString() + "/live.db";
  std::string crashed = dir.path().toStdString() + "/crashed.db";
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(live.c_str(), &writer), SQLITE_OK);
  // In WAL mode new rows go to the -wal file first, and switching off the automatic checkpoint
  // keeps them there. The main file alone therefore lacks them.
  ASSERT_EQ(sqlite3_exec(writer,
                         "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                         "CREATE TABLE tasks(id INTEGER PRIMARY KEY, title TEXT);"
                         "INSERT INTO tasks(title) VALUES('a'),('b'),('c');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // What a crash leaves behind: the main file and a log that was never checkpointed.
  ASSERT_TRUE(QFile::copy(QString::fromStdString(live), QString::fromStdString(crashed)));
  ASSERT_TRUE(QFile::copy(QString::fromStdString(live + "-wal"), QString::fromStdString(crashed + "-wal")));
  // Closed only after both copies are made: the last connection to close normally moves the log
  // into the main file and deletes it, which would undo the crashed state.
  sqlite3_close(writer);

  std::string mainOnly = dir.path().toStdString() + "/main-only.db";
  // SQLite looks for the log under the database's own name, so the new name cuts this copy off
  // from the rows in crashed.db-wal.
  ASSERT_TRUE(QFile::copy(QString::fromStdString(crashed), QString::fromStdString(mainOnly)));
  // Not compared with 0, because the table itself may still be in the log, and rows() then gives
  // -1.
  EXPECT_NE(rows(mainOnly), 3) << "a plain copy of the main file already holds the rows; the test shows nothing";

  std::string backup = dir.path().toStdString() + "/backup.db";
  auto r = backupDatabase(crashed, backup);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(rows(backup), 3);
  EXPECT_FALSE(QFile::permissions(QString::fromStdString(backup)) & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
  // The backup has to be complete in one file, as the upgrade shares that single path.
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(backup + "-wal")));
}

TEST(DatabaseBackupTest, AMissingSourceIsAnError) {
  QTemporaryDir dir;
  // By default SQLite creates a database that does not exist, so a missing source must be reported
  // and not become an empty backup.
  EXPECT_FALSE(backupDatabase(dir.path().toStdString() + "/none.db", dir.path().toStdString() + "/b.db").has_value());
}

// The copy goes to a name in a shared temporary folder: whatever another user placed there
// first is left as it is, and the backup fails instead of writing through it.
TEST(DatabaseBackupTest, ALinkAtTheTargetIsRefusedAndWhatItPointsAtIsLeftAlone) {
  QTemporaryDir dir;
  const std::string d = dir.path().toStdString();
  const std::string source = d + "/live.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(source.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE tasks(id INTEGER PRIMARY KEY); INSERT INTO tasks DEFAULT VALUES;", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const QString victim = QString::fromStdString(d + "/victim.txt");
  {
    // Leaving the block closes the file, so the text is on disk before any link to it is used.
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
  }
  struct Case {
    const char* name;
    std::function<bool(const QString& target)> place;
  };
  // Each link would do a different harm if written through: the first overwrites the victim, the
  // second creates made.db, and the third changes the victim under a name that looks like an
  // ordinary file, which a test for symlinks alone would not notice.
  const std::vector<Case> cases = {
      {"symlink to an existing file", [&](const QString& t) { return QFile::link(victim, t); }},
      {"dangling symlink", [&](const QString& t) { return QFile::link(QString::fromStdString(d + "/made.db"), t); }},
      {"hard link to another file", [&](const QString& t) { return ::link(victim.toLocal8Bit(), t.toLocal8Bit()) == 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The index comes from the element's address, giving backup-0, backup-1 and backup-2, so c
    // must stay a reference into the vector.
    const QString target = QString::fromStdString(d + "/backup-" + std::to_string(&c - cases.data()) + ".db");
    ASSERT_TRUE(c.place(target));
    EXPECT_FALSE(backupDatabase(source, target.toStdString()).has_value());
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(d + "/made.db")));
  }
  // A copy of one's own left at the name is simply replaced.
  const std::string own = d + "/own.db";
  {
    QFile f(QString::fromStdString(own));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("an older, longer leftover that is not a database at all");
  }
  ASSERT_TRUE(backupDatabase(source, own).has_value());
  // A readable row shows that the leftover bytes are gone, since a file starting with that text
  // would not open as a database.
  EXPECT_EQ(rows(own), 1);
}

class MigrationScreenTest : public testing::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    QDir().mkpath(QString::fromStdString(dir.path().toStdString() + "/data"));
    QDir().mkpath(QString::fromStdString(tmp()));
    sqlite3* db = nullptr;
    sqlite3_open(dbPath().c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE tasks(id INTEGER PRIMARY KEY); INSERT INTO tasks DEFAULT VALUES;", nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
    // The reply must be scripted before the check is sent, because the check's answer is what
    // tells the core that a migration is due.
    fakeCoreScript({{"methods", {{"System.CheckMigration", {{"reply", {{"data", {{"needs_migration", true}}}}}}}}}});
    await(core->checkMigration(dbPath()));
  }

  std::string tmp() { return dir.path().toStdString() + "/tmp"; }

  std::unique_ptr<MigrationModel> model() {
    MigrationModel::Deps d;
    d.core = core.get();
    d.dbPath = dbPath();
    d.share = &share;
    std::string t = tmp();
    d.temporaryDirectory = [t] { return t; };
    d.now = [] { return QDateTime(QDate(2026, 3, 5), QTime(9, 4, 1, 123)); };
    d.runRootApp = [this] { ++rootApps; };
    d.exitApp = [this] { ++exits; };
    // Notes the target and then makes a real backup, so tests can check both the chosen name and
    // what became of the file.
    d.backup = [this](const std::string& s, const std::string& t) {
      backups.push_back(t);
      return backupDatabase(s, t);
    };
    return std::make_unique<MigrationModel>(std::move(d));
  }

  testing::FakeShare share;
  std::vector<std::string> backups;
  int rootApps = 0;
  int exits = 0;
};

TEST_F(MigrationScreenTest, TheUpgradeBacksUpSharesTheCopyReopensTheCoreAndRunsTheRootApp) {
  auto m = model();
  m->onMigrate();
  EXPECT_TRUE(m->migrating());
  // The upgrade finishes asynchronously; the root app's start is the sign that it is through.
  ASSERT_TRUE(testing::waitUntil([&] { return rootApps == 1; }));
  ASSERT_EQ(backups, std::vector<std::string>{tmp() + "/vostrel_backup_20260305-090401.123.db"});
  ASSERT_EQ(share.shared.size(), 1u);
  EXPECT_EQ(share.shared[0].text, "Vostrel 数据备份 - 2026-03-05 09:04:01");
  EXPECT_EQ(share.existedWhileShown, std::vector<bool>{true});
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(backups[0])));
  EXPECT_EQ(fakeCoreCount("CoreInit"), 2);
  // Two opens and one close leave one core open, which the ready() check below confirms.
  EXPECT_EQ(fakeCoreCount("CoreClose"), 1);
  EXPECT_TRUE(core->ready());
  EXPECT_FALSE(m->error().has_value());
}

// Once the upgrade has succeeded, a failed share is just logged: the root app still starts, no
// error is shown and the temporary copy is still removed.
TEST_F(MigrationScreenTest, AFailedShareAfterASuccessfulUpgradeIsNotAFailedUpgrade) {
  share.failWith = "no folder picked";
  auto m = model();
  m->onMigrate();
  ASSERT_TRUE(testing::waitUntil([&] { return rootApps == 1; }));
  EXPECT_FALSE(m->error().has_value());
  EXPECT_TRUE(logged("[Migration] backup share failed: no folder picked"));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(backups[0])));
}

TEST_F(MigrationScreenTest, AFailedUpgradeShowsTheCoresErrorAndOffersTheButtonsAgain) {
  // Makes opening the core fail, so the upgrade fails after its backup has been taken.
  fakeCoreScript({{"CoreInit", {{"error", "v10 → v11 failed"}, {"code", "MIGRATE_ERROR"}}}});
  auto m = model();
  auto screen = makeMigrationScreen(std::move(m));
  auto* migrate = screen->findChild<QPushButton*>("migrateButton");
  ASSERT_NE(migrate, nullptr);
  migrate->click();
  auto* error = screen->findChild<QLabel*>("errorBox");
  // The label exists from the start and is merely hidden. isHidden() is used because the screen is
  // never shown here, so isVisible() would stay false even with the error set.
  ASSERT_TRUE(testing::waitUntil([&] { return !error->isHidden(); }));
  EXPECT_EQ(error->text(), "迁移失败: 本地数据读写失败，请重试；仍不行请重启应用") << "the code and the engine's words stay in the log";
  EXPECT_FALSE(migrate->isHidden());
  EXPECT_EQ(fakeCoreCount("CoreInit"), 2) << "the emergency start is tried once";
  EXPECT_EQ(rootApps, 0);
  // The temporary copy is removed after a failed upgrade as well.
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(backups[0])));
}

TEST_F(MigrationScreenTest, LeavingNeverTouchesTheDatabase) {
  auto m = model();
  m->onExit();
  EXPECT_EQ(exits, 1);
  // The migration check in SetUp does not open the core, so the count is still zero unless leaving
  // opens it.
  EXPECT_EQ(fakeCoreCount("CoreInit"), 0);
  EXPECT_TRUE(backups.empty());
}

}  // namespace
}  // namespace vostrel::app
