/*
 * Runs the batch actions of the tasks tab's selection mode: assign, tag, date, move and delete.
 * Each handler collects the selected uuids, asks the user through ui_, passes the answer to a
 * facade and reports the outcome in a snack bar. A completed action leaves selection mode and
 * reloads the list, while a cancelled dialog or a failed call keeps the selection. The answers
 * arrive in later callbacks, so these hold a QPointer to the state and test it, together with
 * shown(), before touching the screen. Moving may take two calls, the second once the user has
 * agreed to a dependency promotion.
 */
#include <QDate>
#include <QDateTime>

#include <fmt/format.h>

#include <unordered_set>

#include "app/core_bridge/batch_facade.h"
#include "app/support/user_facing_message.h"
#include "app/core_bridge/ffi_activity.h"
#include "app/core_bridge/tag_facade.h"
#include "app/nav/nav_registry.h"
#include "app/nav/nav_tracking.h"
#include "app/screens/tasks/tasks_screen_state.h"
#include "app/screens/tasks/tasks_common.h"
#include "app/services/task_rules.h"
#include "app/widgets/task_picker.h"

namespace vostrel::app {

using tasks_detail::kOrange700;
using tasks_detail::kRed600;
using tasks_detail::kRed700;

namespace {

// The separator goes in only once there is text before it, so a leading empty part leaves no
// trace: {"", "a"} joined with "," gives "a". An empty part further on keeps its place: {"a", "",
// "b"} gives "a,,b".
std::string joinedTexts(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : sep) + p;
  return out;
}

// The marker is there for isPromotion to find, not for the user to read. Error texts pass through
// here before they reach a snack bar: "DEP_PROMOTE:x" is shown as "x".
std::string withoutPromote(const std::string& text) {
  return tasks_detail::removeAll(text, "DEP_PROMOTE:");
}

// The marker may stand anywhere in the text, so this also works on several errors joined into one.
// A hit means the move can be repeated after a confirmation instead of being reported as failed.
bool isPromotion(const std::string& text) {
  return tasks_detail::contains(text, "DEP_PROMOTE:");
}

// Without an activity the action still runs, only with no status shown and the success text
// unused. T has to be named at the call, since it can't be deduced from a lambda.
template <class T>
Future<T> statusOp(FfiActivity* activity, const std::string& success, std::function<Future<T>()> action) {
  if (!activity) return action();
  return runStatusOp<T>(*activity, success, action);
}

}  // namespace

// The result includes the starting uuid itself, so a caller that wants the number of descendants
// subtracts one.
void TasksScreenState::collectDescendants(const std::string& uuid, SelectionSet& into) const {
  // Breadth first over the children index; a uuid already taken is not walked again.
  std::unordered_set<std::string> seen;
  std::vector<std::string> queue{uuid};
  // The queue grows while it is walked, which is why the loop goes by index and reads the size
  // anew each round: a push_back may move the elements and would invalidate iterators. The seen
  // check also ends the walk if the parent links form a loop.
  for (std::size_t i = 0; i < queue.size(); ++i) {
    if (!seen.insert(queue[i]).second) continue;
    into.insert(queue[i]);
    for (auto k : childrenOf(queue[i])) queue.push_back(allTasks()[k].uuid());
  }
}

