#include "app/screens/dashboard/cockpit_charts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

#include "app/ui/theme.h"

namespace vostrel::app {

namespace {

// The charts' measures, in logical pixels.
namespace chart_style {
constexpr int kWeekCount = 14;      // count line
constexpr int kWeekBarArea = 40;
constexpr int kWeekBarWidth = 12;
constexpr int kWeekLabel = 18;
constexpr int kWeekGap = 4;
constexpr int kWeekRowGap = 10;
constexpr int kWeekRow = kWeekCount + kWeekGap + kWeekBarArea + kWeekGap + kWeekLabel;

constexpr int kLoadValue = 12;
constexpr int kLoadBarArea = 50;
constexpr int kLoadBarWidth = 14;
constexpr int kLoadLabel = 16;
constexpr int kLoadGap = 3;
constexpr int kLoadRowGap = 12;
constexpr int kLoadRow = kLoadValue + kLoadGap + kLoadBarArea + kLoadGap + kLoadLabel;
constexpr int kNoteGap = 8;

constexpr QRgb kFutureBar = theme::kPanelBorder;  // #DDDDDD
constexpr QRgb kTodayLabelFill = theme::kPrimary;
}  // namespace style

void paintDayLabel(QPainter& p, const QRectF& r, const QString& text, bool today, QColor highlight, int px) {
  p.setFont(theme::font(px));
  if (today) {
    const QFontMetricsF fm(p.font());
    const double w = fm.horizontalAdvance(text) + 8;
    const QRectF pill(r.center().x() - w / 2, r.center().y() - (px + 4) / 2.0, w, px + 4);
    p.setPen(Qt::NoPen);
    p.setBrush(highlight);
    p.drawRoundedRect(pill, theme::kRadiusIndicator, theme::kRadiusIndicator);
    p.setPen(QColor::fromRgb(theme::kOnPrimary));
  } else {
    p.setPen(QColor::fromRgb(theme::kTextSecondary));
  }
  p.drawText(r, Qt::AlignCenter, text);
}

void paintBar(QPainter& p, const QRectF& bar, QColor colour) {
  // Top corners rounded, bottom square.
  const double radius = std::min({3.0, bar.width() / 2, bar.height() / 2});
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawRoundedRect(bar, radius, radius);
  p.fillRect(QRectF(bar.left(), bar.bottom() - radius, bar.width(), radius), colour);
}

}  // namespace

InfoTipButton::InfoTipButton(QStringList lines, QWidget* parent) : QToolButton(parent), lines_(std::move(lines)) {
  setObjectName("info-tip");
  setText(QStringLiteral("ⓘ"));
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  connect(this, &QToolButton::clicked, this, [this] {
    QToolTip::showText(mapToGlobal(QPoint(0, 0)), tipText(), this, {}, kShowMs);
  });
}

// ---- Ring ------------------------------------------------------------------------------------

RingChart::RingChart(std::vector<cockpit::RingEntry> entries, std::int64_t total, QWidget* parent)
    : QWidget(parent), entries_(std::move(entries)), total_(total) {
  setObjectName("tag-ring");
  setFixedSize(kSize, kSize);
}

void RingChart::paintRing(QPainter& p, const QRectF& area, const std::vector<cockpit::RingEntry>& entries,
                          std::int64_t total) {
  p.setRenderHint(QPainter::Antialiasing);
  const double side = area.width() - kStroke;
  const QRectF square(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
  for (const cockpit::RingArc& arc : cockpit::ringArcs(entries, total)) {
    QPen pen(arc.color, kStroke);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawArc(square, static_cast<int>(std::lround(arc.startDegrees * 16)),
              static_cast<int>(std::lround(arc.sweepDegrees * 16)));
  }
  p.setPen(QColor::fromRgb(theme::kTextPrimary));
  p.setFont(theme::font(theme::Type::title, 700));
  p.drawText(area, Qt::AlignCenter, QString::number(total));
}

void RingChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintRing(p, QRectF(rect()), entries_, total_);
}

// ---- Two-week bars --------------------------------------------------------------------------

WeekBarChart::WeekBarChart(cockpit::WeekChartView view, std::function<void(int)> onTap, QWidget* parent)
    : QWidget(parent), view_(std::move(view)), onTap_(std::move(onTap)) {
  setMinimumWidth(7 * 28);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize WeekBarChart::sizeHint() const {
  return {7 * 44, 2 * chart_style::kWeekRow + chart_style::kWeekRowGap};
}

QRect WeekBarChart::columnRect(int offset) const {
  const int row = offset / 7;
  const int col = offset % 7;
  const double w = width() / 7.0;
  return QRect(static_cast<int>(col * w), row * (chart_style::kWeekRow + chart_style::kWeekRowGap), static_cast<int>(w),
               chart_style::kWeekRow);
}

std::vector<PaintedLabel> WeekBarChart::labels() const {
  std::vector<PaintedLabel> out;
  for (int offset = 0; offset < 14; ++offset) {
    const cockpit::DayView& d = view_.rows[offset / 7][offset % 7];
    const QRect c = columnRect(offset);
    out.push_back({QStringLiteral("day-count-%1").arg(offset), QString::number(d.count),
                   QRectF(c.left(), c.top(), c.width(), chart_style::kWeekCount)});
    out.push_back({QStringLiteral("day-label-%1").arg(offset), cockpit::dayLabel(d.day),
                   QRectF(c.left(), c.bottom() - chart_style::kWeekLabel + 1, c.width(), chart_style::kWeekLabel)});
  }
  return out;
}

void WeekBarChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor colour = QColor::fromRgb(view_.colour);
  for (int offset = 0; offset < 14; ++offset) {
    const cockpit::DayView& d = view_.rows[offset / 7][offset % 7];
    const QRect c = columnRect(offset);
    p.setPen(QColor::fromRgb(theme::kTextSecondary));
    p.setFont(theme::font(theme::kCaptionPx - 1));
    p.drawText(QRectF(c.left(), c.top(), c.width(), chart_style::kWeekCount), Qt::AlignCenter, QString::number(d.count));
    const double barBottom = c.top() + chart_style::kWeekCount + chart_style::kWeekGap + chart_style::kWeekBarArea;
    const QRectF bar(c.center().x() - chart_style::kWeekBarWidth / 2.0 + 0.5, barBottom - d.height, chart_style::kWeekBarWidth,
                     d.height);
    paintBar(p, bar, d.future ? QColor::fromRgb(chart_style::kFutureBar) : colour);
    paintDayLabel(p, QRectF(c.left(), c.bottom() - chart_style::kWeekLabel + 1, c.width(), chart_style::kWeekLabel),
                  cockpit::dayLabel(d.day), d.today, colour, theme::kCaptionPx - 1);
  }
}

void WeekBarChart::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !onTap_) return;
  for (int offset = 0; offset < 14; ++offset) {
    if (columnRect(offset).contains(event->position().toPoint())) {
      if (view_.rows[offset / 7][offset % 7].tappable) onTap_(offset);
      return;
    }
  }
}

