/*
 * Sends the Task module's batch, dependency, reference and archive methods to the core and turns
 * the replies into typed results. A method packs its arguments into JSON and calls send, which
 * adds the module name and passes the parser to CoreService. The archive methods and
 * batchChangeParent then add a map step that logs the outcome under the caller's trace and hands
 * the result on unchanged. The class keeps no data between calls, so their order matters only to
 * the core.
 */
#include "app/core_bridge/batch_facade.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/core_bridge/reply_parsers.h"

namespace vostrel::app {

// Returns the plain value, not a Result, so archiveSubtree and unarchiveSubtree wrap it in a
// lambda that gives send the parser type it expects.
TaskArchiveResult BatchFacade::parseArchiveResult(const json& data) {
  return TaskArchiveResult::fromJson(requireObject(data, "TaskArchiveResult"));
}

TaskArchiveContext BatchFacade::parseArchiveContext(const json& data) {
  return TaskArchiveContext::fromJson(requireObject(data, "TaskArchiveContext"));
}

// The text names the core method the data came from, as the labels given to listReply do.
std::int64_t BatchFacade::parseRecomputeUpdated(const json& data) {
  return updatedCount(data, "Task.RecomputeArchiveStates");
}

Future<BatchChangeParentResult> BatchFacade::batchChangeParent(const TraceContext& ctx,
                                                               const std::string& targetParentUuid,
                                                               const std::vector<std::string>& taskUuids,
                                                               bool releaseTargetDeps) {
  // The flag is sent even when false, so the core sees the choice in every request of this kind.
  json p{{"target_parent_uuid", targetParentUuid}, {"task_uuids", taskUuids}, {"release_target_deps", releaseTargetDeps}};
  return send<BatchChangeParentResult>(ctx, "BatchChangeParent", std::move(p),
                                       objectReply<BatchChangeParentResult>("BatchChangeParentResult"))
      .map([ctx](const BatchChangeParentResult& r) {
        // The context is captured by value: the reply comes after this method has returned, when
        // the caller's reference may be gone. The line records the core's own counts, since a
        // successful call can still carry errors for some tasks.
        AppLogger::fromContext(ctx).info(fmt::format("[MOVE-RESULT] success={} moved={} errors={}", r.success,
                                                     r.moved, r.errors));
        return Result<BatchChangeParentResult>(r);
      });
}

Future<BatchDeleteResult> BatchFacade::batchDelete(const TraceContext& ctx, const std::vector<std::string>& taskUuids) {
  return send<BatchDeleteResult>(ctx, "BatchDelete", json{{"task_uuids", taskUuids}},
                                 objectReply<BatchDeleteResult>("BatchDeleteResult"));
}

Future<BatchUpdateDateResult> BatchFacade::batchUpdateDate(const TraceContext& ctx,
                                                           const std::vector<std::string>& taskUuids,
                                                           std::optional<std::int64_t> startMs,
                                                           std::optional<std::int64_t> dueMs) {
  // Both keys are present in the request, whatever was given. With no start and a due of 5000 it
  // carries start_date 0 and due_date 5000; to leave one side out, use batchWriteDates.
  json p{{"task_uuids", taskUuids}, {"start_date", startMs.value_or(0)}, {"due_date", dueMs.value_or(0)}};
  return send<BatchUpdateDateResult>(ctx, "BatchUpdateDate", std::move(p),
                                     objectReply<BatchUpdateDateResult>("BatchUpdateDateResult"));
}

Future<BatchUpdateDateResult> BatchFacade::batchWriteDates(const TraceContext& ctx,
                                                           const std::vector<std::string>& taskUuids,
                                                           const DateSide& start, const DateSide& due) {
  json p{{"task_uuids", taskUuids}};
  // A side has three states: not written leaves the key out, written without a day sends 0, and
  // written with a day sends the start of that day in milliseconds. With start not written and due
  // written but empty, the request holds task_uuids and due_date 0. A day set while write is false
  // is ignored.
  if (start.write) p["start_date"] = start.day ? dayStartMillis(*start.day) : 0;
  if (due.write) p["due_date"] = due.day ? dayStartMillis(*due.day) : 0;
  return send<BatchUpdateDateResult>(ctx, "BatchUpdateDate", std::move(p),
                                     objectReply<BatchUpdateDateResult>("BatchUpdateDateResult"));
}

Future<BatchUpdateResult> BatchFacade::batchUpdateTaskTags(const TraceContext& ctx,
                                                           const std::vector<std::string>& taskUuids,
                                                           const std::vector<std::string>& addTagUuids,
                                                           const std::vector<std::string>& removeTagUuids) {
  // Adding and removing travel in one request, and both lists are sent even when empty. The same
  // two lists apply to all the tasks named.
  json p{{"task_uuids", taskUuids}, {"add_tag_uuids", addTagUuids}, {"remove_tag_uuids", removeTagUuids}};
  return send<BatchUpdateResult>(ctx, "BatchUpdateTags", std::move(p),
                                 objectReply<BatchUpdateResult>("BatchUpdateResult"));
}

Future<BatchUpdateResult> BatchFacade::batchUpdateTaskEmojis(const TraceContext& ctx,
                                                             const std::vector<std::string>& taskUuids,
                                                             const std::vector<std::string>& addEmojis,
                                                             const std::vector<std::string>& removeEmojis) {
  // Works as batchUpdateTaskTags does, but the lists hold the emojis themselves and not uuids.
  json p{{"task_uuids", taskUuids}, {"add_emojis", addEmojis}, {"remove_emojis", removeEmojis}};
  return send<BatchUpdateResult>(ctx, "BatchUpdateEmojis", std::move(p),
                                 objectReply<BatchUpdateResult>("BatchUpdateResult"));
}

Future<Unit> BatchFacade::addDependency(const TraceContext& ctx, const std::string& taskUuid,
                                        const std::string& dependsOnUuid) {
  // The direction matters: the first uuid is the task that depends, the second the one it depends
  // on. Both are strings, so the compiler does not notice a swap.
  return send<Unit>(ctx, "AddDependency", json{{"task_uuid", taskUuid}, {"depends_on_uuid", dependsOnUuid}},
                    ignoreReply());
}

Future<Unit> BatchFacade::removeDependency(const TraceContext& ctx, const std::string& taskUuid,
                                           const std::string& dependsOnUuid) {
  // Takes the pair in the same order as addDependency.
  return send<Unit>(ctx, "RemoveDependency", json{{"task_uuid", taskUuid}, {"depends_on_uuid", dependsOnUuid}},
                    ignoreReply());
}

Future<std::vector<DependencyItem>> BatchFacade::listDependencies(const TraceContext& ctx, const std::string& taskUuid) {
  return send<std::vector<DependencyItem>>(ctx, "ListDependencies", json{{"task_uuid", taskUuid}},
                                           listReply<DependencyItem>("Task.ListDependencies"));
}

Future<StartDateConflict> BatchFacade::checkStartDateConflict(const TraceContext& ctx, const std::string& taskUuid) {
  return send<StartDateConflict>(ctx, "CheckStartDateConflict", json{{"task_uuid", taskUuid}},
                                 objectReply<StartDateConflict>("StartDateConflict"));
}

Future<std::vector<ReferenceItem>> BatchFacade::listReferrers(const TraceContext& ctx, const std::string& taskUuid) {
  // Asks for the opposite direction from listReferences. Both answer with ReferenceItem rows, so
  // mixing up the two method names would still compile and parse.
  return send<std::vector<ReferenceItem>>(ctx, "ListReferrers", json{{"task_uuid", taskUuid}},
                                          listReply<ReferenceItem>("Task.ListReferrers"));
}

Future<std::vector<ReferenceItem>> BatchFacade::listReferences(const TraceContext& ctx, const std::string& taskUuid) {
  return send<std::vector<ReferenceItem>>(ctx, "ListReferences", json{{"task_uuid", taskUuid}},
                                          listReply<ReferenceItem>("Task.ListReferences"));
}

Future<TaskArchiveResult> BatchFacade::archiveSubtree(const TraceContext& ctx, const std::string& taskUuid) {
  // Being blocked is not a failed call: the future succeeds with blocked set and blockedByUuid
  // filled in, so a caller has to check the result before treating the subtree as archived.
  return send<TaskArchiveResult>(ctx, "ArchiveSubtree", json{{"task_uuid", taskUuid}},
                                 [](const json& d) -> Result<TaskArchiveResult> { return parseArchiveResult(d); })
      .map([ctx, taskUuid](const TaskArchiveResult& r) {
        AppLogger::fromContext(ctx).info(fmt::format("[Archive] archiveSubtree task={} affected={} blocked={} by={}",
                                                     taskUuid, r.affectedCount, r.blocked, r.blockedByUuid));
        return Result<TaskArchiveResult>(r);
      });
}

Future<TaskArchiveResult> BatchFacade::unarchiveSubtree(const TraceContext& ctx, const std::string& taskUuid) {
  return send<TaskArchiveResult>(ctx, "UnarchiveSubtree", json{{"task_uuid", taskUuid}},
                                 [](const json& d) -> Result<TaskArchiveResult> { return parseArchiveResult(d); })
      .map([ctx, taskUuid](const TaskArchiveResult& r) {
        // The result has the same type as in archiveSubtree, but only the affected count is logged
        // here.
        AppLogger::fromContext(ctx).info(
            fmt::format("[Archive] unarchiveSubtree task={} affected={}", taskUuid, r.affectedCount));
        return Result<TaskArchiveResult>(r);
      });
}

Future<TaskArchiveContext> BatchFacade::getArchiveContext(const TraceContext& ctx, const std::string& taskUuid) {
  return send<TaskArchiveContext>(ctx, "GetArchiveContext", json{{"task_uuid", taskUuid}},
                                  [](const json& d) -> Result<TaskArchiveContext> { return parseArchiveContext(d); })
      .map([ctx, taskUuid](const TaskArchiveContext& c) {
        // The chain is logged by its length only; the full chain goes to the caller in the result.
        AppLogger::fromContext(ctx).info(fmt::format("[Archive] getArchiveContext task={} self={} chain={} blockedBy={}",
                                                     taskUuid, c.selfArchived, c.chain.size(), c.blockedByUuid));
        return Result<TaskArchiveContext>(c);
      });
}

Future<std::int64_t> BatchFacade::recomputeArchiveStates(const TraceContext& ctx) {
  // The parameters are an empty object, so no task is named, and the answer is the number of
  // updated rows instead of the rows themselves.
  return send<std::int64_t>(ctx, "RecomputeArchiveStates", json::object(),
                            [](const json& d) -> Result<std::int64_t> { return parseRecomputeUpdated(d); })
      .map([ctx](const std::int64_t& n) {
        AppLogger::fromContext(ctx).info(fmt::format("[Archive] recomputeArchiveStates updated={}", n));
        return Result<std::int64_t>(n);
      });
}

}  // namespace vostrel::app
