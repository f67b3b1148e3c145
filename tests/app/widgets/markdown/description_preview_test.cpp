// Descriptions rendered from markdown: pills, code and diagram blocks, the capped preview, and
// outside text that must load and open nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QThread>
#include <QThreadPool>
#include <QWheelEvent>

#include "app/support/background_pool.h"
#include "app/widgets/markdown/description_preview.h"
#include "app/ui/navigator.h"
#include "app/widgets/markdown/mermaid_viewer.h"

namespace vostrel::app {
namespace {

namespace props = description_props;

// Tally of what a built document holds, so a test can compare counts instead of formatting
// details. It copies the labels, so it stays valid after the document is gone.
struct Objects {
  std::vector<QString> pills;  // label, for every pill
  int diagrams = 0;
  int links = 0;
  int images = 0;
  int codeFrames = 0;
  int tables = 0;
};

// Walks the blocks for inline objects and then the root's child frames for tables and code. Inline
// objects are counted per text fragment, so two links side by side must be parted by other text or
// format to count as two. Frames are looked for one level deep: a code frame nested in another
// frame would not be counted.
Objects objectsOf(const QTextDocument& doc) {
  Objects out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      if (f.objectType() == props::kPillObject) out.pills.push_back(f.stringProperty(props::kRefLabel));
      if (f.objectType() == props::kDiagramObject) ++out.diagrams;
      if (f.isAnchor()) ++out.links;
      if (f.isImageFormat()) ++out.images;
    }
  }
  for (QTextFrame* f : doc.rootFrame()->childFrames()) {
    // A QTextTable is itself a QTextFrame, so the cast comes first; what is not a table is judged
    // by the block kind stored on its frame format.
    if (qobject_cast<QTextTable*>(f)) ++out.tables;
    else if (f->frameFormat().intProperty(props::kBlockKind) == int(BlockKind::code)) ++out.codeFrames;
  }
  return out;
}

// Builds into a throwaway document with no view around it, so these tests check the builder alone.
// Diagrams are off unless asked for, which makes a mermaid fence count as a code frame by default.
Objects build(const QString& storage, bool mermaid = false, double width = 400) {
  DescriptionDocument doc;
  DescriptionRenderOptions o;
  o.renderMermaid = mermaid;
  o.width = width;
  DescriptionDocumentBuilder(o).build(doc, storage);
  return objectsOf(doc);
}

// Ends in a newline so a closing fence can be appended directly. The click test also compares
// against this whole string, newline included.
const QString kFlow = QStringLiteral("graph TD\nA[开始] --> B[结束]\n");

TEST(DescriptionMarkdownTest, TabsAndCodeText) {
  // Tab stops stand every four columns: after "a" (column 1) a tab gives three spaces, at column 0
  // it gives four, and after "abcd" (already on a stop) it gives another four.
  EXPECT_EQ(expandTabs("a\tb"), "a   b");
  EXPECT_EQ(expandTabs("\tx"), "    x");
  // The column starts over after a newline: "ab" stands at column 2 of its own line, so its tab
  // gives two spaces whatever the line before held.
  EXPECT_EQ(expandTabs("abcd\te\nab\tc"), "abcd    e\nab  c");
  EXPECT_EQ(expandTabs("😀\tx"), "😀   x");  // a surrogate pair is one column
  EXPECT_EQ(expandTabs("no tab"), "no tab");
  // One trailing newline is dropped, being the end of the last code line; a second one is a blank
  // line the writer typed, and stays.
  EXPECT_EQ(codeBlockDisplayText("a\n\n"), "a\n");
  EXPECT_EQ(codeBlockDisplayText("a\tb\n"), "a   b");
}

TEST(DescriptionMarkdownTest, FitScaleAndDiagramFences) {
  // The smaller of the two ratios wins: 400/200 is 2 and 800/100 is 8, so 2. Two lines down,
  // 400/100 would allow 4 but 800/1000 gives 0.8.
  EXPECT_DOUBLE_EQ(fitScale(200, 100, 400, 800), 2.0);  // enlarged to the width
  EXPECT_DOUBLE_EQ(fitScale(800, 100, 400, 800), 0.5);
  EXPECT_DOUBLE_EQ(fitScale(100, 1000, 400, 800), 0.8);  // the height limit stops it
  // An empty scene has no ratio to take, and with neither limit set there is nothing to fit to;
  // both answer 1 rather than dividing by zero or scaling to nothing.
  EXPECT_DOUBLE_EQ(fitScale(0, 0, 400, 800), 1.0);
  EXPECT_DOUBLE_EQ(fitScale(300, 300, std::nullopt, std::nullopt), 1.0);
  // The first word of the fence's info string decides, with case and leading blanks ignored. It
  // must match whole, so "mermaid-js" is a different language, and a later "mermaid" does not
  // count.
  for (const char* yes : {"mermaid", "Mermaid", "MERMAID x", "  mermaid\tmore"}) EXPECT_TRUE(isMermaidFence(yes)) << yes;
  for (const char* no : {"mermaid-js", "js", "", "x mermaid"}) EXPECT_FALSE(isMermaidFence(no)) << no;
}

