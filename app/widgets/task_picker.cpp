/*
 * Runs a sheet that searches tasks page by page and answers with one task, or in save mode hands
 * over the typed query. Text from the search field reaches queryChanged, which fetches the first
 * page; scrolling near the end makes loadMore fetch the next. Both change member state and call
 * render, which brings the widgets in line with it. A sequence number raised by queryChanged marks
 * answers to older queries as stale, and a weak pointer drops answers that come after the sheet is
 * gone. Field and row widgets come from factories, with plain versions as the fallback.
 */
#include "app/widgets/task_picker.h"

#include <QAction>
#include <QPointer>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/task_facade.h"
#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/icons.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/widgets/capsule_text_field.h"
#include "app/widgets/virtual_flow.h"
#include "app/widgets/widget_paint.h"

namespace vostrel::app {

namespace {
}  // namespace

TaskPickerApi TaskPickerApi::of(TaskFacade& tasks) {
  // The core, not the facade that asked: a sheet outlives the page that opened it.
  CoreService* core = &tasks.core();
  // Each call makes a short-lived facade over the captured core, so the core must outlive the
  // functions returned here.
  return {
      [core](const TraceContext& ctx, const std::vector<std::string>& exclude) {
        return TaskFacade(*core).listRecentTasks(ctx, exclude);
      },
      [core](const TraceContext& ctx, const std::string& text, int limit, int offset) {
        return TaskFacade(*core).searchTasks(ctx, text, limit, offset);
      },
  };
}

// --- the plain stand-ins

namespace {
// The search's spinner under the field, as the search bar shows it.
QWidget* searchBusy(QWidget* parent) {
  auto* busy = new QWidget(parent);
  busy->setObjectName("taskSearchBusy");
  auto* row = new QHBoxLayout(busy);
  row->setContentsMargins(0, theme::kSpaceXS, 0, theme::kSpaceXS);
  row->addWidget(new BusySpinner(18, busy), 0, Qt::AlignCenter);
  // Hidden from the start; setBusy shows it only while a search runs.
  busy->hide();
  return busy;
}

QIcon clearIcon() {
  return icons::icon(icons::Icon::clear, QColor::fromRgba(theme::kOutline));
}

// A line edit that holds typed text back for 200 ms and sends it trimmed, while emptied text goes
// out at once. The sheet lists the candidates itself, so setCandidates has nothing to do here.
class PlainSearchField final : public TaskSearchField {
 public:
  PlainSearchField(TaskSearchFieldSpec spec, Timers& timers, QWidget* parent)
      : TaskSearchField(parent), spec_(std::move(spec)), timers_(timers) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    edit_ = new QLineEdit(spec_.initialQuery, this);
    edit_->setObjectName("taskSearchInput");
    edit_->setPlaceholderText(spec_.hint);
    // Must come before the lookup below: enabling the button is what creates the action that
    // findChild returns.
    edit_->setClearButtonEnabled(true);
    // The style's clear icon is a small bitmap that blurs at ratio 2: a drawn one instead.
    if (auto* clear = edit_->findChild<QAction*>()) {
      clear->setIcon(clearIcon());
      // Only the clear button drops the choice; the emptied text has gone out just before.
      connect(clear, &QAction::triggered, this, [this] {
        if (spec_.onClear) spec_.onClear();
      });
    }
    theme::setSearchField(edit_);
    column->addWidget(edit_);
    busy_ = searchBusy(this);
    column->addWidget(busy_);
    // textEdited reports the user's edits only, not text set by code, so a query is never started
    // by the field's own setup.
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
      if (text.isEmpty()) {  // the clear button or the last character removed
        debounce_.reset();
        if (spec_.onQuery) spec_.onQuery(QString());
      } else {
        // Each edit replaces the handle of the one before, and the code relies on a dropped handle
        // to cancel its timer. With "a" typed at 0 ms and "ab" reached at 150 ms, one query for
        // "ab" goes out at 350 ms.
        debounce_ = timers_.start(200, [this] {
          debounce_.reset();
          // The text is read when the timer fires, not when it starts. Text of spaces only is
          // trimmed to an empty query here, which the sheet treats as a clear.
          if (spec_.onQuery) spec_.onQuery(edit_->text().trimmed());
        });
      }
    });
    // Unlike the query this is not delayed: the sheet's confirm button depends on the current text
    // in save mode.
    connect(edit_, &QLineEdit::textChanged, this, [this] {
      if (onTextChanged) onTextChanged();
    });
    connect(edit_, &QLineEdit::returnPressed, this, [this] {
      // Enter searches at once; the waiting timer is dropped so that the same text is not searched
      // a second time.
      debounce_.reset();
      if (spec_.onQuery) spec_.onQuery(edit_->text().trimmed());
    });
  }
  void setCandidates(const std::vector<Task>&) override {}
  void setBusy(bool busy) override { busy_->setVisible(busy); }
  QString text() const override { return edit_->text(); }

 private:
  TaskSearchFieldSpec spec_;
  Timers& timers_;
  QLineEdit* edit_;
  QWidget* busy_;
  std::unique_ptr<TimerHandle> debounce_;
};

