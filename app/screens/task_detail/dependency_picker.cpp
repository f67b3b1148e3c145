/*
 * Lets the user pick the other end of a new task dependency: a state object holds the candidates
 * and the choice, and a sheet draws them. User actions call the state, which updates its fields,
 * asks the task API for pages and emits changed(); the sheet's redraw() then copies the state into
 * its widgets. A generation number ties each search answer to its query, so an answer to an older
 * one is dropped. Free functions supply the rules: what to leave out of a list, and which
 * candidates would close a loop. The loop set arrives apart from the lists, and until it does no
 * row is refused.
 */
#include "app/screens/task_detail/dependency_picker.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <deque>
#include <memory>

#include "app/ui/icons.h"
#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/virtual_flow.h"

namespace vostrel::app {

// Walks breadth first, one list request at a time, each answer starting the next step. With links
// A→B→C and a new predecessor wanted for A ("up"), it follows the successors and yields {B, C}:
// either one placed before A would make a ring. The start task itself is not in the result.
Future<std::set<std::string>> dependencyLoopClosers(DependencyLister list, const std::string& taskUuid,
                                                    const std::string& direction, int limit) {
  // A walk from the task along the links the new one would lead back through.
  struct Walk {
    DependencyLister list;
    bool followUp;
    int limit;
    std::set<std::string> seen;
    std::deque<std::string> queue;
    Promise<std::set<std::string>> done;
    std::set<std::string> found;
  };
  auto walk = std::make_shared<Walk>();
  walk->list = std::move(list);
  walk->followUp = direction != "up";
  walk->limit = limit;
  walk->seen.insert(taskUuid);
  walk->queue.push_back(taskUuid);
  auto step = std::make_shared<std::function<void()>>();
  *step = [walk, step] {
    // The test runs between answers and counts the start task, so with a limit of 500 the walk
    // stops once 501 tasks are known, and one long answer can carry the set past that. A stop at
    // the limit resolves with what was found so far; an empty lister resolves at once with an
    // empty set.
    if (walk->queue.empty() || static_cast<int>(walk->seen.size()) > walk->limit || !walk->list) {
      walk->done.resolve(walk->found);
      *step = nullptr;  // ends the cycle of the step and its own capture
      return;
    }
    const std::string next = walk->queue.front();
    walk->queue.pop_front();
    walk->list(next).then([walk, step](const Result<std::vector<DependencyItem>>& r) {
      if (r) {
        for (const DependencyItem& d : *r) {
          // Links in the other direction cannot lead back through the new one. The check on seen
          // means each task is listed at most once, so rings already in the data cannot keep the
          // walk going.
          if (d.isUp() != walk->followUp || walk->seen.contains(d.taskUuid)) continue;
          walk->seen.insert(d.taskUuid);
          walk->found.insert(d.taskUuid);
          walk->queue.push_back(d.taskUuid);
        }
      }
      // Reached after a failed list too, so one task whose links cannot be read does not end the
      // walk.
      if (*step) (*step)();
    });
  };
  Future<std::set<std::string>> out = walk->done.future();
  (*step)();
  return out;
}

// Exclusion is tested first, so an excluded parent is not counted as hidden. Given an excluded
// parent, another parent and a leaf, hidden gets one task and kept gets one. The order of the
// input is kept in both lists.
DependencyFilter filterDependencyCandidates(const std::vector<Task>& tasks, const std::set<std::string>& excluded) {
  DependencyFilter f;
  for (const Task& t : tasks) {
    if (excluded.contains(t.uuid())) continue;
    (t.childrenCount() > 0 ? f.hidden : f.kept).push_back(t);
  }
  return f;
}

std::string dependencyFilterLine(const std::string& phase, const std::optional<std::string>& query,
                                 std::optional<int> offset, int got, const DependencyFilter& filtered,
                                 int excludedCount) {
  std::string line = "[DepPicker] " + phase;
  if (query) line += " q=\"" + *query + "\"";
  // Tests for presence, not value: the first search page logs offset=0, while the line for recent
  // tasks has no offset at all.
  if (offset) line += " offset=" + std::to_string(*offset);
  line += " got=" + std::to_string(got) + " kept=" + std::to_string(filtered.kept.size()) +
          " hiddenParents=" + std::to_string(filtered.hidden.size());
  if (!filtered.hidden.empty()) {
    line += " hiddenParentUUIDs=[";
    for (std::size_t i = 0; i < filtered.hidden.size() && i < 5; ++i) line += (i ? "," : "") + filtered.hidden[i].uuid();
    if (filtered.hidden.size() > 5) line += ",…";
    line += "]";
  }
  line += " excludedCount=" + std::to_string(excludedCount);
  return line;
}

DependencyPickerState::DependencyPickerState(std::string direction, std::set<std::string> excluded, TaskPickerApi api,
                                             QObject* parent)
    : QObject(parent), direction_(std::move(direction)), excluded_(std::move(excluded)), api_(std::move(api)) {}

// Replaces the whole set. The signal matters here: rows already on screen must be drawn again to
// show their refusal.
void DependencyPickerState::setLoopClosers(std::set<std::string> uuids) {
  loopClosers_ = std::move(uuids);
  emit changed();
}

QString DependencyPickerState::title() const {
  return direction_ == "up" ? QStringLiteral("添加前置任务") : QStringLiteral("添加后置任务");
}

// The logger is made with the first line and then kept, so all lines of one picker share a trace
// context.
void DependencyPickerState::debug(const std::string& line) {
  if (!log_) log_.emplace(AppLogger::fromContext(TraceContext::create()));
  log_->debug(line);
  lines_.push_back(line);
}

void DependencyPickerState::open() {
  debug("[DepPicker] open direction=" + direction_ + " excludedCount=" + std::to_string(excluded_.size()));
  const std::vector<std::string> exclude(excluded_.begin(), excluded_.end());
  QPointer<DependencyPickerState> self(this);
  api_.listRecent(TraceContext::create(), exclude).then([self](const Result<std::vector<Task>>& r) {
    // The answer may come after the picker was deleted or closed; the pointer covers the first
    // case, closed_ the second.
    if (!self || self->closed_) return;
    if (!r) {
      self->debug("[DependencyPickerSheet] 最近任务拉取失败，降级为空列表 err=" + r.error().text());
      return;
    }
    const DependencyFilter f = filterDependencyCandidates(*r, self->excluded_);
    self->recent_ = f.kept;
    self->recentHidden_ = static_cast<int>(f.hidden.size());
    // The user may have typed or chosen before the recent tasks arrive. They are then only stored
    // in recent_, and resetToRecent() shows them once the query is cleared.
    if (self->query_.empty() && !self->selected_) self->shown_ = self->recent_;
    emit self->changed();
    self->debug(dependencyFilterLine("recents", std::nullopt, std::nullopt, static_cast<int>(r->size()), f,
                                     static_cast<int>(self->excluded_.size())));
  });
}

// Raising the generation makes answers still under way stale. Those callbacks return before they
// touch the flags, so searching_ and loadingMore_ must be cleared here or they would stay set.
// Emits nothing: callers do that after their own changes.
void DependencyPickerState::resetToRecent() {
  ++generation_;
  shown_ = recent_;
  searching_ = false;
  loadingMore_ = false;
  offset_ = 0;
  hasMore_ = true;
  query_.clear();
  searchHidden_ = 0;
}

void DependencyPickerState::queryChanged(const QString& text) {
  const std::string q = text.trimmed().toStdString();
  if (q.empty()) {
    resetToRecent();
    emit changed();
    return;
  }
  // Each call takes a new number, and the callback compares its copy with the current one. If "ab"
  // is generation 4 and "abc" 5, a late answer for "ab" finds 5 and is ignored.
  const int gen = ++generation_;
  searching_ = true;
  // A page of the former query may still be loading; its callback will be dropped as stale and so
  // cannot clear this flag itself.
  loadingMore_ = false;
  query_ = q;
  offset_ = 0;
  hasMore_ = true;
  emit changed();
  QPointer<DependencyPickerState> self(this);
  api_.search(TraceContext::create(), q, kPageSize, 0).then([self, gen, q](const Result<std::vector<Task>>& r) {
    if (!self || self->closed_ || gen != self->generation_) return;
    self->searching_ = false;
    if (r) {
      const DependencyFilter f = filterDependencyCandidates(*r, self->excluded_);
      self->shown_ = f.kept;
      self->searchHidden_ = static_cast<int>(f.hidden.size());
      // Counts the raw answer, not the kept rows: 10 results of which 7 are parents leave 3 rows,
      // yet the page was full and another may follow. Fewer than 10 means the end.
      self->hasMore_ = static_cast<int>(r->size()) >= kPageSize;
      self->debug(dependencyFilterLine("search", q, 0, static_cast<int>(r->size()), f,
                                       static_cast<int>(self->excluded_.size())));
    }
    emit self->changed();
  });
}

void DependencyPickerState::clear() {
  selected_.reset();
  resetToRecent();
  emit changed();
}

void DependencyPickerState::nearEnd() {
  // Scrolling near the end calls this again and again; loadingMore_ lets one request through.
  // While a search runs, the rows on screen can still be those of the query before, so paging
  // waits. Recent tasks have an empty query and no further pages.
  if (loadingMore_ || !hasMore_ || searching_ || query_.empty()) return;
  (void)loadMore();
}

Future<Unit> DependencyPickerState::loadMore() {
  if (loadingMore_ || !hasMore_ || query_.empty()) return Future<Unit>::done(Unit{});
  loadingMore_ = true;
  emit changed();
  const int gen = generation_;
  // The offset counts results as the search returned them, hidden parents included: 0, 10, 20.
  // offset_ itself moves only when the page has arrived, so a failed page is asked for again at
  // the same place.
  const int next = offset_ + kPageSize;
  const std::string q = query_;
  Promise<Unit> done;
  QPointer<DependencyPickerState> self(this);
  api_.search(TraceContext::create(), q, kPageSize, next).then([self, gen, q, next, done](const Result<std::vector<Task>>& r) {
    // A page of a query that is no longer current would move the new query's offset.
    if (!self || self->closed_ || gen != self->generation_) {
      // Resolves on this path as well, so that a caller waiting on the future is released.
      // loadingMore_ is left alone, because it now belongs to the newer generation.
      done.resolve({});
      return;
    }
    self->loadingMore_ = false;
    if (r) {
      const DependencyFilter f = filterDependencyCandidates(*r, self->excluded_);
      self->hasMore_ = static_cast<int>(r->size()) >= kPageSize;
      self->shown_.insert(self->shown_.end(), f.kept.begin(), f.kept.end());
      // Adds to the count where queryChanged() sets it, so the note covers all pages loaded: 7
      // hidden on the first and 2 on the second give 9.
      self->searchHidden_ += static_cast<int>(f.hidden.size());
      self->offset_ = next;
      self->debug(dependencyFilterLine("loadMore", q, next, static_cast<int>(r->size()), f,
                                       static_cast<int>(self->excluded_.size())));
    }
    emit self->changed();
    done.resolve({});
  });
  return done.future();
}

void DependencyPickerState::select(const Task& task) {
  selected_ = task;
  emit changed();
}

void DependencyPickerState::starChanged(const Task& task) {
  for (auto& t : shown_) {
    if (t.uuid() == task.uuid()) t = task;
  }
  emit changed();
}

// The count follows the list on show: the recent tasks' own count without a query, the search's
// sum with one. A chosen task hides the list, and the note goes with it.
QString DependencyPickerState::hiddenNote() const {
  if (selected_) return {};
  const int n = query_.empty() ? recentHidden_ : searchHidden_;
  if (n <= 0) return {};
  return QStringLiteral("已隐藏 %1 个父任务（父任务不能作为依赖对端）").arg(n);
}

Future<std::optional<Task>> DependencyPickerSheet::show(QWidget* window, Options options) {
  auto* sheet = new DependencyPickerSheet(std::move(options));
  return showSheetFor<Task>(window, sheet, pickerSheetOptions());
}

namespace {
constexpr int kRefusedLine = 18;   // the reason under a refused row
constexpr int kLinkIcon = 16;

// The chosen task's line: a link icon in the box's left padding, then the plain text.
class LinkedLabel final : public QLabel {
 public:
  explicit LinkedLabel(QWidget* parent) : QLabel(parent) {
    keepPlain(this);
    // The indent keeps the text clear of the icon, which is a child widget laid over the label and
    // takes no room of its own.
    setIndent(kLinkIcon + theme::kSpaceXS);
    icon_ = icons::view(icons::Icon::link, QColor::fromRgba(theme::kOnPrimaryContainer), kLinkIcon, this);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    // No layout manages the icon, so it is placed again at each resize. In a label 36 high it
    // stands at (36 - 16) / 2 = 10.
    icon_->move(contentsRect().left(), (height() - kLinkIcon) / 2);
  }

