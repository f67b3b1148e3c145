// The command tree of the tool: one table of commands (usage line, help
// texts, argument rule, flags, action) that serves parsing, the argument and
// required-flag checks, help and usage output alike. CLI11 does the
// tokenising; every message the user sees is produced here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace vostrel::cli {

class Invocation;

enum class ArgKind { Any, None, Exact, Min, Max };
struct ArgRule {
  ArgKind kind = ArgKind::Any;
  int n = 0;
};
inline ArgRule AnyArgs() {
  return {};
}
inline ArgRule NoArgs() {
  return {ArgKind::None, 0};
}
inline ArgRule ExactArgs(int n) {
  return {ArgKind::Exact, n};
}
inline ArgRule MinArgs(int n) {
  return {ArgKind::Min, n};
}
inline ArgRule MaxArgs(int n) {
  return {ArgKind::Max, n};
}

// The positional-argument rule's own message, or nothing when the count fits.
[[nodiscard]] std::optional<std::string> CheckArgs(const ArgRule& rule, size_t count);

enum class FlagType { Bool, String, Int, Int64, Float, Strings };

struct FlagSpec {
  std::string name;  // without the dashes
  FlagType type = FlagType::String;
  std::string def;  // default as text ("" for none, "0" for numbers)
  std::string help;
  bool required = false;
  char shorthand = 0;
  // The words the flag takes, offered by shell completion (none: any text).
  std::vector<std::string> choices = {};
};

inline FlagSpec WithChoices(FlagSpec f, std::vector<std::string> choices) {
  f.choices = std::move(choices);
  return f;
}

using Action = std::function<base::Status(Invocation&)>;

struct Command {
  std::string use;
  std::string shortHelp;
  std::string longHelp;
  std::vector<std::string> aliases;
  bool hidden = false;
  ArgRule args;
  // Commands that never open the database (their pre-run hook does nothing).
  bool skipBootstrap = false;
  std::vector<FlagSpec> flags;
  Action run;  // none: a group that prints its help
  std::vector<std::unique_ptr<Command>> children;
  Command* parent = nullptr;

  [[nodiscard]] std::string name() const;
  [[nodiscard]] std::string path() const;
  [[nodiscard]] bool runnable() const { return static_cast<bool>(run); }
  Command& add(std::unique_ptr<Command> child);
  [[nodiscard]] Command* find(std::string_view word) const;
};

// A parsed flag value.
struct FlagValue {
  std::string text;
  std::vector<std::string> list;
  bool on = false;
  int64_t integer = 0;
  double real = 0;
  bool changed = false;
};

// What one command line parsed into.
class Invocation {
 public:
  Command* cmd = nullptr;
  std::vector<std::string> args;
  std::map<std::string, FlagValue> flags;  // local and persistent, defaults filled in

  [[nodiscard]] const std::string& str(const std::string& name) const;
  [[nodiscard]] bool on(const std::string& name) const;
  [[nodiscard]] int64_t integer(const std::string& name) const;
  [[nodiscard]] double real(const std::string& name) const;
  [[nodiscard]] const std::vector<std::string>& list(const std::string& name) const;
  [[nodiscard]] bool changed(const std::string& name) const;
};

// The outcome of parsing: the invocation, or help to print, or an error
// (its message, and the command whose usage goes with it).
struct ParseOutcome {
  Invocation inv;
  bool help = false;
  std::optional<std::string> error;
  // The error is a mistake in the command line (an unknown flag, a missing
  // value or argument, a wrong count): the command's usage goes with it.
  bool usageMistake = false;
};

// An unknown word where `group` expects one of its commands, with the
// commands it most likely meant.
[[nodiscard]] std::string UnknownCommandMessage(const Command& group, const std::string& word);

// `persistent` flags are accepted on every command.
[[nodiscard]] ParseOutcome ParseCommandLine(Command& root, const std::vector<FlagSpec>& persistent,
                                            const std::vector<std::string>& args);

// The usage block ("Usage:" … flags) and the full help (long text, then usage).
[[nodiscard]] std::string UsageText(const Command& cmd, const std::vector<FlagSpec>& persistent);
[[nodiscard]] std::string HelpText(const Command& cmd, const std::vector<FlagSpec>& persistent);

}  // namespace vostrel::cli
