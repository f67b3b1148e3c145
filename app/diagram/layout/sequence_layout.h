#pragma once

#include "app/diagram/layout/layout_engine.h"
#include "app/diagram/model/responsive_config.h"

namespace vostrel::app::diagram {

// Vertical positions of a sequence diagram, shared by its layout and its painter.
struct SequenceRows {
  double firstMessage = 0;  // y of the first message row
  double bottomBoxes = 0;   // top of the bottom row of boxes
  double tallest = 0;       // height of the tallest participant
};
SequenceRows sequenceRows(const MermaidDiagramData& data, double messageSpacing);

// Participants in one row at y = 30, spaced by the longest message label.
class SequenceLayout final : public LayoutEngine {
 public:
  explicit SequenceLayout(const MermaidDeviceConfig* profile) : profile_(profile) {}
  QSizeF computeLayout(MermaidDiagramData& data, const MermaidStyle& style) override;

 private:
  const MermaidDeviceConfig* profile_;
};

}  // namespace vostrel::app::diagram
