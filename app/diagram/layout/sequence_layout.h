#pragma once

#include "app/diagram/layout/layout_engine.h"
#include "app/diagram/layout/text_measurer.h"
#include "app/diagram/model/responsive_config.h"

namespace vostrel::app::diagram {

// Vertical positions of a sequence diagram, shared by its layout and its painter.
struct SequenceRows {
  double firstMessage = 0;  // y of the first message row
  double bottomBoxes = 0;   // top of the bottom row of boxes
  double tallest = 0;       // height of the tallest participant
};
SequenceRows sequenceRows(const MermaidDiagramData& data, double messageSpacing);

// An actor is a stick figure with its name underneath, so the name never crosses the figure: the figure
// stands at the top of the box, the name below it, and the box is as tall as both.
inline constexpr double kActorFigureHeight = 55;  // head (radius 10) to feet
inline constexpr double kActorLabelGap = 4;
inline constexpr double kParticipantLabelSize = 14;
inline constexpr int kParticipantLabelWeight = 600;
inline constexpr double kActorHeight = kActorFigureHeight + 2 * kActorLabelGap + 1.4 * kParticipantLabelSize;

// Participants in one row at y = 30, spaced by the longest message label. With a measurer, a box is never
// narrower than its name as painted (14 px, semi-bold): the estimate from the label's length falls short for
// Chinese names, whose glyphs are a full em wide.
class SequenceLayout final : public LayoutEngine {
 public:
  explicit SequenceLayout(const MermaidDeviceConfig* profile, const TextMeasurer* measurer = nullptr)
      : profile_(profile), measurer_(measurer) {}
  QSizeF computeLayout(MermaidDiagramData& data, const MermaidStyle& style) override;

 private:
  const MermaidDeviceConfig* profile_;
  const TextMeasurer* measurer_;
};

}  // namespace vostrel::app::diagram
