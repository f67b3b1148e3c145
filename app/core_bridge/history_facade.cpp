/*
 * Turns typed requests about comments, change logs, drafts, search history and exports into core
 * RPCs. Each method names a core module and method, packs its arguments into a JSON object and
 * hands over a parser that makes the typed result from the reply. Methods that take a TraceContext
 * pass on the caller's; the search history and export methods create a new one for each call. The
 * parsers capture no facade pointer, so they depend only on what they carry themselves.
 */
#include "app/core_bridge/history_facade.h"

#include "app/core_bridge/reply_parsers.h"
#include "app/support/freed_off_thread.h"
#include "app/support/json_dates.h"

namespace vostrel::app {
namespace {

// Builds a parser for replies that are a plain list of texts. The lambda keeps only the pointer
// `what` and runs when the reply arrives, so the label must live that long; the callers here pass
// string literals.
Parser<std::vector<std::string>> historyList(const char* what) {
  return [what](const json& data) -> Result<std::vector<std::string>> {
    return textList(requireList(data, what), what);
  };
}

}  // namespace

// Goes through the Task module and names only the task, while addEntityComment uses the Comment
// module and needs an entity type as well. Both decode the reply into the same TaskComment type.
Future<TaskComment> HistoryFacade::addTaskComment(const TraceContext& ctx, const std::string& taskUuid,
                                                  const std::string& content) {
  return core_.rpcAPI<TaskComment>(ctx, "Task", "AddComment", json{{"task_uuid", taskUuid}, {"content", content}},
                                   objectReply<TaskComment>("TaskComment"));
}

Future<std::vector<TaskComment>> HistoryFacade::getEntityComments(const TraceContext& ctx, const std::string& entityType,
                                                                  const std::string& entityUuid) {
  return core_.rpcAPI<std::vector<TaskComment>>(ctx, "Comment", "List",
                                                json{{"entity_type", entityType}, {"entity_uuid", entityUuid}},
                                                listReply<TaskComment>("Comment.List"));
}

Future<TaskComment> HistoryFacade::addEntityComment(const TraceContext& ctx, const std::string& entityType,
                                                    const std::string& entityUuid, const std::string& content) {
  return core_.rpcAPI<TaskComment>(
      ctx, "Comment", "Add", json{{"entity_type", entityType}, {"entity_uuid", entityUuid}, {"content", content}},
      objectReply<TaskComment>("TaskComment"));
}

// The comment id alone selects the comment, without its entity. The reply is decoded as a full
// TaskComment, so the caller gets the comment as the core returned it.
Future<TaskComment> HistoryFacade::editEntityComment(const TraceContext& ctx, const std::string& commentId,
                                                     const std::string& content) {
  return core_.rpcAPI<TaskComment>(ctx, "Comment", "Edit", json{{"id", commentId}, {"content", content}},
                                   objectReply<TaskComment>("TaskComment"));
}

Future<Unit> HistoryFacade::deleteEntityComment(const TraceContext& ctx, const std::string& commentId) {
  return core_.rpcAPI<Unit>(ctx, "Comment", "Delete", json{{"id", commentId}}, ignoreReply());
}

Future<Unit> HistoryFacade::addTaskChangeLog(const TraceContext& ctx, const std::vector<FieldChange>& changes,
                                             const std::string& op, const std::string& taskUuid) {
  // Starting from an explicit array makes an empty `changes` go out as [] rather than null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& c : changes) list.push_back(c.toJson());
  // The source is fixed to "app" for each entry sent from here; `op` travels under the key
  // "operator".
  nlohmann::ordered_json p{{"task_uuid", taskUuid}, {"changes", std::move(list)}, {"source", "app"}, {"operator", op}};
  return core_.rpcAPI<Unit>(ctx, "Task", "AddChangeLog", json(p), ignoreReply());
}

Future<SharedChangeLogs> HistoryFacade::getEntityChangeLogs(const TraceContext& ctx, const std::string& entityType,
                                                            const std::string& entityUuid) {
  // Decoded off the interface thread: an entry of a long description carries its text twice.
  return core_.rpcAPIOffThread<SharedChangeLogs>(
      ctx, "ChangeLog", "List", json{{"entity_type", entityType}, {"entity_uuid", entityUuid}, {"limit", 0}},
      [](const json& data) -> Result<SharedChangeLogs> {
        // Reuses the ordinary list parser by building it and calling it at once, because the
        // result still needs wrapping before it is returned.
        auto logs = listReply<TaskChangeLog>("ChangeLog.List")(data);
        // The parser's own error is passed on unchanged; only a parsed list reaches the wrapping
        // step, and it is moved there to avoid copying long texts.
        if (!logs) return std::unexpected(std::move(logs.error()));
        return sharedFreedOffThread(std::move(*logs));
      },
      CoreService::Lane::quick);
}

// The draft calls spell their key "taskUUID", unlike the "task_uuid" of the comment and change log
// calls. The spelling is part of the request, so the two must not be unified on this side alone.
Future<Unit> HistoryFacade::upsertDraft(const TraceContext& ctx, const std::string& taskUuid,
                                        const std::string& description) {
  return core_.rpcAPI<Unit>(ctx, "TaskDraft", "Upsert", json{{"taskUUID", taskUuid}, {"description", description}},
                            ignoreReply());
}

Future<std::shared_ptr<std::string>> HistoryFacade::upsertDraftText(const TraceContext& ctx,
                                                                    const std::string& taskUuid, QString description) {
  // Written on the worker before its request goes out, read here only once the answer is in.
  auto stored = std::make_shared<std::string>();
  // Two lambdas share `stored`: the first fills it while building the request, the second returns
  // it once the reply is accepted. The shared pointer keeps the text alive between them, and the
  // reply's content is not looked at.
  return core_.rpcAPIPrepared<std::shared_ptr<std::string>>(
      ctx, "TaskDraft", "Upsert",
      [taskUuid, description = std::move(description), stored] {
        *stored = description.toStdString();
        // The JSON value takes its own copy of the text, so `stored` stays intact for the caller.
        return json{{"taskUUID", taskUuid}, {"description", *stored}};
      },
      [stored](const json&) -> Result<std::shared_ptr<std::string>> { return stored; });
}

Future<std::optional<TaskDraft>> HistoryFacade::getDraft(const TraceContext& ctx, const std::string& taskUuid) {
  return core_.rpcAPI<std::optional<TaskDraft>>(ctx, "TaskDraft", "Get", json{{"taskUUID", taskUuid}},
                                                [](const json& data) -> Result<std::optional<TaskDraft>> {
                                                  // Null is the core's answer for a task without a
                                                  // draft and counts as success with an empty
                                                  // optional. It has to be tested before
                                                  // requireObject, which expects an object.
                                                  if (data.is_null()) return std::nullopt;
                                                  return TaskDraft::fromJson(requireObject(data, "TaskDraft"));
                                                });
}

Future<Unit> HistoryFacade::deleteDraft(const TraceContext& ctx, const std::string& taskUuid) {
  return core_.rpcAPI<Unit>(ctx, "TaskDraft", "Delete", json{{"taskUUID", taskUuid}}, ignoreReply());
}

// Reading, saving and deleting history all answer with a list of texts, so a caller can show the
// result of a change without a second request.
Future<std::vector<std::string>> HistoryFacade::getSearchHistory() {
  return core_.rpcAPI<std::vector<std::string>>(TraceContext::create(), "SearchHistory", "Get", json::object(),
                                                historyList("SearchHistory.Get"));
}

Future<std::vector<std::string>> HistoryFacade::saveSearchHistory(const std::string& query) {
  return core_.rpcAPI<std::vector<std::string>>(TraceContext::create(), "SearchHistory", "Save",
                                                json{{"query", query}}, historyList("SearchHistory.Save"));
}

Future<std::vector<std::string>> HistoryFacade::deleteSearchHistory(const std::string& query) {
  return core_.rpcAPI<std::vector<std::string>>(TraceContext::create(), "SearchHistory", "Delete",
                                                json{{"query", query}}, historyList("SearchHistory.Delete"));
}

// Unlike the other history calls this one yields no list, only the outcome of the call.
Future<Unit> HistoryFacade::clearSearchHistory() {
  return core_.rpcAPI<Unit>(TraceContext::create(), "SearchHistory", "Clear", json::object(), ignoreReply());
}

Future<TaskExportZip> HistoryFacade::exportTasksToZip(bool deepRefs, const std::string& outputDir,
                                                      const std::vector<std::string>& taskUuids) {
  return core_.rpcAPI<TaskExportZip>(
      TraceContext::create(), "Export", "TaskExportZip",
      json{{"uuids", taskUuids}, {"output_dir", outputDir}, {"deep_refs", deepRefs}},
      [](const json& data) -> Result<TaskExportZip> {
        JsonReader r(data, "Export.TaskExportZip");
        // The values are matched to the fields of TaskExportZip by position, so this order must
        // follow the struct's declaration. A missing "exported" can stay empty, while "skipped" is
        // read as a plain number.
        return TaskExportZip{r.requiredText("file_path"), r.requiredText("file_name"), r.numberOrNull("exported"),
                             r.number("skipped")};
      });
}

Future<std::string> HistoryFacade::exportTaskAsSingleLineJSON(const std::string& taskUuid, bool deepRefs) {
  return core_.rpcAPI<std::string>(TraceContext::create(), "Export", "TaskExportSingleLineJSON",
                                   json{{"uuid", taskUuid}, {"deep_refs", deepRefs}},
                                   [](const json& data) -> Result<std::string> {
                                     // The reply wraps the export in an object: from {"json":
                                     // "[1,2]"} the caller gets the text [1,2], which is not
                                     // parsed any further here.
                                     return JsonReader(data, "Export.TaskExportSingleLineJSON").requiredText("json");
                                   });
}

Future<std::map<std::string, std::string>> HistoryFacade::exportReportTasks(const QDateTime& dateFrom,
                                                                            const QDateTime& dateTo,
                                                                            const std::string& outputDir,
                                                                            const std::string& reportType) {
  // Both dates are converted by unixOf before sending, so the core receives them as separate range
  // ends and not as QDateTime text.
  json p{{"date_from", unixOf(dateFrom)}, {"date_to", unixOf(dateTo)}, {"report_type", reportType},
         {"output_dir", outputDir}};
  return core_.rpcAPI<std::map<std::string, std::string>>(
      TraceContext::create(), "Export", "ExportReportTasks", std::move(p),
      [](const json& data) -> Result<std::map<std::string, std::string>> {
        // These two reads only check that the path and the name are present as text; their values
        // are picked up again by the loop below.
        JsonReader r(data, "Export.ExportReportTasks");
        (void)r.requiredText("file_path");
        (void)r.requiredText("file_name");
        std::map<std::string, std::string> out;
        // Copies every entry of the reply, not just the two checked above: file_path, file_name
        // and one further key give a map of three. The key is added to the label so that an error
        // can point at the value concerned.
        for (const auto& [k, v] : data.items()) out[k] = textValue(v, "Export.ExportReportTasks." + k);
        return out;
      });
}

}  // namespace vostrel::app