Future<Unit> TasksScreenState::onBatchAssignPressed() {
  NavTracking::tap(NavControls::tasksBatchAssign);
  // Copied before the picker opens, so the assignment goes to the tasks selected at the press,
  // whatever happens to the selection while the picker is up.
  const std::vector<std::string> targets = allSelectedUUIDs().items();
  if (targets.empty() || !shown() || !deps_.people) return Future<Unit>::done(ok());
  // QPointer turns null when the state is destroyed, which can happen while the picker or the call
  // is pending. The facade pointers are copied out beside it, so the call itself needs no access
  // to the state.
  QPointer<TasksScreenState> self(this);
  TagFacade* people = deps_.people;
  FfiActivity* activity = deps_.activity;
  return ui_.pickTeammates([self, targets, people, activity](const Teammate& member) {
    if (!self || !self->shown()) return;
    auto ctx = TraceContext::create();
    auto log = AppLogger::fromContext(ctx);
    statusOp<std::int64_t>(activity, "已指派", [people, ctx, targets, uuid = member.uuid()] {
      return people->batchSetAssignee(ctx, targets, uuid);
    }).then([self, log, name = member.displayId()](const Result<std::int64_t>& r) {
      if (!r) {
        log.error("BatchAssign failed: " + r.error().text());
        if (self && self->shown()) self->ui_.snack(SnackRequest{"批量指派失败: " + userText(r.error())});
        return;
      }
      if (!self || !self->shown()) return;
      self->exitSelectionMode();
      (void)self->refreshTasks();
      // The number is the count returned by the call, not the number of uuids sent, so the two may
      // differ.
      self->ui_.snack(SnackRequest{fmt::format("已指派 {} 项任务给 {}", *r, name)});
    });
  });
}

