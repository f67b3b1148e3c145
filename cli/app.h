// The state of one run: the runtime, the parsed command line, the loaded
// configuration, the database and the repositories and services that
// bootstrap wires. Every command receives it.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/command.h"
#include "cli/runtime.h"
#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/cliconfig/config.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/db/settings.h"
#include "core/repository/sqlite/people/comment_repo.h"
#include "core/repository/sqlite/people/teammate_repo.h"
#include "core/repository/sqlite/people/user_repo.h"
#include "core/repository/sqlite/tag/entity_tag_repo.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/service/changelog_service.h"
#include "core/service/comment_service.h"
#include "core/service/ports.h"
#include "core/service/teammate_service.h"

namespace vostrel::service {
class TagService;
class TaskService;
}  // namespace vostrel::service

namespace vostrel::repository {
class TaskSyncWrites;
}  // namespace vostrel::repository

namespace vostrel::sync {
class SyncService;
}  // namespace vostrel::sync

namespace vostrel::cli {

// The uid the internal-test identity speaks as in the alpha environment when
// the configuration names none.
inline constexpr std::string_view kSharedTestUID = "vostrel-alpha-shared";

// The wired storage and services of an open database.
struct Session {
  std::shared_ptr<sqlite::Db> db;
  std::shared_ptr<sqlite::TaskRepo> taskRepo;
  std::shared_ptr<sqlite::TagRepo> tagRepo;
  std::shared_ptr<sqlite::UserRepo> userRepo;
  std::shared_ptr<sqlite::TeammateRepo> teammateRepo;
  std::shared_ptr<sqlite::EntityTagRepo> entityTagRepo;
  std::shared_ptr<sqlite::CommentRepo> commentRepo;
  std::shared_ptr<service::SettingStore> settings;
  std::shared_ptr<service::CurrentUserService> users;
  std::shared_ptr<service::TaskService> tasks;
  std::shared_ptr<service::TagService> tags;
  std::shared_ptr<service::TeammateService> teammates;
  std::shared_ptr<service::CommentService> comments;
  std::shared_ptr<service::ChangeLogService> changeLogs;
  std::shared_ptr<repository::TaskSyncWrites> syncWrites;
  // The server sync engine (none unless the runtime asks for it).
  std::shared_ptr<sync::SyncService> engine;
};

class App {
 public:
  explicit App(Runtime& rt) : rt(rt) {}

  Runtime& rt;
  base::Ctx ctx;
  Invocation inv;
  std::optional<cliconfig::Config> config;
  std::string dbPath;
  std::string env = "alpha";
  Session s;

  [[nodiscard]] std::ostream& out() const { return *rt.out; }
  [[nodiscard]] std::ostream& err() const { return *rt.err; }
  // Where prompts and progress lines go: standard output, or standard error
  // under --json, whose standard output holds the document alone.
  [[nodiscard]] std::ostream& notes() const { return json() ? err() : out(); }
  [[nodiscard]] bool json() const { return inv.on("json"); }
  [[nodiscard]] bool terminal() const { return rt.stdinIsTerminal && rt.stdinIsTerminal(); }
  [[nodiscard]] int64_t nowMs() const { return rt.nowMs(); }
  [[nodiscard]] std::optional<std::string> getenv(std::string_view name) const { return rt.getenv(name); }
  // One line of standard input, trimmed and lower-cased; none at end of input before any text.
  [[nodiscard]] std::optional<std::string> promptAnswer();
  // One line of standard input, trimmed, case kept; none at end of input before any text.
  [[nodiscard]] std::optional<std::string> readLine();
  // readLine with the terminal's echo off while the line is typed; the
  // prompt is shown on a terminal only, once the echo is off.
  [[nodiscard]] std::optional<std::string> readSecretLine(std::string_view prompt);
  // The configured uid ("" without configuration).
  [[nodiscard]] std::string configuredUID() const;
  // The owner the next push would speak as: the configured uid, else the
  // shared test uid in alpha, else none.
  [[nodiscard]] std::string effectivePushOwner() const;

  // Writes the value as an indented JSON document with a final line break.
  base::Status outputJSON(const nlohmann::json& v);
  // The same with the keys in the order given.
  base::Status outputOrderedJSON(const nlohmann::ordered_json& v);
};

}  // namespace vostrel::cli
