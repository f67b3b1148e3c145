/*
 * Builds the task edit page on top of an EditTaskState and keeps the two in step. User input goes
 * from the widgets into the state's methods; the state answers with its changed signal, and
 * refresh() copies the values back into the widgets. Pickers and the menu follow the same path,
 * with their results handed to the state and not written into the widgets. The state also asks the
 * page for what only a page can do, such as showing a notice or leaving, through further signals.
 * Callbacks that may run after the page has gone hold a QPointer or a weak_ptr to alive_, and the
 * destructor takes the widgets down before the state.
 */
#include "app/screens/task_edit/alive_guard.h"
#include "app/screens/task_edit/edit_task_screen.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "app/editor/auto_number_controller.h"
#include "app/nav/nav_tracking.h"
#include "app/nav/task_detail_nav.h"
#include "app/screens/task_edit/date_field_row.h"
#include "app/screens/task_edit/edit_rows.h"
#include "app/screens/task_edit/section_seams.h"
#include "app/services/description_drafts.h"
#include "app/ui/navigator.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/confirm_dialogs.h"
#include "app/widgets/dashed_capsule_painter.h"
#include "app/widgets/date_pickers.h"
#include "app/widgets/display_id_badge.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/long_press_countdown.h"
#include "app/widgets/pick_target.h"
#include "app/widgets/row_controls.h"
#include "app/widgets/status_island.h"
#include "app/widgets/tag_chip.h"
#include "app/ui/app_bar.h"
#include "app/ui/menu_popup.h"

namespace vostrel::app {

using edit_detail::Guard;
using edit_detail::q;

namespace {

// One status chip as data: the status it stands for, its texts and colours, and its pick target.
// The position in kStatusOptions is also the index into statusChips_, and both loops over them run
// to 4, so a new status means changing the table, the array and the loops together.
struct StatusOption {
  TaskStatus status;
  const char* text;
  QRgb color;
  // The chosen chip's text: its colour reads 2:1 to 4:1 on its own tint, so the text takes the
  // role of the same hue that reads there.
  QRgb ink;
  const char* pickId;
  const char* pickLabel;
};
// The chips' own colours, as the status field names them.
constexpr StatusOption kStatusOptions[] = {
    {TaskStatus::todo, "待办", 0xFF9E9E9E, theme::kNeutral, "ctl-kp_BWcHPTPHHJBfA", "状态-待办"},
    {TaskStatus::inProgress, "进行中", 0xFF1976D2, theme::kPrimaryText, "ctl-slDd7IS8UV3pvL0z", "状态-进行中"},
    {TaskStatus::done, "已完成", 0xFF4CAF50, theme::kSuccess, "ctl-LWsfOg9q2uHb0FW4", "状态-已完成"},
    {TaskStatus::discard, "放弃", 0xFFFF9800, theme::kOnWarningContainer, "ctl-MpvvU6ijoGI4XGeD", "状态-放弃"},
};
constexpr QRgb kAmberStar = 0xFFFFB300;
constexpr QRgb kChipBlue = 0xFF1976D2;
constexpr QRgb kGuideBlue = 0xFFE3F2FD;

// A menu entry drawn in the danger colour: a stock action cannot carry a colour of its own.
class DangerMenuRow final : public QWidget {
 public:
  // The row is the default widget of the action it triggers. It keeps the action in a QPointer,
  // because the menu owns both and may destroy them in either order.
  DangerMenuRow(const QString& text, QWidgetAction* action, QWidget* parent) : QWidget(parent), action_(action) {
    setObjectName(QStringLiteral("danger-menu-row"));
    setMouseTracking(true);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(theme::kSpaceL, theme::kSpaceS, theme::kSpaceL, theme::kSpaceS);
    label_ = plainLabel(text, this);
    theme::setTextRole(label_, theme::TextRole::danger);
    l->addWidget(label_);
  }
  QLabel* label() const { return label_; }

 protected:
  // paintEvent() fills the background only while hovered_ is true, so both the enter and the leave
  // handler have to ask for a repaint.
  void enterEvent(QEnterEvent*) override {
    hovered_ = true;
    update();
  }
  void leaveEvent(QEvent*) override {
    hovered_ = false;
    update();
  }
  void paintEvent(QPaintEvent*) override {
    if (!hovered_) return;
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(theme::kDangerContainer));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
    // Taken as a local copy before the menu closes. The menu is set to delete itself on close and
    // takes this row and the action with it, so after the loop no member is read.
    QPointer<QWidgetAction> a(action_);
    // Close first: the action may open a dialog over the page.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
      // The row sits somewhere below the menu in the widget tree, so the walk goes up until it
      // meets the first QMenu and closes that one.
      if (auto* menu = qobject_cast<QMenu*>(w)) {
        menu->close();
        break;
      }
    }
    // Emits the action's triggered signal, which buildMenu() has connected to the state. Danger
    // entries thus end in the same handler as the plain ones.
    if (a) a->trigger();
  }

 private:
  QPointer<QWidgetAction> action_;
  QLabel* label_;
  bool hovered_ = false;
};

