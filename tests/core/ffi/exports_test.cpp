// The core library driven only through its exported C functions, loaded with
// dlopen as the desktop program finds them.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include "core/ffi/core_exports.h"
#include "tests/core/ffi/support/loaded_core.h"
#include "tests/support/built_path.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using Core = vostrel::testing::LoadedCore;

// Loaded on first use and never deleted. The exit handler below still makes calls through this
// object after static destructors have run, so it must not be destroyed by one of them.
Core& core() {
  static Core* c = new Core(vostrel::testing::LoadCore(vostrel::testing::BuiltPath(VOSTREL_CORE_SO).c_str()));
  return *c;
}

// Declared early because the exit handler uses it. The default for params stands here, so the
// definition further down must not repeat it.
Json call(const std::string& module, const std::string& method, const Json& params = Json::object());

// Set in a child that ends by exit(): calls then arrive after the exit handlers. Registered before
// the core library is loaded, this handler runs after every destructor the library registered, as a
// background thread of the core still at work when the process ends would.
std::atomic<bool> callsAfterExitHandlers{false};
// The initialiser runs for its side effect, before main starts the tests. Exit handlers run in
// reverse order of registration, so registering this early places the handler after those that
// come later.
[[maybe_unused]] const bool callsAfterExitHandlersRegistered = [] {
  std::atexit([] {
    // The handler is registered in every run of this program but does its work only in the child
    // that set the flag; elsewhere it returns at once.
    if (!callsAfterExitHandlers.load()) return;
    // On a thread of their own: the exiting thread's thread-locals are gone by now.
    std::thread([] {
      // The replies are dropped because their content does not matter here. The join after the
      // loop keeps the process alive until each call has returned, so a bad read shows up as a
      // failed exit code.
      for (int i = 0; i < 3; ++i) {
        (void)call("Task", "Create", {{"title", "late-" + std::to_string(i)}});
        (void)call("Task", "List", Json::object());
        (void)call("MsgBox", "UnreadCount", Json::object());
        (void)call("NavLog", "Log", {{"event_type", "action"}, {"route", "/late"}});
        (void)call("Tag", "List", Json::object());
        (void)call("Tag", "Search", {{"keyword", "zhou"}});
        (void)call("Sync", "Status", Json::object());
        (void)call("AI", "GetSceneModels", Json::object());
        // Seals the signed-out state with random bytes drawn through OpenSSL.
        (void)call("Auth", "Logout", Json::object());
        // Reads the assistant's word lists.
        (void)call("Chat", "Send", {{"message", "你好"}});
      }
    }).join();
  });
  return true;
}();

// Takes ownership of the reply: it is parsed into an independent value and then released by the
// library that allocated it. Text that is not JSON becomes a discarded value instead of an
// exception, and a null reply fails the test and returns JSON null.
Json take(char* reply) {
  EXPECT_NE(reply, nullptr);
  if (!reply) return nullptr;
  Json j = Json::parse(reply, nullptr, false);
  core().free(reply);
  return j;
}

// Sends the text as it stands, which lets tests pass envelopes that are not valid JSON. The copy
// is needed because the exported function takes a mutable char pointer.
Json rpc(const std::string& envelope) {
  std::string copy = envelope;
  return take(core().rpc(copy.data()));
}

// Builds a well-formed envelope and sends it through rpc. Json::dump throws on strings that are
// not UTF-8, so tests with such bytes must write the envelope by hand and call rpc directly.
Json call(const std::string& module, const std::string& method, const Json& params) {
  Json env = {{"_trace_id", "t-" + module}, {"module", module}, {"method", method}, {"params", params}};
  return rpc(env.dump());
}

// A folder that lives as long as the object. A core started on a file inside it has to be closed
// before the object goes out of scope.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "vostrel-ffi-XXXXXX").string();
    // mkdtemp fills in the X characters of the buffer, so the path is copied after the call.
    // ASSERT macros cannot be used in a constructor, so a failure ends the program.
    if (!::mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
  }
  ~TempDir() {
    // Removal errors land in ec and are ignored; the throwing overload could end the program from
    // within a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  [[nodiscard]] std::string file(const std::string& name) const { return (path_ / name).string(); }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Starts the core on dbPath and returns its parsed reply, leaving the check to the caller because
// some tests expect a refusal. The offset is text in minutes: "480" is eight hours, written as
// +0800 in the log lines.
Json initAt(const std::string& dbPath, const std::string& offset = "480", int64_t port = 0) {
  std::string p = dbPath, o = offset;
  return take(core().init(p.data(), o.data(), nullptr, port));
}

Json closeCore() {
  return take(core().close());
}

// A day from now: the call log cuts windows to the 365 days before their end.
int64_t soon() {
  // 86400000 ms is 24 × 3600 × 1000. Calls recorded while a test runs therefore fall before this
  // end, even if they are stamped after the window was computed.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
             .count() +
         86400000;
}

// Waits for a condition with a generous bound.
template <class Pred>
bool eventually(Pred pred) {
  // The steady clock keeps the 20 second bound independent of changes to the system time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look after the deadline, so a condition that came true during the final sleep still
  // counts.
  return pred();
}

// Gives each test a started core on a new database. TearDown runs before dir_ is destroyed, so the
// database is closed before its folder is removed. A failed start is a fatal failure in SetUp, and
// the test body is then skipped.
class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(initAt(dir_.file("vostrel.db")), Json({{"data", "ok"}})); }
  void TearDown() override { EXPECT_EQ(closeCore(), Json({{"data", "ok"}})); }
  TempDir dir_;
};

// ---- the exported symbols

std::set<std::string> definedDynamicSymbols(const std::string& path) {
  // Reads the symbol table straight from the file, so names show up that a lookup by known name
  // would miss. The extra parentheses keep the vector line from being parsed as a function
  // declaration.
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> out;
  // A missing or truncated file gives an empty set, which then fails the comparison with the
  // expected names.
  if (bytes.size() < sizeof(Elf64_Ehdr)) return out;
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
  const auto* sh = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + eh->e_shoff);
  for (int i = 0; i < eh->e_shnum; ++i) {
    if (sh[i].sh_type != SHT_DYNSYM) continue;
    // For a symbol table section, sh_link is the index of the string table that holds its names;
    // st_name is an offset into that table.
    const char* strtab = bytes.data() + sh[sh[i].sh_link].sh_offset;
    const auto* syms = reinterpret_cast<const Elf64_Sym*>(bytes.data() + sh[i].sh_offset);
    const size_t n = sh[i].sh_size / sizeof(Elf64_Sym);
    // Entry 0 of an ELF symbol table is reserved, so the walk starts at 1. Undefined entries are
    // what the library imports and are skipped.
    for (size_t k = 1; k < n; ++k) {
      if (syms[k].st_shndx == SHN_UNDEF) continue;
      const int bind = ELF64_ST_BIND(syms[k].st_info);
      // Weak symbols count as well as global ones, because both are visible to a program that
      // loads the library. Local ones are not.
      if (bind != STB_GLOBAL && bind != STB_WEAK) continue;
      out.insert(strtab + syms[k].st_name);
    }
  }
  return out;
}

