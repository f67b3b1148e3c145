/*
 * Shows the message box and turns mouse input into commands on a MsgBoxState that the screen
 * creates as its child. The state's changed signal runs refresh, which syncs the list model, picks
 * the bar and the body page, and replaces the count capsule. Rows are drawn from text that is
 * shaped once and kept in process-wide caches. Scrolling, resizing, showing and refreshing start a
 * throttle timer; when it fires, the share of a row in view goes back to the state, which feeds
 * the capsule. Model, widgets and connections must exist before the state is started.
 */
#include "app/screens/msg_box/msg_box_screen.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QHash>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

#include "app/ui/app_bar.h"
#include "app/ui/icons.h"
#include "app/ui/navigator.h"
#include "app/ui/plain_label.h"
#include "app/ui/selection_mark.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/task_row_parts.h"
#include "app/ui/content_column.h"

namespace vostrel::app {

namespace {
constexpr int kPadH = theme::kSpaceL;
constexpr int kPadV = theme::kSpaceM;
constexpr int kDot = 8;
constexpr int kCheck = kSelectionMarkSize;
constexpr QRgb kSelectedRow = theme::kPrimaryContainer;  // #E3F2FD


// At most two lines of `text` in `width`, the second cut with an ellipsis when more follows.
QStringList twoLines(const QString& text, const QFont& font, int width) {
  QStringList lines;
  // QTextLayout does not break at '\n', only at the Unicode line separator. The swap is one
  // character for one, so the text positions used below stay right.
  QTextLayout layout(QString(text).replace('\n', QChar::LineSeparator), font);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (lines.size() == 1) {
      // The second line takes everything that is left, not just its own share, so the ellipsis
      // appears when a third line would follow. simplified() turns the remaining separators into
      // spaces: "a\nb\nc" gives "a" and "b c".
      const QString rest = layout.text().mid(line.textStart());
      lines << QFontMetrics(font).elidedText(rest.simplified(), Qt::ElideRight, width);
      break;
    }
    lines << layout.text().mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}
}  // namespace

MsgBoxListModel::MsgBoxListModel(const MsgBoxState& state, QObject* parent)
    : QAbstractListModel(parent), state_(state) {
  sync();
}

int MsgBoxListModel::rowCount(const QModelIndex& parent) const {
  // The count comes from the ids of the last sync, not from the live messages, so the view learns
  // of added or removed rows only through a model reset.
  return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

std::int64_t MsgBoxListModel::idAt(int row) const {
  // An invalid index has row -1 and so gives -1 here; the mouse code relies on this for clicks
  // below the last row.
  return row >= 0 && row < static_cast<int>(ids_.size()) ? ids_[row] : -1;
}

bool MsgBoxListModel::sync() {
  std::vector<std::int64_t> ids;
  for (const MsgBoxMessage& m : state_.messages()) ids.push_back(m.id);
  // The comparison includes the order, so the same ids in another order also reset the model.
  // Equal ids mean that at most marks or read dots changed, and the rows are only repainted.
  if (ids != ids_) {
    beginResetModel();
    ids_ = std::move(ids);
    endResetModel();
    return true;
  }
  if (!ids_.empty()) emit dataChanged(index(0), index(static_cast<int>(ids_.size()) - 1));
  return false;
}

QVariant MsgBoxListModel::data(const QModelIndex& index, int role) const {
  const auto& messages = state_.messages();
  // The values come from the state's live list, which can already be shorter than ids_ before the
  // next sync. With 5 ids and 3 messages left, rows 3 and 4 give an empty value instead of reading
  // past the end.
  if (!index.isValid() || index.row() >= static_cast<int>(messages.size())) return {};
  const MsgBoxMessage& m = messages[index.row()];
  switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(m.title);
    case IdRole: return QVariant::fromValue<qint64>(m.id);
    case BodyRole: return QString::fromStdString(m.body);
    case TimeRole: return QString::fromStdString(m.timeLabel());
    case UnreadRole: return !m.readAt.has_value();
    case SelectedRole: return state_.selected().contains(m.id);
    case SelectModeRole: return state_.selectMode();
    default: return {};
  }
}

// Both heights are measured from fonts in the same initializer list. Members are initialized in
// the order the class declares them, so the fonts must stay declared before the heights.
MsgBoxRowDelegate::MsgBoxRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent),
      titleFont_(theme::font(theme::Type::body, QFont::DemiBold)),
      bodyFont_(theme::font(theme::Type::body)),
      timeFont_(theme::font(theme::Type::caption)),
      titleHeight_(QFontMetrics(titleFont_).height()),
      bodyLineSpacing_(QFontMetrics(bodyFont_).lineSpacing()) {}

