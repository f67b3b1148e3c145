/*
 * Renders markdown into a QTextDocument. build() parses the text with cmark-gfm, and a Writer
 * walks the tree, writing blocks and inline runs at one shared cursor; mentions, task references
 * and code blocks go through builders looked up by tag. Pills, check boxes and diagrams are single
 * object characters whose handlers, children of the document, measure and paint them from
 * properties on the character format. Diagram data sits in DiagramObject's vector and the text
 * holds only indexes into it, so both must be rebuilt together. Handlers are registered before any
 * text is written, and the Writer exists only during build().
 */
#include "app/widgets/markdown/description_document.h"
#include "app/widgets/markdown/description_objects.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/diagram/paint/painter_factory.h"
#include "app/diagram/paint/qt_text_measurer.h"
#include "app/diagram/view/diagram_view.h"
#include "app/editor/mention_text.h"
#include "app/support/markdown_blocks.h"
#include "app/ui/icons.h"

namespace vostrel::app {

namespace props = description_props;
namespace ds = description_style;

// Answers each request with an invalid QVariant, so the document gets no picture or style sheet
// this way, and counts how often it was asked.
QVariant DescriptionDocument::loadResource(int, const QUrl&) {
  ++resourceRequests_;
  return {};
}

// With both limits the smaller ratio wins: 400x300 into 200x100 gives min(0.5, 0.33) = 0.33. A
// width limit alone may enlarge, as 100 into 300 gives 3, but a height limit alone starts from 1
// and can only shrink. A side of zero skips its ratio, which avoids a division by zero.
double fitScale(double w, double h, std::optional<double> maxW, std::optional<double> maxH) {
  double s = 1;
  if (maxW && w > 0) s = *maxW / w;
  if (maxH && h > 0) s = std::min(s, *maxH / h);
  return s;
}

namespace {
// A diagram may be at most twice as tall as the width, and maxHeight can only lower that: width
// 300 allows 600, or 400 with a maxHeight of 400. A negative result becomes 0.
double diagramHeightLimit(double width, std::optional<int> maxHeight) {
  double maxH = 2 * width;
  if (maxHeight) maxH = std::min<double>(maxH, *maxHeight);
  return std::max(maxH, 0.0);
}
}  // namespace

double diagramFitScale(QSizeF scene, double width, std::optional<int> maxHeight) {
  // Fitted alone, a small chart in a wide window grows to 60 px labels and a long one shrinks to
  // 5 px: neither is readable beside the body text.
  const double s = fitScale(scene.width(), scene.height(), width, diagramHeightLimit(width, maxHeight));
  // Raising the scale to the minimum can make the drawing larger than the limits it was fitted to.
  // That is why DiagramBlock keeps a box apart from its drawn size and can scroll.
  return std::clamp(s, kMinDiagramScale, kMaxDiagramScale);
}

// Must run again whenever the width or height limit changes, since scale, box and scroll position
// all depend on them. The box is the drawn size cut to the limits, which count as at least 1 px
// here so that a zero width doesn't empty it.
void DiagramBlock::fit(double width, std::optional<int> maxHeight) {
  scale = diagramFitScale(scene.size, width, maxHeight);
  const QSizeF drawn = drawnSize();
  box = QSizeF(std::min(drawn.width(), std::max(width, 1.0)),
               std::min(drawn.height(), std::max(diagramHeightLimit(width, maxHeight), 1.0)));
  // A wider layout shortens the scroll range, so an old position could lie past the new end. The
  // clamp needs scrollRange() to be 0 or more.
  scrollX = std::clamp(scrollX, 0.0, scrollRange());
}

// The result tells the caller whether anything moved. With a range of 50 and scrollX at 40, a dx
// of 30 stops at 50 and returns true; the same call again returns false.
bool DiagramBlock::scrollBy(double dx) {
  const double next = std::clamp(scrollX + dx, 0.0, scrollRange());
  if (next == scrollX) return false;
  scrollX = next;
  return true;
}

// Tabs run to the next multiple of four columns instead of having a fixed width: in "ab\tc" the
// tab stands at column 2 and becomes two spaces, while at column 4 it becomes four. The column
// starts over on each line.
QString expandTabs(const QString& text) {
  if (!text.contains(u'\t')) return text;
  QString out;
  int column = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\n') {
      out += c;
      column = 0;
    } else if (c == u'\t') {
      const int blanks = 4 - column % 4;
      out += QString(blanks, u' ');
      column += blanks;
    } else {
      out += c;
      // A surrogate pair is one character on screen, so both halves are copied together and count
      // as one column. Otherwise a tab after an emoji would come out one space short.
      if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) out += text[++i];
      ++column;
    }
  }
  return out;
}

// cmark ends a code block's literal with a newline, which would show as an empty last line once
// the text is split. Only one is removed, so blank lines written at the end of the code stay:
// "a\n\n" becomes "a\n".
QString codeBlockDisplayText(const QString& code) {
  QString shown = expandTabs(code);
  if (shown.endsWith(u'\n')) shown.chop(1);
  return shown;
}

// Only the first word of the info string counts, in either case: "Mermaid wide" matches,
// "mermaidjs" does not. Trimming first keeps a leading space from making that word empty.
bool isMermaidFence(const QString& info) {
  const QString first = info.trimmed().section(QRegularExpression(QStringLiteral("\\s+")), 0, 0);
  return first.compare(QLatin1String("mermaid"), Qt::CaseInsensitive) == 0;
}

