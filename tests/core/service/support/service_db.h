// Shared test support of the services: a fresh migrated database file per
// test with the real repositories over it, a wall clock that moves only when
// told, the log lines written, task rows built to order, and fakes of the
// neighbours the composition root wires in (cloud push, current user, the
// assistant's tag suggestion).
//
//   class MyTest : public vostrel::service::testing::ServiceDb {};
//   TEST_F(MyTest, X) {
//     auto t = addTask(aTask("write report").assignedTo(tm.UUID));
//     ...
//   }
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/people/comment_repo.h"
#include "core/repository/sqlite/people/teammate_repo.h"
#include "core/repository/sqlite/people/user_repo.h"
#include "core/repository/sqlite/tag/entity_tag_repo.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/service/ports.h"
#include "core/tclog/tclog.h"
#include "tests/core/repository/sqlite/testdb.h"

namespace vostrel::service::testing {

// Records the log lines of the test's trace.
class LogCapture final : public tclog::Writer {
 public:
  void Write(std::string_view line) override;
  void clear();
  // Lines holding every one of the texts.
  [[nodiscard]] std::vector<std::string> with(std::string_view text, std::string_view also = {}) const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// A task row and its tree row, written by plain SQL.
struct TaskSpec {
  std::string uuid;  // a fresh one when empty
  std::string title = "task";
  std::string description;
  int64_t status = 0;
  std::string assigneeUUID;
  std::optional<int64_t> deletedAt;
  std::optional<std::string> parent;
  std::string root;  // the task itself when empty
  int64_t depth = 0;
  std::optional<int64_t> displayID;

  TaskSpec& withUUID(std::string u) {
    uuid = std::move(u);
    return *this;
  }
  TaskSpec& describedAs(std::string d) {
    description = std::move(d);
    return *this;
  }
  TaskSpec& withStatus(int64_t s) {
    status = s;
    return *this;
  }
  TaskSpec& assignedTo(std::string teammateUUID) {
    assigneeUUID = std::move(teammateUUID);
    return *this;
  }
  TaskSpec& deleted(int64_t at = 1718000000000) {
    deletedAt = at;
    return *this;
  }
  TaskSpec& under(std::string p, std::string r, int64_t d) {
    parent = std::move(p);
    root = std::move(r);
    depth = d;
    return *this;
  }
  TaskSpec& numbered(int64_t n) {
    displayID = n;
    return *this;
  }
};

inline TaskSpec aTask(std::string title) {
  TaskSpec t;
  t.title = std::move(title);
  return t;
}

class ServiceDb : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  [[nodiscard]] base::Ctx ctx() const { return clock_.ctx(traced_); }
  [[nodiscard]] int64_t now() const { return *clock_.ms; }
  void advance(int64_t ms) { *clock_.ms += ms; }
  // The time source for repositories' hybrid clocks: the same wall clock.
  [[nodiscard]] std::function<int64_t()> clockNow() const;

  // Inserts the task; returns its uuid.
  std::string addTask(TaskSpec t);
  void setSetting(std::string_view key, std::string_view value);
  int64_t count(std::string_view sql, const sqlite::Binds& binds = {});
  void exec(std::string_view sql, const sqlite::Binds& binds = {});

  sqlite::testing::TempDir dir_;
  sqlite::testing::FixedClock clock_;
  base::Ctx traced_;
  std::shared_ptr<LogCapture> logs_;
  std::shared_ptr<sqlite::Db> db_;
  std::shared_ptr<sqlite::TaskRepo> taskRepo_;
  std::shared_ptr<sqlite::CommentRepo> commentRepo_;
  std::shared_ptr<sqlite::TagRepo> tagRepo_;
  std::shared_ptr<sqlite::EntityTagRepo> entityTagRepo_;
  std::shared_ptr<sqlite::TeammateRepo> teammateRepo_;
  std::shared_ptr<sqlite::UserRepo> userRepo_;
  std::shared_ptr<SettingStore> settings_;
};

// Counts requests.
class FakeCloudPush final : public CloudPushRequestor {
 public:
  void Request(const base::Ctx&) override { ++requests_; }
  [[nodiscard]] int requests() const { return requests_; }
  void reset() { requests_ = 0; }

 private:
  std::atomic<int> requests_{0};
};

// The user store's current user: the first user, or a new local one.
class FakeCurrentUser final : public CurrentUserService {
 public:
  explicit FakeCurrentUser(std::shared_ptr<repository::UserRepository> users) : users_(std::move(users)) {}
  base::Result<domain::User> EnsureCurrentUser(const base::Ctx& ctx) override;
  // The next call fails with this text.
  void failNext(std::string message) { fail_ = std::move(message); }

 private:
  std::shared_ptr<repository::UserRepository> users_;
  std::optional<std::string> fail_;
};

// Answers fixed tags, or fails with a fixed text; records what it was asked.
class FakeTagSuggester final : public TagSuggester {
 public:
  struct Call {
    std::string title, description;
    std::vector<std::string> existing;
    bool regenerate = false;
  };
  base::Result<GenerateTaskTagsResult> GenerateTaskTags(const base::Ctx& ctx, std::string_view title,
                                                        std::string_view description,
                                                        const std::vector<std::string>& existingTags,
                                                        bool regenerate) override;
  void answer(std::vector<std::string> tags, std::string model = "fake-model") {
    result_ = {std::move(tags), std::move(model)};
    error_.reset();
  }
  // E.g. "AI API key not configured", "title and description are empty", "AI returned empty response".
  void failWith(std::string message) { error_ = std::move(message); }
  [[nodiscard]] const std::vector<Call>& calls() const { return calls_; }

 private:
  GenerateTaskTagsResult result_;
  std::optional<std::string> error_;
  std::vector<Call> calls_;
};

// The value of a Result, or a test failure naming the error.
template <class T>
T Must(base::Result<T> r) {
  EXPECT_TRUE(r.has_value()) << r.error().message();
  if (!r) return T{};
  return std::move(*r);
}
inline void MustOk(const base::Status& s) {
  ASSERT_TRUE(s.has_value()) << s.error().message();
}

}  // namespace vostrel::service::testing
