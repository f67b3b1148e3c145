/*
 * Builds the task detail page: a bar with copy, share, move and menu, then cards for path,
 * dependencies, description and times, then comments and the change log. TaskDetailState holds the
 * data and decides; the page lends it dialogs, navigation and image rendering through the
 * functions of makeUi(), and draws again when it signals changed(). Redraws are queued and merged,
 * and they replace the cards inside fixed slots, while the comment and log sections stay for the
 * page's life. Callbacks hold QPointers, because answers can arrive after the page is gone. The
 * same cards, read-only, also make up the share image.
 */
#include "app/screens/task_detail/task_detail_screen.h"
#include "app/support/user_facing_message.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "app/core_bridge/batch_facade.h"
#include "app/core_bridge/ffi_activity.h"
#include "app/core_bridge/history_facade.h"
#include "app/core_bridge/tag_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/nav/task_detail_nav.h"
#include "app/platform/clipboard.h"
#include "app/screens/task_detail/dependency_picker.h"
#include "app/screens/task_detail/task_archive_screen.h"
#include "app/services/task_rules.h"
#include "app/support/json_dates.h"
#include "app/support/time_format.h"
#include "app/ui/content_column.h"
#include "app/ui/spinner.h"
#include "app/ui/icons.h"
#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/date_pickers.h"
#include "app/widgets/global_new_task_title.h"
#include "app/widgets/long_press_countdown.h"
#include "app/widgets/markdown/description_preview.h"
#include "app/widgets/pick_target.h"
#include "app/widgets/sections/change_log_section.h"
#include "app/widgets/sections/comment_section.h"
#include "app/widgets/share_image.h"
#include "app/widgets/status_island.h"
#include "app/widgets/task_card.h"
#include "app/widgets/task_row_parts.h"
#include "app/ui/menu_popup.h"
#include "app/ui/app_bar.h"

namespace vostrel::app {

namespace detail_screen_parts {
QString qt(const std::string& s) { return QString::fromStdString(s); }

QPushButton* iconButton(const QString& glyph, const char* name, QWidget* parent) {
  auto* b = new QPushButton(glyph, parent);
  b->setObjectName(name);
  theme::setButtonKind(b, theme::ButtonKind::textNeutral);
  b->setCursor(Qt::PointingHandCursor);
  b->setFixedHeight(theme::kControlHeight);
  return b;
}

QWidget* namedSpinner(QWidget* parent, const char* name) {
  auto* spinner = new BusySpinner(20, parent);
  spinner->setObjectName(name);
  return spinner;
}

QLabel* greyText(const QString& text, QWidget* parent, const char* name = "greyNote") {
  auto* l = plainLabel(text, parent);
  l->setObjectName(name);
  l->setWordWrap(true);
  theme::setTextRole(l, theme::TextRole::tertiary);
  l->setFont(theme::font(theme::kCaptionPx));
  return l;
}

// Two overlapping sheets: the copy icon.
QIcon copyIcon() {
  return icons::painted([](QPainter& p, const QRectF& box, QIcon::Mode mode, QIcon::State) {
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = QColor::fromRgba(mode == QIcon::Disabled ? theme::kTextDisabled : theme::kTextSecondary);
    p.setPen(QPen(c, std::max(1.5, box.width() / 12)));
    p.setBrush(Qt::NoBrush);
    // One unit of a 24-unit grid, so the drawing scales with the box. In a box 48 wide u is 2: the
    // first sheet starts 16 from the left and 6 from the top and measures 24 by 28.
    const double u = box.width() / 24;
    p.drawRoundedRect(QRectF(box.left() + 8 * u, box.top() + 3 * u, 12 * u, 14 * u), 2 * u, 2 * u);
    p.drawRoundedRect(QRectF(box.left() + 4 * u, box.top() + 7 * u, 12 * u, 14 * u), 2 * u, 2 * u);
  });
}

// The "more" menu's icons on the same 24-unit grid: list-add, image, archive.
QIcon menuIcon(const std::string& value) {
  // The painter keeps its own copy of the value and so doesn't depend on the caller's string. A
  // value that matches none of the branches leaves the icon blank.
  return icons::painted([value](QPainter& p, const QRectF& box, QIcon::Mode mode, QIcon::State) {
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = QColor::fromRgba(mode == QIcon::Disabled ? theme::kTextDisabled : theme::kTextSecondary);
    const double u = box.width() / 24;
    // Two grid units wide, but at least 1.5: a box of 16 would give 1.33 and is raised to 1.5,
    // while a box of 24 gives 2.
    p.setPen(QPen(c, std::max(1.5, 2 * u), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    auto at = [&](double x, double y) { return QPointF(box.left() + x * u, box.top() + y * u); };
    if (value == "create_successor") {
      // The third line stops at 10 instead of 14 to leave room for the plus sign, whose bar begins
      // at 14 on the same height.
      for (double y : {6.0, 11.0, 16.0}) p.drawLine(at(3, y), at(y < 16 ? 14 : 10, y));
      p.drawLine(at(18, 12), at(18, 20));
      p.drawLine(at(14, 16), at(22, 16));
    } else if (value == "share_image") {
      p.drawRoundedRect(QRectF(at(3, 4), at(21, 20)), 2 * u, 2 * u);
      p.drawEllipse(at(9, 9), 1.6 * u, 1.6 * u);
      p.drawPolyline(QPolygonF({at(4, 18), at(10, 12), at(14, 16), at(16, 14), at(20, 18)}));
    } else if (value == "archive") {
      p.drawRoundedRect(QRectF(at(3, 4), at(21, 8)), 1 * u, 1 * u);
      p.drawRect(QRectF(at(5, 8), at(19, 20)));
      p.drawLine(at(10, 12), at(14, 12));
    }
  });
}

void paintCard(QWidget* w) {
  QPainter p(w);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor::fromRgba(theme::kOutlineVariant), 1));
  p.setBrush(QColor::fromRgba(theme::kSurface));
  // A one-pixel pen is centred on its path, so the half-pixel inset keeps the whole outline inside
  // the widget. With a width of 100 the path runs from 0.5 to 99.5 and the ink from 0 to 100;
  // without the inset the outer half would be clipped.
  p.drawRoundedRect(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::kRadiusControl, theme::kRadiusControl);
}

// A press held 500 ms is a long press; the copy icon starts its own 2 s ring on it.
class HoldButton final : public QPushButton {
 public:
  HoldButton(const QString& text, Timers& timers, QWidget* parent) : QPushButton(text, parent), timers_(timers) {}
  // Each one may be left empty; the handlers test them before calling.
  std::function<void()> onTap, onHoldStart, onHoldEnd;

 protected:
  // Left presses and releases are handled here and not passed to QPushButton, so a mouse click
  // doesn't emit clicked(). Connect through onTap. Other buttons keep the usual behaviour.
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return QPushButton::mousePressEvent(e);
    held_ = false;
    hold_ = timers_.start(500, [this] {
      held_ = true;
      if (onHoldStart) onHoldStart();
    });
    e->accept();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return QPushButton::mouseReleaseEvent(e);
    // Drops the pending timer first, then lets held_ pick the outcome. A release after 300 ms
    // finds held_ false and taps; one after 700 ms finds it true and ends the hold. One press
    // therefore gives a tap or a hold, not both.
    hold_.reset();
    if (held_) {
      if (onHoldEnd) onHoldEnd();
    } else if (onTap) {
      onTap();
    }
    held_ = false;
    e->accept();
  }