namespace {

// cmark returns null for node types that carry no literal; this turns it into an empty string.
QString literal(cmark_node* n) {
  const char* s = cmark_node_get_literal(n);
  return s ? QString::fromUtf8(s) : QString();
}

QString typeName(cmark_node* n) {
  return QString::fromLatin1(cmark_node_get_type_string(n));
}

// The text of a subtree, walked by cmark's own iterator: outside text can nest without bound, the
// call stack cannot. Leaf blocks are set apart by line separators so nothing runs together.
QString plainTextOf(cmark_node* n, bool blocksOnLines = false) {
  QString out;
  std::unique_ptr<cmark_iter, void (*)(cmark_iter*)> it(cmark_iter_new(n), cmark_iter_free);
  auto separate = [&] {
    if (blocksOnLines && !out.isEmpty() && !out.endsWith(QChar::LineSeparator)) out += QChar::LineSeparator;
  };
  for (cmark_event_type e; (e = cmark_iter_next(it.get())) != CMARK_EVENT_DONE;) {
    cmark_node* c = cmark_iter_get_node(it.get());
    // The root's own events are skipped, so image() can ask for an image's alt text and add the
    // marker and address itself without getting them twice.
    if (c == n) continue;
    const auto type = cmark_node_get_type(c);
    // cmark sends leaf nodes an enter event only, so text is added on enter, and exit is used just
    // for what has to follow a container's content: an image's address, or the break after a
    // paragraph, heading or table row.
    if (e == CMARK_EVENT_EXIT) {
      if (!blocksOnLines) continue;
      if (type == CMARK_NODE_IMAGE) {
        out += QStringLiteral(" <") + QString::fromUtf8(cmark_node_get_url(c)) + u'>';
      } else if (type == CMARK_NODE_PARAGRAPH || type == CMARK_NODE_HEADING) {
        separate();
      } else if (type != CMARK_NODE_TEXT && type != CMARK_NODE_CODE && cmark_node_get_type_string(c)) {
        // Table nodes are told apart by name because the extension receives its type numbers at
        // run time. Each cell ends in a space and each row in a line separator, so a row of a and
        // b reads "a b " on its own line.
        const QLatin1String name(cmark_node_get_type_string(c));
        if (name == QLatin1String("table_row") || name == QLatin1String("table_header")) separate();
        if (name == QLatin1String("table_cell") && !out.isEmpty() && !out.endsWith(QChar::LineSeparator)) out += u' ';
      }
      continue;
    }
    switch (type) {
      case CMARK_NODE_TEXT:
      case CMARK_NODE_CODE:
      case CMARK_NODE_HTML_INLINE: out += literal(c); break;
      case CMARK_NODE_SOFTBREAK: out += u' '; break;
      case CMARK_NODE_LINEBREAK: out += blocksOnLines ? QChar(QChar::LineSeparator) : QChar(u' '); break;
      case CMARK_NODE_CODE_BLOCK:
      case CMARK_NODE_HTML_BLOCK: {
        separate();
        QString raw = literal(c);
        if (raw.endsWith(u'\n')) raw.chop(1);
        out += blocksOnLines ? raw.replace(u'\n', QChar::LineSeparator) : raw;
        separate();
        break;
      }
      case CMARK_NODE_IMAGE:
        if (blocksOnLines) out += QStringLiteral("[图片] ");
        break;
      default:
        if (blocksOnLines && type == CMARK_NODE_FOOTNOTE_REFERENCE) out += QStringLiteral("[^") + literal(c) + u']';
        break;
    }
  }
  while (out.endsWith(QChar::LineSeparator)) out.chop(1);
  return out;
}

// Looks for the handler among the document's children by its C++ type, so building the same
// document again reuses it and the diagram data it holds. A new one is parented to the document,
// which deletes it, and is registered with the layout just once.
template <class Handler>
Handler* handlerOf(QTextDocument& doc, int type) {
  for (QObject* child : doc.children()) {
    if (auto* h = dynamic_cast<Handler*>(child)) return h;
  }
  auto* h = new Handler(&doc);
  doc.documentLayout()->registerHandler(type, h);
  return h;
}

// These patterns decide whether a link may become a pill. A member label must be non-empty and
// free of closing square brackets and of parentheses; a task label needs # and digits first, so
// "#12 Draft" passes and "12" does not; a target may hold only letters, digits, underscore and
// hyphen.
const QRegularExpression& memberLabel() {
  static const QRegularExpression re(QStringLiteral(R"(^[^\]\(\)]+$)"));
  return re;
}
const QRegularExpression& taskLabel() {
  static const QRegularExpression re(QStringLiteral(R"(^#[0-9]+[^\]]*$)"));
  return re;
}
const QRegularExpression& uuidPattern() {
  static const QRegularExpression re(QStringLiteral(R"(^[A-Za-z0-9_-]+$)"));
  return re;
}

QTextCharFormat merged(QTextCharFormat base, const QTextCharFormat& over) {
  base.merge(over);
  return base;
}

}  // namespace

// Measuring and painting both go through fontOf() and shownText(). If they used different fonts or
// texts, the label would no longer fit the space the layout reserved for it.
QFont PillObject::fontOf(const QTextFormat& f) {
  QFont font = f.toCharFormat().font();
  font.setPixelSize(ds::kPillPixels);
  font.setWeight(QFont::Medium);
  return font;
}

