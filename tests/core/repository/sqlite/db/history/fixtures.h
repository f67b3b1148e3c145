// Databases at old schema versions, made the way the release of that version
// left them, and filled with a few hundred rows of realistic data in that
// version's layout.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/ctx.h"
#include "core/domain/appenv.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/db/migrate.h"
#include "tests/core/repository/sqlite/testdb.h"

namespace vostrel::sqlite::history {

using testing::Count;
using testing::FixedClock;
using testing::Lines;
using testing::ModeOf;
using testing::MustExec;
using testing::TempDir;

// The coded steps that existed up to `version`.
std::vector<CodedStep> StepsUpTo(int version);

// A new file at `version`: versions 1 to 10 by their own scripts, later ones
// by the runner limited to the version with only the steps up to it.
std::shared_ptr<Db> BuildAt(const base::Ctx& ctx, const std::string& path, int version);

// Runs the runner with the given limit and a printer that keeps the lines.
base::Status Migrate(const base::Ctx& ctx, Db& db, Lines& lines, int limit = 0,
                     const std::vector<CodedStep>* steps = nullptr);

// Every table's definition and rows, for before/after comparisons.
std::string Dump(Db& db);

// Integer-keyed layout (version 10): 4 roots of 51 tasks each, tags, emojis,
// change logs, comments, settings and chat messages; times in seconds.
struct V10Data {
  int tasks = 0, trees = 0, tags = 0, taskTags = 0, emojis = 0, changeLogs = 0, comments = 0, chats = 0;
};
V10Data FillV10(Db& db);

// Uuid-keyed layout of version 40: trees with duplicate numbers, wrong
// depths, legacy prerequisites, links in descriptions, old routes, times in
// seconds and stale tag counts.
struct V40Data {
  int tasks = 0, trees = 0, tags = 0, taskTags = 0, changeLogs = 0, comments = 0, chats = 0, navlogs = 0, drafts = 0,
      teammates = 0;
  std::vector<std::string> roots;  // in row order
};
V40Data FillV40(Db& db);

// Layout of versions 66 to 68: sync columns, stamps (some rows lagging
// behind their field stamps), references, dependencies, change logs with
// unpushed rows, tombstones and teammates.
struct V66Data {
  int tasks = 0, changeLogs = 0, teammates = 0, references = 0, dependencies = 0;
  std::string laggingTask;  // a non-root task whose row stamp is behind its fields
  std::string parentTask;   // a live non-root parent with live children
};
V66Data FillV66(Db& db);

// A file at 10 or 13 with the version-10 data, at 40 with the version-40
// data, or at 66..68 with the late data.
std::shared_ptr<Db> BuildFilled(const base::Ctx& ctx, const std::string& path, int version);

// Sets the app zone for the duration of a test (V31 shifts dates by it).
class AppOffset {
 public:
  explicit AppOffset(int minutes) : saved_(domain::AppOffsetMinutes()) { domain::SetAppOffsetMinutes(minutes); }
  ~AppOffset() { domain::SetAppOffsetMinutes(saved_); }

 private:
  int saved_;
};

inline int64_t Int(Db& db, const std::string& sql, const Binds& binds = {}) {
  auto v = db.scalar<int64_t>(base::Ctx(), sql, binds);
  EXPECT_TRUE(v.has_value()) << sql << ": " << (v ? "" : v.error().message());
  return v.value_or(-1);
}

inline std::string TaskID(int n) {
  return "T" + std::string(20 - std::to_string(n).size(), '0') + std::to_string(n);
}

inline std::string Text(Db& db, const std::string& sql, const Binds& binds = {}) {
  auto v = db.queryRow(base::Ctx(), sql, binds);
  if (!v) return "<" + v.error().message() + ">";
  return v->isNull(0) ? "NULL" : v->text(0);
}

}  // namespace vostrel::sqlite::history
