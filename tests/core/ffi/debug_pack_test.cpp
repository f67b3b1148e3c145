// Debug and image packs over a started core's databases and a log folder of
// the test's own.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "core/domain/appenv.h"
#include "core/domain/apptime.h"
#include "core/ffi/debug_pack.h"
#include "tests/core/ffi/support/started_core.h"

namespace vostrel::ffi {
namespace {

namespace fs = std::filesystem;

struct ZipEntry {
  std::string name;
  std::string bytes;
  int perm = 0;
};

// Entries come back in the order they stand in the archive, which the order checks rely on. If the
// file cannot be opened, the EXPECT records the failure and the list stays empty, so an emptiness
// check alone would not reveal it.
std::vector<ZipEntry> readZip(const std::string& path) {
  std::vector<ZipEntry> out;
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  EXPECT_EQ(archive_read_open_filename(a, path.c_str(), 16384), ARCHIVE_OK) << path;
  archive_entry* e = nullptr;
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
    // libarchive reuses the entry for the next header, so the name is copied into a string now.
    ZipEntry z{archive_entry_pathname(e), "", static_cast<int>(archive_entry_perm(e))};
    char buf[8192];
    // archive_read_data gives 0 at the end of an entry and a negative value on an error, and
    // either ends the loop.
    for (la_ssize_t n; (n = archive_read_data(a, buf, sizeof buf)) > 0;) z.bytes.append(buf, static_cast<size_t>(n));
    out.push_back(std::move(z));
  }
  archive_read_free(a);
  return out;
}

std::vector<std::string> names(const std::vector<ZipEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

// Binary mode keeps the bytes as given. The temporary stream closes at the end of the statement,
// so the file is complete when the function returns.
void writeFile(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

class DebugPackTest : public testing::StartedCore {
 protected:
  // An offset of 480 minutes is +08:00. The fixed instant is 07:04:05 UTC, so packs made with
  // packCtx_ are stamped 150405+0800, while those made with ctx_ do not get this fixed time.
  DebugPackTest() : logDir_(dir_ / "logs") {
    fs::create_directories(logDir_);
    domain::SetAppOffsetMinutes(480);
    // 2025-01-02 15:04:05 +08:00
    packCtx_ = domain::WithWallClock(ctx_, [] { return std::chrono::system_clock::from_time_t(1735801445); });
  }
  // The offset is set without a context and would otherwise carry over into later tests.
  ~DebugPackTest() override { domain::SetAppOffsetMinutes(0); }

  // Fields not named here, such as CheckpointWaitMs, keep their defaults.
  DebugPackConfig all() const {
    return {.IncludeLog = true, .IncludeDb = true, .IncludeLocalDb = true, .IncludeDeviceInfo = true,
            .HistoryZips = 3, .LocalDBPath = core_->localPath};
  }
  // Archives whose age in minutes is the number in their name.
  void addArchives(std::initializer_list<int> ages) {
    for (int age : ages) {
      // Age 2 gives vostrel-20250101.log.gz, last written two minutes ago. The newest archive thus
      // has the lowest name, so picking by highest name instead of by file time would choose the
      // wrong ones.
      const fs::path p = logDir_ / ("vostrel-" + std::to_string(age) + "0250101.log.gz");
      writeFile(p, "archive " + std::to_string(age));
      fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(age));
    }
  }
  // Lists zips and unfinished work files lying directly in the test folder. Directory order is
  // unspecified, so the result is only compared with lists of at most one name.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string n = e.path().filename().string();
      if (n.starts_with("debug-") || n.starts_with("image")) out.push_back(n);
    }
    return out;
  }

  fs::path logDir_;
  base::Ctx packCtx_;
};