QString PillObject::shownText(const QTextFormat& f) {
  const auto kind = f.intProperty(props::kRefKind) == 1 ? RefKind::task : RefKind::member;
  return refDisplay(kind, f.stringProperty(props::kRefLabel));
}

// Kind 1 is a task, and any other value, including a missing property, which reads as 0, is a
// member. shownText() makes the same test, so the two must change together.
bool PillObject::isTask(const QTextFormat& f) {
  return f.intProperty(props::kRefKind) == 1;
}

QSizeF PillObject::intrinsicSize(QTextDocument*, int, const QTextFormat& f) {
  const QFontMetricsF m(fontOf(f));
  const double insetX = isTask(f) ? ds::kTaskPillInsetX : ds::kMemberPillInsetX;
  const double insetY = isTask(f) ? ds::kTaskPillInsetY : 0;
  return {m.horizontalAdvance(shownText(f)) + 2 * insetX, m.height() + 2 * insetY};
}

void PillObject::drawObject(QPainter* p, const QRectF& rect, QTextDocument*, int, const QTextFormat& f) {
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  const bool task = isTask(f);
  const QTextCharFormat style = task ? taskRefPillStyle() : memberPillStyle(f.stringProperty(props::kRefUuid));
  QPainterPath box;
  const double radius = task ? ds::kTaskPillRadius : ds::kMemberPillRadius;
  box.addRoundedRect(rect, radius, radius);
  p->fillPath(box, style.background());
  p->setFont(fontOf(f));
  p->setPen(style.foreground().color());
  p->drawText(rect, Qt::AlignCenter, shownText(f));
  p->restore();
}

// Also used by list() as the negative first-line indent of a task item. Sharing the one width is
// what lines up the item's wrapped lines with the text after its check box.
double TaskMarkObject::widthOf(const QTextFormat& f) {
  return QFontMetricsF(f.toCharFormat().font()).height() + ds::kTaskMarkGap;
}

QSizeF TaskMarkObject::intrinsicSize(QTextDocument*, int, const QTextFormat& f) {
  // As tall as the item's text, with a little room after it.
  const double side = QFontMetricsF(f.toCharFormat().font()).height();
  return {widthOf(f), side};
}

void TaskMarkObject::drawObject(QPainter* p, const QRectF& rect, QTextDocument*, int, const QTextFormat& f) {
  // The rect is wider than tall by the gap after the mark, so the square is sized by the height
  // and stays at the left.
  const double side = rect.height();
  icons::paint(*p, f.boolProperty(props::kTaskChecked) ? icons::Icon::checkBoxChecked : icons::Icon::checkBoxEmpty,
               QRectF(rect.left(), rect.top(), side, side), QColor::fromRgba(ds::kTaskMark));
}

// Measuring also updates the block: scale, box and scroll position are refitted to the current
// text width, and painting and scrolling later read those values. While the document has no text
// width, the fit made by the builder stands.
QSizeF DiagramObject::intrinsicSize(QTextDocument* doc, int, const QTextFormat& f) {
  const int i = f.intProperty(props::kDiagramIndex);
  if (i < 0 || i >= int(blocks.size())) return {};
  DiagramBlock& b = blocks[size_t(i)];
  // Fitted to the width the document is laid out at: a view measures other widths on the same
  // document.
  if (doc && doc->textWidth() > 0) b.fit(doc->textWidth(), maxHeight);
  return b.size();
}

void DiagramObject::drawObject(QPainter* p, const QRectF& rect, QTextDocument*, int, const QTextFormat& f) {
  const int i = f.intProperty(props::kDiagramIndex);
  if (i < 0 || i >= int(blocks.size())) return;
  const DiagramBlock& b = blocks[size_t(i)];
  if (b.scale <= 0) return;
  p->save();
  // The clip is set while the painter still uses document coordinates. The shift comes before the
  // scale, so scrollX counts drawn pixels: at scale 0.5 and scrollX 30, scene x 60 lies on the
  // left edge of the box.
  p->setClipRect(rect, Qt::IntersectClip);
  p->translate(rect.topLeft() - QPointF(b.scrollX, 0));
  p->scale(b.scale, b.scale);
  if (auto painter = diagram::makePainter(b.scene, diagram::DiagramClock::system())) painter->paint(*p, b.scene.size);
  p->restore();
  // The painter is restored first, so the bar and the hint stay put while the diagram scrolls
  // beneath them. A 300 px box over a 600 px drawing scrolled by 150 passes 0.5 for both position
  // and shown part; testing the range first avoids dividing by zero.
  if (b.scrollRange() > 0) paintScrollTrack(*p, rect, b.scrollX / b.scrollRange(), b.size().width() / b.drawnSize().width());
  if (b.showsHint()) paintViewLargeHint(*p, rect);
}

