/*
 * Builds the statistics screens: AI response time, balance, RPC calls, one operation's latency,
 * and uploads. Each constructor makes a frame and a fetched stats state, wires the widgets to them
 * and only then asks for the first load. When a stats state emits changed(), the whole body under
 * its host is built anew: the old one is marked retired and deleted later, the new one shows an
 * error, an empty text, a ranking or a chart. A new chart animates from its predecessor's points,
 * which must be read before that body is retired. The widgets keep plain pointers to models, stats
 * states and frame, so these must outlive them.
 */
#include "app/screens/stats/log_screens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <set>

#include "app/core_bridge/log_facade.h"
#include "app/core_bridge/trace_context.h"
#include "app/screens/stats/stats_widgets.h"
#include "app/screens/stats/time_series_chart.h"
#include "app/support/json_dates.h"
#include "app/support/time_format.h"
#include "app/ui/child_widgets.h"
#include "app/ui/icons.h"
#include "app/ui/navigator.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/global_new_task_title.h"
#include "app/widgets/status_island.h"
#include "app/ui/app_bar.h"

namespace vostrel::app {

namespace {

QString q(const std::string& s) {
  return QString::fromStdString(s);
}
QString fullTime(std::int64_t ms) {
  return q(formatFullDateTime(appDateTimeOfMs(ms)));
}

// `weight` is the column's stretch. It has to equal the weight of the cell painted or placed below
// it, or header and rows drift apart. `end` puts the label at the right edge.
struct HeadCell {
  const char* label;
  int weight;
  bool end = false;
};

// A header over painted rows: a blank above the copy cells when the rows have them.
QWidget* headerRow(const std::vector<HeadCell>& cells, QWidget* parent, int leftBlank) {
  auto* header = new QWidget(parent);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(leftBlank, 0, theme::kSpaceL, 0);
  for (const HeadCell& c : cells) {
    auto* l = new QLabel(QString::fromUtf8(c.label), header);
    l->setFont(theme::font(theme::Type::caption));
    theme::setTextRole(l, theme::TextRole::tertiary);
    if (c.end) l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(l, c.weight);
  }
  return header;
}

// One painted cell of a paged row.
struct PaintCell {
  // `px` is the text size, and an icon is drawn one pixel larger. `color` applies to both, and
  // `mono` makes the text two pixels smaller. A cell may have an icon and no text.
  QString text;
  int weight;
  bool end = false;
  QRgb color = theme::kTextPrimary;
  int px = 13;
  int weightFont = 400;
  bool mono = false;
  // Painted before the text, in the text's colour.
  std::optional<icons::Icon> icon = std::nullopt;
};

// Splits the row by weight, as the header's layout does with its stretches. The cells must come in
// the header's order and with its weights.
void paintCells(QPainter& p, const QRect& r, const std::vector<PaintCell>& cells) {
  int total = 0;
  for (const PaintCell& c : cells) total += c.weight;
  int x = r.left();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const PaintCell& c = cells[i];
    // The last cell takes what is left, so the pixels lost to integer division do not add up to a
    // hole at the right edge. For a row 100 wide starting at 0 with weights 4, 2, 2, 2 the cells
    // are 40, 20 and 20, and the last is 99 - 80 = 19, as QRect::right() is the last pixel inside.
    const int w = i + 1 == cells.size() ? r.right() - x : r.width() * c.weight / std::max(1, total);
    QRect box(x, r.top(), w, r.height());
    if (c.icon) {
      const int side = c.px + 1;
      icons::paint(p, *c.icon, QRectF(box.left() + 2, box.center().y() - side / 2.0 + 0.5, side, side),
                   QColor::fromRgb(c.color));
      // The text box starts after the icon, so the room for eliding shrinks with it.
      box.setLeft(box.left() + side + theme::kSpaceXS);
    }
    p.setFont(c.mono ? theme::monoFont(c.px - 2) : theme::font(c.px, c.weightFont));
    p.setPen(QColor::fromRgb(c.color));
    // The font has to be set before this, since the elision measures with the painter's current
    // font. The 4 pixels taken off are the 2 of padding on each side.
    p.drawText(box.adjusted(2, 0, -2, 0), (c.end ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
               p.fontMetrics().elidedText(c.text, Qt::ElideRight, box.width() - 4));
    x += w;
  }
}

// The detail tab: header, the paged list, and its empty text in place of the list.
template <class T>
QWidget* pagedTab(const char* name, const std::vector<HeadCell>& heads, PagedListModel<T>* model,
                  PagedListView::PaintRow paint, PagedListView::CopyText copy,
                  std::function<Future<std::string>(int)> json, const QString& emptyText, StatsFrameState& frame,
                  const LogScreenDeps& deps) {
  // Created without a parent; the caller passes it on to be placed in the scaffold. The model is
  // held by plain pointer in the functions below and must live longer than this widget.
  auto* host = new QWidget;
  host->setObjectName(QString::fromUtf8(name));
  auto* col = new QVBoxLayout(host);
  col->setContentsMargins(0, theme::kSpaceS, 0, 0);
  col->setSpacing(0);
  // `copy` is tested here and moved into the list two statements further on, so the header has to
  // be built first; a moved-from function could test as empty and the labels would lose their
  // blank.
  col->addWidget(headerRow(heads, host, copy ? PagedListView::kCopyCell : theme::kSpaceL));
  QWidget* empty = pagedEmptyText(emptyText, QStringLiteral("paged-empty"), host);
  auto* list = new PagedListView(*model, std::move(paint), std::move(copy), deps.clipboard, deps.notice, host);
  if (json) list->setJsonCopy(frame, std::move(json));
  auto* error = new QWidget(host);
  col->addWidget(list, 1);
  col->addWidget(empty, 1);
  col->addWidget(error, 1);
  error->setLayout(new QVBoxLayout);
  error->layout()->setContentsMargins(0, 0, 0, 0);
  // Exactly one of three widgets is visible: the list while loading or when there are rows, the
  // empty text once a load ended without rows, or the error view when a load failed without rows.
  // It is run again on each state change and builds the error view afresh.
  auto sync = [model, list, empty, error] {
    const bool none = model->loaded() && model->itemCount() == 0;
    empty->setVisible(none && !model->error());
    // An error with no rows: the error view with "重试"; with rows, the footer says it.
    QLayout* lay = error->layout();
    while (QLayoutItem* item = lay->takeAt(0)) {
      // Deleted later and not at once: the retry button in this view calls loadMore(), and a state
      // change during that call would otherwise destroy the button inside its own click.
      if (QWidget* w = item->widget()) w->deleteLater();
      delete item;
    }
    if (none && model->error()) lay->addWidget(statsEmptyView(model->error(), [model] { model->loadMore(); }, {}, error));
    error->setVisible(none && model->error());
    list->setVisible(!none);
  };
  // `host` as the context ends the connection with the widgets, so the model can go on changing
  // without calling into deleted ones.
  QObject::connect(model, &PagedListModelBase::stateChanged, host, sync);
  // Run once by hand to set the first visibility, as no signal has come yet. The model is started
  // last, so that a change it makes at once already finds the connection.
  sync();
  model->start();
  return host;
}

// An empty host whose layout holds the present body. freshBodyOf relies on this layout being
// there.
QWidget* tabHost(const char* name) {
  auto* host = new QWidget;
  host->setObjectName(QString::fromUtf8(name));
  auto* lay = new QVBoxLayout(host);
  lay->setContentsMargins(0, 0, 0, 0);
  return host;
}

QLabel* textCell(const QString& text, QWidget* parent, theme::TextRole role = theme::TextRole::primary,
             bool end = false, int weightFont = 400) {
  QLabel* l = plainLabel(text, parent);
  l->setAlignment((end ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  // The small minimum lets the layout squeeze a long text to its column's share instead of
  // widening the row.
  l->setMinimumWidth(10);
  l->setFont(theme::font(13, weightFont));
  theme::setTextRole(l, role);
  return l;
}

// A sortable header cell, its content at the end: the label in grey, then the current sort's
// arrow in bold blue, or a small grey unfold mark on the other keys. Painted here, as a style
// sheet colours a button's whole text alike.
class SortCell final : public QPushButton {
 public:
  // The button's own text carries label and arrow together, though paintEvent does not draw it; it
  // draws `label_` and `arrow_` separately. An empty `arrow_` means that the list is sorted by
  // another key.
  SortCell(const QString& label, StatsSortKey key, const StatsSort& sort, QWidget* parent)
      : QPushButton(logfig::sortedHeaderText(label, key, sort), parent),
        label_(label),
        arrow_(key != sort.key ? QString() : sort.descending ? QStringLiteral("↓") : QStringLiteral("↑")) {
    setObjectName(key == StatsSortKey::count ? "sort-count" : "sort-duration");
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // Repainted as the mouse comes and goes, for the hover tint.
    setAttribute(Qt::WA_Hover);
    setFont(theme::font(theme::Type::caption));
  }

  // The mark's room is counted with or without an arrow, so the cell keeps its width when the sort
  // changes. A label 24 pixels wide gives 24 + 2 + 10 + 16 = 52.
  QSize sizeHint() const override {
    const QFontMetrics label(font());
    return {label.horizontalAdvance(label_) + kGap + kMarkWidth + 2 * kPad, std::max(24, label.height() + 8)};
  }
  // When space is short only the mark and the padding, 26 pixels, are kept, and the label is cut.
  QSize minimumSizeHint() const override { return {kMarkWidth + 2 * kPad, sizeHint().height()}; }

 protected:
  // The base class is not called, so hover tint, mark and label are all painted here; a change to
  // the button's style shows only if it is added here too.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (underMouse()) p.fillRect(rect(), QColor::fromRgb(theme::kSurfaceVariant));
    const QRect inner = rect().adjusted(kPad, 0, -kPad, 0);
    // QRect::right() is the last pixel inside, hence the + 1. In a cell 60 wide the inner box
    // covers 8 to 51 and the mark 42 to 51, flush with the padding.
    const QRect mark(inner.right() + 1 - kMarkWidth, inner.top(), kMarkWidth, inner.height());
    if (arrow_.isEmpty()) {
      paintUnfold(p, mark);
    } else {
      p.setFont(theme::font(theme::Type::caption, 700));
      p.setPen(QColor::fromRgb(theme::kPrimaryText));
      p.drawText(mark, Qt::AlignCenter, arrow_);
    }
    p.setFont(font());
    p.setPen(QColor::fromRgb(theme::kTextTertiary));
    // The label gives up 12 pixels at the right for mark and gap and is aligned to the end, so it
    // stands next to the mark above the right-aligned numbers.
    p.drawText(inner.adjusted(0, 0, -(kMarkWidth + kGap), 0), Qt::AlignRight | Qt::AlignVCenter, label_);
  }

 private:
  static constexpr int kPad = 8;
  static constexpr int kGap = 2;
  static constexpr int kMarkWidth = 10;

  // Two small chevrons, one up and one down.
  static void paintUnfold(QPainter& p, const QRect& box) {
    // Saved and restored so that the pen and the antialiasing do not carry over to the label
    // painted afterwards.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgb(theme::kTextDisabled), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF c = QRectF(box).center();
    // Both chevrons are 6 wide and 3 high, mirrored about the centre: this one runs from 2 above
    // it to 5 above it, the next from 2 below to 5 below.
    p.drawPolyline(QPolygonF{{c.x() - 3, c.y() - 2}, {c.x(), c.y() - 5}, {c.x() + 3, c.y() - 2}});
    p.drawPolyline(QPolygonF{{c.x() - 3, c.y() + 2}, {c.x(), c.y() + 5}, {c.x() + 3, c.y() + 2}});
    p.restore();
  }

  QString label_;
  QString arrow_;
};

QPushButton* sortCell(const QString& label, StatsSortKey key, const StatsSort& sort, QWidget* parent) {
  return new SortCell(label, key, sort, parent);
}

// Ranking rows in a scroll area, striped.
QScrollArea* rankList(QWidget* parent, QVBoxLayout*& rows) {
  auto* scroll = new QScrollArea(parent);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* list = new QWidget;
  rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  scroll->setWidget(list);
  return scroll;
}

QWidget* stripedRow(QWidget* parent, std::size_t index, const QString& name) {
  auto* row = new QWidget(parent);
  row->setObjectName(name);
  if (index % 2 == 1) {
    // Without automatic filling a plain widget ignores the palette's window colour and the stripe
    // would not appear. Rows with an even index keep the background behind them.
    row->setAutoFillBackground(true);
    QPalette pal = row->palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(theme::kSurfaceVariant));
    row->setPalette(pal);
  }
  auto* r = new QHBoxLayout(row);
  // The side margins equal those of rankHeader, which the shared column weights need in order to
  // line up.
  r->setContentsMargins(theme::kSpaceL, theme::kSpaceS, theme::kSpaceL, theme::kSpaceS);
  return row;
}

// The weights of the two sort cells, to be matched by the count and duration cells of each row.
struct SortWeights {
  int count;
  int duration;
};

// A ranking's header: a blank of `leadingBlank` pixels when the rows start with one, the plain
// labels, then the count and the duration sort cells, which hand their key to `tap`.
QWidget* rankHeader(QWidget* parent, std::initializer_list<std::pair<const char*, int>> labels, int leadingBlank,
                    const StatsSort& sort, SortWeights weights, std::function<void(StatsSortKey)> tap) {
  auto* header = new QWidget(parent);
  auto* h = new QHBoxLayout(header);
  h->setContentsMargins(theme::kSpaceL, 0, theme::kSpaceL, 0);
  // In the rows the leading cell is followed by the layout's spacing, while a plain spacer brings
  // none. It is therefore added: a copy cell of 20 needs 20 plus the spacing to keep the labels
  // above their columns.
  if (leadingBlank > 0) h->addSpacing(leadingBlank + h->spacing());
  for (const auto& [label, weight] : labels) {
    auto* l = new QLabel(QString::fromUtf8(label), header);
    l->setFont(theme::font(theme::Type::caption));
    theme::setTextRole(l, theme::TextRole::tertiary);
    h->addWidget(l, weight);
  }
  QPushButton* byCount = sortCell(QStringLiteral("次数"), StatsSortKey::count, sort, header);
  QPushButton* byDuration = sortCell(QStringLiteral("耗时"), StatsSortKey::duration, sort, header);
  // Each connection has its own copy of `tap`. A tap leads to a rebuild that retires this very
  // header, which works because retired bodies are deleted later and not during the click.
  QObject::connect(byCount, &QPushButton::clicked, header, [tap] { tap(StatsSortKey::count); });
  QObject::connect(byDuration, &QPushButton::clicked, header, [tap] { tap(StatsSortKey::duration); });
  h->addWidget(byCount, weights.count);
  h->addWidget(byDuration, weights.duration);
  return header;
}

// The rank number that starts a ranked row.
QLabel* rankCell(std::size_t rank, QWidget* row) {
  QLabel* cell = textCell(QString::number(rank), row, theme::TextRole::tertiary);
  cell->setFont(theme::font(12));
  return cell;
}

// The ranked rows, striped and named `rowName` with their index, in a scroll area under the
// header; the empty text when there are none. `fill` puts a row's cells in.
template <class T>
void rankRows(QVBoxLayout* col, QWidget* body, const std::vector<T>& items, const QString& rowName,
              const std::function<void(QHBoxLayout* cells, QWidget* row, std::size_t index, const T& item)>& fill) {
  if (items.empty()) {
    col->addWidget(statsEmptyView(std::nullopt, {}, QStringLiteral("该时间段暂无记录"), body), 1);
    return;
  }
  QVBoxLayout* rows = nullptr;
  QScrollArea* scroll = rankList(body, rows);
  for (std::size_t i = 0; i < items.size(); ++i) {
    QWidget* row = stripedRow(scroll->widget(), i, rowName.arg(i));
    // The cast holds because stripedRow gives each row a QHBoxLayout.
    fill(static_cast<QHBoxLayout*>(row->layout()), row, i, items[i]);
    rows->addWidget(row);
  }
  // Takes the spare height, so that a short ranking stays at the top with rows of natural height.
  rows->addStretch();
  col->addWidget(scroll, 1);
}

// The grey note above a chart.
QLabel* chartNote(const QString& text, QWidget* parent) {
  auto* n = new QLabel(text, parent);
  n->setObjectName("chart-note");
  n->setAlignment(Qt::AlignCenter);
  n->setFont(theme::font(theme::Type::caption));
  theme::setTextRole(n, theme::TextRole::tertiary);
  return n;
}

}  // namespace

// ---- shared

static QWidget* freshBodyOf(QWidget* host);

LogScreenBase::LogScreenBase(LogScreenDeps deps, const char* objectName, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QString::fromUtf8(objectName));
  // A notice supplied by the caller is kept; otherwise snack bars on this screen are used. This
  // comes before mounting, since the scaffold and the tabs take copies of `deps_.notice`. The weak
  // pointer makes a notice that arrives after the screen is gone do nothing.
  if (!deps_.notice) {
    QPointer<LogScreenBase> self(this);
    deps_.notice = [self](const QString& text, bool error) {
      if (!self) return;
      SnackBarOptions o;
      // The duration is chosen by the wording: the two clearing messages stay 2000 ms, others 1000
      // ms. Rewording those messages elsewhere changes how long they stay.
      o.durationMs = text.startsWith(QStringLiteral("已清除")) || text == QStringLiteral("清除失败") ? 2000 : 1000;
      if (error) {
        showErrorSnackBar(self, text, o);
      } else {
        showSuccessSnackBar(self, text, o);
      }
    };
  }
  // The timers are dereferenced here, so they have to be set in the deps.
  frame_ = std::make_unique<StatsFrameState>(*deps_.timers, deps_.now, deps_.lifecycle);
}

