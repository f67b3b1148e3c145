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

namespace {
// Apart from the helpers of the other files of the program, which may share its translation unit.
namespace damaged {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using vostrel::testing::Damage;
using vostrel::testing::DamageCase;

vostrel::testing::LoadedCore& lib() {
  static auto* e = new vostrel::testing::LoadedCore(
      vostrel::testing::LoadCore(vostrel::testing::BuiltPath(VOSTREL_CORE_SO).c_str()));
  return *e;
}

Json take(char* reply) {
  EXPECT_NE(reply, nullptr);
  if (!reply) return nullptr;
  Json j = Json::parse(reply, nullptr, false);
  lib().free(reply);
  return j;
}

Json init(const std::string& path) {
  std::string p = path, offset = "480";
  return take(lib().init(p.data(), offset.data(), nullptr, 0));
}

class DamagedFileStart : public ::testing::TestWithParam<DamageCase> {
 protected:
  DamagedFileStart() {
    std::string tmpl = (fs::temp_directory_path() / "vostrel-damaged-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
  }
  ~DamagedFileStart() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void SetUp() override { ASSERT_EQ(take(lib().close()), Json({{"data", "ok"}})); }
  void TearDown() override { EXPECT_EQ(take(lib().close()), Json({{"data", "ok"}})); }
  fs::path dir_;
};

TEST_P(DamagedFileStart, IsRefusedWithItsCodeAndTheFileStaysAsItWas) {
  const std::string path = (dir_ / "vostrel.db").string();
  ASSERT_EQ(init(path), Json({{"data", "ok"}}));
  ASSERT_EQ(take(lib().close()), Json({{"data", "ok"}}));
  ASSERT_TRUE(vostrel::testing::AddTasks(path, 120));
  vostrel::testing::ApplyDamage(path, GetParam().damage);
  const std::string before = vostrel::testing::Snapshot(path);

  const Json reply = init(path);
  const std::string code = reply.value("code", "");
  switch (GetParam().damage) {
    case Damage::randomPage:
    case Damage::truncated: EXPECT_EQ(code, "DB_DAMAGED") << reply.dump(); break;
    case Damage::zeroLength: EXPECT_EQ(code, "DB_EMPTY") << reply.dump(); break;
    case Damage::newerVersion:
      EXPECT_EQ(code, "DB_NEWER");
      EXPECT_EQ(reply.value("error", ""),
                "这个数据文件来自更新版本的 Vostrel（数据版本 200，本程序最高支持 80），请升级后再打开");
      break;
    case Damage::directory: EXPECT_EQ(code, "DB_ERROR") << reply.dump(); break;
  }
  EXPECT_FALSE(reply.contains("data")) << reply.dump();
  EXPECT_EQ(vostrel::testing::Snapshot(path), before);
  EXPECT_FALSE(vostrel::testing::LeftLog(path));
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedFileStart, ::testing::ValuesIn(vostrel::testing::DamageCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace damaged
}  // namespace