// Save mode: the condition being composed shows its keywords as capsules.
class CapsuleSearchField final : public TaskSearchField {
 public:
  CapsuleSearchField(TaskSearchFieldSpec spec, Timers& timers, QWidget* parent)
      : TaskSearchField(parent), spec_(std::move(spec)), timers_(timers) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    if (!spec_.initialQuery.isEmpty()) controller_.setValue(spec_.initialQuery, -1);
    CapsuleTextFieldOptions o;
    o.hint = spec_.hint;
    o.onChanged = [this](const QString& text) {
      if (onTextChanged) onTextChanged();
      if (text.isEmpty()) {
        debounce_.reset();
        if (spec_.onQuery) spec_.onQuery(QString());
        return;
      }
      debounce_ = timers_.start(200, [this] {
        debounce_.reset();
        if (spec_.onQuery) spec_.onQuery(controller_.text().trimmed());
      });
    };
    o.onSubmitted = [this](const QString& text) {
      debounce_.reset();
      if (spec_.onQuery) spec_.onQuery(text.trimmed());
    };
    // The order matters. The text is emptied before `onTextChanged`, so the sheet renders with the
    // empty field. The empty query then makes running searches stale and brings the recent tasks
    // back, and `onClear` last drops the chosen task.
    o.onClear = [this] {
      debounce_.reset();
      controller_.clear();
      if (onTextChanged) onTextChanged();
      if (spec_.onQuery) spec_.onQuery(QString());
      if (spec_.onClear) spec_.onClear();
    };
    field_ = new CapsuleTextField(controller_, std::move(o), this);
    field_->edit()->setObjectName("taskSearchInput");
    column->addWidget(field_);
    busy_ = searchBusy(this);
    column->addWidget(busy_);
  }
  // Members are destroyed before QWidget deletes its children. Left to the base class, the field
  // would outlive the `controller_` it refers to, so it is deleted here first.
  ~CapsuleSearchField() override { delete field_; }
  void setCandidates(const std::vector<Task>&) override {}
  void setBusy(bool busy) override { busy_->setVisible(busy); }
  QString text() const override { return controller_.text(); }

 private:
  TaskSearchFieldSpec spec_;
  Timers& timers_;
  CapsuleTextEditingController controller_;
  CapsuleTextField* field_;
  QWidget* busy_;
  std::unique_ptr<TimerHandle> debounce_;
};

// A task with display id 12 gives "#12"; one without an id gives "#-".
QString displayLabel(const Task& task) {
  return task.displayId() ? QStringLiteral("#%1").arg(*task.displayId()) : QStringLiteral("#-");
}

