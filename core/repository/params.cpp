/*
 * Folds lists of option functions into plain records and converts two parameter records to and
 * from JSON. An option is a closure that sets one field; the apply functions start from a default
 * record and run the closures over it in turn, so callers name only what they want changed. The
 * JSON half is written as pairs of functions that share their key strings, and each reader first
 * checks that it was given an object. No state is kept between calls.
 */
#include "core/repository/params.h"

namespace vostrel::repository {

using model::ExpectObject;
using model::Get;
using model::Put;

// Zero and negative limits both count as unset: Limit 5 gives 5, while 0 or -3 gives 16. The
// default is applied here, at reading time, so the record itself keeps the raw value.
int64_t TagQueryOptions::EffectiveLimit(const base::Ctx&) const {
  return Limit > 0 ? Limit : 16;
}

TagQueryOption WithLimit(int64_t n) {
  return [n](TagQueryOptions& o) { o.Limit = n; };
}

// A later option overwrites an earlier one: WithLimit(5) followed by WithLimit(0) leaves Limit at
// 0, which EffectiveLimit then reads as 16. Empty functions are skipped, since calling an empty
// std::function throws.
TagQueryOptions ApplyTagQueryOptions(std::span<const TagQueryOption> opts) {
  TagQueryOptions o;
  for (const auto& f : opts)
    if (f) f(o);
  return o;
}

TaskWriteOption DeferDisplayID() {
  return [](TaskWriteConfig& c) { c.DeferDisplayID = true; };
}

// The closure owns its uuid, so the option may outlive the caller's string. Applying it copies the
// uuid rather than moving it out, so one option can be applied more than once. An empty uuid still
// sets the optional, which is not the same as leaving the option out.
TaskWriteOption LinkPredecessor(std::string uuid) {
  return [uuid = std::move(uuid)](TaskWriteConfig& c) { c.LinkPredecessorUUID = uuid; };
}

TaskWriteConfig ApplyTaskWriteOptions(std::span<const TaskWriteOption> opts) {
  TaskWriteConfig c;
  for (const auto& f : opts)
    if (f) f(c);
  return c;
}

// Assigning a fresh object first drops whatever j held before.
void to_json(model::OJson& j, const TimeContext& v) {
  j = model::OJson::object();
  Put(j, "now_unix", v.NowUnix);
  Put(j, "start_of_today", v.StartOfToday);
  Put(j, "end_of_today", v.EndOfToday);
  Put(j, "monday_start", v.MondayStart);
  Put(j, "month_start", v.MonthStart);
  Put(j, "month_end", v.MonthEnd);
  Put(j, "quarter_start", v.QuarterStart);
  Put(j, "quarter_end", v.QuarterEnd);
  Put(j, "year_start", v.YearStart);
  Put(j, "year_end", v.YearEnd);
  Put(j, "three_years_end", v.ThreeYearsEnd);
}

// The keys must stay the same as in the to_json above, letter for letter, or a written value won't
// be found again.
void from_json(const model::Json& j, TimeContext& v) {
  ExpectObject(j, "repository.TimeContext");
  Get(j, "now_unix", v.NowUnix);
  Get(j, "start_of_today", v.StartOfToday);
  Get(j, "end_of_today", v.EndOfToday);
  Get(j, "monday_start", v.MondayStart);
  Get(j, "month_start", v.MonthStart);
  Get(j, "month_end", v.MonthEnd);
  Get(j, "quarter_start", v.QuarterStart);
  Get(j, "quarter_end", v.QuarterEnd);
  Get(j, "year_start", v.YearStart);
  Get(j, "year_end", v.YearEnd);
  Get(j, "three_years_end", v.ThreeYearsEnd);
}

void to_json(model::OJson& j, const FilteredTaskParams& v) {
  j = model::OJson::object();
  Put(j, "period", v.Period);
  Put(j, "show_todo", v.ShowTodo);
  Put(j, "show_in_progress", v.ShowInProgress);
  Put(j, "show_done", v.ShowDone);
  Put(j, "show_discard", v.ShowDiscard);
  Put(j, "star", v.Star);
  Put(j, "has_tag", v.HasTag);
  Put(j, "has_emoji", v.HasEmoji);
  Put(j, "mention_uuid", v.MentionUUID);
  Put(j, "tag_uuid", v.TagUUID);
  Put(j, "assignee_uuid", v.AssigneeUUID);
  Put(j, "search", v.Search);
  Put(j, "skip_sql_search", v.SkipSQLSearch);
  Put(j, "show_parent_tasks", v.ShowParentTasks);
  Put(j, "show_child_tasks", v.ShowChildTasks);
  Put(j, "parent_uuid", v.ParentUUID);
  Put(j, "include_all_descendants", v.IncludeAllDescendants);
  Put(j, "limit", v.Limit);
  Put(j, "offset", v.Offset);
  Put(j, "sort_by", v.SortBy);
  Put(j, "sort_asc", v.SortAsc);
  Put(j, "completed_on_date", v.CompletedOnDate);
  Put(j, "span_contains_date", v.SpanContainsDate);
  Put(j, "created_on_date", v.CreatedOnDate);
  Put(j, "start_date_on_date", v.StartDateOnDate);
}

// A new field needs a line both here and in to_json. The record's defaulted operator== compares it
// without further work, so a field missing from either side makes a round trip compare unequal.
void from_json(const model::Json& j, FilteredTaskParams& v) {
  ExpectObject(j, "repository.FilteredTaskParams");
  Get(j, "period", v.Period);
  Get(j, "show_todo", v.ShowTodo);
  Get(j, "show_in_progress", v.ShowInProgress);
  Get(j, "show_done", v.ShowDone);
  Get(j, "show_discard", v.ShowDiscard);
  Get(j, "star", v.Star);
  Get(j, "has_tag", v.HasTag);
  Get(j, "has_emoji", v.HasEmoji);
  Get(j, "mention_uuid", v.MentionUUID);
  Get(j, "tag_uuid", v.TagUUID);
  Get(j, "assignee_uuid", v.AssigneeUUID);
  Get(j, "search", v.Search);
  Get(j, "skip_sql_search", v.SkipSQLSearch);
  Get(j, "show_parent_tasks", v.ShowParentTasks);
  Get(j, "show_child_tasks", v.ShowChildTasks);
  Get(j, "parent_uuid", v.ParentUUID);
  Get(j, "include_all_descendants", v.IncludeAllDescendants);
  Get(j, "limit", v.Limit);
  Get(j, "offset", v.Offset);
  Get(j, "sort_by", v.SortBy);
  Get(j, "sort_asc", v.SortAsc);
  Get(j, "completed_on_date", v.CompletedOnDate);
  Get(j, "span_contains_date", v.SpanContainsDate);
  Get(j, "created_on_date", v.CreatedOnDate);
  Get(j, "start_date_on_date", v.StartDateOnDate);
}

}  // namespace vostrel::repository