// A chip does not mark itself as chosen. A tap only reports through onTap, and current_ changes
// when refresh() compares the chip's status with the state's, so the chips show what the state
// holds and not what was last clicked.
class StatusChip final : public QWidget {
 public:
  StatusChip(const StatusOption& option, std::function<void()> onTap, QWidget* parent)
      : QWidget(parent), option_(option), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(28);
    // The name ends in the enum's numeric value, so reordering TaskStatus would rename the chips.
    setObjectName(QString::fromUtf8("status-") + QString::number(int(option.status)));
  }
  void setCurrent(bool current) {
    current_ = current;
    update();
  }
  bool current() const { return current_; }
  QSize sizeHint() const override {
    // Measured in the bold weight even for a chip drawn in the normal one, so that the chips
    // beside it do not shift when it becomes current. A text 40 pixels wide gives 60 by 28.
    QFont f = theme::font(theme::Type::caption, 700);
    return {QFontMetrics(f).horizontalAdvance(QString::fromUtf8(option_.text)) + 20, 28};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = QColor::fromRgba(option_.color);
    QColor fill = c;
    // The fill is the chip's own colour at 12 percent, painted over whatever lies behind; the
    // border uses the same colour at full strength.
    fill.setAlphaF(0.12);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(current_ ? c : QColor::fromRgba(theme::kOutlineVariant), 1));
    p.setBrush(current_ ? fill : QColor::fromRgba(theme::kSurface));
    // Half the height as radius makes the ends round: at a height of 28 the inset rectangle is 27
    // high and the radius 13.5.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setFont(theme::font(theme::Type::caption, current_ ? 700 : 400));
    p.setPen(QColor::fromRgba(current_ ? option_.ink : theme::kTextTertiary));
    p.drawText(rect(), Qt::AlignCenter, QString::fromUtf8(option_.text));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && onTap_) onTap_();
  }

 private:
  StatusOption option_;
  std::function<void()> onTap_;
  bool current_ = false;
};

// A capsule with a dashed outline that guides to an empty field.
class GuideCapsule final : public QWidget {
 public:
  // The font is set on the widget itself because sizeHint() measures with fontMetrics() and must
  // see the font that paintEvent() draws with. onTap may be null.
  GuideCapsule(const QString& text, QColor fill, QColor edge, std::function<void()> onTap, QWidget* parent)
      : QWidget(parent), text_(text), fill_(fill), edge_(edge), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("guide-capsule"));
    setFixedHeight(24);
    setFont(theme::font(theme::Type::caption));
  }
  const QString& text() const { return text_; }
  // Adds 12 pixels on each side of the text: a text 80 pixels wide gives 104 by 24.
  QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text_) + 24, 24}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill_);
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    // Painted after the fill, which has no pen of its own, so that the dashes lie on top of its
    // edge.
    DashedCapsulePainter(edge_).paint(p, QSizeF(size()));
    p.setPen(QColor::fromRgba(theme::kTextSecondary));
    p.drawText(rect(), Qt::AlignCenter, text_);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && onTap_) onTap_();
  }

 private:
  QString text_;
  QColor fill_;
  QColor edge_;
  std::function<void()> onTap_;
};

// Used by pick() when the caller supplies no clipboard. It is created on first use and lives until
// the program ends, so the reference given to a pick target cannot outlast it.
platform::Clipboard& fallbackClipboard() {
  static platform::SystemClipboard clipboard;
  return clipboard;
}


}  // namespace

