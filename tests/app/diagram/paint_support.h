/*
 * Runs a diagram text through the stages a view would use. sceneOf parses the text and lays it
 * out, paint replays the scene through its painter onto a RecordingDevice, and painted chains the
 * two with one clock so that both steps see the same time. The Painted result keeps the scene next
 * to the recorded primitives, which lets a test compare node boxes with what was drawn. Primitives
 * stay in paint order and the filters preserve it, so tests may index into their results.
 */
#pragma once

// Parses, lays out and paints a diagram text onto a recording device, with queries over what was drawn.
#include <QPainter>

#include <algorithm>
#include <functional>

#include "app/diagram/layout/chart_layouts.h"
#include "app/diagram/layout/diagram_scene.h"
#include "app/diagram/layout/sequence_layout.h"
#include "app/diagram/paint/painter_factory.h"
#include "app/diagram/paint/qt_text_measurer.h"
#include "tests/app/diagram/describe.h"
#include "tests/app/diagram/recording_device.h"

namespace vostrel::app::diagram::testing {

// A point is 1/72 inch, so at 96 dpi a 9 pt font comes to 12 px. The font must be sized in points:
// pointSizeF() is -1 for one sized in pixels.
inline double pixelSize(const QFont& font) {
  return font.pointSizeF() * diagramDpi() / 72.0;
}

struct Painted {
  DiagramScene scene;
  std::vector<Primitive> primitives;

  // The id must name a node of the diagram, as the lookup result is dereferenced directly.
  const MermaidNode& node(const char* id) const { return *scene.data->getNode(id); }

  std::vector<Primitive> where(const std::function<bool(const Primitive&)>& keep) const {
    std::vector<Primitive> out;
    std::copy_if(primitives.begin(), primitives.end(), std::back_inserter(out), keep);
    return out;
  }
  // Text is left out because a text item also carries whatever brush was set when it was drawn.
  std::vector<Primitive> filledWith(Argb colour) const {
    return where(
        [&](const Primitive& p) { return p.filled() && p.brushColor() == colour && p.kind != Primitive::Kind::text; });
  }
  // Takes outlines without a fill; a box that has both is found through filledWith instead.
  std::vector<Primitive> strokedWith(Argb colour) const {
    return where([&](const Primitive& p) {
      return p.stroked() && !p.filled() && p.penColor() == colour && p.kind != Primitive::Kind::text;
    });
  }
  std::vector<Primitive> texts() const {
    return where([](const Primitive& p) { return p.kind == Primitive::Kind::text; });
  }
  // The first text run that is exactly `text`.
  const Primitive* text(const QString& text) const {
    // The run is trimmed but the argument is not, so pass it without outer blanks. The pointer
    // leads into primitives and must not outlive this object.
    for (const Primitive& p : primitives)
      if (p.kind == Primitive::Kind::text && p.text.trimmed() == text) return &p;
    return nullptr;
  }
  // Every primitive's device bounds lie inside the drawing.
  bool allInside(double slack = 0.5) const {
    const QRectF drawing(-slack, -slack, scene.size.width() + 2 * slack, scene.size.height() + 2 * slack);
    for (const Primitive& p : primitives) {
      if (p.kind == Primitive::Kind::text) {
        // A text counts as inside by its baseline start alone; its extent is not checked.
        if (!drawing.contains(p.transform.map(p.textOrigin))) return false;
        continue;
      }
      const QRectF b = p.bounds();
      if (!drawing.contains(b.topLeft()) || !drawing.contains(b.bottomRight())) return false;
    }
    return true;
  }
};

inline SequenceRows sequenceRowsFor(const MermaidDiagramData& d, double spacing) {
  return sequenceRows(d, spacing);
}

inline double pieLegendWidth(const Painted& p) {
  return pieLegendEstimate(std::get<PieChartData>(*p.scene.chart), p.scene.profile->legendFontSize).width();
}

inline Painted paint(DiagramScene scene, const DiagramClock& clock = fixedClock()) {
  Painted out;
  out.scene = std::move(scene);
  // Rounds up and adds one pixel: a width of 100.2 gives 102.
  RecordingDevice device(
      QSize(int(std::ceil(out.scene.size.width())) + 1, int(std::ceil(out.scene.size.height())) + 1));
  {
    // The inner scope ends the painter before the primitives are read.
    QPainter painter(&device);
    makePainter(out.scene, clock)->paint(painter, out.scene.size);
  }
  out.primitives = device.primitives();
  return out;
}

inline DiagramScene sceneOf(const QString& text, double width = 1100, const DiagramClock& clock = fixedClock()) {
  auto outcome = MermaidParser(clock).parseWithData(text);
  // Both the outcome and the value inside it can be empty; either one ends the test with the text
  // in the message.
  if (!outcome || !*outcome) throw std::runtime_error("no diagram: " + text.toStdString());
  const MermaidDeviceConfig& profile = MermaidResponsiveConfig::getConfigForWidth(width);
  auto style = std::make_shared<const MermaidStyle>(applyResponsiveStyle(MermaidStyle(), profile));
  static const QtTextMeasurer measurer;
  DiagramScene scene = layoutScene(std::move(**outcome), std::move(style), profile, width, measurer);
  fitToPainting(scene, clock);  // as the view does
  return scene;
}

inline Painted painted(const QString& text, double width = 1100, const DiagramClock& clock = fixedClock()) {
  return paint(sceneOf(text, width, clock), clock);
}

}  // namespace vostrel::app::diagram::testing
