/*
 * Runs the command line tool for tests in two ways: CliTest calls it in-process with a Runtime
 * built from the test's streams, clock and environment, while BinaryTest starts the built program
 * through a shell or on a pseudo-terminal. Both yield an exit code and captured text, and
 * RunResult::json cuts the JSON document out of that text for either kind. The database helpers
 * open connections of their own to the same file, so they see what the tool has committed.
 * cutTheCloud changes the address for later runs, so it has to be called before them.
 */
#include "tests/cli/support.h"

#include <netinet/in.h>
#include <pty.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/db/migrate.h"
#include "core/repository/sqlite/db/schema.h"
#include "tests/support/built_path.h"

namespace vostrel::cli::testing {

// Relies on indented output: a document starts at a line that is just a bracket, so {"a":1} on one
// line isn't found. An empty [] or {} starts and ends on the same line. No document, or one that
// doesn't parse, gives null rather than an exception.
nlohmann::json RunResult::json() const {
  std::istringstream in(out);
  std::string line, doc;
  bool started = false;
  // The document ends at the first closing line of column 0: log lines may follow it.
  while (std::getline(in, line)) {
    if (!started && (line == "{" || line == "[" || line == "[]" || line == "{}")) started = true;
    if (!started) continue;
    doc += line + "\n";
    if (line == "}" || line == "]" || line == "[]" || line == "{}") break;
  }
  if (!started) return nullptr;
  auto j = nlohmann::json::parse(doc, nullptr, false);
  return j.is_discarded() ? nlohmann::json(nullptr) : j;
}

// Finds the prefix at the very start or right after a newline, not in mid-line. For "warn\nError:
// x\n" the newline is at 4, the text starts at 5 and ends before 13, giving "Error: x". Without a
// closing newline the rest of the text is returned.
std::string RunResult::errorLine() const {
  const auto at = err.rfind("Error: ", 0) == 0 ? 0 : err.find("\nError: ");
  if (at == std::string::npos) return "";
  const size_t from = at == 0 ? 0 : at + 1;
  return err.substr(from, err.find('\n', from) - from);
}

void CliTest::SetUp() {
  // HOME is changed both in the process and in env_, so code that asks the system and code that
  // asks the Runtime land in the same test directory. The old value is kept for TearDown, which
  // unsets HOME if there was none.
  if (const char* h = std::getenv("HOME")) oldHome_ = h;
  ::setenv("HOME", home().c_str(), 1);
  ::unsetenv("VOSTREL_DB");
  env_["HOME"] = home();
}

void CliTest::TearDown() {
  if (oldHome_)
    ::setenv("HOME", oldHome_->c_str(), 1);
  else
    ::unsetenv("HOME");
}

RunResult CliTest::run(const std::vector<std::string>& args, const std::string& input, bool terminal) {
  std::istringstream in(input);
  std::ostringstream out, err;
  Runtime rt = ProcessRuntime();
  // A stream set by the test in stdin_ wins over the input argument.
  rt.in = stdin_ ? stdin_ : &in;
  rt.out = &out;
  rt.err = &err;
  rt.stdinIsTerminal = [terminal] { return terminal; };
  rt.nowMs = [this] { return now_; };
  // Looks in env_ alone: a variable missing there counts as unset even if the real environment has
  // it, so results don't depend on the developer's shell.
  rt.getenv = [this](std::string_view name) -> std::optional<std::string> {
    auto it = env_.find(std::string(name));
    if (it == env_.end()) return std::nullopt;
    return it->second;
  };
  // 480 minutes is UTC+8, the same offset the binary gets from TZ=Asia/Shanghai, so dates don't
  // vary with the machine.
  rt.localOffsetMinutes = [] { return 480; };
  rt.version = "0.3.708";
  rt.commit = "abc123";
  rt.buildTime = "2025-03-01T00:00:00Z";
  rt.sync = sync_;
  RunResult r;
  r.code = vostrel::cli::Run(args, rt);
  r.out = out.str();
  r.err = err.str();
  return r;
}

RunResult CliTest::cli(std::vector<std::string> args, bool json) {
  args.push_back("--db");
  args.push_back(db());
  if (json) args.push_back("--json");
  return run(args);
}

void CliTest::initDb() {
  // A failed ASSERT leaves just this helper; the calling test goes on unless it checks for fatal
  // failures.
  auto r = run({"initVostrel", "--db", db()});
  ASSERT_EQ(r.code, 0) << r.err;
}

std::string CliTest::createTask(const std::string& title, std::vector<std::string> extra) {
  std::vector<std::string> args{"task", "create", "--title", title, "--no-sync"};
  args.insert(args.end(), extra.begin(), extra.end());
  // Each attempt creates a real row. Retired ones stay in the table with deleted_at set, so a raw
  // count without that filter may include them.
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto r = cli(args, true);
    EXPECT_EQ(r.code, 0) << r.err;
    auto j = r.json();
    if (!j.is_object() || !j.contains("uuid")) {
      ADD_FAILURE() << "no task created: " << r.out << r.err;
      return "";
    }
    const std::string uuid = j["uuid"].get<std::string>();
    // A uuid that begins with "-" reads as a flag on a command line (it must
    // follow "--" there); the tests pass uuids bare, so such a task is retired.
    if (uuid[0] != '-') return uuid;
    exec("UPDATE tasks SET deleted_at = 1 WHERE uuid = '" + uuid + "'");
  }
  ADD_FAILURE() << "no usable uuid";
  return "";
}