void paintScrollTrack(QPainter& p, const QRectF& rect, double at, double shown) {
  // A thin bar along the bottom edge, as the scroll bars of the theme: where the box stands in the diagram.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const double h = 4;
  const QRectF track(rect.left() + 2, rect.bottom() - h - 1, rect.width() - 4, h);
  p.setBrush(QColor::fromRgba(ds::kScrollTrack));
  p.drawRoundedRect(track, h / 2, h / 2);
  // The handle is at least 16 px wide, so it stays visible on very wide diagrams. It moves over
  // the track's remaining width: for a 200 px rect the track is 196, half shown gives a handle of
  // 98, and position 0.5 puts it 49 px in.
  const double w = std::max(track.width() * std::clamp(shown, 0.0, 1.0), 16.0);
  p.setBrush(QColor::fromRgba(ds::kScrollHandle));
  p.drawRoundedRect(QRectF(track.left() + (track.width() - w) * std::clamp(at, 0.0, 1.0), track.top(), w, h), h / 2,
                    h / 2);
  p.restore();
}

void paintViewLargeHint(QPainter& p, const QRectF& rect) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QFont font;
  font.setPixelSize(ds::kHintPixels);
  p.setFont(font);
  // The arrow of "⤢ 查看大图" is drawn: the theme's fonts have no glyph for it.
  const QString words = viewLargeHintText().mid(2);
  const QFontMetricsF m(font);
  // The arrow is sized from the text height, and the 3 px between arrow and words appears both in
  // the badge width and in the text's left offset below. Changing it in one place would push the
  // words out of the badge.
  const double arrow = m.height() * 0.8;
  const QSizeF size(arrow + 3 + m.horizontalAdvance(words) + 2 * ds::kHintPaddingX, m.height() + 2 * ds::kHintPaddingY);
  const QRectF badge(rect.right() - ds::kHintInset - size.width(), rect.bottom() - ds::kHintInset - size.height(),
                     size.width(), size.height());
  QPainterPath path;
  path.addRoundedRect(badge, ds::kHintRadius, ds::kHintRadius);
  p.fillPath(path, QColor::fromRgba(ds::kHintBackground));
  p.strokePath(path, QPen(QColor::fromRgba(ds::kHintBorder), 1));
  const QColor ink = QColor::fromRgba(ds::kHintText);
  icons::paint(p, icons::Icon::openInFull,
               QRectF(badge.left() + ds::kHintPaddingX, badge.center().y() - arrow / 2, arrow, arrow), ink);
  p.setPen(ink);
  p.drawText(badge.adjusted(ds::kHintPaddingX + arrow + 3, 0, -ds::kHintPaddingX, 0), Qt::AlignVCenter | Qt::AlignLeft,
             words);
  p.restore();
}

QString viewLargeHintText() {
  return QStringLiteral("⤢ 查看大图");
}

// The vector belongs to the document's handler, and the result is null when the document has none.
// Building again clears and refills it, so references to single blocks must not be kept across a
// build.
std::vector<DiagramBlock>* diagramBlocksOf(const QTextDocument& document) {
  for (QObject* child : document.children()) {
    if (auto* h = dynamic_cast<DiagramObject*>(child)) return &h->blocks;
  }
  return nullptr;
}

// One Writer serves one build. Recursion through block() and inlineNode() follows the tree, while
// the fields carry what the next block needs: whether an empty block is waiting to be used, and
// how far lists and quotes push it in.
struct DescriptionDocumentBuilder::Writer {
  const DescriptionDocumentBuilder& owner;
  QTextDocument& doc;
  QTextCursor cursor;
  bool firstBlock = true;
  bool reuseBlock = false;
  int indent = 0;
  int quoteDepth = 0;
  // Containers open on the way down (quotes, lists, emphasis, links): outside text may nest far
  // deeper than the call stack goes, so what lies below the limit is written as plain text.
  int depth = 0;

  // Raises the depth for the current scope and puts it back on each way out, which matters because
  // block() and inlineNode() return from many places. For a node that is no container the step is
  // 0.
  struct Nested {
    int& depth;
    const int step;
    Nested(int& d, bool container) : depth(d), step(container ? 1 : 0) { depth += step; }
    ~Nested() { depth -= step; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;
  };

  const DescriptionStyleSheet& style() const { return owner.options_.style; }

  // Reads firstBlock, so it must be called before newBlock(), which clears that flag; called
  // later, the first block would get a gap above it.
  QTextBlockFormat blockFormat() const {
    QTextBlockFormat f;
    f.setIndent(indent);
    f.setTopMargin(firstBlock ? 0 : ds::kBlockGap);
    if (quoteDepth > 0) f.setLeftMargin(ds::kQuoteIndent * quoteDepth);
    return f;
  }

  // Body text stands at the bottom of rows as tall as the sheet's line height makes them.
  QTextBlockFormat bodyBlockFormat() const {
    QTextBlockFormat f = blockFormat();
    if (const double row = style().bodyRowHeight(); row > 0) f.setLineHeight(row, QTextBlockFormat::MinimumHeight);
    return f;
  }

  QTextCharFormat bodyFormat() const {
    QTextCharFormat f = style().paragraph;
    if (quoteDepth > 0) f.setForeground(QColor::fromRgba(ds::kQuoteText));
    return f;
  }

  // Starts a new block, except for the document's first and the empty one a frame leaves after it.
  void newBlock(const QTextBlockFormat& bf, const QTextCharFormat& cf) {
    // A cleared QTextDocument already has one empty block, and a frame leaves another behind it.
    // Inserting a block there would show an empty line, so the waiting block is given the new
    // formats instead.
    if (firstBlock || reuseBlock) {
      cursor.setBlockFormat(bf);
      cursor.setBlockCharFormat(cf);
      cursor.setCharFormat(cf);
    } else {
      cursor.insertBlock(bf, cf);
    }
    firstBlock = false;
    reuseBlock = false;
  }

