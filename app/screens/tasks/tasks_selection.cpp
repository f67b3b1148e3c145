/*
 * Keeps the multi-select state of the task list: which tasks are selected, and which of those came
 * along only because an ancestor was picked. Selecting walks down the child lists and puts
 * descendants into both selectedUUIDs_ and autoSelectedUUIDs_, while deselecting and the capsule
 * walk up the parent links to find what belongs together. Each change of the two sets ends in
 * rebuild(). The batch actions start from the resulting selection, and the order of their keys is
 * loaded from and saved to the settings.
 */
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <unordered_set>

#include "app/screens/tasks/tasks_screen_state.h"
#include "app/state/settings_store.h"

namespace vostrel::app {

void TasksScreenState::enterSelectionMode(const Task& task) {
  if (isFullScreen_) exitFullScreen();
  isSelectionMode_ = true;
  selectedUUIDs_ = {};
  autoSelectedUUIDs_ = {};
  selectTaskRecursive(task);
  settledVisibleUUIDs_ = visibleUUIDs_;
  rebuild();
}

void TasksScreenState::exitSelectionMode() {
  if (!isSelectionMode_) return;
  visibilityDebounce_.reset();
  isSelectionMode_ = false;
  selectedUUIDs_ = {};
  autoSelectedUUIDs_ = {};
  shareCountdownActive_ = false;
  rebuild();
}

void TasksScreenState::toggleTaskSelection(const Task& task) {
  // An auto-selected task cannot be toggled by itself; it leaves the selection together with the
  // ancestor that brought it in.
  if (autoSelectedUUIDs_.contains(task.uuid())) return;
  if (selectedUUIDs_.contains(task.uuid())) {
    deselectTask(task);
  } else {
    selectTaskRecursive(task);
  }
  rebuild();
}

// The starting task goes into selectedUUIDs_ only, its descendants into both sets; that difference
// is what marks a task as picked by hand. With A over B and C, and B over D, the walk visits B, D,
// C: selected holds A, B, C, D and auto holds B, C, D. A descendant picked by hand earlier becomes
// auto here, so from then on it follows this task.
void TasksScreenState::selectTaskRecursive(const Task& task) {
  selectedUUIDs_.insert(task.uuid());
  // Depth first in list order, with an explicit stack; a uuid seen once is not walked again, so
  // a parent cycle in the data ends.
  std::unordered_set<std::string> seen{task.uuid()};
  std::vector<std::pair<std::span<const std::uint32_t>, std::size_t>> stack;
  if (auto kids = childrenOf(task.uuid()); !kids.empty()) stack.emplace_back(kids, 0);
  while (!stack.empty()) {
    auto& [kids, next] = stack.back();
    if (next >= kids.size()) {
      stack.pop_back();
      continue;
    }
    // next is advanced before the push below, because emplace_back may reallocate the stack and
    // leave the references kids and next dangling.
    const Task& child = allTasks()[kids[next++]];
    if (!seen.insert(child.uuid()).second) continue;
    autoSelectedUUIDs_.insert(child.uuid());
    selectedUUIDs_.insert(child.uuid());
    if (auto grand = childrenOf(child.uuid()); !grand.empty()) stack.emplace_back(grand, 0);
  }
}

void TasksScreenState::deselectTask(const Task& task) {
  selectedUUIDs_.erase(task.uuid());
  // Collected first and erased afterwards, so the set is not changed while it is being iterated.
  std::vector<std::string> drop;
  for (const auto& uuid : autoSelectedUUIDs_) {
    const Task* t = taskByUuid(uuid);
    if (t && isDescendantOf(*t, task.uuid())) drop.push_back(uuid);
  }
  const std::unordered_set<std::string> dropped(drop.begin(), drop.end());
  autoSelectedUUIDs_.eraseAll(dropped);
  selectedUUIDs_.eraseAll(dropped);
}

// Climbs the parent links until it meets the ancestor, a root, a parent that is not found, or a
// uuid already passed. The last case ends a parent cycle.
bool TasksScreenState::isDescendantOf(const Task& task, const std::string& ancestorUuid) const {
  std::unordered_set<std::string> seen{task.uuid()};
  std::optional<std::string> current = task.parentTaskUuid();
  while (current) {
    if (*current == ancestorUuid) return true;
    if (!seen.insert(*current).second) return false;
    const Task* parent = taskByUuid(*current);
    if (!parent) return false;
    current = parent->parentTaskUuid();
  }
  return false;
}

bool TasksScreenState::isDescendantOfUUID(const std::string& uuid, const std::string& ancestorUuid) const {
  if (uuid == ancestorUuid) return false;
  const Task* t = taskByUuid(uuid);
  return t && isDescendantOf(*t, ancestorUuid);
}

// Finds the task whose deselection would release this one: itself when it was picked by hand,
// otherwise the nearest ancestor that is selected but not auto. With A picked and B and D auto
// below it, D climbs past B and yields A. Nothing comes back when the chain breaks or loops before
// such an ancestor.
std::optional<Task> TasksScreenState::resolveDeselectTarget(const Task& task) const {
  if (!autoSelectedUUIDs_.contains(task.uuid())) return task;
  std::unordered_set<std::string> seen{task.uuid()};
  std::optional<std::string> current = task.parentTaskUuid();
  while (current) {
    if (!seen.insert(*current).second) return std::nullopt;
    const Task* parent = taskByUuid(*current);
    if (!parent) return std::nullopt;
    if (selectedUUIDs_.contains(parent->uuid()) && !autoSelectedUUIDs_.contains(parent->uuid())) return *parent;
    current = parent->parentTaskUuid();
  }
  return std::nullopt;
}

void TasksScreenState::onCapsuleTap() {
  // Only a fully selected view is cleared; none and partial both select the rest.
  const auto state = triStateOver(visibleUUIDs_);
  const bool selecting = state != SelectionTriState::all;
  // Targets are settled before anything changes, because deselecting edits the very sets
  // resolveDeselectTarget reads. Being a set, it also merges siblings: visible B and C under a
  // picked A give the single target A, whose deselection also drops auto descendants outside the
  // view.
  UuidSet targets;
  for (const auto& uuid : visibleUUIDs_) {
    const Task* t = taskByUuid(uuid);
    if (!t) continue;
    if (selecting) {
      targets.insert(t->uuid());
    } else if (auto target = resolveDeselectTarget(*t)) {
      targets.insert(target->uuid());
    }
  }
  if (targets.empty()) return;
  for (const auto& uuid : targets) {
    const Task* t = taskByUuid(uuid);
    if (!t) continue;
    const Task copy = *t;
    if (selecting) {
      selectTaskRecursive(copy);
    } else {
      deselectTask(copy);
    }
  }
  rebuild();
}

void TasksScreenState::pruneStaleSelection() {
  if (!isSelectionMode_ || !shown()) return;
  // As pruneSelection does, over hashed sets: nothing loaded yet removes nothing.
  if (allTasks().empty()) return;
  // One set for both loops, so a deleted child present in selected and auto counts once in the
  // message.
  std::unordered_set<std::string> removed;
  for (const auto& u : selectedUUIDs_) {
    if (!allTree_->find(u)) removed.insert(u);
  }
  for (const auto& u : autoSelectedUUIDs_) {
    if (!allTree_->find(u)) removed.insert(u);
  }
  if (removed.empty()) return;
  selectedUUIDs_.eraseAll(removed);
  autoSelectedUUIDs_.eraseAll(removed);
  freshLogger().info(
      fmt::format("[EXPORT] selection pruned dropped={} remaining={}", removed.size(), selectedUUIDs_.size()));
  rebuild();
  showFloatingSnackBar(fmt::format("{} 个已选任务已被删除，已移出选择", removed.size()));
  if (selectedUUIDs_.empty()) exitSelectionMode();
}

SelectionTriState TasksScreenState::triStateOver(const UuidSet& visible) const {
  std::size_t hit = 0;
  for (const auto& v : visible) hit += selectedUUIDs_.contains(v) ? 1 : 0;
  // An empty view has to be caught here, since 0 hits of 0 would otherwise read as all. With three
  // visible tasks, two selected give partial.
  if (visible.empty() || hit == 0) return SelectionTriState::none;
  return hit == visible.size() ? SelectionTriState::all : SelectionTriState::partial;
}

SelectionSet TasksScreenState::allSelectedUUIDs() const {
  SelectionSet out = selectedUUIDs_;
  for (const auto& u : autoSelectedUUIDs_) out.insert(u);
  return out;
}

Future<Unit> TasksScreenState::loadMultiselectOrder() {
  if (!deps_.settings) return Future<Unit>::done(ok());
  QPointer<TasksScreenState> self(this);
  return deps_.settings->get(kMultiselectOrderKey)
      .map([self](const std::optional<std::string>& text) -> Result<Unit> {
        if (self && self->shown()) {
          self->multiselectOrder_ = parseMultiselectOrder(text);
          self->rebuild();
        }
        return ok();
      })
      .recover([](const CoreError&) -> Result<Unit> { return ok(); });
}

Future<Unit> TasksScreenState::promoteToFront(const std::string& key) {
  // The new order shows at once and does not depend on the write; a failed save is swallowed, so
  // the change then lasts only in memory. The app:: prefix is needed because this method hides the
  // free function of the same name.
  multiselectOrder_ = app::promoteToFront(multiselectOrder_, key);
  rebuild();
  if (!deps_.settings) return Future<Unit>::done(ok());
  return deps_.settings->set(kMultiselectOrderKey, nlohmann::json(multiselectOrder_).dump())
      .recover([](const CoreError&) -> Result<Unit> { return ok(); });
}

void TasksScreenState::runMultiselectAction(const std::string& key, bool fromOverflow) {
  if (selectedUUIDs_.empty()) return;
  if (key == "share") (void)onBatchSharePressed();
  if (key == "delete") (void)onBatchDeletePressed();
  if (key == "move") (void)onBatchMovePressed();
  if (key == "date") (void)onBatchEditDatePressed();
  if (key == "tag") (void)onBatchTagPressed();
  if (key == "assign") (void)onBatchAssignPressed();
  // The actions above are started without waiting for them, so the key moves to the front whatever
  // their outcome.
  if (fromOverflow) (void)promoteToFront(key);
}

}  // namespace vostrel::app