LogScreenBase::~LogScreenBase() {
  // The tabs' widgets refer to the tab states this screen owns: they go first.
  deleteChildWidgets(this);
}

QWidget* LogScreenBase::freshBody(QWidget* host) {
  return freshBodyOf(host);
}

// Called once from a derived constructor, after its stats state exists and before the first
// reload. `stats` is captured by reference and `renderStats` by copy, and both are used until the
// tab's host is gone.
void LogScreenBase::mountScaffold(StatsScaffoldSpec spec, const char* statsTabName, StatsTabBase& stats,
                                  std::function<void(QWidget* host)> renderStats) {
  spec.core = deps_.core;
  spec.notice = deps_.notice;
  spec.statsTab = [this, statsTabName, &stats, renderStats](StatsFrameState&) {
    QWidget* host = tabHost(statsTabName);
    // Each change renders into the same host, which swaps its body. The direct call after it shows
    // the present state right away, also when the tab is built after a load has ended.
    connect(&stats, &StatsTabBase::changed, host, [renderStats, host] { renderStats(host); });
    renderStats(host);
    return host;
  };
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  scaffold_ = new StatsScaffold(*frame_, std::move(spec), this);
  col->addWidget(scaffold_);
}

// Retires whatever the host holds and adds an empty body with a column layout. Renders are often
// started by a button inside the old body, such as a sort header or a retry button, so that body
// must survive until its click handler has returned.
static QWidget* freshBodyOf(QWidget* host) {
  QLayout* lay = host->layout();
  while (QLayoutItem* item = lay->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Gone at the next turn of the loop; until then no one should take it for the present body.
      w->setProperty("retired", true);
      w->deleteLater();
    }
    delete item;
  }
  auto* body = new QWidget(host);
  lay->addWidget(body);
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, theme::kSpaceS, 0, 0);
  col->setSpacing(0);
  return body;
}

