/*
 * Decodes tasks from JSON, hands out their fields, copies them with changes and writes them back
 * as JSON. Rarely set fields and the parent labels live in two separate blocks that are filled
 * first, then held as const and shared between copies; a null block stands for defaults, and the
 * accessors then read a static empty one. A pool can swap a task's uuids, dates and lineage for
 * equal values met earlier. The update payload is the task's JSON with some keys erased.
 */
#include "app/models/task.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <memory>

#include "app/models/json_reader.h"
#include "app/support/json_dates.h"
#include "app/support/concat.h"

namespace vostrel::app {
namespace {

using ojson = nlohmann::ordered_json;

ojson optText(const std::optional<std::string>& t) {
  return t ? ojson(*t) : ojson(nullptr);
}

ojson optMillis(const std::optional<QDateTime>& t) {
  return t ? ojson(unixOf(*t)) : ojson(nullptr);
}

// The same instant read the same way: a copy of one serves for the other.
bool sameStamp(const QDateTime& a, const QDateTime& b) {
  // QDateTime's == compares instants only, so 08:00 at +08:00 equals 00:00 UTC. The other two
  // tests keep a swap from changing the clock time a date shows.
  return a == b && a.timeSpec() == b.timeSpec() && a.offsetFromUtc() == b.offsetFromUtc();
}

// Numbers below 1 count as missing: 12 with "Root" gives "#12 Root", 0 gives "Root".
std::string label(std::int64_t number, const std::string& title) {
  return number < 1 ? title : concat("#", std::to_string(number), " ", title);
}

// Accepts a text or an object that holds one; anything else is kept as its JSON text, so the
// number 5 becomes "5".
std::string emojiText(const json& e) {
  if (e.is_string()) return e.get<std::string>();
  if (e.is_object()) return JsonReader(e, "Task.emojis").requiredText("emoji");
  return e.dump();
}

}  // namespace

TaskStatus parseTaskStatus(const json& value) {
  if (value.is_number_integer()) {
    std::int64_t n = value.is_number_unsigned() && value.get<std::uint64_t>() > 3 ? -1 : value.get<std::int64_t>();
    return n >= 0 && n <= 3 ? static_cast<TaskStatus>(n) : TaskStatus::todo;
  }
  if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    if (s == "已完成" || s == "done") return TaskStatus::done;
    if (s == "进行中" || s == "inProgress" || s == "in_progress") return TaskStatus::inProgress;
    if (s == "放弃" || s == "discard") return TaskStatus::discard;
  }
  // Reached by null, booleans, floats such as 2.0 and texts that do not match exactly; the
  // comparison is case-sensitive, so "Done" ends here.
  return TaskStatus::todo;
}

const char* taskStatusLabel(TaskStatus s) {
  switch (s) {
    case TaskStatus::todo: return "待办";
    case TaskStatus::inProgress: return "进行中";
    case TaskStatus::done: return "已完成";
    case TaskStatus::discard: return "放弃";
  }
  // An enum value cast from a number outside 0 to 3 matches no case, and a text still has to be
  // returned.
  return "待办";
}

std::string toString(TaskStatus s) {
  switch (s) {
    case TaskStatus::todo: return "TaskStatus.todo";
    case TaskStatus::inProgress: return "TaskStatus.inProgress";
    case TaskStatus::done: return "TaskStatus.done";
    case TaskStatus::discard: return "TaskStatus.discard";
  }
  return "TaskStatus.todo";
}

AncestorInfo AncestorInfo::fromJson(const json& map) {
  JsonReader r(map, "AncestorInfo");
  return AncestorInfo{r.requiredNumber("display_id"), r.text("title")};
}

ojson AncestorInfo::toJson() const {
  return ojson{{"display_id", displayId}, {"title", title}};
}

struct Task::Rare {
  std::optional<std::string> prerequisiteUuid;
  std::optional<std::string> creatorUuid;
  std::optional<std::string> assigneeUuid;
  std::optional<std::string> assigneeName;
  std::vector<Task> children;
  std::vector<std::string> matchReasons;
  std::vector<std::string> emojis;

  // Has to test every field of the block: read and copyWith drop the whole block when this is
  // true, so an untested field would be lost on a task with nothing else set.
  bool empty() const {
    return !prerequisiteUuid && !creatorUuid && !assigneeUuid && !assigneeName && children.empty() &&
           matchReasons.empty() && emojis.empty();
  }
};

