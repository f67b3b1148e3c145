/*
 * Feeds Mermaid text to a diagram view at chosen widths and checks what comes out: the device
 * profile, the scene, the error panel and the counts of parses and repaint requests. Most tests go
 * through the fixture's show, which sets the width before the text, so the first parse already has
 * the width under test. Failures reach the user in one of two ways, through the view's own panel
 * or through a handler called later from the event loop. The last test leaves the view out and
 * runs the gallery's samples straight through the parser.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include "app/diagram/gallery/gallery_samples.h"
#include "app/diagram/view/diagram_view.h"
#include "tests/app/diagram/describe.h"

namespace vostrel::app::diagram {
namespace {

class DiagramViewTest : public ::testing::Test {
 protected:
  // A shown view hears of every resize at once, as in the product.
  void show(int width, const QString& code, std::shared_ptr<const MermaidStyle> style = nullptr) {
    // The width comes first: with the text set before it, the first parse would be made for
    // another width and the parse counts below would be off.
    view.resize(width, 300);
    view.show();
    // The parameter hides the member of the same name, so the fallback needs this->. Without an
    // argument, repeated calls pass the same style object.
    view.setDiagram(code, style ? style : this->style);
  }
  // Gives null when no child has that object name, and callers that go on to use the result would
  // crash on it.
  QWidget* child(const char* name) { return view.findChild<QWidget*>(QString::fromLatin1(name)); }

  std::shared_ptr<const MermaidStyle> style = std::make_shared<const MermaidStyle>();
  DiagramView view{nullptr, testing::fixedClock()};
};

TEST_F(DiagramViewTest, ProfileFollowsTheWidth) {
  view.setDiagram("graph TD\nA --> B", style);
  for (const auto& [width, type] : {std::pair{599, DeviceType::mobile}, std::pair{600, DeviceType::tablet},
                                    std::pair{1023, DeviceType::tablet}, std::pair{1024, DeviceType::desktop}}) {
    // A new view for each width, so the profile comes from a first build. It is not shown, and Qt
    // holds back a hidden widget's resize event, so setDiagram has to take the width from the
    // widget itself.
    DiagramView fresh(nullptr, testing::fixedClock());
    fresh.resize(width, 300);
    fresh.setDiagram("graph TD\nA --> B", style);
    ASSERT_NE(fresh.profile(), nullptr);
    EXPECT_EQ(fresh.profile()->deviceType, type) << width;
  }
}

// From 700, a change of 40 keeps the parse and a change of 60 brings a second one. All three
// widths lie within the tablet range of 600 to 1023, so the second parse does not come from a new
// device type.
TEST_F(DiagramViewTest, SmallWidthChangesKeepTheDrawing) {
  show(700, "graph TD\nA --> B");
  EXPECT_EQ(view.parseCount(), 1);
  const int repaints = view.repaintRequests();
  view.resize(740, 300);
  EXPECT_EQ(view.parseCount(), 1);
  EXPECT_EQ(view.repaintRequests(), repaints);  // the same records, style and profile: nothing to repaint
  view.resize(760, 300);
  EXPECT_EQ(view.parseCount(), 2);
  EXPECT_GT(view.repaintRequests(), repaints);
}

TEST_F(DiagramViewTest, NewStyleObjectParsesAgainTheSameOneDoesNot) {
  show(800, "graph TD\nA --> B");
  view.setDiagram("graph TD\nA --> B", style);
  EXPECT_EQ(view.parseCount(), 1);
  // Equal values in a new object still count as a new style: the pointer is compared, not the
  // contents.
  view.setDiagram("graph TD\nA --> B", std::make_shared<const MermaidStyle>(*style));
  EXPECT_EQ(view.parseCount(), 2);
  view.setDiagram("graph TD\nA --> C", style);
  EXPECT_EQ(view.parseCount(), 3);
}

TEST_F(DiagramViewTest, PhoneWidthMeasuresAtElevenWithItsSpacingAndMargin) {
  show(400, "graph LR\nA --> B");
  const DiagramScene* scene = view.scene();
  ASSERT_NE(scene, nullptr);
  const MermaidNode& a = *scene->data->getNode("A");
  const MermaidNode& b = *scene->data->getNode("B");
  EXPECT_DOUBLE_EQ(a.x, 12);
  // The expected width is measured at run time because it depends on the fonts of the machine; 28
  // is what the node adds to its label.
  EXPECT_DOUBLE_EQ(a.width, QtTextMeasurer().width("A", 11) + 28);
  // The gap runs from A's right edge to B's left edge: 1.2 * 30 = 36.
  EXPECT_DOUBLE_EQ(b.x - (a.x + a.width), 1.2 * 30);
}

TEST_F(DiagramViewTest, WideDrawingScrollsHorizontally) {
  show(400, "graph LR\nA[一个相当长的开始节点] --> B[第二个同样很长的节点] --> C[第三个节点也不短] --> D[终点]");
  auto* scroll = view.findChild<QScrollArea*>(QStringLiteral("diagramScroll"));
  ASSERT_NE(scroll, nullptr);
  ASSERT_NE(view.scene(), nullptr);
  EXPECT_GT(view.scene()->size.width(), 400);
  EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0);
  // The scrollbar's height is added to the drawing's, rounded up, so the bar does not take room
  // from the drawing.
  EXPECT_EQ(view.sizeHint().height(),
            int(std::ceil(view.scene()->size.height())) + scroll->horizontalScrollBar()->sizeHint().height());
}

TEST_F(DiagramViewTest, UnknownKindShowsThePanelAboveTheText) {
  show(800, "mindmap\n  root");
  EXPECT_EQ(view.errorText(), "Exception: Unable to parse diagram");
  ASSERT_NE(child("diagramErrorPanel"), nullptr);
  // isHidden reports the widget's own hidden flag, whatever the state of its parents.
  EXPECT_FALSE(child("diagramErrorPanel")->isHidden());
  EXPECT_TRUE(child("diagramScroll")->isHidden());
  EXPECT_EQ(static_cast<QLabel*>(child("diagramErrorText"))->text(), "Exception: Unable to parse diagram");
  EXPECT_EQ(static_cast<QLabel*>(child("diagramSource"))->text(), "mindmap\n  root");
  EXPECT_GT(view.sizeHint().height(), 0);

  // A known kind can fail as well, with a message of its own: this number of days does not fit in
  // 64 bits. The new error replaces the one from the mindmap.
  show(800, "gantt\nA : 2024-01-01, 99999999999999999999d");
  EXPECT_EQ(view.errorText(), "Exception: Gantt chart: the duration 99999999999999999999d is too large");
}

TEST_F(DiagramViewTest, ErrorHandlerHearsOncePerFailedParseFromTheEventLoop) {
  QStringList heard;
  view.setErrorHandler([&](const QString& error) { heard << error; });
  show(800, "mindmap\n  root");
  EXPECT_TRUE(heard.isEmpty());  // posted, not called inside the build
  QApplication::processEvents();
  EXPECT_EQ(heard, QStringList{"Exception: Unable to parse diagram"});
  // With a handler set, the view leaves the display of the error to it: no panel, no drawing and
  // no space asked for.
  EXPECT_EQ(view.sizeHint(), QSize(0, 0));
  EXPECT_TRUE(child("diagramErrorPanel")->isHidden());
  EXPECT_TRUE(child("diagramScroll")->isHidden());
  view.resize(820, 300);  // a rebuild without a parse
  QApplication::processEvents();
  EXPECT_EQ(heard.size(), 1);
}

// The failed parse posts its message, and the block destroys the view before the event loop runs.
// The counter lives outside the block, so a late call would show up as 1.
TEST_F(DiagramViewTest, ErrorHandlerDoesNotOutliveTheView) {
  int heard = 0;
  {
    DiagramView shortLived(nullptr, testing::fixedClock());
    shortLived.setErrorHandler([&](const QString&) { ++heard; });
    shortLived.resize(800, 300);
    shortLived.setDiagram("mindmap", style);
  }
  QApplication::processEvents();
  EXPECT_EQ(heard, 0);
}

TEST(DiagramGallery, EverySampleParsesToItsKind) {
  for (const GallerySample& sample : gallerySamples()) {
    const ParseOutcome outcome = MermaidParser(testing::fixedClock()).parseWithData(sample.text);
    // ASSERT rather than EXPECT, since the outcome is dereferenced next. The outer value says that
    // parsing raised no error, the inner one that there is a diagram.
    ASSERT_TRUE(outcome.has_value()) << sample.name.toStdString();
    // A sample without a kind has to parse without an error and yield no diagram.
    if (!sample.kind) {
      EXPECT_FALSE(outcome->has_value()) << sample.name.toStdString();
      continue;
    }
    ASSERT_TRUE(outcome->has_value()) << sample.name.toStdString();
    EXPECT_EQ((*outcome)->data.type, *sample.kind) << sample.name.toStdString();
  }
}

}  // namespace
}  // namespace vostrel::app::diagram
