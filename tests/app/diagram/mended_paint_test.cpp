// Drawings of real diagrams: nothing cut at the drawing's edge, labels clear of boxes and under them, the
// Gantt chart's "Today" clear of the header, spread entity ends, and repaints of an exposed part only.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>

#include <set>

#include "app/diagram/paint/flowchart_painter.h"
#include "tests/app/diagram/paint_support.h"

namespace vostrel::app::diagram {
namespace {

using testing::painted;
using testing::Primitive;
using testing::sceneOf;

// The outermost rows and columns of the image hold only the background: nothing runs off the drawing.
bool inkClearOfEdges(const DiagramScene& scene) {
  const QImage image = renderScene(scene, testing::fixedClock());
  const QRgb background = qcolor(scene.style->backgroundColor).rgba();
  const int w = image.width(), h = image.height();
  for (int x = 0; x < w; ++x)
    if (image.pixel(x, 0) != background || image.pixel(x, h - 1) != background) return false;
  for (int y = 0; y < h; ++y)
    if (image.pixel(0, y) != background || image.pixel(w - 1, y) != background) return false;
  return true;
}

QRectF textBox(const Primitive& p) {
  const QFontMetricsF metrics(p.font);
  const QRectF local(p.textOrigin.x(), p.textOrigin.y() - metrics.ascent(), metrics.horizontalAdvance(p.text),
                     metrics.height());
  return p.transform.mapRect(local);
}

TEST(DiagramPaintedBounds, TextsThatWrapOrReachPastTheLayoutStayInsideTheDrawing) {
  const char* longEvent =
      "Fight against the long list of open questions that keeps every release waiting for one more review of "
      "the whole plan";
  const std::vector<std::pair<const char*, QString>> table = {
      {"timeline event of four lines", QStringLiteral("timeline\ntitle 路线\n2023 : 立项\n2024 : %1\n2025 : 发布")
                                           .arg(QString::fromUtf8(longEvent))},
      {"self message on the rightmost participant",
       QStringLiteral("sequenceDiagram\nA->>B: hi\nB->>B: %1").arg(QString::fromUtf8(longEvent).left(40))},
      {"gantt with its today label", "gantt\ndateFormat YYYY-MM-DD\n甲 :2024-06-01, 5d\n乙 :2024-06-02, 4d"},
  };
  for (const auto& [what, text] : table)
    for (double width : {1100.0, 390.0}) {
      const auto p = painted(text, width);
      EXPECT_TRUE(p.allInside()) << what << " at " << width;
      EXPECT_TRUE(inkClearOfEdges(p.scene)) << what << " at " << width;
    }
}

TEST(DiagramPaintedBounds, TimelinePeriodLabelsNeverRunIntoEachOther) {
  const QString text = "timeline\n2021 第一季度 : 甲\n2022 第二季度 : 乙\n2023 第三季度 : 丙\n2024 第四季度 : 丁\n"
                       "2025 第一季度 : 戊\n2026 第二季度 : 己";
  for (double width : {1100.0, 600.0, 390.0}) {
    const auto p = painted(text, width);
    std::vector<QRectF> labels;
    for (const Primitive& t : p.texts())
      if (t.text.startsWith(u'2') || t.text.contains(u'季')) labels.push_back(textBox(t));
    ASSERT_GE(labels.size(), 6u) << width;
    for (size_t i = 0; i < labels.size(); ++i)
      for (size_t j = i + 1; j < labels.size(); ++j)
        EXPECT_FALSE(labels[i].intersects(labels[j])) << "width " << width << " labels " << i << " and " << j;
  }
}

TEST(GanttToday, SitsBelowTheRowsClearOfTheHeader) {
  const auto p = painted("gantt\ntitle 计划\ndateFormat YYYY-MM-DD\n甲 :2024-06-01, 5d\n乙 :2024-06-02, 4d");
  const Primitive* today = p.text("Today");
  ASSERT_NE(today, nullptr);
  const QRectF box = textBox(*today);
  // Title, then the header of 50, then two rows of 32 from the padding down.
  const double rowsBottom = p.scene.style->padding + 40 + 50 + 2 * 32;
  EXPECT_GE(box.top(), rowsBottom);
  EXPECT_LE(box.bottom(), p.scene.size.height());
}

const char* const kOrders =
    "erDiagram\n"
    "  CUSTOMER ||--o{ ORDER : places\n"
    "  ORDER ||--|{ LINE-ITEM : contains\n"
    "  CUSTOMER }|..|{ DELIVERY-ADDRESS : uses\n"
    "  CUSTOMER ||--o{ INVOICE : receives";

TEST(FlowchartLabels, NeverCoverANodeAndLieUnderTheNodes) {
  for (double width : {1100.0, 390.0}) {
    const DiagramScene scene = sceneOf(kOrders, width);
    const FlowchartPainter painter(scene.data, scene.style);
    const auto labels = painter.placedLabels();
    ASSERT_EQ(labels.size(), 4u);
    for (const auto& label : labels)
      for (const MermaidNode& n : scene.data->nodes())
        EXPECT_FALSE(label.box.intersects(QRectF(n.x, n.y, n.width, n.height)))
            << label.text.toStdString() << " covers " << n.id.toStdString() << " at " << width;

    // Edges and labels first, nodes over them.
    const auto p = testing::paint(scene);
    size_t lastLabel = 0, firstNodeText = p.primitives.size();
    for (size_t i = 0; i < p.primitives.size(); ++i) {
      const Primitive& prim = p.primitives[i];
      if (prim.kind != Primitive::Kind::text) continue;
      const QString t = prim.text.trimmed();
      if (t == u"uses" || t == u"places" || t == u"contains" || t == u"receives") lastLabel = i;
      if (t == u"CUSTOMER") firstNodeText = std::min(firstNodeText, i);
    }
    EXPECT_LT(lastLabel, firstNodeText) << width;
  }
}

TEST(ErAttachments, SeveralEndsOnOneSideSpreadAlongIt) {
  const DiagramScene scene = sceneOf(kOrders);
  const auto p = testing::paint(scene);
  const MermaidNode& customer = p.node("CUSTOMER");
  // The ends of CUSTOMER's three relations on its bottom side.
  std::set<int> xs;
  for (const Primitive& prim : p.primitives) {
    if (prim.kind != Primitive::Kind::line && prim.kind != Primitive::Kind::path) continue;
    if (prim.path.elementCount() != 2 || !prim.transform.isIdentity()) continue;  // markers are drawn turned
    const QLineF l(prim.path.elementAt(0), prim.path.elementAt(1));
    // Solid lines and the first dash of the dotted one start on the side.
    if (std::abs(l.p1().y() - (customer.y + customer.height)) < 0.01) xs.insert(qRound(l.p1().x()));
  }
  ASSERT_EQ(xs.size(), 3u);
  const std::vector<int> at(xs.begin(), xs.end());
  EXPECT_GE(at[1] - at[0], 20);
  EXPECT_GE(at[2] - at[1], 20);
  EXPECT_GT(at.front(), customer.x);
  EXPECT_LT(at.back(), customer.x + customer.width);
}

QString bigFlowchart(int nodes) {
  QStringList lines{"flowchart TD"};
  for (int i = 0; i < nodes; ++i) lines << QStringLiteral("n%1[任务 %1]").arg(i);
  for (int i = 0; i + 20 < nodes; ++i) lines << QStringLiteral("n%1 -->|边 %1| n%2").arg(i).arg(i + 20 + i % 3);
  return lines.join(u'\n');
}

TEST(FlowchartExposedPaint, DrawsWhatMeetsTheAreaAndLittleElse) {
  const DiagramScene scene = sceneOf(bigFlowchart(300));
  const FlowchartPainter painter(scene.data, scene.style);
  const QRectF exposed(scene.size.width() / 3, scene.size.height() / 3, 600, 400);
  auto record = [&](bool part) {
    testing::RecordingDevice device(QSize(int(scene.size.width()) + 1, int(scene.size.height()) + 1));
    QPainter p(&device);
    if (part)
      painter.paintExposed(p, scene.size, exposed);
    else
      painter.paint(p, scene.size);
    p.end();
    return device.primitives();
  };
  const auto whole = record(false);
  const auto part = record(true);
  std::multiset<QString> partTexts;
  for (const Primitive& p : part)
    if (p.kind == Primitive::Kind::text) partTexts.insert(p.text);
  int met = 0;
  for (const Primitive& p : whole) {
    if (p.kind != Primitive::Kind::text || !textBox(p).intersects(exposed)) continue;
    ++met;
    EXPECT_TRUE(partTexts.contains(p.text)) << p.text.toStdString();
  }
  EXPECT_GT(met, 5);
  EXPECT_LT(part.size() * 4, whole.size());
}

// Layers of six with edges that run back, skip layers (solid, thick and dotted) and cross the drawing.
QString detourFlowchart() {
  QStringList lines{"flowchart TD"};
  for (int i = 0; i < 60; ++i) lines << QStringLiteral("n%1[任务 %1]").arg(i);
  for (int i = 0; i + 6 < 60; ++i) lines << QStringLiteral("n%1 --> n%2").arg(i).arg(i + 6 + (i * 7) % 6 - i % 6);
  lines << "n50 --> n3" << "n2 ==> n40" << "n10 -.-> n45" << "n55 -.-> n1" << "n0 -.-> n59" << "n5 -->|回| n5";
  return lines.join(u'\n');
}

// Tile by tile, the exposed repaint gives the pixels of the whole drawing: pieces of long strokes are not
// lost and their joints do not show.
TEST(FlowchartExposedPaint, TilesMatchTheWholeDrawing) {
  const DiagramScene scene = sceneOf(detourFlowchart());
  const FlowchartPainter painter(scene.data, scene.style);
  const QImage whole = renderScene(scene, testing::fixedClock());
  const QColor background = qcolor(scene.style->backgroundColor);
  const QSize tile(317, 211);  // joints of the tiles fall anywhere on the pieces
  int worst = 0, off = 0;  // pixels that differ
  for (int y = 0; y < whole.height(); y += tile.height())
    for (int x = 0; x < whole.width(); x += tile.width()) {
      QImage part(tile, QImage::Format_ARGB32_Premultiplied);
      part.fill(background);
      {
        QPainter p(&part);
        p.translate(-x, -y);
        p.setClipRect(QRect(QPoint(x, y), tile));
        painter.paintExposed(p, scene.size, QRectF(QPointF(x, y), QSizeF(tile)));
      }
      for (int j = 0; j < tile.height() && y + j < whole.height(); ++j)
        for (int i = 0; i < tile.width() && x + i < whole.width(); ++i) {
          const QRgb a = whole.pixel(x + i, y + j), b = part.pixel(i, j);
          const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
          worst = std::max(worst, d);
          if (d > 32) ++off;
        }
    }
  // Cut curves are stroked a shade differently at their smoothed edge (up to about 20 of 255 on a thick
  // one); a lost piece or outline differs by far more.
  EXPECT_EQ(off, 0) << "the worst pixel differs by " << worst;
}

}  // namespace
}  // namespace vostrel::app::diagram