 private:
  Timers& timers_;
  std::unique_ptr<TimerHandle> hold_;
  bool held_ = false;
};
// The page's pickable controls, for bug reports.
constexpr PickControl kPickBack{"ctl-xMwZo5JQbaMlhnsM", "返回", &NavPages::taskDetail};
constexpr PickControl kPickCopy{"ctl-s1pndGDF3lwl3a60", "复制任务摘要", &NavPages::taskDetail};
constexpr PickControl kPickShare{"ctl-7bK34WzjUD0CUNy9", "分享任务", &NavPages::taskDetail};
constexpr PickControl kPickMove{"ctl-gCAsnoyeLYGV1FB4", "移动任务", &NavPages::taskDetail};
constexpr PickControl kPickMore{"ctl-jZdFNZeLg77rQGn7", "更多菜单", &NavPages::taskDetail};
constexpr PickControl kPickQuickToggle{"ctl-qGPHxVZXufsM-Vdz", "快速评论开关", &NavPages::taskDetail};
constexpr PickControl kPickPathCard{"ctl--fk9cIsJjmqJmkbb", "路径中的任务卡", &NavPages::taskDetail};
constexpr PickControl kPickDependencyCard{"ctl-zqYuhefr1TXCka5e", "依赖关系卡", &NavPages::taskDetail};
constexpr PickControl kPickFullscreen{"ctl-BQ4AnVmagoWMpyVp", "描述全屏", &NavPages::taskDetail};
constexpr PickControl kPickDescription{"ctl-uCtS58NxXGFVlygC", "描述编辑器", &NavPages::taskDetail};
constexpr PickControl kPickComments{"ctl-QmgYoXK4jOJCHN-6", "评论区", &NavPages::taskDetail};
constexpr PickControl kPickChangeLog{"ctl-zS_viIoqEOS18SZ5", "变更记录", &NavPages::taskDetail};

// Wraps a control so it can be picked. The wrapper is what goes into a layout, while callers keep
// the child's pointer for later updates, as with share_ and more_. The clipboard object is made at
// the first call and shared by the targets; being static, it outlives the pages that use it.
QWidget* pick(const PickControl& control, QWidget* child) {
  static platform::SystemClipboard clipboard;
  return new PickTarget(control, child, {}, clipboard);
}
}  // namespace detail_screen_parts
using namespace detail_screen_parts;

// ---- DetailSectionCard and the time card ------------------------------------------------------

DetailSectionCard::DetailSectionCard(const QString& title, QWidget* action, const std::vector<QWidget*>& body,
                                     QWidget* parent)
    : QWidget(parent), action_(action) {
  setObjectName("detailSectionCard");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(theme::kSpaceL, theme::kSpaceM, theme::kSpaceL, theme::kSpaceM);
  v->setSpacing(theme::kSpaceS);
  auto* head = new QHBoxLayout;
  auto* t = plainLabel(title, this);
  t->setObjectName("sectionTitle");
  t->setFont(theme::font(theme::Type::title, QFont::DemiBold));
  head->addWidget(t, 1);
  // The action is optional; without one the title takes the whole head row.
  if (action) {
    action->setParent(this);
    head->addWidget(action);
  }
  v->addLayout(head);
  // Body widgets are often made without a parent. Taking them over here ties their life to the
  // card, so deleting the card frees them too.
  for (QWidget* w : body) {
    w->setParent(this);
    v->addWidget(w);
  }
}

void DetailSectionCard::paintEvent(QPaintEvent*) { paintCard(this); }

// Gives two rows, or three when the task is done and has a completion time. Both conditions count:
// a task that still carries a completion time but isn't done shows two. makeTimelineInfoCard pairs
// icons with these rows by position, so the order matters.
std::vector<std::pair<QString, QString>> timelineRows(const Task& task) {
  auto when = [](const QDateTime& t) { return qt(formatFullDateTime(inAppZone(t))); };
  std::vector<std::pair<QString, QString>> rows{{QStringLiteral("创建时间"), when(task.createdAt())},
                                                {QStringLiteral("更新时间"), when(task.updatedAt())}};
  if (task.status() == TaskStatus::done && task.completedAt()) {
    rows.emplace_back(QStringLiteral("完成时间"), when(*task.completedAt()));
  }
  return rows;
}

QWidget* makeTimelineInfoCard(const Task& task, QWidget* parent) {
  std::vector<QWidget*> rows;
  // One icon for each row timelineRows can return, taken in order through i. A further row there
  // needs a further icon here, or the index would run past the array.
  const char* icons[] = {"⊕", "↻", "✓"};
  int i = 0;
  for (const auto& [label, value] : timelineRows(task)) {
    auto* row = new QWidget;
    row->setObjectName("timelineRow");
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* icon = greyText(QString::fromUtf8(icons[i++]), row, "timelineIcon");
    h->addWidget(icon);
    h->addWidget(greyText(label, row, "timelineLabel"));
    h->addStretch(1);
    auto* v = plainLabel(value, row);
    v->setObjectName("timelineValue");
    h->addWidget(v);
    rows.push_back(row);
  }
  auto* card = new DetailSectionCard(QStringLiteral("时间信息"), nullptr, rows, parent);
  // Replaces the general object name set by the card's constructor, so this card can be told from
  // other sections by name.
  card->setObjectName("timelineInfoCard");
  return card;
}

// ---- Dependency card ----------------------------------------------------------------------------

QRgb progressRingColor(double ratio) {
  if (ratio >= 1.0) return 0xFF009688;
  if (ratio >= 0.75) return 0xFF4CAF50;
  if (ratio >= 0.5) return 0xFF9C27B0;
  if (ratio >= 0.3) return 0xFF2196F3;
  return 0xFFF44336;
}

ProgressRing::ProgressRing(double ratio, QWidget* parent) : QWidget(parent), ratio_(ratio) {
  setObjectName("progressRing");
  setFixedSize(16, 16);
}

void ProgressRing::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The 2.5 pen reaches 1.25 beyond its path. An inset of 2 leaves a 12-pixel circle in the
  // 16-pixel widget, with room for the whole stroke.
  const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
  p.setPen(QPen(QColor::fromRgba(theme::kGrey300), 2.5));
  p.drawEllipse(box);
  // The ratio is clamped here for the arc alone; a value above 1 draws a full circle, and zero or
  // less leaves just the grey track.
  const double sweep = std::clamp(ratio_, 0.0, 1.0) * 360.0;
  if (sweep > 0) {
    QPen pen(QColor::fromRgba(color()), 2.5);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Qt counts arc angles in sixteenths of a degree, from three o'clock and counterclockwise.
    // Starting at 90 * 16 puts the start at the top, and the minus sign runs it clockwise. For a
    // ratio of 0.25 the sweep is 90, the span is -1440 and the arc ends at three o'clock.
    p.drawArc(box, 90 * 16, -static_cast<int>(sweep * 16));
  }
}