Future<Unit> TasksScreenState::onBatchTagPressed() {
  NavTracking::tap(NavControls::tasksBatchTag);
  const std::vector<std::string> uuids = allSelectedUUIDs().items();
  const SelectionSet targetSet = allSelectedUUIDs();
  // The tags and emojis to start from are read off the loaded tasks. A selected uuid that isn't in
  // allTasks() adds nothing here but is still among the uuids written later.
  std::vector<Task> targets;
  for (const auto& t : allTasks()) {
    if (targetSet.contains(t.uuid())) targets.push_back(t);
  }
  if (targets.empty() || !deps_.batch) return Future<Unit>::done(ok());
  std::vector<Tag> initialTags;
  // The sheet starts from the union over all targets, in order of first appearance: a tag on one
  // of three tasks is listed once, like a tag on all three. Tags are told apart by id, emojis by
  // their text.
  std::set<std::int64_t> tagIds;
  std::vector<std::string> initialEmojis;
  for (const auto& t : targets) {
    for (const auto& tag : t.tags()) {
      if (tagIds.insert(tag.id()).second) initialTags.push_back(tag);
    }
    for (const auto& e : t.emojis()) {
      if (std::find(initialEmojis.begin(), initialEmojis.end(), e) == initialEmojis.end()) initialEmojis.push_back(e);
    }
  }
  Promise<Unit> out;
  QPointer<TasksScreenState> self(this);
  ui_.pickTagsEmojis(uuids, initialTags, initialEmojis)
      .then([self, out, uuids, initialTags, initialEmojis](const Result<std::optional<TagEmojiChoice>>& r) {
        if (!r || !*r || !self || !self->shown()) return out.resolve(Unit{});
        const TagEmojiChoice choice = **r;
        // Only the difference from the initial union is written. With initial tags 1 and 2 and a
        // choice of 2 and 3, tag 3 is added and tag 1 removed on every target. Tag 2 is in neither
        // list, so a tag that only some of the tasks had is not spread to the others. Ids are
        // compared, uuids are sent.
        std::set<std::int64_t> initialIds, chosenIds;
        for (const auto& t : initialTags) initialIds.insert(t.id());
        for (const auto& t : choice.tags) chosenIds.insert(t.id());
        std::vector<std::string> addTags, removeTags, addEmojis, removeEmojis;
        for (const auto& t : choice.tags) {
          if (!initialIds.count(t.id())) addTags.push_back(t.uuid());
        }
        for (const auto& t : initialTags) {
          if (!chosenIds.count(t.id())) removeTags.push_back(t.uuid());
        }
        auto has = [](const std::vector<std::string>& v, const std::string& e) {
          return std::find(v.begin(), v.end(), e) != v.end();
        };
        for (const auto& e : choice.emojis) {
          if (!has(initialEmojis, e)) addEmojis.push_back(e);
        }
        for (const auto& e : initialEmojis) {
          if (!has(choice.emojis, e)) removeEmojis.push_back(e);
        }
        const bool tagChanges = !addTags.empty() || !removeTags.empty();
        const bool emojiChanges = !addEmojis.empty() || !removeEmojis.empty();
        auto log = freshLogger();
        log.info(fmt::format("[PERF-BatchTag] T0 onChanged entry targets={} add={} remove={}", uuids.size(),
                             addTags.size() + addEmojis.size(), removeTags.size() + removeEmojis.size()));
        // Both steps pass on a bare Unit, so their numbers reach the final callback through this
        // shared object, which the lambdas keep alive after the handler has returned. The gone
        // flag records that the screen went away during the tag step: the emoji step is then
        // skipped and nothing is reported.
        struct Counts {
          std::int64_t tagUpdated = 0, tagErrors = 0, emojiUpdated = 0, emojiErrors = 0;
          bool gone = false;
        };
        auto counts = std::make_shared<Counts>();
        BatchFacade* batch = self->deps_.batch;
        TagFacade* people = self->deps_.people;
        auto emojiStep = [self, batch, uuids, addEmojis, removeEmojis, emojiChanges, counts, log]() -> Future<Unit> {
          if (!emojiChanges || counts->gone || !self) return Future<Unit>::done(ok());
          log.info("[PERF-BatchTag] T2 batchUpdateTaskEmojis START");
          return batch->batchUpdateTaskEmojis(TraceContext::create(), uuids, addEmojis, removeEmojis)
              .map([self, counts, log](const BatchUpdateResult& e) -> Result<Unit> {
                if (self && self->shown()) {
                  counts->emojiUpdated = e.updated;
                  counts->emojiErrors = static_cast<std::int64_t>(e.errors.size());
                }
                log.info(fmt::format("[PERF-BatchTag] T2 batchUpdateTaskEmojis DONE updated={} errors={}", e.updated,
                                     e.errors.size()));
                return ok();
              });
        };
        auto tagStep = [self, batch, people, uuids, addTags, removeTags, tagChanges, counts, log]() -> Future<Unit> {
          // Resolves at once instead of failing, so that a change of emojis alone still gets to
          // the emoji step.
          if (!tagChanges) return Future<Unit>::done(ok());
          auto ctx = TraceContext::create();
          log.info("[PERF-BatchTag] T1 batchUpdateTaskTags START");
          return batch->batchUpdateTaskTags(ctx, uuids, addTags, removeTags)
              .map([self, people, ctx, addTags, counts, log](const BatchUpdateResult& t) -> Result<Unit> {
                if (!self || !self->shown()) {
                  counts->gone = true;
                  return ok();
                }
                counts->tagUpdated = t.updated;
                counts->tagErrors = static_cast<std::int64_t>(t.errors.size());
                log.info(fmt::format("[PERF-BatchTag] T1 batchUpdateTaskTags DONE updated={} errors={}", t.updated,
                                     t.errors.size()));
                // The last-used time is touched only if tags were added and at least one task took
                // them. The call runs on its own: the emoji step doesn't wait for it, and a
                // failure is only logged.
                if (!addTags.empty() && t.updated > 0 && people) {
                  people->updateTagsLastUsed(ctx, addTags).then([log, n = addTags.size()](const Result<Unit>& u) {
                    if (!u) {
                      log.error("BatchTag: updateTagsLastUsed failed: " + u.error().text());
                    } else {
                      log.info(fmt::format("BatchTag: updated last_used_at for {} tags", n));
                    }
                  });
                }
                return ok();
              });
        };
        // The steps run one after the other under a single status, the emoji step being started
        // from the tag step's value. A failed call reaches the callback below as an error, whereas
        // refusals of single tasks arrive as counts in a successful result.
        statusOp<Unit>(self->deps_.activity, "已更新",
                       [tagStep, emojiStep]() { return tagStep().andThen([emojiStep](const Unit&) { return emojiStep(); }); })
            .then([self, out, counts, tagChanges, emojiChanges, uuids, log](const Result<Unit>& done) {
              if (!self || !self->shown() || counts->gone) return out.resolve(Unit{});
              if (!done) {
                log.error("[PERF-BatchTag] batch operation failed: " + done.error().text());
                self->showFloatingSnackBar("操作失败: " + userText(done.error()), kRed600);
                return out.resolve(Unit{});
              }
              // Errors in either step give the orange partial text. No errors but no updated task
              // either gives a warning that the change may not have taken effect. A choice equal
              // to the initial one shows no message, yet still ends selection mode and refreshes.
              const bool errors = counts->tagErrors > 0 || counts->emojiErrors > 0;
              if (!errors && (counts->tagUpdated > 0 || counts->emojiUpdated > 0)) {
                self->showFloatingSnackBar(fmt::format("已更新 {} 项任务的标签/表情", uuids.size()));
              } else if (!errors && (tagChanges || emojiChanges)) {
                self->showFloatingSnackBar("标签/表情更新可能未生效，请重试", kRed600);
              } else if (errors) {
                std::vector<std::string> parts;
                // The two numbers are updated and errors, not updated and total: 5 updated with 2
                // errors reads 5/2. A side that wasn't changed is left out.
                if (tagChanges) parts.push_back(fmt::format("标签 {}/{}", counts->tagUpdated, counts->tagErrors));
                if (emojiChanges) parts.push_back(fmt::format("表情 {}/{}", counts->emojiUpdated, counts->emojiErrors));
                self->showFloatingSnackBar("已更新 " + joinedTexts(parts, "，"), kOrange700);
              }
              self->exitSelectionMode();
              log.info("[PERF-BatchTag] T3 _refreshTasks START");
              self->refreshTasks().then([out, log](const Result<Unit>&) {
                log.info("[PERF-BatchTag] T3 _refreshTasks DONE");
                out.resolve(Unit{});
              });
            });
      });
  return out.future();
}

