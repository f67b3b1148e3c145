// A database file that is not what it should be, started through the exports as the desktop
// does: the start is refused with a code of its own and the file is left as it was.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/core/ffi/support/loaded_core.h"
#include "tests/support/built_path.h"
#include "tests/support/damaged_db.h"
#include "tests/support/foreign_db.h"

namespace {
// Apart from the helpers of the other files of the program, which may share its translation unit.
namespace damaged {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using vostrel::testing::Damage;
using vostrel::testing::DamageCase;

// The library is loaded on the first call and shared by the tests that follow. The pointer is
// never deleted, so no destructor runs on it at exit.
vostrel::testing::LoadedCore& lib() {
  static auto* e = new vostrel::testing::LoadedCore(
      vostrel::testing::LoadCore(vostrel::testing::BuiltPath(VOSTREL_CORE_SO).c_str()));
  return *e;
}

// Takes ownership of a reply and gives it back through the library's own free once parsing has
// copied it. Parsing runs with exceptions off, so malformed text becomes a discarded value, which
// equals no expected reply.
Json take(char* reply) {
  EXPECT_NE(reply, nullptr);
  if (!reply) return nullptr;
  Json j = Json::parse(reply, nullptr, false);
  lib().free(reply);
  return j;
}

// Local non-const strings let data() yield a writable char*, and they live until the reply has
// been taken.
Json init(const std::string& path) {
  std::string p = path, offset = "480";
  return take(lib().init(p.data(), offset.data(), nullptr, 0));
}

class StartInFreshFolder : public ::testing::Test {
 protected:
  StartInFreshFolder() {
    // mkdtemp writes the real name over the XXXXXX in place, so tmpl names the new folder
    // afterwards. An ASSERT cannot be used in a constructor, hence the abort.
    std::string tmpl = (fs::temp_directory_path() / "vostrel-damaged-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
  }
  ~StartInFreshFolder() override {
    // With an error_code, remove_all reports a failure instead of throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Closing first keeps a core left open by an earlier test from leaking into this one. For the
  // first test nothing has been started yet, so close must answer ok then too.
  void SetUp() override { ASSERT_EQ(take(lib().close()), Json({{"data", "ok"}})); }
  void TearDown() override { EXPECT_EQ(take(lib().close()), Json({{"data", "ok"}})); }
  fs::path dir_;
};

class DamagedFileStart : public StartInFreshFolder, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedFileStart, IsRefusedWithItsCodeAndTheFileStaysAsItWas) {
  const std::string path = (dir_ / "vostrel.db").string();
  ASSERT_EQ(init(path), Json({{"data", "ok"}}));
  // The core is closed before the rows are added and the damage is done, so both work on a file it
  // no longer holds.
  ASSERT_EQ(take(lib().close()), Json({{"data", "ok"}}));
  ASSERT_TRUE(vostrel::testing::AddTasks(path, 120));
  vostrel::testing::ApplyDamage(path, GetParam().damage);
  // Taken after the damage: the refused start must preserve the damaged state, not the sound one.
  const std::string before = vostrel::testing::Snapshot(path);