namespace {

// Valid for bodies made by freshBodyOf, which sets a QVBoxLayout on them.
QVBoxLayout* columnOf(QWidget* body) {
  return static_cast<QVBoxLayout*>(body->layout());
}

// A fresh body in the tab host; none when the last load failed, the body then showing the error
// with its "重试".
template <class T>
QWidget* bodyUnlessFailed(QWidget* host, StatsFetchedTab<T>& stats) {
  // This retires the old body at once, so anything wanted from it, such as the chart's positions,
  // has to be read earlier. On an error nothing of an older value is shown, and the caller must
  // stop at the null result.
  QWidget* body = freshBodyOf(host);
  if (!stats.error()) return body;
  columnOf(body)->addWidget(statsEmptyView(stats.error(), [s = &stats] { s->reload(true); }, {}, body));
  return nullptr;
}

}  // namespace

// Upright, the chart is an ordinary child that paints itself and takes its own mouse events.
// Turned, it is hidden, and this widget paints it through a rotated painter and translates the
// mouse back. Taking over the chart as a child also lets carryOf find the rotation through the
// chart's parent.
RotatableChart::RotatableChart(TimeSeriesChart* chart, bool landscape, QWidget* parent)
    : QWidget(parent), chart_(chart), landscape_(landscape) {
  setObjectName("rotatable-chart");
  chart_->setParent(this);
  // Moves arrive without a pressed button too, so a turned chart follows the pointer on hover.
  setMouseTracking(true);
  setLandscape(landscape);
}

void RotatableChart::setLandscape(bool on) {
  landscape_ = on;
  chart_->setVisible(!on);
  // Turning does not change this widget's own size, so Qt sends no resize. The handler is called
  // by hand to swap the chart's sides; it does not use its event, and null is fine.
  resizeEvent(nullptr);
  update();
}

