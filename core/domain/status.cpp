#include "core/domain/status.h"

#include "core/base/gofmt.h"

namespace vostrel::domain {

std::string String(Status s) {
  switch (s) {
    case Status::Todo: return "待办";
    case Status::InProgress: return "进行中";
    case Status::Done: return "已完成";
    case Status::Abandoned: return "放弃";
  }
  return "未知";
}

bool IsActive(Status s) {
  return s == Status::Todo || s == Status::InProgress;
}

std::string String(DateLock d) {
  switch (d) {
    case DateLock::Unlocked: return "未锁";
    case DateLock::UILocked: return "界面锁";
    case DateLock::HardLock: return "硬锁";
  }
  return base::Sprintf("已锁定（值 %d）", static_cast<int64_t>(d));
}

bool IsLocked(DateLock d) {
  return d != DateLock::Unlocked;
}

std::string String(ArchiveState a) {
  switch (a) {
    case ArchiveState::Live: return "未归档";
    case ArchiveState::Archived: return "已归档";
  }
  return "未知";
}

}  // namespace vostrel::domain