TEST(CoreLibrary, ExportsExactlyTheThirteenFunctions) {
  // The sets must be equal, so an accidentally exported helper fails the test just as a missing
  // function does. A new export has to be added here too.
  const std::set<std::string> expected = {"CoreInit",          "CoreInitLogOnly",   "CoreClose",
                                          "RPCCall",           "FreeString",        "CoreSetEventCallback",
                                          "CoreSetFlavor",     "CoreSetClientInfo", "CoreSetDeviceModel",
                                          "CoreDefaultDBPath", "InitLogSink",       "InitLogFile",
                                          "LogWrite"};
  std::set<std::string> got = definedDynamicSymbols(vostrel::testing::BuiltPath(VOSTREL_CORE_SO));
  // The sanitizer runtime may add its own interceptors to an instrumented build.
  std::erase_if(got, [](const std::string& n) {
    return n.starts_with("__asan") || n.starts_with("__ubsan") || n.starts_with("__sanitizer") ||
           n.starts_with("__lsan");
  });
  EXPECT_EQ(got, expected);
}

// ---- before start and lifecycle

TEST(CoreLibrary, AnswersNoModuleWhileNotStartedAndToleratesNullFree) {
  // Closing without a start is answered like a normal close, and the calls after it are refused by
  // module name.
  EXPECT_EQ(closeCore(), Json({{"data", "ok"}}));
  Json r = call("MsgBox", "List");
  EXPECT_EQ(r["code"], "MODULE_NOT_FOUND");
  EXPECT_EQ(r["error"], "module not found: MsgBox");
  core().free(nullptr);
}

TEST(CoreLibrary, FailedStartLeavesNothingAndTheNextStartWorks) {
  TempDir dir;
  // None of the folders above the file exist, so the database cannot be opened there.
  Json bad = initAt(dir.file("missing/sub/dir/vostrel.db"));
  EXPECT_EQ(bad["code"], "DB_ERROR") << bad.dump();
  EXPECT_FALSE(bad.contains("data"));
  // The failed start must leave the core in the not-started state, shown by the same code as
  // before a first start.
  EXPECT_EQ(call("MsgBox", "List")["code"], "MODULE_NOT_FOUND");

  ASSERT_EQ(initAt(dir.file("vostrel.db")), Json({{"data", "ok"}}));
  // A second start while the core runs is reported as data with its own text, not as an error, so
  // a caller has to compare the text to notice it.
  EXPECT_EQ(initAt(dir.file("other.db")), Json({{"data", "already initialized"}}));
  EXPECT_EQ(closeCore(), Json({{"data", "ok"}}));
  EXPECT_EQ(closeCore(), Json({{"data", "ok"}}));
}

TEST(CoreLibrary, DataOutlivesARestart) {
  TempDir dir;
  ASSERT_EQ(initAt(dir.file("vostrel.db")), Json({{"data", "ok"}}));
  // This holds the whole data object of the reply; its uuid field is compared after the restart.
  Json uuid = call("MsgBox", "Insert", {{"owner_uuid", "o1"}, {"kind", "notice"}, {"title", "hello"}})["data"];
  ASSERT_TRUE(uuid["uuid"].is_string()) << uuid.dump();
  ASSERT_EQ(closeCore(), Json({{"data", "ok"}}));

  ASSERT_EQ(initAt(dir.file("vostrel.db")), Json({{"data", "ok"}}));
  Json list = call("MsgBox", "List", {{"owner_uuid", "o1"}});
  ASSERT_EQ(list["data"].size(), 1u) << list.dump();
  EXPECT_EQ(list["data"][0]["uuid"], uuid["uuid"]);
  EXPECT_EQ(list["data"][0]["title"], "hello");
  EXPECT_EQ(closeCore(), Json({{"data", "ok"}}));
}

// This start takes a folder, not a database file. Module calls stay refused as if nothing had been
// started, yet the close still answers ok.
TEST(CoreLibrary, LogOnlyStartClosesWithoutDatabase) {
  TempDir dir;
  std::string d = dir.path().string(), o = "0";
  EXPECT_EQ(take(core().initLogOnly(d.data(), o.data(), 0)), Json({{"data", "log-only initialized"}}));
  EXPECT_EQ(call("MsgBox", "List")["code"], "MODULE_NOT_FOUND");
  EXPECT_EQ(closeCore(), Json({{"data", "ok"}}));
}

// ---- envelopes

// `levels` objects nested in one another.
std::string deep(int levels) {
  // Builds the text in loops, so the depth costs no recursion here. For levels = 3 it writes two
  // openings, then {} and two closing braces: {"a":{"a":{}}}. levels must be at least 1, because
  // levels - 1 becomes an unsigned count.
  std::string out;
  for (int i = 1; i < levels; ++i) out += "{\"a\":";
  out += "{}";
  out.append(static_cast<size_t>(levels - 1), '}');
  return out;
}

struct EnvelopeCase {
  const char* name;
  std::string envelope;
  std::string code;
  std::string error;  // prefix; empty: not checked
};