  // Qt keeps a block before and after every frame; they are drawn without height, the one before
  // carrying the gap above the frame.
  QTextBlockFormat spacerFormat(QTextBlockFormat bf) const {
    bf.setLineHeight(0, QTextBlockFormat::FixedHeight);
    bf.setProperty(props::kSpacer, true);
    return bf;
  }
  static QTextCharFormat spacerChars() {
    QTextCharFormat cf;
    QFont f;
    f.setPixelSize(1);
    cf.setFont(f);
    return cf;
  }
  // When two frames follow each other, the block left after the first is reused as the anchor of
  // the second, so there is one spacer and one gap between them.
  void frameAnchor() { newBlock(spacerFormat(blockFormat()), spacerChars()); }

  void afterFrame(QTextFrame* frame) {
    cursor = frame->lastCursorPosition();
    // The frame's last position is still inside it; the next block is the one Qt keeps behind it.
    // Without this step, later text would be written into the code frame or the last table cell.
    cursor.movePosition(QTextCursor::NextBlock);
    QTextBlockFormat bf;
    cursor.setBlockFormat(spacerFormat(bf));
    cursor.setBlockCharFormat(spacerChars());
    reuseBlock = true;
  }

  void inlines(cmark_node* parent, const QTextCharFormat& fmt) {
    for (cmark_node* n = cmark_node_first_child(parent); n; n = cmark_node_next(n)) inlineNode(n, fmt);
  }

  void inlineNode(cmark_node* n, const QTextCharFormat& fmt) {
    // A picture's text is read flat anyway and keeps its address.
    const bool container = cmark_node_first_child(n) && cmark_node_get_type(n) != CMARK_NODE_IMAGE;
    // Stops the recursion at the limit: the rest of the subtree is written as one run in the
    // current format, losing its inner styles but not its text.
    if (container && depth >= kMaxDescriptionNesting) {
      cursor.insertText(plainTextOf(n, true), fmt);
      return;
    }
    const Nested nested(depth, container);
    switch (cmark_node_get_type(n)) {
      case CMARK_NODE_TEXT:
      case CMARK_NODE_HTML_INLINE:  // raw HTML is shown as the text it is
        cursor.insertText(literal(n), fmt);
        return;
      case CMARK_NODE_SOFTBREAK: cursor.insertText(QStringLiteral(" "), fmt); return;
      case CMARK_NODE_LINEBREAK: cursor.insertText(QString(QChar::LineSeparator), fmt); return;
      case CMARK_NODE_CODE: {
        QTextCharFormat code = merged(fmt, style().code);
        code.setBackground(QColor::fromRgba(ds::kCodeBackground));
        cursor.insertText(literal(n), code);
        return;
      }
      case CMARK_NODE_EMPH: {
        QTextCharFormat f = fmt;
        f.setFontItalic(true);
        inlines(n, f);
        return;
      }
      case CMARK_NODE_STRONG: {
        QTextCharFormat f = fmt;
        f.setFontWeight(QFont::Bold);
        inlines(n, f);
        return;
      }
      case CMARK_NODE_LINK: link(n, fmt); return;
      case CMARK_NODE_IMAGE: image(n, fmt); return;
      default: break;
    }
    // Extension nodes have no compile-time constant for the switch above, so they are recognised
    // by name. Unknown inline nodes fall through to their children, which keeps their text.
    if (typeName(n) == u"strikethrough") {
      QTextCharFormat f = fmt;
      f.setFontStrikeOut(true);
      inlines(n, f);
      return;
    }
    if (typeName(n) == u"footnote_reference") {
      cursor.insertText(QStringLiteral("[^") + literal(n) + u']', fmt);
      return;
    }
    inlines(n, fmt);
  }

  void link(cmark_node* n, const QTextCharFormat& fmt) {
    const QString url = QString::fromUtf8(cmark_node_get_url(n));
    const QString label = plainTextOf(n);
    // Returns false when the target has other characters than the pattern allows or no builder is
    // registered for the tag. The caller then goes on to draw an ordinary link, so the label is
    // still shown.
    auto element = [&](const QString& tag, const QString& uuid) {
      if (!uuidPattern().match(uuid).hasMatch()) return false;
      auto it = owner.builders_.find(tag);
      if (it == owner.builders_.end()) return false;
      it->second(cursor, MarkdownElement{tag, label, {{QStringLiteral("uuid"), uuid}}});
      return true;
    };
    // mid(8) and mid(5) drop the prefixes "mention:" and "task:", so [#12 Draft](task:t_1) becomes
    // a taskref with uuid "t_1". The builder gets the label as plain text, without any bold or
    // italic inside it.
    if (url.startsWith(QLatin1String("mention:")) && memberLabel().match(label).hasMatch() &&
        element(QStringLiteral("mention"), url.mid(8)))
      return;
    if (url.startsWith(QLatin1String("task:")) && taskLabel().match(label).hasMatch() &&
        element(QStringLiteral("taskref"), url.mid(5)))
      return;
    // An ordinary link: drawn as one, opens nothing.
    QTextCharFormat f = fmt;
    f.setForeground(QColor::fromRgba(ds::kLinkText));
    f.setFontUnderline(true);
    f.setAnchor(true);
    f.setAnchorHref(url);
    inlines(n, f);
  }

