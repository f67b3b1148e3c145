// Before CoreInit the interface checks the database file for the old-format
// upgrade: the path-only System methods answer through RPCCall while no core
// is started, and every other call keeps the not-started reply.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/ffi/core_exports.h"
#include "tests/core/ffi/support/loaded_core.h"
#include "tests/support/built_path.h"

namespace {
// Apart from the helpers of exports_test.cpp, which may share its translation unit.
namespace preinit {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Loads the library on the first call and keeps the holder in a pointer that is not deleted, so no
// destructor for it runs at process exit.
vostrel::testing::LoadedCore& lib() {
  static auto* e = new vostrel::testing::LoadedCore(
      vostrel::testing::LoadCore(vostrel::testing::BuiltPath(VOSTREL_CORE_SO).c_str()));
  return *e;
}

// Owns the reply: the text is parsed into a separate value first, then handed back through the
// library's own free function. With exceptions switched off, malformed text gives a discarded
// value that equals no expected reply. A null reply fails the test and comes back as JSON null.
Json take(char* reply) {
  EXPECT_NE(reply, nullptr);
  if (!reply) return nullptr;
  Json j = Json::parse(reply, nullptr, false);
  lib().free(reply);
  return j;
}

// The envelope needs a named string, since the exported function takes a mutable char pointer that
// must stay valid during the call.
Json call(const std::string& module, const std::string& method, const Json& params = Json::object()) {
  std::string env = Json({{"_trace_id", "pre"}, {"module", module}, {"method", method}, {"params", params}}).dump();
  return take(lib().rpc(env.data()));
}

class PreInitTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the six X characters in the buffer itself, so dir_ is taken from it only
  // afterwards. A constructor cannot use the ASSERT macros, which return from the function, hence
  // the abort.
  PreInitTest() {
    std::string tmpl = (fs::temp_directory_path() / "vostrel-preinit-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
  }
  // The error_code overload reports failure without throwing, which a destructor must not do.
  ~PreInitTest() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Closing answers ok even with no core running, so each test begins in the not-started state.
  void SetUp() override { ASSERT_EQ(take(lib().close()), Json({{"data", "ok"}})); }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(PreInitTest, PathMethodsAnswerBeforeStartAndOthersStayNotFound) {
  std::ofstream(file("notes.txt")) << "not a database\n";

  // The fresh folder holds no vostrel.db. The expected reply for that is version 99 against a
  // required 11, hence no migration.
  EXPECT_EQ(call("System", "CheckMigration", {{"db_path", file("vostrel.db")}}),
            Json({{"data", {{"needs_migration", false}, {"current_version", 99}, {"required_version", 11}}}}));
  // A file that is no database still gets a data reply; the problem is told by the error text
  // inside it.
  const Json unreadable = call("System", "CheckMigration", {{"db_path", file("notes.txt")}});
  EXPECT_EQ(unreadable["data"]["needs_migration"], false) << unreadable.dump();
  EXPECT_FALSE(unreadable["data"].value("error", "").empty()) << unreadable.dump();
  // A path of one blank counts as empty, and the reason arrives in an otherwise zeroed record.
  EXPECT_EQ(call("System", "InspectDB", {{"db_path", " "}}), Json({{"data",
                                                                    {{"valid", false},
                                                                     {"schema_version", 0},
                                                                     {"account_uuid", ""},
                                                                     {"account_name", ""},
                                                                     {"last_seq", 0},
                                                                     {"tasks_count", 0},
                                                                     {"comments_count", 0},
                                                                     {"change_logs_count", 0},
                                                                     {"user_tasks_count", 0},
                                                                     {"file_size_bytes", 0},
                                                                     {"reason", "db_path 为空"}}}}));
  // Unlike InspectDB, this method turns the empty path into an error reply.
  EXPECT_EQ(call("System", "CheckpointDB", {{"db_path", ""}}),
            Json({{"error", "checkpoint db: db_path 为空"}, {"code", "RPC_ERROR"}}));

  struct Case {
    const char* module;
    const char* method;
  };
  // Existing and invented System methods get the same module error, not a method error.
  for (const Case& tc : {Case{"System", "GetSetting"}, Case{"System", "ClearData"}, Case{"System", "NoSuchMethod"},
                         Case{"MsgBox", "List"}}) {
    const Json r = call(tc.module, tc.method);
    EXPECT_EQ(r, Json({{"error", std::string("module not found: ") + tc.module}, {"code", "MODULE_NOT_FOUND"}}))
        << tc.module << "." << tc.method;
  }
}

TEST_F(PreInitTest, AStartedAndClosedDatabaseNeedsNoUpgrade) {
  std::string path = file("vostrel.db"), offset = "480";
  ASSERT_EQ(take(lib().init(path.data(), offset.data(), nullptr, 0)), Json({{"data", "ok"}}));
  const Json started = call("System", "CheckMigration", {{"db_path", path}});
  ASSERT_EQ(take(lib().close()), Json({{"data", "ok"}}));

  // After the close the same check goes through the not-started path again.
  const Json closed = call("System", "CheckMigration", {{"db_path", path}});
  EXPECT_EQ(closed, started);
  EXPECT_EQ(closed["data"]["needs_migration"], false) << closed.dump();
  EXPECT_GE(closed["data"]["current_version"].get<int64_t>(), 11) << closed.dump();
  // 99 is the answer for an absent file, so another number shows that this one was read.
  EXPECT_NE(closed["data"]["current_version"], 99) << closed.dump();
  const Json inspected = call("System", "InspectDB", {{"db_path", path}});
  EXPECT_EQ(inspected["data"]["valid"], true) << inspected.dump();
  EXPECT_EQ(call("System", "GetSetting", {{"key", "x"}})["code"], "MODULE_NOT_FOUND");
}

}  // namespace preinit
}  // namespace
