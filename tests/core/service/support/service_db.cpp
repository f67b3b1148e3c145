/*
 * Sets up a migrated database for each test, opens the real repositories over it and sends the log
 * lines of the test's trace into a LogCapture. Task rows go in by direct SQL, past the
 * repositories, so a test can build states such as a deleted task at once. The fixture and the
 * repositories read one shared clock value. SetUp must run before any other helper, because it
 * creates what they use.
 */
#include "tests/core/service/support/service_db.h"

#include "core/base/ids.h"
#include "core/repository/sqlite/db/settings.h"

namespace vostrel::service::testing {

void LogCapture::Write(std::string_view line) {
  std::lock_guard lk(mu_);
  lines_.emplace_back(line);
}

void LogCapture::clear() {
  std::lock_guard lk(mu_);
  lines_.clear();
}

std::vector<std::string> LogCapture::with(std::string_view text, std::string_view also) const {
  std::lock_guard lk(mu_);
  std::vector<std::string> out;
  for (const auto& l : lines_)
    if (l.find(text) != std::string::npos && l.find(also) != std::string::npos) out.push_back(l);
  return out;
}

void ServiceDb::SetUp() {
  logs_ = std::make_shared<LogCapture>();
  // Must precede the first ctx(), which derives from traced_.
  traced_ = tclog::NewCtxWithId("service-test");
  tclog::TraceDataOf(traced_)->TraceLog->SetOutput(logs_);
  tclog::SetConsoleLevel(tclog::LevelDebug);
  db_ = sqlite::testing::Migrated(ctx(), dir_.file("service.db"));
  db_->setClock(clockNow());
  taskRepo_ = std::make_shared<sqlite::TaskRepo>(db_);
  // Takes the task repository's clock source, so taskRepo_ has to exist first.
  commentRepo_ = std::make_shared<sqlite::CommentRepo>(db_, taskRepo_->clockSource());
  tagRepo_ = std::make_shared<sqlite::TagRepo>(db_);
  entityTagRepo_ = std::make_shared<sqlite::EntityTagRepo>(db_, tagRepo_);
  teammateRepo_ = std::make_shared<sqlite::TeammateRepo>(db_, clockNow());
  userRepo_ = std::make_shared<sqlite::UserRepo>(db_);
  settings_ = AdaptSettings(std::make_shared<sqlite::SettingRepo>(db_));
  // Drops the lines logged while setting up, so tests that count lines see only their own.
  logs_->clear();
}

void ServiceDb::TearDown() {
  taskRepo_->Close();
  tclog::TraceDataOf(traced_)->TraceLog->SetOutput(tclog::DiscardWriter());
}

std::function<int64_t()> ServiceDb::clockNow() const {
  // Captures the pointer, not the number: after advance(500) a repository built earlier reads a
  // time 500 ms later.
  auto p = clock_.ms;
  return [p] { return *p; };
}

std::string ServiceDb::addTask(TaskSpec t) {
  if (t.uuid.empty()) t.uuid = base::UuidV4();
  const int64_t at = now();
  exec(
      "INSERT INTO tasks (uuid, title, description, status, points_centi, created_at, updated_at, deleted_at, "
      "assignee_uuid) VALUES (?, ?, ?, ?, 10, ?, ?, ?, ?)",
      {t.uuid, t.title, t.description, t.status, at, at, t.deletedAt,
       t.assigneeUUID.empty() ? std::optional<std::string>() : std::optional(t.assigneeUUID)});
  // The tree row reuses the task's uuid as its own. A task without a root is its own root;
  // under("p", "r", 2) stores parent p, root r and depth 2.
  exec(
      "INSERT INTO task_tree (uuid, task_uuid, root_task_uuid, parent_task_uuid, depth, display_id, did_offline) "
      "VALUES (?, ?, ?, ?, ?, ?, 0)",
      {t.uuid, t.uuid, t.root.empty() ? t.uuid : t.root, t.parent, t.depth, t.displayID});
  return t.uuid;
}

void ServiceDb::setSetting(std::string_view key, std::string_view value) {
  // The ASSERT inside MustOk returns from MustOk only, so a failure is recorded but the test goes
  // on.
  MustOk(settings_->SetValue(ctx(), key, value));
}

int64_t ServiceDb::count(std::string_view sql, const sqlite::Binds& binds) {
  auto r = db_->queryRow(base::Ctx::Background(), sql, binds);
  EXPECT_TRUE(r.has_value()) << sql << ": " << (r ? "" : r.error().message());
  // -1 cannot be mistaken for a real COUNT.
  return r ? r->int64(0) : -1;
}

void ServiceDb::exec(std::string_view sql, const sqlite::Binds& binds) {
  sqlite::testing::MustExec(*db_, sql, binds);
}

base::Result<domain::User> FakeCurrentUser::EnsureCurrentUser(const base::Ctx& ctx) {
  if (fail_) {
    auto m = std::move(*fail_);
    // A moved-from optional still holds a value, so without the reset each later call would fail
    // too.
    fail_.reset();
    return base::Fail(std::move(m));
  }
  // An error from GetFirst, whatever its kind, leads to creating a user.
  if (auto u = users_->GetFirst(ctx); u) return u;
  domain::User u;
  u.UUID = base::UuidV4();
  u.Name = "本机用户";
  u.AccountType = "local";
  if (auto s = users_->Create(ctx, u); !s) return base::Fail(s.error());
  return u;
}

base::Result<GenerateTaskTagsResult> FakeTagSuggester::GenerateTaskTags(const base::Ctx&, std::string_view title,
                                                                        std::string_view description,
                                                                        const std::vector<std::string>& existingTags,
                                                                        bool regenerate) {
  // Recorded before the error check, so failed calls are listed as well.
  calls_.push_back({std::string(title), std::string(description), existingTags, regenerate});
  // Stays in force until answer() clears it, unlike the one-shot failure of FakeCurrentUser.
  if (error_) return base::Fail(*error_);
  return result_;
}

}  // namespace vostrel::service::testing
