/*
 * Decodes the assistant's JSON into records and encodes those that have a toJson. Larger records
 * decode their nested ones through the nested type's fromJson, with shared helpers for times and
 * task details. Decoding takes plain json while encoding gives ordered_json, whose keys stay in
 * the order they were written. Free-form objects such as action params and message metadata are
 * held as JSON text and parsed again on the way out.
 */
#include "app/models/assistant.h"

#include <cmath>

#include "app/models/history.h"
#include "app/models/json_reader.h"
#include "app/support/json_dates.h"

namespace vostrel::app {
namespace {

using ojson = nlohmann::ordered_json;

QDateTime unixTime(double value) {
  // Rounds to the nearest whole number, halves away from zero: 1700.5 becomes 1701.
  return dateTimeOf(static_cast<std::int64_t>(std::llround(value)));
}

// Message times: numbers and numeric texts are Unix times, other texts ISO; anything else is now.
QDateTime messageTime(const json& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end()) return appNow();
  // Integers are tested first because is_number is true for them as well, and a detour through
  // double would lose digits above 2^53.
  if (it->is_number_integer()) return dateTimeOf(it->get<std::int64_t>());
  if (it->is_number()) return unixTime(it->get<double>());
  if (it->is_string()) {
    QString text = QString::fromStdString(it->get<std::string>()).trimmed();
    bool ok = false;
    qlonglong n = text.toLongLong(&ok);
    if (ok) return dateTimeOf(n);
    double d = text.toDouble(&ok);
    // Reached by texts such as "1700.4", which fail as a whole number. Qt also reads "inf" and
    // "nan" as doubles; the finite check keeps them away from the rounding, and they go on to the
    // ISO parser.
    if (ok && std::isfinite(d)) return unixTime(d);
    if (auto iso = parseIsoDateTime(text.toStdString())) return *iso;
  }
  return appNow();
}

// Session times: a text must be an ISO date-time.
QDateTime sessionTime(const json& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end()) return appNow();
  if (it->is_number_integer()) return dateTimeOf(it->get<std::int64_t>());
  if (it->is_number()) return unixTime(it->get<double>());
  if (it->is_string()) {
    auto iso = parseIsoDateTime(it->get<std::string>());
    // Stricter than messageTime: a numeric text is not tried as a Unix time, and a text that does
    // not parse ends the decoding of the session. A missing key, null or another type still gives
    // the current time.
    if (!iso) throw JsonDecodeError(std::string("ChatSession.") + key + ": invalid date " + it->get<std::string>());
    return *iso;
  }
  return appNow();
}

std::optional<QDateTime> responseTime(const JsonReader& r, const char* key) {
  // Here a missing time stays unset instead of becoming now, so a caller can tell that none was
  // sent.
  if (r.missing(key)) return std::nullopt;
  return dateTimeOf(r.integer(key));
}

ojson taskList(const std::vector<Task>& tasks) {
  ojson out = ojson::array();
  for (const auto& t : tasks) out.push_back(t.toJson());
  return out;
}

template <class T>
ojson encodeAll(const std::vector<T>& items) {
  // Starts as an array because a default ojson is null: an empty vector must come out as [].
  ojson out = ojson::array();
  for (const auto& i : items) out.push_back(i.toJson());
  return out;
}

std::optional<TaskDetail> detailOf(const JsonReader& r) {
  if (const json* d = r.objectOrNull("detail")) return TaskDetail::fromJson(*d);
  return std::nullopt;
}

}  // namespace

TaskDetail TaskDetail::fromJson(const json& map) {
  JsonReader r(map, "TaskDetail");
  TaskDetail d;
  if (const json* t = r.objectOrNull("task")) d.task = Task::fromJson(*t);
  // Comments and changelogs are read after this, but their results are dropped. A detail that is
  // decoded and encoded again carries just its task and children.
  d.children = r.objects<Task>("children");
  (void)r.objects<TaskComment>("comments");
  (void)r.objects<TaskChangeLog>("changelogs");
  return d;
}

ojson TaskDetail::toJson() const {
  ojson j;
  if (task) j["task"] = task->toJson();
  j["children"] = taskList(children);
  return j;
}

ojson ChatAction::params() const {
  // Empty text, as in a default-made action, is not valid JSON and would make parse throw, so it
  // stands for an empty object.
  return paramsText.empty() ? ojson::object() : ojson::parse(paramsText);
}

