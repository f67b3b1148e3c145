// The one place where a state of the database file (damaged, empty, from a newer release, a
// full disk, no permission, held by another program, ...) becomes the one Chinese sentence the
// tool prints: what happened and what to do. The error printer asks it first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace vostrel::cli {

// None when the error is not such a state; the printer then shows the error as it is.
// `mainFileDamaged`: the damage is the main file's (its open refused it, or its connection met
// damage); a damaged other file (a backup being read) keeps the command's own words.
[[nodiscard]] std::optional<std::string> DatabaseStateSentence(const base::Error& error, std::string_view dbPath,
                                                               bool mainFileDamaged);

}  // namespace vostrel::cli