class PlainRow final : public QWidget {
 public:
  PlainRow(const Task& task, std::function<void()> onTap, QWidget* parent)
      : QWidget(parent), task_(task), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("candidate-%1").arg(QString::fromStdString(task.uuid())));
    // The divider under the row shares the cell's kPickerRowHeight, so the row leaves that much
    // free.
    setFixedHeight(kPickerRowHeight - theme::kDividerWidth);
    // Without a tap function, as in save mode, the row keeps the normal cursor and ignores clicks.
    if (onTap_) setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont badgeFont = paint::pixelFont(11, 600);
    const QString badge = displayLabel(task_);
    // The 12 pixels are 6 on each side of the centred text.
    const int badgeW = QFontMetrics(badgeFont).horizontalAdvance(badge) + 12;
    const QRectF box(4, height() / 2.0 - 10, badgeW, 20);
    p.setPen(Qt::NoPen);
    // Number badges look alike everywhere: the root picker's white on red.
    p.setBrush(QColor::fromRgba(theme::kNumberBadge));
    p.drawRoundedRect(box, theme::kNumberBadgeRadius, theme::kNumberBadgeRadius);
    p.setPen(QColor::fromRgba(theme::kOnPrimary));
    p.setFont(badgeFont);
    p.drawText(box, Qt::AlignCenter, badge);
    const QFont titleFont = paint::pixelFont(14);
    p.setFont(titleFont);
    p.setPen(QColor::fromRgba(theme::kTextPrimary));
    const QString title = task_.title().empty() ? QStringLiteral("（无标题）") : QString::fromStdString(task_.title());
    // The title starts 10 pixels after the badge and ends 4 before the star's box. In a row 300
    // wide with a badge 40 wide, the badge ends at 44, the title runs from 54 to 266 and the
    // star's box starts at 270.
    const QRectF text(box.right() + 10, 0, width() - box.right() - 44, height());
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(titleFont).elidedText(title, Qt::ElideRight, static_cast<int>(text.width())));
    p.setPen(QColor::fromRgba(task_.star() ? theme::kWarning : theme::kOutlineVariant));
    p.setFont(paint::pixelFont(16));
    p.drawText(QRectF(width() - 30, 0, 26, height()), Qt::AlignCenter, QStringLiteral("★"));
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    if (onTap_) onTap_();
  }

 private:
  Task task_;
  std::function<void()> onTap_;
};
}  // namespace

// The sheet asks for capsules in save mode only, where the query itself is the result.
TaskSearchField* plainTaskSearchField(TaskSearchFieldSpec spec, Timers& timers, QWidget* parent) {
  if (spec.capsules) return new CapsuleSearchField(std::move(spec), timers, parent);
  return new PlainSearchField(std::move(spec), timers, parent);
}

// The star callback is left unnamed because the plain row draws the star but offers no way to
// change it.
QWidget* plainTaskCandidateRow(const Task& task, std::function<void()> onTap, std::function<void(const Task&)>,
                               QWidget* parent) {
  return new PlainRow(task, std::move(onTap), parent);
}

namespace {
struct InstalledViews {
  TaskSearchFieldFactory field;
  TaskCandidateRowFactory row;
};
// One set for the whole process, built on first use, so it does not depend on the order in which
// static objects are initialised.
InstalledViews& installedViews() {
  static InstalledViews views;
  return views;
}
}  // namespace

// Affects fields and rows made from now on, not those that exist. An empty function brings the
// plain version back, as the callers below test for it at each call.
void installTaskPickerViews(TaskSearchFieldFactory field, TaskCandidateRowFactory row) {
  installedViews() = {std::move(field), std::move(row)};
}

TaskSearchField* appTaskSearchField(TaskSearchFieldSpec spec, Timers& timers, QWidget* parent) {
  if (const auto& field = installedViews().field) return field(std::move(spec), timers, parent);
  return plainTaskSearchField(std::move(spec), timers, parent);
}

QWidget* appTaskCandidateRow(const Task& task, std::function<void()> onTap,
                             std::function<void(const Task&)> onStarChanged, QWidget* parent) {
  if (const auto& row = installedViews().row) return row(task, std::move(onTap), std::move(onStarChanged), parent);
  return plainTaskCandidateRow(task, std::move(onTap), std::move(onStarChanged), parent);
}

// --- the sheet

Future<std::optional<Task>> TaskPickerSheet::show(QWidget* window, TaskPickerOptions options) {
  // An empty answer has several meanings: closed, cleared or, in save mode, saved. `onClear` and
  // `onSaveQuery` tell the last two apart, and both run before the sheet finishes.
  return showSheetFor<Task>(window, new TaskPickerSheet(std::move(options)), pickerSheetOptions(0.92));
}

namespace {
// Keeps the log line short by naming three ids at most: five ids a to e give "[a,b,c,…]".
std::string preview(const std::vector<std::string>& uuids) {
  if (uuids.empty()) return "[]";
  std::string out = "[";
  for (size_t i = 0; i < uuids.size() && i < 3; ++i) out += (i ? "," : "") + uuids[i];
  if (uuids.size() > 3) out += ",…";
  return out + "]";
}
}  // namespace