 private:
  QWidget* icon_;
};
}  // namespace

DependencyPickerSheet::DependencyPickerSheet(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setObjectName("dependencyPickerSheet");
  state_ = new DependencyPickerState(options_.direction, options_.excluded, options_.api, this);
  auto* v = new QVBoxLayout(this);
  // The task picker's twin: its margins, header and button.
  v->setContentsMargins(theme::kSpaceL, theme::kSpaceM, theme::kSpaceL, theme::kSpaceL);
  v->setSpacing(theme::kSpaceM);
  auto* head = new QHBoxLayout;
  auto* title = plainLabel(state_->title(), this);
  title->setFont(theme::font(18, QFont::Bold));
  head->addWidget(title, 1);
  auto* close = new icons::IconButton(icons::Icon::close, 20, QColor::fromRgba(theme::kNeutral), this);
  close->setObjectName("dependencyPickerClose");
  close->setAccessibleName(QStringLiteral("关闭"));
  connect(close, &QAbstractButton::clicked, this, [this] { finish(std::nullopt); });
  head->addWidget(close);
  v->addLayout(head);

  TaskSearchFieldSpec spec;
  spec.hint = QStringLiteral("搜索目标任务...");
  spec.onQuery = [this](const QString& q) { state_->queryChanged(q); };
  spec.onClear = [this] { state_->clear(); };
  spec.onSelect = [this](const Task& t) { state_->select(t); };
  field_ = options_.searchField(std::move(spec), *options_.timers, this);
  field_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  v->addWidget(field_);

  selectedBox_ = new LinkedLabel(this);
  selectedBox_->setObjectName("dependencyPickerSelected");
  selectedBox_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  theme::setBoxRole(selectedBox_, theme::BoxRole::info);
  v->addWidget(selectedBox_);
  note_ = plainLabel(QString(), this);
  note_->setObjectName("dependencyPickerNote");
  note_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  theme::setTextRole(note_, theme::TextRole::tertiary);
  v->addWidget(note_);

  // Only the rows in view exist: pages of results add positions, not widgets.
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("dependencyPickerList");
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_ = newList(kPickerRowHeight);
  scroll_->setWidget(list_);
  // A short list ends on the sheet's own surface, not on a block of the page's colour below it.
  scroll_->viewport()->setAutoFillBackground(true);
  scroll_->setPalette(theme::surfacePalette(scroll_->palette()));
  scroll_->viewport()->setPalette(scroll_->palette());
  v->addWidget(scroll_, 1);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    // The distance left to scroll: with a maximum of 900, a value of 850 or more asks for the next
    // page.
    if (scroll_->verticalScrollBar()->maximum() - value <= 50) state_->nearEnd();
  });
  // Holds the space of the hidden list, so the field and the chosen task stay at the top.
  filler_ = new QWidget(this);
  filler_->setObjectName("dependencyPickerFiller");
  filler_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  v->addWidget(filler_, 1);

  confirm_ = new QPushButton(QStringLiteral("确定"), this);
  confirm_->setObjectName("dependencyPickerConfirm");
  theme::setButtonKind(confirm_, theme::ButtonKind::filled);
  connect(confirm_, &QPushButton::clicked, this, [this] {
    if (state_->selected()) finish(state_->selected());
  });
  v->addWidget(confirm_);
  // Connected before open(), so that no answer is missed, and after all widgets exist, because
  // redraw() touches every one of them.
  connect(state_, &DependencyPickerState::changed, this, &DependencyPickerSheet::redraw);
  redraw();
  state_->open();
  if (options_.loopClosers) {
    QPointer<DependencyPickerState> st(state_);
    options_.loopClosers().then([st](const Result<std::set<std::string>>& r) {
      // A failed walk leaves the set empty, so no candidate is refused in the sheet.
      if (st && r) st->setLoopClosers(*r);
    });
  }
}

