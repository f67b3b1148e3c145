/*
 * Declares the typed front for the core's Task methods that work on many tasks or on the links
 * between them. The public methods build their JSON in the source file and go through the private
 * template send, which fixes the module name, so a new Task method needs only its name, parameters
 * and parser. Results arrive through futures, and the only member is a reference to the shared
 * CoreService.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core_bridge/core_service.h"
#include "app/models/task.h"
#include "app/models/task_results.h"

namespace vostrel::app {

// Changes over many tasks, dependencies, references and archiving: the Task module's methods
// that answer with counts and rows.
class BatchFacade {
 public:
  // Keeps a reference, not a copy, so the service has to outlive the facade.
  explicit BatchFacade(CoreService& core) : core_(core) {}

  // The moved tasks are those in taskUuids; targetParentUuid is the parent they go to.
  // releaseTargetDeps is off unless asked for.
  Future<BatchChangeParentResult> batchChangeParent(const TraceContext& ctx, const std::string& targetParentUuid,
                                                    const std::vector<std::string>& taskUuids,
                                                    bool releaseTargetDeps = false);
  Future<BatchDeleteResult> batchDelete(const TraceContext& ctx, const std::vector<std::string>& taskUuids);
  // Epoch milliseconds as the caller gives them; none is sent as 0.
  Future<BatchUpdateDateResult> batchUpdateDate(const TraceContext& ctx, const std::vector<std::string>& taskUuids,
                                                std::optional<std::int64_t> startMs, std::optional<std::int64_t> dueMs);
  // Only the sides written are sent: one left alone keeps each task's own date, one written
  // without a day clears it on every task.
  Future<BatchUpdateDateResult> batchWriteDates(const TraceContext& ctx, const std::vector<std::string>& taskUuids,
                                                const DateSide& start, const DateSide& due);
  // Additions come before removals in the argument list; both have the same type, so a swap
  // compiles.
  Future<BatchUpdateResult> batchUpdateTaskTags(const TraceContext& ctx, const std::vector<std::string>& taskUuids,
                                                const std::vector<std::string>& addTagUuids,
                                                const std::vector<std::string>& removeTagUuids);
  Future<BatchUpdateResult> batchUpdateTaskEmojis(const TraceContext& ctx, const std::vector<std::string>& taskUuids,
                                                  const std::vector<std::string>& addEmojis,
                                                  const std::vector<std::string>& removeEmojis);

  // Reads as "taskUuid depends on dependsOnUuid".
  Future<Unit> addDependency(const TraceContext& ctx, const std::string& taskUuid, const std::string& dependsOnUuid);
  Future<Unit> removeDependency(const TraceContext& ctx, const std::string& taskUuid, const std::string& dependsOnUuid);
  Future<std::vector<DependencyItem>> listDependencies(const TraceContext& ctx, const std::string& taskUuid);
  Future<StartDateConflict> checkStartDateConflict(const TraceContext& ctx, const std::string& taskUuid);
  Future<std::vector<ReferenceItem>> listReferrers(const TraceContext& ctx, const std::string& taskUuid);
  Future<std::vector<ReferenceItem>> listReferences(const TraceContext& ctx, const std::string& taskUuid);

  // A successful future may still hold a blocked result.
  Future<TaskArchiveResult> archiveSubtree(const TraceContext& ctx, const std::string& taskUuid);
  Future<TaskArchiveResult> unarchiveSubtree(const TraceContext& ctx, const std::string& taskUuid);
  Future<TaskArchiveContext> getArchiveContext(const TraceContext& ctx, const std::string& taskUuid);
  Future<std::int64_t> recomputeArchiveStates(const TraceContext& ctx);

  // The parsers are static and public, so a reply can be turned into its type without a facade or
  // a running core.
  static TaskArchiveResult parseArchiveResult(const json& data);
  static TaskArchiveContext parseArchiveContext(const json& data);
  static std::int64_t parseRecomputeUpdated(const json& data);

 private:
  // Parameters and parser are taken by value and moved on, so callers can pass temporaries or move
  // their own.
  template <class T>
  Future<T> send(const TraceContext& ctx, const std::string& method, json params, Parser<T> parser) {
    return core_.rpcAPI<T>(ctx, "Task", method, std::move(params), std::move(parser));
  }

  CoreService& core_;
};

}  // namespace vostrel::app