// `options_.timers` must be set, as it is dereferenced before the body runs. It is read from the
// member because the parameter has already been moved from. The factories and the API functions
// are called without a check, so they must be set too.
TaskPickerSheet::TaskPickerSheet(TaskPickerOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), timers_(*options_.timers), trace_(TraceContext::create()) {
  setObjectName("taskPicker");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(theme::kSpaceL, theme::kSpaceM, theme::kSpaceL, theme::kSpaceL);
  column->setSpacing(theme::kSpaceM);

  auto* header = new QHBoxLayout;
  auto* title = new QLabel(options_.title.value_or(QStringLiteral("选择目标父任务")), this);
  title->setObjectName("pickerTitle");
  title->setFont(paint::pixelFont(18, 700));
  header->addWidget(title, 1);
  if (options_.onClear) {
    auto* clear = new QPushButton(QStringLiteral("清除"), this);
    clear->setObjectName("pickerClear");
    clear->setFlat(true);
    connect(clear, &QPushButton::clicked, this, [this] {
      // The callback runs while the sheet is still open; finish comes last because it ends the
      // sheet.
      options_.onClear();
      finish(std::nullopt);
    });
    header->addWidget(clear);
  }
  auto* close = new icons::IconButton(icons::Icon::close, 20, QColor::fromRgba(theme::kNeutral), this);
  close->setObjectName("pickerClose");
  connect(close, &QAbstractButton::clicked, this, [this] { finish(std::nullopt); });
  header->addWidget(close);
  column->addLayout(header);

  TaskSearchFieldSpec spec;
  spec.hint = options_.hintText.value_or(QStringLiteral("搜索目标父任务..."));
  spec.onQuery = [this](const QString& text) { queryChanged(text); };
  spec.onSelect = [this](const Task& task) { selectTarget(task); };
  spec.onClear = [this] { clearSearch(); };
  spec.initialQuery = options_.initialQuery.value_or(QString());
  spec.capsules = saveMode();
  field_ = options_.searchField(std::move(spec), timers_, this);
  field_->setObjectName("taskSearchField");
  // Each edit renders again because the confirm button follows the text in save mode. render also
  // uses the list, the target box and the button, which are created further down, so it must not
  // run before they exist.
  field_->onTextChanged = [this] { render(); };
  column->addWidget(field_);

  targetBox_ = plainLabel({}, this);
  targetBox_->setObjectName("pickerTarget");
  // Titles are the user's own text: one that looks like HTML has to appear as typed.
  targetBox_->setTextFormat(Qt::PlainText);
  theme::setBoxRole(targetBox_, theme::BoxRole::info);
  column->addWidget(targetBox_);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("pickerList");
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setMinimumHeight(240);
  // Only the rows in view exist: pages of results add positions, not widgets.
  list_ = new VirtualFlow({kPickerRowHeight, 0, 0, 1}, scroll_);
  list_->setObjectName("pickerRows");
  list_->setAutoFillBackground(true);
  list_->setPalette(theme::surfacePalette(list_->palette()));
  scroll_->setWidget(list_);
  // A short list ends on the sheet's own surface, not on a block of the page's colour below it.
  scroll_->viewport()->setAutoFillBackground(true);
  scroll_->setPalette(theme::surfacePalette(scroll_->palette()));
  scroll_->viewport()->setPalette(scroll_->palette());
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &TaskPickerSheet::onScroll);
  column->addWidget(scroll_, 1);

  confirm_ = new QPushButton(saveMode() ? QStringLiteral("保存搜索条件") : QStringLiteral("确定"), this);
  confirm_->setObjectName("pickerConfirm");
  confirm_->setDefault(true);
  theme::setButtonKind(confirm_, theme::ButtonKind::filled);
  connect(confirm_, &QPushButton::clicked, this, [this] {
    if (saveMode()) {
      // The text comes from the field and not from `query_`, which lags behind it by the field's
      // delay. A press right after typing therefore saves what is on screen.
      const QString text = field_->text().trimmed();
      if (text.isEmpty()) return;
      debug("saveQuery len=" + std::to_string(text.size()));
      options_.onSaveQuery(text.toStdString());
      finish(std::nullopt);
    } else if (target_) {
      finish(*target_);
    }
  });
  column->addWidget(confirm_);

  debug("open excluded=" + std::to_string(options_.excludedUUIDs.size()) + " " + preview(options_.excludedUUIDs));
  // Set before the recent tasks are requested, since their answer is shown only when there is no
  // target.
  target_ = options_.initialTarget;
  loadRecents();
  // The field only displays the initial text, so the sheet starts this search itself. `query_` is
  // then no longer empty, and recent tasks that arrive later are stored without replacing the
  // results.
  if (options_.initialQuery && !options_.initialQuery->isEmpty()) queryChanged(*options_.initialQuery);
  render();
}