void RotatableChart::resizeEvent(QResizeEvent*) {
  // Turned, width and height change places: in a widget of 300 by 500 the chart is laid out at 500
  // by 300, which fills the widget after the quarter turn.
  chart_->setGeometry(landscape_ ? QRect(0, 0, height(), width()) : rect());
  if (landscape_) chart_->hide();
}

QPointF RotatableChart::toChart(const QPointF& p) const {
  // A quarter turn clockwise: the chart's (x, y) shows at (width - y, x).
  return QPointF(p.y(), width() - p.x());
}

void RotatableChart::paintEvent(QPaintEvent*) {
  if (!landscape_) return;
  QPainter p(this);
  // The turn by 90 degrees sends the chart's y axis to the left, so the origin first moves to the
  // right edge; without that the chart would be painted outside the widget.
  p.translate(width(), 0);
  p.rotate(90);
  // Only children are drawn along, without the chart's window background, so this widget's own
  // background stays visible.
  chart_->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
}

void RotatableChart::mouseMoveEvent(QMouseEvent* event) {
  if (!landscape_) return;
  // Only the chart's x counts: the nearest point along the time axis gets the focus, however far
  // the pointer is from the line.
  chart_->focusPoint(nearestPoint(chart_->geometryNow(), toChart(event->position()).x()));
  // The chart is hidden and its own repaint would not be seen, so this widget is repainted to show
  // the focus.
  update();
}

void RotatableChart::mousePressEvent(QMouseEvent* event) {
  // A press without a preceding move, as on a touch screen, picks the point in the same way.
  mouseMoveEvent(event);
}

namespace {

// Looks at the widget and at its parents below the host, since the mark is set on the body and not
// on the chart deep inside it.
bool retired(const QWidget* w, const QWidget* host) {
  for (; w && w != host; w = w->parentWidget()) {
    if (w->property("retired").toBool()) return true;
  }
  return false;
}

// What the chart a reload replaces hands on: where its points stand and whether it was turned.
struct ChartCarry {
  std::optional<std::vector<QPointF>> shares;  // none: there was no chart
  bool landscape = false;
};

// The chart of the present body, not one of a body on its way out.
TimeSeriesChart* liveChart(const QWidget* host) {
  // Retired bodies remain children until the event loop deletes them, so for a while a search can
  // find two charts. Returns null while the tab shows an error, an empty text or nothing yet.
  for (TimeSeriesChart* chart : host->findChildren<TimeSeriesChart*>()) {
    if (!retired(chart, host)) return chart;
  }
  return nullptr;
}

// To be called before the old body is retired; afterwards liveChart passes over the old chart and
// the result is empty.
ChartCarry carryOf(const QWidget* host) {
  ChartCarry c;
  if (TimeSeriesChart* old = liveChart(host)) {
    c.shares = old->shownShares();
    if (auto* turn = qobject_cast<RotatableChart*>(old->parentWidget())) c.landscape = turn->landscape();
  }
  return c;
}

void carryOn(TimeSeriesChart* chart, const ChartCarry& carry, Timers& timers) {
  // With no former chart there is nothing to move from, and the new one appears without this
  // animation.
  if (carry.shares) chart->animateFrom(*carry.shares, timers);
}

}  // namespace

// The chart shell: a bar with the rotate button, then the chart, turned as the one it replaces.
static QWidget* chartShell(TimeSeriesChart* chart, const QString& note, const ChartCarry& carry, Timers& timers,
                           QWidget* parent) {
  // The chart is taken over by the RotatableChart made further down, which becomes its parent.
  carryOn(chart, carry, timers);
  auto* shell = new QWidget(parent);
  shell->setObjectName("chart-shell");
  auto* col = new QVBoxLayout(shell);
  col->setContentsMargins(theme::kSpaceL, 0, theme::kSpaceL, theme::kSpaceS);
  auto* bar = new QHBoxLayout;
  bar->addStretch();
  auto* rotate = new QToolButton(shell);
  rotate->setObjectName("chart-rotate");
  rotate->setText(QStringLiteral("⟳"));
  // The tooltip names the orientation a click leads to, not the present one, here as in the click
  // handler.
  rotate->setToolTip(carry.landscape ? QStringLiteral("竖屏查看") : QStringLiteral("横屏查看"));
  rotate->setAutoRaise(true);
  rotate->setFixedHeight(36);
  bar->addWidget(rotate);
  col->addLayout(bar);
  if (!note.isEmpty()) col->addWidget(chartNote(note, shell));
  auto* turn = new RotatableChart(chart, carry.landscape, shell);
  col->addWidget(turn, 1);
  QObject::connect(rotate, &QToolButton::clicked, shell, [rotate, turn] {
    turn->setLandscape(!turn->landscape());
    rotate->setToolTip(turn->landscape() ? QStringLiteral("竖屏查看") : QStringLiteral("横屏查看"));
  });
  return shell;
}

// ---- AI response time

AiRtScreen::AiRtScreen(LogScreenDeps deps, QWidget* parent) : LogScreenBase(std::move(deps), "ai-rt-screen", parent) {
  CoreService* core = deps_.core;
  // `sort_` is read at each fetch through `this`, so a changed sort takes effect with the next
  // reload and needs no new state object.
  stats_ = std::make_unique<StatsFetchedTab<std::vector<AISceneStat>>>(*frame_, [core, this](const StatsWindow& w) {
    return LogFacade(*core).listAISceneTop(TraceContext::create(), w.since, sort_, w.until);
  });
  StatsScaffoldSpec spec;
  spec.title = QStringLiteral("AI 响应时间");
  spec.page = &NavPages::aiLatency;
  spec.detailTab = [this](StatsFrameState&) { return buildDetailTab(); };
  mountScaffold(std::move(spec), "ai-rt-stats-tab", *stats_, [this](QWidget* host) { renderStats(host); });
  // Last, once the tab is connected, so the result of the first load reaches renderStats.
  stats_->reload(true);
}

void AiRtScreen::tapSort(StatsSortKey key) {
  // The sort is set before the reload, since the fetch reads it.
  sort_ = logfig::tappedSort(sort_, key);
  stats_->reload(true);
  // Emitted in addition, so that the header's arrow follows the tap at once instead of waiting for
  // the new ranking.
  emit stats_->changed();
}

void AiRtScreen::renderStats(QWidget* host) {
  QWidget* body = bodyUnlessFailed(host, *stats_);
  if (!body) return;
  QVBoxLayout* col = columnOf(body);
  // The weights 1, 4, 3, 4 are repeated in the row cells below and must change together. The
  // header is also shown while there is no value yet.
  col->addWidget(rankHeader(body, {{"#", 1}, {"场景", 4}}, 0, sort_, {3, 4}, [this](StatsSortKey k) { tapSort(k); }));
  if (!stats_->value()) return;
  rankRows<AISceneStat>(col, body, *stats_->value(), QStringLiteral("ai-scene-%1"),
                        [](QHBoxLayout* r, QWidget* row, std::size_t i, const AISceneStat& s) {
                          r->addWidget(rankCell(i + 1, row), 1);
                          r->addWidget(textCell(q(s.sceneLabel()), row), 4);
                          r->addWidget(textCell(QString::number(s.count), row, theme::TextRole::primary, true, 500), 3);
                          r->addWidget(textCell(q(formatDurationMs(s.avgDurationMs)), row, theme::TextRole::primary,
                                                true, 500),
                                       4);
                        });
}

