/*
 * Turns task changes into entries for the change log and the texts shown in them. diffTask and
 * buildCreationChanges compare or list the fields of a task, with helpers that format points,
 * dates and parents. References to other tasks are kept both as segments and as plain text, and
 * the text is derived from the segments so that the two agree. logDependencyChange combines these
 * pieces and writes one entry for each end of a dependency.
 */
#include <fmt/format.h>

#include <string>
#include <utility>

#include "core/base/gofmt.h"
#include "core/service/task_changes.h"
#include "core/service/task_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace {

domain::ChangeEntry change(std::string field, std::string oldText, std::string newText) {
  domain::ChangeEntry e;
  e.Field = std::move(field);
  e.Old = std::move(oldText);
  e.New = std::move(newText);
  return e;
}

std::string parentText(const std::optional<std::string>& p) {
  return p ? *p : std::string("null");
}

}  // namespace

RefSide taskRefSide(std::string_view title, int64_t displayID, std::string_view uuid) {
  // A reference needs both a positive display ID and a UUID. Without them the side is plain text
  // with no segments, and prefixed() takes that emptiness as its cue. Title "Plan" with ID 12
  // reads "#12 Plan"; with ID 0 it reads "Plan".
  if (displayID <= 0 || uuid.empty()) return {std::string(title), {}};
  domain::Segment seg;
  seg.Type = "task_ref";
  seg.TaskUUID = std::string(uuid);
  seg.Title = std::string(title);
  seg.DisplayId = displayID;
  RefSide side;
  side.Segments.push_back(std::move(seg));
  side.Text = segmentsPlainText(side.Segments);
  return side;
}

RefSide prefixed(const RefSide& side, std::string_view prefix) {
  // A plain side stays plain: only its text gets the prefix.
  if (side.Segments.empty()) return {std::string(prefix) + side.Text, {}};
  RefSide out;
  domain::Segment lead;
  lead.Type = "text";
  lead.Text = std::string(prefix);
  out.Segments.push_back(std::move(lead));
  out.Segments.insert(out.Segments.end(), side.Segments.begin(), side.Segments.end());
  // Rendered again from the segments, lead included, so Text cannot drift from them. The side
  // passed in is left as it was.
  out.Text = segmentsPlainText(out.Segments);
  return out;
}

std::string segmentsPlainText(const std::vector<domain::Segment>& segments) {
  std::string out;
  for (const auto& s : segments) {
    // A segment of any other type adds nothing to the text, so a new type needs a branch here to
    // show up in plain logs.
    if (s.Type == "text") {
      out += s.Text;
    } else if (s.Type == "task_ref") {
      out += s.DisplayId > 0 ? base::Sprintf("#%d %s", s.DisplayId, s.Title) : s.Title;
    } else if (s.Type == "member_ref") {
      out += s.Name;
    }
  }
  return out;
}

std::string formatPoints(double points) {
  // Two decimals, then trailing zeros and the point are cut in separate steps. 2.5 goes from
  // "2.50" to "2.5", and 10 from "10.00" to "10." to "10"; the point stops the first loop before
  // it reaches the zero of the 10.
  auto s = fmt::format("{:.2f}", points);
  while (!s.empty() && s.back() == '0') s.pop_back();
  while (!s.empty() && s.back() == '.') s.pop_back();
  if (s.empty() || s == "-") return "0";
  return s;
}

std::string formatChangeDate(const model::Time& t) {
  // The same word as parentText uses for no parent, so an unset value reads alike in every entry.
  if (t.IsZero()) return "null";
  auto r = t.Reading();
  return fmt::format("{:04d}-{:02d}-{:02d}", r.year, r.month, r.day);
}

std::string changeFieldNames(const std::vector<domain::ChangeEntry>& changes) {
  // A dash keeps the place visible when there is nothing to name.
  if (changes.empty()) return "-";
  std::string out;
  for (const auto& c : changes) {
    if (!out.empty()) out += ',';
    out += c.Field;
  }
  return out;
}