namespace detail_screen_parts {
// One row of a group: the hold's ring, number, title, status and the held ✕.
QWidget* peerRow(const std::string& uuid, std::optional<std::int64_t> number, bool offline, const std::string& title,
                 TaskStatus status, bool last, bool tappable, bool removable, std::function<void()> onTap,
                 std::function<void()> onRemove, Timers* timers, const TaskViewsContext* context, QWidget* parent) {
  auto* row = new QFrame(parent);
  row->setObjectName("peerRow");
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 4, 0, 4);
  h->setSpacing(theme::kSpaceS);
  // Place for the countdown ring, at the left end of the row. While hidden it takes no room in the
  // layout, so the capsule moves aside when a hold begins and back when it ends.
  auto* ringSlot = new QWidget(row);
  auto* ringLayout = new QHBoxLayout(ringSlot);
  ringLayout->setContentsMargins(0, 0, 0, 0);
  ringSlot->hide();
  h->addWidget(ringSlot);
  h->addWidget(taskIdCapsule(uuid, number, offline, context, row));
  if (tappable) {
    auto* b = new QPushButton(row);
    b->setObjectName("peerTitle");
    theme::setButtonKind(b, theme::ButtonKind::text);
    QFont f = theme::font(theme::kBodyPx);
    f.setUnderline(true);
    b->setFont(f);
    // The title is measured with the same underlined font the button uses and shortened to 260
    // pixels; the tooltip keeps the full text.
    b->setText(QFontMetrics(f).elidedText(qt(title), Qt::ElideRight, 260));
    b->setToolTip(qt(title));
    QObject::connect(b, &QPushButton::clicked, b, [onTap] {
      if (onTap) onTap();
    });
    h->addWidget(b, 1, Qt::AlignLeft);
  } else {
    auto* l = plainLabel(qt(title), row);
    l->setObjectName("peerTitle");
    h->addWidget(l, 1);
  }
  h->addWidget(taskStatusPill(status, row));
  // The removal control needs timers to drive its countdown, so a row built without them has no ✕,
  // even if it is removable.
  if (removable && timers) {
    auto* x = plainLabel(QStringLiteral("✕"), nullptr);
    x->setObjectName("peerRemove");
    theme::setTextRole(x, theme::TextRole::tertiary);
    LongPressCountdownOptions o;
    QPointer<QWidget> r(row);
    // A short tap just explains the gesture; removal waits for the completed hold, so a stray
    // click can't delete a dependency.
    o.onTap = [r] {
      if (r) showAppSnackBar(r, QStringLiteral("长按 ✕ 删除依赖"), {.durationMs = 1500});
    };
    o.onComplete = [onRemove] {
      if (onRemove) onRemove();
    };
    QPointer<QWidget> slot(ringSlot);
    // The layout is captured as a raw pointer. It belongs to ringSlot, so it is valid exactly as
    // long as the slot is, and the slot must be tested before the layout is touched.
    o.onCountdownChanged = [slot, ringLayout](bool running, CountdownController& c) {
      if (!slot) return;
      // takeAt hands over the layout item but not its widget, so the two are freed separately. The
      // old ring is hidden at once and deleted from the event loop, since this handler may be
      // running inside a signal that concerns it. Clearing first also keeps a repeated report from
      // stacking two rings.
      while (QLayoutItem* it = ringLayout->takeAt(0)) {
        if (it->widget()) {
      it->widget()->hide();
      it->widget()->deleteLater();
    }
        delete it;
      }
      if (running) ringLayout->addWidget(LongPressCountdown::buildRing(c, true, 20, 2, slot));
      slot->setVisible(running);
    };
    auto* hold = new LongPressCountdown(x, *timers, std::move(o), row);
    hold->setObjectName("peerRemoveHold");
    h->addWidget(hold);
  }
  if (!last) {
    row->setFrameShape(QFrame::NoFrame);
    row->setProperty("dividerBelow", true);
  }
  return row;
}
}  // namespace detail_screen_parts

// Builds the whole card once from its inputs; there is no update path, so a change means a new
// card. Timers and context may be null, as they are for the share image. Two switches give three
// forms: editable with add buttons, read-only without any controls, and neither, which is the form
// for a parent task and carries a note saying so.
DependencyCard::DependencyCard(DependencyCardInputs inputs, Timers* timers, const TaskViewsContext* context,
                               QWidget* parent)
    : QWidget(parent), in_(std::move(inputs)), timers_(timers), context_(context) {
  setObjectName("dependencyCard");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(theme::kSpaceL, theme::kSpaceM, theme::kSpaceL, theme::kSpaceM);
  v->setSpacing(theme::kSpaceS);
  auto* title = plainLabel(in_.showReferences ? QStringLiteral("任务关系") : QStringLiteral("依赖关系"), this);
  title->setObjectName("sectionTitle");
  title->setFont(theme::font(theme::Type::title, QFont::DemiBold));
  v->addWidget(title);
  // While dependencies load, one spinner stands for the whole body. The reference spinner sits in
  // the other branch, so the two don't show together.
  if (in_.dependenciesLoading) {
    v->addWidget(namedSpinner(this, "dependencySpinner"), 0, Qt::AlignLeft);
  } else {
    const DependencyGroups groups = groupDependencies(in_.dependencies);
    // Decides between the groups and the "no dependencies" note. An editable card counts as having
    // content even when its lists are empty, because buildGroup still gives it two add buttons.
    // With showReferences off, references don't count.
    const bool any = !groups.isEmpty() || in_.editable || in_.readOnly ||
                     (in_.showReferences && (!in_.references.empty() || !in_.referrers.empty()));
    if (any) {
      buildGroup(v, "up", QStringLiteral("前置"), groups.up);
      buildGroup(v, "down", QStringLiteral("后置"), groups.down);
      if (in_.showReferences) {
        buildReferenceGroup(v, QStringLiteral("引用"), in_.references);
        buildReferenceGroup(v, QStringLiteral("被引用"), in_.referrers);
        if (!in_.references.empty() || !in_.referrers.empty()) {
          v->addWidget(greyText(QStringLiteral("引用关系来自任务描述，请在描述中增删"), this, "referenceNote"));
        }
      }
    } else {
      v->addWidget(greyText(QStringLiteral("暂无依赖"), this, "noDependencies"));
    }
    if (in_.referencesLoading) v->addWidget(namedSpinner(this, "referenceSpinner"), 0, Qt::AlignLeft);
  }
  if (!in_.editable && !in_.readOnly) {
    v->addWidget(greyText(QStringLiteral("日期与进度由子任务汇总，父任务不参与依赖关系"), this, "parentNote"));
  }
}

void DependencyCard::paintEvent(QPaintEvent*) { paintCard(this); }

// Adds a header, the rows and, on an editable card, an add button. An empty group on a card that
// can't be edited leaves nothing behind; on an editable one the header is skipped and the button
// stays.
void DependencyCard::buildGroup(QVBoxLayout* v, const std::string& direction, const QString& label,
                                const std::vector<DependencyItem>& items) {
  if (items.empty() && !in_.editable) return;
  if (!items.empty()) {
    auto* head = new QWidget(this);
    head->setObjectName("groupHeader");
    auto* h = new QHBoxLayout(head);
    h->setContentsMargins(0, theme::kSpaceXS, 0, 0);
    auto* text = plainLabel(label + QStringLiteral(" · ") + QString::number(items.size()) + QStringLiteral(" 条"), head);
    text->setObjectName("groupLabel");
    text->setFont(theme::font(theme::kBodyPx, QFont::DemiBold));
    h->addWidget(text);
    h->addStretch(1);
    const DependencyGroupProgress pr = DependencyGroupProgress::of(items);
    // The ring needs at least one item that counts as done or open. A group with neither shows its
    // label and number of items, without a percentage.
    if (pr.done + pr.open > 0) {
      h->addWidget(new ProgressRing(pr.ratio(), head));
      auto* pct = greyText(qt(formatProgressPercent(pr.ratio())), head, "groupPercent");
      pct->setWordWrap(false);
      h->addWidget(pct);
    }
    v->addWidget(head);
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The item and the callbacks are copied because the closures run on a later click. By then the
    // grouped lists, which are locals of the constructor, no longer exist, and a captured
    // reference would dangle.
    const DependencyItem it = items[i];
    auto open = in_.onOpenDependency;
    auto remove = in_.onRemoveDependency;
    // Opening and removing both depend on readOnly, not on editable. A parent task that still has
    // dependencies can therefore open or remove them, though it gets no add button.
    v->addWidget(peerRow(it.taskUuid, it.displayId, it.didOffline, it.title, it.status, i + 1 == items.size(),
                         !in_.readOnly, !in_.readOnly, [open, it] { if (open) open(it); },
                         [remove, it] { if (remove) remove(it); }, timers_, context_, this));
  }
  // The direction string goes back to onAddDependency unchanged, so the state hears "up" for a
  // predecessor and "down" for a successor.
  if (in_.editable) {
    auto* add = new QPushButton(QStringLiteral("＋ 添加") + label, this);
    add->setObjectName(direction == "up" ? "addPredecessor" : "addSuccessor");
    theme::setButtonKind(add, theme::ButtonKind::tile);
    auto cb = in_.onAddDependency;
    connect(add, &QPushButton::clicked, this, [cb, direction] { if (cb) cb(direction); });
    v->addWidget(add);
  }
}