TEST_F(DebugPackTest, HoldsEveryPartInNameOrderWithTheDeviceInfoAsWritten) {
  writeFile(logDir_ / "vostrel.log", "current log\n");
  writeFile(logDir_ / "breadcrumb.log", "crumb\n");
  // This name shares the prefix of the archives but must not be packed as one.
  writeFile(logDir_ / "vostrel-cli.log", "not an archive");
  addArchives({1, 2, 3, 4, 5});

  auto zip = PackDebugZip(packCtx_, logDir_.string(), core_->dbPath, all());
  ASSERT_TRUE(zip) << zip.error().message();
  EXPECT_EQ(fs::path(zip->path).filename(), "debug-20250102_150405+0800.zip");
  EXPECT_EQ(zip->size, static_cast<int64_t>(fs::file_size(zip->path)));
  // The mask leaves just the permission bits: the owner may read and write, and nobody else has
  // access.
  EXPECT_EQ(fs::status(zip->path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  auto entries = readZip(zip->path);
  // Names sort by byte value, where '-' comes before '.' and '.' before '_'. That puts the
  // archives ahead of vostrel.db and vostrel_local.db last. Only three of the five archives
  // appear, as HistoryZips is 3. The indexes used below depend on this order.
  EXPECT_EQ(names(entries), (std::vector<std::string>{"breadcrumb.log", "device_info.json", "vostrel-10250101.log.gz",
                                                      "vostrel-20250101.log.gz", "vostrel-30250101.log.gz",
                                                      "vostrel.db", "vostrel.log", "vostrel_local.db"}));
  EXPECT_EQ(entries[1].bytes, "{\"app_version\":\"" + std::string(CoreVersion()) +
                                  "\",\"platform\":\"mac\",\"upload_time\":\"2025-01-02T15:04:05+08:00\"}\n");
  EXPECT_EQ(entries[6].bytes, "current log\n");
  for (const auto& e : entries) EXPECT_EQ(e.perm, 0600) << e.name;
  // Any database copy made for the pack under such a name must be gone by now.
  EXPECT_EQ(leftovers(), std::vector<std::string>{"debug-20250102_150405+0800.zip"});
}

// The search runs over the raw bytes of each entry, database files included. A value that was
// deleted from its row but still lies in an unused page of the copy would therefore be found too.
TEST_F(DebugPackTest, CarriesNoSecretOfTheDatabase) {
  const std::string secrets[] = {"SESSION-SECRET-7731", "APPKEY-SECRET-7731", "AIKEY-SECRET-7731"};
  ASSERT_TRUE(core_->settingRepo->SetValue(ctx_, "account_session", "{\"token\":\"" + secrets[0] + "\"}"));
  ASSERT_TRUE(core_->settingRepo->SetValue(ctx_, "app_secret_local", secrets[1]));
  ASSERT_TRUE(core_->settingRepo->SetValue(ctx_, "ai.api_key", secrets[2]));
  auto zip = PackDebugZip(packCtx_, logDir_.string(), core_->dbPath, all());
  ASSERT_TRUE(zip) << zip.error().message();
  for (const auto& e : readZip(zip->path))
    for (const auto& s : secrets) EXPECT_EQ(e.bytes.find(s), std::string::npos) << e.name << " holds " << s;
  // The live database keeps them.
  EXPECT_EQ(core_->settingRepo->GetByKey(ctx_, "app_secret_local")->Value, secrets[1]);
}

TEST_F(DebugPackTest, AddsTheNewestArchivesUpToTheCount) {
  // The files are made out of age order, so the order of creation cannot pass for the right
  // choice.
  addArchives({5, 1, 4, 2, 3});
  struct Case {
    int64_t history;
    std::vector<std::string> archives;
  };
  // Asking for 9 when five exist gives all five, and zero or a negative count gives none. The test
  // writes no current log, so the archives are the whole content of each zip.
  const Case cases[] = {
      {3, {"vostrel-10250101.log.gz", "vostrel-20250101.log.gz", "vostrel-30250101.log.gz"}},
      {9, {"vostrel-10250101.log.gz", "vostrel-20250101.log.gz", "vostrel-30250101.log.gz",
           "vostrel-40250101.log.gz", "vostrel-50250101.log.gz"}},
      {0, {}},
      {-1, {}},
  };
  for (const auto& c : cases) {
    DebugPackConfig cfg{.IncludeLog = true, .HistoryZips = c.history};
    auto zip = PackDebugZip(ctx_, logDir_.string(), core_->dbPath, cfg);
    ASSERT_TRUE(zip) << zip.error().message();
    EXPECT_EQ(names(readZip(zip->path)), c.archives) << c.history;
    fs::remove(zip->path);
  }
}

TEST_F(DebugPackTest, AllSwitchesOffGiveAnEmptyValidZip) {
  // With a log present, an empty zip shows that the switch was obeyed and not that there was
  // nothing to pack.
  writeFile(logDir_ / "vostrel.log", "x");
  auto zip = PackDebugZip(ctx_, logDir_.string(), core_->dbPath, {});
  ASSERT_TRUE(zip) << zip.error().message();
  EXPECT_TRUE(readZip(zip->path).empty());
  // Even a zip without entries carries its end record, so the size is above zero.
  EXPECT_GT(zip->size, 0);
}

TEST_F(DebugPackTest, TwoPacksInOneSecondKeepBothZips) {
  // Both packs use the fixed clock and so want the same name; the second gets -2. Their contents
  // differ, so an overwritten first zip would show in the checks.
  auto first = PackDebugZip(packCtx_, logDir_.string(), core_->dbPath, {.IncludeDeviceInfo = true});
  auto second = PackDebugZip(packCtx_, logDir_.string(), core_->dbPath, {});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(fs::path(second->path).filename(), "debug-20250102_150405+0800-2.zip");
  EXPECT_EQ(names(readZip(first->path)), std::vector<std::string>{"device_info.json"});
  EXPECT_TRUE(readZip(second->path).empty());
}

TEST_F(DebugPackTest, AnotherWriterFailsThePackWithTheBusyTextAndLeavesNothing) {
  ASSERT_TRUE(core_->tasks->Wait(std::chrono::seconds(10)));  // the start's own writes
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(core_->dbPath.c_str(), &other), SQLITE_OK);
  sqlite3_busy_timeout(other, 5000);
  // BEGIN IMMEDIATE takes the write lock at once, and the open transaction holds it during the
  // pack.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO settings (key, value, updated_at) VALUES ('w', '1', 1);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  DebugPackConfig cfg = all();
  // The lock outlasts the whole call, so waiting for it could not succeed.
  cfg.CheckpointWaitMs = 0;
  auto zip = PackDebugZip(ctx_, logDir_.string(), core_->dbPath, cfg);
  // The second connection is released before the assertions, since a failing ASSERT returns from
  // the test at once.
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ASSERT_FALSE(zip);
  EXPECT_EQ(zip.error().message(),
            "checkpoint before db copy: 库被另一个写者占用（busy=1），主文件可能缺最近提交；请等写操作结束后重试");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(DebugPackTest, AWriterCommittingDuringThePackLeavesACopyThatPassesTheIntegrityCheck) {
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    sqlite3* w = nullptr;
    sqlite3_open(core_->dbPath.c_str(), &w);
    sqlite3_busy_timeout(w, 5000);
    // Keys repeat after load49, so the thread keeps rewriting the same fifty rows of 2000
    // characters instead of growing the table without end.
    for (int i = 0; !stop; ++i) {
      const std::string sql = "INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES ('load" +
                              std::to_string(i % 50) + "', '" + std::string(2000, 'x') + "', 1)";
      sqlite3_exec(w, sql.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_close(w);
  });
  for (int round = 0; round < 5; ++round) {
    auto zip = PackDebugZip(ctx_, logDir_.string(), core_->dbPath, {.IncludeDb = true});
    // Being refused as busy is an accepted outcome under this load; any other error fails the
    // test.
    if (!zip) {
      EXPECT_NE(zip.error().message().find("busy="), std::string::npos) << zip.error().message();
      continue;
    }
    auto entries = readZip(zip->path);
    ASSERT_EQ(entries.size(), 1u);
    const fs::path copy = dir_ / ("copy" + std::to_string(round) + ".db");
    // The copy is opened with no log beside it, so the packed main file has to be complete by
    // itself.
    writeFile(copy, entries[0].bytes);
    sqlite3* c = nullptr;
    ASSERT_EQ(sqlite3_open(copy.c_str(), &c), SQLITE_OK);
    std::string verdict;
    // SQLite answers with the single row "ok" for a sound file and with one row per problem
    // otherwise. The rows are joined, so any problem makes the verdict differ from "ok".
    sqlite3_exec(
        c, "PRAGMA integrity_check",
        [](void* out, int, char** v, char**) {
          *static_cast<std::string*>(out) += v[0] ? v[0] : "";
          return 0;
        },
        &verdict, nullptr);
    sqlite3_close(c);
    EXPECT_EQ(verdict, "ok");
    fs::remove(zip->path);
  }
  // The writer must have ended before the fixture is torn down, because it uses the core's
  // database path.
  stop = true;
  writer.join();
}

TEST_F(DebugPackTest, ImagePackNamesImagesByPositionAndExtension) {
  fs::create_directories(dir_ / "a");
  fs::create_directories(dir_ / "b");
  fs::create_directories(dir_ / "c.d");
  writeFile(dir_ / "a" / "photo.JPG", "jpg!");
  writeFile(dir_ / "b" / "scan", "scan");
  writeFile(dir_ / "c.d" / "file", "f");
  auto zip = PackImageZip(packCtx_, core_->dbPath,
                          {(dir_ / "a/photo.JPG").string(), (dir_ / "b/scan").string(), (dir_ / "c.d/file").string()});
  ASSERT_TRUE(zip) << zip.error().message();
  EXPECT_EQ(fs::path(zip->path).filename(), "images-20250102_150405+0800.zip");
  // This size is the sum of the image bytes, 4 + 4 + 1, and not the size of the zip file as in a
  // debug pack.
  EXPECT_EQ(zip->size, 9);
  auto entries = readZip(zip->path);
  // Positions count from 1 in three digits, and the extension keeps its case. The dot in the
  // folder name c.d must not be taken for the start of an extension.
  EXPECT_EQ(names(entries), (std::vector<std::string>{"image_001.JPG", "image_002", "image_003"}));
  EXPECT_EQ(entries[0].bytes, "jpg!");

  auto missing = PackImageZip(ctx_, core_->dbPath, {(dir_ / "nope.png").string()});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("nope.png"), std::string::npos);
  // The failed pack leaves no file behind; the one zip here comes from the first call.
  EXPECT_EQ(leftovers(), std::vector<std::string>{"images-20250102_150405+0800.zip"});
}

TEST(RotatedLogNameTest, KnowsTheArchivesOfTheRotation) {
  // Neither the prefix nor the ending is enough: vostrel-cli.log has both and is still no archive,
  // while vostrel-1 lacks the ending.
  const std::pair<const char*, bool> cases[] = {
      {"vostrel-20250102T150405.log.gz", true}, {"vostrel-1.log", true},    {"vostrel.log", false},
      {"vostrel-cli.log", false},               {"breadcrumb.log", false},  {"vostrel-1", false},
      {"vostrel-", false},
  };
  for (auto [name, want] : cases) EXPECT_EQ(IsRotatedLogName(name), want) << name;
}

}  // namespace
}  // namespace vostrel::ffi
