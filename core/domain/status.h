// The small value sets of a task: its status, its date lock and its archive
// state. Any integer may be stored; the texts cover the unknown ones.
#pragma once

#include <cstdint>
#include <string>

namespace vostrel::domain {

enum class Status : int64_t { Todo = 0, InProgress = 1, Done = 2, Abandoned = 3 };
// "待办", "进行中", "已完成", "放弃", any other "未知".
[[nodiscard]] std::string String(Status s);
// True for to do and in progress only.
[[nodiscard]] bool IsActive(Status s);

enum class DateLock : int64_t { Unlocked = 0, UILocked = 1, HardLock = 2 };
// "未锁", "界面锁", "硬锁", any other "已锁定（值 %d）".
[[nodiscard]] std::string String(DateLock d);
// True for every value but 0.
[[nodiscard]] bool IsLocked(DateLock d);

// Column `is_archive` of `tasks`.
enum class ArchiveState : int64_t { Live = 0, Archived = 1 };
// "未归档", "已归档", any other "未知".
[[nodiscard]] std::string String(ArchiveState a);

}  // namespace vostrel::domain
