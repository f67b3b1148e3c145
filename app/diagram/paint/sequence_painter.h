#pragma once

#include "app/diagram/model/responsive_config.h"
#include "app/diagram/paint/painter_base.h"

namespace vostrel::app::diagram {

// Participants (boxes or stick figures) at the top and again at the bottom, dashed lifelines, and one
// horizontal message per row in text order.
class SequencePainter final : public MermaidPainter {
 public:
  SequencePainter(std::shared_ptr<const MermaidDiagramData> data, std::shared_ptr<const MermaidStyle> style,
                  const MermaidDeviceConfig* profile)
      : MermaidPainter(std::move(data), std::move(style)), profile_(profile) {}

  void paint(QPainter& painter, QSizeF size) const override;
  QSizeF paintedSize(QSizeF laidOut) const override;

 private:
  void drawParticipant(QPainter& painter, const MermaidNode& node, int index, double top) const;
  void drawMessage(QPainter& painter, const MermaidEdge& message, double y) const;
  void drawSelfMessage(QPainter& painter, const MermaidEdge& message, double x, double y) const;

  const MermaidDeviceConfig* profile_;
};

}  // namespace vostrel::app::diagram