struct TaskLineage {
  std::string parentTitle;
  std::string grandparentTitle;
  std::int64_t parentDisplayId = 0;
  std::int64_t grandparentDisplayId = 0;
  std::vector<AncestorInfo> ancestors;

  // Decides whether read keeps a lineage at all, so each new field belongs in this test too.
  bool empty() const {
    return parentTitle.empty() && grandparentTitle.empty() && parentDisplayId == 0 && grandparentDisplayId == 0 &&
           ancestors.empty();
  }
  // The pool replaces one lineage by another on the strength of this comparison. A field left out
  // of it would let a task take over a sibling's differing value.
  bool operator==(const TaskLineage& o) const {
    auto same = [](const AncestorInfo& a, const AncestorInfo& b) {
      return a.displayId == b.displayId && a.title == b.title;
    };
    // The form of std::equal with both ends also compares the lengths, so lists of different
    // length are unequal and neither is read past its end.
    return parentTitle == o.parentTitle && grandparentTitle == o.grandparentTitle &&
           parentDisplayId == o.parentDisplayId && grandparentDisplayId == o.grandparentDisplayId &&
           std::equal(ancestors.begin(), ancestors.end(), o.ancestors.begin(), o.ancestors.end(), same);
  }
};

const TaskLineage& Task::lineage() const {
  static const TaskLineage none;
  return lineage_ ? *lineage_ : none;
}

// The fallback lives until the program ends, but a reference into a real block is good only while
// some task still holds that block. Do not keep one beyond the task it came from.
const Task::Rare& Task::rare() const {
  static const Rare none;
  return rare_ ? *rare_ : none;
}

const std::optional<std::string>& Task::prerequisiteUuid() const {
  return rare().prerequisiteUuid;
}
const std::optional<std::string>& Task::creatorUuid() const {
  return rare().creatorUuid;
}
const std::optional<std::string>& Task::assigneeUuid() const {
  return rare().assigneeUuid;
}
const std::optional<std::string>& Task::assigneeName() const {
  return rare().assigneeName;
}
const std::vector<Task>& Task::children() const {
  return rare().children;
}
const std::string& Task::parentTitle() const {
  return lineage().parentTitle;
}
const std::string& Task::grandparentTitle() const {
  return lineage().grandparentTitle;
}
std::int64_t Task::parentDisplayId() const {
  return lineage().parentDisplayId;
}
std::int64_t Task::grandparentDisplayId() const {
  return lineage().grandparentDisplayId;
}
const std::vector<AncestorInfo>& Task::ancestors() const {
  return lineage().ancestors;
}
const std::vector<std::string>& Task::matchReasons() const {
  return rare().matchReasons;
}
const std::vector<std::string>& Task::emojis() const {
  return rare().emojis;
}

namespace {
TaskFieldPool::SharedText sharedText(std::optional<std::string> text) {
  return std::make_shared<const std::optional<std::string>>(std::move(text));
}
}  // namespace

const std::string& Task::rootTaskUuid() const {
  static const std::string kEmpty;
  // Both the pointer and the optional inside it are tested, so the double dereference is reached
  // only when there is a text.
  return rootTaskUuid_ && *rootTaskUuid_ ? **rootTaskUuid_ : kEmpty;
}
const std::optional<std::string>& Task::parentTaskUuid() const {
  static const std::optional<std::string> kNone;
  return parentTaskUuid_ ? *parentTaskUuid_ : kNone;
}

void TaskFieldPool::share(SharedText& uuid) {
  if (!uuid || !*uuid) return;
  // The key views the text inside the holder that the entry itself keeps. Entries are never
  // replaced or erased and the text is const, so the view stays valid after the task that brought
  // it is gone.
  auto [it, added] = uuids_.try_emplace(std::string_view(**uuid), uuid);
  if (!added) uuid = it->second;
}

void TaskFieldPool::share(QDateTime& date) {
  // Keyed by instant alone. If 08:00 at +08:00 came first, 00:00 UTC finds that entry, fails the
  // stamp test and keeps its own value; the entry stays as it was.
  auto [it, added] = dates_.try_emplace(date.toMSecsSinceEpoch(), date);
  if (!added && sameStamp(it->second, date)) date = it->second;
}