  const Json reply = init(path);
  // A successful reply has no code and gives an empty string here, so a start that is wrongly
  // accepted fails the comparison below.
  const std::string code = reply.value("code", "");
  switch (GetParam().damage) {
    case Damage::randomPage:
    case Damage::truncated: EXPECT_EQ(code, "DB_DAMAGED") << reply.dump(); break;
    case Damage::zeroLength: EXPECT_EQ(code, "DB_EMPTY") << reply.dump(); break;
    case Damage::newerVersion:
      EXPECT_EQ(code, "DB_NEWER");
      // The sentence spells out the highest supported version, so this text has to change whenever
      // that number rises above 82.
      EXPECT_EQ(reply.value("error", ""),
                "这个数据文件来自更新版本的 Vostrel（数据版本 200，本程序最高支持 82），请升级后再打开");
      break;
    case Damage::directory: EXPECT_EQ(code, "DB_ERROR") << reply.dump(); break;
  }
  EXPECT_FALSE(reply.contains("data")) << reply.dump();
  EXPECT_EQ(vostrel::testing::Snapshot(path), before);
  EXPECT_FALSE(vostrel::testing::LeftLog(path));
}

// The names become parts of test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Files, DamagedFileStart, ::testing::ValuesIn(vostrel::testing::DamageCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Damage in any table stops the start, as it stops the tool's commands, even on a file the
// start found whole before.
class DamagedTableStart : public StartInFreshFolder, public ::testing::WithParamInterface<std::string> {};

TEST_P(DamagedTableStart, IsRefusedAsDamagedAndTheFileStaysAsItWas) {
  const std::string path = (dir_ / "vostrel.db").string();
  ASSERT_EQ(init(path), Json({{"data", "ok"}}));
  ASSERT_EQ(take(lib().close()), Json({{"data", "ok"}}));
  ASSERT_TRUE(vostrel::testing::AddTasks(path, 120));
  // This extra start proves that the added rows leave a sound file, so the later refusal can only
  // come from the damaged table.
  ASSERT_EQ(init(path), Json({{"data", "ok"}})) << "whole before the damage";
  ASSERT_EQ(take(lib().close()), Json({{"data", "ok"}}));
  vostrel::testing::DamageTable(path, GetParam());
  const std::string before = vostrel::testing::Snapshot(path);

  const Json reply = init(path);
  EXPECT_EQ(reply.value("code", ""), "DB_DAMAGED") << reply.dump();
  EXPECT_FALSE(reply.contains("data")) << reply.dump();
  // Comparing inside EXPECT_TRUE keeps a failure from printing both snapshots in full.
  EXPECT_TRUE(vostrel::testing::Snapshot(path) == before) << "the file changed";
  EXPECT_FALSE(vostrel::testing::LeftLog(path));
}

INSTANTIATE_TEST_SUITE_P(Tables, DamagedTableStart, ::testing::ValuesIn(vostrel::testing::TablesBesideTasks()),
                         [](const auto& info) { return info.param; });

// Another library's log beside the file is refused at the start as the tool refuses it, and the
// file and the log stay as they were.
TEST_F(StartInFreshFolder, ALogOfAnotherLibraryBesideTheFileIsRefusedAsDamaged) {
  const std::string path = (dir_ / "vostrel.db").string(), sibling = (dir_ / "sibling.db").string();
  for (const std::string& p : {path, sibling}) {
    ASSERT_EQ(init(p), Json({{"data", "ok"}}));
    ASSERT_EQ(take(lib().close()), Json({{"data", "ok"}}));
  }
  ASSERT_TRUE(vostrel::testing::AddTasks(path, 61));
  ASSERT_TRUE(vostrel::testing::LeaveSiblingLog(sibling));
  // SQLite finds a log by adding -wal to the database path, so the copy puts the sibling's log
  // where opening this file would pick it up.
  fs::copy_file(sibling + "-wal", path + "-wal");
  // Both files are recorded because SQLite may fold a log into its database and delete it on the
  // last close, which would change the two together.
  const std::string file = vostrel::testing::FileBytes(path), log = vostrel::testing::FileBytes(path + "-wal");

  const Json reply = init(path);
  EXPECT_EQ(reply.value("code", ""), "DB_DAMAGED") << reply.dump();
  EXPECT_FALSE(reply.contains("data")) << reply.dump();
  EXPECT_TRUE(vostrel::testing::FileBytes(path) == file) << "the file changed";
  EXPECT_TRUE(vostrel::testing::FileBytes(path + "-wal") == log) << "the log changed";
}

// Only the fresh folder and the closing around each test are used from the base. A TEST_F has no
// parameter, so GetParam() must not be called here.
class ForeignFileStart : public DamagedFileStart {};

TEST_F(ForeignFileStart, EachLayoutIsRefusedWithItsCodeAndSentenceAndLeftAsItWas) {
  // No close stands between the layouts, so each start after the first directly follows a refused
  // one.
  for (const auto& layout : vostrel::testing::ForeignLayouts()) {
    SCOPED_TRACE(layout.name);
    const std::string path = (dir_ / (std::string(layout.name) + ".db")).string();
    ASSERT_TRUE(vostrel::testing::WriteForeign(path, layout));
    const std::string before = vostrel::testing::FileBytes(path);
    const Json reply = init(path);
    EXPECT_EQ(reply.value("code", ""), "DB_FOREIGN") << reply.dump();
    EXPECT_EQ(reply.value("error", ""), "数据文件 " + path +
                                            " 不是 Vostrel 的数据文件（像是别的程序的数据库），没有改动它；"
                                            "请把它移走，或换回 Vostrel 的数据文件后重试");
    EXPECT_FALSE(reply.contains("data")) << reply.dump();
    EXPECT_EQ(vostrel::testing::FileBytes(path), before);
    EXPECT_FALSE(vostrel::testing::LeftLog(path));
    EXPECT_FALSE(fs::exists(dir_ / "tmp")) << "nothing was made beside it";
  }
}

}  // namespace damaged
}  // namespace