// Covers a sheet that goes away without finish(). state_ is a child and is deleted later, by the
// base class, so it is still alive here.
DependencyPickerSheet::~DependencyPickerSheet() { state_->close(); }

VirtualFlow* DependencyPickerSheet::newList(int rowHeight) {
  auto* list = new VirtualFlow({rowHeight, 0, 0, 1}, scroll_);
  list->setObjectName("dependencyPickerRows");
  // The rows stand on the sheet's surface, not on the page's colour a scroll area gives its widget.
  list->setAutoFillBackground(true);
  list->setPalette(theme::surfacePalette(list->palette()));
  return list;
}

QSize DependencyPickerSheet::sizeHint() const {
  // The list's own hint grows with its rows: the sheet keeps one height, whatever is listed.
  return {QWidget::sizeHint().width(), 560};
}

// The state is closed first, so answers that arrive while the sheet goes away change nothing more.
// No task means the user cancelled.
void DependencyPickerSheet::finish(std::optional<Task> task) {
  state_->close();
  closeSheetWith<Task>(this, task);
}

QWidget* DependencyPickerSheet::makeRow(int index) {
  // The one position past the tasks is the loading row that redraw() counts in while a page is
  // under way.
  if (index >= static_cast<int>(rows_.size())) return loadingMoreCell(QStringLiteral("dependencyPickerLoadingMore"));
  const CandidateCell c = candidateCell();
  QWidget* cell = c.cell;
  QVBoxLayout* column = c.column;
  // A copy, because the callbacks below keep the task while a redraw replaces rows_.
  const Task t = rows_[static_cast<std::size_t>(index)];
  const bool refused = state_->closesLoop(t.uuid());
  cell->setObjectName(QStringLiteral("dependencyCandidate-%1").arg(QString::fromStdString(t.uuid())));
  QPointer<DependencyPickerSheet> self(this);
  std::function<void()> tap = [self, t, refused] {
    if (!self) return;
    // A refused row still takes the tap, to give the reason instead of selecting.
    if (refused) {
      showErrorSnackBar(self, QString::fromUtf8(kDependencyLoopText));
      return;
    }
    self->state_->select(t);
  };
  QWidget* row = options_.candidateRow(
      t, std::move(tap),
      [self](const Task& changed) {
        if (self) self->state_->starChanged(changed);
      },
      cell);
  column->addWidget(row, 1);
  if (refused) {
    auto* why = plainLabel(QString::fromUtf8(kDependencyLoopText), cell);
    why->setObjectName("dependencyCandidateRefused");
    theme::setTextRole(why, theme::TextRole::danger);
    why->setContentsMargins(10, 0, 10, 2);
    column->addWidget(why);
  }
  addCandidateDivider(c);
  return cell;
}