ChatAction ChatAction::fromJson(const json& map) {
  JsonReader r(map, "ChatAction");
  ChatAction a;
  a.type = r.requiredText("type");
  a.description = r.requiredText("description");
  const json* p = r.objectOrNull("params");
  // The source is plain json, which sorts its keys, so the text and whatever params() gives back
  // have them in sorted order, not in the order received.
  a.paramsText = p ? p->dump() : "{}";
  a.confirmed = r.boolean("confirmed");
  auto it = map.find("executed_at");
  // Zero, a negative number, a non-integer or no value all mean not executed; 0 is not turned into
  // a date.
  if (it != map.end() && it->is_number_integer() && it->get<std::int64_t>() > 0) {
    a.executedAt = dateTimeOf(it->get<std::int64_t>());
  }
  return a;
}

ojson ChatAction::toJson() const {
  // Each inner pair begins with a text, which makes the library build an object from the list and
  // not an array.
  ojson j{{"type", type}, {"description", description}, {"params", params()}, {"confirmed", confirmed}};
  if (executedAt) j["executed_at"] = unixOf(*executedAt);
  return j;
}

ChatMessage ChatMessage::fromJson(const json& map) {
  JsonReader r(map, "ChatMessage");
  ChatMessage m;
  m.id = r.requiredText("id");
  m.role = r.requiredText("role");
  m.content = r.requiredText("content");
  m.aiAnalysis = r.textOrNull("ai_analysis");
  m.segments = r.objects<Segment>("segments");
  m.taskRefs = r.texts("task_refs");
  m.actions = r.objects<ChatAction>("actions");
  m.searchResults = r.objects<Task>("search_results");
  m.detail = detailOf(r);
  m.createdAt = messageTime(map, "created_at");
  if (const json* meta = r.objectOrNull("metadata")) m.metadataText = meta->dump();
  m.sessionId = r.numberOrNull("session_id");
  m.stepNumber = r.numberOrNull("step_number");
  m.totalSteps = r.numberOrNull("total_steps");
  m.isMultiStep = r.boolean("is_multi_step");
  m.source = r.text("source");
  m.searchEmptySuggestCreate = r.boolean("search_empty_suggest_create");
  return m;
}

ojson ChatMessage::toJson() const {
  // Both overloads share one encoder, so a new field has to be added only there.
  return toJson(content);
}

ojson ChatMessage::toJson(const std::string& contentAs) const {
  ojson j{{"id", id},
          {"role", role},
          {"content", contentAs},
          {"segments", encodeAll(segments)},
          {"task_refs", taskRefs},
          {"actions", encodeAll(actions)},
          {"search_results", taskList(searchResults)},
          {"created_at", unixOf(createdAt)},
          {"is_multi_step", isMultiStep}};
  // From here on, unset fields are left out rather than written as null, and fromJson finds them
  // absent and unset again.
  if (aiAnalysis) j["ai_analysis"] = *aiAnalysis;
  // Parsed so that the metadata is nested as an object, not as a quoted string; text that is not
  // JSON throws here.
  if (metadataText) j["metadata"] = ojson::parse(*metadataText);
  if (sessionId) j["session_id"] = *sessionId;
  if (stepNumber) j["step_number"] = *stepNumber;
  if (totalSteps) j["total_steps"] = *totalSteps;
  if (detail) j["detail"] = detail->toJson();
  if (!source.empty()) j["source"] = source;
  if (searchEmptySuggestCreate) j["search_empty_suggest_create"] = true;
  return j;
}

ChatResponse ChatResponse::offlineFallback() {
  ChatResponse r;
  // The other members keep their defaults: `done` is true, and the message ids and times are
  // unset.
  r.message = "网络不稳定，请稍后重试";
  return r;
}

ChatResponse ChatResponse::fromJson(const json& map) {
  JsonReader r(map, "ChatResponse");
  (void)r.textOrNull("ai_analysis");
  (void)r.textOrNull("intent_hint");
  (void)r.booleanOrNull("is_parent_child");
  ChatResponse c;
  c.message = r.requiredText("message");
  c.segments = r.objects<Segment>("segments");
  c.actions = r.objects<ChatAction>("actions");
  c.taskRefs = r.texts("task_refs");
  c.searchResults = r.objects<Task>("search_results");
  c.detail = detailOf(r);
  // An answer without the field counts as finished.
  c.done = r.boolean("done", true);
  c.userMessageId = r.textOrNull("user_message_id");
  c.aiMessageId = r.textOrNull("ai_message_id");
  c.userMessageCreatedAt = responseTime(r, "user_message_created_at");
  c.aiMessageCreatedAt = responseTime(r, "ai_message_created_at");
  c.searchEmptySuggestCreate = r.boolean("search_empty_suggest_create");
  return c;
}

