/*
 * Turns parsed JSON replies into the result records. A fromJson here wraps its map in a JsonReader
 * labelled with the record's name, pulls the fields by key and hands lists of nested records to
 * the reader's templates. Some keys are read and then dropped, so a record can hold less than its
 * reply does. Task status and Unix dates go through two shared local helpers, which keeps their
 * null handling the same in every record that uses them.
 */
#include "app/models/task_results.h"

#include "app/models/json_reader.h"
#include "app/support/json_dates.h"

namespace vostrel::app {
namespace {

// The has test comes before the index because operator[] on a const nlohmann object must not be
// given an absent key. Without a "status" the parser receives JSON null, so the fallback status is
// chosen in parseTaskStatus and not here.
TaskStatus statusOf(const JsonReader& r) {
  return parseTaskStatus(r.has("status") ? r.raw()["status"] : json(nullptr));
}

// A Unix number above 0 as a local date-time; null and 0 or below give none.
std::optional<QDateTime> localDateFromUnix(const JsonReader& r, const char* key) {
  std::int64_t n = r.number(key, 0);
  // The default of 0 above and this test meet, so a key that was not sent ends the same way as an
  // explicit 0. The exact epoch second therefore cannot be expressed as a date.
  if (n <= 0) return std::nullopt;
  return dateTimeOf(n);
}

// The value is dropped on purpose, as the (void) shows: the call only puts the field through the
// reader's text handling. Use it for keys that a record does not keep.
void validateText(const JsonReader& r, const char* key) {
  (void)r.textOrNull(key);
}

void validateBool(const JsonReader& r, const char* key) {
  (void)r.booleanOrNull(key);
}

}  // namespace

BatchUpdateResult BatchUpdateResult::fromJson(const json& map) {
  JsonReader r(map, "BatchUpdateResult");
  validateBool(r, "success");
  BatchUpdateResult out;
  out.updated = r.number("updated");
  // One list is chosen, not merged: when "results" is there, "errors" is not looked at even if
  // both were sent.
  const char* rowsKey = r.missing("results") ? "errors" : "results";
  if (const json* rows = r.listOrNull(rowsKey)) {
    // Each row adds exactly one entry, so the size of errors equals the number of rows. The rows
    // {"error": "locked"}, {}, "x" and 7 give "locked", "未知错误", "x" and "7".
    for (const auto& e : *rows) {
      if (e.is_object()) {
        auto text = JsonReader(e, "BatchUpdateResult.errors").textOrNull("error");
        out.errors.push_back(text.value_or("未知错误"));
      } else {
        // A string is taken as it is because dump() would wrap it in JSON quotes; dump() serves
        // the other kinds, such as numbers and null.
        out.errors.push_back(e.is_string() ? e.get<std::string>() : e.dump());
      }
    }
  }
  return out;
}

BatchUpdateDateResult BatchUpdateDateResult::fromJson(const json& map) {
  JsonReader r(map, "BatchUpdateDateResult");
  validateBool(r, "success");
  BatchUpdateDateResult out;
  out.updated = r.integer("updated", 0);
  if (const json* rows = r.listOrNull("errors")) {
    // The rows are walked only to be checked. Nothing from them reaches out, which carries the
    // count alone.
    for (const auto& e : *rows) {
      JsonReader row(requireObject(e, "BatchUpdateDateError"), "BatchUpdateDateError");
      for (const char* key : {"uuid", "title", "status", "error"}) validateText(row, key);
    }
  }
  return out;
}

BatchChangeParentResult BatchChangeParentResult::fromJson(const json& map) {
  JsonReader r(map, "BatchChangeParentResult");
  // The values fill the members by position, so their order must follow the declaration order in
  // the struct.
  return BatchChangeParentResult{r.boolean("success"), r.integer("moved", 0), r.texts("errors")};
}

BatchDeleteItem BatchDeleteItem::fromJson(const json& map) {
  JsonReader r(map, "BatchDeleteItem");
  for (const char* key : {"uuid", "title", "error"}) validateText(r, key);
  // An item without a status counts as "failed", so a deletion is reported only when the reply
  // says so. The uuid and title read above are not kept.
  return BatchDeleteItem{r.text("status", "failed"), r.text("error", "")};
}

BatchDeleteResult BatchDeleteResult::fromJson(const json& map) {
  JsonReader r(map, "BatchDeleteResult");
  return BatchDeleteResult{r.boolean("success"), r.integer("deleted", 0), r.objects<BatchDeleteItem>("results")};
}

DependencyItem DependencyItem::fromJson(const json& map) {
  JsonReader r(map, "DependencyItem");
  validateText(r, "type");
  DependencyItem d;
  d.taskUuid = r.text("task_uuid");
  d.displayId = r.number("display_id");
  d.title = r.text("title");
  d.direction = r.text("direction");
  d.status = statusOf(r);
  d.didOffline = r.flagFromNumber("did_offline");
  return d;
}

ReferenceItem ReferenceItem::fromJson(const json& map) {
  JsonReader r(map, "ReferenceItem");
  ReferenceItem item;
  item.taskUuid = r.text("task_uuid");
  // Only 1 and up is stored: 12 stays 12, while 0, a negative number or null leaves displayId
  // empty. DependencyItem differs, as it stores the number without this test.
  if (auto n = r.numberOrNull("display_id"); n && *n >= 1) item.displayId = *n;
  item.didOffline = r.flagFromNumber("did_offline");
  item.title = r.text("title");
  item.status = statusOf(r);
  return item;
}

StartDateConflictBlocker StartDateConflictBlocker::fromJson(const json& map) {
  JsonReader r(map, "StartDateConflictBlocker");
  StartDateConflictBlocker b;
  b.taskUuid = r.text("task_uuid");
  b.displayId = r.number("display_id");
  b.title = r.text("title");
  b.dueDate = localDateFromUnix(r, "due_date").value_or(appDateTime(QDate(1970, 1, 1)));
  b.didOffline = r.flagFromNumber("did_offline");
  return b;
}

StartDateConflict StartDateConflict::fromJson(const json& map) {
  JsonReader r(map, "StartDateConflict");
  StartDateConflict c;
  c.hasConflict = r.boolean("has_conflict");
  c.requiredStart = localDateFromUnix(r, "required_start");
  c.requiredDue = localDateFromUnix(r, "required_due");
  c.blockers = r.objects<StartDateConflictBlocker>("blockers");
  return c;
}

ArchiveChainNode ArchiveChainNode::fromJson(const json& map) {
  JsonReader r(map, "ArchiveChainNode");
  // uuid and title have the same type, so swapping them would compile and quietly exchange the two
  // texts.
  return ArchiveChainNode{r.text("uuid"), r.number("display_id"), r.text("title"), r.boolean("is_archive")};
}

TaskArchiveContext TaskArchiveContext::fromJson(const json& map) {
  JsonReader r(map, "TaskArchiveContext");
  (void)r.numberOrNull("self_display_id");
  TaskArchiveContext c;
  c.selfArchived = r.boolean("self_archived");
  c.subtreeCount = r.number("subtree_count");
  // The key is tested before the reader sees it: an absent, null or non-array "chain" leaves the
  // vector empty and the rest of the context is still read.
  if (auto it = map.find("chain"); it != map.end() && it->is_array()) c.chain = r.objectsSkipping<ArchiveChainNode>("chain");
  c.blockedByUuid = r.text("blocked_by_uuid");
  return c;
}

TaskArchiveResult TaskArchiveResult::fromJson(const json& map) {
  JsonReader r(map, "TaskArchiveResult");
  // affectedCount and durationMs are both 64-bit integers, so only their position keeps them
  // apart.
  return TaskArchiveResult{r.number("affected_count"), r.boolean("blocked"), r.text("blocked_by_uuid"),
                           r.number("duration_ms")};
}

DeepestLeaf DeepestLeaf::fromJson(const json& map) {
  JsonReader r(map, "DeepestLeaf");
  // The uuid and number go through the required readers because a leaf cannot be identified
  // without them; the offline flag does not.
  return DeepestLeaf{r.requiredText("task_uuid"), r.requiredNumber("display_id"), r.flagFromNumber("did_offline")};
}

MaxLevelInfo MaxLevelInfo::fromJson(const json& map) {
  JsonReader r(map, "MaxLevelInfo");
  return MaxLevelInfo{r.requiredNumber("max_level"), r.objects<DeepestLeaf>("deepest_leaves")};
}

InboxIdentityState InboxIdentityState::fromJson(const json& data) {
  InboxIdentityState s;
  // This return has to come before the JsonReader, since null or any other non-object is an
  // accepted input here and gives the default state.
  if (!data.is_object()) return s;
  JsonReader r(data, "InboxIdentityState");
  s.uuid = r.text("uuid");
  s.state = r.text("state", "missing");
  // The default above serves only a state that was not given; an empty string needs this second
  // step. {"uuid": "a", "state": ""} ends as uuid "a" with state "missing".
  if (s.state.empty()) s.state = "missing";
  return s;
}

MoveResult MoveResult::fromJson(const json& map) {
  JsonReader r(map, "MoveResult");
  return MoveResult{r.integer("moved_count", 0), r.text("target_uuid")};
}

std::string toString(SettingsFocusTarget t) {
  // Any value other than reviewParent prints as reviewTagQuery, so a third enumerator needs its
  // own branch.
  return t == SettingsFocusTarget::reviewParent ? "SettingsFocusTarget.reviewParent"
                                                : "SettingsFocusTarget.reviewTagQuery";
}

}  // namespace vostrel::app
