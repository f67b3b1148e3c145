// Diagram engine: parse, layout and paint of seeded flowcharts (layers of 50 nodes, one or two forward
// edges each, 2 % back edges, 5 % labels; one variant in 10 subgraphs), and one hostile 10,000-character
// line per diagram kind.
#include <benchmark/benchmark.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <random>

#include "app/diagram/layout/diagram_scene.h"
#include "app/diagram/paint/painter_factory.h"
#include "app/diagram/paint/qt_text_measurer.h"
#include "app/diagram/parser/mermaid_parser.h"

namespace vostrel::app::diagram {
namespace {

QString seededFlowchart(int nodes, bool subgraphs) {
  std::mt19937 rng(20240603u + unsigned(nodes) + (subgraphs ? 1u : 0u));
  auto chance = [&](int percent) { return int(rng() % 100u) < percent; };
  QStringList lines{QStringLiteral("flowchart TD")};
  const int layerSize = 50;
  const int groups = subgraphs ? 10 : 0;
  for (int g = 0; g < groups; ++g) {
    lines << QStringLiteral("subgraph g%1[第 %1 组]").arg(g);
    for (int i = g * nodes / groups; i < (g + 1) * nodes / groups; ++i) lines << QStringLiteral("n%1[任务 %1]").arg(i);
    lines << QStringLiteral("end");
  }
  if (!subgraphs)
    for (int i = 0; i < nodes; ++i) lines << QStringLiteral("n%1[任务 %1]").arg(i);
  for (int i = 0; i < nodes; ++i) {
    const int layer = i / layerSize;
    const int edges = 1 + int(rng() % 2u);
    for (int e = 0; e < edges; ++e) {
      int target;
      if (chance(2) && layer > 0)
        target = int(rng() % unsigned(layer * layerSize));
      else if ((layer + 1) * layerSize < nodes)
        target = (layer + 1) * layerSize + int(rng() % unsigned(std::min(layerSize, nodes - (layer + 1) * layerSize)));
      else
        continue;
      const QString arrow = chance(5) ? QStringLiteral(" -->|标签 %1| ").arg(e) : QStringLiteral(" --> ");
      lines << QStringLiteral("n%1").arg(i) + arrow + QStringLiteral("n%1").arg(target);
    }
  }
  return lines.join(u'\n');
}

MermaidParseResult parsed(const QString& text) {
  auto outcome = MermaidParser().parseWithData(text);
  if (!outcome || !*outcome) std::abort();
  return std::move(**outcome);
}

DiagramScene laidOut(MermaidParseResult result) {
  static const QtTextMeasurer measurer;
  const MermaidDeviceConfig& profile = MermaidResponsiveConfig::desktop;
  auto style = std::make_shared<const MermaidStyle>(applyResponsiveStyle(MermaidStyle(), profile));
  return layoutScene(std::move(result), std::move(style), profile, 1100, measurer);
}

void BM_FlowchartParse(benchmark::State& state) {
  const QString text = seededFlowchart(int(state.range(0)), state.range(1) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(MermaidParser().parseWithData(text));
}

void BM_FlowchartLayout(benchmark::State& state) {
  const MermaidParseResult result = parsed(seededFlowchart(int(state.range(0)), state.range(1) != 0));
  for (auto _ : state) benchmark::DoNotOptimize(laidOut(result).size);  // includes copying the records
}

void BM_FlowchartParseAndLayout(benchmark::State& state) {
  const QString text = seededFlowchart(int(state.range(0)), state.range(1) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(laidOut(parsed(text)).size);
}

// The whole scene is painted into an image of one screen, as a view paints what it shows: every primitive
// is drawn and the raster engine clips, without an image of the whole drawing (gigabytes at 1,000 nodes).
void BM_FlowchartPaint(benchmark::State& state) {
  const DiagramScene scene = laidOut(parsed(seededFlowchart(int(state.range(0)), state.range(1) != 0)));
  const auto painter = makePainter(scene, DiagramClock::system());
  QImage image(1100, 1100, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter p(&image);
    painter->paint(p, scene.size);
  }
  state.counters["drawing_w"] = scene.size.width();
  state.counters["drawing_h"] = scene.size.height();
}

// One window repaint: a 1,100 x 800 viewport scrolled into the middle of the drawing, as the view's canvas
// paints it on an expose. "exposed:0" draws the whole scene and lets the raster engine clip, as the canvas
// did before it asked only for what meets the exposed rectangle ("exposed:1").
void BM_FlowchartViewportRepaint(benchmark::State& state) {
  const DiagramScene scene = laidOut(parsed(seededFlowchart(int(state.range(0)), false)));
  const auto painter = makePainter(scene, DiagramClock::system());
  const bool onlyExposed = state.range(1) != 0;
  const QSizeF viewport(1100, 800);
  const QRectF exposed(QPointF(std::max(0.0, (scene.size.width() - viewport.width()) / 2),
                               std::max(0.0, (scene.size.height() - viewport.height()) / 2)),
                       viewport);
  QImage image(viewport.toSize(), QImage::Format_ARGB32_Premultiplied);
  auto paintOnce = [&] {
    image.fill(Qt::white);
    QPainter p(&image);
    p.translate(-exposed.topLeft());
    p.setClipRect(exposed);
    if (onlyExposed)
      painter->paintExposed(p, scene.size, exposed);
    else
      painter->paint(p, scene.size);
  };
  paintOnce();  // the first paint builds the index that later repaints reuse
  for (auto _ : state) paintOnce();
  state.counters["edges"] = double(scene.data->edges.size());
}
BENCHMARK(BM_FlowchartViewportRepaint)
    ->ArgsProduct({{1000, 2000}, {0, 1}})
    ->ArgNames({"nodes", "exposed"})
    ->Unit(benchmark::kMillisecond);

// The first paint of a new scene also builds its index of node and edge boxes.
void BM_FlowchartFirstExposedPaint(benchmark::State& state) {
  const DiagramScene scene = laidOut(parsed(seededFlowchart(int(state.range(0)), false)));
  QImage image(1100, 800, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    const auto painter = makePainter(scene, DiagramClock::system());
    QPainter p(&image);
    painter->paintExposed(p, scene.size, QRectF(0, 0, 1100, 800));
  }
}
BENCHMARK(BM_FlowchartFirstExposedPaint)->Arg(1000)->Arg(2000)->ArgName("nodes")->Unit(benchmark::kMillisecond);

#define FLOWCHART_SIZES ArgsProduct({{100, 300, 1000}, {0, 1}})->ArgNames({"nodes", "subgraphs"})
BENCHMARK(BM_FlowchartParse)->FLOWCHART_SIZES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlowchartLayout)->FLOWCHART_SIZES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlowchartParseAndLayout)->FLOWCHART_SIZES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlowchartPaint)->FLOWCHART_SIZES->Unit(benchmark::kMillisecond);

// A line of 10,000 units aimed at each kind's matchers: runs that a backtracking pattern would retry from
// every start.
QString hostile(const QString& header, const QString& head, const QString& unit, const QString& tail = {}) {
  QString line = head;
  while (line.size() + unit.size() + tail.size() <= 10'000) line += unit;
  return header + u'\n' + line + tail;
}

const std::vector<std::pair<const char*, QString>>& hostileLines() {
  static const std::vector<std::pair<const char*, QString>> lines = {
      {"flowchart", hostile("graph TD", "A", "-x", "")},
      {"flowchart_pipes", hostile("graph TD", "A", "-->|", "")},
      {"class", hostile("classDiagram", "a", "--a", " !")},
      {"state", hostile("stateDiagram-v2", "s", "-s", " !")},
      {"er", hostile("erDiagram", "\"", "a", "")},
      {"sequence", hostile("sequenceDiagram", "A", "A", "->")},
      {"gantt", hostile("gantt", "task : ", "1,", "")},
      {"timeline", hostile("timeline", "", ":", "")},
      {"pie", hostile("pie", "", "a", ": x")},
      {"kanban", hostile("kanban\ncol[Col]", "    t[", "x", "")},
      {"radar", hostile("radar-beta\naxis a", "curve x", "{", "")},
      {"xy", hostile("xychart-beta\nbar [1]", "y-axis ", "1", "")},
  };
  return lines;
}

void BM_HostileLine(benchmark::State& state) {
  const auto& [kind, text] = hostileLines()[size_t(state.range(0))];
  state.SetLabel(kind);
  const MermaidParser parser;
  for (auto _ : state) benchmark::DoNotOptimize(parser.parseWithData(text));
}
BENCHMARK(BM_HostileLine)->DenseRange(0, 11)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vostrel::app::diagram

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  QGuiApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 10));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
