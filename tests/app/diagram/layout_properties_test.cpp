// Seeded random flowcharts in all four directions, with nested subgraphs, cycles, self-loops and labels:
// the layout must keep boxes apart, keep nodes, lanes and lane labels inside the drawing, send forward
// edges with the flow, and give the same geometry on every run, whatever the process's hash seed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <queue>
#include <random>

#include "app/diagram/layout/edge_routing.h"
#include "app/diagram/layout/layered_layout.h"
#include "tests/app/diagram/describe.h"
#include "tests/app/diagram/fake_measurer.h"

namespace vostrel::app::diagram {
namespace {

// Slack for rounding, so that boxes which just touch each other or the border still pass.
constexpr double kEps = 1e-6;

// Equal arguments give equal text on each platform, because the standard fixes the numbers of
// std::mt19937 and pick reduces them itself, where the library's distributions may differ. Adding,
// removing or moving a call to pick changes the choices after it, and with them the graph that a
// seed stands for.
QString randomFlowchart(unsigned seed, DiagramDirection direction, bool withSubgraphs) {
  std::mt19937 rng(seed);
  // Gives 0 to n - 1; n must be positive, since the remainder by zero is undefined.
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  // Indexed by the enum value, so the order must match that of DiagramDirection.
  const char* kinds[] = {"TB", "BT", "LR", "RL"};
  const int nodes = 4 + pick(20);
  QStringList lines{QStringLiteral("graph ") + kinds[int(direction)]};
  // The label replaces %1 in the chosen pattern. The pick(8) below must be changed along with the
  // number of patterns.
  const char* shapes[] = {"[%1 box]", "(%1)", "{%1?}", "((%1))", "[(%1 db)]", "{{%1}}", "[/%1/]", "([%1])"};
  auto declaration = [&](int i) {
    const QString label = pick(3) == 0 ? QStringLiteral("节点%1").arg(i) : QStringLiteral("n%1").arg(i);
    return QStringLiteral("n%1").arg(i) + QString::fromLatin1(shapes[pick(8)]).arg(label);
  };
  int next = 0;
  if (withSubgraphs) {
    // Blocks of consecutive nodes, some nested one level; each node is declared inside one block only.
    for (int s = 0; s < 1 + pick(3) && next < nodes; ++s) {
      lines << QStringLiteral("subgraph s%1[组 %1]").arg(s);
      // The bound is drawn afresh at each check: the first node is certain, a second follows in
      // two of three draws, a third in one of three, and a fourth can't come, as 3 < 1 + pick(3)
      // is false for each value.
      for (int k = 0; k < 1 + pick(3) && next < nodes; ++k) lines << declaration(next++);
      if (pick(2) == 0 && next < nodes) {
        lines << QStringLiteral("subgraph t%1").arg(s);
        for (int k = 0; k < 1 + pick(2) && next < nodes; ++k) lines << declaration(next++);
        lines << QStringLiteral("end");
      }
      lines << QStringLiteral("end");
    }
  }
  // The nodes left over are declared outside the blocks. With each node declared before the first
  // edge, an edge doesn't bring in a node by itself.
  for (; next < nodes; ++next) lines << declaration(next);
  // Between nodes and 3 * nodes - 1 edges, enough for crossings and parallel edges.
  const int edges = nodes + pick(nodes * 2);
  for (int e = 0; e < edges; ++e) {
    const int from = pick(nodes);
    const int roll = pick(10);
    // One roll in ten makes a self-loop, two take any node and so may point backwards and close a
    // cycle, and seven lead one to three nodes ahead. The limit turns a step beyond the end into
    // an edge to the last node; from the last node itself that is one more self-loop.
    const int to = roll == 0 ? from : roll <= 2 ? pick(nodes) : std::min(nodes - 1, from + 1 + pick(3));
    const QString arrow = pick(4) == 0 ? QStringLiteral(" -->|走 %1| ").arg(e) : QStringLiteral(" --> ");
    lines << QStringLiteral("n%1").arg(from) + arrow + QStringLiteral("n%1").arg(to);
  }
  return lines.join(u'\n');
}

// The text must parse to a diagram, since the outcome is read unchecked. The layout writes
// positions and ranks into the returned data and hands back the total size through the reference.
MermaidDiagramData laidOut(const QString& text, QSizeF& size) {
  auto outcome = MermaidParser(testing::fixedClock()).parseWithData(text);
  MermaidDiagramData data = std::move((*outcome)->data);
  testing::FixedAdvanceMeasurer measurer;
  size = LayeredLayout(measurer).computeLayout(data, data.style);
  return data;
}

// Seventeen significant digits identify a double exactly, so equal strings mean equal geometry
// without any tolerance. The arguments are filled in one after another, so an id must not contain
// a marker such as %2; the samples use n0, n1 and so on.
QString geometry(const MermaidDiagramData& d, QSizeF size) {
  QStringList out{QStringLiteral("%1x%2").arg(size.width(), 0, 'g', 17).arg(size.height(), 0, 'g', 17)};
  for (const MermaidNode& n : d.nodes())
    out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
               .arg(n.id)
               .arg(n.x, 0, 'g', 17)
               .arg(n.y, 0, 'g', 17)
               .arg(n.width, 0, 'g', 17)
               .arg(n.height, 0, 'g', 17)
               .arg(n.rank)
               .arg(n.order);
  return out.join(u'\n');
}

struct Sample {
  unsigned seed;
  DiagramDirection direction;
  bool subgraphs;
};

std::vector<Sample> samples() {
  std::vector<Sample> all;
  // 24 seeds in four directions make 96 samples. A seed gives the same graph in each direction,
  // and even seeds have subgraphs.
  for (unsigned seed = 1; seed <= 24; ++seed)
    for (int d = 0; d < 4; ++d) all.push_back({seed, DiagramDirection(d), seed % 2 == 0});
  return all;
}

QString allGeometry() {
  QStringList dumps;
  for (const Sample& s : samples()) {
    QSizeF size;
    const auto d = laidOut(randomFlowchart(s.seed, s.direction, s.subgraphs), size);
    dumps << geometry(d, size);
  }
  return dumps.join(QStringLiteral("\n--\n"));
}

// Breadth-first search along the edges. Marking a node when it is queued lets the search end on
// cyclic graphs; a node reaches itself at once.
bool reaches(const MermaidDiagramData& d, const QString& from, const QString& to) {
  std::queue<QString> queue;
  QSet<QString> seen{from};
  queue.push(from);
  while (!queue.empty()) {
    const QString at = queue.front();
    queue.pop();
    if (at == to) return true;
    for (const MermaidEdge& e : d.edges)
      if (e.from == at && !seen.contains(e.to)) {
        seen.insert(e.to);
        queue.push(e.to);
      }
  }
  return false;
}

TEST(LayeredLayoutProperties, RandomGraphsKeepBoxesApartAndInsideTheDrawing) {
  testing::FixedAdvanceMeasurer measurer;
  for (const Sample& s : samples()) {
    SCOPED_TRACE(::testing::Message() << "seed " << s.seed << " " << toString(s.direction).toStdString());
    QSizeF size;
    const MermaidDiagramData d = laidOut(randomFlowchart(s.seed, s.direction, s.subgraphs), size);
    const auto& nodes = d.nodes();
    for (size_t i = 0; i < nodes.size(); ++i) {
      const MermaidNode& a = nodes[i];
      EXPECT_GT(a.width, 0) << a.id.toStdString();
      EXPECT_GE(a.x, -kEps) << a.id.toStdString();
      EXPECT_GE(a.y, -kEps) << a.id.toStdString();
      EXPECT_LE(a.x + a.width, size.width() + kEps) << a.id.toStdString();
      EXPECT_LE(a.y + a.height, size.height() + kEps) << a.id.toStdString();
      for (size_t j = i + 1; j < nodes.size(); ++j) {
        const MermaidNode& b = nodes[j];
        // Two boxes are apart if a gap separates them on at least one axis.
        const bool apart = a.x + a.width <= b.x + kEps || b.x + b.width <= a.x + kEps || a.y + a.height <= b.y + kEps ||
                           b.y + b.height <= a.y + kEps;
        EXPECT_TRUE(apart) << a.id.toStdString() << " overlaps " << b.id.toStdString();
      }
    }
    for (const MermaidEdge& e : d.edges) {
      const auto route = resolveEdgeRoute(d, e);
      // An edge without a route is drawn without a detour and has no lane to check.
      if (!route) continue;
      const bool sideways = route->side == EdgeRouteSide::left || route->side == EdgeRouteSide::right;
      // Room that the label takes beyond its lane: its width at size 12 beside a vertical lane, or
      // 16.8 per line at a horizontal one, plus 8. One line above a top lane takes 24.8.
      const double label = e.label && !e.label->isEmpty()
                               ? (sideways ? measurer.width(*e.label, 12) : 16.8 * (e.label->count(u'\n') + 1)) + 8
                               : 0;
      switch (route->side) {
        case EdgeRouteSide::left: EXPECT_GE(route->lane - label, -kEps); break;
        case EdgeRouteSide::right: EXPECT_LE(route->lane + label, size.width() + kEps); break;
        case EdgeRouteSide::top: EXPECT_GE(route->lane - label, -kEps); break;
        case EdgeRouteSide::bottom: EXPECT_LE(route->lane + label, size.height() + kEps); break;
      }
    }
    // Members of a subgraph carry ranks from their inner layout, which can't be compared with
    // ranks outside it, so the flow is checked on flat graphs.
    if (s.subgraphs) continue;
    for (const MermaidEdge& e : d.edges) {
      const MermaidNode* from = d.getNode(e.from);
      const MermaidNode* to = d.getNode(e.to);
      if (from == to) continue;
      if (to->rank <= from->rank) {
        // Only an edge on a cycle may run against the ranks.
        EXPECT_TRUE(reaches(d, e.to, e.from)) << e.toString().toStdString();
        continue;
      }
      switch (s.direction) {
        case DiagramDirection::topToBottom: EXPECT_GT(to->y, from->y); break;
        case DiagramDirection::bottomToTop: EXPECT_LT(to->y, from->y); break;
        case DiagramDirection::leftToRight: EXPECT_GT(to->x, from->x); break;
        case DiagramDirection::rightToLeft: EXPECT_LT(to->x, from->x); break;
      }
    }
  }
}

// Writes the geometry of all samples where the parent asks for it; does nothing in a normal run.
TEST(LayeredLayoutProperties, WritesGeometryForTheParentProcess) {
  const QByteArray path = qgetenv("DIAGRAM_GEOMETRY_OUT");
  // The skip leaves the exit code at 0, so a normal run isn't disturbed.
  if (path.isEmpty()) GTEST_SKIP() << "only run as a child";
  QFile out(QString::fromLocal8Bit(path));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(allGeometry().toUtf8());
}

TEST(LayeredLayoutProperties, SameGeometryOnARerunAndUnderAnotherHashSeed) {
  // Keeps a process that was itself started as the child from starting another one.
  if (!qgetenv("DIAGRAM_GEOMETRY_OUT").isEmpty()) GTEST_SKIP();
  // The second run in this process shows state carried over between layouts. It can't show a
  // dependence on hash order, because Qt chooses its seed once per process; that takes the child.
  const QString first = allGeometry();
  EXPECT_EQ(first, allGeometry());

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("geometry.txt"));
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Zero switches off Qt's random seeding, so QHash and QSet in the child usually iterate in
  // another order than here.
  env.insert(QStringLiteral("QT_HASH_SEED"), QStringLiteral("0"));
  env.insert(QStringLiteral("DIAGRAM_GEOMETRY_OUT"), path);
  child.setProcessEnvironment(env);
  // Starts this same program again. The filter repeats the name of the test above and must be
  // renamed with it, or the child runs no test and writes no file.
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=LayeredLayoutProperties.WritesGeometryForTheParentProcess")});
  ASSERT_TRUE(child.waitForFinished(120'000));
  ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
  QFile in(path);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(in.readAll()), first);
}

}  // namespace
}  // namespace vostrel::app::diagram