// The order matters here. The missing hooks are filled in first, since the state is built from
// deps_.state; then come the widgets, whose handlers capture the state; then the signal
// connections; and last the first refresh() and start(). A new row belongs before page.finish(),
// and whatever it shows has to be filled in by refresh().
EditTaskScreen::EditTaskScreen(Task task, EditTaskScreenDeps deps, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("edit-task-screen"));
  // Hooks passed in by the caller win; the defaults below only fill empty ones. They look up the
  // Navigator when they are called and not now, as the page need not be inside one while it is
  // being constructed.
  if (!deps_.state.openTaskDetail) {
    // The detail page of the task; an open one comes back.
    deps_.state.openTaskDetail = [this](const Task& t) {
      if (Navigator* nav = Navigator::of(this)) (void)openTaskDetail(*nav, t);
    };
  }
  if (!deps_.state.openChat) {
    // The assistant's route; the screen waits for it to close and does nothing more.
    deps_.state.openChat = [this](const nlohmann::json& argument) {
      Navigator* nav = Navigator::of(this);
      // With no navigator the future is already done, so the state does not wait for a route that
      // was never pushed.
      if (!nav) return Future<Unit>::done(Unit{});
      Promise<Unit> closed;
      nav->pushNamed(QStringLiteral("/chat"), argument).then([closed](const Result<std::any>&) {
        // Resolves whatever the route returned, error or not: only the fact that the chat has
        // closed is passed on.
        closed.resolve(Unit{});
      });
      return closed.future();
    };
  }
  if (!deps_.state.confirmDelete) {
    deps_.state.confirmDelete = [this](const BatchDeleteText& text) { return showBatchDeleteConfirm(this, text); };
  }
  state_ = std::make_unique<EditTaskState>(std::move(task), deps_.state);
  // The raw pointer captured by most handlers below. It stays valid for them because the
  // destructor deletes the page's widgets while state_ is still there.
  EditTaskState* s = state_.get();
  // May be null. The description, comment and change log sections are then left out, and the
  // reload functions they would have set stay empty.
  CoreService* core = deps_.state.core;
  QVBoxLayout* outer = editPageColumn(this);

  // --- the navigation bar ---
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("edit-task-bar"));
  styleBar(bar);
  auto* barRow = new QHBoxLayout(bar);
  styleBarRow(barRow);
  auto* back = makeBackButton(bar, [this] {
    // The field in focus gives up its edit first, so it is saved before the page goes.
    if (QWidget* f = focusWidget()) f->clearFocus();
    if (Navigator* nav = Navigator::of(this)) nav->maybePop();
  });
  barRow->addWidget(pick("ctl-YeR47qODu5Y30tNF", "返回", back));
  star_ = new QToolButton(bar);
  star_->setObjectName(QStringLiteral("edit-star"));
  star_->setAutoRaise(true);
  star_->setFont(theme::font(theme::kTitlePx + 2));
  // The result is dropped on purpose here and in the handlers like it: what comes of the call
  // reaches the page through the state's changed and notice signals.
  connect(star_, &QToolButton::clicked, this, [s] { (void)s->toggleStar(); });
  barRow->addWidget(pick("ctl-9YdcQFxaoYT-Z-kX", "星标", star_));
  // The navigation bar's badge is larger than a list's.
  const BadgeLook barLook{QMargins(8, 4, 8, 4), 6, 13, true, false};
  // The same four inputs that refresh() passes to setInputs() later; keep the two lists alike.
  badge_ = new DisplayIdBadge({s->task().uuid(), s->shownDisplayId(), s->shownOffline(), true}, deps_.state.numbers,
                              deps_.state.sync, deps_.state.timers, barLook, bar);
  badge_->setObjectName(QStringLiteral("edit-badge"));
  badge_->setCursor(Qt::PointingHandCursor);
  auto* badgeButton = new QToolButton(bar);
  badgeButton->setAutoRaise(true);
  badgeButton->setObjectName(QStringLiteral("edit-badge-button"));
  auto* bl = new QHBoxLayout(badgeButton);
  bl->setContentsMargins(0, 0, 0, 0);
  bl->addWidget(badge_);
  // The button follows its badge: the number can arrive or change after the page is built, and a
  // size taken once would cut a longer number.
  const auto fitBadge = [badgeButton, badge = badge_] {
    // Leaves two pixels around the badge on each side: a hint of 60 by 22 makes the button 64 by
    // 26. On the first call the button is not yet wrapped by pick(), so its parent is still the
    // bar.
    badgeButton->setFixedSize(badge->sizeHint() + QSize(4, 4));
    if (QWidget* target = badgeButton->parentWidget()) target->updateGeometry();  // its pick target
  };
  fitBadge();
  // The button is the context object, so the connection ends with it and the lambda cannot run on
  // a deleted button.
  connect(&badge_->model(), &DisplayIdBadgeModel::changed, badgeButton, fitBadge);
  badgeButton_ = badgeButton;
  connect(badgeButton, &QToolButton::clicked, this, [s] { s->openDetail(); });
  barRow->addWidget(pick("ctl-LDe-db9Pe_iJhtZ2", "任务号徽章", badgeButton));
  // Empty most of the time. The countdown ring of the mark row, far down the page, is shown up
  // here while a press is held.
  ringSlot_ = new QWidget(bar);
  ringSlot_->setObjectName(QStringLiteral("edit-ring-slot"));
  auto* ringLayout = new QHBoxLayout(ringSlot_);
  ringLayout->setContentsMargins(0, 0, 0, 0);
  barRow->addWidget(ringSlot_);
  barRow->addStretch(1);
  commentToggle_ = new QToolButton(bar);
  commentToggle_->setObjectName(QStringLiteral("edit-comment-toggle"));
  commentToggle_->setAutoRaise(true);
  connect(commentToggle_, &QToolButton::clicked, this, [s] { s->toggleCommentBar(); });
  barRow->addWidget(pick("ctl-QVL5SWhbWOL9TiL1", "评论开关", commentToggle_));
  menuButton_ = makeMoreButton(bar);
  menuButton_->setObjectName(QStringLiteral("edit-menu"));
  connect(menuButton_, &QToolButton::clicked, this, [this] {
    // Made anew for every click, so that the entries match the state at that moment; the attribute
    // on the next line frees the menu once it closes.
    QMenu* menu = buildMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    popupBelow(menu, menuButton_);
  });
  barRow->addWidget(pick("ctl-cnZ26biq5dCh90Bv", "更多菜单", menuButton_));
  outer->addWidget(bar);

  // --- the column ---
  const EditBody page = editBody(this, theme::kSpaceM);
  page.scroll->setObjectName(QStringLiteral("edit-scroll"));
  QWidget* body = page.body;
  QVBoxLayout* col = page.column;

  // Stands above the rows with nothing in it until refresh() puts the quick comment bar here.
  quickHost_ = new QWidget(body);
  auto* quickLayout = new QVBoxLayout(quickHost_);
  quickLayout->setContentsMargins(0, 0, 0, 0);
  col->addWidget(quickHost_);

  // Status.
  {
    auto* row = new RowBox(body);
    row->row()->addWidget(rowIcon(icons::Icon::flag, row));
    row->row()->addWidget(new FieldLabelChip(QStringLiteral("状态"), QColor::fromRgba(kChipBlue), row));
    row->row()->addWidget(new StatusIsland(s->island(EditField::status), StatusIslandStyle::standard(), false, true, row));
    row->row()->addStretch(1);
    for (int i = 0; i < 4; ++i) {
      const StatusOption& o = kStatusOptions[i];
      // The option is captured by value, and the chip's index is the option's, which is what
      // refresh() relies on when it marks the current one.
      auto* chip = new StatusChip(o, [s, o] { (void)s->tapStatus(o.status); }, row);
      statusChips_[i] = chip;
      row->row()->addWidget(pick(o.pickId, o.pickLabel, chip));
    }
    col->addWidget(row);
  }
  // Title with its counter and save bar.
  {
    auto* group = new QWidget(body);
    auto* gl = new QVBoxLayout(group);
    gl->setContentsMargins(0, 0, 0, 0);
    gl->setSpacing(0);
    titleRow_ = new RowBox(group);
    titleRow_->setObjectName(QStringLiteral("title-row"));
    titleRow_->row()->addWidget(rowIcon(icons::Icon::edit, titleRow_));
    titleRow_->row()->addWidget(new FieldLabelChip(QStringLiteral("名称"), QColor::fromRgba(kChipBlue), titleRow_));
    titleRow_->row()->addWidget(
        new StatusIsland(s->island(EditField::title), StatusIslandStyle::standard(), false, true, titleRow_));
    title_ = new QLineEdit(s->titleText(), titleRow_);
    title_->setObjectName(QStringLiteral("title-field"));
    title_->setFrame(false);
    theme::setBareField(title_);
    title_->setPlaceholderText(QStringLiteral("请输入任务名称"));
    titleRow_->row()->addWidget(pick("ctl-ZNdgBQ9EUrq8cvsl", "名称输入框", title_), 1);
    // Passed as a function so that the counter can ask the state for the limit in force instead of
    // keeping a number from construction time.
    auto limit = [s] { return s->titleLimit(); };
    counter_ = new TitleLengthCounter(limit, titleRow_);
    titleRow_->row()->addWidget(counter_);
    gl->addWidget(titleRow_);
    // The bar exists from the start and is only opened or closed: refresh() shows it while
    // titleModified() is true. The first callback takes the edit back, the second saves it.
    titleBar_ = new HeightReveal(new InlineSaveBar(QStringLiteral("内容已修改"), [s] { s->revertTitle(); },
                                                   [s] { (void)s->saveTitle(); }),
                                 deps_.animation, group);
    titleBar_->setObjectName(QStringLiteral("title-save-bar"));
    gl->addWidget(titleBar_);
    // textEdited fires for the user's typing only, not for setText(). With textChanged, the write
    // in refresh() would be sent back to the state as if it were an edit.
    connect(title_, &QLineEdit::textEdited, s, &EditTaskState::setTitleText);
    // Enter in the field is the save bar's "保存".
    connect(title_, &QLineEdit::returnPressed, s, [s] {
      if (s->titleModified()) (void)s->saveTitle();
    });
    col->addWidget(group);
  }
  // Dates with the conflict panel.
  {
    auto* group = new QWidget(body);
    auto* gl = new QVBoxLayout(group);
    gl->setContentsMargins(0, 0, 0, 0);
    gl->setSpacing(theme::kSpaceXS);
    // The row only reports clicks. tapDateRow() decides in the state whether the picker may open;
    // when it returns false, nothing more happens here.
    dateRow_ = new DateFieldRow(
        s->island(EditField::date),
        [this, s] {
          if (s->tapDateRow()) openDatePicker();
        },
        [s] { s->toggleConflictPanel(); }, [s] { (void)s->toggleDateLock(); }, group);
    gl->addWidget(pick("ctl-RJDyfMJYRgL4ZnFI", "日期行", dateRow_));
    // The host stays for the life of the page while refresh() swaps the panel inside it, so the
    // reveal around it can open and close without being rebuilt.
    panelHost_ = new QWidget;
    panelLayout_ = new QVBoxLayout(panelHost_);
    panelLayout_->setContentsMargins(0, 0, 0, 0);
    panelReveal_ = new HeightReveal(panelHost_, deps_.animation, group);
    gl->addWidget(panelReveal_);
    col->addWidget(group);
  }
  // Points.
  {
    auto* row = new RowBox(body);
    row->row()->addWidget(rowIcon(icons::Icon::trendUp, row));
    row->row()->addWidget(new FieldLabelChip(QStringLiteral("工作量"), QColor::fromRgba(kChipBlue), row));
    row->row()->addWidget(new StatusIsland(s->island(EditField::points), StatusIslandStyle::standard(), false, true, row));
    row->row()->addStretch(1);
    auto* minus = new QToolButton(row);
    minus->setObjectName(QStringLiteral("points-minus"));
    minus->setText(QStringLiteral("−"));
    // Neither button touches the number beside it; pointsValue_ is written by refresh() alone,
    // from the state's points.
    connect(minus, &QToolButton::clicked, this, [s] { s->decrementPoints(); });
    row->row()->addWidget(pick("ctl-NEfUlXhYaa7hPzUG", "工作量-减", minus));
    pointsValue_ = new QLabel(row);
    pointsValue_->setObjectName(QStringLiteral("points-value"));
    pointsValue_->setFont(theme::font(theme::Type::body, 600));
    row->row()->addWidget(pointsValue_);
    auto* unit = new QLabel(QStringLiteral("D"), row);
    theme::setTextRole(unit, theme::TextRole::tertiary);
    row->row()->addWidget(unit);
    auto* plus = new QToolButton(row);
    plus->setObjectName(QStringLiteral("points-plus"));
    plus->setText(QStringLiteral("+"));
    connect(plus, &QToolButton::clicked, this, [s] { s->incrementPoints(); });
    row->row()->addWidget(pick("ctl-cdIrj6tza2zq1387", "工作量-加", plus));
    col->addWidget(row);
  }
  // Marks: a short tap opens the tag tab, a held press the AI tags.
  {
    // Created without a parent, because the LongPressCountdown below wraps it and pick() in turn
    // wraps that.
    auto* row = new RowBox;
    row->setObjectName(QStringLiteral("mark-row"));
    row->row()->addWidget(rowIcon(icons::Icon::smile, row), 0, Qt::AlignTop);
    row->row()->addWidget(new FieldLabelChip(QStringLiteral("标记"), QColor::fromRgba(kChipBlue), row), 0, Qt::AlignTop);
    row->row()->addWidget(new StatusIsland(s->island(EditField::mark), StatusIslandStyle::standard(), false, true, row),
                          0, Qt::AlignTop);
    marks_ = new QWidget(row);
    marksLayout_ = new QVBoxLayout(marks_);
    marksLayout_->setContentsMargins(0, 0, 0, 0);
    row->row()->addWidget(marks_, 1);
    LongPressCountdownOptions o;
    // Tab 1 for the row itself, while a click on one of its emojis opens tab 0, see
    // rebuildMarks().
    o.onTap = [this] { openTagSheet(1); };
    o.onComplete = [this, s] {
      // The generator is optional; where none is registered, a completed press does nothing.
      auto ai = EditSectionSeams::instance().aiTagGenerator;
      if (!ai) return;
      if (QWidget* f = focusWidget()) f->clearFocus();
      // The generator may call back long after the press, when the page can be gone. The QPointer
      // turns null in that case and the reload is skipped.
      QPointer<EditTaskScreen> self(this);
      if (!deps_.state.core) return;
      ai(this, *deps_.state.core, *deps_.state.timers, s->task().uuid(), [self] {
        if (self) (void)self->state_->reloadTagsAfterAi();
      });
    };
    o.onCountdownChanged = [this](bool running, CountdownController& controller) {
      // Runs at the start and at the end of a press. The old ring is always dropped first, so
      // there is at most one, and a call with running false only removes. deleteLater() keeps the
      // old ring valid until the event loop is reached again.
      if (ring_) {
        ring_->deleteLater();
        ring_ = nullptr;
      }
      if (running) {
        ring_ = LongPressCountdown::buildRing(controller, true, 20, 2, ringSlot_);
        ringSlot_->layout()->addWidget(ring_);
      }
    };
    auto* hold = new LongPressCountdown(row, *deps_.state.timers, std::move(o), body);
    hold->setObjectName(QStringLiteral("mark-hold"));
    col->addWidget(pick("ctl-UoZGEv6s3niNU0HK", "标记行", hold));
  }
  // Assignee.
  {
    auto* row = new RowBox(body);
    row->setObjectName(QStringLiteral("assignee-row"));
    row->row()->addWidget(rowIcon(icons::Icon::person, row));
    row->row()->addWidget(new FieldLabelChip(QStringLiteral("负责人"), QColor::fromRgba(kChipBlue), row));
    row->row()->addWidget(
        new StatusIsland(s->island(EditField::assignee), StatusIslandStyle::standard(), false, true, row));
    assignee_ = new QWidget(row);
    assigneeLayout_ = new QVBoxLayout(assignee_);
    assigneeLayout_->setContentsMargins(0, 0, 0, 0);
    row->row()->addWidget(assignee_, 1);
    // The clear button inside the capsule takes its own clicks, so removing the assignee does not
    // open the picker as well.
    row->setOnTap([this] { openAssigneePicker(); });
    col->addWidget(pick("ctl-G8Ar7Yk1s6Kh8Bgw", "负责人行", row));
  }
  // Description, comments, change log.
  if (core) {
    // The spec points straight at the state's description and baseline, so the editor has to be
    // destroyed before the state; the destructor sees to that.
    RichFieldSpec spec;
    spec.controller = &s->description();
    spec.baseline = &s->baseline();
    spec.label = QStringLiteral("任务描述");
    spec.hintText = QStringLiteral("简要描述任务内容...");
    spec.draftKey = s->task().uuid();
    spec.onSave = [s](const QString& text) { return s->saveDescription(text); };
    spec.fullscreenNavPage = &NavPages::fullscreenDescription;
    spec.onOpenFullscreen = [s] { s->logOpenFullscreen(); };
    spec.tabNavControl = &NavControls::editTaskPreview;
    spec.logTag = "[EditTask]";
    spec.polishLabel = QStringLiteral("任务描述");
    QWidget* field = EditSectionSeams::instance().richText(*core, spec);
    // Gives the widget from the factory its owner: from here on it goes when the body goes. The
    // comment and change log widgets are treated alike.
    field->setParent(body);
    col->addWidget(pick("ctl-oMzMrbMrPIjMShPN", "描述编辑器", field));

    CommentSectionSpec cs;
    cs.entityType = "task";
    cs.entityUuid = s->task().uuid();
    cs.hideInput = false;
    cs.sendControl = &NavControls::editTaskSendComment;
    std::weak_ptr<bool> alive = alive_;
    // The count may arrive late from the section. Once the page's alive_ is gone the weak pointer
    // has expired and s is not touched.
    cs.onCount = [s, alive](int n) {
      if (!alive.expired()) s->setCommentCount(n);
    };
    SectionHandle comments = EditSectionSeams::instance().comments(*core, cs);
    comments.widget->setParent(body);
    col->addWidget(pick("ctl-4Wxe91wg8LP20wpd", "评论区", comments.widget));
    // The section's functions are kept so that the state's signals and refresh() can reach it
    // later. They may be empty, hence the test before every call.
    reloadComments_ = comments.reload;
    hideCommentInput_ = comments.setHideInput;
    SectionHandle logs = EditSectionSeams::instance().changeLog(*core, {"task", s->task().uuid()});
    logs.widget->setParent(body);
    col->addWidget(pick("ctl-21N24sVeRbrTBt7e", "变更记录", logs.widget));
    reloadLogs_ = logs.reload;
  }
  // Closes the column with a stretch, so rows added after this point would land below it.
  page.finish(outer);

  connect(s, &EditTaskState::changed, this, &EditTaskScreen::refresh);
  // A duration of zero or less keeps the default of SnackBarOptions; 5000 would replace it. Kinds
  // other than success and error get the plain snack bar.
  connect(s, &EditTaskState::notice, this, [this](const QString& text, NoticeKind kind, int ms) {
    SnackBarOptions o;
    if (ms > 0) o.durationMs = ms;
    if (kind == NoticeKind::success) {
      showSuccessSnackBar(this, text, o);
    } else if (kind == NoticeKind::error) {
      showErrorSnackBar(this, text, o);
    } else {
      showAppSnackBar(this, text, o);
    }
  });
  connect(s, &EditTaskState::changeLogReload, this, [this] {
    if (reloadLogs_) reloadLogs_();
  });
  connect(s, &EditTaskState::commentsReload, this, [this] {
    if (reloadComments_) reloadComments_();
  });
  connect(s, &EditTaskState::unfocus, this, [this] {
    if (QWidget* f = focusWidget()) f->clearFocus();
  });
  // The state decides when the page is over and with what result; the page only passes that result
  // to the route below. Without a navigator the signal has no effect.
  connect(s, &EditTaskState::finished, this, [this](const std::any& result) {
    if (Navigator* nav = Navigator::of(this)) nav->pop(result);
  });
  // Fills the widgets from the task that was passed in, before start() begins its work. The
  // signals are already connected, so nothing start() emits is lost.
  refresh();
  loaded_ = s->start();
  std::weak_ptr<bool> alive = alive_;
  // Deferred to a later turn of the event loop. The task is read when the timer fires and not now,
  // so an id that has changed by then is the one reported.
  firstFrame_ = deps_.state.timers->start(0, [this, alive] {
    // Checks both that the flag still exists and that it is true: the destructor sets it to false
    // first, while the page's members are still there.
    if (alive.expired() || !*alive.lock() || !deps_.state.setPageContext) return;
    const Task& t = state_->task();
    deps_.state.setPageContext("/edit-task", "编辑任务", t.uuid(), t.displayId());
  });
}

