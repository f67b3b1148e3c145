/*
 * Turns a task filter into JSON and back, derives changed copies of it, and lists its active
 * conditions as chips. Reading gives a whole filter or none. The chips depend on copyWith: each
 * condition's entry holds the change that lifts it, and its remover applies that change to the
 * filter it is given and returns a new one.
 */
#include "app/models/filter_state.h"
#include "app/support/concat.h"


namespace vostrel::app {
namespace {

// None for an unknown key lets fromJson use this as a membership test and lets the chips fall back
// to the raw key.
template <class Table>
std::optional<std::string> labelOf(const Table& table, const std::string& key) {
  for (const auto& [k, label] : table) {
    if (key == k) return label;
  }
  return std::nullopt;
}

nlohmann::ordered_json textOrNull(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json labelsArray(const FilterLabels& labels) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& l : labels) out.push_back(l);
  return out;
}

struct Unreadable {};

// Absent, null or empty is as unreadable as a wrong type: such a level would list nothing.
FilterLabels readLabels(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_array() || it->empty()) throw Unreadable{};
  FilterLabels out;
  // An element that is not a text is kept as its JSON text, so 3 becomes "3" and does not make the
  // filter unreadable.
  for (const auto& v : *it) out.insert(v.is_string() ? v.get<std::string>() : v.dump());
  return out;
}

