// Whose file it is: another program's database is refused as it is, before anything is written
// to it, while every file an older release left opens and upgrades.
#include <gtest/gtest.h>

#include <string>

#include "core/repository/sqlite/db/open.h"
#include "core/repository/sqlite/db/own_file.h"
#include "core/repository/sqlite/db/schema.h"
#include "tests/core/repository/sqlite/db/history/fixtures.h"
#include "tests/support/damaged_db.h"
#include "tests/support/foreign_db.h"

namespace vostrel::sqlite::history {
namespace {

using vostrel::testing::ForeignLayout;

class ForeignFile : public ::testing::TestWithParam<ForeignLayout> {};

TEST_P(ForeignFile, IsRefusedInOneSentenceAndLeftAsItWas) {
  TempDir dir;
  const std::string path = dir.file("vostrel.db");
  ASSERT_TRUE(vostrel::testing::WriteForeign(path, GetParam()));
  const std::string before = vostrel::testing::FileBytes(path);

  auto db = Open(FixedClock().ctx(), path);
  ASSERT_FALSE(db);
  EXPECT_TRUE(db.error().is(ErrForeignDB)) << db.error().message();
  EXPECT_EQ(db.error().code(), kForeignCode);
  EXPECT_EQ(db.error().message(), "数据文件 " + path +
                                      " 不是 Vostrel 的数据文件（像是别的程序的数据库），没有改动它；"
                                      "请把它移走，或换回 Vostrel 的数据文件后重试");
  EXPECT_EQ(vostrel::testing::FileBytes(path), before);
  EXPECT_FALSE(vostrel::testing::LeftLog(path));
  // Reading a file in WAL mode may leave its (empty) side files; nothing else appears.
  for (const auto& name : dir.names())
    EXPECT_TRUE(name == "vostrel.db" || name == "vostrel.db-wal" || name == "vostrel.db-shm") << name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, ForeignFile, ::testing::ValuesIn(vostrel::testing::ForeignLayouts()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ForeignFile, APathWithInvalidUtf8IsNotEchoedRaw) {
  const std::string message = ForeignError("/tmp/\xff\xfe/vostrel.db").message();
  EXPECT_EQ(message.find('\xff'), std::string::npos);
  EXPECT_NE(message.find("/tmp/\xEF\xBF\xBD"), std::string::npos) << message;
}

// Every version from the uuid keys on that an older release may have left, empty as it made it
// and (where the fixtures know the data of that layout) filled, is Vostrel's and upgrades to the
// end. (Files left below version 8 lack the `points` column the version-11 step reads.)
class OwnFile : public ::testing::TestWithParam<int> {};

TEST_P(OwnFile, IsRecognisedAndUpgrades) {
  AppOffset zone(480);
  TempDir dir;
  FixedClock clock;
  const auto ctx = clock.ctx();
  const int version = GetParam();
  const std::string path = dir.file("vostrel.db");
  {
    auto db = (version == 10 || version == 13 || version == 40 || (version >= 66 && version <= 68))
                  ? BuildFilled(ctx, path, version)
                  : BuildAt(ctx, path, version);
    ASSERT_TRUE(CheckOwnFile(ctx, *db, path));
    ASSERT_TRUE(db->close());
  }
  auto db = Open(ctx, path);
  ASSERT_TRUE(db) << db.error().message();
  Lines lines;
  auto st = Migrate(ctx, **db, lines);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(*CurrentSchemaVersion(ctx, **db), kSchemaVersion);
}

INSTANTIATE_TEST_SUITE_P(Versions, OwnFile, ::testing::Range(10, kSchemaVersion),
                         [](const auto& info) { return "V" + std::to_string(info.param); });

TEST(OwnFile, ANewFileAndOneWhoseFirstUpgradeStoppedAtOnceAreVostrels) {
  TempDir dir;
  FixedClock clock;
  const auto ctx = clock.ctx();
  for (const char* sql : {"", "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at INTEGER)"}) {
    const std::string path = dir.file(std::string("f") + std::to_string(std::string(sql).size()) + ".db");
    if (*sql) {
      ASSERT_TRUE(vostrel::testing::WriteForeign(path, {"stopped", sql})) << sql;
    }
    auto db = Open(ctx, path);
    ASSERT_TRUE(db) << db.error().message();
    EXPECT_TRUE(CheckOwnFile(ctx, **db, path));
    ASSERT_TRUE((*db)->close());
  }
}

}  // namespace
}  // namespace vostrel::sqlite::history
