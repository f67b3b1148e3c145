/*
 * Writes tasks and task trees as JSON from one list of fields, taskFields, which is a template
 * over where the output goes. NodeFields collects the fields into an ordered JSON tree, while
 * NodeText appends them to a string; both offer the same put methods, so a field added to
 * taskFields reaches both outputs. Plain tasks add their lists through taskLists, whereas
 * TaskNodeJson writes children and then its own tags, emojis and match reasons. Both sinks must
 * keep the same order and formats, or a list written as text would differ from the same list built
 * as a tree.
 */
#include "core/ffi/nodeform.h"

#include <charconv>
#include <string_view>

#include "core/base/floatfmt.h"
#include "core/base/gojson.h"
#include "core/model/time.h"

namespace vostrel::ffi {

namespace {

std::string dateText(const model::Time& t) {
  return t.In(model::Zone::Local()).FormatRFC3339Nano();
}

// The node's fields in their order. Each key is written once, so it is
// appended without the search for an existing one that a keyed write makes.
class NodeFields {
 public:
  // o_ refers into j_, so j_ has to be declared first: members are initialised in the order of
  // their declaration.
  NodeFields() : j_(OJson::object()), o_(j_.get_ref<OJson::object_t&>()) { o_.reserve(52); }
  template <class V>
  void put(const char* key, V&& v) {
    // The qualified call reaches the vector beneath the ordered map and skips its key search. A
    // key put twice would therefore stand twice in the output.
    o_.OJson::object_t::Container::emplace_back(key, OJson(std::forward<V>(v)));
  }
  // A date as its text in the local zone.
  void putDate(const char* key, const model::Time& t) { put(key, dateText(t)); }
  template <class V>
  void putEncoded(const char* key, const V& v) {
    put(key, Encode(v));
  }
  void putJson(const char* key, OJson v) { put(key, std::move(v)); }
  void putAncestors(const char* key, const std::vector<domain::Ancestor>& v) { putEncoded(key, v); }
  // Must be the last call: the object moves out with the result and j_ no longer holds it.
  OJson take() { return std::move(j_); }

 private:
  OJson j_;
  OJson::object_t& o_;
};

// The same fields written straight to JSON text, as GoJson writes the tree
// NodeFields builds: a list is written without building a tree per task.
class NodeText {
 public:
  explicit NodeText(std::string& out) : out_(out) { out_ += '{'; }
  void put(std::string_view key, const std::string& v) {
    // The parameter hides the member function of the same name, hence `this->`.
    this->key(key);
    base::AppendGoJsonString(out_, v);
  }
  void put(std::string_view key, int64_t v) {
    this->key(key);
    char buf[24];
    // The longest int64_t, -9223372036854775808, takes 20 characters, so 24 bytes always suffice
    // and the error code of to_chars needs no check.
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  }
  void put(std::string_view key, bool v) {
    this->key(key);
    out_ += v ? "true" : "false";
  }
  void put(std::string_view key, double v) {
    this->key(key);
    out_ += base::JsonFloat(v);
  }
  // The text is plain ASCII, written in place.
  void putDate(std::string_view key, const model::Time& t) {
    this->key(key);
    out_ += '"';
    t.In(model::Zone::Local()).AppendRFC3339Nano(out_);
    out_ += '"';
  }
  template <class V>
  void putEncoded(std::string_view key, const V& v) {
    putJson(key, Encode(v));
  }
  void putJson(std::string_view key, const OJson& v) {
    this->key(key);
    out_ += base::GoJson(v);
  }
  // Most tasks of a list below the top have ancestors: their JSON form
  // (display_id, then title) is written here too.
  void putAncestors(std::string_view key, const std::vector<domain::Ancestor>& v) {
    this->key(key);
    out_ += '[';
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out_ += ',';
      // A nested writer on the same string, with its own first_, so each ancestor starts without a
      // comma. Two ancestors give [{…},{…}].
      NodeText a(out_);
      a.put("display_id", v[i].DisplayID);
      a.put("title", v[i].Title);
      a.finish();
    }
    out_ += ']';
  }
  void finish() { out_ += '}'; }