// A wrong type or an empty text counts as absent. Without the empty check, an empty label would
// win over the UUID in value_or and the chip would read just "@".
std::optional<std::string> nonEmptyText(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

bool isTrue(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

// The halves are set independently: passing only a uuid leaves the old label beside it, so a
// caller that changes the target passes both.
void pick(const std::optional<std::string>& uuid, const std::optional<std::string>& label, bool clear,
          std::optional<std::string>& uuidOut, std::optional<std::string>& labelOut) {
  if (clear) {
    uuidOut.reset();
    labelOut.reset();
    return;
  }
  if (uuid) uuidOut = uuid;
  if (label) labelOut = label;
}

}  // namespace

FilterState FilterState::copyWith(const FilterChanges& c) const {
  FilterState f = *this;
  // The tests ask whether the optional is set, not what it holds, so star = false and an empty
  // status set do take effect.
  if (c.period) f.period = *c.period;
  if (c.statuses) f.statuses = *c.statuses;
  if (c.parentChild) f.parentChild = *c.parentChild;
  if (c.star) f.star = *c.star;
  if (c.hasTag) f.hasTag = *c.hasTag;
  if (c.hasEmoji) f.hasEmoji = *c.hasEmoji;
  pick(c.mentionUUID, c.mentionLabel, c.clearMention, f.mentionUUID, f.mentionLabel);
  pick(c.tagUUID, c.tagLabel, c.clearTag, f.tagUUID, f.tagLabel);
  pick(c.assigneeUUID, c.assigneeLabel, c.clearAssignee, f.assigneeUUID, f.assigneeLabel);
  if (c.sortAsc) f.sortAsc = *c.sortAsc;
  return f;
}

nlohmann::ordered_json FilterState::toJson() const {
  nlohmann::ordered_json o;
  o["period"] = period;
  o["statuses"] = labelsArray(statuses);
  o["parentChild"] = labelsArray(parentChild);
  o["star"] = star;
  o["hasTag"] = hasTag;
  o["hasEmoji"] = hasEmoji;
  o["sortBy"] = sortBy;
  o["sortAsc"] = sortAsc;
  o["mentionUUID"] = textOrNull(mentionUUID);
  o["mentionLabel"] = textOrNull(mentionLabel);
  o["tagUUID"] = textOrNull(tagUUID);
  o["tagLabel"] = textOrNull(tagLabel);
  o["assigneeUUID"] = textOrNull(assigneeUUID);
  o["assigneeLabel"] = textOrNull(assigneeLabel);
  return o;
}

std::optional<FilterState> FilterState::fromJson(const nlohmann::json& o) {
  if (!o.is_object()) return std::nullopt;
  try {
    FilterState f;
    auto period = o.find("period");
    if (period == o.end() || !period->is_string()) return std::nullopt;
    f.period = period->get<std::string>();
    f.statuses = readLabels(o, "statuses");
    f.parentChild = readLabels(o, "parentChild");
    auto sortBy = o.find("sortBy");
    // An unknown sort key leaves the default plannedEnd and does not reject the filter.
    if (sortBy != o.end() && sortBy->is_string() && labelOf(kFilterSortKeys, sortBy->get<std::string>())) {
      f.sortBy = sortBy->get<std::string>();
    }
    f.mentionUUID = nonEmptyText(o, "mentionUUID");
    f.mentionLabel = nonEmptyText(o, "mentionLabel");
    f.tagUUID = nonEmptyText(o, "tagUUID");
    f.tagLabel = nonEmptyText(o, "tagLabel");
    f.assigneeUUID = nonEmptyText(o, "assigneeUUID");
    f.assigneeLabel = nonEmptyText(o, "assigneeLabel");
    f.star = isTrue(o, "star");
    f.hasTag = isTrue(o, "hasTag");
    f.hasEmoji = isTrue(o, "hasEmoji");
    auto sortAsc = o.find("sortAsc");
    // sortAsc defaults to true, so isTrue would turn an absent value into descending order. Absent
    // and null keep the default; 1 or "true" makes the whole filter unreadable.
    if (sortAsc != o.end() && !sortAsc->is_null()) {
      if (!sortAsc->is_boolean()) return std::nullopt;
      f.sortAsc = sortAsc->get<bool>();
    }
    return f;
  } catch (const Unreadable&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::vector<FilterTagEntry> activeFilterEntries(const FilterState& f) {
  std::vector<FilterTagEntry> out;
  auto add = [&](std::string label, FilterChanges removed) {
    // The change is captured by value because the remover outlives this call.
    out.push_back({std::move(label), false, [removed](const FilterState& s) { return s.copyWith(removed); }});
  };
  // Only "all" counts as no condition, so a default filter does show a period chip, 📅 近7天.
  if (f.period != "all") add(concat("📅 ", labelOf(kFilterPeriods, f.period).value_or(f.period)), {.period = "all"});
  if (!f.statuses.empty()) {
    std::string joined;
    for (const auto& s : f.statuses) joined += (joined.empty() ? "" : "+") + s;
    add(concat("状态: ", joined), {.statuses = FilterLabels{}});
  }
  if (f.star) add("⭐ 星标", {.star = false});
  if (f.hasTag) add("🏷 标签", {.hasTag = false});
  if (f.hasEmoji) add("😀 Emoji", {.hasEmoji = false});
  if (f.assigneeUUID) add(concat("指派: ", f.assigneeLabel.value_or(*f.assigneeUUID)), {.clearAssignee = true});
  if (f.mentionUUID) add(concat("@", f.mentionLabel.value_or(*f.mentionUUID)), {.clearMention = true});
  if (f.tagUUID) add(concat("#", f.tagLabel.value_or(*f.tagUUID)), {.clearTag = true});
  // Both kinds together restrict nothing, so only a lone kind gets a chip, and removing it
  // restores both instead of emptying the set.
  if (f.parentChild.size() == 1) {
    add(std::string("任务类型: ") + (f.showParentTasks() ? "父任务" : "子任务"),
        {.parentChild = FilterLabels{"父任务", "子任务"}});
  }
  // Added even when no condition is active, so the list is never empty. Its onRemove is empty and
  // calling it would throw std::bad_function_call; test isSort first.
  out.push_back({labelOf(kFilterSortKeys, f.sortBy).value_or(f.sortBy), true, nullptr});
  return out;
}

std::vector<std::string> activeFilterLabels(const FilterState& f) {
  std::vector<std::string> out;
  for (auto& e : activeFilterEntries(f)) out.push_back(std::move(e.label));
  return out;
}

}  // namespace vostrel::app