void DependencyCard::buildReferenceGroup(QVBoxLayout* v, const QString& label, const std::vector<ReferenceItem>& items) {
  // Empty lists vanish even on an editable card, as references can't be added here.
  if (items.empty()) return;
  auto* text = plainLabel(label + QStringLiteral(" · ") + QString::number(items.size()) + QStringLiteral(" 条"), this);
  text->setObjectName("groupLabel");
  text->setFont(theme::font(theme::kBodyPx, QFont::DemiBold));
  v->addWidget(text);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ReferenceItem it = items[i];
    auto open = in_.onOpenReference;
    // Not removable and with an empty remove callback: references come from the description text,
    // which is where they have to be changed.
    v->addWidget(peerRow(it.taskUuid, it.displayId, it.didOffline, it.title, it.status, i + 1 == items.size(),
                         !in_.readOnly, false, [open, it] { if (open) open(it); }, {}, timers_, context_, this));
  }
}

// Replaces some of the plain builders with the page's own cards, so the image looks like the page.
// The cards are built for a picture: no timers, no view context and no controls that expect a
// click.
ShareImageParts taskDetailShareImageParts() {
  ShareImageParts parts = ShareImageParts::plain();
  parts.sectionCard = [](const QString& title, const std::vector<QWidget*>& children) -> QWidget* {
    return new DetailSectionCard(title, nullptr, children);
  };
  parts.dependencyCard = [](const std::any& deps) -> QWidget* {
    DependencyCardInputs in;
    // The pointer form of any_cast gives null on another type instead of throwing, so an
    // unexpected value yields a card with no items.
    if (const auto* list = std::any_cast<std::vector<DependencyItem>>(&deps)) in.dependencies = *list;
    in.showReferences = false;
    in.editable = false;
    in.readOnly = true;
    return new DependencyCard(std::move(in), nullptr, nullptr);
  };
  parts.timelineCard = [](const Task& t) { return makeTimelineInfoCard(t); };
  parts.taskCard = [](const Task& t, int number, bool ancestors, const std::any*) -> QWidget* {
    TaskCardInputs in;
    in.task = t;
    in.index = number;
    in.showAncestorPath = ancestors;
    // The card is drawn once for the image, so it is told not to watch the cloud.
    in.watchCloud = false;
    return new TaskCard(in, nullptr);
  };
  return parts;
}

// ---- The page --------------------------------------------------------------------------------

TaskDetailScreen::TaskDetailScreen(Task task, TaskDetailEnv env, std::shared_ptr<DrillExitRoute> drillRoute,
                                   QWidget* parent, std::optional<TaskDetailApi> api)
    : QWidget(parent), env_(std::move(env)) {
  setObjectName("taskDetailScreen");
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(theme::kBackground));
  setPalette(pal);
  // The facades and views_ must be filled before makeUi() and buildNavBar() run, since both take
  // raw pointers out of them.
  tasks_ = std::make_shared<TaskFacade>(*env_.core);
  people_ = std::make_shared<TagFacade>(*env_.core);
  history_ = std::make_shared<HistoryFacade>(*env_.core);
  views_.tasks = tasks_.get();
  views_.people = people_.get();
  views_.history = history_.get();
  views_.activity = env_.activity;
  views_.timers = env_.timers;
  // Copied before the next statement moves the task into the state; the sections below still need
  // the uuid.
  const std::string uuid = task.uuid();
  // makeUi() runs while state_ is not set yet. Its functions therefore reach the state through the
  // page when they are called, not when they are made. An api passed in replaces the one built
  // from the core.
  state_ = new TaskDetailState(std::move(task), api ? *api : TaskDetailApi::of(*env_.core), makeUi(), *env_.timers,
                               std::move(drillRoute), this);

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  v->addWidget(buildNavBar());
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("taskDetailBody");
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(scroll_);
  body->setAutoFillBackground(false);
  column_ = new QVBoxLayout(body);
  column_->setContentsMargins(theme::kSpaceL, theme::kSpaceM, theme::kSpaceL, theme::kSpaceXXL);
  column_->setSpacing(theme::kSpaceM);
  // Holds the quick comment bar outside the cards, so rebuilding the cards doesn't touch a comment
  // being typed.
  quickSlot_ = new QWidget(body);
  auto* qv = new QVBoxLayout(quickSlot_);
  qv->setContentsMargins(0, 0, 0, 0);
  column_->addWidget(quickSlot_);
  cards_ = new QWidget(body);
  auto* cv = new QVBoxLayout(cards_);
  cv->setContentsMargins(0, 0, 0, 0);
  cv->setSpacing(theme::kSpaceM);
  // Creates the four fixed places in their shown order: path, dependencies, description, times.
  // Redraws swap what is inside a slot, so the order can't change and one card can be kept while
  // its neighbours are rebuilt.
  for (QWidget** slot : {&pathSlot_, &depSlot_, &descSlot_, &timeSlot_}) {
    *slot = new QWidget(cards_);
    auto* l = new QVBoxLayout(*slot);
    l->setContentsMargins(0, 0, 0, 0);
    cv->addWidget(*slot);
  }
  column_->addWidget(cards_);

  QPointer<TaskDetailState> st(state_);
  auto openTask = [st](const std::string& u) {
    if (st) (void)st->openPeerTask(u, "reference");
  };
  std::function<void(const std::string&)> openMember;
  // Without a member opener the function stays empty, rather than becoming a wrapper around
  // nothing, so the sections can see that it is missing.
  if (env_.openMember) {
    QPointer<QWidget> from(this);
    openMember = [from, open = env_.openMember](const std::string& u) {
      if (from) open(from, u);
    };
  }
  TaskCommentSection::Options co;
  co.entityType = "task";
  co.entityUuid = uuid;
  co.sendControl = NavControls::taskDetailSendComment;
  co.onOpenTask = openTask;
  co.onOpenMember = openMember;
  // A change in the comments is passed on as a change of the state, so the comment count on the
  // path card is redrawn.
  co.onChanged = [st] {
    if (st) emit st->changed();
  };
  comments_ = new TaskCommentSection(std::move(co), CommentApi::of(*history_), body);
  column_->addWidget(pick(kPickComments, comments_));
  TaskChangeLogSection::Options lo;
  lo.entityType = "task";
  lo.entityUuid = uuid;
  lo.onOpenTask = openTask;
  lo.onOpenMember = openMember;
  changeLog_ = new TaskChangeLogSection(std::move(lo), changeLogLoaderOf(*history_), body);
  column_->addWidget(pick(kPickChangeLog, changeLog_));
  column_->addStretch(1);
  // The absorber and the content column wrap the body, and the scroll area takes ownership of the
  // outermost widget.
  scroll_->setWidget(new PickMissAbsorber(inContentColumn(body)));
  v->addWidget(scroll_, 1);

  QPointer<TaskCommentSection> cs(comments_);
  QPointer<TaskChangeLogSection> ls(changeLog_);
  // Gives nullopt until the section has loaded, which the state can tell apart from a real count
  // of zero.
  state_->liveCommentCount = [cs]() -> std::optional<int> {
    if (!cs || !cs->state().loaded()) return std::nullopt;
    return cs->commentCount();
  };
  state_->reloadComments = [cs] {
    if (cs) (void)cs->loadComments();
  };
  state_->reloadChangeLog = [ls] {
    if (ls) (void)ls->loadLogs();
  };
  // Connected before start(), and after the three hooks above are set, so that the first load
  // finds them and its changes reach redraw().
  connect(state_, &TaskDetailState::changed, this, &TaskDetailScreen::redraw);
  enhancedRouteObserver().subscribe(this, QString::fromUtf8(kTaskDetailRoute));
  state_->start();
  redraw();
}

// Leaves the route observer first, so no route event reaches a page being torn down. The state is
// a child and is deleted later, by the base class; close() marks it now, and both redraw functions
// stop on that mark.
TaskDetailScreen::~TaskDetailScreen() {
  enhancedRouteObserver().unsubscribe(this);
  state_->close();
}

void TaskDetailScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Reports the page once, at its first show; being shown again after a covering page closes
  // doesn't repeat it. The flag is set before the container is asked for, so a null container uses
  // up the one attempt too.
  if (firstShown_ || !env_.providers) return;
  firstShown_ = true;
  if (ProviderContainer* c = env_.providers()) {
    const Task& t = state_->task();
    currentPageContext(*c, env_.core).setPage(kTaskDetailRoute, "任务详情", t.uuid(), t.displayId());
  }
}

void TaskDetailScreen::didPopNext() {
  Navigator* nav = Navigator::of(this);
  // Reloads only when this page is really the top one again, not when another page still covers
  // it. Without a navigator there is nothing to compare, and the reload goes ahead.
  if (nav && nav->topWidget() != this) return;
  state_->reload();
}

// Makes the functions through which the state reaches dialogs, navigation and rendering. They
// capture a QPointer to the page and test it when called. If the page is gone they answer with the
// neutral result of their kind: no task picked, no consent, an error, or nothing done.
TaskDetailUi TaskDetailScreen::makeUi() {
  QPointer<TaskDetailScreen> self(this);
  TaskDetailUi ui;
  Timers* timers = env_.timers;
  TaskFacade* tasks = tasks_.get();
  HistoryFacade* history = history_.get();
  CoreService* linksCore = env_.core;
  ui.pickDependency = [self, timers, tasks, history, linksCore](const std::string& direction,
                                                                const std::vector<std::string>& excluded) {
    if (!self) return Future<std::optional<Task>>::done(std::optional<Task>());
    DependencyPickerSheet::Options o;
    o.direction = direction;
    o.excluded = std::set<std::string>(excluded.begin(), excluded.end());
    o.api = TaskPickerApi::of(*tasks);
    o.timers = timers;
    (void)history;
    if (linksCore && self->state_) {
      // Tasks linked back to this one, however far: the core would refuse them as a loop.
      const std::string uuid = self->state_->task().uuid();
      // Shared, because the search asks for dependencies step by step after this function has
      // returned; the closures keep the facade alive until they are dropped.
      auto links = std::make_shared<BatchFacade>(*linksCore);
      o.loopClosers = [links, uuid, direction] {
        return dependencyLoopClosers(
            [links](const std::string& u) { return links->listDependencies(TraceContext::create(), u); }, uuid,
            direction);
      };
    }
    return DependencyPickerSheet::show(self->window(), std::move(o));
  };
  ui.pickMoveTarget = [self, timers, tasks](const std::string& excluded, const std::string& root) {
    if (!self) return Future<std::optional<Task>>::done(std::optional<Task>());
    TaskPickerOptions o;
    // The moved task can't be offered as its own target. A root is passed on only if there is one,
    // so an empty string leaves the picker without that limit.
    o.excludedUUIDs = {excluded};
    if (!root.empty()) o.rootTaskUuid = root;
    o.api = TaskPickerApi::of(*tasks);
    o.timers = timers;
    return TaskPickerSheet::show(self->window(), std::move(o));
  };
  CoreService* core = env_.core;
  ui.promotion = [self, core](const QString& verb, const QString& title, const std::string& uuid) {
    DependencyPromotionSeams s;
    auto b = std::make_shared<BatchFacade>(*core);
    s.listDependencies = [b](const std::string& u) { return b->listDependencies(TraceContext::create(), u); };
    // Lets the promotion flow notice, between its asynchronous steps, that the page has closed.
    s.stillShown = [self] { return !self.isNull(); };
    s.ask = [self](const QString& label, const std::vector<DependencyItem>& items, const QString& t) {
      // A closed page counts as a refusal, so nothing goes ahead without an answer from the user.
      if (!self) return Future<bool>::done(false);
      return showDependencyReleaseDialog(self, label, items, t);
    };
    return handleDependencyPromotion(s, verb, title, uuid);
  };
  ui.openTask = [self](const Task& t) {
    if (Navigator* nav = self ? Navigator::of(self) : nullptr) (void)openTaskDetail(*nav, t);
  };
  ui.openEditTask = [self](const Task& t) {
    if (Navigator* nav = self ? Navigator::of(self) : nullptr) {
      (void)nav->push(trackedRoute(NavPages::editTask, t));
    }
  };
  ui.closePage = [self](bool result) {
    Navigator* nav = self ? Navigator::of(self) : nullptr;
    // Pops only when this page is on top. Otherwise the pop would close whatever page was opened
    // over it and hand that page's opener this result.
    if (nav && nav->topWidget() == self) nav->pop(result);
  };
  // Shows the busy dialog and returns the function that closes it. The dialog may have gone by
  // then, hence the pointer test. If the page is already gone the returned function is empty, and
  // calling an empty std::function throws, so it has to be tested first.
  ui.showBlocking = [self]() -> std::function<void()> {
    if (!self) return {};
    QDialog* d = makeBusyDialog(self, QString(), QStringLiteral("移动中…"), "moveSpinnerDialog");
    QPointer<QDialog> dialog(d);
    (void)openDialog(d);
    return [dialog] {
      if (dialog) dialog->accept();
    };
  };
  ui.goToTasksTab = [self](const TabFilterRequest& request, std::function<Future<Unit>()> exit) {
    if (!self || !self->env_.providers) return;
    ProviderContainer* c = self->env_.providers();
    if (!c) return;
    goToTasksTab(*c, Navigator::of(self), request, std::move(exit));
  };
  ui.slideOut = [self, timers]() -> Future<Unit> {
    if (!self || !self->window()) return Future<Unit>::done(Unit{});
    // A grab of the page in a window overlay, moved one width to the left, ease-out cubic.
    QWidget* win = self->window();
    auto* overlay = new QLabel(win);
    // A still picture of the page slides, not the page itself, so the real page may be removed
    // underneath while the picture moves.
    overlay->setPixmap(self->grab());
    const QPoint origin = self->mapTo(win, QPoint(0, 0));
    overlay->setGeometry(QRect(origin, self->size()));
    overlay->show();
    overlay->raise();
    auto* anim = new CountdownController(*timers, 220, overlay);
    Promise<Unit> done;
    QPointer<QLabel> o(overlay);
    // Taken now, along with the origin, so the animation steps don't read the page again.
    const int w = self->width();
    QObject::connect(anim, &CountdownController::changed, overlay, [o, anim, origin, w] {
      const double t = anim->value();
      // Fast at first, then slowing. Halfway in time, t is 0.5 and eased is 1 - 0.125 = 0.875, so
      // a page 800 wide has already moved 700 to the left.
      const double eased = 1 - std::pow(1 - t, 3);
      if (o) o->move(origin.x() - static_cast<int>(eased * w), origin.y());
    });
    QObject::connect(anim, &CountdownController::finished, overlay, [o, done] {
      if (o) o->deleteLater();
      done.resolve({});
    });
    anim->forward();
    return done.future();
  };
  engine::SharePlugin* share = env_.share;
  ui.shareTasks = [core, share](const std::string& uuid, bool deep) {
    // Without a share plugin the caller gets a failed future with a message and not a null
    // dereference.
    if (!share) return Future<BatchShareResult>::done(fail(CoreError::state("share sheet unavailable")));
    return TaskShareService::shareTasks({uuid}, *core, *share, deep);
  };
  ui.uploadDialog = [self](std::function<Future<std::string>()> upload) -> Future<std::optional<std::string>> {
    if (!self) return Future<std::optional<std::string>>::done(std::optional<std::string>());
    if (self->env_.uploadDialog) return self->env_.uploadDialog(self, std::move(upload));
    // Stand-in for the developer screens' dialog: runs the upload and reports its answer.
    QPointer<TaskDetailScreen> s = self;
    // The order matters: map reports success, then recover catches a failure, shows it and turns
    // it into an empty optional. The caller sees a cancelled or failed upload as "no key" and
    // needn't report the error again.
    return upload().map([s](const std::string& key) {
      if (s) showAppSnackBar(s, QStringLiteral("上传成功 ") + qt(key));
      return Result<std::optional<std::string>>(key);
    }).recover([s](const CoreError& e) {
      if (s) showErrorSnackBar(s, QStringLiteral("上传失败 ") + qt(userText(e)));
      return std::optional<std::string>();
    });
  };
  ui.pageSize = [self] { return self ? self->size() : QSize(800, 800); };
  // Reads through self without testing it, so its callers must do so first, as both functions
  // below do. It collects the page's present data at the time of the call.
  auto spec = [self](std::optional<int> budget, bool withDesc) {
    TaskDetailShareImageSpec s;
    s.task = self->state_->task();
    s.pathTasks = self->state_->path();
    s.dependencies = self->state_->dependencies();
    s.withDesc = withDesc;
    s.descMax = budget;
    return s;
  };
  ui.measureShareImage = [self, spec]() -> Future<int> {
    if (!self) return Future<int>::done(fail(CoreError::state("page closed")));
    // Measures with the description section present but a budget of 0, using the same width as the
    // final rendering so that the heights can be compared.
    QWidget* view = taskDetailShareImageView(spec(0, true), taskDetailShareImageParts());
    auto handle = std::shared_ptr<ShareImageHandle>(ShareImageCapture::mount(view, self, self->width()));
    // The closure holds the handle, which keeps the mounted view alive until it has settled. The
    // height is read before remove() takes the view away.
    return handle->settle().andThen([handle](const Unit&) {
      Result<int> h = handle->totalHeight();
      handle->remove();
      return Future<int>::done(h);
    });
  };
  ui.renderShareImage = [self, spec](std::optional<int> budget) -> Future<SharePng> {
    if (!self) return Future<SharePng>::done(fail(CoreError::state("page closed")));
    // The budget says two things: nullopt leaves the description out, and a number, even 0,
    // includes it with that limit.
    QWidget* view = taskDetailShareImageView(spec(budget, budget.has_value()), taskDetailShareImageParts());
    return ShareImageCapture::shareImagePng(self, view, self->width());
  };
  ui.sharePng = [share](const QByteArray& png) {
    if (!share) return Future<bool>::done(false);
    return PageImageShareService::sharePng(png, "task-detail", *share);
  };
  ui.setClipboard = [](const QString& text) { return platform::SystemClipboard().setText(text); };
  FfiActivity* activity = env_.activity;
  // Without an activity tracker statusOp stays unset, so the state has to test it before use.
  if (activity) {
    ui.statusOp = [activity](const std::string& text, std::function<Future<Unit>()> action) {
      return runStatusOp<Unit>(*activity, text, action, false);
    };
  }
  // Asked at each call, not captured as a value, so a switch of the setting takes effect without
  // reopening the page.
  ui.deepRefs = [] { return ExportDeepRefs::enabled().value(); };
  ui.devMode = env_.devMode;
  ui.notice = snackBarNotices(this);
  return ui;
}