namespace {
// Every width the list was ever shown at is kept; a window dragged through many drops them all.
constexpr std::size_t kMaxCached = 4096;
// Clearing destroys the stored texts, so a reference handed out earlier from the same cache dies
// here. Use a returned text before asking that cache for another one. With 4097 entries present,
// the next miss empties the map first.
template <class Map>
void bound(Map& map) {
  if (map.size() > kMaxCached) map.clear();
}
}  // namespace

namespace {
QStaticText plainStatic(const QString& text, const QFont& font) {
  QStaticText t(text);
  t.setTextFormat(Qt::PlainText);
  t.setPerformanceHint(QStaticText::AggressiveCaching);
  // Laying the text out now, with the font it will be drawn in, makes size() usable for
  // right-aligning and centring before anything is drawn.
  t.prepare(QTransform(), font);
  return t;
}

// The width of a body on one line, by its text: measured once for the whole run, so opening
// the box again or entering select mode measures nothing.
int naturalWidth(const QString& text, const QFont& font) {
  // The key leaves the font out, so the stored widths hold only while every call passes the same
  // font; sizeHint passes the body font.
  static QHash<QString, int> widths;
  auto it = widths.constFind(text);
  if (it != widths.constEnd()) return *it;
  if (widths.size() > qsizetype(kMaxCached)) widths.clear();
  return *widths.insert(text, QFontMetrics(font).horizontalAdvance(text));
}
}  // namespace

namespace {
struct TextCaches {
  std::map<std::pair<QString, int>, std::vector<QStaticText>> bodies;
  std::map<std::pair<QString, int>, QStaticText> titles;
  std::map<QString, QStaticText> times;
};
// Shared by all delegates in the process and built on first use. The keys hold no font: each map
// belongs to one kind of text, and delegates must agree on the theme font for it.
TextCaches& textCaches() {
  static TextCaches caches;
  return caches;
}
}  // namespace

const std::vector<QStaticText>& MsgBoxRowDelegate::bodyLines(const QString& body, int width) const {
  auto& bodies = textCaches().bodies;
  auto it = bodies.find({body, width});
  if (it != bodies.end()) return it->second;
  // The bound is applied after the miss and before the insert, so the new entry survives it and
  // the returned reference is valid. Later inserts do not move entries of a std::map; only a clear
  // ends them.
  bound(bodies);
  std::vector<QStaticText> lines;
  for (const QString& line : twoLines(body.trimmed(), bodyFont_, width)) lines.push_back(plainStatic(line, bodyFont_));
  return bodies.emplace(std::pair(body, width), std::move(lines)).first->second;
}

const QStaticText& MsgBoxRowDelegate::titleText(const QString& title, int width) const {
  auto& titles = textCaches().titles;
  // The width is part of the key because the cut depends on it: the same title beside a longer
  // time label is a separate entry.
  auto it = titles.find({title, width});
  if (it != titles.end()) return it->second;
  bound(titles);
  const QString cut = QFontMetrics(titleFont_).elidedText(title, Qt::ElideRight, width);
  return titles.emplace(std::pair(title, width), plainStatic(cut, titleFont_)).first->second;
}

