/*
 * Turns a chart spec into pixel geometry, paints it and lets the user inspect single points.
 * layoutTimeSeries() computes the plot, grid, labels and point places, then hands the places to
 * traceSeries(), which derives runs, dots, fills and gap connectors from them. The widget stores
 * no geometry: painting and pointer handling lay the spec out again at the current size. During a
 * change shownGeometry() moves the places part of the way and traces them again, so
 * paintTimeSeries() draws a moving and a settled chart alike. The focused index ties mouse, keys
 * and tooltip together.
 */
#include "app/screens/stats/time_series_chart.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/ui/theme.h"
#include "app/widgets/review_setup_guide.h"

namespace vostrel::app {

namespace {

constexpr double kTop = 8;
constexpr double kRight = 12;
constexpr double kXLabelWidth = 56;
constexpr double kLabelHeight = 16;
// Also widens the clip in paintTimeSeries(), so that a dot centred on the plot's edge is not cut
// in half.
constexpr double kDotRadius = 3.5;

}  // namespace

TimeSeriesGeometry layoutTimeSeries(const TimeSeriesSpec& spec, const QSizeF& size) {
  TimeSeriesGeometry g;
  // At least 1 px each way, however small the widget gets: shownShares() divides by the plot's
  // width and height.
  g.plot = QRectF(spec.leftReserve, kTop, std::max(1.0, size.width() - spec.leftReserve - kRight),
                  std::max(1.0, size.height() - kTop - spec.bottomReserve));
  const QRectF plot = g.plot;
  // An empty or reversed range counts as 1, so a chart whose points share one time still maps
  // without dividing by zero.
  const double xSpan = static_cast<double>(std::max<std::int64_t>(1, spec.xMax - spec.xMin));
  const double ySpan = spec.yMax - spec.yMin > 0 ? spec.yMax - spec.yMin : 1;
  auto xAt = [&](std::int64_t ms) { return plot.left() + plot.width() * static_cast<double>(ms - spec.xMin) / xSpan; };
  // Values grow upwards and pixels downwards, hence the distance is taken off the bottom.
  auto yAt = [&](double v) { return plot.bottom() - plot.height() * (v - spec.yMin) / ySpan; };

  if (spec.yStep > 0) {
    const double eps = spec.yStep * 1e-6;
    // Lines stand on whole steps, whatever the padded bounds are.
    const double first = std::ceil(spec.yMin / spec.yStep - 1e-6) * spec.yStep;
    // The small slack keeps a line that rounding pushed just past a bound. For yMin -0.5, yMax
    // 10.2 and yStep 5, first is 0 and steps is floor(2.04) = 2, giving lines at 0, 5 and 10.
    const int steps = static_cast<int>(std::floor((spec.yMax - first) / spec.yStep + 1e-6));
    // The cap bounds the work at 1001 lines when the step is tiny against the range.
    for (int i = 0; i <= steps && i <= 1000; ++i) {
      const double v = first + spec.yStep * i;
      g.gridY.push_back(yAt(v));
      // Compared with a tolerance because v is the product of a rounded multiplication. The grid
      // line stays even when its label is left out.
      const bool atBound = std::abs(v - spec.yMin) < eps || std::abs(v - spec.yMax) < eps;
      if (!spec.yEndLabels && atBound) continue;
      if (!spec.yLabel) continue;
      g.labels.push_back({spec.yLabel(v), QRectF(0, yAt(v) - kLabelHeight / 2, spec.leftReserve - 6, kLabelHeight),
                          spec.yKey});
    }
  }
  // Keeps a label's 56 px box inside the widget: at width 400 the centre stays between 28 and 372,
  // even if the tick itself lies at 390.
  auto xLabelAt = [&](std::int64_t ms) {
    const double cx = std::clamp(xAt(ms), kXLabelWidth / 2, size.width() - kXLabelWidth / 2);
    const QRectF box(cx - kXLabelWidth / 2, plot.bottom() + 4, kXLabelWidth, kLabelHeight);
    // A label pushed in from the edge would overlap its neighbour: the neighbour goes.
    if (!g.labels.empty() && g.labels.back().key == spec.xKey && g.labels.back().rect.right() > box.left() + 4) {
      // The end of the axis wins over the tick before it; any other label that would collide is
      // dropped itself.
      if (ms != spec.xMax) return;
      g.labels.pop_back();
    }
    g.labels.push_back({spec.xLabel(ms), box, spec.xKey});
  };
  if (spec.xLabel && spec.xTick > 0) {
    // Remembers the last tick, so that the end label is not added twice when a tick already falls
    // on xMax.
    std::int64_t last = spec.xMin;
    for (std::int64_t t = spec.xMin; t <= spec.xMax; t += spec.xTick) {
      xLabelAt(t);
      last = t;
    }
    if (spec.xEndLabels && last != spec.xMax) xLabelAt(spec.xMax);
  }

  g.at.reserve(spec.points.size());
  for (const ChartPoint& p : spec.points) g.at.emplace_back(xAt(p.ms), yAt(p.value));
  traceSeries(spec, g);
  return g;
}

// Rebuilds everything that depends on `g.at` and leaves plot, grid and labels alone. It clears its
// outputs first because shownGeometry() calls it a second time on a geometry that is already
// traced.
void traceSeries(const TimeSeriesSpec& spec, TimeSeriesGeometry& g) {
  g.lines.clear();
  g.connectors.clear();
  g.dots.clear();
  g.fills.clear();
  g.gapEnds.clear();
  const auto& pts = spec.points;
  // The area stands on the zero line when the axis reaches below it, else on the plot's bottom.
  const double ySpan = spec.yMax - spec.yMin > 0 ? spec.yMax - spec.yMin : 1;
  // With yMin -5 and yMax 15 the zero line lies 5/20 up, so a 200 px plot fills down to 50 px
  // above its bottom. With yMin 10, zero is clamped to 10 and the fill reaches the bottom.
  const double floor =
      g.plot.bottom() - g.plot.height() * (std::clamp(0.0, spec.yMin, std::max(spec.yMin, spec.yMax)) - spec.yMin) / ySpan;
  QPolygonF run;
  auto closeRun = [&] {
    if (run.isEmpty()) return;
    // A polyline of one point would draw nothing, so a lone point shows as a dot.
    if (run.size() == 1) g.dots.push_back(run.front());
    g.lines.push_back(run);
    if (spec.fill && run.size() > 1) {
      QPolygonF area = run;
      // Down to the base under the last point and back under the first; drawPolygon() closes the
      // remaining side.
      area << QPointF(run.back().x(), floor) << QPointF(run.front().x(), floor);
      g.fills.push_back(area);
    }
    run.clear();
  };
  for (std::size_t i = 0; i < pts.size() && i < g.at.size(); ++i) {
    run << g.at[i];
    // With gapMs 60000 and points at 0, 30000 and 120000, the second step of 90000 breaks the
    // line: the first two form a run, the third becomes a dot, and gapEnds holds 1 and 2. A step
    // of exactly gapMs does not break.
    const bool breaks = i + 1 < pts.size() && spec.gapMs > 0 && pts[i + 1].ms - pts[i].ms > spec.gapMs;
    if (breaks) {
      closeRun();
      g.gapEnds.insert(i);
      g.gapEnds.insert(i + 1);
      if (spec.dashedGaps) g.connectors.emplace_back(g.at[i], g.at[i + 1]);
    }
  }
  closeRun();
  if (spec.dotsEverywhere) g.dots = g.at;
}

// Compares x alone, so the pointer's height does not matter. A distance equal to `reach` still
// counts, and of two equally near points the later one wins.
std::optional<std::size_t> nearestPoint(const TimeSeriesGeometry& g, double x, double reach) {
  std::optional<std::size_t> best;
  double bestDx = reach;
  for (std::size_t i = 0; i < g.at.size(); ++i) {
    const double dx = std::abs(g.at[i].x() - x);
    if (dx <= bestDx) {
      bestDx = dx;
      best = i;
    }
  }
  return best;
}

void paintTimeSeries(QPainter& p, const TimeSeriesSpec& spec, const TimeSeriesGeometry& g) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setFont(theme::font(11));
  for (const TimeSeriesLabel& l : g.labels) {
    p.setPen(QColor::fromRgb(theme::kTextTertiary));
    p.drawText(l.rect, (l.key == spec.yKey ? Qt::AlignRight : Qt::AlignHCenter) | Qt::AlignVCenter, l.text);
  }
  // Set after the labels, which lie outside the plot and would be clipped away.
  p.setClipRect(g.plot.adjusted(-kDotRadius - 1, -kDotRadius - 1, kDotRadius + 1, kDotRadius + 1));
  p.setPen(QPen(QColor::fromRgb(theme::kOutlineVariant), 1));
  for (double y : g.gridY) p.drawLine(QPointF(g.plot.left(), y), QPointF(g.plot.right(), y));
  const QColor line = QColor::fromRgb(theme::kPrimary);
  QColor tint = line;
  tint.setAlphaF(0.08);
  // More points than pixels: without smoothing it looks the same and draws far faster.
  const bool dense = static_cast<double>(g.at.size()) > g.plot.width();
  p.setPen(Qt::NoPen);
  p.setBrush(tint);
  p.setRenderHint(QPainter::Antialiasing, !dense);
  for (const QPolygonF& area : g.fills) p.drawPolygon(area);
  p.setBrush(Qt::NoBrush);
  // Width 0 is Qt's cosmetic pen, one pixel wide at any scale, which spares the joins and caps of
  // the 2 px stroke.
  p.setPen(dense ? QPen(line, 0) : QPen(line, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  for (const QPolygonF& run : g.lines) {
    if (run.size() > 1) p.drawPolyline(run);
  }
  p.setRenderHint(QPainter::Antialiasing);
  QColor faint = line;
  faint.setAlphaF(0.55);
  QPen dash(faint, 1);
  // Dash lengths count in pen widths; at width 1 they are 4 px on and 4 px off.
  dash.setDashPattern({4, 4});
  p.setPen(dash);
  for (const QLineF& c : g.connectors) p.drawLine(c);
  p.setPen(Qt::NoPen);
  p.setBrush(line);
  for (const QPointF& d : g.dots) p.drawEllipse(d, kDotRadius, kDotRadius);
  p.restore();
}

TimeSeriesChart::TimeSeriesChart(TimeSeriesSpec spec, Tooltip tooltip, QWidget* parent)
    : QWidget(parent), spec_(std::move(spec)), tooltip_(std::move(tooltip)) {
  setObjectName("time-series-chart");
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumHeight(160);
}

TimeSeriesGeometry TimeSeriesChart::shownGeometry() const {
  TimeSeriesGeometry g = geometryNow();
  const double progress = changeProgress();
  if (progress >= 1) return g;
  const QRectF& plot = g.plot;
  for (std::size_t i = 0; i < g.at.size(); ++i) {
    const QPointF to = g.at[i];
    QPointF from(to.x(), plot.bottom());
    if (!from_.empty()) {
      // Old places are stored as shares of the plot, so they fit this widget whatever size the
      // replaced chart had. Indices past the old series start from its last point.
      const QPointF f = from_[std::min(i, from_.size() - 1)];
      from = QPointF(plot.left() + f.x() * plot.width(), plot.top() + f.y() * plot.height());
    }
    g.at[i] = from + (to - from) * progress;
  }
  // The layout traced the settled places; without a second trace lines and fills would stand at
  // their end while the points still move.
  traceSeries(spec_, g);
  return g;
}

std::vector<QPointF> TimeSeriesChart::shownShares() const {
  const TimeSeriesGeometry g = shownGeometry();
  std::vector<QPointF> out;
  out.reserve(g.at.size());
  for (const QPointF& p : g.at) {
    out.emplace_back((p.x() - g.plot.left()) / g.plot.width(), (p.y() - g.plot.top()) / g.plot.height());
  }
  return out;
}

// After 75 of the 150 ms this is 0.5. The clamp holds it at 1 when a frame comes late.
double TimeSeriesChart::changeProgress() const {
  if (!ticker_ || !timers_) return 1;
  return std::clamp(static_cast<double>(timers_->nowMs() - startedMs_) / kChangeMs, 0.0, 1.0);
}

// With motion off nothing is stored, so changeProgress() stays 1 and the chart appears settled.
// `timers` is kept by address and must outlive the change.
void TimeSeriesChart::animateFrom(std::vector<QPointF> shares, Timers& timers) {
  if (!MotionPreference::animationsAllowed()) return;
  from_ = std::move(shares);
  timers_ = &timers;
  startedMs_ = timers.nowMs();
  ticker_ = timers.start(kFrameMs, [this] { tick(); });
}

void TimeSeriesChart::tick() {
  update();
  // A turned chart is drawn by its parent.
  if (parentWidget()) parentWidget()->update();
  // The delay is the smaller of a frame and the time left: with 6 ms to go the next tick comes
  // after 6, not 16.
  const std::int64_t left = startedMs_ + kChangeMs - timers_->nowMs();
  if (left <= 0) {
    ticker_.reset();
    from_.clear();
    return;
  }
  // The last frame falls on the end itself.
  ticker_ = timers_->start(std::min<std::int64_t>(kFrameMs, left), [this] { tick(); });
}

std::optional<QString> TimeSeriesChart::tooltipText() const {
  if (!focused_ || !tooltip_) return std::nullopt;
  return tooltip_(*focused_);
}

// An index past the points counts as no focus. Returning early on an unchanged focus saves a
// repaint for each mouse move near the same point.
void TimeSeriesChart::focusPoint(std::optional<std::size_t> index) {
  if (index && *index >= spec_.points.size()) index.reset();
  if (index == focused_) return;
  focused_ = index;
  update();
}

void TimeSeriesChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const TimeSeriesGeometry g = shownGeometry();
  paintTimeSeries(p, spec_, g);
  const auto text = tooltipText();
  if (!text || !focused_ || *focused_ >= g.at.size()) return;
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF at = g.at[*focused_];
  p.setPen(QPen(QColor::fromRgb(theme::kOutline), 1, Qt::DotLine));
  p.drawLine(QPointF(at.x(), g.plot.top()), QPointF(at.x(), g.plot.bottom()));
  QFont f = theme::font(12, 700);
  p.setFont(f);
  const QRectF need = p.fontMetrics().boundingRect(QRect(0, 0, 120, 200), Qt::AlignCenter | Qt::TextWordWrap, *text);
  QRectF box(0, 0, need.width() + 16, need.height() + 10);
  box.moveCenter(QPointF(at.x(), 0));
  // The box sits 8 px above the point but not beyond the widget's top: for a point at y 20 and a
  // box 30 high, the bottom is max(30, 12) = 30.
  box.moveBottom(std::max(box.height(), at.y() - 8));
  if (box.left() < 0) box.moveLeft(0);
  if (box.right() > width()) box.moveRight(width());
  QColor bg = QColor::fromRgb(theme::kTextPrimary);
  bg.setAlphaF(0.85);
  p.setPen(Qt::NoPen);
  p.setBrush(bg);
  p.drawRoundedRect(box, theme::kRadiusIndicator, theme::kRadiusIndicator);
  p.setPen(QColor::fromRgb(theme::kOnPrimary));
  p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, *text);
}