// ---- Workload -------------------------------------------------------------------------------

WorkloadChart::WorkloadChart(std::map<int, double> workload, QDate today, Options options, QWidget* parent)
    : QWidget(parent), workload_(std::move(workload)), today_(today), options_(std::move(options)) {
  setObjectName("workload-chart");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  if (!empty() && overloaded()) {
    auto* note = new QLabel(QStringLiteral("⚠ 存在工作量过载的日期，建议重新排期"), this);
    note->setObjectName("workload-overload-note");
    note->setFont(theme::font(11));
    theme::setBoxRole(note, theme::BoxRole::danger);
    theme::setTextRole(note, theme::TextRole::danger);
    note_ = note;
  }
  setMinimumHeight(sizeHint().height());
}

double WorkloadChart::value(int day) const {
  auto it = workload_.find(day);
  return it == workload_.end() ? 0 : it->second;
}

bool WorkloadChart::empty() const {
  if (!options_.emptyText) return false;
  return std::all_of(workload_.begin(), workload_.end(), [](const auto& kv) { return kv.second == 0; });
}

bool WorkloadChart::overloaded() const {
  return cockpit::workloadOverloaded(workload_);
}

double WorkloadChart::rowMax(int row) const {
  double max = 0;
  for (int col = 0; col < 7; ++col) max = std::max(max, value(row * 7 + col));
  return max;
}

double WorkloadChart::barHeight(int day) const {
  return cockpit::workloadBarHeight(value(day), rowMax(day / 7), options_.absoluteScale);
}