// Runs once from the constructor, after state_ is set, because the handlers copy a pointer to it.
// It also fills ringSlot_, share_ and more_, which redrawNavRings() later uses without a null
// test.
QWidget* TaskDetailScreen::buildNavBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName("taskDetailNavBar");
  styleBar(bar);
  auto* h = new QHBoxLayout(bar);
  h->setContentsMargins(theme::kSpaceS, theme::kSpaceXS, theme::kSpaceS, theme::kSpaceXS);
  h->setSpacing(theme::kSpaceXS);
  // Closing by the back control tells the opener so.
  auto* back = makeBackButton(bar, [this] {
    if (Navigator* nav = Navigator::of(this)) nav->pop(true);
  });
  h->addWidget(pick(kPickBack, back));

  auto* title = makeBarTitle(QStringLiteral("详情"), nullptr);
  InboxTaskSeams seams;
  TaskFacade* tasks = tasks_.get();
  seams.create = [tasks](const std::string& t) {
    NewTask n;
    n.title = t;
    return tasks->createTask(TraceContext::create(), n);
  };
  QPointer<TaskDetailScreen> self(this);
  seams.openEdit = [self](const Task& t) {
    if (Navigator* nav = self ? Navigator::of(self) : nullptr) (void)nav->push(trackedRoute(NavPages::editTask, t));
  };
  seams.notice = snackBarNotices(this);
  auto* titleHold = new GlobalNewTaskTitle(title, NavPages::taskDetail, *env_.timers, std::move(seams), bar);
  h->addWidget(titleHold);
  ringSlot_ = new QWidget(bar);
  ringSlot_->setObjectName("detailRingSlot");
  auto* rl = new QHBoxLayout(ringSlot_);
  rl->setContentsMargins(0, 0, 0, 0);
  h->addWidget(ringSlot_);
  // The page's core calls and, beside them, the sync status.
  if (env_.activity) {
    SyncStatusFeed feed = env_.syncStatusFeed ? env_.syncStatusFeed(this) : SyncStatusFeed{};
    // The combined slot needs the feed to be enabled and to have both its controller and its
    // blocked part. If one is missing, the bar shows the plain island for the page's own calls.
    if (feed.enabled && feed.controller && feed.blocked) {
      h->addWidget(makeStatusIslandSlot(env_.activity->controller(), std::move(feed), bar));
    } else {
      auto* island = new StatusIsland(env_.activity->controller(), StatusIslandStyle::standard(), false, true, bar);
      island->setObjectName("statusIslandSlot");
      h->addWidget(island);
    }
  }
  h->addStretch(1);

  auto* copy = new HoldButton(QString(), *env_.timers, bar);
  copy->setIcon(copyIcon());
  copy->setIconSize(QSize(theme::kIconSize, theme::kIconSize));
  copy->setObjectName("detailCopy");
  copy->setToolTip(QStringLiteral("复制任务摘要"));
  theme::setButtonKind(copy, theme::ButtonKind::textNeutral);
  // The page's children go after its state; the controls' late reports find it gone.
  QPointer<TaskDetailState> st(state_);
  copy->onTap = [st] {
    if (st) (void)st->copyTaskSummary();
  };
  copy->onHoldStart = [st] {
    if (st) st->startLongPress();
  };
  copy->onHoldEnd = [st] {
    if (st) st->cancelLongPress();
  };
  h->addWidget(pick(kPickCopy, copy));

  share_ = iconButton(QStringLiteral("⇪"), "detailShare", nullptr);
  share_->setToolTip(QStringLiteral("分享任务"));
  LongPressCountdownOptions so;
  std::function<bool()> dev = env_.devMode;
  so.onTap = [st] {
    if (st) (void)st->shareTask();
  };
  // Only in developer mode a held share uploads the package; otherwise a hold does nothing.
  so.onComplete = [st, dev] {
    if (st && dev && dev()) (void)st->onShareLongPressComplete();
  };
  // The same test as on completion: outside developer mode the state hears nothing of the hold, so
  // no ring appears for a gesture that would do nothing.
  so.onCountdownChanged = [st, dev](bool running, CountdownController& c) {
    if (st && dev && dev()) st->setShareHold(running, &c);
  };
  auto* shareHold = new LongPressCountdown(share_, *env_.timers, std::move(so), bar);
  h->addWidget(pick(kPickShare, shareHold));
  h->addSpacing(theme::kSpaceS);
  auto* move = iconButton(QStringLiteral("⇄"), "detailMove", bar);
  move->setToolTip(QStringLiteral("移动任务"));
  connect(move, &QPushButton::clicked, state_, [st] {
    if (st) (void)st->onMoveTask();
  });
  h->addWidget(pick(kPickMove, move));
  more_ = makeMoreButton(bar);
  more_->setObjectName("detailMore");
  connect(more_, &QToolButton::clicked, this, &TaskDetailScreen::openMenu);
  h->addWidget(pick(kPickMore, more_));
  return bar;
}

