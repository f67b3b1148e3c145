/*
 * Turns a parsed command line into an open, checked database and a wired Session, or into a
 * refusal that tells the user what to do next. Bootstrap runs the steps in a fixed order on the
 * shared App: configuration, database path, environment, log file, file check, schema, journal
 * mode, wiring, identity. Each step relies on what an earlier one stored, and the identity check
 * reads through the repositories that the wiring has just built. Changes that need consent are put
 * as a question when standard input is a terminal and refused otherwise. RunInitVostrel is a
 * separate path that creates or replaces a database file and closes it again without wiring a
 * session.
 */
#include "cli/bootstrap.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "cli/errors.h"
#include "cli/server_sync.h"
#include "cli/sync.h"
#include "cli/tag_ops.h"
#include "core/base/gofmt.h"
#include "core/cliconfig/file.h"
#include "core/cloud/rpc.h"
#include "core/domain/appenv.h"
#include "core/repository/errors.h"
#include "core/repository/sqlite/db/file_check.h"
#include "core/repository/sqlite/db/files.h"
#include "core/repository/sqlite/db/migrate.h"
#include "core/repository/sqlite/db/open.h"
#include "core/repository/sqlite/db/schema.h"
#include "core/repository/sqlite/task/display_id_alloc.h"
#include "core/repository/sqlite/task/stamped_writes.h"
#include "core/service/task_service.h"
#include "core/service/user_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::cli {

namespace {

namespace fs = std::filesystem;

// Joins the entries for a message. The separator is written only once the output holds text, so a
// single entry comes back unchanged: {"a", "b"} with ", " gives "a, b".
std::string joined(const std::vector<std::string>& list, std::string_view sep) {
  std::string out;
  for (const auto& s : list) {
    if (!out.empty()) out += sep;
    out += s;
  }
  return out;
}

// The current user as the tool sees it: the library owner's row, else the
// earliest user. The tool never mints an identity of its own here: a new
// users row would change which owner the identity guard sees.
class LibraryUsers final : public service::CurrentUserService {
 public:
  LibraryUsers(std::shared_ptr<sqlite::UserRepo> users, std::shared_ptr<service::SettingStore> settings)
      : users_(std::move(users)), settings_(std::move(settings)) {}
  // Follows the current_user_uuid setting to its users row. A missing setting, an empty value and
  // a uuid without a row all fall through to the earliest user; any other storage error is
  // returned, so a failed read is never mistaken for a library without an owner.
  base::Result<domain::User> EnsureCurrentUser(const base::Ctx& ctx) override {
    auto ptr = settings_->GetByKey(ctx, "current_user_uuid");
    if (ptr && !ptr->Value.empty()) {
      auto u = users_->GetByUUID(ctx, ptr->Value);
      // Both a found user and a real failure end the lookup here; only a dangling pointer goes on
      // to GetFirst.
      if (u || !u.error().is(repository::ErrNotFound)) return u;
    } else if (!ptr && !ptr.error().is(repository::ErrNotFound)) {
      return base::Fail(ptr.error());
    }
    return users_->GetFirst(ctx);
  }

 private:
  std::shared_ptr<sqlite::UserRepo> users_;
  std::shared_ptr<service::SettingStore> settings_;
};

// One group of structures the tool cannot work without: columns of one table, or whole tables.
struct Required {
  std::string table;  // empty: the entries are tables
  std::vector<std::string> names;
};

// The single list that both ways of probing walk, so they report the same names in the same order.
// A table may appear in more than one group, as tasks does, and the reader of definitions then
// parses it once. A structure added here is demanded of each existing database that
// EnsureSyncSchema looks at, so a migration must create it too.
const std::vector<Required>& requiredStructures() {
  static const std::vector<Required> list = {
      {"tasks", {"hlc_ms", "hlc_counter", "hlc_node", "field_hlc", "sync_state", "sync_change_id"}},
      {"task_dependencies",
       {"hlc_ms", "hlc_counter", "hlc_node", "sync_state", "sync_change_id", "sync_block_reason", "deleted_at_ms"}},
      {"tags", {"hlc_ms", "hlc_counter", "hlc_node", "sync_state", "sync_change_id"}},
      {"", {"tag_tombstones", "entity_tags"}},
      {"task_change_logs", {"platform", "pushed_at_ms", "entity_type"}},
      {"task_comments", {"hlc_ms", "hlc_counter", "hlc_node", "sync_state", "sync_change_id", "entity_type"}},
      {"teammates", {"hlc_ms", "hlc_counter", "hlc_node", "sync_state", "sync_change_id"}},
      {"tasks", {"date_lock"}},
      {"", {"restore_op", "restore_op_row", "msg_box"}},
  };
  return list;
}

// The text for a run that cannot ask, or whose question met end of input. It names the missing
// structures and the two ways on: run again in a terminal, or choose another file.
std::string refusalSchema(const std::vector<std::string>& missing) {
  return base::Sprintf(
      "此数据库缺少本版所需的结构（%s）；本版 CLI 无法使用它。\n"
      "  成因通常是：库创建于对应结构引入之前（tasks 早于 V54、依赖边早于 V60、标签早于 V61、变更记录平台列早于 "
      "V62、变更记录同步列早于 V63、评论同步列早于 V64、恢复回滚点表早于 V65、任务日期锁早于 V66、成员同步列早于 "
      "V68、消息盒子表早于 V70、实体类型列早于 V71、标签边表早于 V72），或上次迁移中断。\n"
      "  就地迁移：在终端里重跑本命令（会提示确认，保留现有数据）\n"
      "  或指定另一个库：--db <路径>",
      joined(missing, ", "));
}

// The counterpart of refusalSchema for the journal mode; the mode is shown as SQLite reported it,
// before any lower-casing.
std::string refusalWAL(const std::string& mode) {
  return base::Sprintf(
      "此数据库不是 WAL 日志模式（当前 %s）；本版 CLI 建议启用 WAL 以支持多进程共库。\n"
      "  成因通常是：库是更早的版本创建的。\n"
      "  就地迁移：在终端里重跑本命令（会提示确认，迁移前自动备份）\n"
      "  或指定另一个库：--db <路径>",
      mode);
}

// Folds ASCII letters only and ignores the locale, which is enough for journal mode names.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Migration progress lines go where the command's output goes.
sqlite::MigrateOptions migrateOptions(App& app) {
  // The printer holds App by reference, so these options must not outlive it. Going through
  // notes() keeps the progress lines out of the JSON document under --json.
  sqlite::MigrateOptions o;
  o.print = [&app](std::string_view line) { app.notes() << line << "\n"; };
  return o;
}

// An unset HOME and an empty one look the same to callers, which treat "" as having no home
// directory.
std::string homeDir(App& app) {
  return app.getenv("HOME").value_or("");
}

// Creates the directories above a database file. A bare file name such as "x.db" has no parent
// path and needs nothing.
base::Status makeParent(const std::string& path) {
  const fs::path dir = fs::path(path).parent_path();
  if (dir.empty()) return {};
  if (auto st = sqlite::MakeDirs(dir, 0755); !st)
    return base::Fail(base::Errorf("无法创建 %s: %w", dir.string(), st.error()));
  return {};
}

}  // namespace