QWidget* AiRtScreen::buildDetailTab() {
  CoreService* core = deps_.core;
  // Replaces the former model, which is destroyed here; a tab built on it must no longer be in
  // use.
  detail_ = std::make_unique<PagedListModel<AIRequestLog>>(
      *frame_,
      [core](const PageCursor& c, int limit, const StatsWindow& w) {
        return LogFacade(*core).listAIRequestLogs(TraceContext::create(), LogQuery{c, limit, w.since, w.until});
      },
      [](const AIRequestLog& l) { return PageCursor{l.createdAt, l.id}; });
  PagedListModel<AIRequestLog>* model = detail_.get();
  QWidget* host = pagedTab<AIRequestLog>(
      "ai-rt-detail-tab", {{"时间", 4}, {"场景", 2}, {"状态", 2}, {"耗时", 2, true}}, model,
      [model](QPainter& p, const QRect& r, int row) {
        const AIRequestLog& l = model->items()[row];
        // As in aiStatusText, a status that is neither "success" nor "timeout" counts as a
        // failure, so icon and explanation agree.
        const bool ok = l.status == "success", late = l.status == "timeout";
        const icons::Icon mark = ok ? icons::Icon::checkCircle : late ? icons::Icon::hourglass : icons::Icon::errorOutline;
        const QRgb tone = ok ? theme::kSuccess : late ? theme::kOrange700 : theme::kDanger;
        paintCells(p, r,
                   {{fullTime(l.startedAt), 4}, {q(l.sceneLabel()), 2}, {QString(), 2, false, tone, 17, 400, false, mark},
                    {q(l.durationLabel()), 2, true, theme::kTextPrimary, 13, 500}});
      },
      {}, {}, QStringLiteral("该时间段暂无记录"), *frame_, deps_);
  // The status explains itself: a click on its cell shows the text for 2 s.
  if (auto* list = host->findChild<PagedListView*>()) {
    auto notice = deps_.notice;
    connect(list, &QAbstractItemView::clicked, host, [model, list, notice](const QModelIndex& index) {
      // The list can have a row after the items, its footer, and a click there has no log entry to
      // explain.
      if (index.row() >= model->itemCount() || !notice) return;
      // The signal tells only the row, so the column comes from the pointer's position.
      const QPoint at = list->viewport()->mapFromGlobal(QCursor::pos());
      const QRect r = list->visualRect(index).adjusted(theme::kSpaceL, 0, -theme::kSpaceL, 0);
      // The status cell by its weights: 4 + 2 of 10 come before it and it takes 2 itself. In a row
      // 300 wide, clicks from 180 up to 239 past its left edge count. Other header weights need
      // other fractions here.
      if (at.x() >= r.left() + r.width() * 6 / 10 && at.x() < r.left() + r.width() * 8 / 10) {
        notice(logfig::aiStatusText(model->items()[index.row()].status), false);
      }
    });
  }
  return host;
}

// ---- balance

BalanceHistoryScreen::BalanceHistoryScreen(LogScreenDeps deps, QWidget* parent)
    : LogScreenBase(std::move(deps), "balance-history-screen", parent) {
  CoreService* core = deps_.core;
  stats_ = std::make_unique<StatsFetchedTab<logfig::TrendData>>(*frame_, [core](const StatsWindow& w) {
    // The page is turned into chart data once per load, so rendering does not parse the amounts
    // again or log the skipped ones twice. The callback settles the promise either way, since a
    // fetch left open would neither show a result nor an error.
    Promise<logfig::TrendData> out;
    LogFacade(*core).listBalanceSnapshotsByRange(TraceContext::create(), w.since, w.until).then(
        [out](const Result<BalanceTrendPage>& r) {
          if (r) {
            out.resolve(logfig::trendOf(*r));
          } else {
            out.reject(r.error());
          }
        });
    return out.future();
  });
  StatsScaffoldSpec spec;
  spec.title = QStringLiteral("AI 余额");
  spec.page = &NavPages::aiBalance;
  spec.detailTab = [this](StatsFrameState&) { return buildDetailTab(); };
  auto open = deps_.openUrl;
  const QString base = deps_.topUpBase;
  spec.actions = [open, base](QWidget* parent) -> QWidget* {
    auto* topUp = new QPushButton(QStringLiteral("充值"), parent);
    topUp->setObjectName("balance-top-up");
    theme::setButtonKind(topUp, theme::ButtonKind::tonal);
    QObject::connect(topUp, &QPushButton::clicked, topUp, [open, base] {
      // Only an https site: the address comes from a build setting.
      if (open && base.startsWith(QStringLiteral("https://"))) open(base + QStringLiteral("/top_up"));
    });
    return topUp;
  };
  mountScaffold(std::move(spec), "balance-stats-tab", *stats_, [this](QWidget* host) { renderStats(host); });
  stats_->reload(true);
}

TimeSeriesChart* BalanceHistoryScreen::chart() const {
  return liveChart(this);
}

void BalanceHistoryScreen::renderStats(QWidget* host) {
  // Read before bodyUnlessFailed, which retires the old chart.
  const ChartCarry carry = carryOf(host);
  QWidget* body = bodyUnlessFailed(host, *stats_);
  if (!body) return;
  QVBoxLayout* col = columnOf(body);
  if (!stats_->value()) return;
  // A copy, because the tooltip function keeps using the data after a later load has replaced the
  // stats value.
  const logfig::TrendData data = *stats_->value();
  if (data.points.empty()) {
    col->addWidget(statsEmptyView(std::nullopt, {}, QStringLiteral("该时间段暂无记录"), body));
    return;
  }
  auto spec = logfig::balanceChartSpec(data, frame_->range(), frame_->window(), frame_->now());
  // Taken before the spec is moved into the chart. The set is shared by pointer, so copies of the
  // tooltip function do not copy it.
  auto gapEnds = std::make_shared<std::set<std::size_t>>(layoutTimeSeries(spec, QSizeF(400, 200)).gapEnds);
  // Points at either end of a dashed gap show no tooltip.
  auto* chart = new TimeSeriesChart(std::move(spec), [data, gapEnds](std::size_t i) -> std::optional<QString> {
    TimeSeriesGeometry g;
    // A geometry with nothing but the gap ends is enough, as balanceTooltip reads no other part of
    // it.
    g.gapEnds = *gapEnds;
    return logfig::balanceTooltip(data, g, i);
  });
  // A single reading is drawn as a point, with a note that there is no trend to show yet.
  col->addWidget(chartShell(chart, data.points.size() == 1 ? QStringLiteral("数据点不足，无法显示趋势") : QString(),
                            carry, *deps_.timers, body),
                 1);
}