 private:
  void key(std::string_view key) {
    // Writes "id": for the first key and ,"uuid": for a later one. The key is not escaped, so it
    // must be plain text such as the literals used here.
    out_.append(first_ ? "\"" : ",\"", first_ ? 1 : 2).append(key).append("\":", 2);
    first_ = false;
  }
  std::string& out_;
  bool first_ = true;
};

// The fields every node has, up to its lists.
template <class Sink>
void taskFields(Sink& j, const base::Ctx& ctx, const domain::Task& t) {
  // Leaves out the key when the text is empty. Fields put directly, such as title or parent_title,
  // are written even when empty.
  auto text = [&](const char* key, const std::string& s) {
    if (!s.empty()) j.put(key, s);
  };
  auto date = [&](const char* key, const model::Time& d) {
    if (!d.IsZero()) j.putDate(key, d);
  };
  // IsSet() decides whether the key appears; the date itself is not looked at.
  auto nullTime = [&](const char* key, const auto& d) {
    if (d.IsSet()) j.putDate(key, d.Time);
  };
  j.put("id", t.ID);
  j.put("uuid", t.UUID);
  j.put("title", t.Title);
  text("description", t.Description);
  text("prerequisite_uuid", t.PrerequisiteUUID);
  text("project_id", t.ProjectID);
  date("planned_start", t.PlannedStart);
  date("planned_end", t.PlannedEnd);
  date("start_date", t.StartDate);
  date("due_date", t.DueDate);
  j.put("priority", t.Priority);
  j.put("actual_effort", t.ActualEffort);
  text("assignee", t.Assignee);
  text("creator_uuid", t.CreatorUUID);
  text("assignee_uuid", t.AssigneeUUID);
  text("assignee_name", t.AssigneeName);
  // The cast selects the int64_t overload of NodeText. A plain int would be ambiguous between
  // int64_t, bool and double.
  j.put("status", static_cast<int64_t>(t.Status));
  // There is no zero check as with the planned dates: both stamps are written for every task.
  j.putDate("created_at", model::TimeOfNumber(t.CreatedAt));
  j.putDate("updated_at", model::TimeOfNumber(t.UpdatedAt));
  j.put("star", t.Star);
  j.put("date_lock", static_cast<int64_t>(t.DateLock));
  nullTime("starred_at", t.StarredAt);
  nullTime("completed_at", t.CompletedAt);
  j.put("root_task_uuid", t.RootTaskUUID);
  // Presence counts, not content: a parent that is set but empty is still written.
  if (t.ParentTaskUUID) j.put("parent_task_uuid", *t.ParentTaskUUID);
  j.put("depth", t.Depth);
  j.put("sort_order", t.SortOrder);
  if (t.DisplayID) j.put("display_id", *t.DisplayID);
  j.put("did_offline", t.DidOffline);
  j.put("points", t.Points);
  j.put("children_count", t.ChildrenCount);
  j.put("comment_count", t.CommentCount);
  j.put("dependency_count", t.DependencyCount);
  j.put("dependency_up_count", t.DependencyUpCount);
  j.put("dependency_down_count", t.DependencyDownCount);
  j.put("has_anomaly", t.HasAnomaly);
  j.put("progress", t.Progress);
  // Worked out at the moment of encoding, which is why ctx is passed down to here.
  j.put("is_date_expired", t.IsDateExpired(ctx));
  j.put("parent_title", t.ParentTitle);
  j.put("grandparent_title", t.GrandparentTitle);
  j.put("parent_display_id", t.ParentDisplayID);
  j.put("grandparent_display_id", t.GrandparentDisplayID);
  if (!t.Ancestors.empty()) j.putAncestors("ancestors", t.Ancestors);
}

// A plain task's emoji texts as emoji records.
OJson emojiRecords(const std::vector<std::string>& texts) {
  OJson emojis = OJson::array();
  for (const auto& text : texts) {
    // Only the emoji text is known for a plain task; the rest of the record keeps its defaults.
    domain::TaskEmoji e;
    e.Emoji = text;
    emojis.push_back(Encode(e));
  }
  return emojis;
}

// A plain task's lists after its fields.
template <class Sink>
void taskLists(Sink& j, const domain::Task& t) {
  // An empty list leaves its key out instead of writing [].
  if (!t.Tags.empty()) j.putEncoded("tags", t.Tags);
  if (!t.Emojis.empty()) j.putJson("emojis", emojiRecords(t.Emojis));
  if (!t.MatchReasons.empty()) j.putEncoded("match_reasons", t.MatchReasons);
}

}  // namespace

std::string EpochDateText(int64_t n) {
  return dateText(model::TimeOfNumber(n));
}

OJson TaskNodeJson(const base::Ctx& ctx, const domain::TaskNode& node) {
  NodeFields j;
  taskFields(j, ctx, node);
  // Children come before the tags, and a leaf has no "children" key. Each child is encoded by the
  // same function, so the whole subtree is nested here.
  if (!node.Children.empty()) {
    OJson kids = OJson::array();
    for (const auto& c : node.Children) kids.push_back(TaskNodeJson(ctx, c));
    j.put("children", std::move(kids));
  }
  if (!node.Tags.empty()) j.putEncoded("tags", node.Tags);
  if (!node.Emojis.empty()) j.putEncoded("emojis", node.Emojis);
  if (!node.MatchReasons.empty()) j.putEncoded("match_reasons", node.MatchReasons);
  return j.take();
}

OJson TaskAsNodeJson(const base::Ctx& ctx, const domain::Task& task) {
  NodeFields j;
  taskFields(j, ctx, task);
  taskLists(j, task);
  return j.take();
}

void AppendTaskListJson(std::string& out, const base::Ctx& ctx, const std::vector<domain::Task>& tasks) {
  if (tasks.empty()) {
    out += "[]";
    return;
  }
  // A task's node takes some 800 bytes.
  out.reserve(out.size() + tasks.size() * 1024);
  out += '[';
  for (size_t i = 0; i < tasks.size(); ++i) {
    if (i) out += ',';
    // A new writer per task resets the comma state; finish() must follow the lists, as it closes
    // the object.
    NodeText j(out);
    taskFields(j, ctx, tasks[i]);
    taskLists(j, tasks[i]);
    j.finish();
  }
  out += ']';
}

}  // namespace vostrel::ffi
