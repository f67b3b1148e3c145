// The command groups of the tree, each registered by its own file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"

namespace vostrel::cli {

class App;

// Builds a command with its texts; the action gets the run's state.
[[nodiscard]] std::unique_ptr<Command> MakeCommand(std::string use, std::string shortHelp, std::string longHelp = {});
using AppAction = std::function<base::Status(App&)>;
// The action slot of a command bound to the run that owns the tree.
void BindAction(Command& cmd, App& app, AppAction action);

// The whole tree for one run.
[[nodiscard]] std::unique_ptr<Command> BuildTree(App& app);
[[nodiscard]] const std::vector<FlagSpec>& PersistentFlags();

void AddTagCommands(Command& root, App& app);
void AddTeammateCommands(Command& root, App& app);
void AddExportCommand(Command& root, App& app);
void AddTaskCommands(Command& task, App& app);
// tag, comment, log, dep, delete and move under `task`.
void AddTaskEditCommands(Command& task, App& app);
void AddGuardCommands(Command& root, App& app);
// auth login / logout / status.
void AddAuthCommands(Command& root, App& app);
// sync.
void AddSyncCommand(Command& root, App& app);
// migrate: an offline library merged into this one.
void AddMigrateCommand(Command& root, App& app);
// repair duplicates.
void AddRepairCommands(Command& root, App& app);

}  // namespace vostrel::cli
