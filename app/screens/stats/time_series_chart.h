#pragma once

#include <QLineF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "app/support/chart_axis.h"
#include "app/support/timers.h"

// A line chart over time: a pure layout of points, ranges, ticks and gap rules, and the widget
// that paints it. Labels keep a key so tests can find them.
namespace vostrel::app {

struct TimeSeriesSpec {
  std::vector<ChartPoint> points;  // oldest first
  std::int64_t xMin = 0;
  std::int64_t xMax = 0;
  std::int64_t xTick = 0;
  std::function<QString(std::int64_t)> xLabel;
  bool xEndLabels = false;  // also label both ends of the axis
  double yMin = 0;
  double yMax = 1;
  double yStep = 1;
  std::function<QString(double)> yLabel;
  bool yEndLabels = true;  // false leaves the labels at both bounds out
  // Neighbours further apart than this break the line; 0 never breaks.
  std::int64_t gapMs = 0;
  bool dashedGaps = false;  // join a break with a faint dashed line
  bool fill = false;        // the area under the line at 8 %
  bool dotsEverywhere = false;  // else only runs of one point get a dot
  QString xKey = QStringLiteral("ts-x-label");
  QString yKey = QStringLiteral("ts-y-label");
  double leftReserve = 48;
  double bottomReserve = 28;
};

struct TimeSeriesLabel {
  QString text;
  QRectF rect;
  QString key;
};

struct TimeSeriesGeometry {
  QRectF plot;
  std::vector<TimeSeriesLabel> labels;
  std::vector<double> gridY;
  std::vector<QPolygonF> lines;  // one per run; a run of one point is a polygon of one point
  std::vector<QLineF> connectors;
  std::vector<QPointF> dots;
  std::vector<QPolygonF> fills;
  std::vector<QPointF> at;  // every point's place, in point order
  std::set<std::size_t> gapEnds;  // points on either side of a break
};

TimeSeriesGeometry layoutTimeSeries(const TimeSeriesSpec& spec, const QSizeF& size);
// The runs, gap connectors, dots and fills through the points' places `g.at`.
void traceSeries(const TimeSeriesSpec& spec, TimeSeriesGeometry& g);

// The nearest point along x within `reach` pixels, if any.
std::optional<std::size_t> nearestPoint(const TimeSeriesGeometry& g, double x, double reach = 10);

class TimeSeriesChart final : public QWidget {
  Q_OBJECT
 public:
  // The tooltip of a point; nothing shows none.
  using Tooltip = std::function<std::optional<QString>(std::size_t index)>;
  TimeSeriesChart(TimeSeriesSpec spec, Tooltip tooltip = {}, QWidget* parent = nullptr);

  static constexpr int kChangeMs = 150;
  static constexpr int kFrameMs = 16;

  const TimeSeriesSpec& spec() const { return spec_; }
  // Where everything settles.
  TimeSeriesGeometry geometryNow() const { return layoutTimeSeries(spec_, QSizeF(size())); }
  // What is drawn: during a change the points on their way there.
  TimeSeriesGeometry shownGeometry() const;
  // The points as drawn, as shares of the plot's width and height.
  std::vector<QPointF> shownShares() const;
  // This chart replaces one whose points stood at `shares`: they move to their places linearly
  // over 150 ms (new points from the last old one, or up from the floor). Not while motion is off.
  void animateFrom(std::vector<QPointF> shares, Timers& timers);
  bool animating() const { return ticker_ != nullptr; }
  // 0 → 1 over a change; 1 when none runs.
  double changeProgress() const;
  std::optional<std::size_t> focused() const { return focused_; }
  std::optional<QString> tooltipText() const;
  void focusPoint(std::optional<std::size_t> index);
  QSize sizeHint() const override { return {400, 220}; }
  QSize minimumSizeHint() const override { return {160, 120}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void tick();

  TimeSeriesSpec spec_;
  Tooltip tooltip_;
  std::optional<std::size_t> focused_;
  std::vector<QPointF> from_;
  Timers* timers_ = nullptr;
  std::unique_ptr<TimerHandle> ticker_;
  std::int64_t startedMs_ = 0;
};

// Paints a layout; shared with the pictures and benchmarks.
void paintTimeSeries(QPainter& p, const TimeSeriesSpec& spec, const TimeSeriesGeometry& g);

}  // namespace vostrel::app