// Fitted alone, a small chart in a wide window is blown up and a long one shrunk to unreadable
// text; the preview holds the scale near 1 and cuts what is left to its box.
TEST(DescriptionMarkdownTest, ADiagramsScaleStaysNearBodySizeAndWhatDoesNotFitIsCutToItsBox) {
  // One fit: the scene's natural size, the column width and an optional height cap go in; the
  // clamped scale, the visible box, the hint flag and the sideways scroll range come out. The
  // expected boxes are worked out from a largest scale of 1.2 and a smallest of 0.8, so changing
  // either constant means changing these numbers too.
  struct Case {
    const char* what;
    QSizeF scene;
    double width;
    std::optional<int> cap;
    double scale;
    QSizeF box;
    bool hint;
    double range;
  } cases[] = {
      {"small chart, wide column: not blown up", {200, 100}, 1000, {}, kMaxDiagramScale, {240, 120}, false, 0},
      {"just fits", {400, 200}, 400, {}, 1.0, {400, 200}, false, 0},
      {"a little too wide: shrunk within the limit", {450, 100}, 400, {}, 400.0 / 450, {400, 400.0 / 450 * 100}, true,
       0},
      {"long chain: smallest scale, cut, scrolls", {2000, 100}, 400, {}, kMinDiagramScale, {400, 80}, true, 1200},
      {"tall chart: cut at twice the width", {100, 3000}, 400, {}, kMinDiagramScale, {80, 800}, true, 0},
      {"the surrounding cap cuts it lower", {200, 200}, 400, 100, kMinDiagramScale, {160, 100}, true, 0},
  };
  for (const Case& c : cases) {
    // For the long chain, fitting 2000 into 400 asks for 0.2, which is held at 0.8. The drawing is
    // then 1600 wide in a 400 box, leaving 1200 to scroll. The tall chart at 0.8 is 2400 high and
    // is cut to 800, twice the column; a cut in height adds nothing to the sideways range.
    DiagramBlock b;
    b.scene.size = c.scene;
    b.fit(c.width, c.cap);
    EXPECT_DOUBLE_EQ(b.scale, c.scale) << c.what;
    EXPECT_NEAR(b.size().width(), c.box.width(), 0.01) << c.what;
    EXPECT_NEAR(b.size().height(), c.box.height(), 0.01) << c.what;
    // The hint does not depend on there being something to scroll: the chart shrunk to 400/450
    // fits its box whole and still shows it.
    EXPECT_EQ(b.showsHint(), c.hint) << c.what;
    EXPECT_NEAR(b.scrollRange(), c.range, 0.01) << c.what;
  }
  DiagramBlock wide;
  wide.scene.size = {2000, 100};
  wide.fit(400, std::nullopt);
  // The return value tells whether the offset moved, which lets a caller leave an event it could
  // not use to something else.
  EXPECT_FALSE(wide.scrollBy(-10)) << "already at the left edge";
  // The request for 5000 is held at the end of the range: 2000 at 0.8 is 1600, less the 400 shown,
  // so 1200.
  EXPECT_TRUE(wide.scrollBy(5000));
  EXPECT_DOUBLE_EQ(wide.scrollX, 1200);
  // At 1000 wide the scale is still 0.8, so the range falls to 1600 - 1000 = 600. Without pulling
  // the old offset of 1200 back, the view would stand past the drawing's right end.
  wide.fit(1000, std::nullopt);  // a wider column: the offset stays within the smaller range
  EXPECT_DOUBLE_EQ(wide.scrollX, wide.scrollRange());
}

TEST(DescriptionMarkdownTest, FencesBecomeDiagramsOnlyWhenAskedAndDrawable) {
  // Each fence should end as exactly one of the two, a diagram or a code frame, so both counts are
  // checked in every case; a block lost altogether or written twice would show up too.
  struct Case {
    const char* name;
    QString text;
    bool mermaid;
    int diagrams, codeFrames;
  } cases[] = {
      {"diagram", "```mermaid\n" + kFlow + "```", true, 1, 0},
      {"any case, more words", "```Mermaid x\n" + kFlow + "```", true, 1, 0},
      {"mermaid-js is code", "```mermaid-js\n" + kFlow + "```", true, 0, 1},
      {"diagrams off", "```mermaid\n" + kFlow + "```", false, 0, 1},
      {"bad text is code at once", "```mermaid\nnot a diagram ((\n```", true, 0, 1},
      {"indented code", "    x = 1\n", true, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Objects o = build(c.text, c.mermaid);
    EXPECT_EQ(o.diagrams, c.diagrams);
    EXPECT_EQ(o.codeFrames, c.codeFrames);
  }
}

TEST(DescriptionMarkdownTest, StoredRefsBecomePillsOnlyWhenTheLabelFits) {
  // The refused references differ from the good ones in one thing each: "#-" has no number, "a
  // (b)" has brackets in its label, and "u.3" has a dot in its id. They fall back to ordinary
  // links, so the text is not lost.
  const Objects o = build(
      "[Ann](mention:u1) [#12 x](task:t1) [#- y](task:t2) [a (b)](mention:u2) [Bob](mention:u.3) [w](https://a.b)");
  EXPECT_EQ(o.pills, (std::vector<QString>{"Ann", "#12 x"}));
  EXPECT_EQ(o.links, 4);  // "#- y", "a (b)", the bad uuid and the web link stay links
}

TEST(DescriptionMarkdownTest, OutsideTextLoadsNothingAndShowsAsText) {
  // The sources cover a web image, a local file image and raw HTML, because QTextDocument would by
  // itself try to load a resource for an image format or an img tag.
  DescriptionDocument doc;
  DescriptionDocumentBuilder({}).build(
      doc,
      "![logo](https://example.com/a.png) ![p](file:///etc/passwd)\n\n<img src=\"file:///etc/hosts\">\n\n"
      "a <b>bold</b> <style>x{}</style>");
  // Qt asks for resources lazily, during layout and painting. The document is therefore laid out
  // and drawn before the request count is read; checking straight after the build could miss a
  // load.
  doc.setTextWidth(400);
  QImage image(400, 400, QImage::Format_ARGB32);
  QPainter p(&image);
  doc.drawContents(&p);
  p.end();
  EXPECT_EQ(doc.resourceRequests(), 0);
  const Objects o = objectsOf(doc);
  EXPECT_EQ(o.images, 0);
  const QString plain = doc.toPlainText();
  EXPECT_TRUE(plain.contains("logo <https://example.com/a.png>"));
  EXPECT_TRUE(plain.contains("<file:///etc/passwd>"));
  EXPECT_TRUE(plain.contains("<img src=\"file:///etc/hosts\">"));
  EXPECT_TRUE(plain.contains("a <b>bold</b> <style>x{}</style>"));
  // An image shown as text still marks its paragraph with the image kind, which is what lets the
  // preview's layout list it as an image block.
  EXPECT_EQ(doc.firstBlock().blockFormat().intProperty(props::kBlockKind), int(BlockKind::image));
}

TEST(DescriptionMarkdownTest, TablesListsAndHeadings) {
  DescriptionDocument doc;
  DescriptionDocumentBuilder({}).build(doc, "# 标题\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n3. x\n4. y\n\n- [x] done\n- z\n");
  const Objects o = objectsOf(doc);
  EXPECT_EQ(o.tables, 1);
  EXPECT_EQ(doc.firstBlock().blockFormat().headingLevel(), 1);
  const QString plain = doc.toPlainText();
  // toPlainText leaves out the markers of a QTextList, so finding "3." and "4." here shows that
  // the numbers are written as characters of the text.
  EXPECT_TRUE(plain.contains("3. x\n4. y")) << plain.toStdString();  // numbered from the list's start
  // Counts blocks that belong to a QTextList. The numbered items carry their numbers as text and
  // the task item has its box, which leaves "z" as the one real bullet.
  int bulleted = 0;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) bulleted += b.textList() ? 1 : 0;
  EXPECT_EQ(bulleted, 1) << "a task item shows its check box, not a bullet";
}