const QStaticText& MsgBoxRowDelegate::timeText(const QString& time) const {
  auto& times = textCaches().times;
  // A time label is drawn uncut, so the label alone is the key and rows with equal labels share
  // one text.
  auto it = times.find(time);
  if (it != times.end()) return it->second;
  bound(times);
  return times.emplace(time, plainStatic(time, timeFont_)).first->second;
}

// Works out the row height without laying out any text: padding and title, then zero, one or two
// body lines. Only a count of lines is cached, by message id and text width, so it relies on a
// message's body staying the same for its id.
QSize MsgBoxRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  int h = kPadV * 2 + titleHeight_;
  const qint64 id = index.data(MsgBoxListModel::IdRole).toLongLong();
  // Select mode moves the text right by the check circle and its gap. The narrower width makes a
  // different key, so the counts for the two modes never mix.
  const int left = kPadH + (index.data(MsgBoxListModel::SelectModeRole).toBool() ? kCheck + theme::kSpaceM : 0);
  const int width = std::max(40, option.rect.width() - left - kPadH - kDot - theme::kSpaceS);
  auto it = lines_.find({id, width});
  if (it == lines_.end()) {
    const QString trimmed = index.data(MsgBoxListModel::BodyRole).toString().trimmed();
    // None for no body; one line when it fits and breaks nowhere; the body never takes more than two.
    int lines = 0;
    if (!trimmed.isEmpty()) {
      // The body is trimmed, so a newline in it has text on both sides and means two lines without
      // measuring. Otherwise the one-line width decides: a 300 pixel body takes one line in 320
      // pixels and two in 280.
      lines = !trimmed.contains('\n') && naturalWidth(trimmed, bodyFont_) <= width ? 1 : 2;
    }
    bound(lines_);
    it = lines_.emplace(Key{id, width}, lines).first;
  }
  // A row without body text also goes without the gap under the title.
  if (it->second > 0) h += theme::kSpaceXS + it->second * bodyLineSpacing_;
  return {option.rect.width(), h};
}

void MsgBoxRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The view hands the same painter to row after row, so pen, brush, font and the antialiasing
  // hint must be put back at the end.
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  const QRect r = option.rect;
  const bool selected = index.data(MsgBoxListModel::SelectedRole).toBool();
  const bool selectMode = index.data(MsgBoxListModel::SelectModeRole).toBool();
  p->fillRect(r, QColor::fromRgb(selected ? kSelectedRow : theme::kSurface));
  // x is the left edge of the next part and moves right past the check circle and the dot's slot;
  // title and body then start at the same x.
  int x = r.left() + kPadH;
  const int titleTop = r.top() + kPadV;
  if (selectMode) {
    paintSelectionMark(*p, QRectF(x, r.top() + (r.height() - kCheck) / 2.0, kCheck, kCheck), selected);
    x += kCheck + theme::kSpaceM;
  }
  const int right = r.right() - kPadH;
  // The dot's slot is kept empty for read messages, so titles line up.
  if (index.data(MsgBoxListModel::UnreadRole).toBool()) {
    p->setPen(Qt::NoPen);
    p->setBrush(QColor::fromRgba(theme::kRed));
    p->drawEllipse(QRectF(x, titleTop + (titleHeight_ - kDot) / 2.0, kDot, kDot));
  }
  x += kDot + theme::kSpaceS;
  // Each text centred on its line as the line's own height leaves it.
  auto draw = [p](double left, double top, int lineHeight, const QStaticText& text) {
    p->drawStaticText(QPointF(left, top + (lineHeight - text.size().height()) / 2.0), text);
  };
  // The time goes first because its width decides how much room the title gets. Without a time,
  // timeWidth stays 0 and the title may run to the right padding.
  const QString time = index.data(MsgBoxListModel::TimeRole).toString();
  int timeWidth = 0;
  if (!time.isEmpty()) {
    const QStaticText& t = timeText(time);
    // drawStaticText lays a text out again when the painter's font differs from the one it was
    // prepared with, so the matching font is set before each kind of text.
    p->setFont(timeFont_);
    // Rounded up so that the title never reaches into a fraction of the label: 41.2 counts as 42,
    // and the gap is added to that.
    timeWidth = int(std::ceil(t.size().width()));
    p->setPen(QColor::fromRgb(theme::kTextTertiary));
    draw(right - t.size().width(), titleTop, titleHeight_, t);
    timeWidth += theme::kSpaceS;
  }
  p->setFont(titleFont_);
  p->setPen(QColor::fromRgb(theme::kTextPrimary));
  const int titleWidth = std::max(0, right - timeWidth - x);
  draw(x, titleTop, titleHeight_, titleText(index.data(Qt::DisplayRole).toString(), titleWidth));
  const QString body = index.data(MsgBoxListModel::BodyRole).toString();
  if (!body.isEmpty()) {
    p->setFont(bodyFont_);
    p->setPen(QColor::fromRgb(theme::kTextSecondary));
    int y = titleTop + titleHeight_ + theme::kSpaceXS;
    // The loop holds a reference into the cache, so nothing inside it may ask for other body
    // lines.
    for (const QStaticText& line : bodyLines(body, std::max(40, right - x))) {
      draw(x, y, bodyLineSpacing_, line);
      y += bodyLineSpacing_;
    }
  }
  // The thin divider between rows.
  p->setPen(QPen(QColor::fromRgb(theme::kOutlineVariant), theme::kDividerWidth));
  // The half pixel puts the line on the middle of the row's last pixel line, inside the row's own
  // rectangle, where the next row's background does not paint over it. A bottom of 59 draws at
  // 59.5.
  p->drawLine(QPointF(r.left() + kPadH, r.bottom() + 0.5), QPointF(r.right(), r.bottom() + 0.5));
  p->restore();
}

