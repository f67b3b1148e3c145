/*
 * Shows the navigation log as two tabs over one time frame: a visit chart with a ranking below it,
 * and a paged list of single events. The frame holds the range and window; the statistics fetch
 * and the paged model are both built on it and query the log through LogFacade. A change in the
 * statistics rebuilds the first tab's content from scratch, while the list paints its rows
 * straight from its model. Widgets here keep raw pointers and references to the frame and models
 * that the screen owns, so the widgets have to go first at teardown.
 */
#include "app/screens/stats/nav_log_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/core_bridge/log_facade.h"
#include "app/screens/stats/stats_widgets.h"
#include "app/support/chart_axis.h"
#include "app/support/json_dates.h"
#include "app/ui/child_widgets.h"
#include "app/ui/plain_label.h"
#include "app/support/time_format.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"

namespace vostrel::app {

namespace {

constexpr int kChartHeight = 160;
constexpr QRgb kVisitLine = theme::kPrimary;

QLabel* cell(const QString& text, QWidget* parent, theme::TextRole role = theme::TextRole::primary,
             Qt::Alignment align = Qt::AlignLeft) {
  QLabel* l = plainLabel(text, parent);
  l->setAlignment(align | Qt::AlignVCenter);
  // An explicit minimum replaces the one a label derives from its text, so a long page name can't
  // widen its column and push the row out of line with the header.
  l->setMinimumWidth(10);
  theme::setTextRole(l, role);
  return l;
}

}  // namespace

NavVisitChart::NavVisitChart(std::vector<navlog::Point> points, QWidget* parent)
    : QWidget(parent), points_(std::move(points)) {
  setObjectName("nav-visit-chart");
  setFixedHeight(kChartHeight);
}

// True for no points at all as well as for all zeros. paintEvent relies on this: past its early
// return, points_.front() and points_.back() are valid.
bool NavVisitChart::empty() const {
  return std::all_of(points_.begin(), points_.end(), [](const navlog::Point& p) { return p.y == 0; });
}

void NavVisitChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (empty()) {
    p.setPen(QColor::fromRgb(theme::kTextTertiary));
    p.setFont(theme::font(theme::kBodyPx));
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("该时间段暂无访问记录"));
    return;
  }
  std::vector<double> ys;
  for (const auto& pt : points_) ys.push_back(static_cast<double>(pt.y));
  const AxisRange yr = computeYRange(ys);
  const double span = yr.max - yr.min;
  // Counts are whole numbers, so the step is too. A range of 0 to 10 gives ceil(2.5) = 3 and lines
  // at 0, 3, 6 and 9; a span of 4 or less steps by 1.
  const double interval = span <= 4 ? 1 : std::ceil(span / 4);
  std::int64_t x0 = points_.front().x, x1 = points_.back().x;
  // A single day has no width, so the axis is widened by 12 hours on both sides, which puts the
  // point in the middle of the plot.
  if (points_.size() == 1) {
    x0 -= 12 * 3600000LL;
    x1 += 12 * 3600000LL;
  }
  const QRectF plot = QRectF(rect()).adjusted(32, 8, -28, -20);
  // Both scales guard their divisor, so equal ends don't divide by zero. Screen y grows downwards,
  // hence the subtraction from the bottom in yAt.
  auto xAt = [&](std::int64_t x) { return plot.left() + plot.width() * double(x - x0) / double(std::max<std::int64_t>(1, x1 - x0)); };
  auto yAt = [&](double y) { return plot.bottom() - plot.height() * (y - yr.min) / (span > 0 ? span : 1); };
  // The area stands on the zero line; the padding below it stays clear.
  const double base = yAt(std::clamp(0.0, yr.min, yr.max));
  p.setFont(theme::font(10));
  // Starts at the first multiple of the step at or above the minimum: a minimum of 3 with a step
  // of 2 starts at 4.
  for (double v = std::ceil(yr.min / interval) * interval; v <= yr.max; v += interval) {
    p.setPen(QPen(QColor::fromRgb(theme::kOutlineVariant), 1));
    p.drawLine(QPointF(plot.left(), yAt(v)), QPointF(plot.right(), yAt(v)));
    p.setPen(QColor::fromRgb(theme::kTextTertiary));
    p.drawText(QRectF(0, yAt(v) - 8, plot.left() - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(static_cast<long long>(std::llround(v))));
  }
  // Uses the span of the points themselves, not the widened x0 to x1, so a single day gets one
  // label under its point. The loop ends only if the step is positive.
  const std::int64_t tick = pickTickIntervalMs(std::max<std::int64_t>(1, points_.back().x - points_.front().x));
  for (std::int64_t x = points_.front().x; x <= points_.back().x; x += tick) {
    const QDate d = appDateTimeOfMs(x).date();
    p.drawText(QRectF(xAt(x) - 24, plot.bottom() + 2, 48, 16), Qt::AlignCenter,
               QString::fromStdString(formatAxisDay(d)));
  }
  // A polyline, not a path: a path's stroker is slow on thousands of dense segments.
  QPolygonF line;
  line.reserve(static_cast<qsizetype>(points_.size()) + 2);
  for (const auto& pt : points_) line << QPointF(xAt(pt.x), yAt(static_cast<double>(pt.y)));
  // More points than pixels: without smoothing it looks the same and draws far faster, and the
  // area is one polygon through the top of each pixel column (a polygon of thousands of edges
  // fills slowly, and a fill per column wakes the painter's threads every time).
  const bool dense = static_cast<double>(points_.size()) > plot.width();
  // A chart 360 px wide leaves 300 px for the plot after the side margins of 32 and 28, so 365
  // daily points are dense and 90 are not.
  p.setRenderHint(QPainter::Antialiasing, !dense);
  QColor fill = QColor::fromRgb(kVisitLine);
  fill.setAlphaF(0.08);
  if (dense) {
    // One entry per pixel column, plus one for a point exactly on the right edge: a width of 300
    // needs indices 0 to 300. Columns start at the base line, and the smaller y is the higher one
    // on screen, so min keeps each column's peak.
    std::vector<double> tops(static_cast<std::size_t>(plot.width()) + 1, base);
    for (const QPointF& at : line) {
      // The clamp keeps rounding in xAt from giving an index outside tops.
      const auto col = static_cast<std::size_t>(std::clamp(at.x() - plot.left(), 0.0, plot.width()));
      tops[col] = std::min(tops[col], at.y());
    }
    QPolygonF area;
    area.reserve(static_cast<qsizetype>(tops.size()) + 2);
    for (std::size_t c = 0; c < tops.size(); ++c) area << QPointF(plot.left() + static_cast<double>(c), tops[c]);
    area << QPointF(plot.left() + static_cast<double>(tops.size() - 1), base) << QPointF(plot.left(), base);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPolygon(area);
  } else {
    // The line is closed through the base under its last point and then its first; that order
    // keeps the outline from crossing itself.
    QPolygonF area = line;
    area << QPointF(xAt(points_.back().x), base) << QPointF(xAt(points_.front().x), base);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPolygon(area);
  }
  p.setBrush(Qt::NoBrush);
  // Width 0 is a cosmetic pen, one pixel wide, which spares the dense line the cost of stroking
  // wide joins and caps.
  p.setPen(dense ? QPen(QColor::fromRgb(kVisitLine), 0)
                 : QPen(QColor::fromRgb(kVisitLine), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(line);
  p.setRenderHint(QPainter::Antialiasing);
  // A polyline of one point draws nothing, so a dot marks the day.
  if (points_.size() == 1) {
    p.setBrush(QColor::fromRgb(kVisitLine));
    p.drawEllipse(QPointF(xAt(points_[0].x), yAt(static_cast<double>(points_[0].y))), 3.5, 3.5);
  }
}

// The order matters: stats_ is built on *frame_, and the tab builders handed to the scaffold use
// both. deps.timers must not be null as it is dereferenced here, and deps.core must outlive the
// fetches, which dereference it.
NavLogScreen::NavLogScreen(NavLogScreenDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName("nav-log-screen");
  if (!deps_.notice) {
    // The sink is copied into the copy buttons and the list, so it may be called after the screen
    // is gone. The QPointer then reads null and the notice is dropped.
    QPointer<NavLogScreen> self(this);
    deps_.notice = [self](const QString& text, bool error) {
      if (!self) return;
      SnackBarOptions o;
      o.durationMs = 1000;
      if (error) {
        showErrorSnackBar(self, text, o);
      } else {
        showSuccessSnackBar(self, text, o);
      }
    };
  }
  frame_ = std::make_unique<StatsFrameState>(*deps_.timers, deps_.now, deps_.lifecycle);
  CoreService* core = deps_.core;
  stats_ = std::make_unique<StatsFetchedTab<NavLogStats>>(*frame_, [core](const StatsWindow& w) {
    return LogFacade(*core).getNavLogStats(w.since, w.until);
  });
  StatsScaffoldSpec spec;
  spec.title = QStringLiteral("操作记录");
  spec.page = &NavPages::operationLog;
  spec.core = deps_.core;
  spec.statsTab = [this](StatsFrameState&) { return buildStatsTab(); };
  spec.detailTab = [this](StatsFrameState&) { return buildDetailTab(); };
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  scaffold_ = new StatsScaffold(*frame_, std::move(spec), this);
  col->addWidget(scaffold_);
  stats_->reload(true);
}

// Child widgets refer to frame_, stats_ and detail_. Left to ~QWidget they would be destroyed
// after those members, so they are deleted here while the members still exist.
NavLogScreen::~NavLogScreen() {
  deleteChildWidgets(this);
}

QWidget* NavLogScreen::buildStatsTab() {
  auto* host = new QWidget;
  host->setObjectName("nav-stats-tab");
  new QVBoxLayout(host);
  host->layout()->setContentsMargins(0, 0, 0, 0);
  // With host as the context object, the connection ends when host is destroyed, so the captured
  // pointer isn't used after that.
  connect(stats_.get(), &StatsTabBase::changed, host, [this, host] { renderStats(host); });
  // Draws the present state at once; a result that arrived before the tab was built would
  // otherwise wait for the next change.
  renderStats(host);
  return host;
}

void NavLogScreen::renderStats(QWidget* host) {
  QLayout* lay = host->layout();
  // takeAt hands over the layout item but not its widget, so the two are freed separately. The
  // widget goes by deleteLater because the retry callback runs from inside the old body, and a
  // reload that signals at once would delete it under its own handler.
  while (QLayoutItem* item = lay->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  auto* body = new QWidget(host);
  lay->addWidget(body);
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, theme::kSpaceS, 0, 0);
  const auto& value = stats_->value();
  // An error takes precedence over a value still held. With neither, the body stays blank until
  // the next change.
  if (stats_->error()) {
    col->addWidget(statsEmptyView(stats_->error(), [this] { stats_->reload(true); }, {}, body));
    return;
  }
  if (!value) return;
  col->addWidget(new NavVisitChart(navlog::paddedPoints(value->daily, frame_->range(), frame_->now()), body));
  col->addSpacing(theme::kSpaceS);
  auto* header = new QWidget(body);
  auto* hrow = new QHBoxLayout(header);
  hrow->setContentsMargins(theme::kSpaceL, 0, theme::kSpaceL, 0);
  hrow->addSpacing(20);
  // The weights 1, 4, 3, 2 are repeated as the stretch of the row cells below; change both
  // together or the columns drift apart. Weight 2 also picks out the count column for right
  // alignment.
  const std::pair<const char*, int> kHeads[] = {{"#", 1}, {"页面", 4}, {"操作", 3}, {"次数", 2}};
  for (const auto& [label, weight] : kHeads) {
    auto* l = new QLabel(QString::fromUtf8(label), header);
    l->setFont(theme::font(theme::Type::caption));
    theme::setTextRole(l, theme::TextRole::tertiary);
    if (weight == 2) l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    hrow->addWidget(l, weight);
  }
  col->addWidget(header);
  if (value->top.empty()) {
    col->addWidget(statsEmptyView(std::nullopt, {}, QStringLiteral("该时间段暂无记录"), body), 1);
    return;
  }
  auto* scroll = new QScrollArea(body);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* list = new QWidget;
  auto* lcol = new QVBoxLayout(list);
  lcol->setContentsMargins(0, 0, 0, 0);
  lcol->setSpacing(0);
  for (std::size_t i = 0; i < value->top.size(); ++i) {
    // A copy, because the JSON callback runs on a later click, when the fetched value may have
    // been replaced.
    const NavLogStat stat = value->top[i];
    const int rank = static_cast<int>(i) + 1;
    auto* row = new QWidget(list);
    row->setObjectName(QStringLiteral("nav-stat-%1").arg(i));
    if (i % 2 == 1) {
      row->setAutoFillBackground(true);
      QPalette pal = row->palette();
      pal.setColor(QPalette::Window, QColor::fromRgb(theme::kSurfaceVariant));
      row->setPalette(pal);
    }
    auto* r = new QHBoxLayout(row);
    r->setContentsMargins(theme::kSpaceL, theme::kSpaceS, theme::kSpaceL, theme::kSpaceS);
    StatsCopySpec copy;
    // The text is fixed here with the window at render time, while the JSON is built on request
    // and reads the frame's clock, range and window then.
    copy.text = navlog::statCopyText(stat, rank, frame_->window());
    StatsFrameState* frame = frame_.get();
    copy.json = [stat, rank, frame] { return Future<std::string>::done(navlog::statCopyJson(stat, rank, *frame)); };
    copy.clipboard = deps_.clipboard;
    copy.notice = deps_.notice;
    r->addWidget(statsCopyButton(*frame_, std::move(copy), row));
    r->addWidget(cell(QString::number(rank), row, theme::TextRole::tertiary), 1);
    r->addWidget(cell(navlog::statPageLabel(stat), row), 4);
    r->addWidget(cell(navlog::statActionLabel(stat), row, theme::TextRole::secondary), 3);
    r->addWidget(cell(QString::number(stat.count), row, theme::TextRole::primary, Qt::AlignRight), 2);
    lcol->addWidget(row);
  }
  // Takes up the spare height, so a short ranking stays at the top with its rows unstretched.
  lcol->addStretch();
  scroll->setWidget(list);
  col->addWidget(scroll, 1);
}

QWidget* NavLogScreen::buildDetailTab() {
  CoreService* core = deps_.core;
  // Build this tab once per screen: a second call would free the model that the first tab's
  // callbacks still point to. The page cursor pairs the creation time with the id, which tells
  // apart events of the same millisecond.
  detail_ = std::make_unique<PagedListModel<NavLogEntry>>(
      *frame_,
      [core](const PageCursor& cursor, int limit, const StatsWindow& w) {
        return LogFacade(*core).getRecentNavLogs(LogQuery{cursor, limit, w.since, w.until});
      },
      [](const NavLogEntry& e) { return PageCursor{e.createdAt, e.id}; });
  auto* host = new QWidget;
  host->setObjectName("nav-detail-tab");
  auto* col = new QVBoxLayout(host);
  col->setContentsMargins(0, theme::kSpaceS, 0, 0);
  auto* header = new QWidget(host);
  auto* hrow = new QHBoxLayout(header);
  // The two kSpaceL terms cancel, so the heads start kCopyCell from the left. Their weights 6, 3,
  // 3 match the twelfths the row painter uses.
  hrow->setContentsMargins(theme::kSpaceL + PagedListView::kCopyCell - theme::kSpaceL, 0, theme::kSpaceL, 0);
  const std::pair<const char*, int> kHeads[] = {{"时间", 6}, {"页面", 3}, {"操作", 3}};
  for (const auto& [label, weight] : kHeads) {
    auto* l = new QLabel(QString::fromUtf8(label), header);
    l->setFont(theme::font(theme::Type::caption));
    theme::setTextRole(l, theme::TextRole::tertiary);
    hrow->addWidget(l, weight);
  }
  col->addWidget(header);
  PagedListModel<NavLogEntry>* model = detail_.get();
  QWidget* empty = pagedEmptyText(QStringLiteral("该时间段暂无记录"), QStringLiteral("nav-detail-empty"), host);
  auto* list = new PagedListView(
      *model,
      [model](QPainter& p, const QRect& r, int row) {
        const NavLogEntry& e = model->items()[row];
        const int w = r.width();
        p.setPen(QColor::fromRgb(theme::kTextTertiary));
        p.setFont(theme::monoFont(11));
        // The last column takes what integer division leaves over: a width of 365 splits into 182,
        // 91 and 92.
        QRect a(r.left(), r.top(), w * 6 / 12, r.height());
        p.drawText(a, Qt::AlignVCenter | Qt::AlignLeft,
                   QString::fromStdString(formatFullDateTime(appDateTimeOfMs(e.createdAt))));
        // Has to precede the elided labels, since p.fontMetrics() measures with the painter's
        // current font.
        p.setFont(theme::font(theme::Type::caption));
        p.setPen(QColor::fromRgb(theme::kTextPrimary));
        QRect b(a.right(), r.top(), w * 3 / 12, r.height());
        p.drawText(b, Qt::AlignVCenter | Qt::AlignLeft, p.fontMetrics().elidedText(navlog::entryPageLabel(e), Qt::ElideRight, b.width()));
        p.setPen(QColor::fromRgb(theme::kTextSecondary));
        QRect c(b.right(), r.top(), w - a.width() - b.width(), r.height());
        p.drawText(c, Qt::AlignVCenter | Qt::AlignLeft, p.fontMetrics().elidedText(navlog::entryActionLabel(e), Qt::ElideRight, c.width()));
      },
      [model](int row) { return navlog::entryCopyText(model->items()[row]); }, deps_.clipboard, deps_.notice, host);
  col->addWidget(list, 1);
  col->addWidget(empty, 1);
  auto sync = [model, list, empty] {
    // The empty text needs a finished load with no rows and no error. While loading or after a
    // failure the list stays visible instead.
    const bool none = model->loaded() && model->itemCount() == 0 && !model->error();
    empty->setVisible(none);
    list->setVisible(!none);
  };
  connect(model, &PagedListModelBase::stateChanged, host, sync);
  sync();
  // Started after sync is connected, so the first state change already switches between list and
  // empty text.
  model->start();
  return host;
}

}  // namespace vostrel::app
