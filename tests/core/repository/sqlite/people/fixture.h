// The people repositories' tests: a fresh migrated database file per test, a
// wall clock that moves only when told, and the log lines the repositories
// write.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/repository/sqlite/db/db.h"
#include "core/tclog/tclog.h"
#include "tests/core/repository/sqlite/testdb.h"

namespace vostrel::sqlite::testing {

// Keeps log lines in memory for tests to search. A mutex guards the list, so writes and reads may
// come from different threads.
class LogCapture final : public tclog::Writer {
 public:
  void Write(std::string_view line) override {
    std::lock_guard lk(mu_);
    // Stores its own copy, because the view need not outlive the call.
    lines_.emplace_back(line);
  }
  void clear() {
    std::lock_guard lk(mu_);
    lines_.clear();
  }
  // Lines holding the text.
  [[nodiscard]] std::vector<std::string> with(std::string_view text) const {
    std::lock_guard lk(mu_);
    std::vector<std::string> out;
    for (const auto& l : lines_)
      if (l.find(text) != std::string::npos) out.push_back(l);
    return out;
  }
  [[nodiscard]] size_t size() const {
    std::lock_guard lk(mu_);
    return lines_.size();
  }

 private:
  // Mutable so that the const readers can lock it.
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

class PeopleDb : public ::testing::Test {
 protected:
  // The capture is attached before the database is migrated, and cleared afterwards, so a test
  // starts with no lines from the setup.
  void SetUp() override {
    logs_ = std::make_shared<LogCapture>();
    traced_ = tclog::NewCtxWithId("people-test");
    tclog::TraceDataOf(traced_)->TraceLog->SetOutput(logs_);
    tclog::SetConsoleLevel(tclog::LevelDebug);
    db_ = Migrated(ctx(), dir_.file("people.db"));
    logs_->clear();
  }
  // Detaches the capture, so the trace log does not keep writing to it after the test.
  void TearDown() override { tclog::TraceDataOf(traced_)->TraceLog->SetOutput(tclog::DiscardWriter()); }

  [[nodiscard]] base::Ctx ctx() const { return clock_.ctx(traced_); }
  [[nodiscard]] int64_t now() const { return *clock_.ms; }
  void advance(int64_t ms) { *clock_.ms += ms; }
  // The time source for a repository's hybrid clock: the same fixed wall clock.
  [[nodiscard]] std::function<int64_t()> clockNow() const {
    // Captures the pointer and not the current value, so a clock built earlier sees each later
    // advance().
    auto p = clock_.ms;
    return [p] { return *p; };
  }
  int64_t count(const std::string& sql) { return Count(*db_, sql); }
  // A failed query marks the test as failed and gives an empty row, so the test goes on to its
  // next line.
  OwnedRow row(std::string_view sql, const Binds& binds = {}) {
    auto r = db_->queryRow(base::Ctx::Background(), sql, binds);
    EXPECT_TRUE(r.has_value()) << sql << ": " << (r ? "" : r.error().message());
    return r.value_or(OwnedRow{});
  }
  void exec(std::string_view sql, const Binds& binds = {}) { MustExec(*db_, sql, binds); }
  // The query plan's details, one line each.
  std::string plan(std::string_view sql, const Binds& binds = {}) {
    auto rows = db_->queryAll(base::Ctx::Background(), "EXPLAIN QUERY PLAN " + std::string(sql), binds);
    EXPECT_TRUE(rows.has_value());
    std::string out;
    // Column 3 of EXPLAIN QUERY PLAN holds the readable detail, which names the indexes and any
    // sorting step.
    for (const auto& r : rows.value_or(std::vector<OwnedRow>{})) out += r.text(3) + "\n";
    return out;
  }

  TempDir dir_;
  FixedClock clock_;
  base::Ctx traced_;
  std::shared_ptr<LogCapture> logs_;
  std::shared_ptr<Db> db_;
};

}  // namespace vostrel::sqlite::testing