void TaskFieldPool::share(const std::string& parent, std::shared_ptr<const TaskLineage>& lineage) {
  if (!lineage) return;
  // One lineage is held per parent, the first one met. A later one that differs stays with its
  // task and is not stored.
  auto [it, added] = lineages_.try_emplace(parent, lineage);
  // The pointer test skips the field by field comparison when the task already shares the held
  // lineage.
  if (!added && it->second != lineage && *it->second == *lineage) lineage = it->second;
}

void Task::shareFields(TaskFieldPool& pool) {
  pool.share(rootTaskUuid_);
  pool.share(parentTaskUuid_);
  // An unset date is a default QDateTime, so the flag keeps such placeholders out of the pool.
  if (hasStartDate_) pool.share(startDate_);
  if (hasDueDate_) pool.share(dueDate_);
  // The parent uuid is the pool's key, so a task that has a lineage but no parent uuid keeps its
  // own.
  if (lineage_ && parentTaskUuid()) pool.share(*parentTaskUuid(), lineage_);
}

const std::optional<std::string>& Task::description() const {
  static const std::optional<std::string> kNone;
  return description_ ? *description_ : kNone;
}

// A description that is present but empty gives a pointer to an empty text, not null.
std::shared_ptr<const std::string> Task::sharedDescription() const {
  if (!description_ || !*description_) return nullptr;
  // Aliases the shared holder: the text lives as long as any task or caller holds it.
  return std::shared_ptr<const std::string>(description_, &**description_);
}

bool Task::sameDescription(const Task& other) const {
  // Settles copies that share a holder, and two tasks without one. Descriptions read separately
  // are compared by their text, which costs more the longer they are.
  if (description_ == other.description_) return true;
  return description() == other.description();
}

// Walks the UTF-8 bytes and stops at the first character that is not blank, so a long description
// is not converted as a whole.
bool Task::hasDescriptionText() const {
  const std::optional<std::string>& d = description();
  if (!d) return false;
  const std::string& s = *d;
  for (std::size_t i = 0; i < s.size();) {
    const auto byte = static_cast<unsigned char>(s[i]);
    if (byte < 0x80) {
      if (!QChar::isSpace(byte)) return true;
      ++i;
      continue;
    }
    // One code point of several bytes: a blank only if Qt counts it one, as trimming does.
    std::size_t len = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    // Text cut off in the middle of a character must not be read past its end.
    len = std::min(len, s.size() - i);
    const QString one = QString::fromUtf8(s.data() + i, static_cast<qsizetype>(len));
    // A code point of four bytes becomes a surrogate pair, whose first half is no space, so it
    // counts as text. So does a sequence that decodes to nothing.
    if (one.isEmpty() || !one.at(0).isSpace()) return true;
    i += len;
  }
  return false;
}

Task Task::fromJson(const json& map) {
  return read(map, nullptr);
}

Task Task::fromJson(const json& map, TaskFieldPool& pool) {
  return read(map, &pool);
}