// Shown inside the errors of LoadConfig, so a user whose file is missing or malformed sees a
// complete one to copy. The shared uid and the key prefix come from their constants, which keeps
// the sample in step with the code.
std::string ExampleConfigFile() {
  return "{\n"
         "  // 本实例的库；缺省 = ~/.vostrel/vostrel.db\n"
         "  db_path: \"/Users/you/.vostrel/vostrel.db\",\n"
         "  // 服务端环境：alpha | prod；缺省 = alpha\n"
         "  env: \"alpha\",\n"
         "  // 身份：本实例以「谁」的身份说话\n"
         "  //   mock   = 内测身份，uid 缺省为 alpha 环境的共享 owner\n"
         "  //   appkey = 用 App「个人信息 → APP key」生成的密钥，必须同时写 uid\n"
         "  auth: {\n"
         "    mode: \"mock\",\n"
         "    uid: \"" +
         std::string(kSharedTestUID) +
         "\",\n"
         "    // appkey 模式下把密钥（" +
         std::string(cliconfig::kAppKeyPrefix) +
         " 开头）写在这里；本文件含凭据，权限须为 0600\n"
         "    // key: \"" +
         std::string(cliconfig::kAppKeyPrefix) +
         "xxxxxxxxxxxxxxxx\",\n"
         "  },\n"
         "}\n";
}

// Tells three outcomes apart: a parsed and validated configuration, none at all (a success holding
// nullopt), and an error. None is accepted only for the default path; a file the user named
// explicitly must exist.
base::Result<std::optional<cliconfig::Config>> LoadConfig(const std::string& explicitPath,
                                                          const std::string& defaultPath) {
  if (explicitPath.empty() && defaultPath.empty()) return std::optional<cliconfig::Config>{};
  const std::string path = explicitPath.empty() ? defaultPath : explicitPath;
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    // errno is copied at once, before the string building below can overwrite it.
    const int e = errno;
    // A default file that is absent is the normal state of a new installation. One that exists but
    // cannot be opened, for example for lack of permission, is still an error, since ignoring it
    // would run the command with other settings than the user wrote.
    if (explicitPath.empty() && e == ENOENT) return std::optional<cliconfig::Config>{};
    return base::Fail(base::Sprintf("读取配置文件失败: %s\n  %v\n文件应长这样：\n%s", path,
                                    "open " + path + ": " + std::strerror(e), ExampleConfigFile()));
  }
  std::stringstream buf;
  // For an empty file this insertion sets the fail bit on buf, not on f, so the f.bad() test below
  // does not trip and ParseConfig receives empty text.
  buf << f.rdbuf();
  if (f.bad())
    return base::Fail(
        base::Sprintf("读取配置文件失败: %s\n  %v\n文件应长这样：\n%s", path, "read error", ExampleConfigFile()));
  auto cfg = cliconfig::ParseConfig(buf.str(), path);
  if (!cfg)
    return base::Fail(base::Sprintf("解析配置文件失败: %s\n  %v\n文件应长这样：\n%s", path, cfg.error().message(),
                                    ExampleConfigFile()));
  // A file that parses but breaks a rule gets the validation message alone, without the sample
  // file.
  if (auto st = cfg->Validate(); !st) return base::Fail(st.error());
  return std::optional<cliconfig::Config>(std::move(*cfg));
}

// The first non-empty source wins: the --db flag, then VOSTREL_DB, then db_path of the
// configuration, then .vostrel/vostrel.db under the home directory. app.config must therefore be
// loaded before this call. An empty result means that no source gave a path, and callers have to
// stop on it.
std::string ResolveDBPath(App& app, const std::string& flagValue) {
  if (!flagValue.empty()) return flagValue;
  if (auto v = app.getenv("VOSTREL_DB"); v && !v->empty()) return *v;
  if (app.config && !app.config->DBPath.empty()) return app.config->DBPath;
  const std::string home = homeDir(app);
  if (home.empty()) return "";
  return (fs::path(home) / ".vostrel" / "vostrel.db").string();
}