QWidget* BalanceHistoryScreen::buildDetailTab() {
  CoreService* core = deps_.core;
  // The detail rows are fetched page by page and apart from the trend, so a reading that the chart
  // left out can still be listed here.
  detail_ = std::make_unique<PagedListModel<BalanceSnapshot>>(
      *frame_,
      [core](const PageCursor& c, int limit, const StatsWindow& w) {
        return LogFacade(*core).listBalanceSnapshots(TraceContext::create(), LogQuery{c, limit, w.since, w.until});
      },
      [](const BalanceSnapshot& s) { return PageCursor{s.createdAt, s.id}; });
  PagedListModel<BalanceSnapshot>* model = detail_.get();
  return pagedTab<BalanceSnapshot>(
      "balance-detail-tab", {{"时间", 4}, {"厂商", 2}, {"余额", 2, true}}, model,
      [model](QPainter& p, const QRect& r, int row) {
        const BalanceSnapshot& s = model->items()[row];
        paintCells(p, r,
                   {{fullTime(s.createdAt), 4}, {logfig::providerLabel(s.provider), 2},
                    {q(s.displayAmount()), 2, true, theme::kTextPrimary, 13, 500}});
      },
      {}, {}, QStringLiteral("该时间段暂无记录"), *frame_, deps_);
}

// ---- RPC calls

RpcLogScreen::RpcLogScreen(LogScreenDeps deps, QWidget* parent)
    : LogScreenBase(std::move(deps), "rpc-log-screen", parent) {
  CoreService* core = deps_.core;
  // The sort is read at fetch time, as tapSort and the reset after a clear both change it and then
  // reload.
  stats_ = std::make_unique<StatsFetchedTab<std::vector<RpcFunctionCount>>>(*frame_, [core, this](const StatsWindow& w) {
    return LogFacade(*core).listRpcLogTop(TraceContext::create(), w.since, sort_, w.until);
  });
  StatsScaffoldSpec spec;
  spec.title = QStringLiteral("RPC 访问统计");
  spec.page = &NavPages::rpcStats;
  spec.detailTab = [this](StatsFrameState&) { return buildDetailTab(); };
  spec.confirmClear = deps_.confirmClear;
  // A plain pointer to the frame this screen owns; the scaffold that keeps the function must not
  // outlive it.
  StatsFrameState* frame = frame_.get();
  spec.clear = [core, frame](StatsRange range) {
    // Everything before the pressed range's start, computed now.
    return LogFacade(*core).clearRpcLogs(TraceContext::create(), statsWindow(range, frame->now()).first);
  };
  mountScaffold(std::move(spec), "rpc-stats-tab", *stats_, [this](QWidget* host) { renderStats(host); });
  // After a clear both tabs start afresh: the ranking by count again.
  connect(frame_.get(), &StatsFrameState::generationChanged, this, [this] {
    // The sort is reset before the reload, which reads it.
    sort_ = StatsSort{StatsSortKey::count, true};
    stats_->reload(true);
  });
  stats_->reload(true);
}

void RpcLogScreen::tapSort(StatsSortKey key) {
  // The order matters: the reload reads the new sort, and the signal then redraws the header
  // without waiting for the result.
  sort_ = logfig::tappedSort(sort_, key);
  stats_->reload(true);
  emit stats_->changed();
}

void RpcLogScreen::renderStats(QWidget* host) {
  QWidget* body = bodyUnlessFailed(host, *stats_);
  if (!body) return;
  QVBoxLayout* col = columnOf(body);
  // The rows start with their copy cell, 20 pixels.
  col->addWidget(
      rankHeader(body, {{"#", 1}, {"模块.函数", 5}}, 20, sort_, {2, 2}, [this](StatsSortKey k) { tapSort(k); }));
  if (!stats_->value()) return;
  rankRows<RpcFunctionCount>(col, body, *stats_->value(), QStringLiteral("rpc-stat-%1"),
                             [this](QHBoxLayout* r, QWidget* row, std::size_t i, const RpcFunctionCount& op) {
                               rpcStatRow(r, row, i, op);
                             });
}

// Fills one row from left to right: copy button, rank, name, count, duration. The closures hold
// the entry by value, because the list it comes from is replaced by the next load while the row
// may still exist.
void RpcLogScreen::rpcStatRow(QHBoxLayout* r, QWidget* row, std::size_t i, const RpcFunctionCount& op) {
  const int rank = static_cast<int>(i) + 1;
  StatsCopySpec copy;
  copy.text = logfig::rpcStatCopyText(op, rank, sort_, frame_->window());
  StatsFrameState* frame = frame_.get();
  // The sort is fixed with the rank when the row is built, so a copied rank is labelled with the
  // order it was counted in even if the sort has changed since. Range, window and time are read
  // from the frame when the JSON is made.
  const StatsSort sort = sort_;
  copy.json = [op, rank, sort, frame] { return Future<std::string>::done(logfig::rpcStatCopyJson(op, rank, sort, *frame)); };
  copy.clipboard = deps_.clipboard;
  copy.notice = deps_.notice;
  r->addWidget(statsCopyButton(*frame_, std::move(copy), row));
  r->addWidget(rankCell(i + 1, row), 1);
  auto* name = new QPushButton(buttonText(q(op.displayName())), row);
  name->setObjectName(QStringLiteral("rpc-open-%1").arg(i));
  name->setFlat(true);
  name->setCursor(Qt::PointingHandCursor);
  QFont f = theme::font(13);
  f.setUnderline(true);
  name->setFont(f);
  name->setStyleSheet(QStringLiteral("text-align: left; padding: 0;"));
  theme::setButtonKind(name, theme::ButtonKind::text);
  name->setMinimumWidth(10);
  // The name's own width is ignored and the stretch of 5 decides alone, so a long name cannot push
  // the number columns out of line with the header.
  name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  connect(name, &QPushButton::clicked, this, [this, op] {
    // Without a handler the click does nothing. The screen passes itself along with module and
    // method.
    if (deps_.openLatency) deps_.openLatency(this, op.module, op.method);
  });
  r->addWidget(name, 5);
  r->addWidget(textCell(QString::number(op.count), row, theme::TextRole::primary, true), 2);
  QLabel* dur = textCell(q(op.durationLabel()), row, theme::TextRole::primary, true);
  dur->setObjectName(QStringLiteral("rpc-duration-%1").arg(i));
  // The duration turns to the danger colour when slowDurationColorOf has a colour for it, the same
  // test that the detail rows use.
  if (slowDurationColorOf(op.avgDurationMs)) theme::setTextRole(dur, theme::TextRole::danger);
  r->addWidget(dur, 2);
}