QColor WorkloadChart::barColour(int day) const {
  return cockpit::workloadColor(value(day));
}

int WorkloadChart::rowsHeight() const {
  return 3 * chart_style::kLoadRow + 2 * chart_style::kLoadRowGap;
}

QSize WorkloadChart::sizeHint() const {
  if (empty()) return {7 * 44, 32};
  int h = rowsHeight();
  if (note_) h += chart_style::kNoteGap + note_->sizeHint().height();
  return {7 * 44, h};
}

QRect WorkloadChart::columnRect(int day) const {
  const double w = width() / 7.0;
  const int row = day / 7;
  return QRect(static_cast<int>((day % 7) * w), row * (chart_style::kLoadRow + chart_style::kLoadRowGap), static_cast<int>(w),
               chart_style::kLoadRow);
}

std::vector<PaintedLabel> WorkloadChart::labels() const {
  std::vector<PaintedLabel> out;
  if (empty()) {
    out.push_back({QStringLiteral("wl-empty"), *options_.emptyText, QRectF(rect())});
    return out;
  }
  for (int day = 0; day < 21; ++day) {
    const QRect c = columnRect(day);
    const double barBottom = c.top() + chart_style::kLoadValue + chart_style::kLoadGap + chart_style::kLoadBarArea;
    const double h = barHeight(day);
    out.push_back({QStringLiteral("wl-bar-%1").arg(day), QString::number(value(day), 'f', 2),
                   QRectF(c.center().x() - chart_style::kLoadBarWidth / 2.0, barBottom - h, chart_style::kLoadBarWidth, h)});
    if (options_.onDayTap) out.push_back({QStringLiteral("wl-bar-tap-%1").arg(day), {}, QRectF(c)});
    out.push_back({QStringLiteral("wl-label-%1").arg(day), cockpit::dayLabel(dayOf(day)),
                   QRectF(c.left(), c.bottom() - chart_style::kLoadLabel + 1, c.width(), chart_style::kLoadLabel)});
  }
  return out;
}

void WorkloadChart::resizeEvent(QResizeEvent*) {
  if (note_) {
    note_->setGeometry(0, rowsHeight() + chart_style::kNoteGap, width(), note_->sizeHint().height());
  }
}

void WorkloadChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (empty()) {
    p.setPen(QColor::fromRgb(theme::kTextTertiary));
    p.setFont(theme::font(theme::kBodyPx));
    p.drawText(rect(), Qt::AlignCenter, *options_.emptyText);
    return;
  }
  for (int day = 0; day < 21; ++day) {
    const QRect c = columnRect(day);
    p.setPen(QColor::fromRgb(theme::kTextSecondary));
    p.setFont(theme::font(9));
    p.drawText(QRectF(c.left(), c.top(), c.width(), chart_style::kLoadValue), Qt::AlignCenter,
               QString::number(value(day), 'f', 2));
    const double barBottom = c.top() + chart_style::kLoadValue + chart_style::kLoadGap + chart_style::kLoadBarArea;
    const double h = barHeight(day);
    paintBar(p, QRectF(c.center().x() - chart_style::kLoadBarWidth / 2.0 + 0.5, barBottom - h, chart_style::kLoadBarWidth, h),
             barColour(day));
    paintDayLabel(p, QRectF(c.left(), c.bottom() - chart_style::kLoadLabel + 1, c.width(), chart_style::kLoadLabel),
                  cockpit::dayLabel(dayOf(day)), dayOf(day) == today_, QColor::fromRgb(chart_style::kTodayLabelFill), 10);
  }
}

void WorkloadChart::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !options_.onDayTap || empty()) return;
  for (int day = 0; day < 21; ++day) {
    if (columnRect(day).contains(event->position().toPoint())) {
      options_.onDayTap(QDateTime(dayOf(day), QTime(0, 0)));
      return;
    }
  }
}

WorkloadHeader::WorkloadHeader(QStringList tip, QWidget* trailing, QWidget* parent) : QWidget(parent) {
  setObjectName("workload-header");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(theme::kSpaceXS);
  auto* title = new QLabel(QStringLiteral("负载分析"), this);
  title->setFont(theme::font(14, 700));
  row->addWidget(title);
  row->addWidget(new InfoTipButton(std::move(tip), this));
  if (trailing) row->addWidget(trailing);
  row->addStretch();
}

}  // namespace vostrel::app