// Fills app.s in dependency order, because each constructor copies pointers that must already be
// set: the repositories first, then the settings and the user lookup, then the services over them.
// Moving a line above one it reads from would hand it a null pointer. The schema must be in place
// before this runs on an existing database.
void WireSession(App& app, std::shared_ptr<sqlite::Db> db) {
  Session& s = app.s;
  s.db = db;
  // Set ahead of the repositories so that the database uses the runtime's clock, which a caller
  // may have replaced; without one the database keeps its own.
  if (app.rt.nowMs) db->setClock(app.rt.nowMs);
  // One command per process: no count is read twice, so no write watch.
  s.taskRepo = std::make_shared<sqlite::TaskRepo>(db, std::make_shared<sqlite::minFreeAllocator>(), false);
  s.tagRepo = std::make_shared<sqlite::TagRepo>(db);
  s.userRepo = std::make_shared<sqlite::UserRepo>(db);
  s.teammateRepo = std::make_shared<sqlite::TeammateRepo>(db);
  s.entityTagRepo = std::make_shared<sqlite::EntityTagRepo>(db, s.tagRepo);
  // Comments take their clock source from the task repository, so both repositories draw on the
  // same one.
  s.commentRepo = std::make_shared<sqlite::CommentRepo>(db, s.taskRepo->clockSource());
  s.settings = service::AdaptSettings(std::make_shared<sqlite::SettingRepo>(db));
  s.users = std::make_shared<LibraryUsers>(s.userRepo, s.settings);
  s.tasks = std::make_shared<service::TaskService>(s.taskRepo, s.tagRepo, s.settings);
  // Make receives the whole session, so the fields assigned above are visible to it and those
  // assigned below are still null.
  s.tags = tagops::Make(s);
  s.teammates = std::make_shared<service::TeammateService>(
      service::TeammateService::Deps{s.teammateRepo, s.users, s.taskRepo, s.settings});
  s.comments =
      std::make_shared<service::CommentService>(s.commentRepo, std::make_shared<service::CloudPush>(s.settings));
  s.changeLogs = std::make_shared<service::ChangeLogService>(s.taskRepo, s.teammateRepo, nullptr);
  s.syncWrites = std::make_shared<sqlite::StampedTaskWrites>(s.taskRepo, s.commentRepo);
  // These links are set after construction because the objects they pass are built later than the
  // task service.
  s.tasks->SetSyncWrites(app.ctx, s.syncWrites);
  s.tasks->SetCommentService(app.ctx, s.comments);
  s.tasks->SetTeammateRepo(app.ctx, s.teammateRepo);
  // Runs last, when the rest of the session is complete.
  WireServerSync(app);
}

namespace {

// One probe per structure; its failures name the structure.
base::Result<std::vector<std::string>> missingSchemaOneByOne(App& app, sqlite::Db& db, const std::string& path) {
  // The slow path, with one statement for each name. It is used when the stored definitions could
  // not be read as text, and it stops at the first probe that fails instead of reporting a
  // structure as missing.
  std::vector<std::string> missing;
  for (const auto& r : requiredStructures()) {
    for (const auto& name : r.names) {
      if (r.table.empty()) {
        auto n =
            db.scalar<int64_t>(app.ctx, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?", {name});
        if (!n) {
          tclog::WithContext(app.ctx).Error("vostrelcli bootstrap: 探测表失败", "db", path, "table", name, "error",
                                            n.error());
          return base::Fail(base::Errorf("探测表 %s 失败: %w", name, n.error()));
        }
        if (*n == 0) missing.push_back(name);
      } else {
        auto n =
            db.scalar<int64_t>(app.ctx, "SELECT COUNT(*) FROM pragma_table_info(?) WHERE name = ?", {r.table, name});
        if (!n) {
          tclog::WithContext(app.ctx).Error("vostrelcli bootstrap: 探测同步列失败", "db", path, "table", r.table,
                                            "column", name, "error", n.error());
          return base::Fail(base::Errorf("探测 %s.%s 失败: %w", r.table, name, n.error()));
        }
        if (*n == 0) missing.push_back(r.table + "." + name);
      }
    }
  }
  return missing;
}

// Takes an unsigned char so that the bytes of a multi-byte UTF-8 name compare as 0x80 and above;
// as a signed char they would be negative and would end the name early.
bool identifierChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c >= 0x80;
}

// SQLite accepts names in double quotes, backticks and square brackets, and tolerates single
// quotes, so all four openers count.
bool quoteChar(char c) {
  return c == '"' || c == '`' || c == '[' || c == '\'';
}

// One past the comment at `i`, or `i` when none begins there.
size_t commentEnd(std::string_view s, size_t i) {
  // Callers pass an index inside the text; compare would throw for one beyond its end. A line
  // comment without a line break, like a block comment without its end, runs to the end of the
  // text.
  if (s.compare(i, 2, "--") == 0) {
    const size_t e = s.find('\n', i);
    return e == std::string_view::npos ? s.size() : e + 1;
  }
  if (s.compare(i, 2, "/*") == 0) {
    const size_t e = s.find("*/", i + 2);
    return e == std::string_view::npos ? s.size() : e + 2;
  }
  return i;
}

// From `i`, past spaces and comments.
size_t skipBlank(std::string_view s, size_t i) {
  // Loops because spaces and comments may alternate; it stops at the first character that begins
  // neither.
  while (i < s.size()) {
    const char c = s[i];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
      continue;
    }
    const size_t e = commentEnd(s, i);
    if (e == i) break;
    i = e;
  }
  return i;
}

// One past the closing quote of the quoted text at `i` (a doubled quote stands
// for itself); npos when it is not closed.
size_t quotedEnd(std::string_view s, size_t i) {
  const char close = s[i] == '[' ? ']' : s[i];
  for (size_t j = i + 1; j < s.size(); ++j) {
    if (s[j] != close) continue;
    // Square brackets have no doubled form, so the first ']' closes them. For the other quotes,
    // "a""b" steps over the pair in the middle and returns 6, one past the last quote.
    if (close != ']' && j + 1 < s.size() && s[j + 1] == close) {
      ++j;
      continue;
    }
    return j + 1;
  }
  return std::string_view::npos;
}

// Expects text that quotedEnd has measured, with both quotes included. Of each doubled quote one
// is kept: the six characters "a""b" give the three characters a"b.
std::string unquoted(std::string_view quoted) {
  const char close = quoted.front() == '[' ? ']' : quoted.front();
  std::string out;
  for (size_t j = 1; j + 1 < quoted.size(); ++j) {
    out += quoted[j];
    if (close != ']' && quoted[j] == close) ++j;
  }
  return out;
}