QWidget* RpcLogScreen::buildDetailTab() {
  CoreService* core = deps_.core;
  detail_ = std::make_unique<PagedListModel<RpcLogEntry>>(
      *frame_,
      [core](const PageCursor& c, int limit, const StatsWindow& w) {
        return LogFacade(*core).listRpcLogs(TraceContext::create(), LogQuery{c, limit, w.since, w.until});
      },
      [](const RpcLogEntry& e) { return PageCursor{e.createdAt, e.id}; });
  PagedListModel<RpcLogEntry>* model = detail_.get();
  StatsFrameState* frame = frame_.get();
  return pagedTab<RpcLogEntry>(
      "rpc-detail-tab", {{"时间", 4}, {"模块.函数 · 耗时", 5, true}}, model,
      [model](QPainter& p, const QRect& r, int row) {
        const RpcLogEntry& e = model->items()[row];
        // The header's weights are 4 and 5, so the time gets 4/9 of the width: 160 of 360, leaving
        // 200 for name and duration. These rows have two lines at the right and are painted
        // directly instead of through paintCells.
        const int left = r.width() * 4 / 9;
        p.setFont(theme::font(13));
        p.setPen(QColor::fromRgb(theme::kTextPrimary));
        p.drawText(QRect(r.left(), r.top() + 2, left, 18), Qt::AlignLeft | Qt::AlignVCenter, fullTime(e.createdAt));
        const QRect right(r.left() + left, r.top() + 2, r.width() - left, 18);
        p.drawText(right, Qt::AlignRight | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(q(e.displayName()), Qt::ElideLeft, right.width()));
        p.setFont(theme::font(10));
        p.setPen(QColor::fromRgb(slowDurationColorOf(e.durationMs) ? theme::kDanger : theme::kTextTertiary));
        // The second line is the same box moved down 15 pixels.
        p.drawText(right.translated(0, 15), Qt::AlignRight | Qt::AlignVCenter, q(e.durationLabel()));
      },
      [model](int row) { return logfig::rpcEntryCopyText(model->items()[row]); },
      [core, model, frame](int row) {
        const std::string uuid = model->items()[row].uuid;
        Promise<std::string> out;
        // Range, window and time are taken at the moment of the copy, before the export is
        // requested, so a range changed while it runs does not alter what the copy says about
        // itself.
        const StatsRange range = frame->range();
        const CopyWindow window = copyWindowOf(frame->window());
        const std::int64_t copiedAt = frame->now().toMSecsSinceEpoch();
        LogFacade(*core).exportRpcLogEntry(uuid).then([out, range, window, copiedAt](const Result<std::string>& r) {
          if (!r) {
            out.reject(r.error());
            return;
          }
          try {
            // Building the JSON can throw. The exception is turned into a rejected future, so the
            // copy ends with an error instead of the exception leaving the callback and the future
            // staying open.
            out.resolve(buildEntryCopyJson(copiedAt, range, *r, "RPC 访问统计", logfig::kRpcLogPage, window));
          } catch (const std::exception& e) {
            out.reject(CoreError::parse(e.what()));
          }
        });
        return out.future();
      },
      QStringLiteral("该时间段暂无记录"), *frame_, deps_);
}

// ---- one operation's latency

RpcLatencyScreen::RpcLatencyScreen(LogScreenDeps deps, std::string module, std::string method, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), module_(std::move(module)), method_(std::move(method)) {
  setObjectName("rpc-latency-screen");
  frame_ = std::make_unique<StatsFrameState>(*deps_.timers, deps_.now, deps_.lifecycle);
  CoreService* core = deps_.core;
  stats_ = std::make_unique<StatsFetchedTab<RpcLatencySeries>>(*frame_, [this, core](const StatsWindow& w) {
    return LogFacade(*core).listRpcLatencySeries(TraceContext::create(), method_, module_, w.since, w.until);
  });
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* bar = new QWidget(this);
  bar->setFixedHeight(40);
  auto* row = new QHBoxLayout(bar);
  styleBarRow(row);
  row->setContentsMargins(theme::kSpaceS, 0, theme::kSpaceL, 0);
  row->addWidget(makeBackButton(bar));
  QLabel* title = plainLabel(q(module_ + "." + method_), bar);
  title->setObjectName("latency-title");
  title->setFont(theme::font(theme::kTitlePx, 700));
  // Lets a long name shrink, so the island and the rotate button stay on the bar.
  title->setMinimumWidth(10);
  if (core) {
    // Held 2 s, the title makes a task as every page title does.
    auto* hold = newTaskTitleOn(title, NavPages::moduleLatency, *deps_.timers, *core, bar);
    hold->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    row->addWidget(hold, 1);
  } else {
    row->addWidget(title, 1);
  }
  row->addWidget(new StatusIsland(frame_->island(), StatusIslandStyle::standard(), false, true, bar));
  row->addStretch();
  rotate_ = new QPushButton(QStringLiteral("⟳"), bar);
  rotate_->setObjectName("chart-rotate");
  rotate_->setFlat(true);
  rotate_->setToolTip(QStringLiteral("横屏查看"));
  connect(rotate_, &QPushButton::clicked, this, [this] { setLandscape(!landscape_); });
  row->addWidget(rotate_);
  col->addWidget(bar);
  auto* strip = new QWidget(this);
  strip->setFixedHeight(40);
  auto* srow = new QHBoxLayout(strip);
  srow->setContentsMargins(theme::kSpaceL, 0, theme::kSpaceL, 0);
  srow->addStretch();
  for (StatsRange r : kStatsRanges) {
    auto* b = new QPushButton(QString::fromUtf8(statsRangeLabel(r)), strip);
    b->setObjectName(QStringLiteral("stats-range-") + statsRangeKey(r));
    theme::setChip(b);
    connect(b, &QPushButton::clicked, this, [this, r] { frame_->setRange(r); });
    b->setProperty("selected", r == frame_->range());
    srow->addWidget(b);
    // Kept in the order of kStatsRanges, as the update below pairs chips and ranges by index.
    ranges_.push_back(b);
  }
  col->addWidget(strip);
  body_ = new QWidget(this);
  // freshBodyOf takes this layout for granted, so it is set before the first render.
  body_->setLayout(new QVBoxLayout);
  body_->layout()->setContentsMargins(0, 0, 0, 0);
  col->addWidget(body_, 1);
  connect(frame_.get(), &StatsFrameState::windowChanged, this, [this] {
    for (std::size_t i = 0; i < ranges_.size(); ++i) {
      ranges_[i]->setProperty("selected", kStatsRanges[i] == frame_->range());
      // A style sheet does not look at a changed property by itself; taking the style off and
      // putting it on again makes the selected chip change its look.
      ranges_[i]->style()->unpolish(ranges_[i]);
      ranges_[i]->style()->polish(ranges_[i]);
    }
  });
  connect(stats_.get(), &StatsTabBase::changed, this, &RpcLatencyScreen::render);
  // Shows an empty body before the first answer. The connection above is made before the reload,
  // so that no result is missed.
  render();
  stats_->reload(true);
}

RpcLatencyScreen::~RpcLatencyScreen() {
  // Done in the destructor's body, while the frame and the stats state still exist. QWidget's own
  // destructor would delete the children only after those members are gone.
  deleteChildWidgets(this);
}

TimeSeriesChart* RpcLatencyScreen::chart() const {
  return liveChart(this);
}

void RpcLatencyScreen::setLandscape(bool on) {
  // Remembered here, since render() builds each new chart from it. A turn made while no chart is
  // shown thus applies to the next one.
  landscape_ = on;
  rotate_->setToolTip(on ? QStringLiteral("竖屏查看") : QStringLiteral("横屏查看"));
  if (auto* turn = findChild<RotatableChart*>()) turn->setLandscape(on);
}