// Order matters: the flag goes down first, so that callbacks testing it stop; then the state is
// closed; then the children are deleted by hand. Left to QWidget's own destructor, the children
// would go only after the members of this class, state_ among them, had been destroyed.
EditTaskScreen::~EditTaskScreen() {
  *alive_ = false;
  state_->close();
  // The description editor sends the draft it still owes as it goes, reading the state's
  // description: the page's widgets go while the state lives.
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

// Wraps a control so that pick mode can address it; the id doubles as the target's object name.
// Put the returned target into the layout and not the child, which now has the target as its
// parent. The badge code counts on that when it calls updateGeometry() on the button's parent.
QWidget* EditTaskScreen::pick(const char* id, const char* label, QWidget* child) {
  platform::Clipboard& clipboard = deps_.clipboard ? *deps_.clipboard : fallbackClipboard();
  auto* target = new PickTarget(PickControl{id, label, &NavPages::editTask}, child, nullptr, clipboard);
  target->setObjectName(QString::fromUtf8(id));
  return target;
}

// Turns the state's entries into actions, in their order. Choosing one passes its key to
// runMenu(), so what an entry does is decided in the state and a new entry needs no change here.
QMenu* EditTaskScreen::buildMenu() {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("edit-task-menu"));
  QPointer<EditTaskScreen> self(this);
  for (const EditMenuEntry& e : state_->menuEntries()) {
    // An empty key marks a separator, whatever else the entry holds.
    if (e.key.empty()) {
      menu->addSeparator();
      continue;
    }
    QAction* a = nullptr;
    if (e.danger) {
      auto* wa = new QWidgetAction(menu);
      // The row widget draws the text, but the action carries it too, so that code reading the
      // menu finds a text on danger entries as on the others.
      wa->setText(e.text);
      wa->setDefaultWidget(new DangerMenuRow(e.text, wa, menu));
      wa->setProperty("danger", true);
      menu->addAction(wa);
      a = wa;
    } else {
      a = menu->addAction(e.text);
    }
    a->setObjectName(q(e.key));
    // Copied, because e refers to an element of the list being looped over, which need not exist
    // any more when the action is triggered.
    const std::string key = e.key;
    connect(a, &QAction::triggered, this, [self, key] {
      if (self) (void)self->state_->runMenu(key);
    });
  }
  return menu;
}

