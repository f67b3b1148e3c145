#pragma once

#include <QDate>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "app/screens/dashboard/cockpit_figures.h"
#include "app/screens/dashboard/cockpit_model.h"

// The dashboard's painted pieces: the tag ring, the two-week bars, the three-week workload with
// its heading, and the info icon whose tip stays open for ten seconds.
namespace vostrel::app {

// A painted text's key, words and place, for tests that look for what a chart drew.
struct PaintedLabel {
  QString key;
  QString text;
  QRectF rect;
};

class InfoTipButton final : public QToolButton {
  Q_OBJECT
 public:
  static constexpr int kShowMs = 10000;
  explicit InfoTipButton(QStringList lines, QWidget* parent = nullptr);
  QString tipText() const { return lines_.join('\n'); }

 private:
  QStringList lines_;
};

// The ring of the tag distribution, the total in its middle.
class RingChart final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSize = 80;
  static constexpr int kStroke = 8;
  RingChart(std::vector<cockpit::RingEntry> entries, std::int64_t total, QWidget* parent = nullptr);
  // Draws the ring into `area`; shared by the widget and its tests.
  static void paintRing(QPainter& p, const QRectF& area, const std::vector<cockpit::RingEntry>& entries,
                        std::int64_t total);
  QSize sizeHint() const override { return {kSize, kSize}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<cockpit::RingEntry> entries_;
  std::int64_t total_;
};

// Two rows of seven day columns: count, bar and date.
class WeekBarChart final : public QWidget {
  Q_OBJECT
 public:
  WeekBarChart(cockpit::WeekChartView view, std::function<void(int offset)> onTap, QWidget* parent = nullptr);
  const cockpit::WeekChartView& view() const { return view_; }
  // The column of day `offset` (0 … 13), in widget coordinates.
  QRect columnRect(int offset) const;
  std::vector<PaintedLabel> labels() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  cockpit::WeekChartView view_;
  std::function<void(int)> onTap_;
};

// Three weeks of daily planned points from last Monday, each bar coloured by its load.
class WorkloadChart final : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    bool absoluteScale = false;
    std::optional<QString> emptyText;
    // Given the day tapped, at local midnight; none makes the columns inert.
    std::function<void(const QDateTime&)> onDayTap;
  };
  WorkloadChart(std::map<int, double> workload, QDate today, Options options, QWidget* parent = nullptr);

  bool empty() const;
  bool overloaded() const;
  double barHeight(int day) const;
  QColor barColour(int day) const;
  QDate dayOf(int day) const { return cockpit::chartDay(today_, day); }
  // "wl-bar-N" and, with a tap, "wl-bar-tap-N", with the date labels and values.
  std::vector<PaintedLabel> labels() const;
  QRect columnRect(int day) const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int rowsHeight() const;
  double rowMax(int row) const;
  double value(int day) const;

  std::map<int, double> workload_;
  QDate today_;
  Options options_;
  QWidget* note_ = nullptr;
};

// "负载分析", the info icon and an optional trailing view.
class WorkloadHeader final : public QWidget {
  Q_OBJECT
 public:
  WorkloadHeader(QStringList tip, QWidget* trailing = nullptr, QWidget* parent = nullptr);
};

}  // namespace vostrel::app