TaskPickerSheet::~TaskPickerSheet() = default;

void TaskPickerSheet::debug(const std::string& line) const {
  AppLogger::fromContext(trace_).debug("[TaskPicker] " + line);
}

// A missing or empty root means no restriction, so every task passes.
bool TaskPickerSheet::inSameRoot(const Task& task) const {
  return !options_.rootTaskUuid || options_.rootTaskUuid->empty() || task.rootTaskUuid() == *options_.rootTaskUuid;
}

// The search call takes no list of exclusions, so its results are filtered here. The recent tasks
// were requested with that list and need only the root check.
bool TaskPickerSheet::passes(const Task& task) const {
  const auto& ex = options_.excludedUUIDs;
  return std::find(ex.begin(), ex.end(), task.uuid()) == ex.end() && inSameRoot(task);
}

void TaskPickerSheet::loadRecents() {
  std::weak_ptr<bool> alive = alive_;
  options_.api.listRecent(TraceContext::create(), options_.excludedUUIDs)
      .then([this, alive](const Result<std::vector<Task>>& r) {
        // This check has to come before any member is used: `this` may no longer exist when the
        // answer arrives.
        if (alive.expired()) return;
        // A failure leaves `recents_` as it was, so the sheet stays usable for searching.
        if (!r) {
          AppLogger::fromContext(trace_).error("[TaskPickerSheet] 最近任务拉取失败，降级为空列表 err=" + r.error().text());
          return;
        }
        std::vector<Task> kept;
        for (const Task& t : *r) {
          if (inSameRoot(t)) kept.push_back(t);
        }
        // The list is replaced only if nothing has been searched or chosen in the meantime.
        // `recents_` is filled either way, so that clearing the search can show it.
        const bool applied = query_.empty() && !target_;
        recents_ = kept;
        if (applied) candidates_ = kept;
        debug("recents got list=" + std::to_string(kept.size()) + " applied=" + (applied ? "true" : "false"));
        render();
      });
}

void TaskPickerSheet::queryChanged(const QString& text) {
  if (text.isEmpty()) {
    // Raising the number makes a search still under way stale; otherwise its answer would replace
    // the recent tasks just restored.
    ++seq_;
    candidates_ = recents_;
    searching_ = false;
    offset_ = 0;
    hasMore_ = true;
    query_.clear();
    debug("clear seq=" + std::to_string(seq_) + " list=" + std::to_string(candidates_.size()));
    render();
    return;
  }
  searching_ = true;
  query_ = text.toStdString();
  offset_ = 0;
  hasMore_ = true;
  // Every search remembers its own number. If "a" runs as 5 and "ab" as 6, the answer for "a"
  // finds `seq_` at 6 and is dropped, even when it arrives last.
  const int mySeq = ++seq_;
  debug("search q=" + query_ + " len=" + std::to_string(text.size()) + " limit=10 offset=0 seq=" + std::to_string(mySeq));
  render();
  std::weak_ptr<bool> alive = alive_;
  options_.api.search(TraceContext::create(), query_, kPageSize, 0)
      .then([this, alive, mySeq](const Result<std::vector<Task>>& r) {
        if (alive.expired()) return;
        const bool stale = mySeq != seq_;
        if (!r) {
          debug("search failed err=" + r.error().text() + " stale=" + (stale ? "true" : "false"));
          // After a stale failure the busy state is left alone, as it belongs to the newer search.
          if (!stale) {
            searching_ = false;
            render();
          }
          return;
        }
        // A newer search or a clear came since: its answer is the one to show.
        if (stale) {
          debug("search ok raw=" + std::to_string(r->size()) + " stale=true dropped");
          return;
        }
        std::vector<Task> kept;
        for (const Task& t : *r) {
          if (passes(t)) kept.push_back(t);
        }
        candidates_ = kept;
        // The raw count decides, not the filtered one: a full page of which only three tasks pass
        // can still have a successor. When the last page happens to be full, one more request
        // comes back empty and ends the paging.
        if (r->size() < static_cast<size_t>(kPageSize)) hasMore_ = false;
        searching_ = false;
        debug("search ok raw=" + std::to_string(r->size()) + " applied=" + std::to_string(kept.size()) +
              " stale=false hasMore=" + (hasMore_ ? "true" : "false"));
        render();
      });
}