// Called after a picker has closed. Focus may go back to the title field at that point, so the
// clearing waits for a later turn of the event loop, when that has happened. Only the title loses
// focus; another field keeps it.
void EditTaskScreen::unfocusTitleAfterModal() {
  std::weak_ptr<bool> alive = alive_;
  unfocusPost_ = deps_.state.timers->start(0, [this, alive] {
    if (alive.expired() || !*alive.lock()) return;
    if (title_->hasFocus()) title_->clearFocus();
  });
}

// Clears the focus first, so that a field being edited finishes before the sheet covers the page,
// and offers the state's current dates as the starting range.
void EditTaskScreen::openDatePicker() {
  if (QWidget* f = focusWidget()) f->clearFocus();
  DateRangeOptions o;
  o.initialStart = state_->startDate();
  o.initialDue = state_->dueDate();
  // A picker supplied in deps_ replaces the built-in sheet; both answer with the same kind of
  // future, so the code below does not tell them apart.
  Future<std::optional<DateRangeResult>> picked =
      deps_.pickDates ? deps_.pickDates(window(), o) : DateRangePickerSheet::show(window(), o);
  QPointer<EditTaskScreen> self(this);
  picked.then([self](const Result<std::optional<DateRangeResult>>& r) {
    if (!self) return;
    self->unfocusTitleAfterModal();
    // Three ways to end without a change: the picker failed, it closed without a range, or the
    // state was closed in the meantime. The title's focus has been dealt with before this, so that
    // happens on a cancel too.
    if (!r || !*r || !self->state_->alive()) return;
    (void)self->state_->pickDates((*r)->start, (*r)->due);
  });
}

