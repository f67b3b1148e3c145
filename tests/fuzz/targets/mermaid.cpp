// Diagram text of every kind through the front end (which hands each kind to
// its parser), the layout and a paint on an offscreen image. Flowcharts also
// must give every edge end a node, unless the edge is marked as one to a subgraph.
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/diagram/model/style.h"
#include "app/diagram/paint/painter_factory.h"
#include "app/diagram/paint/qt_text_measurer.h"
#include "app/diagram/parser/mermaid_parser.h"
#include "app/diagram/view/diagram_view.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

namespace diagram = vostrel::app::diagram;

// A fixed "now", so that Gantt charts read the same day in every run.
diagram::DiagramClock fixedClock() {
  return {[] { return qint64(1718000000000); }, QTimeZone::utc()};
}

void checkEdgeEnds(const diagram::MermaidDiagramData& data) {
  if (data.type != diagram::DiagramType::flowchart) return;
  for (const auto& e : data.edges) {
    // An edge the parser marks as touching a subgraph ends at the block's frame, not at a node.
    if (e.isSubgraphEdge) continue;
    if (!data.getNode(e.from) || !data.getNode(e.to)) {
      std::fprintf(stderr, "fuzz mermaid: edge %s -> %s has an end that is no node\n", qPrintable(e.from),
                   qPrintable(e.to));
      std::abort();
    }
  }
}

}  // namespace

VOSTREL_FUZZ_TARGET(mermaid) {
  vostrel::fuzz::EnsureQtApp();
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const diagram::DiagramClock clock = fixedClock();
  if (auto outcome = diagram::MermaidParser(clock).parseWithData(text); outcome && *outcome) checkEdgeEnds((*outcome)->data);
  static const diagram::QtTextMeasurer measurer;
  for (double width : {360.0, 1200.0}) {
    auto scene = diagram::parseAndLayout(text, diagram::MermaidStyle(), width, clock, measurer);
    if (!scene) return 0;
    // A small image: the paint is clipped, but every part of the diagram is still drawn.
    QImage image(320, 240, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    const double w = std::max(scene->size.width(), 1.0), h = std::max(scene->size.height(), 1.0);
    const double s = std::min({1.0, 320.0 / w, 240.0 / h});
    painter.scale(s, s);
    diagram::makePainter(*scene, clock)->paint(painter, scene->size);
  }
  return 0;
}

VOSTREL_FUZZ_FINISH(mermaid) {
  vostrel::fuzz::CloseQtApp();
}