// Entries come in the fixed order of the checks below, and only the fields tested here can appear.
// A new task field stays out of the log until it gets its own check.
std::vector<domain::ChangeEntry> diffTask(const base::Ctx&, const domain::Task* before, const domain::Task* after) {
  std::vector<domain::ChangeEntry> out;
  // A comparison needs both tasks; with either one null there are no changes.
  if (!before || !after) return out;
  const auto& a = *before;
  const auto& b = *after;
  if (a.Title != b.Title) out.push_back(change("title", a.Title, b.Title));
  if (a.Description != b.Description) out.push_back(change("description", a.Description, b.Description));
  if (a.Status != b.Status) out.push_back(change("status", domain::String(a.Status), domain::String(b.Status)));
  if (a.Priority != b.Priority)
    out.push_back(change("priority", std::to_string(a.Priority), std::to_string(b.Priority)));
  auto dates = [&](const char* field, const model::Time& x, const model::Time& y) {
    if (x != y) out.push_back(change(field, formatChangeDate(x), formatChangeDate(y)));
  };
  dates("startDate", a.StartDate, b.StartDate);
  dates("dueDate", a.DueDate, b.DueDate);
  dates("plannedStart", a.PlannedStart, b.PlannedStart);
  dates("plannedEnd", a.PlannedEnd, b.PlannedEnd);
  if (a.Points != b.Points) out.push_back(change("points", formatPoints(a.Points), formatPoints(b.Points)));
  // The optionals are compared as a whole, so gaining or losing a parent counts as a change, as
  // does swapping one for another.
  if (a.ParentTaskUUID != b.ParentTaskUUID) {
    out.push_back(change("parentTaskUUID", parentText(a.ParentTaskUUID), parentText(b.ParentTaskUUID)));
  }
  if (a.SortOrder != b.SortOrder) {
    out.push_back(change("sortOrder", std::to_string(a.SortOrder), std::to_string(b.SortOrder)));
  }
  if (a.Star != b.Star) out.push_back(change("star", a.Star ? "true" : "false", b.Star ? "true" : "false"));
  if (a.DateLock != b.DateLock) {
    out.push_back(change("dateLock", domain::String(a.DateLock), domain::String(b.DateLock)));
  }
  return out;
}

std::vector<domain::ChangeEntry> buildCreationChanges(const domain::Task& t) {
  std::vector<domain::ChangeEntry> out;
  if (!t.Title.empty()) out.push_back(change("title", "", t.Title));
  if (!t.Description.empty()) out.push_back(change("description", "", t.Description));
  // Status is listed even at its default, so a creation never yields an empty list; the other
  // fields appear only when they are set.
  out.push_back(change("status", "", domain::String(t.Status)));
  if (!t.StartDate.IsZero()) out.push_back(change("startDate", "", formatChangeDate(t.StartDate)));
  if (!t.DueDate.IsZero()) out.push_back(change("dueDate", "", formatChangeDate(t.DueDate)));
  // One fixed decimal, unlike the points in diffTask: 3 points read "3.0" here and "3" there.
  if (t.Points != 0) out.push_back(change("points", "", fmt::format("{:.1f}", t.Points)));
  if (t.Priority != 0) out.push_back(change("priority", "", std::to_string(t.Priority)));
  return out;
}

DepSide depSideOf(const domain::Task& t) {
  // A task without a display ID gets 0, which makes taskRefSide fall back to the bare title.
  int64_t n = t.DisplayID.value_or(0);
  return {t.UUID, n, taskRefSide(t.Title, n, t.UUID)};
}

void TaskService::logChange(const base::Ctx& ctx, domain::TaskChangeLog entry) const {
  changeLog_->Log(ctx, std::move(entry));
}

void TaskService::requestCloudPush(const base::Ctx& ctx) const {
  cloudPush_->Request(ctx);
}

void TaskService::logDependencyChange(const base::Ctx& ctx, const DepSide& dependent, const DepSide& dependsOn,
                                      bool added) const {
  std::string verb = added ? "新增" : "移除";
  std::string_view action = added ? "dependency_add" : "dependency_remove";
  // Writes the entry to the log of one task and names the other as peer. Both sides of the
  // dependency use it, so the two entries cannot differ in form.
  auto write = [&](const DepSide& on, const DepSide& peer, const std::string& prefix) {
    auto side = prefixed(peer.Ref, prefix);
    tclog::WithContext(ctx).Info("[OP-LOG]", "task_uuid", on.UUID, "displayId", on.DisplayID, "action", action,
                                 "operator", "user");
    domain::ChangeEntry e;
    e.Field = "dependency";
    // Old stays empty even for a removal; the verb in the prefix says which way it went, as in
    // "新增前置 ◀ #12 Plan".
    e.New = std::move(side.Text);
    e.NewSegments = std::move(side.Segments);
    logChange(ctx, domain::NewEntityChangeLog(ctx, domain::kEntityTask, on.UUID, {std::move(e)}, "app", "user"));
  };
  // Each end gets its own entry with the roles swapped, so the change can be read in the history
  // of either task.
  write(dependent, dependsOn, verb + "前置 ◀ ");
  write(dependsOn, dependent, verb + "后置 ▶ ");
}

}  // namespace vostrel::service