// A task list item is drawn with a check box in its state where the bullet would be; the "[ ]"
// and "[x]" typed are not shown as text. A plain item beside them keeps its bullet.
TEST(DescriptionMarkdownTest, TaskListItemsShowACheckBoxInTheirState) {
  DescriptionDocument doc;
  writeDescriptionDocument(doc, "- [ ] 待写\n- [x] 已写\n- 普通\n\n  - [X] 里层\n", {});
  struct Item {
    QString text;
    std::optional<bool> checked;  // none: no check box
    bool bulleted;
  };
  std::vector<Item> items;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    // The mark is an inline object, so it sets the state and is kept out of the text; otherwise
    // its replacement character would stand in front of every task's words.
    Item item{QString(), std::nullopt, b.textList() != nullptr};
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      if (f.objectType() == props::kTaskMarkObject)
        item.checked = f.boolProperty(props::kTaskChecked);
      else
        item.text += it.fragment().text();
    }
    // Blocks without words are skipped, so an empty block around the nested list does not shift
    // the index of the items compared below.
    if (!item.text.isEmpty()) items.push_back(item);
  }
  ASSERT_EQ(items.size(), 4u) << doc.toPlainText().toStdString();
  const Item want[] = {
      {"待写", false, false}, {"已写", true, false}, {"普通", std::nullopt, true}, {"里层", true, false}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(items[i].text, want[i].text) << i;
    EXPECT_EQ(items[i].checked, want[i].checked) << items[i].text.toStdString();
    EXPECT_EQ(items[i].bulleted, want[i].bulleted) << items[i].text.toStdString();
  }

  // Drawn: the box in the primary colour, at the text's height, left of the item's text.
  QImage image(300, 120, QImage::Format_ARGB32);
  // A new QImage holds undefined pixels. The white fill makes sure that a blue pixel found below
  // was really painted.
  image.fill(Qt::white);
  {
    QPainter p(&image);
    doc.drawContents(&p);
  }
  // Asking for the block's rectangle also bounds the search to the first item, so the checked box
  // further down cannot satisfy the count.
  const QRectF first = doc.documentLayout()->blockBoundingRect(doc.begin());
  int marked = 0;
  for (int y = int(first.top()); y < int(first.bottom()); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb px = image.pixel(x, y);
      // White fails on red and black fails on blue. A grey has equal channels and cannot be above
      // 160 and below 110 at once, so grey edges of the letters are not counted.
      marked += qBlue(px) > 160 && qRed(px) < 110;  // the primary blue, or near it at the edges
    }
  }
  EXPECT_GT(marked, 8) << "no check box drawn on the first item";
}

// A code block shows the characters typed whatever face the code takes: the interface's Latin
// face would join "-->" into one arrow.
TEST(DescriptionMarkdownTest, CodeShowsArrowsAsTypedEvenInAFaceThatJoinsThem) {
  // Lays the three characters out in the given format and counts the glyphs produced. A face that
  // joins them gives fewer than three, so the count tells joined from separate without comparing
  // pictures.
  auto glyphs = [](const QTextCharFormat& format) {
    QTextLayout layout(QStringLiteral("-->"));
    layout.setFormats({{0, 3, format}});
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int n = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) n += int(run.glyphIndexes().size());
    return n;
  };
  QFont inter(QStringLiteral("Inter"));
  inter.setPixelSize(description_style::kCodePixels);
  QTextCharFormat joining;
  joining.setFont(inter);
  ASSERT_LT(glyphs(joining), 3) << "the face no longer joins them: the test shows nothing";
  QTextCharFormat code = descriptionCodeStyle();
  // The family alone is swapped for the joining face and the rest of the code style is kept, so
  // getting three glyphs must come from the style's other settings.
  code.setFontFamilies({QStringLiteral("Inter")});
  EXPECT_EQ(glyphs(code), 3);
}