  void image(cmark_node* n, const QTextCharFormat& fmt) {
    // Nothing is fetched: the alt text and the address stand in for the picture.
    QTextCharFormat f = fmt;
    f.setForeground(QColor::fromRgba(ds::kImageText));
    const QString alt = plainTextOf(n, true);
    const QString url = QString::fromUtf8(cmark_node_get_url(n));
    cursor.insertText(QStringLiteral("[图片] ") + (alt.isEmpty() ? QString() : alt + u' ') + u'<' + url + u'>', f);
  }

  void blocks(cmark_node* parent) {
    for (cmark_node* n = cmark_node_first_child(parent); n; n = cmark_node_next(n)) block(n);
  }

  // A container past the nesting limit: all its text in one plain block.
  void flatBlock(cmark_node* n) {
    const QString text = plainTextOf(n, true);
    if (text.isEmpty()) return;
    const QTextCharFormat cf = bodyFormat();
    newBlock(bodyBlockFormat(), cf);
    cursor.insertText(text, cf);
  }

  // Blank text and line breaks don't count either way, so two pictures with a space between them
  // still make an image block, while a single word makes it an ordinary paragraph.
  void paragraph(cmark_node* n, const QTextCharFormat& cf, QTextBlockFormat bf) {
    // A paragraph of pictures alone is an image block.
    bool images = false, other = false;
    for (cmark_node* c = cmark_node_first_child(n); c; c = cmark_node_next(c)) {
      const auto type = cmark_node_get_type(c);
      if (type == CMARK_NODE_IMAGE) {
        images = true;
      } else if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK ||
                 (type == CMARK_NODE_TEXT && literal(c).trimmed().isEmpty())) {
        continue;
      } else {
        other = true;
      }
    }
    if (images && !other) bf.setProperty(props::kBlockKind, int(BlockKind::image));
    newBlock(bf, cf);
    inlines(n, cf);
  }

  void block(cmark_node* n) {
    const auto type = cmark_node_get_type(n);
    const bool container = type == CMARK_NODE_BLOCK_QUOTE || type == CMARK_NODE_LIST || type == CMARK_NODE_ITEM ||
                           type == CMARK_NODE_FOOTNOTE_DEFINITION || typeName(n) == u"table";
    if (container && depth >= kMaxDescriptionNesting) {
      flatBlock(n);
      return;
    }
    const Nested nested(depth, container);
    switch (type) {
      case CMARK_NODE_PARAGRAPH: paragraph(n, bodyFormat(), bodyBlockFormat()); return;
      case CMARK_NODE_HEADING: {
        const int level = cmark_node_get_heading_level(n);
        // Levels 1 to 3 have styles of their own; deeper ones use the body format in semi-bold and
        // keep their real level in the block format.
        QTextCharFormat cf = level == 1 ? style().h1 : level == 2 ? style().h2 : level == 3 ? style().h3 : bodyFormat();
        if (level > 3) cf.setFontWeight(QFont::DemiBold);
        QTextBlockFormat bf = blockFormat();
        bf.setHeadingLevel(level);
        newBlock(bf, cf);
        inlines(n, cf);
        return;
      }
      case CMARK_NODE_CODE_BLOCK: {
        const char* info = cmark_node_get_fence_info(n);
        MarkdownElement e{QStringLiteral("pre"), literal(n), {{QStringLiteral("info"), QString::fromUtf8(info ? info : "")}}};
        // The lookup can't miss: the constructor registers "pre", and setBuilder() replaces
        // entries without removing them.
        owner.builders_.at(QStringLiteral("pre"))(cursor, e);
        return;
      }
      case CMARK_NODE_HTML_BLOCK: {
        QTextCharFormat cf = bodyFormat();
        newBlock(bodyBlockFormat(), cf);
        QString raw = literal(n);
        if (raw.endsWith(u'\n')) raw.chop(1);
        // A plain newline would start a new block with its own gap above. Line separators keep the
        // whole HTML passage in one block.
        cursor.insertText(raw.replace(u'\n', QChar::LineSeparator), cf);
        return;
      }
      case CMARK_NODE_THEMATIC_BREAK: {
        QTextBlockFormat bf = blockFormat();
        bf.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
        newBlock(bf, bodyFormat());
        return;
      }
      case CMARK_NODE_BLOCK_QUOTE:
        ++quoteDepth;
        blocks(n);
        --quoteDepth;
        return;
      case CMARK_NODE_LIST: list(n); return;
      default: break;
    }
    if (typeName(n) == u"table") {
      table(n);
      return;
    }
    if (cmark_node_get_type(n) == CMARK_NODE_FOOTNOTE_DEFINITION) {
      QTextCharFormat cf = bodyFormat();
      newBlock(bodyBlockFormat(), cf);
      cursor.insertText(QStringLiteral("[^") + literal(n) + QStringLiteral("]: "), cf);
      // The definition's paragraphs follow on the same block.
      for (cmark_node* c = cmark_node_first_child(n); c; c = cmark_node_next(c)) {
        if (cmark_node_get_type(c) == CMARK_NODE_PARAGRAPH) inlines(c, cf);
      }
      return;
    }
    blocks(n);
  }

