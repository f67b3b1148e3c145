/*
 * Checks how a filter is saved, read back, shown as chips and changed. The cases start from a
 * default filter or from one with nearly every field set, pass it through JSON text as a saved
 * filter would be, and compare whole values. Chip labels and the chip entries with their removers
 * come from the same filter, so the tests match them by position. Removers and copies return a new
 * filter and leave the one they were given as it was.
 */
#include "app/models/filter_state.h"

#include <gtest/gtest.h>

namespace vostrel::app {
namespace {

using nlohmann::json;
using Labels = std::vector<std::string>;

// Every field away from its default; the statuses in an order no sorting gives.
FilterState fullFilter() {
  FilterState f;
  f.period = "near_30d";
  f.statuses = {"放弃", "已完成", "待办"};
  f.parentChild = {"子任务"};
  f.star = f.hasTag = f.hasEmoji = true;
  f.mentionUUID = "m-1";
  f.mentionLabel = "小王";
  f.tagUUID = "t-1";
  f.tagLabel = "工作";
  // assigneeLabel stays unset on purpose: its JSON value is then null, and the assignee chip falls
  // back to the id, "指派: a-1".
  f.assigneeUUID = "a-1";
  f.sortBy = "points";
  f.sortAsc = false;
  return f;
}

// Going through text turns the ordered object into a plain json, which sorts its keys, so reading
// back cannot lean on the order they were written in.
json stored(const FilterState& f) { return json::parse(f.toJson().dump()); }

TEST(FilterStateJson, FourteenKeysInOrderAndRoundTrip) {
  const FilterState f = fullFilter();
  const nlohmann::ordered_json j = f.toJson();
  Labels keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (Labels{"period", "statuses", "parentChild", "star", "hasTag", "hasEmoji", "sortBy", "sortAsc",
                          "mentionUUID", "mentionLabel", "tagUUID", "tagLabel", "assigneeUUID", "assigneeLabel"}));
  EXPECT_EQ(j["statuses"].dump(), R"(["放弃","已完成","待办"])");
  EXPECT_TRUE(j["assigneeLabel"].is_null());
  EXPECT_EQ(FilterState::fromJson(stored(f)), f);