// Fills the rare fields and the lineage in local blocks first, since the shared ones are const
// once the task holds them. Without a pool the task simply keeps its own lineage.
Task Task::read(const json& map, TaskFieldPool* pool) {
  JsonReader r(map, "Task");
  Task t;
  t.id_ = r.requiredNumber("id");
  t.uuid_ = r.text("uuid");
  if (auto text = r.textOrNull("description")) {
    t.description_ = std::make_shared<const std::optional<std::string>>(std::move(text));
  }
  // Needs the description set above: without a title, the description "Buy milk" also becomes the
  // title, and with neither the title is empty.
  t.title_ = r.textOrNull("title").value_or(t.description().value_or(""));
  Rare rare;
  rare.prerequisiteUuid = r.textOrNull("prerequisite_uuid");
  rare.creatorUuid = r.textOrNull("creator_uuid");
  rare.assigneeUuid = r.textOrNull("assignee_uuid");
  rare.assigneeName = r.textOrNull("assignee_name");
  t.setStartDate(r.optionalDate("start_date"));
  t.setDueDate(r.optionalDate("due_date"));
  t.priority_ = r.number("priority");
  t.status_ = parseTaskStatus(r.has("status") ? map["status"] : json(nullptr));
  t.createdAt_ = r.requiredDate("created_at");
  t.updatedAt_ = r.requiredDate("updated_at");
  // A task never edited since it was made holds one date for both.
  if (sameStamp(t.updatedAt_, t.createdAt_)) t.updatedAt_ = t.createdAt_;
  t.star_ = r.boolOrFlag("star");
  t.dateLock_ = r.number("date_lock");
  t.setStarredAt(r.optionalDate("starred_at"));
  t.setCompletedAt(r.optionalDate("completed_at"));
  t.tags_ = r.objects<Tag>("tags");
  if (const json* emojis = r.listOrNull("emojis")) {
    for (const auto& e : *emojis) rare.emojis.push_back(emojiText(e));
  }
  // An empty root uuid leaves the pointer null, which saves a holder and still reads as empty.
  if (std::string root = r.text("root_task_uuid"); !root.empty()) t.rootTaskUuid_ = sharedText(std::move(root));
  if (auto parent = r.textOrNull("parent_task_uuid")) t.parentTaskUuid_ = sharedText(std::move(parent));
  if (auto number = r.numberOrNull("display_id")) {
    t.displayId_ = *number;
    t.hasDisplayId_ = true;
  }
  t.didOffline_ = r.flagFromNumber("did_offline");
  t.depth_ = r.number("depth");
  t.sortOrder_ = r.number("sort_order");
  t.points_ = r.real("points", 0.1);
  rare.children = r.objects<Task>("children");
  t.childrenCount_ = r.number("children_count");
  t.progress_ = r.real("progress");
  t.commentCount_ = r.number("comment_count");
  t.dependencyUpCount_ = r.number("dependency_up_count");
  t.dependencyDownCount_ = r.number("dependency_down_count");
  t.hasAnomaly_ = r.boolean("has_anomaly");
  t.isDateExpired_ = r.boolean("is_date_expired");
  TaskLineage lineage;
  lineage.parentTitle = r.text("parent_title");
  lineage.grandparentTitle = r.text("grandparent_title");
  lineage.parentDisplayId = r.number("parent_display_id");
  lineage.grandparentDisplayId = r.number("grandparent_display_id");
  lineage.ancestors = r.objects<AncestorInfo>("ancestors");
  if (!lineage.empty()) {
    t.lineage_ = std::make_shared<const TaskLineage>(std::move(lineage));
    // Sharing during the read frees a duplicate lineage at once, rather than holding one per
    // sibling until the whole load is done.
    if (pool && t.parentTaskUuid()) pool->share(*t.parentTaskUuid(), t.lineage_);
  }
  rare.matchReasons = r.texts("match_reasons");
  // Moves the local block away, so every rare field, the match reasons included, has to be read
  // before this line.
  if (!rare.empty()) t.rare_ = std::make_shared<const Rare>(std::move(rare));
  return t;
}

// Not the reverse of reading: the children, the lineage, the progress, the comment and dependency
// counts and the offline, anomaly and expired flags are left out. Absent optional values are
// written as null, so the keys stay the same for every task.
ojson Task::toJson() const {
  ojson j;
  j["id"] = id_;
  j["uuid"] = uuid_;
  j["title"] = title_;
  j["description"] = optText(description());
  j["prerequisite_uuid"] = optText(prerequisiteUuid());
  j["creator_uuid"] = optText(creatorUuid());
  j["assignee_uuid"] = optText(assigneeUuid());
  j["assignee_name"] = optText(assigneeName());
  // Start and due dates count as whole days and lose their time of day here, while the other dates
  // keep their instant.
  j["start_date"] = hasStartDate_ ? ojson(dayStartMillis(startDate_)) : ojson(nullptr);
  j["due_date"] = hasDueDate_ ? ojson(dayStartMillis(dueDate_)) : ojson(nullptr);
  j["priority"] = priority_;
  j["status"] = static_cast<int>(status_);
  j["created_at"] = unixOf(createdAt_);
  j["updated_at"] = unixOf(updatedAt_);
  j["star"] = star_;
  j["date_lock"] = dateLock_;
  j["starred_at"] = optMillis(starredAt());
  j["completed_at"] = optMillis(completedAt());
  ojson tags = ojson::array();
  for (const auto& tag : tags_) tags.push_back(tag.toJson());
  j["tags"] = std::move(tags);
  // Written as plain texts, also for emojis that were read from objects.
  j["emojis"] = emojis();
  j["match_reasons"] = matchReasons();
  j["root_task_uuid"] = rootTaskUuid();
  j["parent_task_uuid"] = optText(parentTaskUuid());
  j["display_id"] = hasDisplayId_ ? ojson(displayId_) : ojson(nullptr);
  j["depth"] = depth_;
  j["sort_order"] = sortOrder_;
  j["points"] = points_;
  j["children_count"] = childrenCount_;
  return j;
}