void TaskPickerSheet::onScroll(int value) {
  QScrollBar* bar = scroll_->verticalScrollBar();
  // Loads ahead, 50 pixels before the end: with a maximum of 600, from 550 on. An empty `query_`
  // means the recent tasks are showing, which have no further pages.
  if (value >= bar->maximum() - 50 && !loadingMore_ && hasMore_ && !searching_ && !query_.empty()) loadMore();
}

void TaskPickerSheet::loadMore() {
  if (loadingMore_ || !hasMore_) return;
  loadingMore_ = true;
  // The offset counts what the core returned, not the candidates left after filtering. Using the
  // list's size would fetch some tasks twice.
  const int next = offset_ + kPageSize;
  const std::string query = query_;
  // The number is taken over and not raised, because the page belongs to the search already shown.
  // Only a new query or a clear makes it stale.
  const int mySeq = seq_;
  debug("loadMore q=" + query + " offset=" + std::to_string(next) + " seq=" + std::to_string(mySeq));
  render();
  std::weak_ptr<bool> alive = alive_;
  options_.api.search(TraceContext::create(), query, kPageSize, next)
      .then([this, alive, next, mySeq](const Result<std::vector<Task>>& r) {
        if (alive.expired()) return;
        if (mySeq != seq_) {
          // The query changed while the page loaded: the page belongs to the old list.
          debug("loadMore ok stale=true dropped");
          // Reset for a stale page too; while it is set, loadMore returns at once and the new
          // query could not load its own pages.
          loadingMore_ = false;
          render();
          return;
        }
        if (!r) {
          loadingMore_ = false;
          debug("loadMore failed err=" + r.error().text());
          render();
          return;
        }
        if (r->size() < static_cast<size_t>(kPageSize)) hasMore_ = false;
        for (const Task& t : *r) {
          if (passes(t)) candidates_.push_back(t);
        }
        // Moved only after success, so a failed page is requested again with the same offset at
        // the next scroll.
        offset_ = next;
        loadingMore_ = false;
        debug("loadMore ok raw=" + std::to_string(r->size()) + " offset=" + std::to_string(offset_) +
              " hasMore=" + (hasMore_ ? "true" : "false"));
        render();
      });
}

void TaskPickerSheet::selectTarget(const Task& task) {
  debug("select uuid=" + task.uuid());
  // Copied before the list is cleared, so the argument may even refer to an element of that list.
  target_ = task;
  candidates_.clear();
  offset_ = 0;
  hasMore_ = true;
  render();
}

// The one place that drops the chosen task. Emptied text alone goes to queryChanged, which
// restores the recent tasks but keeps the choice.
void TaskPickerSheet::clearSearch() {
  candidates_ = recents_;
  target_.reset();
  offset_ = 0;
  hasMore_ = true;
  query_.clear();
  render();
}

// The row reports the changed task, and the sheet replaces its own copy with the same uuid.
// Without that, the next render would build the row from the old star.
void TaskPickerSheet::starChanged(const Task& task) {
  for (Task& t : candidates_) {
    if (t.uuid() == task.uuid()) t = task;
  }
  render();
}

void TaskPickerSheet::finish(std::optional<Task> result) {
  closeSheetWith(this, result);
}

