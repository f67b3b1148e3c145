// The numbered schema versions of the main database: one SQL text per
// version, entry N being version N, and the texts of the atomic steps.
#pragma once

#include <array>
#include <string_view>

namespace vostrel::sqlite {

// The current schema version: the number of entries in the list.
inline constexpr int kSchemaVersion = 82;

// Entry `version` (1 … 82) of the migration list.
[[nodiscard]] std::string_view migrationEntry(int version);

// The text of a placeholder entry whose work is done elsewhere (or nowhere).
inline constexpr std::string_view kPlaceholderEntry = "SELECT 1;";

// Version 71: the entity_type columns and their indexes, run one by one.
extern const std::array<std::string_view, 4> kV71Statements;
// Version 72: the tag-edge table and its two indexes.
extern const std::array<std::string_view, 3> kV72Statements;
// Fills task_ancestry anew from the tree rows (version 73 and the repairs).
extern const std::string_view kAncestryRebuild;
// Fills task_number_gaps anew from the tree rows (version 75 and the tests).
extern const std::string_view kNumberGapsRebuild;
// Fills task_hiders anew from the tree and task rows (version 76).
extern const std::string_view kHidersRebuild;
// Fills task_rollup_children anew from the tree and task rows (version 80).
extern const std::string_view kRollupChildrenRebuild;

// The tables of the device-local database, in order of creation and copy
// (the delete pass runs in reverse).
inline constexpr std::array<std::string_view, 10> kLocalTables = {
    "chat_session", "chat_history",      "navigation_logs", "rpc_call_log",       "ai_request_logs",
    "ai_call_log",  "balance_snapshots", "cos_upload_logs", "content_fence_logs", "msg_box"};

}  // namespace vostrel::sqlite
