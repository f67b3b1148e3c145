// Errors that decide the exit code: the require-sync gate's (exit code 3) and
// the declined creation prompt's (exit code 1 with nothing more printed).
#pragma once

#include "core/base/error.h"

namespace vostrel::cli {

inline constexpr base::ErrorKind ErrNotSynced{"本地已写入，但未同步到云端"};
inline constexpr base::ErrorKind ErrQuietExit{"exit"};

// 0 without an error, 3 when the gate's error is in the chain, 1 otherwise.
[[nodiscard]] int ExitCodeOf(const base::Status& st);

}  // namespace vostrel::cli
