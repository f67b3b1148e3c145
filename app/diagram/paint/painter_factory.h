#pragma once

#include <QImage>

#include <memory>

#include "app/diagram/layout/diagram_scene.h"
#include "app/diagram/model/diagram_clock.h"
#include "app/diagram/paint/diagram_painter.h"

namespace vostrel::app::diagram {

// The painter of the scene's kind; the flowchart painter for the graph kinds and every other case.
std::unique_ptr<DiagramPainter> makePainter(const DiagramScene& scene, const DiagramClock& clock);

// Grows the scene's size to hold everything its painter draws (text the layout could not measure).
void fitToPainting(DiagramScene& scene, const DiagramClock& clock);

// The scene on its background in an image of its size (times the pixel ratio), at the DPI fonts assume.
QImage renderScene(const DiagramScene& scene, const DiagramClock& clock, qreal devicePixelRatio = 1.0);

}  // namespace vostrel::app::diagram
