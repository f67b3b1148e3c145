// A fresh migrated main database in a temporary folder, a request context
// whose wall clock only moves when told, and small builders of task rows.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/base/ids.h"
#include "core/domain/apptime.h"
#include "core/repository/sqlite/db/db.h"
#include "core/tclog/logger.h"
#include "tests/core/domain/log_capture.h"
#include "tests/core/repository/sqlite/testdb.h"

namespace vostrel::sqlite::testing {

class DbFixture : public ::testing::Test {
 protected:
  // The lambda copies the pointer and not the number, so a later advance() also moves the time the
  // database sees. The clock is set once Migrated has returned; the migrations themselves get
  // their time through ctx.
  void SetUp() override {
    db = Migrated(ctx, dir.file("vostrel.db"));
    auto ms = clock.ms;
    db->setClock([ms] { return *ms; });
  }

  [[nodiscard]] int64_t now() const { return *clock.ms; }
  void advance(int64_t ms) { *clock.ms += ms; }

  struct TaskSpec {
    std::string title = "task";
    bool deleted = false;
    bool archived = false;
    std::string fieldHlc = "{}";
    int64_t hlcMs = 0;
  };
  // Creation, update and deletion times all come from the same now(), so tasks added without an
  // advance() in between share their times. A task that is not deleted gets NULL in deleted_at,
  // not 0.
  std::string addTask(const TaskSpec& spec) {
    const std::string uuid = base::NanoId();
    MustExec(*db,
             "INSERT INTO tasks (uuid, title, created_at, updated_at, deleted_at, is_archive, field_hlc, hlc_ms) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
             {uuid, spec.title, now(), now(), spec.deleted ? std::optional<int64_t>(now()) : std::nullopt,
              spec.archived ? 1 : 0, spec.fieldHlc, spec.hlcMs});
    return uuid;
  }
  std::string addTask() { return addTask(TaskSpec{}); }

  [[nodiscard]] int64_t count(const std::string& sql) { return Count(*db, sql); }
  [[nodiscard]] std::string text(const std::string& sql, const Binds& binds = {}) {
    auto v = db->scalar<std::string>(base::Ctx::Background(), sql, binds);
    EXPECT_TRUE(v.has_value()) << sql << ": " << (v ? "" : v.error().message());
    // EXPECT does not end the test, so a failed query is recorded and the caller goes on with an
    // empty text.
    return v.value_or("");
  }
  [[nodiscard]] int64_t number(const std::string& sql, const Binds& binds = {}) {
    auto v = db->scalar<int64_t>(base::Ctx::Background(), sql, binds);
    EXPECT_TRUE(v.has_value()) << sql << ": " << (v ? "" : v.error().message());
    // -1 keeps a failed query apart from a real 0.
    return v.value_or(-1);
  }

  // The first column of every row, as text.
  [[nodiscard]] std::vector<std::string> column(const std::string& sql, const Binds& binds = {}) {
    auto rows = db->queryAll(base::Ctx::Background(), sql, binds);
    EXPECT_TRUE(rows.has_value()) << sql << ": " << (rows ? "" : rows.error().message());
    std::vector<std::string> out;
    // The EXPECT above lets the test run on, so a failed result must not be dereferenced here.
    if (rows)
      for (const auto& r : *rows) out.push_back(r.text(0));
    return out;
  }

  TempDir dir;
  FixedClock clock;
  // Initialised from clock, so it has to stay declared after it. db comes last and is therefore
  // released first, before the folder object.
  base::Ctx ctx = clock.ctx();
  std::shared_ptr<Db> db;
};

// Debug lines reach the captured console while in scope.
class DebugLevel {
 public:
  // The old level is read in the initialiser list, before the body changes it. The destructor puts
  // it back even when a failed ASSERT leaves the test early.
  DebugLevel() : old_(tclog::StdTraceLogger()->GetLevel()) { tclog::StdTraceLogger()->SetLevel(tclog::LevelDebug); }
  ~DebugLevel() { tclog::StdTraceLogger()->SetLevel(old_); }

 private:
  int old_;
};

}  // namespace vostrel::sqlite::testing
