/*
 * Fills one bundle of factory functions with the task list's widgets, so screens that only know
 * the factory types can create them. The live views share a pointer to the caller's context, while
 * the share image cards get a null one. The search field is an adapter: it keeps one set of inputs
 * for the search bar, changes the part that moved and hands the whole set over again.
 */
#include "app/widgets/task_list_views.h"

#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "app/widgets/filter_tag_chip.h"
#include "app/widgets/overdue_card_face.h"
#include "app/widgets/super_search_bar.h"
#include "app/widgets/tag_chip.h"
#include "app/widgets/task_candidate_row.h"
#include "app/widgets/task_card.h"

namespace vostrel::app {

namespace {
// The pickers' field over the search bar: candidates are its local tasks, busy its busy row.
class BarSearchField final : public TaskSearchField {
 public:
  BarSearchField(TaskSearchFieldSpec spec, const TaskViewsContext& context, CapsuleFieldFactory field, QWidget* parent)
      : TaskSearchField(parent) {
    setObjectName("barSearchField");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    SuperSearchBarInputs in;
    in.hintText = spec.hint;
    // `onTextChanged` is read through `this` at each edit, because the picker assigns it only
    // after the constructor has returned. `onQuery` is copied, since the spec ends with the
    // constructor.
    in.onQueryChanged = [this, onQuery = spec.onQuery](const QString& text) {
      if (onTextChanged) onTextChanged();
      if (onQuery) onQuery(text);
    };
    in.onTaskSelected = spec.onSelect;
    in.onCleared = spec.onClear;
    if (!spec.initialQuery.isEmpty()) in.query = spec.initialQuery;
    in.autofocus = true;
    inputs_ = in;
    bar_ = new SuperSearchBar(in, context, std::move(field), this);
    column->addWidget(bar_);
  }
  void setCandidates(const std::vector<Task>& tasks) override {
    // The bar gets its own shared copy, so the picker can clear or extend its list afterwards
    // without touching what the bar holds.
    inputs_.localTasks = std::make_shared<const std::vector<Task>>(tasks);
    // `inputs_` still has the query of the last hand-over. Taking the field's current text first
    // keeps an update of the list from passing an older query back.
    inputs_.query = bar_->field()->text();
    bar_->setInputs(inputs_);
  }
  void setBusy(bool busy) override {
    inputs_.isLoading = busy;
    inputs_.query = bar_->field()->text();
    bar_->setInputs(inputs_);
  }
  QString text() const override { return bar_->field()->text(); }

 private:
  SuperSearchBarInputs inputs_;
  SuperSearchBar* bar_;
};
}  // namespace

TaskListViews TaskListViews::standard(const TaskViewsContext& context, CapsuleFieldFactory field) {
  TaskListViews v;
  const TaskViewsContext* ctx = &context;
  v.searchField = [ctx, field](TaskSearchFieldSpec spec, Timers&, QWidget* parent) -> TaskSearchField* {
    return new BarSearchField(std::move(spec), *ctx, field, parent);
  };
  v.candidateRow = [ctx](const Task& task, std::function<void()> onTap, std::function<void(const Task&)> onStarChanged,
                         QWidget* parent) -> QWidget* {
    return new TaskCandidateRow(task, std::move(onTap), std::move(onStarChanged), ctx, parent);
  };
  v.tagChip = makeTagChip;
  v.tagChipWidth = &vostrel::app::tagChipWidth;
  // The plain parts come first and single ones are replaced below; assigned later, they would
  // overwrite the replacements.
  v.shareParts = ShareImageParts::plain();
  // Share images draw only: no context, nothing watched, a change callback that does nothing.
  v.shareParts.taskCard = [](const Task& task, int number, bool ancestors, const std::any* timelineBar) -> QWidget* {
    TaskCardInputs in;
    in.task = task;
    in.index = number;
    in.onChanged = [] {};
    in.showAncestorPath = ancestors;
    in.watchCloud = false;
    // The bar arrives type-erased. The pointer form of `any_cast` gives null for another type
    // instead of throwing, so a value that is neither a GanttBar nor a JSON map leaves the card
    // without a bar.
    if (timelineBar) {
      if (const auto* bar = std::any_cast<GanttBar>(timelineBar)) in.ganttBar = *bar;
      else if (const auto* map = std::any_cast<nlohmann::json>(timelineBar)) in.ganttBar = GanttBar::fromJson(*map);
    }
    return new TaskCard(std::move(in), nullptr);
  };
  v.shareParts.filterChip = [](const QString& label, QWidget* trailing) -> QWidget* {
    return new FilterTagChip(label, trailing);
  };
  // The review card's image: the face without share button and countdown.
  v.shareParts.overdueCard = [](const Task& task, const QDateTime& date, int overdueDays, bool showOverdue) -> QWidget* {
    OverdueCardFaceInputs in;
    in.task = task;
    if (date.isValid()) in.date = date;
    in.overdueDays = overdueDays;
    in.showOverdueDays = showOverdue;
    return new OverdueCardFace(std::move(in), nullptr);
  };
  return v;
}

}  // namespace vostrel::app
