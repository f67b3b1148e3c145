/*
 * Turns a laid-out scene into a painter and, through it, into a final size or an image.
 * makePainter picks the class from the chart record first and from the diagram type after that.
 * fitToPainting and renderScene each build a short-lived painter of their own. Fitting has to come
 * before rendering, because the image takes its dimensions from the scene's size at that moment.
 */
#include "app/diagram/paint/painter_factory.h"

#include <cmath>

#include "app/diagram/paint/flowchart_painter.h"
#include "app/diagram/paint/gantt_painter.h"
#include "app/diagram/paint/kanban_painter.h"
#include "app/diagram/paint/pie_chart_painter.h"
#include "app/diagram/paint/radar_painter.h"
#include "app/diagram/paint/sequence_painter.h"
#include "app/diagram/paint/text_block.h"
#include "app/diagram/paint/timeline_painter.h"
#include "app/diagram/paint/xy_chart_painter.h"

namespace vostrel::app::diagram {
namespace {

// The aliasing constructor points into the variant while keeping the whole record alive. std::get
// throws if another alternative is held, so makePainter tests the kind before each call.
template <typename Chart>
std::shared_ptr<const Chart> recordOf(const DiagramScene& scene) {
  // Shares ownership with the scene's record, so identity holds across painters of one scene.
  return std::shared_ptr<const Chart>(scene.chart, &std::get<Chart>(*scene.chart));
}

}  // namespace

std::unique_ptr<DiagramPainter> makePainter(const DiagramScene& scene, const DiagramClock& clock) {
  const ChartRecord& chart = *scene.chart;
  if (std::holds_alternative<PieChartData>(chart))
    return std::make_unique<PieChartPainter>(recordOf<PieChartData>(scene), scene.style, scene.profile);
  if (std::holds_alternative<GanttChartData>(chart))
    return std::make_unique<GanttPainter>(recordOf<GanttChartData>(scene), scene.style, scene.profile, clock);
  if (std::holds_alternative<TimelineChartData>(chart))
    return std::make_unique<TimelinePainter>(recordOf<TimelineChartData>(scene), scene.style, scene.profile);
  if (std::holds_alternative<KanbanChartData>(chart))
    return std::make_unique<KanbanPainter>(recordOf<KanbanChartData>(scene), scene.style, scene.profile);
  if (std::holds_alternative<RadarChartData>(chart))
    return std::make_unique<RadarPainter>(recordOf<RadarChartData>(scene), scene.style, scene.profile);
  if (std::holds_alternative<XYChartData>(chart))
    return std::make_unique<XYChartPainter>(recordOf<XYChartData>(scene), scene.style, scene.profile);
  // Reached only when the record holds none of the chart kinds above; only from here on is
  // scene.data used.
  if (scene.data->type == DiagramType::sequence)
    return std::make_unique<SequencePainter>(scene.data, scene.style, scene.profile);
  return std::make_unique<FlowchartPainter>(scene.data, scene.style);
}

void fitToPainting(DiagramScene& scene, const DiagramClock& clock) {
  scene.size = makePainter(scene, clock)->paintedSize(scene.size);
}

QImage renderScene(const DiagramScene& scene, const DiagramClock& clock, qreal devicePixelRatio) {
  // Rounding up keeps a fractional edge: 100.3 wide at ratio 1.5 is 150.45, so 151 pixels.
  const QSize pixels(int(std::ceil(scene.size.width() * devicePixelRatio)),
                     int(std::ceil(scene.size.height() * devicePixelRatio)));
  // At least one pixel each way, since an empty size gives a null image that QPainter cannot paint
  // on.
  QImage image(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  // An inch is 0.0254 metres; 96 dots per inch would give 3780 per metre.
  const int dotsPerMeter = qRound(diagramDpi() / 0.0254);
  image.setDotsPerMeterX(dotsPerMeter);
  image.setDotsPerMeterY(dotsPerMeter);
  // Set before the painter opens on the image, so that painting uses the scene's logical units.
  image.setDevicePixelRatio(devicePixelRatio);
  image.fill(qcolor(scene.style->backgroundColor));
  QPainter painter(&image);
  makePainter(scene, clock)->paint(painter, scene.size);
  return image;
}

}  // namespace vostrel::app::diagram