// The characters that end a stretch of plain text in a definition.
constexpr auto kSpecial = [] {
  // A lookup table by byte value, built at compile time, so the scan over types, defaults and
  // expressions costs one array read for each character. A new case in the switch of
  // ColumnsOfTableDefinition needs its character here as well, or the scan runs past it.
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("'\"`[-/(),")) t[c] = true;
  return t;
}();

// Equal but for the case of ASCII letters, as SQLite compares names.
bool equalFold(std::string_view a, std::string_view b) {
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

// Only unquoted words are tested. SQLite reserves these five, so a column can bear such a name
// only in quotes, and the quoted branch of the caller takes it as a name.
bool tableConstraintWord(std::string_view word) {
  for (std::string_view w : {"constraint", "primary", "unique", "check", "foreign"})
    if (equalFold(word, w)) return true;
  return false;
}

}  // namespace

// Reads the column names out of a stored CREATE TABLE statement, and gives nullopt for a form it
// does not recognise rather than a partial list. For "CREATE TABLE t(id INTEGER, v DECIMAL(10,2),
// CHECK(v > 0))" it keeps id, passes over the rest up to the comma, keeps v, ignores the comma at
// depth 1 inside DECIMAL, drops the CHECK item by its keyword, and returns {id, v}.
std::optional<std::vector<std::string>> ColumnsOfTableDefinition(std::string_view sql) {
  constexpr std::string_view kPrefix = "CREATE TABLE ";
  // A virtual table's statement starts with other words and is turned away here, which sends the
  // caller to the probes.
  if (!sql.starts_with(kPrefix)) return std::nullopt;
  size_t i = kPrefix.size();
  // The table's name, then the opening parenthesis of the definitions.
  while (true) {
    i = skipBlank(sql, i);
    if (i >= sql.size()) return std::nullopt;
    if (sql[i] == '(') break;
    // A quoted table name is jumped over whole, since it may itself contain a parenthesis.
    if (quoteChar(sql[i])) {
      i = quotedEnd(sql, i);
      if (i == std::string_view::npos) return std::nullopt;
    } else {
      ++i;
    }
  }
  // Steps over the opening parenthesis, so depth 0 below means directly inside the definition
  // list.
  ++i;
  std::vector<std::string> columns;
  bool closed = false;
  while (!closed) {
    // A column definition begins with the column's name, a table constraint
    // with its keyword (a quoted word is always a name).
    i = skipBlank(sql, i);
    if (i >= sql.size()) return std::nullopt;
    if (quoteChar(sql[i])) {
      const size_t end = quotedEnd(sql, i);
      if (end == std::string_view::npos) return std::nullopt;
      columns.push_back(unquoted(sql.substr(i, end - i)));
      i = end;
    } else if (identifierChar(static_cast<unsigned char>(sql[i]))) {
      const size_t from = i;
      while (i < sql.size() && identifierChar(static_cast<unsigned char>(sql[i]))) ++i;
      const std::string_view word = sql.substr(from, i - from);
      if (!tableConstraintWord(word)) columns.emplace_back(word);
    } else {
      return std::nullopt;
    }
    // The rest of the item, up to its comma or the closing parenthesis.
    int depth = 0;
    // Ends at a comma or a closing parenthesis at depth 0. Deeper ones belong to the item: the
    // comma in "DECIMAL(10,2)" is met at depth 1.
    bool ended = false;
    while (!ended) {
      while (i < sql.size() && !kSpecial[static_cast<unsigned char>(sql[i])]) ++i;
      if (i >= sql.size()) return std::nullopt;
      switch (sql[i]) {
        case '\'':
        case '"':
        case '`':
        case '[':
          i = quotedEnd(sql, i);
          if (i == std::string_view::npos) return std::nullopt;
          // Here continue restarts the item loop. i already stands past the quoted text, so the
          // shared increment below would lose a character, perhaps the comma that ends the item.
          continue;
        case '-':
        case '/':
          // A single minus or slash, as in "DEFAULT -1", begins no comment; commentEnd then
          // returns i unchanged and the character is passed like any other.
          if (const size_t e = commentEnd(sql, i); e != i) {
            i = e;
            continue;
          }
          break;
        case '(': ++depth; break;
        case ')':
          // The parenthesis that matches the opening of the list ends the item and the outer loop
          // together; whatever follows it, such as table options, is not read.
          if (depth == 0) closed = ended = true;
          --depth;
          break;
        case ',': ended = depth == 0; break;
        default: break;
      }
      ++i;
    }
  }
  return columns;
}