  // Unset ids and labels are written as null, not left out, so the key list is the same for a
  // default filter.
  const nlohmann::ordered_json d = FilterState{}.toJson();
  for (const char* k : {"mentionUUID", "mentionLabel", "tagUUID", "tagLabel", "assigneeUUID", "assigneeLabel"}) {
    EXPECT_TRUE(d[k].is_null()) << k;
  }
  EXPECT_EQ(FilterState::fromJson(stored(FilterState{})), FilterState{});
}

// Each row spoils or changes one key of a stored default filter. A bad period, a bad or empty
// label set, or a sortAsc that is neither a boolean nor null makes the whole filter unreadable;
// bad flags, sort keys and ids just fall back to their defaults.
TEST(FilterStateJson, FromJsonRows) {
  struct Row {
    const char* name;
    std::function<void(json&)> edit;
    std::optional<std::function<void(FilterState&)>> want;  // none: unreadable
  };
  // For edits the reader tolerates: the result must equal a default filter.
  auto keep = [](FilterState&) {};
  const Row rows[] = {
      {"period a number", [](json& o) { o["period"] = 7; }, std::nullopt},
      {"period absent", [](json& o) { o.erase("period"); }, std::nullopt},
      {"period null", [](json& o) { o["period"] = nullptr; }, std::nullopt},
      {"period outside the nine", [](json& o) { o["period"] = "someday"; },
       [](FilterState& f) { f.period = "someday"; }},
      {"statuses empty", [](json& o) { o["statuses"] = json::array(); }, std::nullopt},
      {"statuses text", [](json& o) { o["statuses"] = "待办"; }, std::nullopt},
      {"parentChild null", [](json& o) { o["parentChild"] = nullptr; }, std::nullopt},
      {"parentChild absent", [](json& o) { o.erase("parentChild"); }, std::nullopt},
      {"statuses merge and take text forms", [](json& o) { o["statuses"] = json::array({"进行中", 1, "进行中"}); },
       [](FilterState& f) { f.statuses = {"进行中", "1"}; }},
      {"sortAsc as text", [](json& o) { o["sortAsc"] = "false"; }, std::nullopt},
      {"sortAsc absent", [](json& o) { o.erase("sortAsc"); }, keep},
      {"sortAsc null", [](json& o) { o["sortAsc"] = nullptr; }, keep},
      {"sortAsc false", [](json& o) { o["sortAsc"] = false; }, [](FilterState& f) { f.sortAsc = false; }},
      {"star as text", [](json& o) { o["star"] = "true"; }, keep},
      {"hasTag a number", [](json& o) { o["hasTag"] = 1; }, keep},
      {"hasEmoji true", [](json& o) { o["hasEmoji"] = true; }, [](FilterState& f) { f.hasEmoji = true; }},
      {"unknown sortBy", [](json& o) { o["sortBy"] = "priority"; }, keep},
      {"sortBy a number", [](json& o) { o["sortBy"] = 3; }, keep},
      {"sortBy absent", [](json& o) { o.erase("sortBy"); }, keep},
      {"known sortBy", [](json& o) { o["sortBy"] = "status"; }, [](FilterState& f) { f.sortBy = "status"; }},
      {"empty label", [](json& o) { o["assigneeUUID"] = "a-9", o["assigneeLabel"] = ""; },
       [](FilterState& f) { f.assigneeUUID = "a-9"; }},
      {"uuid a number", [](json& o) { o["tagUUID"] = 5; }, keep},
  };
  for (const auto& row : rows) {
    json o = stored(FilterState{});
    row.edit(o);
    // Comparing optionals covers both outcomes at once: an empty one equals only another empty
    // one, so a row without want passes only when reading fails.
    std::optional<FilterState> want;
    if (row.want) {
      want = FilterState{};
      (*row.want)(*want);
    }
    EXPECT_EQ(FilterState::fromJson(o), want) << row.name;
  }
  EXPECT_EQ(FilterState::fromJson(json::array()), std::nullopt);
  EXPECT_EQ(FilterState::fromJson(json("text")), std::nullopt);
}

TEST(FilterStateSets, KeepInsertionOrder) {
  FilterState f;
  // Erasing and inserting again moves a label to the end: 待办, 进行中 becomes 进行中, then 进行中, 待办. That
  // order must survive the JSON, the chip and the reading back.
  f.statuses.erase("待办");
  f.statuses.insert("待办");
  EXPECT_EQ(f.statuses.items(), (Labels{"进行中", "待办"}));
  EXPECT_EQ(f.toJson()["statuses"].dump(), R"(["进行中","待办"])");
  // Index 1 is the status chip, because the default period has a chip of its own at index 0.
  EXPECT_EQ(activeFilterLabels(f)[1], "状态: 进行中+待办");
  EXPECT_EQ(FilterState::fromJson(stored(f))->statuses, f.statuses);

  f.statuses = {};
  for (const char* s : kFilterStatusLabels) f.statuses.insert(s);
  EXPECT_EQ(activeFilterLabels(f)[1], "状态: 待办+进行中+已完成+放弃");
  EXPECT_TRUE(f.showTodo() && f.showInProgress() && f.showDone() && f.showDiscard());
  f.parentChild = {"父任务"};
  EXPECT_TRUE(f.showParentTasks());
  EXPECT_FALSE(f.showChildTasks());
}

TEST(FilterStateChips, ActiveFilterLabels) {
  FilterState everything = fullFilter();
  everything.period = "someday";
  everything.sortBy = "byMood";  // only a filter built whole carries an unknown key
  FilterState wide;
  wide.period = "all";
  wide.statuses = {"待办", "进行中", "已完成", "放弃"};
  FilterState none;
  // Period "all" gives no chip, and neither do empty label sets, so only the sort chip is left.
  none.period = "all";
  none.statuses = {};
  none.parentChild = {};
  const std::pair<FilterState, Labels> rows[] = {
      {FilterState{}, {"📅 近7天", "状态: 待办+进行中", "结束时间"}},
      {wide, {"状态: 待办+进行中+已完成+放弃", "结束时间"}},
      {none, {"结束时间"}},
      {everything,
       {"📅 someday", "状态: 放弃+已完成+待办", "⭐ 星标", "🏷 标签", "😀 Emoji", "指派: a-1", "@小王", "#工作",
        "任务类型: 子任务", "byMood"}},
      {fullFilter().copyWith({.parentChild = FilterLabels{"父任务"}}),
       {"📅 近30天", "状态: 放弃+已完成+待办", "⭐ 星标", "🏷 标签", "😀 Emoji", "指派: a-1", "@小王", "#工作",
        "任务类型: 父任务", "任务点"}},
  };
  for (const auto& [filter, want] : rows) EXPECT_EQ(activeFilterLabels(filter), want) << filter.toJson().dump();
}

TEST(FilterStateChips, EachRemoverDropsOnlyItsCondition) {
  const FilterState f = fullFilter();
  const auto entries = activeFilterEntries(f);
  const Labels all = activeFilterLabels(f);
  ASSERT_EQ(entries.size(), 10u);
  // The last entry is the sort chip, which has no remover, so the loop stops one short of it.
  for (size_t i = 0; i + 1 < entries.size(); ++i) {
    ASSERT_TRUE(entries[i].onRemove) << entries[i].label;
    EXPECT_FALSE(entries[i].isSort);
    Labels want = all;
    // The labels expected are the full list without the one at i; a remover that touched another
    // condition would change a second label.
    want.erase(want.begin() + long(i));
    const FilterState removed = entries[i].onRemove(f);
    EXPECT_EQ(activeFilterLabels(removed), want) << entries[i].label;
  }
  EXPECT_TRUE(entries.back().isSort);
  EXPECT_FALSE(entries.back().onRemove);
  // Removing the period widens it to "all" instead of going back to the default.
  EXPECT_EQ(entries[0].onRemove(f).period, "all");
  // Entry 8 is the task type. Dropping it brings both types back, since a set with neither would
  // be a different filter.
  EXPECT_EQ(entries[8].onRemove(f).parentChild.items(), (Labels{"父任务", "子任务"}));
  // Entry 7 is the chosen tag; its id and label must go together, or a stale label would stay
  // behind.
  const FilterState noTag = entries[7].onRemove(f);
  EXPECT_FALSE(noTag.tagUUID || noTag.tagLabel);
}

TEST(FilterStateCopy, ClearFlagsWinAndNullKeeps) {
  const FilterState f = fullFilter();
  // The clear flag beats new values given in the same call.
  const FilterState cleared = f.copyWith({.tagUUID = "t-2", .tagLabel = "家", .clearTag = true});
  EXPECT_FALSE(cleared.tagUUID || cleared.tagLabel);
  EXPECT_EQ(cleared.mentionUUID, "m-1");
  // An empty optional means "no change", which is why clearing a field needs a flag of its own.
  const FilterState kept = f.copyWith({.tagUUID = std::nullopt, .sortAsc = true});
  EXPECT_EQ(kept.tagUUID, "t-1");
  EXPECT_EQ(kept.tagLabel, "工作");
  EXPECT_TRUE(kept.sortAsc);
  EXPECT_EQ(kept.sortBy, "points");
  const FilterState both = f.copyWith({.clearMention = true, .clearAssignee = true});
  EXPECT_FALSE(both.mentionUUID || both.mentionLabel || both.assigneeUUID || both.assigneeLabel);
  EXPECT_EQ(f.copyWith({}), f);
}

}  // namespace
}  // namespace vostrel::app