// Builds a fresh menu at each opening, so labels and disabled entries match the state at that
// moment, and lets Qt delete it on closing. buildMenu() itself leaves that attribute unset, so
// another caller gets a menu that lives until it is deleted or the page goes.
void TaskDetailScreen::openMenu() {
  QMenu* menu = buildMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  popupBelow(menu, more_);
}

QMenu* TaskDetailScreen::buildMenu() {
  auto* menu = new QMenu(this);
  menu->setObjectName("detailMenu");
  for (const DetailMenuEntry& e : state_->menuEntries()) {
    const std::string value = e.value;
    // A disabled entry has to say why, and a plain action has no place for a second line. A small
    // widget with label and reason takes its place, with the icon drawn in disabled mode by hand,
    // since no action does it here.
    if (!e.enabled) {
      auto* box = new QWidget(menu);
      auto* row = new QHBoxLayout(box);
      row->setContentsMargins(theme::kSpaceM, theme::kSpaceXS, theme::kSpaceM, theme::kSpaceXS);
      row->setSpacing(theme::kSpaceS);
      auto* icon = new QLabel(box);
      icon->setPixmap(menuIcon(value).pixmap(QSize(theme::kIconSize, theme::kIconSize), box->devicePixelRatioF(),
                                             QIcon::Disabled));
      row->addWidget(icon, 0, Qt::AlignTop);
      auto* v = new QVBoxLayout;
      v->setContentsMargins(0, 0, 0, 0);
      v->setSpacing(0);
      row->addLayout(v, 1);
      auto* l = plainLabel(e.label, box);
      theme::setTextRole(l, theme::TextRole::tertiary);
      v->addWidget(l);
      v->addWidget(greyText(e.reason, box, "menuReason"));
      auto* act = new QWidgetAction(menu);
      act->setDefaultWidget(box);
      act->setEnabled(false);
      act->setObjectName(QString::fromStdString(value));
      menu->addAction(act);
      continue;
    }
    QAction* act = menu->addAction(menuIcon(value), e.label);
    act->setObjectName(QString::fromStdString(value));
    // The entry's value picks the action, with the same strings that menuIcon() draws for. A new
    // menu entry needs a branch in both places; an unknown value does nothing when chosen.
    connect(act, &QAction::triggered, this, [this, value] {
      if (value == "create_successor") {
        (void)state_->createSuccessor();
      } else if (value == "share_image") {
        (void)state_->shareImage();
      } else if (value == "archive") {
        (void)openTaskArchive(this, *env_.core, state_->task().uuid());
      }
    });
  }
  return menu;
}

// Draws the countdown rings anew from the state. The controllers live outside the rings, so
// discarding a ring doesn't stop its countdown. Copy and share each get a ring only while their
// hold is active, and the share ring also needs its controller to exist.
void TaskDetailScreen::redrawNavRings() {
  // The cast relies on buildNavBar(), which gives this slot a QHBoxLayout.
  auto* rl = static_cast<QHBoxLayout*>(ringSlot_->layout());
  while (QLayoutItem* it = rl->takeAt(0)) {
    if (it->widget()) {
      it->widget()->hide();
      it->widget()->deleteLater();
    }
    delete it;
  }
  if (state_->copyHoldActive()) {
    auto* ring = LongPressCountdown::buildRing(state_->ringController(), true, 20, 2, ringSlot_);
    ring->setObjectName("copyRing");
    rl->addWidget(ring);
  }
  if (state_->shareHoldActive() && state_->shareCountdown()) {
    auto* ring = LongPressCountdown::buildRing(*state_->shareCountdown(), true, 20, 2, ringSlot_);
    ring->setObjectName("shareRing");
    rl->addWidget(ring);
  }
  setButtonBusy(share_, state_->sharing(), QStringLiteral("⇪"), QColor::fromRgba(theme::kPrimary));
  setButtonBusy(more_, state_->generatingImage(), QString::fromUtf8(AppBar::kMoreGlyph), QColor::fromRgba(theme::kPrimary));
}

// Every load answers with a change; one redraw after the current pass takes them all.
void TaskDetailScreen::redraw() {
  // The flag merges requests: five changes answered in one pass of the event loop queue one
  // redraw.
  if (redrawQueued_ || state_->closed()) return;
  redrawQueued_ = true;
  // Queued with the page as context, so Qt drops the call if the page is destroyed first. It also
  // means that a click handler on a card finishes before that card is replaced.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before drawing, so a change raised while redrawNow() runs queues another redraw
        // and isn't lost.
        redrawQueued_ = false;
        redrawNow();
      },
      Qt::QueuedConnection);
}

void TaskDetailScreen::redrawNow() {
  // Tested again because the page can close between queuing and running.
  if (state_->closed()) return;
  redrawNavRings();
  // The bar is made when the mode turns on and then kept over later redraws, so typed text
  // survives them. Turning the mode off removes it and clears the pointer, which lets the next
  // turn-on start with a new bar.
  if (state_->quickComment() && !quickBar_) {
    QPointer<TaskDetailState> st(state_);
    quickBar_ = new QuickCommentBar(
        state_->task().uuid(),
        [st] {
          if (st) st->quickCommentSent();
        },
        CommentApi::of(*history_), quickSlot_);
    quickSlot_->layout()->addWidget(quickBar_);
  } else if (!state_->quickComment() && quickBar_) {
    quickBar_->hide();
    quickBar_->deleteLater();
    quickBar_ = nullptr;
  }
  rebuildCards();
}

QWidget* TaskDetailScreen::buildPathCard(QWidget* parent) {
  auto* toggle = new QPushButton(QStringLiteral("%1 %2")
                                     .arg(state_->quickComment() ? QStringLiteral("✕") : QStringLiteral("💬"))
                                     .arg(state_->commentCount()));
  toggle->setObjectName("quickCommentToggle");
  theme::setButtonKind(toggle, theme::ButtonKind::textNeutral);
  connect(toggle, &QPushButton::clicked, state_, &TaskDetailState::toggleQuickComment);
  std::vector<QWidget*> body;
  // Loading is tested before emptiness; otherwise a path still on its way would show the "no path"
  // hint.
  if (state_->pathLoading()) {
    body.push_back(namedSpinner(nullptr, "pathSpinner"));
  } else if (state_->path().empty()) {
    auto* hint = new QLabel;
    keepPlain(hint);
    hint->setObjectName("pathEmptyHint");
    hint->setText(QStringLiteral("＋  无路径信息"));
    hint->setAlignment(Qt::AlignCenter);
    theme::setTextRole(hint, theme::TextRole::tertiary);
    hint->setMinimumHeight(48);
    hint->setAutoFillBackground(true);
    QPalette pal = hint->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(theme::kSurfaceVariant));
    hint->setPalette(pal);
    body.push_back(hint);
  } else {
    QPointer<TaskDetailState> st(state_);
    QPointer<TaskDetailScreen> self(this);
    const auto& path = state_->path();
    for (std::size_t i = 0; i < path.size(); ++i) {
      TaskCardInputs in;
      in.task = path[i];
      // The shown number starts at 1 while drillInto() takes the position from 0: the first card
      // reads 1 and passes 0.
      in.index = static_cast<int>(i) + 1;
      in.showAncestorPath = false;
      in.onChanged = [st] {
        if (st) (void)st->loadTaskPath();
      };
      const int index = static_cast<int>(i);
      // The position, not the task, goes to the state, so it refers to the path as it stood when
      // the card was built. Path changes rebuild the cards and with them these positions.
      in.onEnterSubtask = [st, index] {
        if (st) st->drillInto(index);
      };
      in.onLongPress = [self] {
        if (self) (void)TaskActionSheet::show(self->window());
      };
      auto* card = new TaskCard(in, &views_);
      card->setObjectName("pathTaskCard");
      body.push_back(pick(kPickPathCard, card));
    }
  }
  auto* card = new DetailSectionCard(QStringLiteral("任务路径"), pick(kPickQuickToggle, toggle), body, parent);
  card->setObjectName("pathCard");
  return card;
}