  void list(cmark_node* n) {
    // Qt 6.4 lists have no start number: numbered items carry their number as text.
    const bool ordered = cmark_node_get_list_type(n) == CMARK_ORDERED_LIST;
    QTextListFormat lf;
    // Bullets alternate with nesting: disc at indent 0, circle at 1, disc again at 2. This is read
    // before the indent is raised for the items.
    lf.setStyle(indent % 2 ? QTextListFormat::ListCircle : QTextListFormat::ListDisc);
    lf.setIndent(indent + 1);
    QTextList* textList = nullptr;
    std::int64_t number = cmark_node_get_list_start(n);
    ++indent;
    // The number advances with each item, so a list starting at 3 reads 3, 4, 5.
    for (cmark_node* item = cmark_node_first_child(n); item; item = cmark_node_next(item), ++number) {
      bool first = true;
      for (cmark_node* c = cmark_node_first_child(item); c; c = cmark_node_next(c)) {
        if (first && cmark_node_get_type(c) == CMARK_NODE_PARAGRAPH) {
          const bool task = typeName(item) == u"tasklist";
          QTextCharFormat cf = bodyFormat();
          QTextBlockFormat bf = bodyBlockFormat();
          bf.setTopMargin(firstBlock ? 0 : ds::kBlockGap / 2);
          // At the first level the block's indent and the list's are both 1, which puts bullet
          // text at 2; at the second level it is 2 + 2 = 4. Hence twice the indent for a task,
          // which belongs to no QTextList.
          if (task && !ordered) {
            // Not one of the list's items: its check box hangs where their bullet stands, and its
            // text lines up with theirs, which stand at the list's indent and their own.
            bf.setIndent(2 * indent);
            bf.setTextIndent(-TaskMarkObject::widthOf(cf));
          }
          newBlock(bf, cf);
          if (ordered) {
            cursor.insertText(QString::number(number) + QStringLiteral(". "), cf);
          } else if (!task) {
            // The list is created at the first bullet item and later ones join it, so task items
            // in between don't split it.
            if (textList) {
              textList->add(cursor.block());
            } else {
              textList = cursor.createList(lf);
            }
          }
          if (task) {
            QTextCharFormat mark = cf;
            mark.setObjectType(props::kTaskMarkObject);
            mark.setProperty(props::kTaskChecked, cmark_gfm_extensions_get_tasklist_item_checked(item));
            mark.setVerticalAlignment(QTextCharFormat::AlignMiddle);
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), mark);
          }
          inlines(c, cf);
        } else {
          block(c);
        }
        first = false;
      }
    }
    --indent;
  }

  void table(cmark_node* n) {
    int rows = 0;
    const int columns = std::max<int>(cmark_gfm_extensions_get_table_columns(n), 1);
    for (cmark_node* r = cmark_node_first_child(n); r; r = cmark_node_next(r)) ++rows;
    // Leaves before the anchor is written, so a table without rows adds no stray spacer.
    if (rows == 0) return;
    frameAnchor();
    QTextTableFormat tf;
    tf.setBorder(1);
    tf.setBorderBrush(QColor::fromRgba(ds::kTableBorder));
    tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    tf.setBorderCollapse(true);
    tf.setCellPadding(ds::kTableCellPadding);
    tf.setCellSpacing(0);
    tf.setProperty(props::kBlockKind, int(BlockKind::table));
    QTextTable* t = cursor.insertTable(rows, columns, tf);
    int row = 0;
    for (cmark_node* r = cmark_node_first_child(n); r; r = cmark_node_next(r), ++row) {
      const bool header = cmark_gfm_extensions_get_table_row_is_header(r);
      int column = 0;
      // The grid was created with a fixed size, so cells beyond the column count are left out. The
      // cursor jumps from cell to cell and text goes straight into each cell's existing block,
      // without newBlock(), leaving the block flags alone.
      for (cmark_node* cell = cmark_node_first_child(r); cell && column < columns; cell = cmark_node_next(cell), ++column) {
        QTextTableCell tc = t->cellAt(row, column);
        if (header) {
          QTextTableCellFormat cf = tc.format().toTableCellFormat();
          cf.setBackground(QColor::fromRgba(ds::kTableHeaderBackground));
          tc.setFormat(cf);
        }
        cursor = tc.firstCursorPosition();
        QTextCharFormat f = bodyFormat();
        if (header) f.setFontWeight(QFont::DemiBold);
        inlines(cell, f);
      }
    }
    afterFrame(t);
  }
};

