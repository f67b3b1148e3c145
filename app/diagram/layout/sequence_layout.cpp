#include "app/diagram/layout/sequence_layout.h"

namespace vostrel::app::diagram {

SequenceRows sequenceRows(const MermaidDiagramData& data, double messageSpacing) {
  SequenceRows rows;
  if (data.nodes().empty()) return rows;
  // Rows follow the tallest participant, so an actor taller than the first box is not overlapped.
  for (const MermaidNode& n : data.nodes()) rows.tallest = std::max(rows.tallest, n.height);
  rows.firstMessage = data.nodes().front().y + rows.tallest + 0.8 * messageSpacing;
  rows.bottomBoxes = rows.firstMessage + double(data.edges.size()) * messageSpacing + 20;
  return rows;
}

QSizeF SequenceLayout::computeLayout(MermaidDiagramData& data, const MermaidStyle& style) {
  auto participants = data.layoutNodes();
  if (participants.empty()) return {0, 0};
  const double spacing = profile_ ? profile_->participantSpacing : 150.0;
  const double messageSpacing = profile_ ? profile_->messageSpacing : 50.0;
  const double fontSize = profile_ ? profile_->fontSize : 14.0;
  const double p = style.padding;
  for (MermaidNode& n : participants) {
    const QSizeF size = measureNode(n, style);
    n.width = size.width();
    if (measurer_)
      n.width = std::max(n.width, measurer_->width(n.label, kParticipantLabelSize, kParticipantLabelWeight) + 24);
    n.height = n.participantType == ParticipantType::actor ? kActorHeight : size.height();
  }
  qsizetype longest = 0;
  bool labelled = false;
  for (const MermaidEdge& m : data.edges)
    if (m.label) {
      labelled = true;
      longest = std::max(longest, m.label->size());
    }
  const double wanted = labelled ? double(longest) * fontSize * 0.5 + 30 : 30;
  const double gap = std::min(spacing, std::max(0.6 * spacing, wanted));
  double x = p;
  double width = 2 * p;
  for (size_t i = 0; i < participants.size(); ++i) {
    participants[i].x = x;
    participants[i].y = 30;
    x += participants[i].width + gap;
    width += participants[i].width + (i > 0 ? gap : 0);
  }
  // A self message's loop and its label stand right of the lifeline: the drawing reaches past them.
  for (const MermaidEdge& m : data.edges) {
    if (m.from != m.to) continue;
    const MermaidNode* n = data.getNode(m.from);
    if (!n) continue;
    double reach = 30 + 2;  // the loop and its arrow's stroke
    if (m.label && !m.label->isEmpty())
      reach = 35 + (measurer_ ? measurer_->width(*m.label, 12) : double(m.label->size()) * 12 * 0.6) + 2;
    width = std::max(width, n->x + n->width / 2 + reach + p);
  }
  const SequenceRows rows = sequenceRows(data, messageSpacing);
  const double specified =
      rows.tallest + 30 + 0.8 * messageSpacing + double(data.edges.size()) * messageSpacing + messageSpacing + p;
  // The bottom row of boxes must lie inside the drawing; with short boxes the formula above already holds it.
  return {width, std::max(specified, rows.bottomBoxes + rows.tallest)};
}

}  // namespace vostrel::app::diagram