// Called after each change of state, and it derives everything shown from the members. The field's
// candidates and busy state go first, then the target box, the list and the button.
void TaskPickerSheet::render() {
  field_->setCandidates(candidates_);
  field_->setBusy(searching_);
  if (target_) {
    targetBox_->setText(QStringLiteral("↱ %1 %2").arg(displayLabel(*target_), QString::fromStdString(target_->title())));
  }
  targetBox_->setVisible(target_.has_value());
  // A chosen target hides the list even if a late answer fills `candidates_` again.
  const bool listShown = !candidates_.empty() && !target_;
  scroll_->setVisible(listShown);
  // The list's callbacks work on this copy, so their indexes stay valid while `candidates_`
  // changes before the next render.
  rows_ = listShown ? candidates_ : std::vector<Task>{};
  // A loading page takes one extra position at the end: 20 rows become 21, and index 20 is the
  // spinner.
  const int count = static_cast<int>(rows_.size()) + (listShown && loadingMore_ ? 1 : 0);
  list_->setItems(
      count, [](int) { return 0; }, [this](int i) { return makeRow(i); },
      [this](int i) -> QString {
        if (i >= static_cast<int>(rows_.size())) return QStringLiteral("loading");
        const Task& t = rows_[static_cast<std::size_t>(i)];
        // Star and title are part of the text, so a change to either gives the row a new one:
        // "u1|Milk" becomes "u1|*|Milk" once starred.
        return QString::fromStdString(t.uuid()) + (t.star() ? "|*|" : "|") + QString::fromStdString(t.title());
      });
  // Save mode needs text other than spaces; otherwise a task must have been chosen.
  confirm_->setEnabled(saveMode() ? !field_->text().trimmed().isEmpty() : target_.has_value());
}

// The cell has no parent yet, so whoever receives it must take ownership. Without margins or
// spacing, row and divider fill it completely.
CandidateCell candidateCell() {
  auto* cell = new QWidget;
  auto* column = new QVBoxLayout(cell);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  return {cell, column};
}

QWidget* loadingMoreCell(const QString& objectName) {
  CandidateCell c = candidateCell();
  c.cell->setObjectName(objectName);
  c.column->addWidget(new BusySpinner(18, c.cell), 0, Qt::AlignCenter);
  return c.cell;
}

// Appends to the column, so the row has to be added first for the line to end up below it.
void addCandidateDivider(const CandidateCell& c) {
  auto* line = new QFrame(c.cell);
  line->setFrameShape(QFrame::HLine);
  line->setFixedHeight(1);
  line->setPalette(theme::dividerPalette(line->palette()));
  c.column->addWidget(line);
}

QWidget* TaskPickerSheet::makeRow(int index) {
  if (index >= static_cast<int>(rows_.size())) return loadingMoreCell(QStringLiteral("pickerLoadingMore"));
  // A copy, because the row's callbacks keep it while later renders replace `rows_`.
  const Task task = rows_[static_cast<std::size_t>(index)];
  // The callbacks go to a widget made elsewhere; the guarded pointer turns them into no-ops once
  // the sheet is destroyed.
  QPointer<TaskPickerSheet> self(this);
  std::function<void()> tap;
  // In save mode the rows only preview what the query finds, so `tap` stays empty and nothing can
  // be chosen.
  if (!saveMode()) {
    tap = [self, task] {
      if (self) self->selectTarget(task);
    };
  }
  const CandidateCell c = candidateCell();
  QWidget* row = options_.candidateRow(
      task, std::move(tap),
      [self](const Task& t) {
        if (self) self->starChanged(t);
      },
      c.cell);
  c.column->addWidget(row, 1);
  // The last task gets no line below it, not even when the loading row follows.
  if (index + 1 < static_cast<int>(rows_.size())) addCandidateDivider(c);
  return c.cell;
}

// Gives the root shared by all selected tasks, or nothing. Tasks a and b under r1 give r1; with b
// under r2 there is no answer. An empty selection yields no roots and so no answer either.
std::optional<std::string> commonRootOfSelected(const std::vector<Task>& tasks, const std::set<std::string>& selected) {
  std::vector<const Task*> found;
  for (const Task& t : tasks) {
    if (selected.count(t.uuid())) found.push_back(&t);
  }
  // A selected id that is not in `tasks` has an unknown root, so the whole answer is withheld
  // instead of judging by the others.
  if (found.size() != selected.size()) return std::nullopt;
  std::set<std::string> roots;
  for (const Task* t : found) {
    if (t->rootTaskUuid().empty()) return std::nullopt;
    roots.insert(t->rootTaskUuid());
  }
  if (roots.size() != 1) return std::nullopt;
  return *roots.begin();
}

}  // namespace vostrel::app
