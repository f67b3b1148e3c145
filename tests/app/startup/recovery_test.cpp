/*
 * Tests the helpers that find the newest migration backup, list the current database files and
 * write the failure log. They run on one-byte files in a temporary folder, with fixed times and
 * explicit offsets so that the expected text does not depend on the machine's time zone.
 */
#include "app/startup/startup_recovery.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>

#include <fstream>
#include <sstream>

namespace vostrel::app {
namespace {

void touch(const std::string& path) {
  std::ofstream(path) << "x";
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class RecoveryTest : public ::testing::Test {
 protected:
  std::string at(const std::string& name) { return dir.path().toStdString() + "/" + name; }
  QTemporaryDir dir;
};

TEST_F(RecoveryTest, TheBackupWithTheLatestTimeStampWinsWhateverItsSchemaVersion) {
  touch(at("vostrel.db.bak-v70-20260101-120000"));
  touch(at("vostrel.db.bak-v9-20260301-080000"));
  touch(at("vostrel.db.bak-v71-20250101-000000"));
  touch(at("other.db.bak-v72-20991231-235959"));
  // The v9 file wins with its stamp of March 2026, although v71 has a higher version. The 2099
  // file belongs to other.db and does not count.
  EXPECT_EQ(latestMigrationBackup(at("vostrel.db")), at("vostrel.db.bak-v9-20260301-080000"));
  EXPECT_EQ(latestMigrationBackup(at("none.db")), std::nullopt);
  EXPECT_EQ(latestMigrationBackup(at("missing/vostrel.db")), std::nullopt);
}

TEST_F(RecoveryTest, APathWithoutAFolderLooksInTheCurrentFolder) {
  QString previous = QDir::currentPath();
  QDir::setCurrent(dir.path());
  touch(at("vostrel.db.bak-v70-20260101-120000"));
  auto found = latestMigrationBackup("vostrel.db");
  // The current folder belongs to the whole process, so it is restored before the check.
  QDir::setCurrent(previous);
  EXPECT_EQ(found, "./vostrel.db.bak-v70-20260101-120000");
}

TEST_F(RecoveryTest, CurrentFilesAreTheExistingOnesInOrder) {
  touch(at("vostrel.db"));
  touch(at("vostrel.db-wal"));
  EXPECT_EQ(currentDbFiles(at("vostrel.db")), (std::vector<std::string>{at("vostrel.db"), at("vostrel.db-wal")}));
  EXPECT_TRUE(currentDbFiles(at("gone.db")).empty());
}

TEST_F(RecoveryTest, AnEntryIsTimeErrorStackAndAnEmptyLine) {
  QDateTime east(QDate(2026, 3, 5), QTime(9, 4, 1), QTimeZone(8 * 3600));
  // Trailing blanks and line breaks of the stack are cut, so exactly one empty line ends the
  // entry.
  EXPECT_EQ(startupFailureEntry(east, "[MIGRATE_ERROR] v12", "#0 main\n#1 start \n\n"),
            "2026-03-05T09:04:01+08:00\n[MIGRATE_ERROR] v12\n#0 main\n#1 start\n\n");
  // The offset is -19800 seconds, written as -05:30; the half hour also covers minutes in a
  // negative offset.
  QDateTime west(QDate(2026, 3, 5), QTime(9, 4, 1), QTimeZone(-(5 * 3600 + 30 * 60)));
  EXPECT_EQ(startupFailureEntry(west, "e", ""), "2026-03-05T09:04:01-05:30\ne\n\n\n");
}

TEST_F(RecoveryTest, EntriesAreAppendedAndAnUnwritableFolderGivesNothing) {
  QDateTime t(QDate(2026, 3, 5), QTime(9, 4, 1), QTimeZone(8 * 3600));
  // Neither logs nor deep exists yet, so the writer has to create both.
  auto file = writeStartupFailureLog(at("logs/deep"), "first", "", t);
  ASSERT_EQ(file, at("logs/deep/startup-failure.log"));
  writeStartupFailureLog(at("logs/deep"), "second", "", t);
  EXPECT_EQ(slurp(*file), "2026-03-05T09:04:01+08:00\nfirst\n\n\n2026-03-05T09:04:01+08:00\nsecond\n\n\n");
  // A plain file stands where a folder is needed, so creating blocked/logs fails whatever rights
  // the user has.
  touch(at("blocked"));
  EXPECT_EQ(writeStartupFailureLog(at("blocked/logs"), "x", "", t), std::nullopt);
}

}  // namespace
}  // namespace vostrel::app