Future<Unit> TasksScreenState::onBatchEditDatePressed() {
  NavTracking::tap(NavControls::tasksBatchDate);
  // The sheet can open on only one pair of dates, so it takes those of the first selected task
  // without a parent, in list order rather than in order of selection. With only subtasks selected
  // it opens empty.
  std::optional<QDateTime> start, due;
  for (const auto& t : allTasks()) {
    if (selectedUUIDs_.contains(t.uuid()) && !t.parentTaskUuid()) {
      start = t.startDate();
      due = t.dueDate();
      break;
    }
  }
  if (!deps_.batch) return Future<Unit>::done(ok());
  Promise<Unit> out;
  QPointer<TasksScreenState> self(this);
  ui_.pickDateRange(start, due).then([self, out, start](const Result<std::optional<DateRangeChoice>>& r) {
    if (!r || !*r || !self || !self->shown()) return out.resolve(Unit{});
    const DateRangeChoice range = **r;
    // The sheet opens on one task's start: a start still on that day is no choice of the user's,
    // and every task keeps its own. Nothing here clears a date the sheet left empty.
    const bool startChosen = range.start && (!start || range.start->date() != start->date());
    // For a sheet opened on 3 May, getting 3 May back keeps each task's start, even if the time
    // differs, while 5 May is written to all targets. The due side below has no such comparison: a
    // due date that comes back is written even if unchanged.
    const DateSide startSide = startChosen ? DateSide::set(range.start) : DateSide::keep();
    const DateSide dueSide = range.due ? DateSide::set(range.due) : DateSide::keep();
    if (!startSide.write && !dueSide.write) return out.resolve(Unit{});
    // The selection is read here, after the sheet has closed. Only split.uuids are written; the
    // skipped counts go into the message, so the user learns why fewer tasks changed than were
    // selected.
    const auto split = splitBatchDateTargets(self->allTasks(), self->selectedUUIDs_.items());
    const int selected = static_cast<int>(self->selectedUUIDs_.size());
    const int targets = static_cast<int>(split.uuids.size());
    // With every task skipped no call is made, and the message is built with zero targets and zero
    // updates. The selection stays, so it can be adjusted.
    if (split.uuids.empty()) {
      self->showFloatingSnackBar(
          batchDateUpdateMessage(selected, split.lockedSkipped, split.parentsSkipped, 0, 0));
      return out.resolve(Unit{});
    }
    self->ui_.showProgress("", "");
    self->deps_.batch->batchWriteDates(TraceContext::create(), split.uuids, startSide, dueSide)
        .then([self, out, split, selected, targets](const Result<BatchUpdateDateResult>& done) {
          if (!self || !self->shown()) return out.resolve(Unit{});
          self->ui_.closeProgress();
          if (!done) {
            self->showFloatingSnackBar("修改日期失败: " + userText(done.error()), kRed700);
            return out.resolve(Unit{});
          }
          self->exitSelectionMode();
          const int updated = static_cast<int>(done->updated);
          const std::string text =
              batchDateUpdateMessage(selected, split.lockedSkipped, split.parentsSkipped, targets, updated);
          // The colour follows the count: none updated is red, some is orange, all is the default.
          // With 5 targets and 3 updated the text ends in 2 failures. Selection mode has ended in
          // all three cases, unlike after a failed call.
          if (updated == 0) {
            self->showFloatingSnackBar(text, kRed700);
          } else if (updated < targets) {
            // The core refused some tasks (a due day before that task's own start): say so.
            self->showFloatingSnackBar(text + fmt::format("，{} 个失败", targets - updated), kOrange700);
          } else {
            self->showFloatingSnackBar(text);
          }
          self->refreshTasks().then([out](const Result<Unit>&) { out.resolve(Unit{}); });
        });
  });
  return out.future();
}