void RpcLatencyScreen::render() {
  // Only the point positions are used from this; the rotation comes from `landscape_`. It must be
  // read before the old body is retired.
  const ChartCarry carry = carryOf(body_);
  QWidget* body = bodyUnlessFailed(body_, *stats_);
  if (!body) return;
  QVBoxLayout* col = columnOf(body);
  if (!stats_->value()) return;
  const RpcLatencySeries series = *stats_->value();
  if (series.buckets.empty()) {
    col->addWidget(statsEmptyView(std::nullopt, {}, QStringLiteral("该时间段暂无记录"), body));
    return;
  }
  TimeSeriesSpec spec = logfig::latencyChartSpec(series, frame_->range(), frame_->window(), frame_->now());
  // Distinct from the case above: there were calls, but none of the buckets has a measured
  // duration, so the text says that instead of claiming there were no records.
  if (spec.points.empty()) {
    col->addWidget(statsEmptyView(std::nullopt, {}, QStringLiteral("该方法未测量耗时（异步调用）"), body));
    return;
  }
  if (spec.points.size() == 1) col->addWidget(chartNote(QStringLiteral("数据点不足，无法显示趋势"), body));
  // Copied before the spec is moved away. Tooltip indexes refer to these points and not to the
  // buckets, as unmeasured buckets have been dropped.
  const std::vector<ChartPoint> points = spec.points;
  auto* chart = new TimeSeriesChart(std::move(spec), [series, points](std::size_t i) -> std::optional<QString> {
    if (i >= points.size()) return std::nullopt;
    return logfig::latencyTooltip(series, points[i]);
  });
  carryOn(chart, carry, *deps_.timers);
  auto* turn = new RotatableChart(chart, landscape_, body);
  body->layout()->setContentsMargins(theme::kSpaceL, theme::kSpaceS, theme::kSpaceL, theme::kSpaceS);
  col->addWidget(turn, 1);
}

// ---- uploads

UploadStatsScreen::UploadStatsScreen(LogScreenDeps deps, QWidget* parent)
    : LogScreenBase(std::move(deps), "upload-stats-screen", parent) {
  CoreService* core = deps_.core;
  StatsFrameState* frame = frame_.get();
  stats_ = std::make_unique<StatsFetchedTab<CosUploadStats>>(*frame_, [core, frame](const StatsWindow& w) {
    // Hours for the one-day range, days for the others, chosen at each fetch. uploadPaddedPoints
    // recognises the hourly case by exactly 3,600,000 in the answer, so the two values belong
    // together.
    const std::int64_t bucket = frame->range() == StatsRange::today ? 3600000 : 86400000;
    return LogFacade(*core).getCosUploadStats(bucket, w.since, w.until);
  });
  StatsScaffoldSpec spec;
  spec.title = QStringLiteral("上传COS统计");
  spec.page = &NavPages::cosUploadStats;
  spec.detailTab = [this](StatsFrameState&) { return buildDetailTab(); };
  mountScaffold(std::move(spec), "upload-stats-tab", *stats_, [this](QWidget* host) { renderStats(host); });
  stats_->reload(true);
}

TimeSeriesChart* UploadStatsScreen::chart() const {
  return liveChart(this);
}

void UploadStatsScreen::renderStats(QWidget* host) {
  const ChartCarry carry = carryOf(host);
  QWidget* body = bodyUnlessFailed(host, *stats_);
  if (!body) return;
  QVBoxLayout* col = columnOf(body);
  if (!stats_->value()) return;
  // Padding happens at render time with the present hour, so a later render of the same counts can
  // have more points.
  const logfig::UploadPoints points = logfig::uploadPaddedPoints(*stats_->value(), frame_->range(), frame_->now());
  // The padded list usually has points even without uploads, so the values are tested and not the
  // size. An empty list counts as none too.
  const bool none = std::all_of(points.points.begin(), points.points.end(), [](const ChartPoint& p) { return p.value == 0; });
  if (none) {
    auto* empty = new QLabel(QStringLiteral("该时间段暂无上传记录"), body);
    empty->setObjectName("upload-chart-empty");
    empty->setAlignment(Qt::AlignCenter);
    theme::setTextRole(empty, theme::TextRole::tertiary);
    col->addWidget(empty, 1);
    return;
  }
  // The bucket size decides the tooltip's time format, as it does for the axis: hour and minute
  // for hourly points, the day otherwise.
  const bool hourly = points.hourly;
  auto* chart = new TimeSeriesChart(logfig::uploadChartSpec(points, frame_->range(), frame_->window(), frame_->now()),
                                    [points, hourly](std::size_t i) -> std::optional<QString> {
                                      if (i >= points.points.size()) return std::nullopt;
                                      const ChartPoint& p = points.points[i];
                                      const QDateTime t = appDateTimeOfMs(p.ms);
                                      const QString when = hourly ? q(formatHourMinute(t))
                                                                  : QString::fromStdString(formatAxisDay(t.date()));
                                      return when + QStringLiteral("  ") + QString::number(std::llround(p.value)) +
                                             QStringLiteral(" 次");
                                    });
  col->addWidget(chartShell(chart, {}, carry, *deps_.timers, body), 1);
}

QWidget* UploadStatsScreen::buildDetailTab() {
  LogScreenDeps& d = deps_;
  CoreService* core = d.core;
  detail_ = std::make_unique<PagedListModel<CosUploadLog>>(
      *frame_,
      [core](const PageCursor& c, int limit, const StatsWindow& w) {
        return LogFacade(*core).listCosUploadLogs(LogQuery{c, limit, w.since, w.until});
      },
      [](const CosUploadLog& l) { return PageCursor{l.createdAt, l.id}; });
  PagedListModel<CosUploadLog>* model = detail_.get();
  StatsFrameState* frame = frame_.get();
  return pagedTab<CosUploadLog>(
      "upload-detail-tab", {{"时间", 5}, {"大小", 3, true}, {"耗时", 3, true}, {"状态", 2, true}}, model,
      [model](QPainter& p, const QRect& r, int row) {
        const CosUploadLog& l = model->items()[row];
        const icons::Icon icon = l.source == "share"   ? icons::Icon::share
                                 : l.source == "debug" ? icons::Icon::bugReport
                                 : l.source == "image" ? icons::Icon::image
                                                       : icons::Icon::cloudUpload;
        // The weights 5, 3, 3, 2 repeat the header's. The source has no column of its own and
        // shows only as the icon before the time, with a general upload icon for unknown sources.
        paintCells(p, r,
                   {{q(formatShortDateTime(appDateTimeOfMs(l.createdAt))), 5, false, theme::kTextTertiary, 13, 400,
                     true, icon},
                    {q(l.sizeLabel()), 3, true},
                    {q(l.durationLabel()), 3, true},
                    {logfig::uploadStatusLabel(l.status), 2, true, l.isSuccess() ? 0xFF388E3C : theme::kDanger, 13, 500}});
      },
      [model](int row) { return logfig::uploadCopyText(model->items()[row]); },
      [model, frame](int row) {
        // The row already holds everything that is exported, so the future is finished at once,
        // unlike the RPC rows, whose export has to be fetched.
        return Future<std::string>::done(logfig::uploadCopyJson(model->items()[row], *frame));
      },
      QStringLiteral("该时间段暂无上传记录"), *frame_, d);
}

}  // namespace vostrel::app
