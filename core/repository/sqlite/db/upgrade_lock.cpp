/*
 * Takes a write lock on a file beside the database, trying again at short intervals until it is
 * free or the wait is over. The lock lives as long as the object Take returns, so the caller must
 * hold that pointer throughout the upgrade. A null pointer in a successful result means that no
 * lock could be had.
 */
#include "core/repository/sqlite/db/upgrade_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <thread>

#include "core/base/gofmt.h"
#include "core/base/gojson.h"

namespace vostrel::sqlite {

namespace {

constexpr std::chrono::milliseconds kPoll{50};

// 0 when taken, EAGAIN while another open holds it, another errno when it cannot be had.
int TryLock(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  // Length 0 reaches to the end of the file however long it grows, so the whole file is locked.
  fl.l_len = 0;
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
  // Either errno may report a lock held elsewhere; folding them into one lets Take test a single
  // value.
  return errno == EACCES ? EAGAIN : errno;
}

}  // namespace

base::Result<std::shared_ptr<UpgradeLock>> UpgradeLock::Take(const std::string& dbPath,
                                                             std::chrono::milliseconds wait) {
  const std::string path = dbPath + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::shared_ptr<UpgradeLock>();
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    const int e = TryLock(fd);
    if (e == 0) return std::shared_ptr<UpgradeLock>(new UpgradeLock(fd));
    if (e != EAGAIN) {
      ::close(fd);
      return std::shared_ptr<UpgradeLock>();
    }
    // Checked after a try, so even a wait of 0 makes one attempt.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPoll);
  }
  ::close(fd);
  // Rounded up to whole seconds and at least 1: 1500 ms is reported as 2.
  const auto seconds = std::max<int64_t>(1, (wait.count() + 999) / 1000);
  return base::Fail(ErrUpgradeBusy(base::Sprintf("另一个程序正在升级数据文件 %s，等了 %d 秒仍未完成；请等它完成后重试",
                                                 base::ValidUtf8(dbPath), seconds))
                        .withCode(std::string(kUpgradeBusyCode)));
}

UpgradeLock::~UpgradeLock() {
  // Closing the file's only descriptor of this open lets the lock go.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vostrel::sqlite
