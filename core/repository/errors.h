// The storage interfaces' one "not found" error. Getters return it when no
// row matches; callers test for it by identity and mostly treat it as absence.
#pragma once

#include "core/base/error.h"

namespace vostrel::repository {

inline constexpr base::ErrorKind ErrNotFound{"not found"};
// A scaffold subtree holds rows that were uploaded already, so it may not move.
inline constexpr base::ErrorKind ErrScaffoldHasSyncedRows{"脚手架子树含已推送的行，拒绝改挂"};
// A pulled display number is held by a local row that may not give it up (a root).
inline constexpr base::ErrorKind ErrRemoteDisplayConflict{"远端任务的 display_id 已被本机一行不能动的任务占用"};

}  // namespace vostrel::repository