// Flag and value change together, here and in the three setters below. Clearing also resets the
// value, so no old date stays behind an unset flag.
void Task::setStartDate(std::optional<QDateTime> date) {
  hasStartDate_ = date.has_value();
  startDate_ = date ? std::move(*date) : QDateTime();
}
void Task::setDueDate(std::optional<QDateTime> date) {
  hasDueDate_ = date.has_value();
  dueDate_ = date ? std::move(*date) : QDateTime();
}
void Task::setStarredAt(std::optional<QDateTime> date) {
  hasStarredAt_ = date.has_value();
  starredAt_ = date ? std::move(*date) : QDateTime();
}
void Task::setCompletedAt(std::optional<QDateTime> date) {
  hasCompletedAt_ = date.has_value();
  completedAt_ = date ? std::move(*date) : QDateTime();
}

// Starts from a copy that shares the description, uuids, lineage and rare block with this task, so
// a change to one of these has to put a new object in place.
Task Task::copyWith(const TaskChanges& c) const {
  Task t = *this;
  // The title is not derived again from a changed description; that fallback applies only when
  // reading.
  if (c.title) t.title_ = *c.title;
  // A new holder is made because other copies may still read the old one. An empty text here gives
  // an empty description, not an absent one.
  if (c.description) t.description_ = std::make_shared<const std::optional<std::string>>(*c.description);
  if (c.startDate) t.setStartDate(*c.startDate);
  if (c.dueDate) t.setDueDate(*c.dueDate);
  if (c.status) t.status_ = *c.status;
  if (c.updatedAt) t.updatedAt_ = *c.updatedAt;
  if (c.star) t.star_ = *c.star;
  if (c.dateLock) t.dateLock_ = *c.dateLock;
  if (c.starredAt) t.setStarredAt(*c.starredAt);
  if (c.tags) t.tags_ = *c.tags;
  if (c.emojis) {
    // Copies the whole block, nested children included, so that its other fields survive the
    // change of emojis.
    auto rare = std::make_shared<Rare>(this->rare());
    rare->emojis = *c.emojis;
    // Clearing the emojis of a task with no other rare field brings it back to a null block.
    t.rare_ = rare->empty() ? nullptr : std::shared_ptr<const Rare>(std::move(rare));
  }
  if (c.points) t.points_ = *c.points;
  return t;
}

std::string Task::displayIdLabel() const {
  // The flag decides here, not the number: a display id that is set to 0 gives "#0".
  return hasDisplayId_ ? concat("#", std::to_string(displayId_)) : std::string("#-");
}

std::string Task::ancestorPath() const {
  static const std::string kSeparator = " ▸ ";
  std::string out;
  auto add = [&](const std::string& part) {
    // Added only once there is text before it, so the path never begins with a separator of its
    // own.
    if (!out.empty()) out += kSeparator;
    out += part;
  };
  if (!ancestors().empty()) {
    for (const auto& a : ancestors()) add(label(a.displayId, a.title));
    return out;
  }
  // The grandparent goes first to keep the root side on the left. A level with an empty title is
  // skipped even if its number is set.
  if (!grandparentTitle().empty()) add(label(grandparentDisplayId(), grandparentTitle()));
  if (!parentTitle().empty()) add(label(parentDisplayId(), parentTitle()));
  return out;
}

ojson buildTaskUpdatePayload(const Task& task, const std::set<std::string>& excludeFields) {
  ojson j = task.toJson();
  for (const char* key : {"parent_task_uuid", "prerequisite_uuid", "description", "date_lock"}) j.erase(key);
  // Erasing a key that is absent does nothing, so the excluded names may repeat those above or
  // match no key.
  for (const auto& key : excludeFields) j.erase(key);
  return j;
}

std::int64_t dayStartMillis(const QDateTime& date) {
  // The calendar day is taken in the app's zone, not in the date's own. With an app zone of
  // +08:00, 20:00 UTC on the 1st is already 04:00 on the 2nd, so the result is the start of the
  // 2nd.
  return unixOf(appDateTime(inAppZone(date).date()));
}

std::optional<std::int64_t> dayStartMillisOrNull(const std::optional<QDateTime>& date) {
  // An unset date stays unset; 0 would be a real moment.
  if (!date) return std::nullopt;
  return dayStartMillis(*date);
}

}  // namespace vostrel::app