Future<Unit> TasksScreenState::onBatchMovePressed() {
  NavTracking::tap(NavControls::tasksBatchMove);
  if (!deps_.batch) return Future<Unit>::done(ok());
  // The vector keeps the order of selection for the calls, the set serves the search for a common
  // root. The same vector is used for the repeat, so both calls concern the same tasks.
  const std::vector<std::string> selected = selectedUUIDs_.items();
  std::set<std::string> selectedSet(selected.begin(), selected.end());
  Promise<Unit> out;
  QPointer<TasksScreenState> self(this);
  ui_.pickMoveTarget(selected, commonRootOfSelected(allTasks(), selectedSet))
      .then([self, out, selected](const Result<std::optional<Task>>& r) {
        if (!r || !*r || !self || !self->shown()) return out.resolve(Unit{});
        const Task target = **r;
        BatchFacade* batch = self->deps_.batch;
        self->ui_.showProgress("", "");
        // The last argument says whether promotion is agreed to. The first attempt passes false,
        // and true is sent only after the user has gone through the promotion dialog.
        batch->batchChangeParent(TraceContext::create(), target.uuid(), selected, false)
            .then([self, out, selected, target, batch](const Result<BatchChangeParentResult>& first) {
              if (!self || !self->shown()) return out.resolve(Unit{});
              self->ui_.closeProgress();
              // A needed promotion shows up in two ways: as a failed call with the marker in its
              // error, handled here, or as a result without success and the marker among its
              // errors, which finishMove takes on below.
              if (!first && isPromotion(first.error().text())) {
                self->ui_.handleDependencyPromotion("移动", target.title(), target.uuid())
                    .then([self, out, selected, target, batch, first](const Result<DependencyPromotionOutcome>& o) {
                      if (!self || !self->shown()) return out.resolve(Unit{});
                      // A dialog that fails counts as cancelled, so the move isn't repeated
                      // without an answer. For listFailed the first refusal is shown, stripped of
                      // its marker. Any other outcome leads to the repeat.
                      const auto outcome = o ? *o : DependencyPromotionOutcome::cancelled;
                      if (outcome == DependencyPromotionOutcome::listFailed) {
                        self->showFloatingSnackBar("移动失败: " + withoutPromote(first.error().text()), kRed700);
                        return out.resolve(Unit{});
                      }
                      if (outcome == DependencyPromotionOutcome::cancelled) return out.resolve(Unit{});
                      batch->batchChangeParent(TraceContext::create(), target.uuid(), selected, true)
                          .then([self, out, target](const Result<BatchChangeParentResult>& again) {
                            if (!self || !self->shown()) return out.resolve(Unit{});
                            self->reportMoveResult(again, target, true);
                            out.resolve(Unit{});
                          });
                    });
                return;
              }
              if (first && !first->success && isPromotion(joinedTexts(first->errors, " "))) {
                self->finishMove(*first, target).then([out](const Result<Unit>&) { out.resolve(Unit{}); });
                return;
              }
              self->reportMoveResult(first, target, false);
              out.resolve(Unit{});
            });
      });
  return out.future();
}

