/*
 * Declares the typed front of the core for history-like data, with results delivered as futures.
 * The facade holds nothing but a reference to the CoreService, so calls share no state here and
 * their order matters only to the core. Failures arrive through the same future as the value.
 */
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core_bridge/core_service.h"
#include "app/models/history.h"

namespace vostrel::app {

// Result of a zip export. It is filled by position from the reply, so reordering or inserting
// fields means changing the parser in exportTasksToZip as well.
struct TaskExportZip {
  std::string filePath;
  std::string fileName;
  std::optional<std::int64_t> exported;  // none when the core did not say
  std::int64_t skipped = 0;
};

// Comments, change logs, drafts, search history and exports.
class HistoryFacade {
 public:
  // Stores the reference without taking ownership; the CoreService must outlive this facade.
  explicit HistoryFacade(CoreService& core) : core_(core) {}

  Future<TaskComment> addTaskComment(const TraceContext& ctx, const std::string& taskUuid, const std::string& content);
  Future<std::vector<TaskComment>> getEntityComments(const TraceContext& ctx, const std::string& entityType,
                                                     const std::string& entityUuid);
  Future<TaskComment> addEntityComment(const TraceContext& ctx, const std::string& entityType,
                                       const std::string& entityUuid, const std::string& content);
  Future<TaskComment> editEntityComment(const TraceContext& ctx, const std::string& commentId,
                                        const std::string& content);
  Future<Unit> deleteEntityComment(const TraceContext& ctx, const std::string& commentId);

  // Sends all changes in one request; `op` is recorded as the operator.
  Future<Unit> addTaskChangeLog(const TraceContext& ctx, const std::vector<FieldChange>& changes,
                                const std::string& op, const std::string& taskUuid);
  // The list is shared rather than copied, which matters because entries can hold long texts.
  Future<SharedChangeLogs> getEntityChangeLogs(const TraceContext& ctx, const std::string& entityType,
                                               const std::string& entityUuid);

  // Encodes its request from text that is already a std::string and answers only success or
  // failure; upsertDraftText also gives back the text.
  Future<Unit> upsertDraft(const TraceContext& ctx, const std::string& taskUuid, const std::string& description);
  // The same, with the text encoded and its request written on the core's worker in the call's
  // turn, never on the interface thread; answers the text as stored, encoded.
  Future<std::shared_ptr<std::string>> upsertDraftText(const TraceContext& ctx, const std::string& taskUuid,
                                                       QString description);
  // None when the task has no draft.
  Future<std::optional<TaskDraft>> getDraft(const TraceContext& ctx, const std::string& taskUuid);
  Future<Unit> deleteDraft(const TraceContext& ctx, const std::string& taskUuid);

  Future<std::vector<std::string>> getSearchHistory();
  // Saving and deleting answer with a list of queries, as getSearchHistory does.
  Future<std::vector<std::string>> saveSearchHistory(const std::string& query);
  Future<std::vector<std::string>> deleteSearchHistory(const std::string& query);
  Future<Unit> clearSearchHistory();

  Future<TaskExportZip> exportTasksToZip(bool deepRefs, const std::string& outputDir,
                                         const std::vector<std::string>& taskUuids);
  // Answers the JSON text itself, where exportTasksToZip answers the path and name of a file.
  Future<std::string> exportTaskAsSingleLineJSON(const std::string& taskUuid, bool deepRefs);
  // reportType: "completed_leaf" or "planned_leaf".
  Future<std::map<std::string, std::string>> exportReportTasks(const QDateTime& dateFrom, const QDateTime& dateTo,
                                                               const std::string& outputDir,
                                                               const std::string& reportType);

 private:
  CoreService& core_;
};

}  // namespace vostrel::app