MsgBoxScreen::MsgBoxScreen(MsgBoxScreenEnv env, QWidget* parent)
    : QWidget(parent), env_(std::move(env)) {
  setObjectName("msgBoxScreen");
  // The hooks below can be called after the screen is gone; a QPointer turns null then, where a
  // captured this would dangle.
  QPointer<MsgBoxScreen> self(this);
  // The fallbacks must be filled in before the state is built, because MsgBoxState keeps its own
  // copy of these Deps. Hooks supplied by the caller are left as they are.
  if (!env_.state.snack) {
    env_.state.snack = [self](const QString& text, bool error) {
      if (!self) return;
      error ? showErrorSnackBar(self, text) : showAppSnackBar(self, text);
    };
  }
  if (!env_.state.confirmDelete) {
    env_.state.confirmDelete = [self](int count) {
      // With no screen to ask on, the answer is no, and deleteSelected then removes nothing.
      if (!self) return Future<bool>::done(false);
      return confirmDialog(self->window(), {QStringLiteral("删除消息"),
                                            QStringLiteral("确定删除选中的 %1 条消息？").arg(count),
                                            QStringLiteral("取消"), QStringLiteral("删除"), "msgDeleteConfirm",
                                            DialogTone::destructive});
    };
  }
  state_ = new MsgBoxState(env_.state, this);
  QPointer<MsgBoxState> st(state_);
  new BackHandler(this, [st] { return st && st->handleBack(); });

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  bars_ = new QStackedWidget(this);
  bars_->setObjectName("msgBars");
  bars_->setAutoFillBackground(true);
  QPalette pal = bars_->palette();
  pal.setColor(QPalette::Window, QColor::fromRgb(theme::kSurface));
  bars_->setPalette(pal);
  styleBar(bars_);

  auto* normal = new QWidget(bars_);
  normal->setObjectName("msgNormalBar");
  {
    auto* h = new QHBoxLayout(normal);
    styleBarRow(h);
    h->setContentsMargins(theme::kSpaceS, 0, theme::kSpaceL, 0);
    h->addWidget(makeBackButton(normal));
    auto* title = makeBarTitle(QStringLiteral("消息"), normal);
    h->addWidget(title);
    // The slot function runs once for each bar, because a widget has only one parent and both bars
    // need their own. It may return null, and then nothing is added.
    if (env_.statusSlot) {
      if (QWidget* slot = env_.statusSlot(normal)) h->addWidget(slot);
    }
    h->addStretch(1);
    clear_ = new QPushButton(QStringLiteral("清除"), normal);
    clear_->setIcon(icons::icon(icons::Icon::check, QColor::fromRgba(theme::kPrimary)));
    clear_->setObjectName("msgClear");
    theme::setButtonKind(clear_, theme::ButtonKind::text);
    connect(clear_, &QPushButton::clicked, this, [st] {
      // The returned future can be dropped: success arrives through the changed signal and failure
      // through the snack bar.
      if (st) (void)st->clearUnread();
    });
    h->addWidget(clear_);
    select_ = new QPushButton(QStringLiteral("选择"), normal);
    select_->setObjectName("msgSelect");
    theme::setButtonKind(select_, theme::ButtonKind::text);
    connect(select_, &QPushButton::clicked, this, [st] {
      if (st) st->enterSelectMode();
    });
    h->addWidget(select_);
  }
  // This bar gets index 0 and the select bar index 1. refresh switches by these numbers, so the
  // two must be added in this order.
  bars_->addWidget(normal);

  auto* multi = new QWidget(bars_);
  multi->setObjectName("msgSelectBar");
  {
    auto* h = new QHBoxLayout(multi);
    h->setContentsMargins(theme::kSpaceS, 0, theme::kSpaceL, 0);
    auto* cancel = new QPushButton(QStringLiteral("取消"), multi);
    cancel->setObjectName("msgCancelSelect");
    theme::setButtonKind(cancel, theme::ButtonKind::textNeutral);
    connect(cancel, &QPushButton::clicked, this, [st] {
      if (st) st->exitMultiSelect();
    });
    h->addWidget(cancel);
    h->addStretch(1);
    // A lasting holder between the two stretches: the capsule inside is replaced on each refresh,
    // and the bar's own layout is left alone.
    capsuleSlot_ = new QWidget(multi);
    auto* cl = new QHBoxLayout(capsuleSlot_);
    cl->setContentsMargins(0, 0, 0, 0);
    h->addWidget(capsuleSlot_);
    if (env_.statusSlot) {
      if (QWidget* slot = env_.statusSlot(multi)) h->addWidget(slot);
    }
    h->addStretch(1);
    delete_ = new QPushButton(multi);
    delete_->setObjectName("msgDelete");
    connect(delete_, &QPushButton::clicked, this, [st] {
      if (st) (void)st->deleteSelected();
    });
    h->addWidget(delete_);
  }
  bars_->addWidget(multi);
  column->addWidget(bars_);

  body_ = new QStackedWidget(this);
  body_->setObjectName("msgBody");
  auto centred = [this](const QString& text, const char* name) {
    auto* l = plainLabel(text, body_);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    theme::setTextRole(l, theme::TextRole::tertiary);
    body_->addWidget(l);
  };
  // The pages are addressed by index in refresh: 0 loading, 1 error, 2 empty, 3 list. A new page
  // put between them shifts those numbers.
  centred(QStringLiteral("⟳"), "msgLoading");
  centred(QStringLiteral("加载消息失败，请返回后重试"), "msgError");
  centred(QStringLiteral("还没有消息"), "msgEmpty");
  list_ = new QListView(body_);
  list_->setObjectName("msgList");
  list_->setFrameShape(QFrame::NoFrame);
  // Rows differ in height by their body lines; with uniform sizes the view would give all of them
  // the height of one.
  list_->setUniformItemSizes(false);
  // The view's own selection stays off because MsgBoxState holds the selected ids and the delegate
  // paints them.
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setMouseTracking(false);
  // The rows paint the list's white surface; the page shows below the last one.
  list_->viewport()->setAutoFillBackground(false);
  model_ = new MsgBoxListModel(*state_, list_);
  list_->setModel(model_);
  list_->setItemDelegate(new MsgBoxRowDelegate(list_));
  // An item view gets its mouse events on the viewport, so a filter on the list itself would miss
  // the presses.
  list_->viewport()->installEventFilter(this);
  body_->addWidget(list_);
  column->addWidget(inContentColumn(body_, nullptr), 1);

  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &MsgBoxScreen::scheduleVisibility);
  connect(state_, &MsgBoxState::changed, this, &MsgBoxScreen::refresh);
  // Without a load operation start signals changed at once, so everything refresh touches must be
  // in place by now. The refresh that follows shows the first page while a load is still running.
  state_->start();
  refresh();
}