// Shared end of the move paths. Part of the tasks may have moved even without success, so the
// refresh depends on the moved count alone. Selection mode ends only on success; otherwise the
// selection stays and the errors are listed one per line.
void TasksScreenState::reportMoveResult(const Result<BatchChangeParentResult>& result, const Task&, bool) {
  if (!result) {
    showFloatingSnackBar("移动失败: " + userText(result.error()), kRed700);
    return;
  }
  if (result->moved > 0) (void)refreshTasks();
  if (result->success) {
    exitSelectionMode();
    showFloatingSnackBar(fmt::format("已移动 {} 个任务", result->moved), std::nullopt, true);
    return;
  }
  showFloatingSnackBar(joinedTexts(result->errors, "\n"), kRed700);
}

// A move the core partly refused because the target would become a parent.
Future<Unit> TasksScreenState::finishMove(BatchChangeParentResult result, Task target) {
  // What has already moved is shown at once, without waiting for the user's answer to the
  // promotion. If the user cancels, those tasks stay where they were moved.
  if (result.moved > 0) (void)refreshTasks();
  Promise<Unit> out;
  QPointer<TasksScreenState> self(this);
  // The repeat sends the whole selection as it stands now, not just the tasks that were refused.
  const std::vector<std::string> selected = selectedUUIDs_.items();
  ui_.handleDependencyPromotion("移动", target.title(), target.uuid())
      .then([self, out, result, target, selected](const Result<DependencyPromotionOutcome>& o) {
        if (!self || !self->shown()) return out.resolve(Unit{});
        const auto outcome = o ? *o : DependencyPromotionOutcome::cancelled;
        if (outcome == DependencyPromotionOutcome::cancelled) return out.resolve(Unit{});
        if (outcome == DependencyPromotionOutcome::listFailed) {
          std::vector<std::string> lines;
          for (const auto& e : result.errors) lines.push_back(withoutPromote(e));
          self->showFloatingSnackBar(joinedTexts(lines, "\n"), kRed700);
          return out.resolve(Unit{});
        }
        self->deps_.batch->batchChangeParent(TraceContext::create(), target.uuid(), selected, true)
            .then([self, out, target](const Result<BatchChangeParentResult>& again) {
              if (!self || !self->shown()) return out.resolve(Unit{});
              // A repeat that throws says so like the other move paths.
              self->reportMoveResult(again, target, true);
              out.resolve(Unit{});
            });
      });
  return out.future();
}

