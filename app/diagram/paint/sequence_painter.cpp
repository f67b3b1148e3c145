/*
 * Draws a sequence diagram on rows computed by sequenceRows from the diagram and the message
 * spacing. paint() draws the lifelines first, so that the top boxes cover their ends, then one
 * message per row, and the bottom participants last. paintedSize() computes the same rows to find
 * how low the bottom boxes reach, so both must use the same spacing and the same fallback of 50.
 */
#include "app/diagram/paint/sequence_painter.h"

#include <QPainterPath>

#include <array>
#include <numbers>

#include "app/diagram/layout/sequence_layout.h"

namespace vostrel::app::diagram {
namespace {

struct ParticipantColors {
  Argb fill;
  Argb stroke;
};

// Fill and stroke pairs, handed out by participant index.
constexpr std::array<ParticipantColors, 6> kParticipantColors = {{{0xFFF3E5F5, 0xFFCE93D8},
                                                                  {0xFFE0F2F1, 0xFF80CBC4},
                                                                  {0xFFFFF3E0, 0xFFFFCC80},
                                                                  {0xFFE8F5E9, 0xFFA5D6A7},
                                                                  {0xFFE3F2FD, 0xFF90CAF9},
                                                                  {0xFFFCE4EC, 0xFFF48FB1}}};

}  // namespace

void SequencePainter::paint(QPainter& painter, QSizeF) const {
  const auto& participants = data().nodes();
  if (participants.empty()) return;
  painter.setRenderHint(QPainter::Antialiasing);
  const double m = profile_ ? profile_->messageSpacing : 50.0;
  const SequenceRows rows = sequenceRows(data(), m);

  QPen lifeline(qcolor(0xFF616161), 1.5);
  painter.setPen(lifeline);
  for (const MermaidNode& p : participants) {
    const double x = p.x + p.width / 2;
    // Dashes of 8 with gaps of 5, starting 10 above the first message. The last dash is cut where
    // the bottom boxes begin.
    for (double y = rows.firstMessage - 10; y < rows.bottomBoxes; y += 13)
      painter.drawLine(QLineF(x, y, x, std::min(y + 8, rows.bottomBoxes)));
  }
  for (int i = 0; i < int(participants.size()); ++i)
    drawParticipant(painter, participants[size_t(i)], i, participants[size_t(i)].y);
  // The row depends only on the edge's index: at spacing 50 the third message lies 100 below the
  // first. A message that drawMessage skips still leaves its row empty.
  for (size_t j = 0; j < data().edges.size(); ++j)
    drawMessage(painter, data().edges[j], rows.firstMessage + double(j) * m);
  for (int i = 0; i < int(participants.size()); ++i)
    drawParticipant(painter, participants[size_t(i)], i, rows.bottomBoxes);
}

QSizeF SequencePainter::paintedSize(QSizeF laidOut) const {
  if (data().nodes().empty()) return laidOut;
  // The bottom boxes' outline (width 2) reaches past their rectangles.
  const SequenceRows rows = sequenceRows(data(), profile_ ? profile_->messageSpacing : 50.0);
  // Only the height can grow; the laid-out width is passed through.
  return {laidOut.width(), std::max(laidOut.height(), rows.bottomBoxes + rows.tallest + 2)};
}

void SequencePainter::drawParticipant(QPainter& painter, const MermaidNode& node, int index, double top) const {
  const QRectF box(node.x, top, node.width, node.height);
  const TextStyle label{.size = kParticipantLabelSize, .weight = kParticipantLabelWeight, .color = 0xFF37474F};
  if (node.participantType == ParticipantType::actor) {
    const double cx = box.center().x();
    // The head is a circle 20 high, so the neck starts where it ends. The arms cross 5 below the
    // neck, and the legs spread 12 to each side from the hip.
    const double neck = top + 20;
    const double hip = top + 40;
    painter.save();
    painter.setPen(QPen(qcolor(style().getNodeStyle(node.className).strokeColor.value_or(kFallbackStroke)), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(cx, top + 10), 10, 10);
    painter.drawLine(QLineF(cx, neck, cx, hip));
    painter.drawLine(QLineF(cx - 15, neck + 5, cx + 15, neck + 5));
    painter.drawLine(QLineF(cx, hip, cx - 12, top + kActorFigureHeight));
    painter.drawLine(QLineF(cx, hip, cx + 12, top + kActorFigureHeight));
    painter.restore();
    // The name under the feet.
    const TextBlock name(node.label, label, std::nullopt, 0, Qt::AlignHCenter);
    name.draw(painter, QPointF(cx - name.width() / 2, top + kActorFigureHeight + kActorLabelGap));
    return;
  }
  // The palette repeats, so the seventh participant looks like the first. The top and bottom rows
  // pass the same index, which keeps a participant's two boxes alike.
  const ParticipantColors& colors = kParticipantColors[size_t(index) % kParticipantColors.size()];
  QPainterPath path;
  path.addRoundedRect(box, 8, 8);
  painter.fillPath(path, qcolor(colors.fill));
  painter.strokePath(path, QPen(qcolor(colors.stroke), 2));
  drawText(painter, node.label, box.center(), label);
}

void SequencePainter::drawMessage(QPainter& painter, const MermaidEdge& message, double y) const {
  const MermaidNode* from = data().getNode(message.from);
  const MermaidNode* to = data().getNode(message.to);
  // A message naming an unknown participant is left out.
  if (!from || !to) return;
  const double x1 = from->x + from->width / 2;
  const double x2 = to->x + to->width / 2;
  // With both ends on one lifeline a straight line would have no length, so the message becomes a
  // loop.
  if (message.from == message.to) return drawSelfMessage(painter, message, x1, y);
  // Not const, because drawLine doubles its width for a thick message and the arrow head below
  // should match.
  QPen pen = createEdgePaint();
  drawLine(painter, QPointF(x1, y), QPointF(x2, y), pen, message.lineType);
  // The head points the way the message travels: 0 is rightwards, pi leftwards.
  if (message.arrowType != ArrowType::none)
    drawArrowHead(painter, QPointF(x2, y), message.arrowType, pen, x1 < x2 ? 0 : std::numbers::pi);
  if (message.label && !message.label->isEmpty())
    drawText(painter, *message.label, QPointF((x1 + x2) / 2, y - 12), {.size = 12, .color = 0xFF212121},
             Qt::AlignHCenter, style().backgroundColor);
}

void SequencePainter::drawSelfMessage(QPainter& painter, const MermaidEdge& message, double x, double y) const {
  QPainterPath path(QPointF(x, y));
  path.lineTo(x + 30, y);
  path.lineTo(x + 30, y + 20);
  path.lineTo(x, y + 20);
  QPen pen = createEdgePaint();
  painter.save();
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  if (message.lineType == LineType::dotted) {
    // Pieces of 5 every 10 along the path, running on around the corners.
    const std::array<QPointF, 4> corners = {QPointF(x, y), QPointF(x + 30, y), QPointF(x + 30, y + 20),
                                            QPointF(x, y + 20)};
    // The path length at each corner: sides of 30, 20 and 30 add up to 80.
    const std::array<double, 4> at = {0, 30, 50, 80};
    auto pointAt = [&](double d) {
      // Finds the side that holds d and interpolates along it: d = 55 is 5 into the last side,
      // which gives (x + 25, y + 20).
      for (size_t i = 0; i + 1 < corners.size(); ++i)
        if (d <= at[i + 1]) return corners[i] + (corners[i + 1] - corners[i]) * ((d - at[i]) / (at[i + 1] - at[i]));
      return corners.back();
    };
    // Eight dashes, the last from 70 to 75, so the dotted loop stops 5 short of the arrow tip.
    for (double d = 0; d < 80; d += 10) {
      QPolygonF piece{pointAt(d)};
      for (double corner : {30.0, 50.0})
        if (corner > d && corner < d + 5) piece << pointAt(corner);
      piece << pointAt(std::min(d + 5, 80.0));
      painter.drawPolyline(piece);
    }
  } else {
    painter.drawPath(path);
  }
  painter.restore();
  if (message.arrowType != ArrowType::none)
    drawArrowHead(painter, QPointF(x, y + 20), message.arrowType, pen, std::numbers::pi);
  if (message.label && !message.label->isEmpty()) {
    // Beside the loop: the label starts 35 right of the lifeline, level with the loop's middle. Centred on
    // that point it would lie across the loop's far side.
    const TextBlock label(*message.label, {.size = 12, .color = 0xFF212121});
    label.draw(painter, QPointF(x + 35, y + 10 - label.height() / 2));
  }
}

}  // namespace vostrel::app::diagram
