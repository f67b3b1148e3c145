/*
 * Sends navigation log entries to the core and queries its navigation, RPC, upload, AI request and
 * balance logs. Queries build JSON parameters, go out through rpcAPI, rpcLogAPI or aiAPI, and
 * decode the reply with a parser chosen at the call. Paged queries share LogQuery but use one of
 * two key sets for the cursor. Navigation entries take another path: they are sent as raw
 * envelopes and no result is handed back.
 */
#include "app/core_bridge/log_facade.h"

#include "app/core_bridge/reply_parsers.h"

namespace vostrel::app {
namespace {

// Builds the parser for one page of rows. The key that holds the rows differs by endpoint ("logs",
// "items" or "snapshots"), so it must match the method being called. Both pointers are kept until
// the reply arrives and therefore have to be long-lived, as the literals used here are.
template <class Row>
Parser<LogPage<Row>> pageReply(const char* listKey, const char* what) {
  return [listKey, what](const json& data) -> Result<LogPage<Row>> { return parseLogPage<Row>(data, listKey, what); };
}

// Takes the exported text out of the reply's "json" field and returns it unparsed.
Parser<std::string> exportedJson(const char* what) {
  return [what](const json& data) -> Result<std::string> { return JsonReader(data, what).requiredText("json"); };
}

// Used for the navigation and upload logs. The cursor's time goes out as cursor_created_at here
// but as before_ts in beforeParams, so swapping the two helpers would send keys meant for other
// endpoints.
json cursorParams(const LogQuery& q) {
  return json{{"since", q.since},
              {"until", q.until},
              {"limit", q.limit},
              {"cursor_created_at", q.cursor.createdAt},
              {"cursor_id", q.cursor.id}};
}

// Used for the RPC, AI request and balance snapshot logs. The range and limit keys are the same as
// in cursorParams; only the two cursor keys differ.
json beforeParams(const LogQuery& q) {
  return json{{"since", q.since},
              {"until", q.until},
              {"limit", q.limit},
              {"before_ts", q.cursor.createdAt},
              {"before_id", q.cursor.id}};
}

}  // namespace

void LogFacade::logNavigation(const std::string& action, const std::string& eventType,
                              const std::optional<nlohmann::ordered_json>& extra,
                              const std::string& pageName, const std::string& route) {
  // The envelope has no module yet, because navLogCall sets it. `extra` is sent as JSON text
  // inside a string, not as a nested object: {"tab":1} becomes the string "{\"tab\":1}", and an
  // absent value becomes an empty string.
  json envelope{{"_trace_id", TraceContext::create().requestId()},
                {"method", "Log"},
                {"params",
                 {{"event_type", eventType},
                  {"route", route},
                  {"page_name", pageName},
                  {"action", action},
                  {"extra", extra ? extra->dump() : std::string()}}}};
  navLogCall(envelope.dump());
}

void LogFacade::navLogCall(const std::string& envelope) {
  // With exceptions switched off, malformed text gives a discarded value. That is not an object,
  // so the next line drops it quietly and a bad log entry cannot disturb navigation.
  json env = json::parse(envelope, nullptr, false);
  if (!env.is_object()) return;
  // Overwrites any module named in the envelope, so this path can reach only NavLog.
  env["module"] = "NavLog";
  core_.rpcCallRaw(env.dump());
}

Future<NavLogPage> LogFacade::getRecentNavLogs(const LogQuery& q) {
  return core_.rpcAPI<NavLogPage>(TraceContext::create(), "NavLog", "GetRecent", cursorParams(q),
                                  pageReply<NavLogEntry>("logs", "NavLogPage"));
}

Future<NavLogStats> LogFacade::getNavLogStats(std::int64_t since, std::int64_t until) {
  // Asks for the top 30 entries; the number is fixed here and callers cannot change it.
  return core_.rpcAPI<NavLogStats>(TraceContext::create(), "NavLog", "GetStats",
                                   json{{"since", since}, {"until", until}, {"top_n", 30}},
                                   objectReply<NavLogStats>("NavLogStats"));
}

Future<std::string> LogFacade::exportNavLogEntry(const std::string& uuid) {
  return core_.rpcAPI<std::string>(TraceContext::create(), "NavLog", "ExportEntry", json{{"uuid", uuid}},
                                   exportedJson("NavLog.ExportEntry"));
}

// The module name is not passed here, as rpcLogAPI takes only the method, parameters and parser.
Future<RpcLogPage> LogFacade::listRpcLogs(const TraceContext& ctx, const LogQuery& q) {
  return rpcLogAPI<RpcLogPage>(ctx, "Recent", beforeParams(q), pageReply<RpcLogEntry>("logs", "RpcLogPage"));
}

Future<std::vector<RpcFunctionCount>> LogFacade::listRpcLogTop(const TraceContext& ctx, std::int64_t since,
                                                               StatsSort sort, std::int64_t until) {
  return rpcLogAPI<std::vector<RpcFunctionCount>>(
      ctx, "Top", json{{"since", since}, {"until", until}, {"limit", 30}, {"sort", sort.wire()}},
      listReply<RpcFunctionCount>("RpcLogTopResult"));
}

Future<RpcLatencySeries> LogFacade::listRpcLatencySeries(const TraceContext& ctx, const std::string& method,
                                                         const std::string& module, std::int64_t since,
                                                         std::int64_t until) {
  return rpcLogAPI<RpcLatencySeries>(
      ctx, "LatencySeries", json{{"module", module}, {"method", method}, {"since", since}, {"until", until}},
      objectReply<RpcLatencySeries>("RpcLatencySeries"));
}

Future<std::int64_t> LogFacade::clearRpcLogs(const TraceContext& ctx, std::int64_t since) {
  // The result is the count from the reply's "deleted" field, so a caller can tell how many
  // entries went.
  return rpcLogAPI<std::int64_t>(ctx, "Clear", json{{"since", since}}, [](const json& data) -> Result<std::int64_t> {
    return JsonReader(data, "RpcLog.Clear").number("deleted");
  });
}

Future<std::string> LogFacade::exportRpcLogEntry(const std::string& uuid) {
  return rpcLogAPI<std::string>(TraceContext::create(), "ExportEntry", json{{"uuid", uuid}},
                                exportedJson("RpcLog.ExportEntry"));
}

// Lives in the COS module and keeps its rows under "items", unlike the log pages that use "logs".
Future<CosUploadLogPage> LogFacade::listCosUploadLogs(const LogQuery& q) {
  return core_.rpcAPI<CosUploadLogPage>(TraceContext::create(), "COS", "ListUploadLogs", cursorParams(q),
                                        pageReply<CosUploadLog>("items", "CosUploadLogPage"));
}

Future<CosUploadStats> LogFacade::getCosUploadStats(std::int64_t bucketMs, std::int64_t since, std::int64_t until) {
  // bucketMs is the first argument but goes out as "bucket_ms"; all three arguments are plain
  // 64-bit integers, so the compiler will not notice if a caller mixes up their order.
  return core_.rpcAPI<CosUploadStats>(TraceContext::create(), "COS", "GetUploadStats",
                                      json{{"since", since}, {"until", until}, {"bucket_ms", bucketMs}},
                                      objectReply<CosUploadStats>("CosUploadStats"));
}

Future<AIRequestLogPage> LogFacade::listAIRequestLogs(const TraceContext& ctx, const LogQuery& q) {
  return core_.aiAPI<AIRequestLogPage>(ctx, "ListAIRequestLogs", beforeParams(q),
                                       pageReply<AIRequestLog>("logs", "AIRequestLogPage"));
}

Future<std::vector<AISceneStat>> LogFacade::listAISceneTop(const TraceContext& ctx, std::int64_t since, StatsSort sort,
                                                           std::int64_t until) {
  // Same request shape as listRpcLogTop, with the same fixed limit of 30, but sent through aiAPI.
  return core_.aiAPI<std::vector<AISceneStat>>(
      ctx, "ListSceneTop", json{{"since", since}, {"until", until}, {"limit", 30}, {"sort", sort.wire()}},
      listReply<AISceneStat>("AISceneTopResult"));
}

Future<BalanceSnapshotPage> LogFacade::listBalanceSnapshots(const TraceContext& ctx, const LogQuery& q) {
  return core_.aiAPI<BalanceSnapshotPage>(ctx, "ListBalanceSnapshots", beforeParams(q),
                                          pageReply<BalanceSnapshot>("snapshots", "BalanceSnapshotPage"));
}

// Takes only a time range, with no limit or cursor, and decodes the whole reply as one object;
// listBalanceSnapshots is the paged counterpart.
Future<BalanceTrendPage> LogFacade::listBalanceSnapshotsByRange(const TraceContext& ctx, std::int64_t since,
                                                                std::int64_t until) {
  return core_.aiAPI<BalanceTrendPage>(ctx, "ListBalanceSnapshotsByRange", json{{"since", since}, {"until", until}},
                                       objectReply<BalanceTrendPage>("BalanceTrendPage"));
}

}  // namespace vostrel::app