namespace {

// What the stored definitions of the named tables hold, read in one
// statement: the tables the check names present, and the columns of each
// table whose columns it names. The tables are matched as the probes of one
// structure each match them (a listed table by its exact name, a table of
// columns as SQLite finds it, in any case). None when a definition cannot be
// read that way (a statement failed, a view, a form this reading does not
// know): the probes then ask SQLite one by one.
struct Definitions {
  std::set<std::string> tables;
  std::map<std::string, std::vector<std::string>> columns;  // by the name the check gives
};

// Parses only the tables whose columns are required. A required table that does not exist leaves
// no entry and is not a failure; missingIn then reports its columns.
std::optional<Definitions> readDefinitions(App& app, sqlite::Executor& db) {
  std::vector<std::string> columnTables;
  for (const auto& r : requiredStructures())
    if (!r.table.empty() && std::find(columnTables.begin(), columnTables.end(), r.table) == columnTables.end())
      columnTables.push_back(r.table);
  Definitions out;
  bool readable = true;
  // Every table and view: the few dozen rows cost less than a test of each name in SQL.
  auto st = db.each(app.ctx, "SELECT type, name, sql FROM sqlite_master WHERE type = 'table' OR type = 'view'", {},
                    [&](const sqlite::Row& row) -> base::Status {
                      const std::string type = row.text(0), name = row.text(1);
                      // Views are kept out of this set, so a view that bears the name of a
                      // required table still counts as missing, as it does for the single probes.
                      if (type == "table") out.tables.insert(name);
                      for (const auto& table : columnTables) {
                        if (!equalFold(table, name)) continue;
                        // A view where a table of columns is expected has no column list in its
                        // statement, so the whole reading is given up in favour of the probes.
                        auto columns = type == "table" ? ColumnsOfTableDefinition(row.text(2)) : std::nullopt;
                        if (!columns)
                          readable = false;
                        else
                          out.columns[table] = std::move(*columns);
                      }
                      return {};
                    });
  if (!st || !readable) return std::nullopt;
  return out;
}

// Compares without touching the database, in the order of requiredStructures. Column names must
// match exactly, as they do in the probes.
std::vector<std::string> missingIn(const Definitions& d) {
  std::vector<std::string> missing;
  for (const auto& r : requiredStructures())
    for (const auto& name : r.names) {
      if (r.table.empty()) {
        if (!d.tables.contains(name)) missing.push_back(name);
        continue;
      }
      auto it = d.columns.find(r.table);
      // No entry means that the table itself is absent. Each of its columns is then listed, for
      // instance teammates.hlc_ms through teammates.sync_change_id.
      if (it == d.columns.end() || std::find(it->second.begin(), it->second.end(), name) == it->second.end())
        missing.push_back(r.table + "." + name);
    }
  return missing;
}

}  // namespace

// Returns the names of the absent structures, as "table" or "table.column"; an empty list means
// the schema is complete. The fast reading never produces an error of its own, it only hands over
// to the probes, whose errors do reach the caller.
base::Result<std::vector<std::string>> MissingSchema(App& app, sqlite::Db& db, const std::string& path) {
  auto d = readDefinitions(app, db);
  if (!d) return missingSchemaOneByOne(app, db, path);
  return missingIn(*d);
}

// Ends in one of four ways: nothing to do, a silent upgrade when all required structures exist but
// the version is behind, a migration the user agreed to, or a refusal. Success means the caller
// may wire repositories that rely on these structures.
base::Status EnsureSyncSchema(App& app, sqlite::Db& db, const std::string& path) {
  // The structures and the version are read on one snapshot, under one read lock.
  std::optional<base::Result<std::vector<std::string>>> probed;
  // Stays empty when a structure is missing or the transaction did not run; the version is then
  // read further down, and only if it is needed.
  std::optional<base::Result<int64_t>> read;
  (void)db.readTransaction(app.ctx, [&](sqlite::Tx&) -> base::Status {
    probed = MissingSchema(app, db, path);
    if (*probed && (*probed)->empty()) read = sqlite::CurrentSchemaVersion(app.ctx, db);
    return {};
  });
  // A transaction that could not begin never calls the lambda. The check is then made outside a
  // snapshot, and its own result decides.
  if (!probed) probed = MissingSchema(app, db, path);
  auto& missing = *probed;
  if (!missing) return base::Fail(missing.error());
  auto log = tclog::WithContext(app.ctx);
  if (missing->empty()) {
    // The later steps only add indexes and derived rows: they run without
    // asking, their progress lines go to the log, not to the output.
    if (!read) read = sqlite::CurrentSchemaVersion(app.ctx, db);
    auto& version = *read;
    if (!version) return base::Fail(base::Errorf("读取库版本失败: %w", version.error()));
    // A database of a higher version than this build knows passes too, provided the required
    // structures are there.
    if (*version >= sqlite::kSchemaVersion) {
      log.Info("vostrelcli bootstrap: 既有库结构齐备，不迁移", "db", path);
      return {};
    }
    sqlite::MigrateOptions o;
    // The logger is captured by value, so the printer does not depend on the local variable.
    o.print = [log](std::string_view line) { log.Info("vostrelcli bootstrap: " + std::string(line)); };
    if (auto st = sqlite::migrate(app.ctx, db, o); !st) {
      log.Error("vostrelcli bootstrap: 既有库补充索引失败", "db", path, "error", st.error());
      return base::Fail(base::Errorf("补充索引失败: %w", st.error()));
    }
    log.Info("vostrelcli bootstrap: 既有库已补充索引", "db", path, "from", *version);
    return {};
  }
  if (!app.terminal()) {
    log.Info("vostrelcli bootstrap: 既有库缺本版所需结构，非交互拒绝", "db", path, "missing", joined(*missing, ", "));
    return base::Fail(refusalSchema(*missing));
  }
  app.notes() << base::Sprintf(
      "⚠️ 此数据库缺少本版所需的结构（%s）。是否就地迁移（保留现有数据）？[Y/n] ",
      joined(*missing, " / "));
  // The question ends without a line break, so it has to be flushed to appear before the program
  // waits for input.
  app.notes().flush();
  auto answer = app.promptAnswer();
  // End of input is not consent: it gives the same refusal as a run without a terminal.
  if (!answer) return base::Fail(refusalSchema(*missing));
  // The default is yes, so an empty line agrees; besides that only "y" and "yes" do, and
  // promptAnswer has already lower-cased and trimmed the answer.
  if (!answer->empty() && *answer != "y" && *answer != "yes") {
    log.Info("vostrelcli bootstrap: 既有库缺本版所需结构，用户拒绝迁移", "db", path, "missing",
             joined(*missing, " / "));
    return base::Fail("已取消就地迁移；本版 CLI 无法使用这个库。\n  或指定另一个库：--db <路径>");
  }
  if (auto st = sqlite::migrate(app.ctx, db, migrateOptions(app)); !st) {
    log.Error("vostrelcli bootstrap: 既有库就地迁移失败", "db", path, "error", st.error());
    return base::Fail(base::Errorf("就地迁移失败: %w", st.error()));
  }
  log.Info("vostrelcli bootstrap: 既有库就地迁移完成", "db", path, "migrated", joined(*missing, " / "));
  return {};
}

