/*
 * Decodes comments, change-log entries and drafts, writes comments and field changes back as JSON,
 * and renders a change-log entry as plain text for copying. Scalar fields go through JsonReader,
 * so a wrong type throws and the whole record is lost, while the segment lists tolerate bad
 * shapes. A log decodes its changes with FieldChange::fromJson, and toCopyText prints their labels
 * and values.
 */
#include "app/models/history.h"

#include <map>

#include "app/models/json_reader.h"
#include "app/support/json_dates.h"
#include "app/support/time_format.h"

namespace vostrel::app {
namespace {

// The segment rule: a non-empty list whose map elements decode; nothing left means absent.
std::optional<std::vector<Segment>> segments(const json& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || !it->is_array() || it->empty()) return std::nullopt;
  std::vector<Segment> out;
  for (const auto& e : *it) {
    if (e.is_object()) out.push_back(Segment::fromJson(e));
  }
  // A list such as ["a", 3] ends here as none, so toJson later leaves the key out instead of
  // writing an empty list.
  if (out.empty()) return std::nullopt;
  return out;
}

nlohmann::ordered_json segmentList(const std::vector<Segment>& list) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& s : list) out.push_back(s.toJson());
  return out;
}

}  // namespace

TaskComment TaskComment::fromJson(const json& map) {
  JsonReader r(map, "TaskComment");
  TaskComment c;
  c.id = r.requiredText("id");
  c.taskUuid = r.text("task_uuid");
  c.content = r.requiredText("content");
  c.editCount = r.number("edit_count");
  // Accepts true as well as 1; a 2 reads as false, and a text throws.
  c.deleted = r.boolOrFlag("deleted");
  c.createdAt = r.requiredDate("created_at");
  c.updatedAt = r.requiredDate("updated_at");
  return c;
}

nlohmann::ordered_json TaskComment::toJson() const {
  return nlohmann::ordered_json{{"id", id},
                                {"task_uuid", taskUuid},
                                {"content", content},
                                {"edit_count", editCount},
                                {"deleted", deleted},
                                {"created_at", isoLocalText(createdAt)},
                                {"updated_at", isoLocalText(updatedAt)}};
}

std::string FieldChange::fieldLabel() const {
  static const std::map<std::string, std::string> kLabels = {
      {"title", "标题"},          {"description", "描述"}, {"status", "状态"},     {"priority", "优先级"},
      {"startDate", "开始日期"},  {"dueDate", "截止日期"}, {"points", "工作量"},   {"parentTaskUUID", "父任务"},
      {"subtask", "子任务"},      {"sortOrder", "排序"},   {"_action", "操作"},    {"tags", "标签"},
      {"emojis", "表情"},         {"dependency", "依赖"},  {"archive", "归档"},    {"dateLock", "日期锁定"},
      {"name", "名称"},           {"color", "颜色"},       {"nickname", "昵称"},   {"remark", "备注"},
      {"deleted", "已删除"},      {"assignee", "负责人"}};
  auto it = kLabels.find(field);
  return it == kLabels.end() ? field : it->second;
}

FieldChange FieldChange::fromJson(const json& map) {
  JsonReader r(map, "FieldChange");
  FieldChange c;
  c.field = r.requiredText("field");
  c.oldValue = r.textOrNull("old");
  c.newValue = r.textOrNull("new");
  c.oldSegments = segments(map, "old_segments");
  c.newSegments = segments(map, "new_segments");
  return c;
}

nlohmann::ordered_json FieldChange::toJson() const {
  // None and empty text are both written as "", so reading the result back gives an empty text
  // where there was none.
  nlohmann::ordered_json j{{"field", field}, {"old", oldValue.value_or("")}, {"new", newValue.value_or("")}};
  if (oldSegments) j["old_segments"] = segmentList(*oldSegments);
  if (newSegments) j["new_segments"] = segmentList(*newSegments);
  return j;
}

TaskChangeLog TaskChangeLog::fromJson(const json& map) {
  JsonReader r(map, "TaskChangeLog");
  // These values are not stored; reading them only enforces that each is a text, null or absent,
  // so a number under "source" fails the entry.
  for (const char* key : {"task_uuid", "entity_type", "source", "operator"}) (void)r.textOrNull(key);
  TaskChangeLog log;
  log.id = r.requiredText("id");
  // objects() would read an absent or null list as empty, so the key is checked first. An empty
  // list is accepted.
  if (r.missing("changes")) r.fail("changes", "List");
  log.changes = r.objects<FieldChange>("changes");
  log.platform = r.text("platform");
  log.createdAt = r.requiredDate("created_at");
  return log;
}

std::string TaskChangeLog::toCopyText() const {
  static const std::map<std::string, std::string> kPlatforms = {
      {"android", " [Android]"}, {"ios", " [iOS]"}, {"mac", " [Mac]"}, {"cli", " [CLI]"}};
  std::string out = formatDateHourMinute(inAppZone(createdAt));
  if (auto it = kPlatforms.find(platform); it != kPlatforms.end()) out += it->second;
  for (const auto& c : changes) {
    out += "\n";
    // A deletion prints only its old value, with no arrow and no new value.
    if (c.field == "deleted") {
      out += "已删除:" + c.oldValue.value_or("");
      continue;
    }
    // Only none becomes （空）; an empty new text stays empty.
    std::string newText = c.newValue.value_or("（空）");
    // None and empty old values both drop the arrow: a status going from none to "A" gives 状态: A,
    // and from "B" to "A" gives 状态: B → A.
    if (c.oldValue && !c.oldValue->empty()) {
      out += c.fieldLabel() + ": " + *c.oldValue + " → " + newText;
    } else {
      out += c.fieldLabel() + ": " + newText;
    }
  }
  return out;
}

QDateTime TaskDraft::savedAt() const {
  return dateTimeOf(updatedAt);
}

TaskDraft TaskDraft::fromJson(const json& map) {
  JsonReader r(map, "TaskDraft");
  (void)r.textOrNull("uuid");
  (void)r.textOrNull("taskUUID");
  (void)r.numberOrNull("createdAt");
  // An absent or null description reads as empty and such a time as 0. The reads above only check
  // types.
  return TaskDraft{r.text("description"), r.number("updatedAt")};
}

}  // namespace vostrel::app