// Gives each test a host window for the preview. The bodies are locals of the tests and go before
// the fixture's host does; a dying child widget takes itself off its parent, so the host does not
// delete it a second time.
class PreviewTest : public ::testing::Test {
 protected:
  QWidget host;
  // Setting a parent hides a widget, so the body is shown explicitly after its host. The events
  // are then run so that resizes and the layout that follows them are done before a test measures
  // anything.
  void show(DescriptionPreviewBody& body, int width = 400) {
    body.setParent(&host);
    body.setFixedWidth(width);
    host.resize(width, 800);
    host.show();
    body.show();
    QCoreApplication::processEvents();
  }
};

TEST_F(PreviewTest, CappedPreviewFadesItsLastPixels) {
  QString tall;
  for (int i = 0; i < 30; ++i) tall += QStringLiteral("第 %1 行\n\n").arg(i);
  DescriptionPreviewOptions o;
  o.maxHeight = 100;
  DescriptionPreviewBody body(tall, o);
  show(body);
  // Makes sure the text really exceeds the cap; with a shorter text the height check below would
  // say nothing about capping.
  ASSERT_GT(body.contentHeight(), 300);
  EXPECT_EQ(body.height(), 100);
  ASSERT_TRUE(body.fade());
  EXPECT_EQ(body.fade()->objectName(), "description-preview-fade");
  // The fade lies on the last 28 pixels of the cap: 100 - 28 = 72. It covers text that can still
  // be clicked, which is why it must let the mouse through.
  EXPECT_EQ(body.fade()->geometry(), QRect(0, 72, 400, 28));
  EXPECT_TRUE(body.fade()->isVisible());
  EXPECT_TRUE(body.fade()->testAttribute(Qt::WA_TransparentForMouseEvents));

  body.setStorageText("短");
  EXPECT_LT(body.height(), 72);
  EXPECT_FALSE(body.fade()->isVisible());
}