MsgBoxScreen::~MsgBoxScreen() {
  // The state is a child and is deleted later, by the base class, so it can still be used here.
  // Closing it makes late answers to load, clear or delete leave it alone.
  visibilityTimer_.reset();
  hold_.reset();
  state_->close();
}

void MsgBoxScreen::refresh() {
  const MsgBoxState& s = *state_;
  // The model is synced first, so the layout and the visibility report below work on the new rows.
  const bool reset = model_->sync();
  // The order matters: messages are also empty while loading and after a failed load, so testing
  // for empty first would show "no messages" in both cases.
  if (s.loading()) {
    body_->setCurrentIndex(0);
  } else if (s.error()) {
    body_->setCurrentIndex(1);
  } else if (s.messages().empty()) {
    body_->setCurrentIndex(2);
  } else {
    body_->setCurrentIndex(3);
  }
  bars_->setCurrentIndex(s.selectMode() ? 1 : 0);
  clear_->setEnabled(s.unreadCount() >= 1);
  select_->setEnabled(!s.messages().empty());
  const int count = static_cast<int>(s.selected().size());
  delete_->setText(QStringLiteral("🗑 删除(%1)").arg(count));
  delete_->setEnabled(count > 0);
  theme::setButtonKind(delete_, count > 0 ? theme::ButtonKind::textDanger : theme::ButtonKind::textNeutral);
  rebuildCapsule();
  // Row heights follow the check circles of select mode; a selection changes only the marks.
  if (reset || s.selectMode() != laidOutSelectMode_) list_->doItemsLayout();
  laidOutSelectMode_ = s.selectMode();
  // Rows can come into view without any scrolling, for example when messages above them are
  // deleted, so each refresh asks for a new report.
  scheduleVisibility();
}

void MsgBoxScreen::rebuildCapsule() {
  // A tap on the capsule leads through onCapsuleTap and the changed signal back to this line while
  // the capsule may still be handling its click. Deleting it at once would destroy it under its
  // own handler.
  for (QWidget* old : capsuleSlot_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) old->deleteLater();
  if (!state_->selectMode()) return;
  QPointer<MsgBoxState> st(state_);
  // Stays empty when the debounced set has no visible rows, and the capsule then gets no tap
  // action.
  std::function<void()> tap;
  if (state_->capsuleTappable()) {
    tap = [st] {
      if (st) st->onCapsuleTap();
    };
  }
  auto* capsule = new SelectionCountCapsule(state_->capsuleState(), static_cast<int>(state_->selected().size()),
                                            std::move(tap), capsuleSlot_);
  capsule->setObjectName("msgCapsule");
  // Its own height, not the bar's: a capsule, not a disc.
  static_cast<QHBoxLayout*>(capsuleSlot_->layout())->addWidget(capsule, 0, Qt::AlignVCenter);
}

