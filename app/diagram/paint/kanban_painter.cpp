/*
 * Draws a board of equally wide columns from left to right, each with a framed header and its
 * cards stacked below. paint fixes each column's x and moves a running y down by the height
 * drawCard returns, because a card's height is known only once its text is laid out. Nothing clips
 * cards to their column, so the given size must already be tall enough for the fullest one.
 */
#include "app/diagram/paint/kanban_painter.h"

#include <QPainterPath>

#include "app/diagram/layout/chart_layouts.h"
#include "app/diagram/paint/text_block.h"

namespace vostrel::app::diagram {

void KanbanPainter::paint(QPainter& painter, QSizeF size) const {
  const KanbanChartData& chart = *chart_;
  if (chart.columns.empty()) return;
  painter.setRenderHint(QPainter::Antialiasing);
  const bool m = mobile();
  const double p = style_->padding;
  const double f = profile_ ? profile_->fontSize : 14.0;
  const Argb text = style_->defaultNodeStyle.textColor.value_or(kFallbackText);
  double boardTop = p;
  if (chart.title) {
    const TextBlock title(*chart.title, {.size = f + 2, .weight = 700, .color = text});
    title.draw(painter, QPointF(size.width() / 2 - title.width() / 2, p));
    // The title gets a fixed space whatever its own height.
    boardTop = p + (m ? 50 : 60);
  }
  const double columnWidth = kanbanColumnWidth(chart, *style_, profile_, size.width());
  const double gap = m ? 12 : 16;
  const double header = m ? 50 : 60;
  const double cardGap = m ? 8 : 12;
  const double columnHeight = size.height() - boardTop - p;
  for (size_t i = 0; i < chart.columns.size(); ++i) {
    const KanbanColumn& column = chart.columns[i];
    // With padding 20, columns 200 wide and a gap of 16, the columns start at 20, 236 and 452.
    const double x = p + double(i) * (columnWidth + gap);
    QPainterPath body;
    body.addRoundedRect(QRectF(x, boardTop, columnWidth, columnHeight), 8, 8);
    painter.fillPath(body, qcolor(0xFFF5F5F5));
    QPainterPath frame;
    frame.addRoundedRect(QRectF(x, boardTop, columnWidth, header), 8, 8);
    painter.strokePath(frame, QPen(qcolor(0xFFBDBDBD), 2));
    const TextStyle titleStyle{.size = f + 2, .weight = 700, .color = text};
    const TextBlock title(elided(column.title, titleStyle, columnWidth - 80), titleStyle);
    title.draw(painter, QPointF(x + 12, boardTop + (header - title.height()) / 2));
    if (column.wipLimit) {
      const auto count = qsizetype(column.tasks.size());
      // Reaching the limit is not yet over it: with a limit of 3, two tasks show green, three
      // amber and four red.
      const Argb badge = count > *column.wipLimit ? 0xFFF44336 : count == *column.wipLimit ? 0xFFFFC107 : 0xFF4CAF50;
      const QPointF c(x + columnWidth - 60, boardTop + header / 2);
      // drawEllipse uses the painter's current pen and brush, so the pen is off to avoid a rim and
      // the brush is cleared again afterwards.
      painter.setPen(Qt::NoPen);
      painter.setBrush(qcolor(badge));
      painter.drawEllipse(c, 18, 18);
      painter.setBrush(Qt::NoBrush);
      const TextBlock label(QStringLiteral("%1/%2").arg(count).arg(*column.wipLimit),
                            {.size = 11, .weight = 700, .color = 0xFFFFFFFF});
      label.draw(painter, c - QPointF(label.width() / 2, label.height() / 2));
    }
    double y = boardTop + header + cardGap;
    // Cards are inset by 8 on both sides, hence the 16 off the width; the returned height leaves
    // out the gap, which is added here.
    for (const KanbanTask& task : column.tasks)
      y += drawCard(painter, task, QPointF(x + 8, y), columnWidth - 16) + cardGap;
  }
}

// Draws one card with its top left corner at the given point and returns its height, so the caller
// can place the next one.
double KanbanPainter::drawCard(QPainter& painter, const KanbanTask& task, QPointF at, double width) const {
  const bool m = mobile();
  const double q = m ? 10 : 12;
  const double f = profile_ ? profile_->fontSize : 12.0;
  const TextBlock text(task.text, {.size = f, .weight = 500, .color = 0xFF212121}, width - 2 * q, 3);
  const bool meta = task.assigned || task.ticket;
  // The 18 is 10 above the text and 8 below it; the 32 is the avatar's 24 plus 8. Padding 12, text
  // 34 high and an assignee make 108, or 76 without assignee and ticket.
  const double height = 2 * q + 18 + text.height() + (meta ? 32 : 0);
  const QRectF card(at, QSizeF(width, height));
  QPainterPath shape;
  shape.addRoundedRect(card, 8, 8);
  // A soft shadow 2 below the card: three widening layers of faint black.
  for (int k = 3; k >= 1; --k) {
    QPainterPath layer;
    // The radius grows with the layer to keep the corners parallel. The layers overlap, so the
    // shadow is darkest next to the card, which then covers their middle.
    layer.addRoundedRect(card.translated(0, 2).adjusted(-k, -k, k, k), 8 + k, 8 + k);
    painter.fillPath(layer, QColor(0, 0, 0, 9));
  }
  painter.fillPath(shape, Qt::white);
  painter.strokePath(shape, QPen(qcolor(0xFFE0E0E0), 1));
  // The clip trims the square priority strip to the card's rounded corners; without the restore it
  // would also cut off everything drawn later.
  painter.save();
  painter.setClipPath(shape);
  painter.fillRect(QRectF(card.left(), card.top(), width, 4), qcolor(kanbanPriorityColor(task.priority)));
  painter.restore();
  text.draw(painter, at + QPointF(q, q + 10));
  if (meta) {
    QPointF point = at + QPointF(q, q + 10 + text.height() + 8);
    if (task.assigned) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(qcolor(kanbanAvatarColor(*task.assigned)));
      painter.drawEllipse(QRectF(point, QSizeF(24, 24)));
      painter.setBrush(Qt::NoBrush);
      const TextBlock initials(kanbanInitials(*task.assigned), {.size = 10, .weight = 700, .color = 0xFFFFFFFF});
      initials.draw(painter, point + QPointF(12 - initials.width() / 2, 12 - initials.height() / 2));
      // Moves past the 24-wide avatar and a gap of 6; without an assignee the ticket badge takes
      // the left edge itself.
      point += QPointF(30, 0);
    }
    if (task.ticket) {
      const TextBlock label(QStringLiteral("#") + *task.ticket, {.size = 10, .color = 0xFF757575});
      QPainterPath badge;
      badge.addRoundedRect(QRectF(point, QSizeF(label.width() + 12, 20)), 4, 4);
      painter.fillPath(badge, qcolor(0xFFEEEEEE));
      label.draw(painter, point + QPointF(6, 5));
    }
  }
  return height;
}

}  // namespace vostrel::app::diagram
