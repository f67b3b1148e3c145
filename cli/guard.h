// The agent hook behind `guard check`: reads a planned tool call of an AI
// coding agent as JSON and denies it when it would touch the local database
// folder directly instead of going through this tool.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel::cli {

struct GuardDecision {
  bool deny = false;
  std::string reason;
};

void RunGuardCheck(std::istream& in, std::ostream& out, const std::string& home);
[[nodiscard]] GuardDecision DecideGuard(std::string_view toolName, std::string_view command, std::string_view filePath,
                                        const std::string& home);
[[nodiscard]] GuardDecision DecideGuardCommand(std::string_view command, const std::string& home);
[[nodiscard]] bool HasProtectedRef(std::string_view text, const std::string& home);
[[nodiscard]] std::string NormalizeHome(std::string_view text, const std::string& home);
[[nodiscard]] std::vector<std::string> SplitShellSegments(std::string_view text);
[[nodiscard]] bool SegmentStartsWithAllowedCommand(std::string_view segment);
[[nodiscard]] bool IsEnvAssignment(std::string_view word);

}  // namespace vostrel::cli