void TimeSeriesChart::mouseMoveEvent(QMouseEvent* event) {
  // Hit-tests the settled places, so during a change the focus follows where points will end up,
  // not where they are drawn.
  focusPoint(nearestPoint(geometryNow(), event->position().x()));
}

void TimeSeriesChart::mousePressEvent(QMouseEvent* event) {
  setFocus();
  focusPoint(nearestPoint(geometryNow(), event->position().x()));
}

void TimeSeriesChart::leaveEvent(QEvent*) {
  focusPoint(std::nullopt);
}

void TimeSeriesChart::keyPressEvent(QKeyEvent* event) {
  const std::size_t n = spec_.points.size();
  if (n == 0 || (event->key() != Qt::Key_Left && event->key() != Qt::Key_Right)) {
    QWidget::keyPressEvent(event);
    return;
  }
  // Without a focus, Left starts from n and lands on the last point. Right starts from the largest
  // size_t, whose + 1 wraps to 0, the first point.
  std::size_t i = focused_.value_or(event->key() == Qt::Key_Left ? n : static_cast<std::size_t>(-1));
  i = event->key() == Qt::Key_Left ? (i == 0 ? 0 : i - 1) : std::min(n - 1, i + 1);
  focusPoint(i);
}

}  // namespace vostrel::app
