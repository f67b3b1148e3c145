// Edges whose ends no statement declares: in every kind with edges, each such end is a node of its
// own, labelled with its id, and every edge is drawn between two boxes — none ends in nothing.
#include <gtest/gtest.h>

#include <QSet>

#include "app/diagram/paint/flowchart_painter.h"
#include "tests/app/diagram/paint_support.h"

namespace vostrel::app::diagram {
namespace {

struct EdgeEndsCase {
  const char* what;
  const char* text;
  // Ids that only an edge names: each must become a node labelled with its id.
  std::vector<const char*> implicit;
  // Ids of subgraphs that stand as an edge end themselves.
  std::vector<const char*> frames;
};

// Every edge is labelled "e<n>", so a drawn edge shows as its placed label.
const std::vector<EdgeEndsCase>& cases() {
  static const std::vector<EdgeEndsCase> all = {
      {"a part that declares nothing", "graph TD\nA & B -->|e1| C[结束]", {"A"}, {}},
      {"a class shorthand on the start", "flowchart LR\nA[开始]:::hot -->|e1| B[结束]", {"A"}, {}},
      {"a class shorthand on the end, declared nowhere", "graph TD\nA[开始]\nA -->|e1| B:::hot", {"B"}, {}},
      {"an id with a dash", "graph TD\nA[开始] -->|e1| 审核-1\n审核-1 -->|e2| C", {"审核"}, {}},
      {"inside a subgraph", "graph TD\nsubgraph s[组]\nA[开始] -->|e1| B:::x\nend\nC -->|e2| s", {"B"}, {"s"}},
      {"an empty subgraph as the end", "graph TD\nsubgraph one\nend\nX[起点] -->|e1| one", {"one"}, {}},
      {"a chain with one bad link", "graph TD\nA[甲] -->|e1| B & C -->|e2| D[丁]", {"B"}, {}},
      {"declared later keeps the label", "graph TD\nA & B -->|e1| C\nA[后来的标签]", {}, {}},
      {"state transitions", "stateDiagram-v2\n[*] --> 甲 : e1\n甲 --> 乙 : e2\n乙 --> [*] : e3", {}, {}},
      {"class relations", "classDiagram\n动物 <|-- 鸭 : e1\n鸭 --> 蛋 : e2", {}, {}},
      {"entity relations", "erDiagram\n客户 ||--o{ 订单 : e1\n订单 ||--|{ 明细 : e2", {}, {}},
  };
  return all;
}

TEST(DiagramEdgeEnds, EveryEndIsANodeAndEveryEdgeIsDrawnBetweenTwo) {
  for (const EdgeEndsCase& c : cases()) {
    SCOPED_TRACE(c.what);
    const DiagramScene scene = testing::sceneOf(QString::fromUtf8(c.text));
    const MermaidDiagramData& d = *scene.data;
    ASSERT_FALSE(d.edges.empty());

    for (const char* raw : c.implicit) {
      const QString id = QString::fromUtf8(raw);
      const MermaidNode* n = d.getNode(id);
      ASSERT_NE(n, nullptr) << raw;
      EXPECT_EQ(n->label, id);
    }
    const QSet<QString> frames = [&] {
      QSet<QString> s;
      for (const char* f : c.frames) s.insert(QString::fromUtf8(f));
      return s;
    }();
    // Each end is a node laid out with a size, or a subgraph named as a frame.
    for (const MermaidEdge& e : d.edges)
      for (const QString& end : {e.from, e.to}) {
        if (frames.contains(end)) continue;
        const MermaidNode* n = d.getNode(end);
        ASSERT_NE(n, nullptr) << end.toStdString();
        EXPECT_GT(n->width, 0) << end.toStdString();
        EXPECT_GT(n->height, 0) << end.toStdString();
      }

    // Each edge placed its label, which only an edge with both ends does.
    const FlowchartPainter painter(scene.data, scene.style);
    QStringList placed;
    for (const auto& label : painter.placedLabels())
      if (label.text.startsWith(u'e')) placed << label.text;
    placed.sort();
    QStringList expected;
    for (size_t i = 0; i < d.edges.size(); ++i) expected << QStringLiteral("e%1").arg(i + 1);
    EXPECT_EQ(placed, expected);
  }
}

TEST(DiagramEdgeEnds, ALaterDeclarationReplacesTheBareEnd) {
  const DiagramScene scene = testing::sceneOf(QStringLiteral("graph TD\nA & B --> C\nA[后来的标签]"));
  const MermaidNode* a = scene.data->getNode(QStringLiteral("A"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->label, QStringLiteral("后来的标签"));
  EXPECT_EQ(scene.data->nodes().size(), 2u);
}

}  // namespace
}  // namespace vostrel::app::diagram
