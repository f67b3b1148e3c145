// The shell completion scripts: commands, subcommands and flags at every
// level of the tree, and the values of flags that take one of a few words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace vostrel::cli {

// "bash", "zsh" (the bash script through zsh's bash compatibility) or "fish".
[[nodiscard]] std::string CompletionScript(const Command& root, const std::vector<FlagSpec>& persistent,
                                           std::string_view shell);

}  // namespace vostrel::cli