// The caller's options come first, and the fields about this task are then written over them, so
// deps_ can supply services but not a different task's marks.
void EditTaskScreen::openTagSheet(int tab) {
  if (QWidget* f = focusWidget()) f->clearFocus();
  TagEmojiPickerOptions o = deps_.tagSheetOptions ? deps_.tagSheetOptions() : TagEmojiPickerOptions{};
  // One task: no batch list, so the sheet is titled "编辑标签".
  o.taskUuids = std::nullopt;
  o.entityType = kTagSheetTask;
  o.initialTags = state_->tags();
  o.initialEmojis = state_->emojis();
  o.initialTab = tab;
  QPointer<EditTaskScreen> self(this);
  // Saving hangs on the confirm callback. The future below only tells that the sheet has closed,
  // which it also does when nothing was confirmed.
  o.onConfirm = [self](const std::vector<Tag>& tags, const std::vector<std::string>& emojis) {
    if (self) (void)self->state_->saveMarks(tags, emojis);
  };
  TagEmojiPickerSheet::show(window(), std::move(o)).then([self](const Result<Unit>&) {
    if (self) self->unfocusTitleAfterModal();
  });
}

// Works like openTagSheet(): the choice arrives through onSelected, and the sheet's own result is
// ignored except for the focus clean-up.
void EditTaskScreen::openAssigneePicker() {
  if (QWidget* f = focusWidget()) f->clearFocus();
  TeammatePickerOptions o = deps_.teammatePickerOptions ? deps_.teammatePickerOptions() : TeammatePickerOptions{};
  // With no assignee the sheet starts without a selected entry.
  o.selectedUuid = state_->assignee() ? std::optional(state_->assignee()->uuid()) : std::nullopt;
  QPointer<EditTaskScreen> self(this);
  o.onSelected = [self](const Teammate& t) {
    if (self) (void)self->state_->pickAssignee(t);
  };
  TeammatePickerSheet::show(window(), std::move(o)).then([self](const Result<std::optional<std::string>>&) {
    if (self) self->unfocusTitleAfterModal();
  });
}