Future<Unit> TasksScreenState::onBatchDeletePressed() {
  NavTracking::tap(NavControls::tasksBatchDelete);
  if (!deps_.batch) return Future<Unit>::done(ok());
  // Union of the selected tasks' subtrees, so overlapping selections count once. Take A with
  // children B and C, and A and B selected: the cascade is A, B and C, the selected count is 2 and
  // the cascade count is 1, for C.
  SelectionSet cascade;
  std::vector<TaskWithChildCount> parents;
  for (const auto& uuid : selectedUUIDs_) {
    const Task* t = taskByUuid(uuid);
    if (!t) continue;
    SelectionSet subtree;
    collectDescendants(uuid, subtree);
    for (const auto& u : subtree) cascade.insert(u);
    if (!childrenOf(uuid).empty()) {
      // The subtree includes the task itself, hence the minus one. The number covers all levels
      // below the task, not just its direct children.
      parents.push_back(TaskWithChildCount{*t, static_cast<std::int64_t>(subtree.size()) - 1});
    }
  }
  std::int64_t cascadeCount = 0;
  for (const auto& u : cascade) cascadeCount += selectedUUIDs_.contains(u) ? 0 : 1;
  const auto selectedCount = static_cast<std::int64_t>(selectedUUIDs_.size());
  Promise<Unit> out;
  QPointer<TasksScreenState> self(this);
  ui_.confirmBatchDelete(selectedCount, cascadeCount, parents)
      .then([self, out, selectedCount, cascadeCount](const Result<bool>& confirmed) {
        if (!confirmed || !*confirmed || !self || !self->shown()) return out.resolve(Unit{});
        self->ui_.showProgress("", "");
        // Only the topmost selected tasks are sent: a task with a selected ancestor is dropped, so
        // A and its child B go out as A alone. Every pair is compared, so the work grows with the
        // square of the selection.
        std::vector<std::string> topLevel;
        for (const auto& u : self->selectedUUIDs_) {
          bool nested = false;
          for (const auto& other : self->selectedUUIDs_) {
            if (other != u && self->isDescendantOfUUID(u, other)) {
              nested = true;
              break;
            }
          }
          if (!nested) topLevel.push_back(u);
        }
        auto ctx = TraceContext::create();
        auto log = AppLogger::fromContext(ctx);
        log.info(fmt::format("batchDelete start selectedCount={} descendantCount={} topLevelCount={}", selectedCount,
                             cascadeCount, topLevel.size()));
        for (const auto& u : topLevel) {
          const Task* t = self->taskByUuid(u);
          log.info("batchDelete sending uuid=" + u + " title=" + (t ? t->title() : std::string("(unknown)")));
        }
        self->deps_.batch->batchDelete(ctx, topLevel).then([self, out, log](const Result<BatchDeleteResult>& r) {
          if (!self || !self->shown()) return out.resolve(Unit{});
          self->ui_.closeProgress();
          if (!r) {
            log.error("batchDelete exception error=" + r.error().text());
            self->ui_.snack(SnackRequest{"删除失败: " + userText(r.error()), SnackStyle::plain, kRed700});
            return out.resolve(Unit{});
          }
          log.info(fmt::format("batchDelete result success={} deleted={} results={}", r->success, r->deleted,
                               r->results.size()));
          // The call went through but the deletion as a whole was refused. As after a failed call,
          // the selection is kept and the list isn't reloaded.
          if (!r->success) {
            self->ui_.snack(SnackRequest{"删除失败", SnackStyle::plain, kRed700, 4000});
            return out.resolve(Unit{});
          }
          // Overall success doesn't rule out single failures, so these are counted from the items'
          // status. The deleted number in the text comes from the result itself.
          std::int64_t failed = 0;
          for (const auto& item : r->results) failed += item.status == "failed" ? 1 : 0;
          self->exitSelectionMode();
          if (failed == 0) {
            self->ui_.snack(SnackRequest{fmt::format("已删除 {} 个任务", r->deleted)});
          } else {
            self->ui_.snack(SnackRequest{fmt::format("已删除 {} 个任务，{} 个失败", r->deleted, failed),
                                         SnackStyle::plain, kOrange700});
          }
          self->refreshTasks().then([out](const Result<Unit>&) { out.resolve(Unit{}); });
        });
      });
  return out.future();
}

}  // namespace vostrel::app
