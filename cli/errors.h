// Errors that decide the exit code: the require-sync gate's (exit code 3) and
// the declined creation prompt's (exit code 1 with nothing more printed).
#pragma once

#include <ostream>
#include <string>

#include "core/base/error.h"

namespace vostrel::cli {

inline constexpr base::ErrorKind ErrNotSynced{"本地已写入，但未同步到云端"};
inline constexpr base::ErrorKind ErrQuietExit{"exit"};

// The sentence a user reads for a command's error.
[[nodiscard]] std::string ErrorText(const base::Error& e);

// The one place an error reaches the user: "Error: " and the message on
// standard error, then the usage when the mistake was in the command line.
void PrintError(std::ostream& err, const std::string& message, const std::string* usage);

// 0 without an error, 3 when the gate's error is in the chain, 1 otherwise.
[[nodiscard]] int ExitCodeOf(const base::Status& st);

}  // namespace vostrel::cli