QWidget* TaskDetailScreen::buildDescriptionCard(QWidget* parent) {
  // No text, no card: the null tells rebuildCards() to leave the slot empty and hide it.
  if (!state_->task().hasDescriptionText()) return nullptr;
  auto* full = iconButton(QString(), "descriptionFullscreen", nullptr);
  full->setIcon(icons::icon(icons::Icon::openInFull, QColor::fromRgba(theme::kTextSecondary)));
  full->setEnabled(static_cast<bool>(env_.openFullscreenDescription));
  QPointer<TaskDetailScreen> self(this);
  connect(full, &QPushButton::clicked, this, [self] {
    if (!self || !self->env_.openFullscreenDescription) return;
    // The text is read at the click, not when the card was built, so the full-screen view opens
    // with the present description.
    const QString now = qt(self->state_->task().description().value_or(""));
    self->env_.openFullscreenDescription(self, now).then([self](const Result<std::optional<QString>>& r) {
      // Three tests for a late answer: the page still exists, the call succeeded, and a text came
      // back. An empty optional means no new text and leaves the description alone; an empty
      // string would be set as the new text.
      if (self && r && *r) self->state_->setDescription(**r);
    });
  });
  DescriptionPreviewOptions o;
  QPointer<TaskDetailState> st(state_);
  o.onTapTask = [st](const QString& uuid) {
    if (st) (void)st->openPeerTask(uuid.toStdString(), "reference");
  };
  o.renderMermaid = true;
  // Read in place: a copy of a description of megabytes would cost this thread more than its part.
  static const std::string kNone;
  const std::optional<std::string>& description = state_->task().description();
  // Both arms of the conditional are std::string objects that already exist, so the result is a
  // reference and nothing is copied. A literal in place of kNone would force a temporary and copy
  // the whole description.
  auto [shown, cut] = detailPreviewPart(description ? *description : kNone);
  auto* preview = new DescriptionPreviewBody(shown, o);
  preview->setObjectName("descriptionPreview");
  std::vector<QWidget*> body{pick(kPickDescription, preview)};
  if (cut) body.push_back(greyText(QStringLiteral("描述较长，这里只显示开头；点右上角的全屏按钮查看全文。"), parent,
                                   "descriptionCutNote"));
  auto* card = new DetailSectionCard(QStringLiteral("任务描述"), pick(kPickFullscreen, full), body, parent);
  card->setObjectName("descriptionCard");
  return card;
}

// Returns the part to show and whether something was left out. A text of exactly
// kDetailPreviewBytes still counts as whole. The bound is in bytes, not characters, so a text with
// many multi-byte characters is cut after fewer of them.
std::pair<QString, bool> detailPreviewPart(const std::string& utf8) {
  if (utf8.size() <= kDetailPreviewBytes) return {qt(utf8), false};
  const std::string_view head(utf8.data(), kDetailPreviewBytes);
  std::size_t end = head.rfind('\n');
  // A line end is used only if it lies in the last quarter of the bound. If the bound were 1000, a
  // newline at 800 would be the cut, but one at 700 would lose too much, so the cut goes to 1000.
  // From there it steps back over UTF-8 continuation bytes: a three-byte character starting at 999
  // is left out whole, which avoids a broken character at the end.
  if (end == std::string_view::npos || end < kDetailPreviewBytes / 4 * 3) {
    // No line ends near the bound: cut before the character that crosses it.
    end = kDetailPreviewBytes;
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
  }
  return {QString::fromUtf8(utf8.data(), qsizetype(end)), true};
}

namespace detail_screen_parts {
// Empties a slot but keeps its layout for the next card. Old widgets are hidden at once, because
// deleteLater() would otherwise leave them visible beside the new card until the event loop
// deletes them.
void clearSlot(QWidget* slot) {
  auto* l = slot->layout();
  while (QLayoutItem* it = l->takeAt(0)) {
    if (it->widget()) {
      it->widget()->hide();
      it->widget()->deleteLater();
    }
    delete it;
  }
}
}  // namespace detail_screen_parts

void TaskDetailScreen::rebuildCards() {
  // The description slot is left out here on purpose; it is cleared further down, and only when
  // its text has changed.
  for (QWidget* slot : {pathSlot_, depSlot_, timeSlot_}) clearSlot(slot);
  pathSlot_->layout()->addWidget(buildPathCard(pathSlot_));
  DependencyCardInputs in;
  in.dependencies = state_->dependencies();
  in.dependenciesLoading = state_->dependenciesLoading();
  in.references = state_->references();
  in.referrers = state_->referrers();
  in.referencesLoading = state_->referencesLoading();
  // readOnly keeps its default here, so what the card allows follows from the state's editable().
  in.editable = state_->editable();
  QPointer<TaskDetailState> st(state_);
  in.onOpenReference = [st](const ReferenceItem& r) {
    if (st) (void)st->openPeerTask(r.taskUuid, "reference");
  };
  in.onOpenDependency = [st](const DependencyItem& d) {
    if (st) (void)st->openPeerTask(d.taskUuid, "dependency");
  };
  in.onRemoveDependency = [st](const DependencyItem& d) {
    if (st) (void)st->removeDependency(d);
  };
  in.onAddDependency = [st](const std::string& dir) {
    if (st) (void)st->addDependency(dir);
  };
  depSlot_->layout()->addWidget(pick(kPickDependencyCard, new DependencyCard(std::move(in), env_.timers, &views_)));
  // The rendered description and its diagrams are the page's dearest part: built again only
  // when the text changed.
  if (!shownDescription_ || !state_->task().sameDescription(*shownDescription_)) {
    // Cleared inside the condition, so an unchanged description keeps its widget through the
    // redraws that other data causes.
    clearSlot(descSlot_);
    if (QWidget* card = buildDescriptionCard(descSlot_)) descSlot_->layout()->addWidget(card);
    // A copy of the task holds the shown text without copying it.
    shownDescription_ = state_->task();
  }
  // With no description the slot is hidden, so the column doesn't leave a double gap between its
  // neighbours.
  descSlot_->setVisible(descSlot_->layout()->count() > 0);
  timeSlot_->layout()->addWidget(makeTimelineInfoCard(state_->task(), timeSlot_));
}

// The route's builder keeps a pointer to the core and its own copy of the uuid, since the page may
// be built after this call returns; the core must outlive that. With no navigator around the
// widget nothing opens, and the future is already done with an empty value.
Future<std::any> openTaskArchive(QWidget* from, CoreService& core, const std::string& taskUuid) {
  Navigator* nav = Navigator::of(from);
  if (!nav) return Future<std::any>::done(std::any());
  CoreService* c = &core;
  return nav->push(trackedRoute(NavPages::archive, [c, taskUuid]() -> QWidget* {
    return new TaskArchiveScreen(taskUuid, ArchiveApi::of(*c));
  }));
}

// The environment is copied into the builder, so the caller's copy may go; what its pointers refer
// to must outlive the registry's use of it.
void registerTaskDetailScreens(ScreenRegistry& screens, TaskDetailEnv env) {
  screens.add(QString::fromUtf8(kTaskDetailRoute), [env](const Route& route) -> QWidget* {
    // The route has to carry a Task as its argument. With another type the cast gives null and no
    // page is built.
    const Task* task = std::any_cast<Task>(&route.argument);
    if (!task) return nullptr;
    std::shared_ptr<DrillExitRoute> drill;
    // The drill transition is optional. A route opened in the ordinary way carries no such object,
    // and the page then gets a null pointer for it.
    if (const auto* d = std::any_cast<std::shared_ptr<DrillExitRoute>>(&route.transition)) drill = *d;
    return new TaskDetailScreen(*task, env, drill);
  });
}

}  // namespace vostrel::app