void MsgBoxScreen::scheduleVisibility() {
  Timers* timers = state_->timers();
  // A pending timer absorbs further requests: at the default 100 ms, scrolls at 0, 30 and 60 ms
  // end in one report at 100 ms. Without timers nothing is scheduled.
  if (!timers || visibilityTimer_) return;
  QPointer<MsgBoxScreen> self(this);
  visibilityTimer_ = timers->start(state_->visibilityUpdateIntervalMs(), [self] {
    if (!self) return;
    // The handle is dropped as soon as the timer fires; left in place, it would make the check
    // above refuse all later reports.
    self->visibilityTimer_.reset();
    self->reportVisibility();
  });
}

void MsgBoxScreen::reportVisibility() {
  const QRect view = list_->viewport()->rect();
  // While another page is shown or the screen is hidden, all rows count as 0, so none stays
  // visible in the state.
  const bool listShown = body_->currentWidget() == list_ && isVisible();
  for (int row = 0; row < model_->rowCount(); ++row) {
    const std::int64_t id = model_->idAt(row);
    const QRect r = list_->visualRect(model_->index(row));
    double fraction = 0;
    // A row 60 high with 45 inside the viewport gives 0.75; a row without height stays at 0.
    if (listShown && r.height() > 0) fraction = static_cast<double>(r.intersected(view).height()) / r.height();
    auto it = reported_.find(id);
    // Only changed fractions are passed on. In select mode each report starts the state's
    // debounce, which signals changed and so schedules another report; without this check the
    // cycle would go on with nothing moving.
    if (it != reported_.end() && it->second == fraction) continue;
    reported_[id] = fraction;
    state_->onRowVisibilityChanged(id, fraction);
  }
}

void MsgBoxScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A new size changes how much of the rows fits even when the scroll position stays the same.
  scheduleVisibility();
}

void MsgBoxScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Reports made while hidden were all 0, so the real fractions are needed once the screen shows.
  scheduleVisibility();
}

// Reads taps and long presses straight from the viewport's events. Returning true keeps left
// presses, left releases and context menus from the list; other events pass on to it.
bool MsgBoxScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched != list_->viewport()) return QWidget::eventFilter(watched, event);
  auto idAt = [this](const QPoint& pos) { return model_->idAt(list_->indexAt(pos).row()); };
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton) return false;
      pressedId_ = idAt(e->position().toPoint());
      held_ = false;
      Timers* timers = state_->timers();
      // Held in select mode it is neither a tap nor a long press.
      if (pressedId_ >= 0 && timers) {
        QPointer<MsgBoxScreen> self(this);
        // The hold uses the id taken at the press, so it selects that row even if the pointer has
        // moved since.
        hold_ = timers->start(kHoldMs, [self] {
          if (!self) return;
          self->hold_.reset();
          // Marks the press as used up. Otherwise the release after a long press would count as a
          // tap and deselect the row that was just selected.
          self->held_ = true;
          if (!self->state_->selectMode()) self->state_->enterSelectMode(self->pressedId_);
        });
      }
      return true;
    }
    case QEvent::MouseMove:
      return false;
    case QEvent::MouseButtonRelease: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton) return false;
      hold_.reset();
      const std::int64_t id = idAt(e->position().toPoint());
      // A tap needs press and release on the same message: pressing on 7 and releasing on 9 does
      // nothing. Outside select mode a tap has no effect.
      if (!held_ && id >= 0 && id == pressedId_ && state_->selectMode()) state_->toggleSelect(id);
      pressedId_ = -1;
      held_ = false;
      return true;
    }
    case QEvent::ContextMenu: {
      // A right click is the desktop's long press.
      auto* e = static_cast<QContextMenuEvent*>(event);
      const std::int64_t id = idAt(e->pos());
      if (id >= 0 && !state_->selectMode()) state_->enterSelectMode(id);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace vostrel::app
