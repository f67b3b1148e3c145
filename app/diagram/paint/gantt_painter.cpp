/*
 * Draws a dated task chart from top to bottom: an optional title, a 50-high header, then one row
 * per task. Header, bars and the today line share one linear mapping, x0 plus whole days since the
 * earliest date times the day width. paint works out that mapping and passes it to drawHeader and
 * drawRows, while todayMarker derives it again from the size because paintedSize needs it without
 * painting. The title offset of 40, the header height of 50 and the row heights of 28 and 32 are
 * therefore repeated and must change together.
 */
#include "app/diagram/paint/gantt_painter.h"

#include <QPainterPath>

#include <array>

#include "app/diagram/paint/text_block.h"

namespace vostrel::app::diagram {
namespace {

// The month must be 1 to 12, as it is reduced by one to index the table without a range check. The
// names are fixed English ones, whatever the locale.
QString monthName(int month) {
  static const std::array<const char*, 12> names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return QString::fromLatin1(names[size_t(month - 1)]);
}

}  // namespace

// Estimates the column from the longest name's character count, at 0.6 of the font size each plus
// 20, without measuring any text. With size 12 and 20 characters that is 164; on a drawing 400
// wide the cap of 140 wins, and drawRows elides what does not fit.
double GanttPainter::labelWidth(double drawingWidth) const {
  const double f = profile_ ? profile_->fontSize : 12.0;
  qsizetype longest = 0;
  for (const GanttTask& t : chart_->tasks) longest = std::max(longest, t.name.size());
  const double upper = 0.35 * drawingWidth;
  // On a very narrow drawing the bounds cross; the column then keeps its minimum.
  if (upper < 100) return 100;
  // std::clamp needs its lower bound to be no greater than its upper one, which the return above
  // ensures.
  return std::clamp(double(longest) * f * 0.6 + 20, 100.0, upper);
}

// The tests run in order, and a short span can select weeks whatever the day width. At 22 per day,
// 30 days give days, 90 give weeks and 200 give months; at 10 per day, 200 days give weeks.
GanttPainter::Scale GanttPainter::scaleFor(double dayWidth, qint64 days) {
  if (dayWidth >= 20 && days <= 60) return Scale::days;
  if ((dayWidth >= 5 && dayWidth < 20) || days <= 120) return Scale::weeks;
  return Scale::months;
}

void GanttPainter::paint(QPainter& painter, QSizeF size) const {
  const GanttChartData& chart = *chart_;
  // The earliest date is dereferenced unchecked further on, so a chart without tasks has to leave
  // here.
  if (chart.tasks.empty()) return;
  painter.setRenderHint(QPainter::Antialiasing);
  const double p = style_->padding;
  const double label = labelWidth(size.width());
  // A chart of zero-day tasks spans no day; it still gets one column.
  const qint64 days = std::max<qint64>(1, chart.totalDays());
  const Argb text = style_->defaultNodeStyle.textColor.value_or(kFallbackText);
  double y0 = p;
  if (chart.title) {
    const TextBlock title(*chart.title, {.size = 16, .weight = 700, .color = text, .family = style_->fontFamily});
    title.draw(painter, QPointF(size.width() / 2 - title.width() / 2, p));
    y0 = p + 40;
  }
  const double x0 = p + label;
  const double width = size.width() - label - 2 * p;
  // With a width of 800, padding 20 and a label column of 164, the area is 596 wide; 30 days then
  // get about 19.9 each, just under the limit for the days scale.
  const double dayWidth = width / double(days);
  drawHeader(painter, x0, y0, width, dayWidth, days);
  const double y1 = y0 + 50;
  drawRows(painter, x0, y1, width, dayWidth, label);

  // This comes after drawRows because each row fills its own background and would cover a line
  // drawn earlier.
  if (const auto marker = todayMarker(size)) {
    const double x = marker->x();
    const double bottom = marker->y();
    painter.setPen(QPen(qcolor(0xFFE91E63), 2));
    painter.drawLine(QLineF(x, y1, x, bottom));
    // Under the last row, clear of the header's month and week labels.
    const TextBlock today(QStringLiteral("Today"),
                          {.size = 10, .weight = 700, .color = 0xFFE91E63, .family = style_->fontFamily});
    QPainterPath badge;
    badge.addRoundedRect(QRectF(QPointF(x - today.width() / 2 - 4, bottom + 2),
                                QPointF(x + today.width() / 2 + 4, bottom + 4 + today.height())),
                         2, 2);
    painter.fillPath(badge, withOpacity(0xFFE91E63, 0.1));
    today.draw(painter, QPointF(x - today.width() / 2, bottom + 3));
  }
}

// Gives no point for an empty chart, a switched-off marker or a time outside the chart's dates,
// both ends included. The empty test stands first so that the dates are not dereferenced without
// tasks. Only the width of the size is used.
std::optional<QPointF> GanttPainter::todayMarker(QSizeF size) const {
  const GanttChartData& chart = *chart_;
  const QDateTime now = clock_.now();
  if (chart.tasks.empty() || !chart.showTodayMarker || now < *chart.minDate() || now > *chart.maxDate())
    return std::nullopt;
  const double p = style_->padding;
  const double label = labelWidth(size.width());
  const qint64 days = std::max<qint64>(1, chart.totalDays());
  const double y1 = (chart.title ? p + 40 : p) + 50;
  const double x0 = p + label;
  const double dayWidth = (size.width() - label - 2 * p) / double(days);
  // Counts whole days as the bars do, so the line sits on the same day grid and does not creep
  // along with the hours.
  return QPointF(x0 + double(wholeDaysBetween(*chart.minDate(), now)) * dayWidth,
                 y1 + double(chart.tasks.size()) * (mobile() ? 28 : 32));
}

// Extends the height when the label under the last row would not fit. Painting at the taller size
// leaves the line where it was, since todayMarker ignores the height. Rows ending at 300, a label
// 12 high and padding 20 need 328.
QSizeF GanttPainter::paintedSize(QSizeF laidOut) const {
  const auto marker = todayMarker(laidOut);
  if (!marker) return laidOut;
  const double badge = TextBlock(QStringLiteral("Today"), {.size = 10, .weight = 700, .family = style_->fontFamily}).height();
  return {laidOut.width(), std::max(laidOut.height(), marker->y() + 6 + badge + style_->padding / 2)};
}

void GanttPainter::drawHeader(QPainter& painter, double x0, double y0, double width, double dayWidth,
                              qint64 days) const {
  const QDateTime first = *chart_->minDate();
  painter.fillRect(QRectF(x0, y0, width, 50), withOpacity(style_->backgroundColor, 0.9));
  painter.setPen(QPen(qcolor(0xFFE0E0E0), 1.0));
  painter.drawLine(QLineF(x0, y0 + 50, x0 + width, y0 + 50));
  const double fh = profile_ ? profile_->fontSize : 11.0;
  const Argb text = style_->defaultNodeStyle.textColor.value_or(kFallbackText);
  const TextStyle small{.size = 0.9 * fh, .color = text, .family = style_->fontFamily};
  TextStyle smallBold = small;
  smallBold.weight = 700;
  auto dayX = [&](qint64 i) { return x0 + double(i) * dayWidth; };

  switch (scaleFor(dayWidth, days)) {
    case Scale::days:
      for (qint64 i = 0; i < days; ++i) {
        const QDate day = first.date().addDays(i);
        const double x = dayX(i);
        painter.setPen(QPen(qcolor(0x80E0E0E0), 0.5));
        painter.drawLine(QLineF(x, y0, x, y0 + 50));
        // The days scale starts at a day width of 20, but numbers appear from 25; narrower columns
        // keep just their grid lines.
        if (dayWidth >= 25) {
          const TextBlock number(QString::number(day.day()), small);
          number.draw(painter, QPointF(x + (dayWidth - number.width()) / 2, y0 + 30));
        }
        // The first column is labelled too, so a chart starting in mid-month still names its
        // month.
        if (i == 0 || day.day() == 1)
          TextBlock(monthName(day.month()), smallBold).draw(painter, QPointF(x + 4, y0 + 4));
      }
      break;
    case Scale::weeks: {
      // Days until the first Monday, with Qt counting Monday as 1 and Sunday as 7: Monday gives 0,
      // Wednesday 5, Sunday 1.
      const int toMonday = (8 - first.date().dayOfWeek()) % 7;
      // The end is inclusive so that a Monday falling on the right edge still gets its line,
      // unless rounding puts it past that edge.
      for (qint64 i = toMonday; i <= days; i += 7) {
        const QDate monday = first.date().addDays(i);
        const double x = dayX(i);
        if (x < x0 || x > x0 + width) continue;
        painter.setPen(QPen(qcolor(0xFFE0E0E0), 1.0));
        painter.drawLine(QLineF(x, y0, x, y0 + 50));
        TextBlock(QStringLiteral("%1/%2").arg(monday.month()).arg(monday.day()), small)
            .draw(painter, QPointF(x + 4, y0 + 32));
      }
      int month = 0;
      // Walks day by day and labels each change of month, plus the first column even when the
      // chart starts in mid-month.
      for (qint64 i = 0; i < days; ++i) {
        const QDate day = first.date().addDays(i);
        if (i > 0 && day.month() == month) continue;
        month = day.month();
        TextBlock(monthName(month) + u' ' + QString::number(day.year()), smallBold)
            .draw(painter, QPointF(dayX(i) + 4, y0 + 4));
      }
      break;
    }
    case Scale::months: {
      TextStyle bold = smallBold;
      // Month names use the full font size here and are centred vertically, as this scale has no
      // second line of labels.
      bold.size = fh;
      int month = 0;
      for (qint64 i = 0; i < days; ++i) {
        const QDate day = first.date().addDays(i);
        if (i > 0 && day.month() == month) continue;
        month = day.month();
        const double x = dayX(i);
        painter.setPen(QPen(qcolor(0xFFE0E0E0), 1.5));
        painter.drawLine(QLineF(x, y0, x, y0 + 50));
        const TextBlock name(monthName(month) + u' ' + QString::number(day.year()), bold);
        name.draw(painter, QPointF(x + 4, y0 + (50 - name.height()) / 2));
      }
      break;
    }
  }
}

void GanttPainter::drawRows(QPainter& painter, double x0, double y1, double width, double dayWidth,
                            double labelWidth) const {
  const GanttChartData& chart = *chart_;
  const double p = style_->padding;
  const double rowHeight = mobile() ? 28 : 32;
  const double bar = rowHeight - 8;
  const double f = profile_ ? profile_->fontSize : 12.0;
  const TextStyle name{
      .size = f, .color = style_->defaultNodeStyle.textColor.value_or(kFallbackText), .family = style_->fontFamily};
  const QDateTime first = *chart.minDate();
  int band = 0;
  QString section;
  for (size_t i = 0; i < chart.tasks.size(); ++i) {
    const GanttTask& task = chart.tasks[i];
    const double y = y1 + double(i) * rowHeight;
    // A task without a section, or with the same one, stays in the running band. Sections none, A,
    // A, none, B give bands 0, 1, 1, 1, 2.
    if (task.section && *task.section != section) {
      ++band;
      section = *task.section;
    }
    painter.fillRect(QRectF(QPointF(p, y), QPointF(x0 + width, y + rowHeight)),
                     qcolor(band % 2 == 0 ? 0xFFF5F5F5 : 0xFFFFFFFF));
    painter.setPen(QPen(qcolor(0xFFE0E0E0), 0.5));
    painter.drawLine(QLineF(p, y + rowHeight, x0 + width, y + rowHeight));
    // The 16 taken off leaves 8 on either side of the name.
    const TextBlock label(elided(task.name, name, labelWidth - 16), name);
    label.draw(painter, QPointF(p + 8, y + (rowHeight - label.height()) / 2));

    const double x = x0 + double(wholeDaysBetween(first, task.startDate)) * dayWidth;
    const Argb colour = ganttStatusColor(task.status);
    QPainterPath shape;
    // A milestone is centred on the start of its day, so half the diamond reaches left of x; its
    // end date is not used.
    if (task.status == GanttTaskStatus::milestone) {
      const QPointF c(x, y + 4 + bar / 2);
      const double half = bar / 2;
      shape.moveTo(c.x(), c.y() - half);
      shape.lineTo(c.x() + half, c.y());
      shape.lineTo(c.x(), c.y() + half);
      shape.lineTo(c.x() - half, c.y());
      shape.closeSubpath();
      painter.fillPath(shape, qcolor(colour));
      painter.strokePath(shape, QPen(withOpacity(colour, 0.8), 1.5));
    } else {
      // The end day counts as part of the task: 2 whole days between start and end give a bar 3
      // days long. The minimum of 4 keeps short tasks visible when days are very narrow.
      const double length = std::max(4.0, double(wholeDaysBetween(task.startDate, task.endDate) + 1) * dayWidth);
      shape.addRoundedRect(QRectF(x, y + 4, length, bar), 4, 4);
      painter.fillPath(shape, qcolor(colour));
      painter.strokePath(shape, QPen(withOpacity(colour, 0.8), 1.0));
    }
  }
  // Drawn after the rows, whose backgrounds run across this edge and would hide it.
  painter.setPen(QPen(qcolor(0xFFE0E0E0), 1.0));
  painter.drawLine(QLineF(x0, y1, x0, y1 + double(chart.tasks.size()) * rowHeight));
}

}  // namespace vostrel::app::diagram
