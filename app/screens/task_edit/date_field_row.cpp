/*
 * Draws the date row of the task edit page and the amber panel that lists the blocking
 * predecessors. The row holds almost no state of its own: setLook() takes a finished DateRowLook,
 * turns it into colours through dateRowColors() and writes it into the child widgets. Clicks
 * travel the other way, through the callbacks given to the constructors, and show on screen once
 * the owner calls setLook() again. The panel reads its conflict only while it is being built, so a
 * changed conflict needs a new panel.
 */
#include "app/screens/task_edit/date_field_row.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/screens/task_edit/edit_rows.h"
#include "app/support/time_format.h"
#include "app/ui/icons.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"
#include "app/widgets/row_controls.h"
#include "app/widgets/status_island.h"

namespace vostrel::app {

namespace {
// The row's own colours, as the edit screen names them.
constexpr QRgb kRowRed = 0xFFD32F2F;
// Shared by the conflicting row and DateConflictPanel::paintEvent(), so that the two read as one
// block; kAmberEdge is shared the same way.
constexpr QRgb kAmberFill = 0xFFFFFDF5;
constexpr QRgb kAmberEdge = 0xFFF0C36D;
constexpr QRgb kLockedFill = 0xFFF5F5F5;
constexpr QRgb kLockedIcon = 0xFFBDBDBD;
constexpr QRgb kLockedText = 0xFF9E9E9E;
constexpr QRgb kDateOrange = 0xFFE65100;
constexpr QRgb kDark = 0xFF333333;
constexpr QRgb kUnset = 0xFF999999;
}  // namespace

// The first match wins: invalid, then conflict, then locked, then the plain row. A valid row with
// a conflict and lockValue 1 therefore keeps the amber fill and edge, and the lock shows only in
// its grey icon and text. With valid false the lock and the conflict do not count at all, and
// border, icon and text all turn red.
DateRowColors dateRowColors(const DateRowLook& look) {
  const bool locked = look.lockValue != 0;
  if (!look.valid) return {theme::kSurface, kRowRed, kRowRed, kRowRed};
  if (look.conflict) {
    return {kAmberFill, kAmberEdge, locked ? kLockedIcon : kDateOrange, locked ? kLockedText : kDark};
  }
  if (locked) return {kLockedFill, theme::kOutlineVariant, kLockedIcon, kLockedText};
  // anySet matters only in this last case, where it picks dark text for a set date and grey for
  // the unset one; the icon stays orange either way.
  return {theme::kSurface, theme::kOutlineVariant, kDateOrange, look.anySet ? kDark : kUnset};
}

// A missing date is tested before the lock, so a locked row without dates still asks for a date
// first.
QString lockButtonLabel(bool anySet, bool locked) {
  if (!anySet) return QStringLiteral("请先设置日期");
  return locked ? QStringLiteral("日期已锁定，点击解锁") : QStringLiteral("日期未锁定，点击锁定");
}

// Only onLock is kept as a member, because its click handler also has to look at anySet_;
// onConflict moves into its own lambda and onTap goes to the box. Empty callbacks are allowed. No
// colours or texts are settled here, so setLook() must run before the row is shown.
DateFieldRow::DateFieldRow(StatusIslandController& island, std::function<void()> onTap,
                           std::function<void()> onConflict, std::function<void()> onLock, QWidget* parent)
    : QWidget(parent), onLock_(std::move(onLock)) {
  setObjectName(QStringLiteral("date-field-row"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  box_ = new RowBox(this);
  l->addWidget(box_);
  QHBoxLayout* row = box_->row();
  icon_ = rowIcon(icons::Icon::dateRange, box_);
  row->addWidget(icon_);
  chip_ = new FieldLabelChip(QStringLiteral("日期"), QColor::fromRgba(kDateOrange), box_);
  row->addWidget(chip_);
  row->addWidget(new StatusIsland(island, StatusIslandStyle::standard(), false, true, box_));
  text_ = new QLabel(box_);
  text_->setObjectName(QStringLiteral("date-text"));
  // Keeps QLabel from detecting markup in the text and rendering it as rich text.
  text_->setTextFormat(Qt::PlainText);
  row->addWidget(text_);
  row->addStretch(1);
  conflict_ = new QToolButton(box_);
  conflict_->setObjectName(QStringLiteral("date-conflict-button"));
  conflict_->setIcon(icons::icon(icons::Icon::warning, QColor::fromRgba(theme::kWarning)));
  conflict_->setAccessibleName(QStringLiteral("日期依赖冲突，点击查看原因"));
  // A checkable button flips itself on a click, before onConflict runs. setLook() writes panelOpen
  // back into it, so the pressed look ends up following the panel and not the number of clicks.
  conflict_->setCheckable(true);
  conflict_->setAutoRaise(true);
  row->addWidget(conflict_);
  lock_ = new QToolButton(box_);
  lock_->setObjectName(QStringLiteral("date-lock-button"));
  lock_->setAutoRaise(true);
  row->addWidget(lock_);
  connect(conflict_, &QToolButton::clicked, this, [onConflict] {
    if (onConflict) onConflict();
  });
  // Without a date the button stays clickable but does nothing; anySet_ holds the value from the
  // latest setLook() and starts out false.
  connect(lock_, &QToolButton::clicked, this, [this] {
    if (anySet_ && onLock_) onLock_();
  });
  box_->setOnTap(std::move(onTap));
}

// May be called as often as the state changes: it sets every varying property from look and leaves
// nothing over from the call before. The setters used here do not emit clicked, so no callback
// runs from it.
void DateFieldRow::setLook(const DateRowLook& look) {
  anySet_ = look.anySet;
  const DateRowColors c = dateRowColors(look);
  box_->setColors(QColor::fromRgba(c.background), QColor::fromRgba(c.border));
  // The icon widget paints in its palette's WindowText colour, so changing that role is enough to
  // recolour it.
  QPalette ip = icon_->palette();
  ip.setColor(QPalette::WindowText, QColor::fromRgba(c.icon));
  icon_->setPalette(ip);
  text_->setText(look.text);
  QPalette tp = text_->palette();
  tp.setColor(QPalette::WindowText, QColor::fromRgba(c.text));
  text_->setPalette(tp);
  conflict_->setVisible(look.conflict);
  conflict_->setChecked(look.panelOpen);
  lock_->setVisible(look.lockShown);
  const bool locked = look.lockValue != 0;
  // Faded while no date is set: drawn in a lighter ink rather than through an opacity effect.
  QColor ink = QColor::fromRgba(theme::kTextSecondary);
  // The alpha goes into the ink before the icon is made from it, so the fading is part of the icon
  // itself.
  if (!look.anySet) ink.setAlphaF(0.38);
  lock_->setIcon(icons::icon(locked ? icons::Icon::lock : icons::Icon::lockOpen, ink));
  lock_->setAccessibleName(lockButtonLabel(look.anySet, locked));
}

// Builds one line for each blocker, in the order given, and then the buttons. The callbacks are
// copied into the click handlers and may be empty. The panel does not close itself; the owner does
// that in answer to onCancel or onRepair.
DateConflictPanel::DateConflictPanel(const StartDateConflict& conflict, std::function<void()> onCancel,
                                     std::function<void()> onRepair, bool repairAllowed, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("date-conflict-panel"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(theme::kSpaceM, theme::kSpaceS, theme::kSpaceM, theme::kSpaceS);
  l->setSpacing(theme::kSpaceXS);
  auto* head = new QLabel(QStringLiteral("开始日期早于以下 %1 个前置任务的截止日期：").arg(conflict.blockers.size()), this);
  head->setObjectName(QStringLiteral("conflict-head"));
  head->setTextFormat(Qt::PlainText);
  theme::setTextRole(head, theme::TextRole::warning);
  l->addWidget(head);
  bool first = true;
  for (const auto& b : conflict.blockers) {
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("blocker-line"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    auto* badge = new QLabel(QStringLiteral("#%1").arg(b.displayId), line);
    badge->setFont(theme::font(theme::Type::caption, 600));
    theme::setTextRole(badge, theme::TextRole::danger);
    row->addWidget(badge);
    auto* title = plainLabel(QString::fromStdString(b.title), line);
    title->setMinimumWidth(40);
    // Ignored drops the title's size hint, so a long title gives way, down to 40 pixels, before
    // the number and the due date lose their room.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(title, 1);
    auto* due = new QLabel(QStringLiteral("截止 ") + QString::fromStdString(formatAxisDay(b.dueDate.date())), line);
    theme::setTextRole(due, theme::TextRole::secondary);
    row->addWidget(due);
    // Only the first blocker is drawn at full strength; with three blockers the second and third
    // are at 0.55. The effect covers the whole line, and the line owns it.
    if (!first) {
      auto* fade = new QGraphicsOpacityEffect(line);
      fade->setOpacity(0.55);
      line->setGraphicsEffect(fade);
    }
    first = false;
    l->addWidget(line);
  }
  auto* actions = new QHBoxLayout();
  actions->addStretch(1);
  if (!repairAllowed) {
    auto* note = new QLabel(QStringLiteral("日期已锁定，解锁后可修复"), this);
    theme::setTextRole(note, theme::TextRole::tertiary);
    actions->addWidget(note);
  }
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  cancel->setObjectName(QStringLiteral("conflict-cancel"));
  theme::setButtonKind(cancel, theme::ButtonKind::outlined);
  auto* repair = new QPushButton(QStringLiteral("修复"), this);
  repair->setObjectName(QStringLiteral("conflict-repair"));
  theme::setButtonKind(repair, theme::ButtonKind::filled);
  // While repair is not allowed the button stays visible but disabled, next to the note that tells
  // why.
  repair->setEnabled(repairAllowed);
  actions->addWidget(cancel);
  actions->addWidget(repair);
  l->addLayout(actions);
  connect(cancel, &QPushButton::clicked, this, [onCancel] {
    if (onCancel) onCancel();
  });
  connect(repair, &QPushButton::clicked, this, [onRepair] {
    if (onRepair) onRepair();
  });
}

void DateConflictPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor::fromRgba(kAmberEdge), 1));
  p.setBrush(QColor::fromRgba(kAmberFill));
  // Half a pixel is taken off each side so that the one-pixel pen, centred on the outline, falls
  // inside the widget and is not clipped.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::kRadiusControl, theme::kRadiusControl);
}

}  // namespace vostrel::app