// Nothing is typed into a preview: focused, it looks the same wherever its cursor stands, and the
// keys still select.
TEST_F(PreviewTest, AFocusedPreviewDrawsNoCaret) {
  DescriptionPreviewBody body("排查步骤：\n\n```\nsystemctl restart vostrel\n```\n\n行内代码也有底色。", {});
  show(body);
  host.activateWindow();
  body.setFocus();
  QCoreApplication::processEvents();
  // An unfocused view draws no caret anyway, so without focus the two pictures would match for the
  // wrong reason.
  ASSERT_TRUE(body.hasFocus());
  auto shownWithCursorAt = [&](QTextCursor::MoveOperation where) {
    QTextCursor c(&body.renderedDocument());
    c.movePosition(where);
    body.setTextCursor(c);
    QCoreApplication::processEvents();
    return body.grab().toImage();
  };
  const QImage atStart = shownWithCursorAt(QTextCursor::Start);
  EXPECT_EQ(shownWithCursorAt(QTextCursor::End), atStart);
  // The last picture left the cursor at the end of the text, so Shift+Left has a character to
  // select; from the start it would have nowhere to go.
  QTest::keyClick(&body, Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_TRUE(body.textCursor().hasSelection());
}

TEST_F(PreviewTest, ClicksOnPillsAndDiagramsReportTheirTargets) {
  std::vector<QString> tasks, members, diagrams;
  DescriptionPreviewOptions o;
  o.onTapTask = [&](const QString& u) { tasks.push_back(u); };
  o.onTapMember = [&](const QString& u) { members.push_back(u); };
  o.onOpenDiagram = [&](const QString& c) { diagrams.push_back(c); };
  o.renderMermaid = true;
  DescriptionPreviewBody body("见 [#12 计划](task:t12) 和 [Ann](mention:u1)\n\n```mermaid\n" + kFlow + "```", o);
  show(body);
  // Finds the point in the middle of a character by taking the cursor's rectangle before and after
  // it. This holds while both positions are on one line; a break between them would put the middle
  // somewhere else.
  auto centreOf = [&](const QString& needle) {
    const int at = int(body.renderedDocument().toPlainText().indexOf(needle));
    QTextCursor c(&body.renderedDocument());
    c.setPosition(at);
    const QRect a = body.cursorRect(c);
    c.setPosition(at + 1);
    const QRect b = body.cursorRect(c);
    return QPoint((a.left() + b.left()) / 2, a.center().y());
  };
  const QString object(QChar::ObjectReplacementCharacter);
  const QString plain = body.renderedDocument().toPlainText();
  // Pills and diagrams each stand in the text as one object replacement character: here the task,
  // the member and the diagram, in that order.
  ASSERT_EQ(plain.count(object), 3);
  QTest::mouseClick(body.viewport(), Qt::LeftButton, {}, centreOf(object));
  EXPECT_EQ(tasks, (std::vector<QString>{"t12"}));
  const int second = int(plain.indexOf(object, plain.indexOf(object) + 1));
  QTextCursor c(&body.renderedDocument());
  c.setPosition(second);
  const QRect a = body.cursorRect(c);
  // The rectangle is that of a cursor in front of the pill, a thin line at its left edge. Six
  // pixels to the right puts the click inside the pill.
  QTest::mouseClick(body.viewport(), Qt::LeftButton, {}, a.center() + QPoint(6, 0));
  EXPECT_EQ(members, (std::vector<QString>{"u1"}));
  const auto layout = body.previewLayout();
  ASSERT_EQ(layout.blocks.size(), 1u);
  EXPECT_EQ(layout.blocks[0].kind, BlockKind::diagram);
  const int mid = int((layout.blocks[0].top + layout.blocks[0].bottom) / 2);
  QTest::mouseClick(body.viewport(), Qt::LeftButton, {}, QPoint(200, mid));
  // The callback receives the fence's source text with its final newline, the same string a viewer
  // can be opened with.
  EXPECT_EQ(diagrams, (std::vector<QString>{kFlow}));
}

// The source has a paragraph at each end and one block of each non-diagram kind between them, so
// both the order and the gaps can be checked from one layout.
TEST_F(PreviewTest, LayoutListsTheBlocksInOrder) {
  DescriptionPreviewBody body("a\n\n```\ncode\n```\n\n| a |\n|---|\n| 1 |\n\n![x](https://e.com/x.png)\n\nb", {});
  show(body);
  const auto layout = body.previewLayout();
  ASSERT_EQ(layout.blocks.size(), 3u);
  EXPECT_EQ(layout.blocks[0].kind, BlockKind::code);
  EXPECT_EQ(layout.blocks[1].kind, BlockKind::table);
  EXPECT_EQ(layout.blocks[2].kind, BlockKind::image);
  for (std::size_t i = 0; i + 1 < layout.blocks.size(); ++i) {
    EXPECT_LT(layout.blocks[i].top, layout.blocks[i].bottom);
    EXPECT_LE(layout.blocks[i].bottom, layout.blocks[i + 1].top + 0.5);  // a table's border is half outside
  }
  // Lines inside the code frame, the table cell and the image block are left out of this list;
  // those blocks are reported through their own top and bottom.
  ASSERT_EQ(layout.lineBottoms.size(), 2u);  // "a" and "b"
  EXPECT_GT(layout.lineBottoms[1], layout.blocks[2].bottom);
  // The empty blocks Qt keeps around frames take no room: blocks stand at most one gap apart.
  const double most = description_style::kBlockGap + 1.5;
  EXPECT_LE(layout.blocks[0].top - layout.lineBottoms[0], most);
  EXPECT_LE(layout.blocks[1].top - layout.blocks[0].bottom, most);
  EXPECT_LE(layout.blocks[2].top - layout.blocks[1].bottom, most);
}

TEST_F(PreviewTest, ADiagramWiderThanTheColumnIsShrunk) {
  QString wide = "graph LR\n";
  for (int i = 0; i < 12; ++i) wide += QStringLiteral("N%1[节点 %1] --> N%2[节点 %2]\n").arg(i).arg(i + 1);
  DescriptionPreviewOptions o;
  o.renderMermaid = true;
  DescriptionPreviewBody body("```mermaid\n" + wide + "```", o);
  show(body, 300);
  const auto* blocks = diagramBlocksOf(body.renderedDocument());
  ASSERT_TRUE(blocks);
  ASSERT_EQ(blocks->size(), 1u);
  EXPECT_LT(blocks->front().scale, 1.0);
  // The half pixel allows for rounding. The height limit is twice the column, here 600, as in the
  // scale tests.
  EXPECT_LE(blocks->front().size().width(), 300.5);
  EXPECT_LE(blocks->front().size().height(), 600.5);
}

TEST_F(PreviewTest, AWideDiagramKeepsReadableTextAndMovesSidewaysUnderTheWheel) {
  QString wide = "graph LR\n";
  for (int i = 0; i < 12; ++i) wide += QStringLiteral("N%1[节点 %1] --> N%2[节点 %2]\n").arg(i).arg(i + 1);
  DescriptionPreviewOptions o;
  o.renderMermaid = true;
  DescriptionPreviewBody body("```mermaid\n" + wide + "```", o);
  show(body, 300);
  auto* blocks = diagramBlocksOf(body.renderedDocument());
  ASSERT_TRUE(blocks && blocks->size() == 1u);
  // A reference into the document's own list, so the offsets read below are the ones the wheel
  // events change.
  DiagramBlock& b = blocks->front();
  EXPECT_DOUBLE_EQ(b.scale, kMinDiagramScale) << "labels stay near body size";
  ASSERT_GT(b.scrollRange(), 0);
  const auto layout = body.previewLayout();
  ASSERT_EQ(layout.blocks.size(), 1u);
  const QPoint over(150, int((layout.blocks[0].top + layout.blocks[0].bottom) / 2));
  // The event goes to the viewport because that is where a scroll area receives its wheel input.
  // The pixel delta is left empty and the angle delta is set, as an ordinary mouse wheel does.
  auto wheel = [&](QPoint delta, Qt::KeyboardModifiers mods) {
    QWheelEvent e(QPointF(over), body.viewport()->mapToGlobal(QPointF(over)), QPoint(), delta, Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(body.viewport(), &e);
  };
  wheel(QPoint(0, -120), Qt::NoModifier);
  EXPECT_EQ(b.scrollX, 0) << "an upright wheel scrolls the page, not the diagram";
  wheel(QPoint(-120, 0), Qt::NoModifier);
  EXPECT_GT(b.scrollX, 0);
  const double moved = b.scrollX;
  wheel(QPoint(0, -120), Qt::ShiftModifier);
  EXPECT_GT(b.scrollX, moved) << "Shift turns the wheel sideways";
  // Far more than the whole range, to show that the offset stops at 0 instead of going negative.
  wheel(QPoint(120000, 0), Qt::NoModifier);
  EXPECT_EQ(b.scrollX, 0) << "held at the left edge";
}

// A layout asks for heights at widths before it places the view: each answer is for the width
// asked, and the view then shows what it would have shown had it been built at its own width.
TEST_F(PreviewTest, HeightsAreForTheWidthAskedAndDiagramsFitTheWidthShown) {
  DescriptionPreviewBody text(QString(400, u'字'), {});
  const int narrow = text.heightForWidth(200), wide = text.heightForWidth(800);
  // Four times the width needs about a quarter of the lines. Asking for just over twice the height
  // leaves room for margins and line breaking.
  EXPECT_GT(narrow, 2 * wide);
  // Asked again after a different width: an answer kept from the 800 request, or a layout left at
  // that width, would show here.
  EXPECT_EQ(text.heightForWidth(200), narrow);
  show(text, 200);
  EXPECT_EQ(text.height(), narrow);
  // Capped, it shows its top.
  DescriptionPreviewOptions capped;
  capped.maxHeight = 100;
  DescriptionPreviewBody top(QString(400, u'字'), capped);
  show(top, 200);
  EXPECT_EQ(top.verticalScrollBar()->value(), 0);
  EXPECT_EQ(top.cursorForPosition(QPoint(1, 1)).position(), 0);

  QString wideFlow = "graph LR\n";
  for (int i = 0; i < 12; ++i) wideFlow += QStringLiteral("N%1[节点 %1] --> N%2[节点 %2]\n").arg(i).arg(i + 1);
  DescriptionPreviewOptions o;
  o.renderMermaid = true;
  // Builds a fresh view, optionally asks it for a height at another width first, then shows it at
  // 600. Sizes are returned by value because the view and its document are gone when the lambda
  // ends.
  auto diagramAt = [&](std::optional<int> askedFirst) {
    auto body = std::make_unique<DescriptionPreviewBody>("```mermaid\n" + wideFlow + "```", o);
    if (askedFirst) (void)body->heightForWidth(*askedFirst);
    show(*body, 600);
    const auto* blocks = diagramBlocksOf(body->renderedDocument());
    return std::make_pair(blocks && blocks->size() == 1 ? blocks->front().size() : QSizeF(), body->height());
  };
  const auto direct = diagramAt(std::nullopt);
  // Without this, two views that failed to make a diagram would both give an empty size and
  // compare as equal.
  ASSERT_FALSE(direct.first.isEmpty());
  EXPECT_LE(direct.first.width(), 600.5);
  EXPECT_EQ(diagramAt(300), direct);
}

// A text past the limit of what is written on the interface thread: paragraphs with a pill, a
// code block, and a marker line at each end.
QString longText(const QString& last) {
  QString t = QStringLiteral("第一行\n\n请 [阿明](mention:m1) 跟进。\n\n```\n");
  for (int i = 0; i < 200; ++i) t += QStringLiteral("code line %1\n").arg(i);
  t += QStringLiteral("```\n\n");
  while (t.size() <= kPreviewOffThreadChars) t += QStringLiteral("补充说明：保持文档和代码一致，遇到阻塞时在群里说明原因。\n\n");
  // The loop ends once the text is already past the limit, so the length of the closing line does
  // not decide whether it is written off the thread.
  return t + last;
}

// The height a view would give the same text written here, with the view's own font and wrapping.
double heightWrittenHere(const QString& storage, const DescriptionPreviewBody& like, int width) {
  // Font, wrapping and width each change where lines break, so all three are taken over before the
  // text is written. The casts are there because document() is not const; the view is only read.
  DescriptionDocument doc;
  doc.setDefaultFont(const_cast<DescriptionPreviewBody&>(like).document()->defaultFont());
  doc.setDefaultTextOption(const_cast<DescriptionPreviewBody&>(like).document()->defaultTextOption());
  DescriptionRenderOptions o;
  o.width = width;
  writeDescriptionDocument(doc, storage, o);
  return doc.size().height();
}

TEST_F(PreviewTest, ALongTextIsWrittenOffTheThreadAndThenShownWholeAtTheViewsWidth) {
  const QString text = longText(QStringLiteral("最后一行"));
  DescriptionPreviewBody body(text, {});
  // The spy is attached before the view is shown, so a signal sent at any later moment is
  // recorded. Waiting on it runs the event loop, which lets the finished document be handed over
  // to this thread.
  QSignalSpy rendered(&body, &DescriptionPreviewBody::rendered);
  show(body, 400);
  // Nothing of it was written on this thread: the view stands as one line until it lands.
  EXPECT_TRUE(body.writesOffThread());
  EXPECT_FALSE(body.previewLayout().laidOut);
  EXPECT_LT(body.height(), 40);
  ASSERT_TRUE(rendered.wait(60000));
  ASSERT_TRUE(body.offThreadReady());
  EXPECT_TRUE(body.renderedDocument().toPlainText().startsWith(QStringLiteral("第一行")));
  EXPECT_TRUE(body.renderedDocument().toPlainText().endsWith(QStringLiteral("最后一行")));
  const double expected = heightWrittenHere(text, body, 400);
  EXPECT_DOUBLE_EQ(body.contentHeight(), expected);
  // The document's height can be a fraction while a widget's is whole pixels; rounding up keeps
  // the last line from being cut.
  EXPECT_EQ(body.height(), int(std::ceil(expected)));
  const PreviewLayout layout = body.previewLayout();
  ASSERT_EQ(layout.blocks.size(), 1u);
  EXPECT_EQ(layout.blocks[0].kind, BlockKind::code);

  // Drawn by the view: the text in black and the code block's grey box where the layout puts it.
  const QImage shot = body.grab().toImage();
  // A few pixels below the block's top and near the right edge, where the short code lines do not
  // reach, so the pixel shows the box and not a letter.
  const int codeY = int(layout.blocks[0].top) + 4;
  EXPECT_EQ(shot.pixelColor(shot.width() - 4, codeY), QColor::fromRgba(description_style::kCodeBackground));
  bool ink = false;
  // Looks along one row through the first line of text for a dark pixel, since where exactly the
  // strokes fall depends on the font.
  for (int x = 0; x < shot.width() && !ink; ++x) ink = shot.pixelColor(x, 8).lightness() < 128;
  EXPECT_TRUE(ink);

  // A narrower view is written again for its width.
  body.setFixedWidth(250);
  ASSERT_TRUE(rendered.wait(60000));
  EXPECT_DOUBLE_EQ(body.contentHeight(), heightWrittenHere(text, body, 250));
}

TEST_F(PreviewTest, ALongTextReplacedWhileItIsWrittenShowsTheNewOneAndAGoneViewTakesNothing) {
  DescriptionPreviewBody body(longText(QStringLiteral("旧的结尾")), {});
  QSignalSpy rendered(&body, &DescriptionPreviewBody::rendered);
  show(body, 400);
  // The first text is still on its way when the second replaces it. The first rendered signal must
  // already belong to the new text; a stale result shown in between would fail the check on its
  // ending.
  body.setStorageText(longText(QStringLiteral("新的结尾")));
  ASSERT_TRUE(rendered.wait(60000));
  EXPECT_TRUE(body.renderedDocument().toPlainText().endsWith(QStringLiteral("新的结尾")));
  // Back to a short text: written here at once, the long document let go.
  body.setStorageText(QStringLiteral("短"));
  EXPECT_FALSE(body.writesOffThread());
  EXPECT_EQ(body.renderedDocument().toPlainText(), QStringLiteral("短"));

  // A view closed while its text is written: the document that lands later is dropped.
  auto gone = std::make_unique<DescriptionPreviewBody>(longText(QStringLiteral("结尾")), DescriptionPreviewOptions{});
  show(*gone, 400);
  gone.reset();
  // The order matters: first the pool finishes writing, then the events it posted to this thread
  // are delivered, by which time the view they were meant for is gone.
  backgroundPool()->waitForDone();
  QCoreApplication::sendPostedEvents();
  // The dropped document is freed on a pool thread.
  backgroundPool()->waitForDone();
}

// Whoever lets go of a long document last, here or on another thread, and whether the event loop
// turns again or not, it is freed once, by a thread it then belongs to.
TEST_F(PreviewTest, ALongDocumentLetGoOfAnywhereIsFreedByAThreadItBelongsTo) {
  enum class LastHolder { here, anotherThread };
  for (const LastHolder last : {LastHolder::here, LastHolder::anotherThread}) {
    auto* doc = new DescriptionDocument;
    writeDescriptionDocument(*doc, QStringLiteral("@[张三](member:u-1) 和 [#7 任务](task:t-7)"), {});
    // Atomic because the handler below may run on a pool thread while this one goes on to read the
    // values.
    std::atomic<int> freed = 0;
    std::atomic<bool> freedByItsThread = false;
    // The direct connection runs the handler in whichever thread deletes the document. Comparing
    // that thread with the object's own therefore tests the deletion itself; a queued call would
    // report a different thread.
    QObject::connect(
        doc, &QObject::destroyed, doc,
        [&](QObject* gone) {
          freedByItsThread = gone->thread() == QThread::currentThread();
          ++freed;
        },
        Qt::DirectConnection);
    auto held = holdLongDocument(doc);
    if (last == LastHolder::here) {
      held.reset();
    } else {
      // The handle is moved into the thread, so no copy is left here to keep the document alive,
      // and joining makes sure it has been let go before the waits begin.
      std::thread([held = std::move(held)]() mutable { held.reset(); }).join();
    }
    // Drains the pool, then events posted to this thread, then the pool again, so the free is
    // counted whichever way it travels. It must happen within this pass, as the handler refers to
    // this pass's locals.
    backgroundPool()->waitForDone();
    QCoreApplication::sendPostedEvents();
    backgroundPool()->waitForDone();
    EXPECT_EQ(freed, 1) << int(last);
    EXPECT_TRUE(freedByItsThread) << int(last);
  }
}

TEST(MermaidViewerTest, ClickBesideTheDiagramClosesOnItNot) {
  QWidget window;
  window.resize(600, 800);
  window.show();
  // Held in a QPointer, which turns null if the viewer is deleted, so the checks after the first
  // click can tell a closed viewer from an open one.
  QPointer<MermaidViewer> viewer = showMermaidViewer(&window, kFlow);
  ASSERT_TRUE(viewer);
  EXPECT_FALSE(showMermaidViewer(&window, "not a diagram (("));
  QCoreApplication::processEvents();
  PanZoomArea* area = viewer->area();
  const QRectF drawn = area->contentRect();
  ASSERT_TRUE(area->rect().contains(drawn.center().toPoint()));
  QTest::mouseClick(area, Qt::LeftButton, {}, drawn.center().toPoint());
  QCoreApplication::processEvents();
  ASSERT_TRUE(viewer);
  EXPECT_TRUE(viewer->isVisible());
  int closed = 0;
  viewer->closed().then([&](const Result<Unit>&) { ++closed; });
  // Picks a point that is surely off the drawing: above it when there is more than 20 pixels of
  // room, otherwise at the left edge. With a top of 100 the click lands at y = 5.
  const QPoint beside = drawn.top() > 20 ? QPoint(int(drawn.center().x()), 5) : QPoint(5, int(drawn.center().y()));
  QTest::mouseClick(area, Qt::LeftButton, {}, beside);
  QCoreApplication::processEvents();
  EXPECT_EQ(closed, 1);
}

TEST(MermaidViewerTest, ZoomStaysWithinLimitsAndKeepsThePointerSpot) {
  QWidget window;
  window.resize(600, 800);
  window.show();
  MermaidViewer* viewer = showMermaidViewer(&window, kFlow);
  ASSERT_TRUE(viewer);
  PanZoomArea* area = viewer->area();
  const QRectF before = area->contentRect();
  // A point a quarter of the way into the drawing, off its centre, since zooming about the centre
  // would pass even if the pointer were ignored. For a drawing 200 wide at x = 100 it is 150;
  // doubled, the width is 400, and the left edge must move to 50 to keep it there.
  const QPointF spot = before.topLeft() + QPointF(before.width() / 4, before.height() / 4);
  area->zoomAt(spot, 2);
  const QRectF after = area->contentRect();
  EXPECT_DOUBLE_EQ(area->zoom(), 2);
  EXPECT_NEAR(after.left() + after.width() / 4, spot.x(), 0.01);
  EXPECT_NEAR(after.top() + after.height() / 4, spot.y(), 0.01);
  // More presses than the range needs, so the zoom has to stop at each limit exactly and not step
  // past it.
  for (int i = 0; i < 10; ++i) QTest::keyClick(area, Qt::Key_Plus);
  EXPECT_DOUBLE_EQ(area->zoom(), PanZoomArea::kMaxZoom);
  for (int i = 0; i < 20; ++i) QTest::keyClick(area, Qt::Key_Minus);
  EXPECT_DOUBLE_EQ(area->zoom(), PanZoomArea::kMinZoom);
  QTest::keyClick(area, Qt::Key_0);
  EXPECT_DOUBLE_EQ(area->zoom(), 1);
  // Key 0 brings back the position as well as the scale; the zoom about an off-centre point had
  // moved the drawing.
  EXPECT_EQ(area->contentRect(), before);
  int closed = 0;
  viewer->closed().then([&](const Result<Unit>&) { ++closed; });
  QTest::keyClick(viewer, Qt::Key_Escape);
  // Checked with no event processing in between: the close is reported while the key press is
  // being handled.
  EXPECT_EQ(closed, 1);
}

// Writes pushes and pops into one list, so their order can be compared as well as their number. A
// route without a name leaves just "push " with its trailing space.
struct RouteLog final : NavigatorObserver {
  std::vector<QString> events;
  void didPush(const Route& r, const Route*) override { events.push_back("push " + r.name); }
  void didPop(const Route& r, const Route*) override { events.push_back("pop " + r.name); }
};

TEST(MermaidViewerTest, AClickedDiagramOpensAsAnOverlayRouteThatEscCloses) {
  QWidget window;
  window.resize(600, 800);
  auto* stack = new QStackedWidget(&window);
  stack->resize(600, 800);
  Navigator nav(stack, [](const Route&) { return new QWidget; });
  RouteLog log;
  // Attached before the first push, so the page's own route is in the log too.
  nav.addObserver(&log);
  // Filled in by the route's builder when the navigator makes the page. The pointer is only for
  // looking; the widget belongs to the page stack.
  DescriptionPreviewBody* body = nullptr;
  (void)nav.push(Route::build([&] {
    DescriptionPreviewOptions o;
    o.renderMermaid = true;
    body = new DescriptionPreviewBody("```mermaid\n" + kFlow + "```", o);
    return body;
  }));
  window.show();
  QCoreApplication::processEvents();
  // Text that cannot be drawn is refused before anything is pushed, so the user is not left on an
  // empty overlay.
  EXPECT_FALSE(openMermaidViewer(body, "not a diagram (("));
  EXPECT_EQ(nav.depth(), 1);
  ASSERT_TRUE(openMermaidViewer(body, kFlow));
  ASSERT_EQ(nav.depth(), 2);
  EXPECT_EQ(nav.top().name, "/mermaid-viewer");
  EXPECT_TRUE(nav.top().overlay);
  auto* viewer = qobject_cast<MermaidViewer*>(nav.topWidget());
  ASSERT_TRUE(viewer);
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_TRUE(body->isVisible());  // the page stays shown beneath
  EXPECT_EQ(viewer->geometry(), stack->rect());
  EXPECT_TRUE(viewer->area()->geometry().contains(viewer->rect().center()));
  // The key is sent to the inner area, not the viewer, so Escape has to work with the focus on the
  // drawing.
  QTest::keyClick(viewer->area(), Qt::Key_Escape);
  EXPECT_EQ(nav.depth(), 1);
  EXPECT_EQ(log.events, (std::vector<QString>{"push ", "push /mermaid-viewer", "pop /mermaid-viewer"}));
  // The log is declared after the navigator and so is destroyed before it; removing it here keeps
  // the navigator from holding a pointer to a dead observer.
  nav.removeObserver(&log);
}

}  // namespace
}  // namespace vostrel::app