void DependencyPickerSheet::redraw() {
  const auto& s = *state_;
  field_->setBusy(s.searching());
  if (s.selected()) {
    selectedBox_->setText(QString::fromStdString(s.selected()->displayIdLabel()) +
                          QStringLiteral(" ") + QString::fromStdString(s.selected()->title()));
  }
  selectedBox_->setVisible(s.selected().has_value());
  const QString note = s.hiddenNote();
  note_->setText(note);
  note_->setVisible(!note.isEmpty());
  // The list and the filler are never visible together; one of them always takes the stretch
  // between the note and the button.
  const bool list = !s.selected() && !s.shown().empty();
  scroll_->setVisible(list);
  filler_->setVisible(!list);
  // makeRow() and the key function below index into this snapshot, so it must be set before
  // setItems() gets the count.
  rows_ = list ? s.shown() : std::vector<Task>{};
  bool anyRefused = false;
  for (const Task& t : rows_) anyRefused = anyRefused || s.closesLoop(t.uuid());
  const int count = static_cast<int>(rows_.size()) + (list && s.loadingMore() ? 1 : 0);
  // A refused row carries its reason: every row of such a list makes room for it.
  const int height = kPickerRowHeight + (anyRefused ? kRefusedLine : 0);
  if (height != rowHeight_) {
    rowHeight_ = height;
    auto* fresh = newList(height);
    // takeWidget() hands ownership back, so the old list is deleted here. A pointer got earlier
    // from list() is dead from then on.
    delete scroll_->takeWidget();
    scroll_->setWidget(fresh);
    list_ = fresh;
  }
  list_->setItems(
      count, [](int) { return 0; }, [this](int i) { return makeRow(i); },
      [this](int i) -> QString {
        if (i >= static_cast<int>(rows_.size())) return QStringLiteral("loading");
        const Task& t = rows_[static_cast<std::size_t>(i)];
        // The key carries the star and the refusal besides the task, so a change of either gives
        // another key: "u1|*" is starred, "u1||x" is unstarred and refused.
        return QString::fromStdString(t.uuid()) + (t.star() ? "|*" : "|") + (state_->closesLoop(t.uuid()) ? "|x" : "");
      });
  confirm_->setEnabled(s.selected().has_value());
}

}  // namespace vostrel::app
