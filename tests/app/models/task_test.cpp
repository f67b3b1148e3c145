// Task and tag records decoded from both task forms the core sends, encoded back, copied.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "app/models/json_reader.h"
#include "app/models/task.h"
#include "app/support/json_dates.h"

namespace vostrel::app::task_record_test {

using nlohmann::json;

// Unlike a stamp, this time depends on the zone of the machine. The comparisons with fixed stamps
// below expect a zone eight hours ahead of UTC.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

// The least a task record can be.
json minimal(json extra = json::object()) {
  // An id and the two dates are required; the stamps are in milliseconds and stand for 14:05:09 on
  // 7 March 2025 at eight hours ahead.
  json j{{"id", 1}, {"created_at", 1741327509000}, {"updated_at", 1741327509000}};
  // Keys in extra replace those above, so a case can also override a required field, with null or
  // a wrong type if it wants.
  j.update(extra);
  return j;
}

// Returns the message of a failed decode, or an empty string when the record decodes. A test for
// "not empty" is therefore a test for failure, whatever type of exception was thrown.
std::string decodeError(const json& j) {
  try {
    (void)Task::fromJson(j);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(TaskDecode, MinimalRecordTakesTheDefaults) {
  Task t = Task::fromJson(minimal());
  EXPECT_EQ(t.id(), 1);
  EXPECT_EQ(t.uuid(), "");
  EXPECT_EQ(t.title(), "");
  EXPECT_EQ(t.status(), TaskStatus::todo);
  // Points default to 0.1, not to zero.
  EXPECT_DOUBLE_EQ(t.points(), 0.1);
  EXPECT_FALSE(t.startDate() || t.dueDate() || t.starredAt() || t.completedAt());
  EXPECT_FALSE(t.displayId().has_value());
  // A task without a number still gets a label, a dash in place of the digits, which keeps it
  // apart from number 0.
  EXPECT_EQ(t.displayIdLabel(), "#-");
  EXPECT_TRUE(t.tags().empty() && t.emojis().empty() && t.children().empty() && t.ancestors().empty() &&
              t.matchReasons().empty());
  EXPECT_EQ(t.ancestorPath(), "");
}

// One row of the table: the keys laid over the minimal record and the check to run on the result.
// The name becomes part of the test's name, so it must be unique and made of characters GoogleTest
// accepts there.
struct FieldCase {
  const char* name;
  json extra;
  std::function<void(const Task&)> check;
};

// Adds nothing to the fixture; it exists so that the rows below each run as a test of their own.
class TaskFieldTable : public ::testing::TestWithParam<FieldCase> {};

TEST_P(TaskFieldTable, ReadsTheField) {
  const FieldCase& c = GetParam();
  // Decodes a new task for the row, so no row depends on another. The check does its own
  // expecting.
  c.check(Task::fromJson(minimal(c.extra)));
}

// Wraps an expression over a task named t in a lambda without captures, so it cannot use other
// local variables. A comma outside parentheses would split the macro argument, which is why rows
// that compare vectors add a second pair. On failure the expression's own text is printed.
#define CHECK(expr) [](const Task& t) { EXPECT_TRUE(expr) << #expr; }
// Held apart from the record: each read alone, and kept by a copy.
#define KEPT(expr)                                                              \
  [](const Task& read) {                                                        \
    for (const Task& t : {read, read.copyWith({})}) EXPECT_TRUE(expr) << #expr; \
  }

INSTANTIATE_TEST_SUITE_P(
    Fields, TaskFieldTable,
    ::testing::Values(
        FieldCase{"seconds", {{"created_at", 1741327509}}, CHECK(t.createdAt() == local(2025, 3, 7, 14, 5, 9))},
        FieldCase{"isoOffset",
                  {{"start_date", "2025-03-07T01:00:00-05:00"}},
                  CHECK(t.startDate() == local(2025, 3, 7, 14, 0))},
        FieldCase{"noDateText", {{"due_date", "someday"}}, CHECK(!t.dueDate())},
        FieldCase{"zeroTime", {{"start_date", "0001-01-01T00:00:00Z"}}, CHECK(!t.startDate())},
        FieldCase{"realDate", {{"due_date", 1.5}}, CHECK(!t.dueDate())},
        FieldCase{"titleFromDescription",
                  {{"description", "D"}},
                  CHECK(t.title() == "D" && t.description() == std::optional<std::string>("D"))},
        FieldCase{"star1", {{"star", 1}}, CHECK(t.star())}, FieldCase{"starTrue", {{"star", true}}, CHECK(t.star())},
        FieldCase{"star2", {{"star", 2}}, CHECK(!t.star())}, FieldCase{"starReal", {{"star", 1.9}}, CHECK(t.star())},
        FieldCase{"statusText", {{"status", "in_progress"}}, CHECK(t.status() == TaskStatus::inProgress)},
        FieldCase{"statusChinese", {{"status", "进行中"}}, CHECK(t.status() == TaskStatus::inProgress)},
        FieldCase{"statusIndex", {{"status", 1}}, CHECK(t.status() == TaskStatus::inProgress)},
        FieldCase{"statusDone", {{"status", "已完成"}}, CHECK(t.status() == TaskStatus::done)},
        FieldCase{"statusDiscard", {{"status", 3}}, CHECK(t.status() == TaskStatus::discard)},
        FieldCase{"status7", {{"status", 7}}, CHECK(t.status() == TaskStatus::todo)},
        FieldCase{"statusReal", {{"status", 2.0}}, CHECK(t.status() == TaskStatus::todo)},
        FieldCase{"statusUnknown", {{"status", "later"}}, CHECK(t.status() == TaskStatus::todo)},
        FieldCase{"emojis",
                  {{"emojis", json::array({"🔥", {{"emoji", "✅"}}})}},
                  CHECK((t.emojis() == std::vector<std::string>{"🔥", "✅"}))},
        FieldCase{"displayZero", {{"display_id", 0}}, CHECK(t.displayId() == 0 && t.displayIdLabel() == "#0")},
        FieldCase{"displayNull", {{"display_id", nullptr}}, CHECK(t.displayIdLabel() == "#-")},
        FieldCase{"truncated", {{"priority", 2.9}, {"depth", -1.5}}, CHECK(t.priority() == 2 && t.depth() == -1)},
        FieldCase{"didOffline", {{"did_offline", 1}}, CHECK(t.didOffline())},
        FieldCase{"children",
                  {{"children", json::array({minimal({{"id", 2}, {"title", "C"}})})}},
                  CHECK(t.children().size() == 1 && t.children()[0].title() == "C")},
        FieldCase{"ancestors",
                  {{"ancestors",
                    json::array({{{"display_id", 0}, {"title", "Inbox"}}, {{"display_id", 12}, {"title", "T"}}})}},
                  CHECK(t.ancestorPath() == "Inbox ▸ #12 T")},
        FieldCase{"parentLabels",
                  {{"parent_title", "P"}, {"parent_display_id", 3}, {"grandparent_title", "G"}},
                  CHECK(t.ancestorPath() == "G ▸ #3 P")},
        FieldCase{"prerequisiteAlone",
                  {{"prerequisite_uuid", "p"}},
                  KEPT(t.prerequisiteUuid() == std::optional<std::string>("p"))},
        FieldCase{"creatorAlone", {{"creator_uuid", "c"}}, KEPT(t.creatorUuid() == std::optional<std::string>("c"))},
        FieldCase{"assigneeAlone", {{"assignee_uuid", "a"}}, KEPT(t.assigneeUuid() == std::optional<std::string>("a"))},
        FieldCase{"assigneeNameAlone",
                  {{"assignee_name", "小王"}},
                  KEPT(t.assigneeName() == std::optional<std::string>("小王"))},
        FieldCase{"parentNumberAlone", {{"parent_display_id", 3}}, KEPT(t.parentDisplayId() == 3)},
        FieldCase{"grandparentNumberAlone", {{"grandparent_display_id", 4}}, KEPT(t.grandparentDisplayId() == 4)},
        FieldCase{"grandparentTitleAlone", {{"grandparent_title", "G"}}, KEPT(t.grandparentTitle() == "G")},
        FieldCase{"matchReasonsAlone",
                  {{"match_reasons", json::array({"title"})}},
                  KEPT((t.matchReasons() == std::vector<std::string>{"title"}))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TaskDecode, FailuresNameTheProblem) {
  // A missing key is reported like a null one, and the exact wording is pinned.
  EXPECT_EQ(decodeError(json{{"id", 1}, {"updated_at", 1}}), "Expected int or String for date, got Null");
  EXPECT_EQ(decodeError(minimal({{"created_at", true}})), "Expected int or String for date, got bool");
  // A required date that cannot be read is an error, while the same kind of text in due_date
  // merely leaves that date unset.
  EXPECT_NE(decodeError(minimal({{"created_at", "never"}})), "");
  // Both dates are valid here, so the message has to name the missing id.
  EXPECT_NE(decodeError(json{{"created_at", 1}, {"updated_at", 1}}).find("id"), std::string::npos);
  // Each record has a single fault. has_anomaly refuses the 1 that star accepts, display_id
  // refuses digits as text, and an emoji object needs its emoji key. The last one is a child
  // without dates: children decode by the same rules as their parent, so its failure is the
  // parent's.
  for (const json& bad : {minimal({{"title", 5}}), minimal({{"tags", json::object()}}),
                          minimal({{"match_reasons", json::array({1})}}), minimal({{"tags", json::array({1})}}),
                          minimal({{"has_anomaly", 1}}), minimal({{"display_id", "3"}}),
                          minimal({{"emojis", json::array({json::object()})}}),
                          minimal({{"children", json::array({{{"id", 2}}})}})}) {
    EXPECT_NE(decodeError(bad), "") << bad.dump();
  }
}

// A task with nearly every field set. The start has a time of day, 18:30, to show what encoding
// drops, and two dates are null. It also holds seven keys that toJson does not write: did_offline,
// progress, comment_count, has_anomaly, is_date_expired, parent_title and ancestors.
json fullTask() {
  return json::parse(R"({
    "id": 7, "uuid": "u7", "title": "T", "description": "D", "prerequisite_uuid": "pre",
    "creator_uuid": "c", "assignee_uuid": "a", "assignee_name": "Ann",
    "start_date": "2025-03-07T18:30:00+08:00", "due_date": null, "priority": 2, "status": 1,
    "created_at": 1741327509000, "updated_at": 1741327510000, "star": true, "date_lock": 1,
    "starred_at": 1741327511000, "completed_at": null,
    "tags": [{"id": 3, "uuid": "t3", "name": "work", "created_at": 1741327509000, "updated_at": 1741327509000}],
    "emojis": ["🔥"], "match_reasons": ["title"], "root_task_uuid": "r", "parent_task_uuid": "p",
    "display_id": 12, "did_offline": 1, "depth": 2, "sort_order": 5, "points": 3.5, "children_count": 4,
    "progress": 0.5, "comment_count": 9, "has_anomaly": true, "is_date_expired": true,
    "parent_title": "P", "ancestors": [{"display_id": 1, "title": "R"}]})");
}

TEST(TaskEncode, WritesTheTwentyEightKeysInOrderAndRoundTrips) {
  Task t = Task::fromJson(fullTask());
  auto j = t.toJson();
  // The keys are collected as they are iterated, so the comparison covers their order as well as
  // their names. An encoder that returned a sorting json object would fail it.
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "uuid", "title", "description", "prerequisite_uuid", "creator_uuid", "assignee_uuid",
                      "assignee_name", "start_date", "due_date", "priority", "status", "created_at", "updated_at",
                      "star", "date_lock", "starred_at", "completed_at", "tags", "emojis", "match_reasons",
                      "root_task_uuid", "parent_task_uuid", "display_id", "depth", "sort_order", "points",
                      "children_count"}));
  // The start date keeps only its calendar day; absent values are written as null.
  EXPECT_EQ(j["start_date"], unixOf(local(2025, 3, 7)));
  // Dates without a value keep their key and hold null; they are not omitted.
  EXPECT_TRUE(j["due_date"].is_null());
  EXPECT_TRUE(j["completed_at"].is_null());
  // The status goes out as its index, although the decoder also reads words.
  EXPECT_EQ(j["status"], 1);
  EXPECT_EQ(j["tags"][0]["name"], "work");

  // Goes through text and back, since toJson's result keeps its key order and the decoder takes an
  // ordinary json value.
  Task again = Task::fromJson(json::parse(j.dump()));
  // Encoding a second time changes nothing: the time of day was already lost in the first pass,
  // from 18:30 to midnight.
  EXPECT_EQ(again.toJson(), j);
  EXPECT_EQ(again.startDate(), local(2025, 3, 7));
  // Only the start date is cut to its day; the moment of starring returns in full.
  EXPECT_EQ(again.starredAt(), t.starredAt());
  // The fields that toJson leaves out are back at their defaults, so a task rebuilt from its own
  // JSON is not a full copy.
  EXPECT_FALSE(again.didOffline());
  EXPECT_DOUBLE_EQ(again.progress(), 0.0);
  EXPECT_EQ(again.commentCount(), 0);
  EXPECT_FALSE(again.hasAnomaly() || again.isDateExpired());
  EXPECT_TRUE(again.ancestors().empty() && again.parentTitle().empty());
}

// A change set holds an optional for each field, and an empty one means "leave as it is".
// starredAt wraps a second optional, so it can also say "clear".
TEST(TaskCopy, OnlyStarredAtCanBeCleared) {
  Task t = Task::fromJson(fullTask());
  TaskChanges clearStar;
  // Sets the outer optional to an empty inner one. Assigning std::nullopt instead would empty the
  // outer one and keep the star.
  clearStar.starredAt = std::optional<QDateTime>();
  EXPECT_FALSE(t.copyWith(clearStar).starredAt().has_value());

  TaskChanges keepStart;
  // Empty means no change here, so the start date stays although the line looks like a reset.
  keepStart.startDate = std::nullopt;
  keepStart.title = "New";
  Task copy = t.copyWith(keepStart);
  EXPECT_EQ(copy.startDate(), t.startDate());
  EXPECT_EQ(copy.starredAt(), t.starredAt());
  EXPECT_EQ(copy.title(), "New");
  EXPECT_EQ(copy.uuid(), "u7");
  // The comment count survives a copy but not a trip through JSON, so copyWith cannot be replaced
  // by encoding and decoding.
  EXPECT_EQ(copy.commentCount(), 9);
}

// The emojis live beside the other fields most tasks leave empty: a change of them leaves those
// fields and the task it was copied from as they were, and clearing them leaves nothing behind.
TEST(TaskCopy, ChangedEmojisKeepTheOtherRareFieldsAndTheOriginal) {
  // Sets emojis together with other rarely filled fields, so that a change which rebuilt their
  // storage without copying would lose the neighbours.
  const Task t = Task::fromJson(minimal({{"emojis", json::array({"🔥"})},
                                         {"parent_title", "上级"},
                                         {"assignee_uuid", "p1"},
                                         {"match_reasons", json::array({"title"})}}));
  TaskChanges to;
  to.emojis = std::vector<std::string>{"✅", "📌"};
  const Task changed = t.copyWith(to);
  EXPECT_EQ(changed.emojis(), (std::vector<std::string>{"✅", "📌"}));
  EXPECT_EQ(changed.parentTitle(), "上级");
  EXPECT_EQ(changed.assigneeUuid(), std::optional<std::string>("p1"));
  EXPECT_EQ(changed.matchReasons(), std::vector<std::string>{"title"});
  // The source still shows its own emoji: the change went to a separate copy and not into storage
  // that both tasks use.
  EXPECT_EQ(t.emojis(), std::vector<std::string>{"🔥"});

  TaskChanges none;
  // A present but empty list clears the emojis; leaving the member unset would have kept them.
  none.emojis = std::vector<std::string>{};
  const Task alone = Task::fromJson(minimal({{"emojis", json::array({"🔥"})}}));
  EXPECT_TRUE(alone.copyWith(none).emojis().empty());
  // Once cleared, the task encodes exactly like one that never had emojis.
  EXPECT_EQ(alone.copyWith(none).toJson(), Task::fromJson(minimal()).toJson());
  EXPECT_EQ(alone.emojis(), std::vector<std::string>{"🔥"});
}

// A long load's pool: the tasks naming one root, one parent or one day hold one copy of it, and
// every task reads as it does without the pool; a date of the same instant in another zone and
// a task's own uuid are never taken for another's.
TEST(TaskFieldPoolTest, RepeatedUuidsAndDaysAreHeldOnceAndReadTheSame) {
  // 1741276800000 is midnight on 7 March at eight hours ahead, the same instant as 16:00 UTC the
  // day before in the last row. The third task's own uuid is "p", the parent named by the first
  // two, and it has no parent itself.
  const json rows[] = {
      minimal({{"uuid", "a"}, {"root_task_uuid", "r"}, {"parent_task_uuid", "p"}, {"start_date", 1741276800000}}),
      minimal({{"uuid", "b"}, {"root_task_uuid", "r"}, {"parent_task_uuid", "p"}, {"start_date", 1741276800000},
               {"due_date", 1741276800000}}),
      minimal({{"uuid", "p"}, {"root_task_uuid", "r"}, {"parent_task_uuid", nullptr}}),
      minimal({{"uuid", "c"}, {"root_task_uuid", "r2"}, {"parent_task_uuid", "a"}, {"due_date", "2025-03-06T16:00:00Z"}}),
  };
  // One pool serves the whole load; sharing happens only among tasks that pass through the same
  // pool.
  TaskFieldPool pool;
  std::vector<Task> pooled;
  for (const json& j : rows) {
    pooled.push_back(Task::fromJson(j));
    pooled.back().shareFields(pool);
    // Compares with a task decoded without the pool, so sharing may change where a value is stored
    // but not what is read.
    EXPECT_EQ(pooled.back().toJson(), Task::fromJson(j).toJson()) << j.dump();
  }
  // Compares addresses, because equal text would compare equal even if each task held its own
  // copy. They are taken after the loop, when the vector no longer grows and moves its tasks.
  EXPECT_EQ(&pooled[0].rootTaskUuid(), &pooled[1].rootTaskUuid());
  // The third task has no parent, yet shares the root: each field is pooled by its own value.
  EXPECT_EQ(&pooled[0].rootTaskUuid(), &pooled[2].rootTaskUuid());
  // Dereferences the optional first, to compare where the text lies and not where the optional
  // lies.
  EXPECT_EQ(&*pooled[0].parentTaskUuid(), &*pooled[1].parentTaskUuid());
  EXPECT_NE(&pooled[3].rootTaskUuid(), &pooled[0].rootTaskUuid());
  // A null parent stays unset after pooling and does not turn into an empty text.
  EXPECT_FALSE(pooled[2].parentTaskUuid().has_value());
  EXPECT_EQ(*pooled[3].parentTaskUuid(), "a");
  EXPECT_EQ(pooled[1].startDate(), pooled[0].startDate());
  // A due date may equal another task's start date; both are midnight of the same day.
  EXPECT_EQ(pooled[1].dueDate(), pooled[0].startDate());
  // The same instant as text in UTC keeps the zone it was read in.
  EXPECT_EQ(pooled[3].dueDate()->offsetFromUtc(), Task::fromJson(rows[3]).dueDate()->offsetFromUtc());
}

// Siblings read through one pool hold their ancestors once; a sibling whose ancestors read
// otherwise (a parent renamed between two replies) keeps its own, and a task elsewhere never
// takes them.
TEST(TaskFieldPoolTest, SiblingsShareTheirAncestorsOnlyWhenTheyAreTheSame) {
  // Puts the parent's title both in parent_title and in the last ancestor, so a different title
  // changes the two together, as a renamed parent would. The other texts are fixed, which leaves
  // the uuids and that title as the only differences between rows.
  auto row = [](const char* uuid, const char* parent, const char* parentTitle) {
    return minimal({{"uuid", uuid},
                    {"parent_task_uuid", parent},
                    {"parent_title", parentTitle},
                    {"parent_display_id", 3},
                    {"grandparent_title", "根"},
                    {"ancestors", json::array({{{"display_id", 1}, {"title", "根"}},
                                               {{"display_id", 3}, {"title", parentTitle}}})}});
  };
  // a and b agree in everything but their uuid, c has the same parent under a new title, and d has
  // another parent whose titles read the same.
  const json rows[] = {row("a", "p", "上级"), row("b", "p", "上级"), row("c", "p", "改名"), row("d", "q", "上级")};
  TaskFieldPool pool;
  std::vector<Task> read;
  for (const json& j : rows) {
    // Here the pool is handed to the decoder, whereas the test above decodes first and calls
    // shareFields afterwards.
    read.push_back(Task::fromJson(j, pool));
    EXPECT_EQ(read.back().toJson(), Task::fromJson(j).toJson()) << j.dump();
    // Checked apart from the JSON, because toJson writes neither the ancestors nor the parent's
    // title and would hide a mix-up in them.
    EXPECT_EQ(read.back().ancestorPath(), Task::fromJson(j).ancestorPath()) << j.dump();
  }
  // The same address for a and b: the list itself is shared, not merely equal.
  EXPECT_EQ(&read[0].ancestors(), &read[1].ancestors());
  EXPECT_EQ(&read[0].parentTitle(), &read[1].parentTitle());
  // Going by the parent's uuid alone would hand c the old title. Its content differs, so it keeps
  // its own list, as the two title checks below confirm.
  EXPECT_NE(&read[0].ancestors(), &read[2].ancestors());
  EXPECT_EQ(read[2].parentTitle(), "改名");
  EXPECT_EQ(read[2].ancestors()[1].title, "改名");
  // The reverse case: the texts match a's exactly, but the parent is another task, so nothing is
  // shared.
  EXPECT_NE(&read[0].ancestors(), &read[3].ancestors());
  EXPECT_EQ(read[3].grandparentTitle(), "根");
  EXPECT_EQ(read[3].parentDisplayId(), 3);
}

// The row's description mark: blanks alone, as trimming counts them (the ideographic space and
// the no-break space among them), are no description.
TEST(TaskDescription, OnlyMoreThanBlanksCountsAsText) {
  // Each case pairs a description with whether it counts as text. The wide spaces are written as
  // escapes because they cannot be told apart from ordinary ones in an editor.
  struct Case {
    const char* name;
    json description;
    bool text;
  } cases[] = {
      {"none", nullptr, false},
      {"empty", "", false},
      {"ASCII blanks", " \t\r\n ", false},
      {"ideographic and no-break spaces", "\u3000\u00a0\u3000\n", false},
      {"a letter after blanks", "  \n x", true},
      {"Chinese after an ideographic space", "\u3000描述", true},
      {"an emoji", "\U0001F600", true},
  };
  for (const Case& c : cases) {
    // Adds the case's name to a failure message; otherwise the loop would not tell which row
    // failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Task::fromJson(minimal({{"description", c.description}})).hasDescriptionText(), c.text);
  }
  // Copies share the text and a change makes a new one.
  Task t = Task::fromJson(minimal({{"description", "原来"}}));
  // A plain copy, made before the change, to show that the change reaches neither it nor the task
  // it came from.
  Task copy = t;
  TaskChanges changed;
  changed.description = "新的";
  EXPECT_EQ(t.copyWith(changed).description(), std::optional<std::string>("新的"));
  EXPECT_EQ(copy.description(), std::optional<std::string>("原来"));
  // The same address in both tasks: copying a task does not copy its description, so the shared
  // text must never be edited in place.
  EXPECT_EQ(&*t.description(), &*copy.description());
}

TEST(TaskUpdatePayload, LeavesOutTheTreeTheDescriptionAndTheExcludedKeys) {
  Task t = Task::fromJson(fullTask());
  // Built from the full task, so the four missing keys are left out by rule and not for want of a
  // value.
  auto plain = buildTaskUpdatePayload(t);
  for (const char* gone : {"parent_task_uuid", "prerequisite_uuid", "description", "date_lock"}) {
    EXPECT_FALSE(plain.contains(gone)) << gone;
  }
  // toJson writes 28 keys; without the four above 24 remain.
  EXPECT_EQ(plain.size(), 24u);
  // The exclusions come on top of the fixed ones: 24 less these four is 20, and keys not named,
  // such as title, stay.
  auto excluded = buildTaskUpdatePayload(t, {"status", "start_date", "due_date", "points"});
  EXPECT_EQ(excluded.size(), 20u);
  EXPECT_FALSE(excluded.contains("points"));
  EXPECT_TRUE(excluded.contains("title"));
}

TEST(TagRecord, DefaultsRequiredNameAndNineKeys) {
  // Mixes the date forms: created_at in milliseconds, updated_at as text with an offset,
  // last_used_at null. The uuid and colour are missing, and only the colour has a visible default.
  Tag tag = Tag::fromJson(json{{"id", 3}, {"name", "work"}, {"created_at", 1741327509000},
                               {"updated_at", "2025-03-07T14:05:09+08:00"}, {"last_used_at", nullptr}});
  EXPECT_EQ(tag.color(), "#1976D2");
  EXPECT_EQ(tag.syncStatus(), "synced");
  EXPECT_EQ(tag.sortName(), "work");
  auto j = tag.toJson();
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  // The key order is fixed by the encoder, and fields absent from the input, such as task_count,
  // are still written.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "uuid", "name", "color", "task_count", "last_used_at",
                                            "sync_status", "updated_at", "created_at"}));
  // A tag writes its dates as local text without an offset, whereas a task writes its start date
  // as a number.
  EXPECT_EQ(j["updated_at"], "2025-03-07T14:05:09.000");
  EXPECT_TRUE(j["last_used_at"].is_null());
  // Only the name is missing; a tag without one is refused, not given an empty name.
  EXPECT_THROW(Tag::fromJson(json{{"id", 3}, {"created_at", 1}, {"updated_at", 1}}), JsonDecodeError);
  EXPECT_EQ(TagMatch::fromJson(json{{"name", "w"}, {"uuid", "x"}}).color, "#1976D2");
  // A colour alone is not a match record, even though the colour is the part that has a default.
  EXPECT_THROW(TagMatch::fromJson(json{{"color", "#fff"}}), JsonDecodeError);
}

TEST(TaskStatusText, NamesTheValue) {
  EXPECT_EQ(toString(TaskStatus::inProgress), "TaskStatus.inProgress");
  EXPECT_EQ(parseTaskStatus(nullptr), TaskStatus::todo);
  EXPECT_EQ(parseTaskStatus(true), TaskStatus::todo);
}

}  // namespace vostrel::app::task_record_test