// The cases also fix the order of the checks: text that does not parse is a bad envelope, then the
// module is looked up, then the method, and the params come last. An absent module is therefore
// reported as not found with an empty name, and excess nesting gets a different code inside params
// than beside them.
TEST_F(ExportsTest, RefusesBadEnvelopesWithTheirCodes) {
  const std::vector<EnvelopeCase> cases = {
      {"not json", "{nope", "INVALID_ENVELOPE", "invalid rpc envelope: "},
      {"empty text", "", "INVALID_ENVELOPE", "invalid rpc envelope: "},
      {"a list", "[1,2]", "INVALID_ENVELOPE", "invalid rpc envelope: "},
      {"module of wrong type", R"({"module":5,"method":"List"})", "INVALID_ENVELOPE", "invalid rpc envelope: "},
      {"no module", R"({"method":"List"})", "MODULE_NOT_FOUND", "module not found: "},
      {"module in lower case", R"({"module":"msgBox","method":"List"})", "MODULE_NOT_FOUND",
       "module not found: msgBox"},
      {"unknown method", R"({"module":"MsgBox","method":"Nope"})", "METHOD_NOT_FOUND", "method not found: MsgBox.Nope"},
      {"params a text", R"({"module":"MsgBox","method":"List","params":"x"})", "INVALID_PARAMS",
       "invalid params for MsgBox.List: "},
      {"params a list", R"({"module":"MsgBox","method":"List","params":[]})", "INVALID_PARAMS",
       "invalid params for MsgBox.List: "},
      {"fraction for an integer", R"({"module":"MsgBox","method":"List","params":{"limit":1.5}})", "INVALID_PARAMS",
       "invalid params for MsgBox.List: "},
      {"boolean for an integer", R"({"module":"MsgBox","method":"List","params":{"limit":true}})", "INVALID_PARAMS",
       ""},
      {"number for a text", R"({"module":"MsgBox","method":"List","params":{"owner_uuid":7}})", "INVALID_PARAMS", ""},
      {"list of texts for ids", R"({"module":"MsgBox","method":"Delete","params":{"ids":["1"]}})", "INVALID_PARAMS",
       ""},
      // What JSON cannot hold is a bad envelope, never a fault of the library.
      {"number below double range in params", R"({"module":"Task","method":"Get","params":{"n":-1e999}})",
       "INVALID_ENVELOPE", "invalid rpc envelope: "},
      {"number above double range in a list", R"({"module":"MsgBox","method":"Delete","params":{"ids":[1,2e308]}})",
       "INVALID_ENVELOPE", "invalid rpc envelope: "},
      {"number out of range beside params", R"({"module":"MsgBox","method":"List","x":1e400})", "INVALID_ENVELOPE",
       "invalid rpc envelope: "},
      {"bytes that are not UTF-8", "{\"module\":\"Msg\xff\xfe\",\"method\":\"List\"}", "INVALID_ENVELOPE",
       "invalid rpc envelope: "},
      {"lone surrogate", R"({"module":"\ud800","method":"List"})", "INVALID_ENVELOPE", "invalid rpc envelope: "},
      {"text after the object", R"({"module":"MsgBox","method":"List"} x)", "INVALID_ENVELOPE",
       "invalid rpc envelope: "},
      {"params nested past the limit", R"({"module":"MsgBox","method":"List","params":)" + deep(100000) + "}",
       "INVALID_PARAMS", "invalid params for MsgBox.List: params nested deeper than 64 levels"},
      {"envelope nested past the limit", R"({"module":"MsgBox","method":"List","x":)" + deep(100000) + "}",
       "INVALID_ENVELOPE", "invalid rpc envelope: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json r = rpc(c.envelope);
    // value() with a default turns an absent key into an empty text, so a wrong reply shows as a
    // mismatch. An empty expected prefix matches every error text.
    EXPECT_EQ(r.value("code", ""), c.code) << r.dump();
    EXPECT_TRUE(r.value("error", "").starts_with(c.error)) << r.dump();
    EXPECT_FALSE(r.contains("data"));
  }
}

// A text of the params that is not UTF-8 is refused by its key before any module sees it;
// the envelope's own keys keep their code.
TEST_F(ExportsTest, ParamsTextThatIsNotUtf8IsRefusedByItsKey) {
  // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8, so this text is invalid wherever it is
  // placed.
  const std::string bad = "bad\xff\xfe";
  struct Case {
    std::string module, method, params, key;
  };
  // The uuid "u" names no task made here; the refusal has to come before a lookup could complain
  // about it. In the last case the bad text sits inside a list, and the error names the key of the
  // list.
  const Case cases[] = {
      {"Task", "Create", R"({"title":")" + bad + R"("})", "title"},
      {"Task", "Create", R"({"title":"t","description":")" + bad + R"("})", "description"},
      {"Task", "Update", R"({"uuid":"u","title":")" + bad + R"("})", "title"},
      {"Task", "AddComment", R"({"task_uuid":"u","content":")" + bad + R"("})", "content"},
      {"Tag", "Create", R"({"name":")" + bad + R"(","color":"#1976D2"})", "name"},
      {"Teammate", "Create", R"({"nickname":")" + bad + R"("})", "nickname"},
      {"Task", "SetTags", R"({"task_uuid":"u","tag_uuids":["a",")" + bad + R"("]})", "tag_uuids"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module + "." + c.method + " " + c.key);
    // Put together by hand, since Json::dump would throw on the invalid bytes before anything was
    // sent.
    Json r = rpc(R"({"module":")" + c.module + R"(","method":")" + c.method + R"(","params":)" + c.params + "}");
    // The replace handler lets the failure message be printed even if the reply carries the
    // invalid bytes.
    EXPECT_EQ(r.value("code", ""), "INVALID_PARAMS") << r.dump(-1, ' ', false, Json::error_handler_t::replace);
    EXPECT_EQ(r.value("error", ""), "参数 " + c.key + " 含有不是 UTF-8 文字的字节，请改成正常文字后重试");
  }
}

// A statement that rewrites many pages keeps the old copy of each: a description of
// megabytes replaced by a larger one is never refused as if the disk were full.
TEST_F(ExportsTest, ALargeDescriptionIsWrittenAndReadBackWhole) {
  Json made = call("Task", "Create", {{"title", "大"}});
  ASSERT_TRUE(made.contains("data")) << made.dump();
  const std::string uuid = made["data"].value("uuid", "");
  // mb << 20 is the size in bytes, so 8 gives 8388608. The fill letter follows the size, 'i' for 8
  // and 'k' for 10, so reading back the first text after the second update would be noticed.
  for (size_t mb : {8, 10}) {
    const std::string text(mb << 20, static_cast<char>('a' + mb));
    Json updated = call("Task", "Update", {{"uuid", uuid}, {"description", text}});
    ASSERT_TRUE(updated.contains("data")) << mb << " MB: " << updated.value("error", "");
    Json got = call("Task", "Get", {{"uuid", uuid}});
    ASSERT_TRUE(got.contains("data")) << got.dump().substr(0, 300);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, megabytes each, on a
    // mismatch. The cut to 300 characters above serves the same end.
    EXPECT_TRUE(got["data"].value("description", "") == text) << mb << " MB read back";
  }
}

// A task carrying 100,000 tags is deleted whole: its edges go and every tag's count is
// recounted in one transaction, which rewrites more pages than any journal limit allows.
TEST_F(ExportsTest, ATaskWithAHundredThousandTagsIsDeleted) {
  Json made = call("Task", "Create", {{"title", "满是标签"}});
  ASSERT_TRUE(made.contains("data")) << made.dump();
  const std::string uuid = made["data"].value("uuid", "");
  constexpr int kTags = 100'000;
  {
    // The tags and edges are written beside the core, as a sync would leave them.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir_.file("vostrel.db").c_str(), &db), SQLITE_OK);
    // The core has the same file open, so this second connection waits up to five seconds for a
    // lock instead of failing at once as busy.
    sqlite3_busy_timeout(db, 5000);
    // The recursive query counts from 1 to 100000 and makes one tag per number, from tag-000001 to
    // tag-100000, each with a task_count of 1. The second insert ties every one of them to the
    // task. One transaction keeps the core from seeing tags without their edges.
    const std::string sql =
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kTags) +
        ") "
        "INSERT INTO tags (uuid, name, task_count, created_at, updated_at) "
        "SELECT printf('tag-%06d', i), printf('标签%06d', i), 1, 1, 1 FROM n;"
        "INSERT INTO task_tags (task_uuid, tag_uuid, created_at, updated_at) "
        "SELECT '" +
        uuid +
        "', uuid, 1, 1 FROM tags WHERE uuid LIKE 'tag-%';"
        "COMMIT;";
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_close(db);
  }
  Json deleted = call("Task", "Delete", {{"uuid", uuid}});
  ASSERT_TRUE(deleted.contains("data")) << deleted.value("error", "");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(dir_.file("vostrel.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // Binds the task's uuid as the first parameter and returns the single number of the query. If no
  // row comes back the result is -1, which matches none of the expected counts.
  const auto count = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sql;
    sqlite3_bind_text(st, 1, uuid.c_str(), -1, SQLITE_TRANSIENT);
    const int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return n;
  };
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_tags WHERE task_uuid = ?"), 0);
  // This query has no use for the uuid, but the helper binds one. The condition ?1 = ?1 gives it a
  // parameter to bind and is true for every row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tags WHERE uuid LIKE 'tag-%' AND task_count <> 0 AND ?1 = ?1"), 0);
  // Deleting a task keeps its row and sets deleted_at, so exactly one marked row must remain.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE uuid = ? AND deleted_at IS NOT NULL"), 1);
  sqlite3_close(db);
}

TEST_F(ExportsTest, EmptyMissingOrNullParamsCallWithZeroedRecord) {
  // No owner is given, so the entry is a shared one. The count of 1 below shows that each form of
  // empty params asks with an empty owner too.
  ASSERT_TRUE(call("MsgBox", "Insert", {{"title", "shared"}})["data"]["uuid"].is_string());
  // Each piece is spliced in behind the method, so it brings its own leading comma. The empty
  // piece leaves the params key out altogether, and the last one shows that unknown keys are
  // ignored.
  for (const char* params : {"", R"(,"params":{})", R"(,"params":null)", R"(,"params":{"unknown":1})"}) {
    SCOPED_TRACE(params);
    Json r = rpc(std::string(R"({"module":"MsgBox","method":"UnreadCount")") + params + "}");
    EXPECT_EQ(r, Json({{"data", {{"count", 1}}}}));
  }
}

TEST_F(ExportsTest, MatchesParamKeysExactlyFirstThenWithoutCase) {
  // Neither key is spelled as the method expects, so both reach their fields through the match
  // without case.
  ASSERT_TRUE(call("MsgBox", "Insert", {{"Owner_UUID", "o1"}, {"TITLE", "t"}})["data"]["uuid"].is_string());
  // Both spellings are present and the exact one must win: with "other" as the owner the list
  // would be empty. Json sorts its keys by byte value, so the upper-case spelling is sent first.
  Json list = call("MsgBox", "List", {{"owner_uuid", "o1"}, {"OWNER_UUID", "other"}});
  ASSERT_EQ(list["data"].size(), 1u) << list.dump();
  EXPECT_EQ(list["data"][0]["owner_uuid"], "o1");
  EXPECT_EQ(list["data"][0]["title"], "t");
}

// ---- the message box, one working call per method

TEST_F(ExportsTest, MessageBoxKeepsEntriesPerOwnerAndShared) {
  Json a = call("MsgBox", "Insert", {{"owner_uuid", "o1"}, {"kind", "k"}, {"title", "mine"}});
  call("MsgBox", "Insert", {{"owner_uuid", ""}, {"kind", "k"}, {"title", "shared"}});
  Json theirs = call("MsgBox", "Insert", {{"owner_uuid", "o2"}, {"kind", "k"}, {"title", "theirs"}});
  ASSERT_TRUE(a["data"]["uuid"].is_string()) << a.dump();

  Json list = call("MsgBox", "List", {{"owner_uuid", "o1"}});
  ASSERT_TRUE(list["data"].is_array()) << list.dump();
  // The owner o1 sees its own entry and the shared one, but not the entry of o2.
  ASSERT_EQ(list["data"].size(), 2u);
  EXPECT_EQ(list["data"][0]["title"], "shared");  // newest first
  EXPECT_TRUE(list["data"][0]["read_at"].is_null());

  EXPECT_EQ(call("MsgBox", "UnreadCount", {{"owner_uuid", "o1"}}), Json({{"data", {{"count", 2}}}}));
  EXPECT_EQ(call("MsgBox", "MarkAllRead", {{"owner_uuid", "o1"}}), Json({{"data", {{"updated", 2}}}}));
  // Marking everything read for o1 also marked the shared entry, whose read state is common to all
  // owners. Of the two entries o2 can see, only its own is still unread.
  EXPECT_EQ(call("MsgBox", "UnreadCount", {{"owner_uuid", "o2"}}), Json({{"data", {{"count", 1}}}}));

  Json theirsList = call("MsgBox", "List", {{"owner_uuid", "o2"}});
  // Delete takes numeric ids, so the id is looked up through the list of its owner.
  int64_t theirID = 0;
  for (const auto& e : theirsList["data"])
    if (e["title"] == "theirs") theirID = e["id"];
  // An id that belongs to another owner is no error; it just deletes nothing. The same id with the
  // right owner is deleted further down, which shows that the owner made the difference.
  EXPECT_EQ(call("MsgBox", "Delete", {{"owner_uuid", "o1"}, {"ids", {theirID}}}), Json({{"data", {{"deleted", 0}}}}));
  EXPECT_EQ(call("MsgBox", "Delete", {{"owner_uuid", "o1"}, {"ids", Json::array()}}),
            Json({{"data", {{"deleted", 0}}}}));
  EXPECT_EQ(call("MsgBox", "Delete", {{"owner_uuid", "o2"}, {"ids", {theirID}}}), Json({{"data", {{"deleted", 1}}}}));
  (void)theirs;
}

// ---- one working call per module

TEST_F(ExportsTest, TagTeammateCommentChangeLogAndSystemAnswer) {
  Json tag = call("Tag", "Create", {{"name", "urgent"}, {"color", "#f00"}});
  ASSERT_EQ(tag["data"]["name"], "urgent") << tag.dump();
  EXPECT_EQ(call("Tag", "List")["data"].size(), 1u);
  EXPECT_EQ(call("Tag", "Search", {{"query", "zzz-none"}}), Json({{"data", Json::array()}}));
  // The answer is keyed by entity, so no entities give an empty object, where the search above
  // gives an empty list.
  EXPECT_EQ(call("Tag", "GetForEntities", {{"entity_type", "teammate"}, {"entity_uuids", Json::array()}}),
            Json({{"data", Json::object()}}));
  // Tags of a task are refused here with a text that points to Task.SetTags.
  EXPECT_EQ(call("Tag", "SetForEntity", {{"entity_type", "task"}, {"entity_uuid", "x"}})["error"],
            "entity tag: task 请走 Task.SetTags");

  Json mate = call("Teammate", "Create", {{"nickname", "Ann"}, {"email", ""}, {"account_id", ""}});
  ASSERT_EQ(mate["data"]["nickname"], "Ann") << mate.dump();
  // A uuid that matches no task still gets a data reply with an updated field.
  EXPECT_EQ(
      call("Teammate", "BatchSetAssignee", {{"task_uuids", {"nope"}}, {"assignee_uuid", nullptr}})["data"].contains(
          "updated"),
      true);

  Json comment =
      call("Comment", "Add", {{"entity_type", "tag"}, {"entity_uuid", tag["data"]["uuid"]}, {"content", "hi"}});
  ASSERT_EQ(comment["data"]["content"], "hi") << comment.dump();
  EXPECT_EQ(call("Comment", "List", {{"entity_type", "tag"}, {"entity_uuid", tag["data"]["uuid"]}})["data"].size(), 1u);
  // An entity without comments answers null, not an empty list, so callers must handle both
  // shapes.
  EXPECT_EQ(call("Comment", "List", {{"entity_type", "tag"}, {"entity_uuid", "none"}}), Json({{"data", nullptr}}));
  EXPECT_TRUE(call("Comment", "Add", {{"entity_type", "project"}, {"entity_uuid", "x"}, {"content", "c"}})["error"]
                  .get<std::string>()
                  .ends_with(": \"project\""));
  Json logs = call("ChangeLog", "List", {{"entity_type", "tag"}, {"entity_uuid", tag["data"]["uuid"]}});
  EXPECT_TRUE(logs["data"].is_array()) << "the tag's creation was logged: " << logs.dump();

  EXPECT_EQ(call("System", "Limits"), Json({{"data", {{"task_title_max_runes", 25}}}}));
  // A key that was never written is answered with null data, not with an error.
  EXPECT_EQ(call("System", "GetSetting", {{"key", "never-written"}}), Json({{"data", nullptr}}));
  EXPECT_EQ(call("System", "SetSetting", {{"key", "max_task_depth"}, {"value", "9"}}),
            Json({{"data", Json::object()}}));
  EXPECT_EQ(call("System", "GetSetting", {{"key", "max_task_depth"}}),
            Json({{"data", {{"key", "max_task_depth"}, {"value", "9"}}}}));
  EXPECT_EQ(call("System", "GetPageContext")["data"]["route"], "");
}

TEST_F(ExportsTest, SystemSettingsKeepSecretsBehindTheirServices) {
  // Each of these keys is refused for writing and for reading alike, so the general settings calls
  // neither reveal nor replace them.
  for (const char* key : {"account_session", "app_secret_local", "ai.api_key"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(call("System", "SetSetting", {{"key", key}, {"value", "stolen"}})["code"], "RPC_ERROR");
    EXPECT_EQ(call("System", "GetSetting", {{"key", key}})["code"], "RPC_ERROR");
  }
  // The key "migration" lacks the underscore and must stay visible; keys that begin with
  // "migration_" are left out of the full list. This pins the exact prefix.
  call("System", "SetSetting", {{"key", "migration"}, {"value", "1"}});
  Json all = call("System", "GetAllSettings");
  ASSERT_TRUE(all["data"].is_object()) << all.dump();
  EXPECT_TRUE(all["data"].contains("migration"));
  for (const auto& [key, value] : all["data"].items()) {
    EXPECT_FALSE(key.starts_with("migration_")) << key;
    EXPECT_NE(key, "account_session");
  }
}

TEST_F(ExportsTest, SearchHistoryKeepsRecentQueriesNewestFirst) {
  EXPECT_EQ(call("SearchHistory", "Get"), Json({{"data", Json::array()}}));
  call("SearchHistory", "Save", {{"query", "a"}});
  call("SearchHistory", "Save", {{"query", "b"}});
  // Saving a known query moves it to the front instead of adding it twice: after a and b the order
  // is b, a, and saving a again gives a, b.
  EXPECT_EQ(call("SearchHistory", "Save", {{"query", "a"}}), Json({{"data", {"a", "b"}}}));
  EXPECT_EQ(call("SearchHistory", "Get"), Json({{"data", {"a", "b"}}}));
  EXPECT_EQ(call("SearchHistory", "Save", {{"query", ""}})["error"], "empty query");
  EXPECT_EQ(call("SearchHistory", "Delete", {{"query", "a"}}), Json({{"data", {"b"}}}));
  EXPECT_EQ(call("SearchHistory", "Clear"), Json({{"data", Json::array()}}));
  // The history is kept as JSON text under one settings key, and clearing it stores an empty list,
  // not an absent key.
  EXPECT_EQ(call("System", "GetSetting", {{"key", "search_history"}})["data"]["value"], "[]");
}

// ---- navigation log and call log

TEST_F(ExportsTest, NavigationEventsAreWrittenInTheBackgroundAndExported) {
  // The extra text has blanks around and inside it. The export below has to contain it as a
  // compact nested object, {"a":1}, and not as a quoted string.
  Json logged =
      call("NavLog", "Log",
           {{"event_type", "page_enter"}, {"route", "/home"}, {"page_name", "Home"}, {"extra", " {\"a\": 1} "}});
  const Json uuid = logged["data"]["uuid"];
  ASSERT_TRUE(uuid.is_string()) << logged.dump();
  ASSERT_EQ(uuid.get<std::string>().size(), 21u);
  Json page;
  // The reply to Log can arrive before the row is stored, so the page is asked for until it shows
  // up. The upper bound of 9000000000000 ms lies in the year 2255, well past the time of the test.
  ASSERT_TRUE(eventually([&] {
    page = call("NavLog", "GetRecent", {{"since", 0}, {"until", 9000000000000}});
    return page["data"]["logs"].size() == 1;
  })) << page.dump();
  EXPECT_EQ(page["data"]["has_more"], false);
  EXPECT_EQ(page["data"]["logs"][0]["route"], "/home");
  // The answered id is the stored row's id, so the export finds it.
  EXPECT_EQ(page["data"]["logs"][0]["uuid"], uuid);
  Json exported = call("NavLog", "ExportEntry", {{"uuid", uuid}});
  // The export is itself a text of JSON. It is searched as text because parsing it would lose the
  // order of its keys, which these checks fix.
  const std::string line = exported["data"]["json"];
  EXPECT_TRUE(line.starts_with("{\"uuid\":")) << line;
  EXPECT_NE(line.find("\"extra\":{\"a\":1},\"created_at\":"), std::string::npos) << line;

  Json stats = call("NavLog", "GetStats", {{"since", 0}, {"until", 9000000000000}});
  ASSERT_EQ(stats["data"]["top"].size(), 1u) << stats.dump();
  EXPECT_EQ(stats["data"]["top"][0]["route"], "/home");

  Json missing = call("NavLog", "ExportEntry", {{"uuid", "nope"}});
  // The error names the uuid asked for and then the reason, hence the repeated "not found".
  EXPECT_EQ(missing["error"], "nav log not found: nope: not found");
  EXPECT_EQ(missing["code"], "RPC_ERROR");
}

TEST_F(ExportsTest, CallLogRecordsCallsButNotItsOwn) {
  // One call succeeds and one names a method that does not exist; both must appear in the log. The
  // call to RpcLog after them must not, nor the repeated calls the wait makes.
  call("MsgBox", "UnreadCount");
  call("MsgBox", "Nope");
  call("RpcLog", "Top", {{"since", 0}, {"until", soon()}});
  Json recent;
  ASSERT_TRUE(eventually([&] {
    recent = call("RpcLog", "Recent", {{"since", 0}, {"until", soon()}, {"limit", 10}});
    return recent["data"]["logs"].size() >= 2;
  })) << recent.dump();
  // A multiset keeps duplicates, so a call recorded twice would fail the comparison.
  std::multiset<std::string> names;
  for (const auto& row : recent["data"]["logs"])
    names.insert(row["module"].get<std::string>() + "." + row["method"].get<std::string>());
  EXPECT_EQ(names, (std::multiset<std::string>{"MsgBox.Nope", "MsgBox.UnreadCount"}));
  EXPECT_TRUE(recent["data"]["logs"][0]["duration_ms"].is_number());

  Json top = call("RpcLog", "Top", {{"since", 0}, {"until", soon()}, {"sort", "count_desc"}});
  EXPECT_TRUE(top["data"].is_array()) << top.dump();
  Json bad = call("RpcLog", "Top", {{"since", 0}, {"until", 1}, {"sort", "sideways"}});
  EXPECT_EQ(bad["error"], "unknown top sort \"sideways\"");
  // since must be above zero: 0 is refused with an error that names the method and the value.
  Json clear = call("RpcLog", "Clear", {{"since", 0}});
  EXPECT_EQ(clear["error"], "RpcLogAPI.Clear: since must be positive, got 0");
  // With since equal to until the window is empty, so there are no buckets, but the bucket width
  // is still reported: 86400 seconds, one day.
  Json series =
      call("RpcLog", "LatencySeries", {{"module", "MsgBox"}, {"method", "UnreadCount"}, {"since", 5}, {"until", 5}});
  EXPECT_EQ(series, Json({{"data", {{"buckets", Json::array()}, {"bucket_seconds", 86400}}}}));
}

// ---- log lines and the crash sentinel

std::string readFile(const std::string& path) {
  // A file that cannot be opened reads as an empty text, so the checks that look for content fail
  // without a crash.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(CoreLibrary, LogWriteComposesTheLineInTheAppZone) {
  struct Case {
    const char* offset;
    const char* zone;
  };
  // The offset is in minutes: 480 is eight hours and becomes +0800, -300 becomes -0500. Text that
  // is not a number falls back to +0000. The bar after the zone starts the next field.
  for (const Case c : {Case{"480", "+0800|"}, Case{"-300", "-0500|"}, Case{"abc", "+0000|"}}) {
    SCOPED_TRACE(c.offset);
    TempDir dir;
    std::string logDir = dir.file("logs");
    EXPECT_EQ(take(core().initLogSink(logDir.data())), Json({{"data", "ok"}}));
    ASSERT_EQ(initAt(dir.file("vostrel.db"), c.offset), Json({{"data", "ok"}}));
    // The level is given in upper case and expected in lower case. The message has a bar of its
    // own, which is written unchanged; as the message is the last field, the ones before it can
    // still be told apart.
    std::string trace = "a1", level = "WARN", file = "main", message = "x|y";
    EXPECT_EQ(take(core().logWrite(trace.data(), level.data(), file.data(), 12, message.data())),
              Json({{"data", "ok"}}));
    // The log file is read after the close.
    ASSERT_EQ(closeCore(), Json({{"data", "ok"}}));
    const std::string text = readFile(logDir + "/vostrel.log");
    const std::string tail = std::string(c.zone) + "warn|a1|main:12|x|y\n";
    EXPECT_NE(text.find(tail), std::string::npos) << text;
  }
}

TEST(CoreLibrary, LogSinkRefusesAnEmptyFolder) {
  // data() of an empty string points to a terminating zero, so the calls receive an empty text and
  // not a null pointer.
  std::string empty;
  EXPECT_EQ(take(core().initLogSink(empty.data())), Json({{"error", "log dir is empty"}, {"code", "LOG_INIT_ERROR"}}));
  EXPECT_EQ(take(core().initLogFile(empty.data()))["code"], "LOG_INIT_ERROR");
}

TEST(CoreLibrary, CrashSentinelTellsHowThePreviousRunEnded) {
  TempDir dir;
  std::string logDir = dir.file("logs");
  const std::string sentinel = logDir + "/.crash_sentinel";
  // Opens the database and then the log file, whose reply tells how the previous run ended. The
  // same call arms the sentinel for this run, so that reply can be had just once per start.
  auto start = [&] {
    EXPECT_EQ(initAt(dir.file("vostrel.db")), Json({{"data", "ok"}}));
    return take(core().initLogFile(logDir.data()));
  };

  Json first = start();
  // The folder is new, so there is no sentinel to judge and the run counts as the first.
  EXPECT_EQ(first, Json({{"data", {{"crashed", false}, {"exit_status", "first_run"}, {"last_breadcrumb", ""}}}}));
  // What the running version writes is kept, both to imitate a run of the same version that was
  // killed and to check that later starts write it again.
  const std::string armed = readFile(sentinel);
  EXPECT_FALSE(armed.empty());
  EXPECT_EQ(closeCore(), Json({{"data", "ok"}}));
  EXPECT_FALSE(fs::exists(sentinel)) << "a clean close disarms it";

  struct Case {
    const char* name;
    std::string content;
    std::string status;
    bool withCrumb;
  };
  const std::string crumb = "2026-01-01T10:00:00.000+0800|BREADCRUMB|op=save|ctx=a|b|mem=3MB";
  // A sentinel left behind means a crash if it holds the current mark, the word "running" or just
  // blanks. Other text, as from another build, means the program was replaced: no crash is
  // reported and no breadcrumb is passed on.
  for (const Case& c :
       {Case{"same version killed", armed, "unclean", true}, Case{"legacy marker", "running", "unclean", true},
        Case{"blank", "  \n", "unclean", true}, Case{"another version", "old-build-1", "replaced", false}}) {
    SCOPED_TRACE(c.name);
    {
      // The last close removed the sentinel, so writing one now imitates a run that ended without
      // closing. Both streams are temporaries and are closed before the next start reads the
      // files.
      std::ofstream(sentinel) << c.content;
      // The crumb is the last line that is not empty: the older line before it and the blank one
      // after it must both be passed over. Its own bars have to come back unchanged.
      std::ofstream(logDir + "/breadcrumb.log") << "older line\n" << crumb << "\n\n";
    }
    Json r = start();
    EXPECT_EQ(r["data"]["exit_status"], c.status);
    EXPECT_EQ(r["data"]["crashed"], c.status == "unclean");
    EXPECT_EQ(r["data"]["last_breadcrumb"], c.withCrumb ? crumb : "");
    EXPECT_EQ(readFile(sentinel), armed) << "armed again with the running version";
    // This close also removes the sentinel again, so each case starts from the same state.
    EXPECT_EQ(closeCore(), Json({{"data", "ok"}}));
  }
}

// ---- process settings

TEST(CoreLibrary, SettersAnswerOkAlsoBeforeStart) {
  // The setters take mutable char pointers, hence the named strings. No core is running here, and
  // each setter has to answer ok all the same.
  std::string flavor = "prod", version = "1.4.2+37", model = "MacBookPro18,3";
  EXPECT_EQ(take(core().setFlavor(flavor.data())), Json({{"data", "ok"}}));
  EXPECT_EQ(take(core().setClientInfo(version.data())), Json({{"data", "ok"}}));
  EXPECT_EQ(take(core().setDeviceModel(model.data())), Json({{"data", "ok"}}));
  core().setCallback(0);

  // The default path is built from HOME, so it can be checked only where that variable is set.
  const char* home = std::getenv("HOME");
  Json path = take(core().defaultDBPath());
  if (home) {
    EXPECT_EQ(path["data"], std::string(home) + "/.vostrel/vostrel.db");
  }
}

// The keys one start writes go in together: when one is refused, every key keeps its value, as
// read through the core too.
TEST_F(ExportsTest, TheClientInfoOfAStartIsWrittenWholeOrNotAtAll) {
  // Changes the database through a connection of its own while the core is running, waiting up to
  // five seconds for a lock. The ASSERT leaves just this lambda, not the test.
  const auto beside = [this](const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir_.file("vostrel.db").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  };
  // Returns "(none)" when the reply has no settings record, which keeps an absent key apart from
  // one stored with an empty value.
  const auto setting = [](const std::string& key) {
    Json r = call("System", "GetSetting", {{"key", key}});
    return r["data"].is_object() ? r["data"].value("value", "") : std::string("(none)");
  };
  std::string first = "1.0.0+1", second = "1.1.0+2";
  ASSERT_EQ(take(core().setClientInfo(first.data())), Json({{"data", "ok"}}));
  ASSERT_EQ(setting("app_version"), first);
  // The trigger refuses the update of schema_version and nothing else. The other keys could be
  // written on their own, so if they keep their old values the whole group was undone.
  beside(
      "CREATE TRIGGER refuse_schema BEFORE UPDATE ON settings WHEN NEW.key = 'schema_version' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  EXPECT_TRUE(take(core().setClientInfo(second.data())).contains("error"));
  EXPECT_EQ(setting("app_version"), first);
  // The number is the part behind the plus sign: "1.0.0+1" gives "1". The second version would
  // have given "2".
  EXPECT_EQ(setting("app_ver_number"), "1");
  EXPECT_EQ(setting("app_previous_version"), "");
  beside("DROP TRIGGER refuse_schema;");
  ASSERT_EQ(take(core().setClientInfo(second.data())), Json({{"data", "ok"}}));
  EXPECT_EQ(setting("app_version"), second);
  // With the trigger gone the same call goes through, and the version it replaces moves to
  // app_previous_version.
  EXPECT_EQ(setting("app_previous_version"), first);
}

// The assistant's configuration goes back at every start in one commit: when one of its keys is
// refused, none of them is written.
TEST(CoreLibrary, TheAssistantConfigOfAStartIsWrittenWholeOrNotAtAll) {
  TempDir dir;
  const std::string file = dir.file("vostrel.db");
  const auto beside = [&file](const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  };
  // Counts the settings whose key begins with "ai.", read-only and with the core closed. A failed
  // query gives -1, which is none of the expected counts.
  const auto rows = [&file] {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM settings WHERE key LIKE 'ai.%'", -1, &st, nullptr);
    const int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
  };
  ASSERT_EQ(initAt(file), Json({{"data", "ok"}}));
  ASSERT_EQ(closeCore(), Json({{"data", "ok"}}));
  ASSERT_EQ(rows(), 3);
  // The rows are removed so that the next start has to insert them again; the trigger then refuses
  // just ai.model.
  beside(
      "DELETE FROM settings WHERE key LIKE 'ai.%';"
      "CREATE TRIGGER refuse_model BEFORE INSERT ON settings WHEN NEW.key = 'ai.model' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  ASSERT_EQ(initAt(file), Json({{"data", "ok"}})) << "the start goes on without the configuration";
  ASSERT_EQ(closeCore(), Json({{"data", "ok"}}));
  // None, where two would mean that the keys other than ai.model had been kept on their own.
  EXPECT_EQ(rows(), 0);
  beside("DROP TRIGGER refuse_model;");
  ASSERT_EQ(initAt(file), Json({{"data", "ok"}}));
  ASSERT_EQ(closeCore(), Json({{"data", "ok"}}));
  EXPECT_EQ(rows(), 3);
}

// ---- many callers and a close while background work runs

TEST(CoreLibrary, ClosesCleanlyWhileCallsAndBackgroundWritesRun) {
  TempDir dir;
  ASSERT_EQ(initAt(dir.file("vostrel.db")), Json({{"data", "ok"}}));
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::vector<std::thread> callers;
  // Four threads make 40 calls each, 160 in all. Even turns log a navigation event and odd turns
  // insert a message, so there are 80 of each. The counter is atomic because the threads raise it
  // at the same time.
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        Json r = (i % 2 == 0) ? call("NavLog", "Log", {{"event_type", "action"}, {"route", "/r" + std::to_string(t)}})
                              : call("MsgBox", "Insert", {{"owner_uuid", "o"}, {"title", std::to_string(i)}});
        if (r.contains("data")) ++answered;
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(answered.load(), 160);
  // Background navigation writes may still be queued: the close drains them first.
  EXPECT_EQ(closeCore(), Json({{"data", "ok"}}));
  EXPECT_EQ(call("NavLog", "GetRecent")["code"], "MODULE_NOT_FOUND");
  (void)stop;

  ASSERT_EQ(initAt(dir.file("vostrel.db")), Json({{"data", "ok"}}));
  // The limit of 200 is above the 80 events logged, so the page cannot cut the result short. The
  // bounds below allow for writes that were given up, but not for an empty log.
  Json page = call("NavLog", "GetRecent", {{"since", 0}, {"until", 9000000000000}, {"limit", 200}});
  // Each write finished (stored, or given up after its own time limit) before the databases closed.
  EXPECT_LE(page["data"]["logs"].size(), 80u);
  EXPECT_GE(page["data"]["logs"].size(), 1u);
  EXPECT_EQ(closeCore(), Json({{"data", "ok"}}));
}

// A program that ends by exit() without CoreClose: the exit handlers run while
// the core's background threads (call log flush, change-log sink, start-up
// work) still read the core's tables. Under the sanitizers any read of what
// the handlers destroyed ends the child with a failure code.
TEST(CoreLibraryExitDeathTest, ExitWithoutCloseReadsNothingFreed) {
  // In this style the child starts the program anew and runs the test from its beginning up to its
  // own EXPECT_EXIT, so the lines before that run in the child as well.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child re-runs this test: share the folder through the environment.
  if (!std::getenv("VOSTREL_EXIT_TEST_DIR")) {
    std::string tmpl = (fs::temp_directory_path() / "vostrel-exit-XXXXXX").string();
    setenv("VOSTREL_EXIT_TEST_DIR", ::mkdtemp(tmpl.data()), 1);
  }
  // The parent has set the variable before the child starts, so the child skips making a folder
  // and finds the same one here.
  const std::string dir = std::getenv("VOSTREL_EXIT_TEST_DIR");
  // Each round uses a database of its own, so nothing left by an exit without a close reaches the
  // next round.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EXIT(
        {
          const std::string db = dir + "/vostrel-" + std::to_string(round) + ".db";
          if (initAt(db) != Json({{"data", "ok"}})) std::_Exit(3);
          // Calls keep coming while the process exits, so the call log and the
          // change-log sink have work in hand when the exit handlers run.
          for (int t = 0; t < 3; ++t)
            std::thread([t] {
              // The loop has no end and the thread is detached, so calls are still being made when
              // exit() runs. A failed start leaves through _Exit(3), which skips the exit handlers
              // and cannot be taken for the expected code 0.
              for (int i = 0;; ++i) {
                (void)call("Task", "Create", {{"title", "t" + std::to_string(t) + "-" + std::to_string(i)}});
                (void)call("MsgBox", "UnreadCount");
              }
            }).detach();
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
  std::filesystem::remove_all(dir);
  // Both exit tests share this variable. Left set, it would send the next one to a folder that has
  // just been removed.
  unsetenv("VOSTREL_EXIT_TEST_DIR");
}

// The same exit with the calls made after the exit handlers ran: nothing they read may have been
// destroyed by them.
TEST(CoreLibraryExitDeathTest, CallsAfterTheExitHandlersReadNothingDestroyed) {
  // The child begins this test from the top too, so the folder again has to come from the
  // environment.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (!std::getenv("VOSTREL_EXIT_TEST_DIR")) {
    std::string tmpl = (fs::temp_directory_path() / "vostrel-exit-XXXXXX").string();
    setenv("VOSTREL_EXIT_TEST_DIR", ::mkdtemp(tmpl.data()), 1);
  }
  const std::string dir = std::getenv("VOSTREL_EXIT_TEST_DIR");
  // The child makes a few calls while everything is still alive, then sets the flag and exits. The
  // handler registered at the top of the file sees the flag and makes its calls at that point.
  // Exit code 0 means that they returned without a failure.
  EXPECT_EXIT(
      {
        if (initAt(dir + "/vostrel.db") != Json({{"data", "ok"}})) std::_Exit(3);
        (void)call("Task", "Create", {{"title", "before"}});
        (void)call("Tag", "Search", {{"keyword", "zhou"}});
        callsAfterExitHandlers = true;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::filesystem::remove_all(dir);
  unsetenv("VOSTREL_EXIT_TEST_DIR");
}

}  // namespace