namespace {
struct Conn {
  sqlite3* h = nullptr;
  explicit Conn(const std::string& path) { sqlite3_open(path.c_str(), &h); }
  ~Conn() { sqlite3_close(h); }
};
}  // namespace

int64_t CliTest::count(const std::string& sql) {
  Conn c(db());
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(c.h, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(c.h);
  // -1 marks a failed query or no row, which keeps it apart from a true count of 0.
  int64_t n = -1;
  if (st && sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return n;
}

void CliTest::exec(const std::string& sql) {
  Conn c(db());
  char* msg = nullptr;
  EXPECT_EQ(sqlite3_exec(c.h, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
  sqlite3_free(msg);
}

namespace {
// Nothing is expanded inside single quotes. A quote in the text closes the string, adds an escaped
// quote and reopens it: it's becomes 'it'\''s'. An empty argument becomes '' and so isn't lost.
std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}
}  // namespace

void BinaryTest::SetUp() { ASSERT_TRUE(cloud_.start()); }

void BinaryTest::TearDown() {
  if (heldPort_ >= 0) ::close(heldPort_);
}

void BinaryTest::cutTheCloud() {
  // A port bound and never listened on refuses every connection, and no
  // other process can take it while the test holds it.
  heldPort_ = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(heldPort_, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in addr is still zero, which lets the system pick a free one; getsockname then tells
  // which.
  ASSERT_EQ(::bind(heldPort_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(heldPort_, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  cloudBase_ = fmt::format("http://127.0.0.1:{}", ntohs(addr.sin_port));
}

// Builds a library as it stood at schema version 10, by replaying and recording the first ten
// migrations and then adding 200 tasks with raw SQL.
void WriteVersion10(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  auto db = sqlite::Db::Connect(path);
  ASSERT_TRUE(db);
  const base::Ctx ctx;
  ASSERT_TRUE(
      (*db)->exec(ctx, "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at INTEGER NOT NULL)"));
  for (int v = 1; v <= 10; ++v) {
    ASSERT_TRUE((*db)->execScript(ctx, sqlite::migrationEntry(v))) << v;
    ASSERT_TRUE(sqlite::recordMigration(ctx, **db, v));
  }
  ASSERT_TRUE((*db)->exec(ctx,
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                          "INSERT INTO tasks (id, title, description, status, created_at, updated_at, points) "
                          "SELECT i, '需求评审 ' || i, '第 ' || i || ' 项的说明' || printf('%.300c', '.'), 0, "
                          "1700000000 + i * 60, 1700000030 + i * 60, 0.5 FROM n"));
  // Integer division makes groups of 50 with roots 1, 51, 101 and 151. Task 73 gives (72 / 50) *
  // 50 + 1 = 51 as root and parent at depth 1; task 51 itself has no parent and depth 0.
  ASSERT_TRUE((*db)->exec(ctx,
                          "INSERT INTO task_tree (task_id, root_task_id, parent_task_id, depth, sort_order) "
                          "SELECT id, ((id - 1) / 50) * 50 + 1, CASE WHEN (id - 1) % 50 = 0 THEN NULL ELSE "
                          "((id - 1) / 50) * 50 + 1 END, CASE WHEN (id - 1) % 50 = 0 THEN 0 ELSE 1 END, id "
                          "FROM tasks"));
  // Moves the write-ahead log into the main file, so that file alone holds the whole library.
  ASSERT_TRUE((*db)->exec(ctx, "PRAGMA wal_checkpoint(TRUNCATE)"));
  ASSERT_TRUE((*db)->close());
}

std::string BinaryTest::commandLine(const std::vector<std::string>& args) const {
  // env -i drops the inherited environment, so the program sees just the variables listed here. An
  // address set by cutTheCloud goes before the fake cloud's.
  std::string cmd = "env -i HOME=" + shellQuote(home()) + " PATH=/usr/bin:/bin TZ=Asia/Shanghai VOSTREL_CLOUD_TEST_BASE=" +
                    shellQuote(cloudBase_.empty() ? cloud_.url() : cloudBase_) + " " +
                    shellQuote(vostrel::testing::BuiltPath(VOSTRELCLI_PATH));
  for (const auto& a : args) {
    cmd += ' ';
    cmd += shellQuote(a);
  }
  return cmd;
}

Proc BinaryTest::run(const std::vector<std::string>& args, const std::string& input) {
  // Input comes from a file and stderr goes to one, because popen offers a single one-way pipe,
  // used here for stdout. The stderr file is overwritten by each run.
  const std::string in = home_.file("stdin");
  std::ofstream(in) << input;
  std::string cmd = "cd " + shellQuote(home()) + " && " + commandLine(args);
  cmd += fmt::format(" <{} 2>{}", shellQuote(in), shellQuote(home_.file("stderr")));
  Proc p;
  FILE* f = ::popen(cmd.c_str(), "r");
  std::array<char, 4096> buf{};
  size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) p.out.append(buf.data(), n);
  const int status = ::pclose(f);
  p.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return p;
}

Proc BinaryTest::runOnTerminal(const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> argvText{vostrel::testing::BuiltPath(VOSTRELCLI_PATH)};
  argvText.insert(argvText.end(), args.begin(), args.end());
  const std::string homeVar = "HOME=" + home(),
                    baseVar = "VOSTREL_CLOUD_TEST_BASE=" + (cloudBase_.empty() ? cloud_.url() : cloudBase_);
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  // execve returns only on failure. _exit then ends the child without running the exit handlers or
  // flushing the buffers it inherited from the test process.
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    char* envp[] = {const_cast<char*>(homeVar.c_str()), const_cast<char*>(baseVar.c_str()),
                    const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("TZ=Asia/Shanghai"), nullptr};
    ::execve(argv[0], argv.data(), envp);
    ::_exit(127);
  }
  Proc p;
  if (pid < 0) return p;
  (void)!::write(master, input.data(), input.size());
  std::array<char, 4096> buf{};
  // Output is drained before waitpid, since a child blocked on a full terminal buffer would never
  // exit. Stdout and stderr arrive mixed here, and err() still shows the last run().
  while (true) {
    const ssize_t n = ::read(master, buf.data(), buf.size());
    if (n <= 0) break;  // EIO once the child has closed the terminal
    p.out.append(buf.data(), static_cast<size_t>(n));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  p.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return p;
}

std::string BinaryTest::err() {
  std::ifstream f(home_.file("stderr"));
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

nlohmann::json BinaryTest::doc(const std::string& out) {
  RunResult r;
  r.out = out;
  return r.json();
}

}  // namespace vostrel::cli::testing
