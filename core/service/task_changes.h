// What a task's change-log entries say: the display texts of its fields, the
// comparison of a task before and after an edit, the creation entry, and the
// references to tasks and teammates drawn as links (segments).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/domain/comment.h"
#include "core/domain/task.h"
#include "core/model/time.h"
#include "core/service/changelog_refs.h"

namespace vostrel::service {

// A reference ready for a change: its display text and its segments (the text
// is the plain reading of the segments when there are any). Teammates are
// built by AssigneeRefSide.
using RefSide = AssigneeSide;

// "#12 title" with one "task_ref" segment; the title alone without a positive
// number or a uuid.
[[nodiscard]] RefSide taskRefSide(std::string_view title, int64_t displayID, std::string_view uuid);
// The reference with a text in front: a leading "text" segment when it has
// segments, else the prefix glued to its text.
[[nodiscard]] RefSide prefixed(const RefSide& side, std::string_view prefix);
[[nodiscard]] std::string segmentsPlainText(const std::vector<domain::Segment>& segments);

// Fixed with two decimals, trailing zeros and point removed; "0" for nothing.
[[nodiscard]] std::string formatPoints(double points);
// "null" when unset, else the calendar day "2006-01-02" in the time's own zone.
[[nodiscard]] std::string formatChangeDate(const model::Time& t);
// Field names joined by ","; "-" for none.
[[nodiscard]] std::string changeFieldNames(const std::vector<domain::ChangeEntry>& changes);

// One entry per compared field that differs; none when either task is absent.
[[nodiscard]] std::vector<domain::ChangeEntry> diffTask(const base::Ctx& ctx, const domain::Task* before,
                                                        const domain::Task* after);
// The entries of a new task: title, description, status, dates, points, priority.
[[nodiscard]] std::vector<domain::ChangeEntry> buildCreationChanges(const domain::Task& task);

// One end of a dependency as its change-log entries name it.
struct DepSide {
  std::string UUID;
  int64_t DisplayID = 0;
  RefSide Ref;
};
[[nodiscard]] DepSide depSideOf(const domain::Task& task);

}  // namespace vostrel::service