// Runs on every change of the state, typing included, so it must be cheap and may be repeated
// freely. The title is written only when it differs, since QLineEdit::setText() moves the cursor
// to the end and would disturb typing. The panel, the marks and the assignee are rebuilt only when
// a key made from their content has changed.
void EditTaskScreen::refresh() {
  EditTaskState* s = state_.get();
  // The bar.
  star_->setText(s->star() ? QStringLiteral("★") : QStringLiteral("☆"));
  QPalette sp = star_->palette();
  sp.setColor(QPalette::ButtonText, s->star() ? QColor::fromRgba(kAmberStar) : QColor::fromRgba(theme::kGrey500));
  star_->setPalette(sp);
  badge_->setInputs({s->task().uuid(), s->shownDisplayId(), s->shownOffline(), true});
  // The same sizing as fitBadge in the constructor, needed again because the new inputs can change
  // the badge's width.
  badgeButton_->setFixedSize(badge_->sizeHint() + QSize(4, 4));
  if (QWidget* target = badgeButton_->parentWidget()) target->updateGeometry();
  commentToggle_->setText((s->commentBarShown() ? QStringLiteral("✕ ") : QStringLiteral("💬 ")) +
                          QString::number(s->commentCount()));
  QPalette cp = commentToggle_->palette();
  cp.setColor(QPalette::ButtonText, s->commentBarShown() ? QColor::fromRgba(theme::kGrey500)
                                                         : QColor::fromRgba(theme::kTextSecondary));
  commentToggle_->setPalette(cp);
  // The quick comment bar while shown.
  if (s->commentBarShown() && !quickBar_ && deps_.state.core) {
    // quickBar_ doubles as the record that the bar exists, so it is built once for each time it is
    // opened, and repeated refreshes leave a half-written comment alone.
    QPointer<EditTaskScreen> self(this);
    quickBar_ = EditSectionSeams::instance().quickComment(*deps_.state.core, {s->task().uuid(), [self] {
                                                                                if (self) self->state_->quickCommentSent();
                                                                              }});
    quickBar_->setParent(quickHost_);
    quickHost_->layout()->addWidget(quickBar_);
    // The comment section's own input is hidden while the quick bar stands at the top, and comes
    // back when the bar goes.
    if (hideCommentInput_) hideCommentInput_(true);
  } else if (!s->commentBarShown() && quickBar_) {
    // Hidden at once, because deleteLater() only takes effect in the event loop. Clearing the
    // pointer lets the next opening build a fresh bar.
    quickBar_->hide();
    quickBar_->deleteLater();
    quickBar_ = nullptr;
    if (hideCommentInput_) hideCommentInput_(false);
  }
  // Status.
  for (int i = 0; i < 4; ++i) static_cast<StatusChip*>(statusChips_[i])->setCurrent(kStatusOptions[i].status == s->status());
  // Title.
  if (title_->text() != s->titleText()) title_->setText(s->titleText());
  counter_->setText(s->titleText());
  titleRow_->setColors(QColor::fromRgba(theme::kSurface),
                       s->titleOver() ? QColor::fromRgba(theme::kDanger) : QColor::fromRgba(theme::kOutlineVariant));
  titleBar_->setOpen(s->titleModified());
  // Dates and the panel.
  dateRow_->setLook(s->dateRowLook());
  std::string key;
  if (s->conflictPanelShown()) {
    // The key names the panel's content: two blockers a1 and b2 give "2ra1b2" when repair is
    // allowed and "2la1b2" when not. A hidden panel has the empty key, and conflict() is read only
    // while the panel is shown.
    key = std::to_string(s->conflict()->blockers.size()) + (s->repairAllowed() ? "r" : "l");
    for (const auto& b : s->conflict()->blockers) key += b.taskUuid;
  }
  if (key != shownConflictKey_) {
    shownConflictKey_ = key;
    while (QLayoutItem* item = panelLayout_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    if (!key.empty()) {
      panelLayout_->addWidget(new DateConflictPanel(*s->conflict(), [s] { s->closeConflictPanel(); },
                                                    [s] { (void)s->repairStartConflict(); }, s->repairAllowed(),
                                                    panelHost_));
    }
  }
  panelReveal_->setOpen(!key.empty());
  pointsValue_->setText(EditTaskState::pointsText(s->points()));
  // The mark and assignee rows are remade only when what they show changed, not per keystroke.
  std::string marks;
  for (const auto& e : s->emojis()) marks += e + "\x1f";
  // Separates the emojis from the tags, so that moving text from one list to the other changes the
  // key. Without any marks the key is this one character and not empty, so it differs from an
  // empty shownMarks_ and the guide capsule gets built.
  marks += "\x1e";
  for (const auto& t : s->tags()) marks += t.uuid() + "/" + t.name() + "/" + t.color() + "\x1f";
  if (marks != shownMarks_) {
    shownMarks_ = marks;
    rebuildMarks();
  }
  // The dash stands for nobody, so that "no assignee" is a value of its own and not an empty key.
  const std::string who = s->assignee() ? s->assignee()->uuid() + "/" + s->assignee()->displayId() : std::string("-");
  if (who != shownAssignee_) {
    shownAssignee_ = who;
    rebuildAssignee();
  }
}

// Throws away the whole content and builds it again in one new wrapper: emojis first, then tags,
// or the guide capsule when there are neither.
void EditTaskScreen::rebuildMarks() {
  EditTaskState* s = state_.get();
  while (QLayoutItem* item = marksLayout_->takeAt(0)) {
    // takeAt() hands over the layout item but does not delete the widget it holds, so the two are
    // released separately.
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  auto* wrap = new QWidget(marks_);
  auto* flow = new FlowLayout(theme::kSpaceXS, theme::kSpaceXS, wrap);
  flow->setContentsMargins(0, 0, 0, 0);
  if (s->emojis().empty() && s->tags().empty()) {
    // Gets no callback of its own: opening the tag sheet from the row belongs to the
    // LongPressCountdown around it.
    flow->addWidget(new GuideCapsule(QStringLiteral("点击添加标记"), QColor::fromRgba(theme::kCapsuleFill),
                                     QColor::fromRgba(theme::kCapsuleDash), nullptr, wrap));
  }
  for (const std::string& e : s->emojis()) {
    auto* l = new QToolButton(wrap);
    l->setObjectName(QStringLiteral("mark-emoji"));
    l->setText(buttonText(q(e)));
    l->setAutoRaise(true);
    connect(l, &QToolButton::clicked, this, [this] { openTagSheet(0); });
    flow->addWidget(l);
  }
  for (const Tag& t : s->tags()) {
    TagChipSpec spec;
    spec.name = q(t.name());
    spec.color = q(t.color());
    // The chips here only show the tags; choosing them happens in the sheet.
    spec.selectable = false;
    flow->addWidget(new TagChip(spec, wrap));
  }
  marksLayout_->addWidget(wrap);
}

// Shows either the assignee's capsule with its clear button or a guide capsule that opens the
// picker.
void EditTaskScreen::rebuildAssignee() {
  EditTaskState* s = state_.get();
  while (QLayoutItem* item = assigneeLayout_->takeAt(0)) {
    // deleteLater() is needed here: the clear button's click can lead through the state and
    // refresh() back to this line, while that same button is still emitting its signal.
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  auto* line = new QWidget(assignee_);
  auto* l = new QHBoxLayout(line);
  l->setContentsMargins(0, 0, 0, 0);
  if (const auto& a = s->assignee()) {
    // One colour in three strengths: full for the name, 0.6 for the clear sign and 0.15 for the
    // fill.
    const QColor c = EditTaskState::parseHexColor(a->colorHex());
    auto* capsule = new QWidget(line);
    capsule->setObjectName(QStringLiteral("assignee-capsule"));
    auto* cl = new QHBoxLayout(capsule);
    cl->setContentsMargins(10, 2, 6, 2);
    auto* name = plainLabel(q(a->displayId()), capsule);
    QPalette np = name->palette();
    np.setColor(QPalette::WindowText, c);
    name->setPalette(np);
    cl->addWidget(name);
    auto* clear = new QToolButton(capsule);
    clear->setObjectName(QStringLiteral("assignee-clear"));
    clear->setText(QStringLiteral("×"));
    clear->setAutoRaise(true);
    QColor faded = c;
    faded.setAlphaF(0.6);
    QPalette xp = clear->palette();
    xp.setColor(QPalette::ButtonText, faded);
    clear->setPalette(xp);
    connect(clear, &QToolButton::clicked, this, [s] { (void)s->clearAssignee(); });
    cl->addWidget(clear);
    QColor fill = c;
    fill.setAlphaF(0.15);
    // A plain QWidget does not paint its Window colour unless this is set.
    capsule->setAutoFillBackground(true);
    QPalette bp = capsule->palette();
    bp.setColor(QPalette::Window, fill);
    capsule->setPalette(bp);
    l->addWidget(capsule);
  } else {
    l->addWidget(new GuideCapsule(QStringLiteral("点击添加负责人"), QColor::fromRgba(kGuideBlue),
                                  QColor::fromRgba(theme::kPrimary), [this] { openAssigneePicker(); }, line));
  }
  // Takes the remaining width, so that the capsule stays at the left in its own size.
  l->addStretch(1);
  assigneeLayout_->addWidget(line);
}

}  // namespace vostrel::app