ChatExecuteResult ChatExecuteResult::fromJson(const json& map) {
  JsonReader r(map, "ChatExecuteResult");
  const json* action = r.objectOrNull("action");
  // An action is required, unlike the task and the move result. The dereference below relies on
  // fail not returning.
  if (!action) r.fail("action", "Map");
  ChatExecuteResult out;
  out.action = ChatAction::fromJson(*action);
  if (const json* t = r.objectOrNull("task")) out.task = Task::fromJson(*t);
  if (const json* m = r.objectOrNull("move_result")) out.moveResult = MoveResult::fromJson(*m);
  out.success = r.boolean("success");
  out.error = r.textOrNull("error");
  return out;
}

ChatExecuteResponse ChatExecuteResponse::fromJson(const json& map) {
  JsonReader r(map, "ChatExecuteResponse");
  ChatExecuteResponse out;
  out.results = r.objects<ChatExecuteResult>("results");
  if (const json* m = r.objectOrNull("receipt_message")) out.receiptMessage = ChatMessage::fromJson(*m);
  out.taskCards = r.objects<ChatMessage>("task_cards");
  return out;
}

ShareCard ShareCard::fromJson(const json& map) {
  JsonReader r(map, "ShareCard");
  return ShareCard{r.text("text"), r.text("status", "pending")};
}

ojson ShareCard::toJson() const {
  return ojson{{"text", text}, {"status", status}};
}

ChatSession ChatSession::fromJson(const json& map) {
  JsonReader r(map, "ChatSession");
  ChatSession s;
  s.id = r.integer("id");
  s.uuid = r.requiredText("uuid");
  s.title = r.text("title", "新会话");
  if (const json* card = r.objectOrNull("share_card")) s.shareCard = ShareCard::fromJson(*card);
  s.createdAt = sessionTime(map, "created_at");
  s.updatedAt = sessionTime(map, "updated_at");
  return s;
}

ojson ChatSession::toJson() const {
  ojson j{{"id", id}, {"uuid", uuid}, {"title", title}};
  if (shareCard) j["share_card"] = shareCard->toJson();
  j["created_at"] = unixOf(createdAt);
  j["updated_at"] = unixOf(updatedAt);
  return j;
}

SessionPage SessionPage::fromJson(const json& map) {
  JsonReader r(map, "SessionPage");
  return SessionPage{r.objects<ChatSession>("sessions"), r.boolean("has_more")};
}

std::map<std::string, std::string> AIConfig::modelMap() const {
  std::map<std::string, std::string> out;
  // With exceptions off, invalid text gives a discarded value, which is no object, so it ends in
  // the empty map just as a bare model name does.
  json parsed = json::parse(model, nullptr, false);
  if (!parsed.is_object()) return out;
  // Values that are not texts are kept as their JSON: {"chat":"m1","n":2} gives "m1" for chat and
  // "2" for n.
  for (const auto& [k, v] : parsed.items()) out[k] = v.is_string() ? v.get<std::string>() : v.dump();
  return out;
}

AIConfig AIConfig::fromJson(const json& map) {
  JsonReader r(map, "AIConfig");
  return AIConfig{r.text("provider", "deepseek"), r.text("api_key"), r.text("model")};
}

ojson AIConfig::toJson() const {
  return ojson{{"provider", provider}, {"api_key", apiKey}, {"model", model}};
}

std::string DeepSeekBalance::displayAmount() const {
  // Any currency other than "USD" gets the yen sign; the amount is joined on as received, so "USD"
  // with "3.50" shows "$3.50".
  return (currency == "USD" ? "$" : "¥") + totalBalance;
}

DeepSeekBalance DeepSeekBalance::fromJson(const json& map) {
  JsonReader r(map, "DeepSeekBalance");
  DeepSeekBalance b;
  // Only the first entry counts, even when several currencies are listed. Without one the balance
  // stays "0.00" in CNY.
  if (const json* infos = r.listOrNull("balance_infos"); infos && !infos->empty()) {
    JsonReader first(requireObject(infos->front(), "balance_infos"), "DeepSeekBalance.balance_infos");
    b.totalBalance = first.text("total_balance", "0.00");
    b.currency = first.text("currency", "CNY");
  }
  b.isAvailable = r.boolean("is_available");
  // Stamped with the time of decoding. An "updated_at" in the map is not read, so decoding what
  // toJson wrote gives a new time.
  b.updatedAt = unixOf(appNow());
  return b;
}

ojson DeepSeekBalance::toJson() const {
  return ojson{{"total_balance", totalBalance}, {"currency", currency}, {"is_available", isAvailable},
               {"updated_at", updatedAt}};
}

GeneratedBranchName GeneratedBranchName::fromJson(const json& map) {
  JsonReader r(map, "GeneratedBranchName");
  return GeneratedBranchName{r.requiredText("branch"), r.text("model", "deepseek-flash")};
}

}  // namespace vostrel::app
