// Shared fixtures of the database tests: a throw-away folder and databases
// opened and migrated in it.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/base/ctx.h"
#include "core/domain/apptime.h"
#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/db/migrate.h"
#include "core/repository/sqlite/db/open.h"

namespace vostrel::sqlite::testing {

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the trailing X characters in place, so it needs this writable string, which
    // afterwards holds the real folder name.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vostrel-db-XXXXXX").string();
    // A constructor returns no value and cannot use the fatal test assertions, so a missing folder
    // ends the process.
    if (!::mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
  }
  ~TempDir() {
    // With the error code overload a failed removal is ignored instead of throwing out of a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::string file(const std::string& name) const { return (path_ / name).string(); }
  [[nodiscard]] std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path_)) out.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to make them comparable.
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::filesystem::path path_;
};

// Returns the permission bits alone, such as 0600, or 0 when the path cannot be read. Links are
// followed.
inline mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// A context whose wall clock reads `ms` (and moves only when told to).
struct FixedClock {
  std::shared_ptr<int64_t> ms = std::make_shared<int64_t>(1718000000000);  // 2024-06-10 06:13:20 UTC
  [[nodiscard]] base::Ctx ctx(const base::Ctx& parent = base::Ctx::Background()) const {
    // The clock holds its own share of the counter, so it outlives this struct, and contexts made
    // earlier see a later change of ms.
    auto p = ms;
    return domain::WithWallClock(parent,
                                 [p] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(*p)); });
  }
};

// Collects the runner's progress lines.
struct Lines {
  std::vector<std::string> lines;
  Printer printer() {
    // The printer points at this object, which must therefore outlive it.
    return [this](std::string_view l) { lines.emplace_back(l); };
  }
};

inline std::shared_ptr<Db> OpenOrDie(const base::Ctx& ctx, const std::string& path) {
  auto db = openDB(ctx, path, true);
  if (!db) {
    ADD_FAILURE() << db.error().message();
    std::abort();
  }
  return *db;
}

inline std::shared_ptr<Db> Migrated(const base::Ctx& ctx, const std::string& path, int limit = 0) {
  auto db = OpenOrDie(ctx, path);
  Lines lines;
  MigrateOptions opts;
  opts.limit = limit;
  opts.print = lines.printer();
  if (auto s = migrate(ctx, *db, opts); !s) {
    ADD_FAILURE() << s.error().message();
    std::abort();
  }
  return db;
}

// A failed query marks the test as failed and gives -1, which no row count can equal.
inline int64_t Count(Db& db, const std::string& sql) {
  auto n = db.scalar<int64_t>(base::Ctx::Background(), sql);
  EXPECT_TRUE(n.has_value()) << (n ? "" : n.error().message());
  return n.value_or(-1);
}

// The fatal assertion leaves this helper only; the calling test carries on after a failure.
inline void MustExec(Executor& db, std::string_view sql, const Binds& binds = {}) {
  auto r = db.exec(base::Ctx::Background(), sql, binds);
  ASSERT_TRUE(r.has_value()) << sql << ": " << r.error().message();
}

}  // namespace vostrel::sqlite::testing
