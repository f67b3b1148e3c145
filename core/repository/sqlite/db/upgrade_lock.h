// The lock a program holds while it upgrades a data file, so that two programs starting on one
// old file at once do not upgrade it together: the second waits for the first (a bounded time),
// then finds the file upgraded.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace vostrel::sqlite {

inline constexpr base::ErrorKind ErrUpgradeBusy{"another program is upgrading the database file"};
inline constexpr std::string_view kUpgradeBusyCode = "DB_UPGRADING";
inline constexpr std::chrono::seconds kUpgradeWait{60};

// A write lock on "<db>.lock", the file the desktop holds for its single instance. It is a lock
// of its own open of that file (Linux keeps it apart from the desktop's whole-file lock), so
// the desktop's own core upgrades under its instance lock, while any other program's upgrade of
// the file waits for this one.
class UpgradeLock {
 public:
  // Waits up to `wait` for another program's upgrade to end; then fails with ErrUpgradeBusy.
  // Where no lock can be taken at all (a read-only folder, a file system without such locks)
  // the upgrade goes on without one, as it would have before.
  [[nodiscard]] static base::Result<std::shared_ptr<UpgradeLock>> Take(const std::string& dbPath,
                                                                       std::chrono::milliseconds wait);
  ~UpgradeLock();
  UpgradeLock(const UpgradeLock&) = delete;
  UpgradeLock& operator=(const UpgradeLock&) = delete;

 private:
  explicit UpgradeLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace vostrel::sqlite