DescriptionDocumentBuilder::DescriptionDocumentBuilder(DescriptionRenderOptions options)
    : options_(std::move(options)) {
  // A pill is one object character carrying its kind, label and target.
  auto pill = [](int kind) {
    return [kind](QTextCursor& cursor, const MarkdownElement& e) {
      const auto uuid = e.attributes.find(QStringLiteral("uuid"));
      QTextCharFormat f;
      f.setObjectType(props::kPillObject);
      f.setProperty(props::kRefKind, kind);
      f.setProperty(props::kRefLabel, e.text);
      f.setProperty(props::kRefUuid, uuid == e.attributes.end() ? QString() : uuid->second);
      f.setVerticalAlignment(QTextCharFormat::AlignMiddle);
      cursor.insertText(QString(QChar::ObjectReplacementCharacter), f);
    };
  };
  builders_[QStringLiteral("mention")] = pill(0);
  builders_[QStringLiteral("taskref")] = pill(1);
  // Works through writer_, so it can run only during build(). The cursor it is handed is the
  // Writer's own: newBlock() and afterFrame() move that same cursor, and the insertions here rely
  // on it.
  builders_[QStringLiteral("pre")] = [this](QTextCursor& cursor, const MarkdownElement& e) {
    Writer& w = *writer_;
    const QString info = e.attributes.count(QStringLiteral("info")) ? e.attributes.at(QStringLiteral("info")) : QString();
    if (options_.renderMermaid && isMermaidFence(info)) {
      const double width = std::max(options_.width, 1.0);
      diagram::QtTextMeasurer measurer;
      auto laid = diagram::parseAndLayout(e.text, diagram::MermaidStyle(), width, diagram::DiagramClock::system(), measurer);
      // A failed parse or an empty layout goes on to the code frame below, and nothing has been
      // written to the document by then.
      if (laid && laid->size.width() > 0 && laid->size.height() > 0) {
        DiagramBlock block{e.text, std::move(*laid), 1, {}, 0};
        block.fit(width, options_.mermaidMaxHeight);
        auto* handler = handlerOf<DiagramObject>(w.doc, props::kDiagramObject);
        handler->maxHeight = options_.mermaidMaxHeight;
        handler->blocks.push_back(std::move(block));
        QTextBlockFormat bf = w.blockFormat();
        bf.setAlignment(Qt::AlignHCenter);
        bf.setProperty(props::kBlockKind, int(BlockKind::diagram));
        // The block was pushed just before, so its index is the new size minus one. DiagramObject
        // reads the index from the character format; the block format carries it as well.
        bf.setProperty(props::kDiagramIndex, int(handler->blocks.size()) - 1);
        w.newBlock(bf, w.bodyFormat());
        QTextCharFormat f;
        f.setObjectType(props::kDiagramObject);
        f.setProperty(props::kDiagramIndex, int(handler->blocks.size()) - 1);
        cursor.insertText(QString(QChar::ObjectReplacementCharacter), f);
        return;
      }
      // Text that cannot be drawn falls back to its code.
    }
    w.frameAnchor();
    QTextFrameFormat ff;
    ff.setPadding(description_style::kCodePadding);
    ff.setBorder(0);
    ff.setProperty(props::kBlockKind, int(BlockKind::code));
    QTextFrame* frame = cursor.insertFrame(ff);
    // Splitting empty code still gives one empty string, so the frame keeps one line. Each line
    // becomes a block of its own with no gap between them.
    const QStringList lines = codeBlockDisplayText(e.text).split(u'\n');
    QTextBlockFormat bf;
    bf.setNonBreakableLines(false);
    cursor.setBlockFormat(bf);
    for (int i = 0; i < lines.size(); ++i) {
      if (i > 0) cursor.insertBlock(bf, options_.style.code);
      cursor.insertText(lines[i], options_.style.code);
    }
    w.afterFrame(frame);
  };
}

DescriptionDocumentBuilder::~DescriptionDocumentBuilder() = default;

// Replaces whatever the tag had. A new "pre" builder takes over diagrams too, because the choice
// between diagram and code is made inside the default one.
void DescriptionDocumentBuilder::setBuilder(const QString& tag, ElementBuilder builder) {
  builders_[tag] = std::move(builder);
}

void DescriptionDocumentBuilder::build(QTextDocument& document, const QString& storage) {
  document.clear();
  document.setDocumentMargin(0);
  document.setUndoRedoEnabled(false);
  // The handlers must be known to the layout before object characters are inserted, or those would
  // have no size. Old diagrams are dropped here because the new text counts its indexes from 0
  // again.
  handlerOf<PillObject>(document, props::kPillObject);
  handlerOf<TaskMarkObject>(document, props::kTaskMarkObject);
  handlerOf<DiagramObject>(document, props::kDiagramObject)->blocks.clear();

  // The extensions can be found by name only after this registration, and must be attached before
  // the parser is fed.
  cmark_gfm_core_extensions_ensure_registered();
  std::unique_ptr<cmark_parser, void (*)(cmark_parser*)> parser(cmark_parser_new(CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES),
                                                                 cmark_parser_free);
  for (const char* name : {"table", "tasklist", "strikethrough", "autolink"}) {
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name)) {
      cmark_parser_attach_syntax_extension(parser.get(), ext);
    }
  }
  // Nesting is bounded before cmark sees the text; the Writer's own depth limit then applies to
  // the tree that comes out.
  const QByteArray utf8 = boundMarkdownNesting(storage.toUtf8(), kMaxMarkdownLineNesting);
  cmark_parser_feed(parser.get(), utf8.constData(), size_t(utf8.size()));
  std::unique_ptr<cmark_node, void (*)(cmark_node*)> root(cmark_parser_finish(parser.get()), cmark_node_free);

  Writer w{*this, document, QTextCursor(&document)};
  // Points at a local object, so it is set just for the walk and cleared before that object goes
  // away.
  writer_ = &w;
  w.blocks(root.get());
  writer_ = nullptr;
}

void writeDescriptionDocument(QTextDocument& document, const QString& storage, const DescriptionRenderOptions& options) {
  document.clear();
  // Clears a text width left from an earlier use, so textWidth() isn't positive during the build
  // and diagrams keep the fit made from options.width. Setting the width last lays out the
  // finished text, and the handler then refits them to it.
  document.setPageSize(QSizeF(0, 0));
  DescriptionDocumentBuilder(options).build(document, storage);
  document.setTextWidth(std::max(options.width, 1.0));
}

}  // namespace vostrel::app