base::Status BackupBeforeWAL(App& app, sqlite::Db& db, const std::string& path) {
  (void)db.exec(app.ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
  // The stamp is local time in whole seconds, taken from the runtime's clock in milliseconds: 1999
  // ms counts as second 1.
  const std::time_t secs = static_cast<std::time_t>(app.nowMs() / 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  const std::string backup = path + ".pre-wal-backup-" + stamp;
  // Written under a name no one takes for a backup, and renamed once whole: a copy cut short
  // never stands under the name a restore would pick.
  const std::string tmp = backup + ".tmp";
  if (auto st = sqlite::copyFile(app.ctx, path, tmp); !st) return st;
  // Should the rename fail, both names are removed, since it is not known here which of them the
  // file stands under.
  if (auto st = sqlite::renameDurably(tmp, backup); !st) {
    std::error_code ec;
    fs::remove(tmp, ec);
    fs::remove(backup, ec);
    return st;
  }
  app.notes() << base::Sprintf("已备份到 %s\n", backup);
  return {};
}

// Asks to turn on the write-ahead log for a file database that lacks it. Each step must succeed
// before the next, so a failed backup leaves the journal mode as it was.
base::Status EnsureWALMode(App& app, sqlite::Db& db, const std::string& path) {
  // A database without a file cannot use a write-ahead log, so it is left alone.
  if (path.empty() || path.rfind(":memory:", 0) == 0) return {};
  auto log = tclog::WithContext(app.ctx);
  auto mode = db.scalar<std::string>(app.ctx, "PRAGMA journal_mode");
  // A failed probe is logged and passed over, unlike a failed schema probe: the command goes on in
  // whatever mode the file has.
  if (!mode) {
    log.Warn("vostrelcli bootstrap: 探测 journal_mode 失败（跳过 WAL 检查）", "db", path, "error", mode.error());
    return {};
  }
  if (lower(*mode) == "wal") {
    log.Info("vostrelcli bootstrap: 库已是 WAL，不迁移", "db", path);
    return {};
  }
  auto refuse = [&]() -> base::Status {
    log.Info("vostrelcli bootstrap: 库非 WAL，非交互拒绝", "db", path, "journal_mode", *mode);
    return base::Fail(refusalWAL(*mode));
  };
  if (!app.terminal()) return refuse();
  app.notes() << base::Sprintf(
      "⚠️ 此数据库不是 WAL 日志模式（当前 %s）。是否就地迁移为 "
      "WAL（迁移前自动备份）？[Y/n] ",
      *mode);
  app.notes().flush();
  auto answer = app.promptAnswer();
  if (!answer) {
    log.Info("vostrelcli bootstrap: 库非 WAL，stdin 读不到输入（EOF），按非交互拒绝", "db", path, "journal_mode", *mode,
             "error", "EOF");
    return refuse();
  }
  if (!answer->empty() && *answer != "y" && *answer != "yes") {
    log.Info("vostrelcli bootstrap: 用户拒绝启用 WAL", "db", path, "journal_mode", *mode);
    return base::Fail("已取消 WAL 迁移；本版 CLI 无法使用这个库。\n  或指定另一个库：--db <路径>");
  }
  if (auto st = BackupBeforeWAL(app, db, path); !st) {
    log.Error("vostrelcli bootstrap: WAL 迁移前备份失败", "db", path, "error", st.error());
    return base::Fail(base::Errorf("WAL 迁移前备份失败（未改动库）: %w", st.error()));
  }
  if (auto r = db.exec(app.ctx, "PRAGMA journal_mode = WAL"); !r) {
    log.Error("vostrelcli bootstrap: 启用 WAL 失败", "db", path, "error", r.error());
    return base::Fail(base::Errorf("启用 WAL 失败: %w", r.error()));
  }
  // SQLite reports a refused change of mode by returning the old mode, not by an error, so only
  // reading the mode back shows whether it took effect.
  auto back = db.scalar<std::string>(app.ctx, "PRAGMA journal_mode");
  if (!back) return base::Fail(base::Errorf("回读 journal_mode 失败: %w", back.error()));
  if (lower(*back) != "wal")
    return base::Fail(base::Sprintf("journal_mode 回读为 %q，期望 \"wal\"（pragma 被静默忽略？）", *back));
  log.Info("vostrelcli bootstrap: 已启用 WAL", "db", path);
  return {};
}

// Makes a new database for a command the user let Bootstrap create one for, and leaves the session
// wired so that the command can go on. The path is expected not to exist, because a failed
// migration deletes it.
base::Status CreateDatabase(App& app, const std::string& path) {
  if (auto st = makeParent(path); !st) return st;
  tclog::WithContext(app.ctx).Info("initializing database", "path", path);
  auto db = sqlite::Open(app.ctx, path);
  if (!db) return base::Fail(base::Errorf("open database: %w", db.error()));
  if (auto st = sqlite::migrate(app.ctx, **db, migrateOptions(app)); !st) {
    (void)(*db)->close();
    std::error_code ec;
    // The database is closed before its files are deleted. Removing the journal files as well
    // makes the next run find no database, instead of a half-built one.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(path + suffix, ec);
    return base::Fail(base::Errorf("migrate database: %w", st.error()));
  }
  WireSession(app, *db);
  tclog::WithContext(app.ctx).Info("database initialized", "path", path);
  app.notes() << base::Sprintf("✅ 数据库已初始化: %s\n", path);
  return {};
}

// Gives an empty owner when the pointer is missing or blank, the uuid with dangling false when its
// users row exists, and the uuid with dangling true when it does not. Needs the wired session, as
// it reads through app.s.
base::Result<LibraryOwner> CurrentLibraryOwner(App& app) {
  auto ptr = app.s.settings->GetByKey(app.ctx, "current_user_uuid");
  std::string uuid;
  if (ptr) {
    uuid = ptr->Value;
  } else if (!ptr.error().is(repository::ErrNotFound)) {
    return base::Fail(base::Errorf("读取本库身份失败: %w", ptr.error()));
  }
  if (uuid.empty()) return LibraryOwner{};
  auto user = app.s.userRepo->GetByUUID(app.ctx, uuid);
  if (user) return LibraryOwner{uuid, false};
  if (user.error().is(repository::ErrNotFound)) return LibraryOwner{uuid, true};
  return base::Fail(base::Errorf("读取本库身份（users 行）失败: %w", user.error()));
}

// Compares the configured uid with the identity the library holds and refuses when they differ,
// before the command reads or writes on behalf of the wrong owner. With no uid configured there is
// nothing to compare. The override flag only lets this run pass; nothing is rewritten here.
base::Status CheckIdentity(App& app) {
  const std::string uid = app.configuredUID();
  if (uid.empty()) return {};
  auto owner = CurrentLibraryOwner(app);
  if (!owner) return base::Fail(owner.error());
  const bool allow = app.inv.on("allow-identity-switch");
  std::string caseLine;
  if (!owner->uuid.empty()) {
    // A matching uuid is not enough when its row is missing: the lookup then falls back to the
    // earliest user, who may be someone else.
    if (owner->uuid == uid && !owner->dangling) return {};
    if (allow) return {};
    caseLine = owner->dangling
                   ? base::Sprintf(
                         "  本库 = settings.current_user_uuid 的值为 %s，但它指向的 users 行不存在（悬空指针）\n"
                         "  为什么算不一致：此时真正出网的身份由 EnsureCurrentUser 的收养分支决定、不由指针决定\n",
                         owner->uuid)
                   : base::Sprintf("  本库 = %s\n", owner->uuid);
  } else {
    // Without a pointer the earliest user is the one LibraryUsers would return, so that is the one
    // to compare. A library with no users has no identity to conflict with and passes.
    auto first = app.s.userRepo->GetFirst(app.ctx);
    if (!first) {
      if (first.error().is(repository::ErrNotFound)) return {};
      return base::Fail(base::Errorf("读取本库身份（users 最早一行）失败: %w", first.error()));
    }
    if (first->UUID == uid || allow) return {};
    caseLine = base::Sprintf(
        "  本库 = 身份指针（settings.current_user_uuid）缺失或为空，但 users 表非空：\n"
        "    此时真正出网的身份由 EnsureCurrentUser 的收养分支决定，它收养 users 里\n"
        "    最早创建的那行 ⇒ 收养结果 = %s，与声明的身份不一致。\n",
        first->UUID);
  }
  return base::Fail(base::Sprintf("配置文件声明的身份与这个库里的身份不一致，拒绝执行：\n  配置 = %s（出处：%s）\n",
                                  uid, app.config->SourcePath()) +
                    caseLine +
                    "  两条出路：\n    1) 换一个库：--db <路径>（或在配置文件里把 db_path 指向另一个库）\n"
                    "    2) 确认要以配置声明的身份接管这个库：加 --allow-identity-switch\n"
                    "       注意：加在读命令上只放行这一次，下一条命令仍会被拒绝；只有加在会推送的\n"
                    "       命令（sync，或没带 --no-sync 的 task create）上，本库身份才会被改写成配置\n"
                    "       声明的那个。\n"
                    "  ⚠️ "
                    "换身份不是“改个字段”：本库已同步的数据在服务端归旧身份所有，推上去会被\n"
                    "     逐条拒绝（需要服务端 re-key）");
}

// Makes the owner in the library the one a push speaks as. Unlike CheckIdentity this may write,
// through EnsureOwner; with no effective owner the library stays as it is.
base::Status AlignOwner(App& app) {
  const std::string uid = app.effectivePushOwner();
  if (uid.empty()) return {};
  if (auto st = service::EnsureOwner(app.ctx, *app.s.userRepo, *app.s.settings, uid, ""); !st) {
    tclog::WithContext(app.ctx).Error("align owner failed", "uid", uid, "error", st.error());
    return st;
  }
  return {};
}

base::Status Bootstrap(App& app, bool askToCreate) {
  auto cfg = LoadConfig(app.inv.str("cfg-file"), cliconfig::DefaultPath());
  if (!cfg) return base::Fail(cfg.error());
  app.config = std::move(*cfg);

  app.dbPath = ResolveDBPath(app, app.inv.str("db"));
  if (app.dbPath.empty()) return base::Fail("无法获取用户主目录，请使用 --db 指定数据库路径");

  std::string env = app.inv.str("env");
  // An --env typed by the user beats the configuration, even when it equals the default. Only an
  // untouched flag gives way to the file's value; without one there the flag's default stands.
  if (!app.inv.changed("env") && app.config && !app.config->Env.empty()) env = app.config->Env;
  if (env != cliconfig::kEnvAlpha && env != cliconfig::kEnvProd)
    return base::Fail(base::Errorf("--env %q 不认识: %w", env, cliconfig::ErrUnknownFlavor()));
  app.env = env;
  cloud::SetFlavor(app.ctx, env);
  // Replaces the runtime's sync function with the guarded one built around it, so later callers
  // through the runtime get the guard.
  app.rt.sync = GuardedSync(app, app.rt.sync);

  if (const std::string home = homeDir(app); !home.empty()) {
    // A log that cannot be opened costs one line on standard error and nothing more; the command
    // still runs.
    if (auto st = tclog::InitLogFile((fs::path(home) / ".vostrel" / "log").string(), "vostrel.log"); !st)
      app.err() << base::Sprintf("log file init failed: %v\n", st.error().message());
  }

  struct stat sb {};
  // Only a path that does not exist counts as missing. Other failures, such as a directory that
  // may not be searched, go on to Open, which reports them; offering to create a file there would
  // mislead.
  if (::stat(app.dbPath.c_str(), &sb) != 0 && errno == ENOENT) {
    const std::string notFound = base::Sprintf("database not found at %s\n  Run: vostrelcli initVostrel", app.dbPath);
    if (!askToCreate)
      return base::Fail(base::Sprintf(
          "database not found at %s\n  migrate 要求目标库已存在且初始化过；请先运行 vostrelcli initVostrel --db <path>",
          app.dbPath));
    if (!app.terminal()) return base::Fail(notFound);
    app.notes() << base::Sprintf("📂 数据库不存在: %s\n   是否在此初始化？[Y/n] ", app.dbPath);
    app.notes().flush();
    auto answer = app.promptAnswer();
    if (!answer) return base::Fail(notFound);
    // CreateDatabase migrates and wires by itself, so the checks below are for files that existed
    // already.
    if (answer->empty() || *answer == "y" || *answer == "yes") return CreateDatabase(app, app.dbPath);
    app.notes() << "请运行 vostrelcli initVostrel 初始化数据库\n";
    return base::Fail(ErrQuietExit());
  }

  auto db = sqlite::Open(app.ctx, app.dbPath);
  if (!db) return base::Fail(base::Errorf("打开数据库失败: %w", db.error()));
  // A small file is checked, every table of it, before the command's first statement, so
  // neither a read nor a write meets a damaged page or a log of another file; not again while
  // the file stays as a check (or this tool's own writes after one) left it. A large file's
  // check would cost a command more than the command itself, and is left to the desktop's start.
  if (sqlite::CheckAtOnce(app.dbPath)) {
    // Holds copies of the context and the path, because the database may keep this function and
    // call it after Bootstrap has returned.
    auto gate = [ctx = app.ctx, path = app.dbPath](sqlite::Db& d) -> base::Status {
      if (auto found = sqlite::CheckUnlessMarked(ctx, d, path); !found) return base::Fail(found.error());
      return {};
    };
    (*db)->checkBeforeFirstWrite(nullptr);
    if (auto st = gate(**db); !st) {
      // Damage stops the command. Any other failure, such as a check that could not be carried
      // out, does not.
      if (st.error().is(sqlite::ErrDamagedDB)) {
        // Kept, damaged, so that the exit leaves the file and its log as they are.
        app.s.db = *db;
        return base::Fail(base::Errorf("打开数据库失败: %w", st.error()));
      }
      // A check that could not run is tried again before the first write.
      (*db)->checkBeforeFirstWrite(gate);
    }
  }
  // Schema and journal mode are settled on the bare database; the repositories come after them,
  // and the identity check last because it needs app.s.settings and app.s.userRepo.
  if (auto st = EnsureSyncSchema(app, **db, app.dbPath); !st) return st;
  if (auto st = EnsureWALMode(app, **db, app.dbPath); !st) return st;
  WireSession(app, *db);
  if (auto st = CheckIdentity(app); !st) return st;
  tclog::WithContext(app.ctx).Info("vostrelcli bootstrap complete", "db", app.dbPath);
  return {};
}

// Creates a database at the resolved path and closes it. It does not go through Bootstrap, which
// would look for an existing file, and it leaves app.s unwired, so no command work can follow in
// the same run.
base::Status RunInitVostrel(App& app) {
  auto cfg = LoadConfig(app.inv.str("cfg-file"), cliconfig::DefaultPath());
  if (!cfg) return base::Fail(cfg.error());
  app.config = std::move(*cfg);
  const std::string path = ResolveDBPath(app, app.inv.str("db"));
  if (path.empty()) return base::Fail("无法获取用户主目录，请使用 --db 指定数据库路径");
  app.dbPath = path;

  std::error_code ec;
  // symlink_status does not follow a link, so a link whose target is gone also counts as existing
  // and is not written through unasked.
  if (fs::exists(fs::symlink_status(path, ec))) {
    if (!app.terminal())
      return base::Fail(base::Sprintf("数据库已存在: %s\n  使用 --db 指定其他路径，或手动删除后重试", path));
    app.notes() << base::Sprintf("⚠️  数据库已存在: %s\n   覆盖？[y/N] ", path);
    app.notes().flush();
    auto answer = app.promptAnswer();
    // Overwriting destroys data, so the default is the reverse of the other questions: an empty
    // line or end of input cancels. A cancelled run is a success, and under --json it says so with
    // initialized false.
    if (!answer || (*answer != "y" && *answer != "yes")) {
      app.notes() << "已取消\n";
      if (app.json()) return app.outputJSON({{"db", path}, {"initialized", false}});
      return {};
    }
    // The old file's journal files belong to it: left behind, SQLite would
    // replay them into the new database.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::error_code rm;
      fs::remove(path + suffix, rm);
      // fs::remove reports no error for a file that is not there, so an absent journal file
      // passes; only a real failure ends the run, before a new database is opened beside old
      // journal files.
      if (rm) return base::Fail(base::Errorf("删除旧数据库失败: %w", base::Error(rm.message())));
    }
  }
  if (auto st = makeParent(path); !st) return st;
  tclog::WithContext(app.ctx).Info("initializing database", "path", path);
  auto db = sqlite::Open(app.ctx, path);
  if (!db) return base::Fail(base::Errorf("open database: %w", db.error()));
  if (auto st = sqlite::migrate(app.ctx, **db, migrateOptions(app)); !st) {
    (void)(*db)->close();
    // Whatever the failed migration left is removed, so that another attempt does not meet a
    // database that seems to exist.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(path + suffix, ec);
    return base::Fail(base::Errorf("migrate database: %w", st.error()));
  }
  tclog::WithContext(app.ctx).Info("database initialized", "path", path);
  (void)(*db)->close();
  // Under --json the document is the only text on standard output; the line for people is written
  // otherwise.
  if (app.json()) return app.outputJSON({{"db", path}, {"initialized", true}});
  app.out() << base::Sprintf("✅ 数据库已初始化: %s\n", path);
  return {};
}

}  // namespace vostrel::cli
