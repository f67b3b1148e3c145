#include "app/widgets/markdown/description_preview.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QThread>
#include <QThreadPool>
#include <QWheelEvent>

#include <vector>

#include "app/support/background_pool.h"
#include "app/ui/menu_popup.h"
#include "app/widgets/markdown/description_objects.h"
#include "app/widgets/markdown/mermaid_viewer.h"

#include <cmark-gfm-core-extensions.h>

namespace vostrel::app {

namespace props = description_props;
namespace ds = description_style;

namespace {

// Transparent to white over the last pixels of a capped preview, with a grey "…".
class PreviewFade final : public QWidget {
 public:
  explicit PreviewFade(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("description-preview-fade"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(255, 255, 255, 0));
    g.setColorAt(1, QColor(255, 255, 255, 255));
    p.fillRect(rect(), g);
    p.setPen(QColor::fromRgba(ds::kFadeDots));
    p.drawText(rect(), Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("…"));
  }
};

// Every frame below `frame`, parents before children, by an explicit stack.
template <class Visit>
void forEachFrame(QTextFrame* frame, const Visit& visit) {
  std::vector<QTextFrame*> pending{frame};
  while (!pending.empty()) {
    QTextFrame* f = pending.back();
    pending.pop_back();
    if (f != frame) visit(f);
    const QList<QTextFrame*> children = f->childFrames();
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
  }
}

}  // namespace

DescriptionPreviewBody::DescriptionPreviewBody(const QString& storage, DescriptionPreviewOptions options,
                                               QWidget* parent)
    : QTextEdit(parent), options_(std::move(options)), document_(new DescriptionDocument(this)) {
  setObjectName(QStringLiteral("descriptionPreviewBody"));
  setDocument(document_);
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setAcceptRichText(false);
  setFrameShape(QFrame::NoFrame);
  // The text fields' framed look of the theme is not the preview's: it sits flat in its card.
  setStyleSheet(QStringLiteral("QTextEdit#descriptionPreviewBody { border: none; padding: 0; margin: 0; }"));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Links open nothing: only selection is offered, never link activation.
  setTextInteractionFlags(options_.selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                              : Qt::NoTextInteraction);
  // Nothing is typed here: a focused preview selects with the keys but draws no caret.
  setCursorWidth(0);
  viewport()->setCursor(Qt::ArrowCursor);
  QPalette pal = palette();
  pal.setColor(QPalette::Base, Qt::white);
  pal.setColor(QPalette::Text, QColor::fromRgba(ds::kBodyText));
  setPalette(pal);
  if (options_.maxHeight) fade_ = new PreviewFade(this);
  setStorageText(storage);
}

void DescriptionPreviewBody::setStorageText(const QString& storage) {
  storage_ = storage;
  builtWidth_ = -1;
  ++generation_;
  wantedWidth_ = -1;
  if (large_) {
    large_.reset();
    largeWidth_ = -1;
    heights_.clear();
  }
  if (writesOffThread()) document_->clear();
  if (!hasWidth()) return;
  buildForViewport();
  fitHeight();
}

QVariant DescriptionPreviewBody::loadResource(int, const QUrl&) {
  return {};
}

DescriptionDocument& DescriptionPreviewBody::renderedDocument() const {
  buildForViewport();
  return shown();
}

DescriptionRenderOptions DescriptionPreviewBody::renderOptionsFor(int viewportWidth) const {
  DescriptionRenderOptions render;
  if (options_.styleSheet) render.style = *options_.styleSheet;
  render.renderMermaid = options_.renderMermaid;
  render.mermaidMaxHeight = options_.mermaidMaxHeight;
  render.width = viewportWidth;
  return render;
}

namespace {

void freeLongDocument(DescriptionDocument* document) {
  QThreadPool* pool = backgroundPool();
  if (!pool) {  // the application is closing down
    delete document;
    return;
  }
  document->moveToThread(nullptr);
  pool->start([document] {
    document->moveToThread(QThread::currentThread());
    delete document;
  });
}

}  // namespace

std::shared_ptr<DescriptionDocument> holdLongDocument(DescriptionDocument* document) {
  return std::shared_ptr<DescriptionDocument>(document, [](DescriptionDocument* d) {
    if (d->thread() == QThread::currentThread()) {
      freeLongDocument(d);
    } else if (QCoreApplication* app = QCoreApplication::instance()) {
      // Freed when the call is dropped too, run or not.
      std::unique_ptr<DescriptionDocument, void (*)(DescriptionDocument*)> hop(d, freeLongDocument);
      QMetaObject::invokeMethod(
          app, [hop = std::move(hop)] {}, Qt::QueuedConnection);
    } else {
      delete d;
    }
  });
}

void DescriptionPreviewBody::requestOffThread(int viewportWidth) const {
  wantedWidth_ = viewportWidth;
  QThreadPool* pool = backgroundPool();
  // Without a pool the application is going: nothing is built for it.
  if (!pool || building_ || (large_ && largeWidth_ == viewportWidth)) return;
  building_ = true;
  // The fonts the document is measured in come with the style; the view's font and wrapping
  // are what its own document would take from it.
  ensurePolished();
  // cmark registers its extensions in globals on first use, unguarded.
  cmark_gfm_core_extensions_ensure_registered();
  const DescriptionRenderOptions render = renderOptionsFor(viewportWidth);
  const QFont font = document_->defaultFont();
  const QTextOption option = document_->defaultTextOption();
  QPointer<DescriptionPreviewBody> self(const_cast<DescriptionPreviewBody*>(this));
  QObject* home = QCoreApplication::instance();
  pool->start(
      [self, home, render, font, option, storage = storage_, generation = generation_, width = viewportWidth] {
        auto* doc = new DescriptionDocument;
        doc->setDefaultFont(font);
        doc->setDefaultTextOption(option);
        writeDescriptionDocument(*doc, storage, render);
        (void)doc->documentLayout()->documentSize();
        // The layout's own timer, due at once, runs here: a timer still running would be stopped
        // from another thread when the document is freed.
        QCoreApplication::processEvents();
        doc->moveToThread(home->thread());
        // Handed over whole: this thread keeps no share of it.
        QMetaObject::invokeMethod(
            home,
            [self, owned = holdLongDocument(doc), generation, width] {
              if (self) self->adoptOffThread(owned, generation, width);
            },
            Qt::QueuedConnection);
      });
}

void DescriptionPreviewBody::adoptOffThread(std::shared_ptr<DescriptionDocument> document, int generation, int width) {
  building_ = false;
  const bool current = generation == generation_;
  if (current) {
    large_ = std::move(document);
    largeWidth_ = width;
    heights_.clear();
    fitHeight();
    viewport()->update();
  }
  // A newer text or another width was asked for while this one was written.
  if (wantedWidth_ >= 0 && (!current || wantedWidth_ != width)) requestOffThread(wantedWidth_);
  if (current) emit rendered();
}

void DescriptionPreviewBody::buildFor(int viewportWidth) const {
  if (writesOffThread()) {
    requestOffThread(viewportWidth);
    return;
  }
  if (builtWidth_ >= 0) {
    if (document_->textWidth() != viewportWidth) document_->setTextWidth(viewportWidth);
    return;
  }
  // The fonts the document is measured in come with the style.
  ensurePolished();
  builtWidth_ = viewportWidth;
  writeDescriptionDocument(*document_, storage_, renderOptionsFor(viewportWidth));
  // The view's own caret was carried along by every insert: a capped view, shorter than its
  // text, would scroll to the end.
  if (options_.maxHeight) {
    auto* self = const_cast<DescriptionPreviewBody*>(this);
    self->moveCursor(QTextCursor::Start);
    self->verticalScrollBar()->setValue(0);
  }
  // Last: whatever was measured while the document was written is stale.
  heights_.clear();
}

bool DescriptionPreviewBody::hasDiagrams() const {
  const auto* blocks = diagramBlocksOf(shown());
  return blocks && !blocks->empty();
}

int DescriptionPreviewBody::viewportWidthFor(int width) const {
  // Whatever frame the style still draws stands beside the document.
  const int chrome = viewport()->width() > 0 ? std::max(0, this->width() - viewport()->width()) : 2 * frameWidth();
  return std::max(width - chrome, 1);
}

double DescriptionPreviewBody::contentHeight() const {
  buildForViewport();
  return shown().documentLayout()->documentSize().height();
}

int DescriptionPreviewBody::heightAtLaidOutWidth() const {
  // Whatever frame the style still draws comes on top of the document.
  const int chrome = viewport()->height() > 0 ? std::max(0, height() - viewport()->height()) : 2 * frameWidth();
  // A long text not written yet stands as one line.
  const double content =
      writesOffThread() && !large_ ? fontMetrics().lineSpacing() : shown().documentLayout()->documentSize().height();
  const int full = int(std::ceil(content)) + chrome;
  return options_.maxHeight ? std::min(full, *options_.maxHeight) : full;
}

int DescriptionPreviewBody::heightForWidth(int width) const {
  const int viewportWidth = viewportWidthFor(width);
  // A long text is only written for the width it is shown at: other widths read that height.
  if (writesOffThread()) return heightAtLaidOutWidth();
  if (builtWidth_ >= 0) {
    for (const auto& [w, h] : heights_) {
      if (w == viewportWidth) return h;
    }
  }
  buildFor(viewportWidth);
  const int h = heightAtLaidOutWidth();
  heights_.emplace_back(viewportWidth, h);
  return h;
}

QSize DescriptionPreviewBody::sizeHint() const {
  // Before a view has a width, a height would be measured at a width it never shows.
  return {QTextEdit::sizeHint().width(), hasWidth() ? heightForWidth(width()) : 0};
}

QSize DescriptionPreviewBody::minimumSizeHint() const {
  return {0, hasWidth() ? heightForWidth(width()) : 0};
}

void DescriptionPreviewBody::fitHeight() {
  const int h = heightForWidth(width());
  if (height() != h) setFixedHeight(h);
  if (fade_) {
    const int top = *options_.maxHeight - ds::kFadeHeight;
    fade_->setGeometry(0, top, width(), ds::kFadeHeight);
    fade_->setVisible(contentHeight() > top);
    fade_->raise();
  }
  updateGeometry();
}

void DescriptionPreviewBody::resizeEvent(QResizeEvent* event) {
  // Diagrams are laid out for the width they are shown at: a new width writes them again, and
  // the old document is not laid out at it first.
  sized_ = true;
  const int width = std::max(viewport()->width(), 1);
  if (!writesOffThread() && builtWidth_ >= 0 && width != builtWidth_ && hasDiagrams()) {
    builtWidth_ = -1;
    document_->clear();
  }
  QTextEdit::resizeEvent(event);
  buildFor(width);
  fitHeight();
}

void DescriptionPreviewBody::changeEvent(QEvent* event) {
  QTextEdit::changeEvent(event);
  // A new font or frame measures differently.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) heights_.clear();
}

void DescriptionPreviewBody::paintEvent(QPaintEvent* event) {
  buildForViewport();
  if (writesOffThread()) {
    paintOffThread(event);
    return;
  }
  {
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    auto* layout = document_->documentLayout();
    forEachFrame(document_->rootFrame(), [&](QTextFrame* frame) {
      if (frame->frameFormat().intProperty(props::kBlockKind) != int(BlockKind::code)) return;
      QPainterPath box;
      box.addRoundedRect(layout->frameBoundingRect(frame).translated(offset), ds::kCodeRadius, ds::kCodeRadius);
      p.fillPath(box, QColor::fromRgba(ds::kCodeBackground));
    });
  }
  QTextEdit::paintEvent(event);
}

void DescriptionPreviewBody::paintOffThread(QPaintEvent* event) {
  // The view's own document stays empty: the written one is drawn here, only what is in view, so
  // nothing lays it out again on this thread.
  QPainter p(viewport());
  const QRect clip = event->rect();
  if (!large_) {
    p.setPen(QColor::fromRgba(ds::kFadeDots));
    p.drawText(viewport()->rect(), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("正在排版…"));
    return;
  }
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
  p.translate(offset);
  const QRectF shownClip = QRectF(clip).translated(-offset);
  auto* layout = large_->documentLayout();
  for (QTextFrame* frame : large_->rootFrame()->childFrames()) {
    if (frame->frameFormat().intProperty(props::kBlockKind) != int(BlockKind::code)) continue;
    const QRectF r = layout->frameBoundingRect(frame);
    if (!r.intersects(shownClip)) continue;
    QPainterPath box;
    box.addRoundedRect(r, ds::kCodeRadius, ds::kCodeRadius);
    p.fillPath(box, QColor::fromRgba(ds::kCodeBackground));
  }
  QAbstractTextDocumentLayout::PaintContext context;
  context.clip = shownClip;
  context.palette = palette();
  context.cursorPosition = -1;
  layout->draw(&p, context);
}

PreviewLayout DescriptionPreviewBody::previewLayout() const {
  buildForViewport();
  PreviewLayout out;
  if (writesOffThread() && !large_) {
    out.laidOut = false;
    return out;
  }
  const DescriptionDocument& document = shown();
  auto* layout = document.documentLayout();
  std::vector<QTextFrame*> frames;
  forEachFrame(document.rootFrame(), [&](QTextFrame* f) { frames.push_back(f); });
  auto frameOf = [&](const QTextBlock& b) -> QTextFrame* {
    for (QTextFrame* f : frames) {
      if (b.position() >= f->firstPosition() && b.position() <= f->lastPosition()) return f;
    }
    return nullptr;
  };
  QTextFrame* lastFrame = nullptr;
  for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
    if (QTextFrame* f = frameOf(b)) {
      if (f != lastFrame) {
        QRectF r = layout->frameBoundingRect(f);
        if (auto* table = qobject_cast<QTextTable*>(f)) {
          // Qt offsets a table's own rectangle by its first cell; its cells' blocks lie true.
          const QTextTableFormat tf = table->format();
          const double edge = tf.cellPadding() + tf.border();
          double top = 1e9, bottom = -1e9;
          for (int c = 0; c < table->columns(); ++c) {
            top = std::min(top, layout->blockBoundingRect(table->cellAt(0, c).firstCursorPosition().block()).top());
            bottom = std::max(
                bottom,
                layout->blockBoundingRect(table->cellAt(table->rows() - 1, c).lastCursorPosition().block()).bottom());
          }
          r = QRectF(r.left(), top - edge, r.width(), bottom - top + 2 * edge);
        }
        out.blocks.push_back({BlockKind(f->frameFormat().intProperty(props::kBlockKind)), r.top(), r.bottom()});
        lastFrame = f;
      }
      continue;
    }
    if (b.blockFormat().boolProperty(props::kSpacer)) continue;
    const QRectF r = layout->blockBoundingRect(b);
    const auto kind = BlockKind(b.blockFormat().intProperty(props::kBlockKind));
    if (kind == BlockKind::diagram || kind == BlockKind::image) {
      out.blocks.push_back({kind, r.top(), r.bottom()});
      continue;
    }
    const QTextLayout* tl = b.layout();
    for (int i = 0; tl && i < tl->lineCount(); ++i) {
      const QTextLine line = tl->lineAt(i);
      out.lineBottoms.push_back(r.top() + line.y() + line.height());
    }
  }
  return out;
}

void DescriptionPreviewBody::mousePressEvent(QMouseEvent* event) {
  pressPos_ = event->position().toPoint();
  QTextEdit::mousePressEvent(event);
}

void DescriptionPreviewBody::mouseReleaseEvent(QMouseEvent* event) {
  QTextEdit::mouseReleaseEvent(event);
  const QPoint at = event->position().toPoint();
  if (event->button() == Qt::LeftButton && (at - pressPos_).manhattanLength() < 4 && !textCursor().hasSelection())
    clickAt(at);
}

std::vector<QTextCharFormat> DescriptionPreviewBody::objectsAt(QPoint viewportPos) const {
  std::vector<QTextCharFormat> found;
  const QPointF docPos = QPointF(viewportPos) + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
  const int pos = shown().documentLayout()->hitTest(docPos, Qt::ExactHit);
  if (pos < 0) return found;
  // The object under the pointer is the character at the hit position or just before it.
  for (int at : {pos, pos - 1}) {
    if (at < 0) continue;
    QTextCursor c(&shown());
    c.setPosition(at);
    c.setPosition(at + 1, QTextCursor::KeepAnchor);
    if (c.selectedText() == QString(QChar::ObjectReplacementCharacter)) found.push_back(c.charFormat());
  }
  return found;
}

DiagramBlock* DescriptionPreviewBody::diagramAt(QPoint viewportPos) const {
  auto* blocks = diagramBlocksOf(shown());
  if (!blocks) return nullptr;
  for (const QTextCharFormat& f : objectsAt(viewportPos)) {
    if (f.objectType() != props::kDiagramObject) continue;
    const int i = f.intProperty(props::kDiagramIndex);
    if (i >= 0 && i < int(blocks->size())) return &(*blocks)[size_t(i)];
  }
  return nullptr;
}

void DescriptionPreviewBody::wheelEvent(QWheelEvent* event) {
  // Over a diagram wider than its box, a sideways wheel (or Shift with the wheel) moves the diagram.
  QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() / 4 : event->pixelDelta();
  const int sideways = delta.x() != 0 ? delta.x() : (event->modifiers() & Qt::ShiftModifier ? delta.y() : 0);
  if (sideways != 0) {
    if (DiagramBlock* b = diagramAt(event->position().toPoint()); b && b->scrollRange() > 0) {
      if (b->scrollBy(-sideways)) viewport()->update();
      event->accept();
      return;
    }
  }
  QTextEdit::wheelEvent(event);
}

void DescriptionPreviewBody::clickAt(QPoint viewportPos) {
  for (const QTextCharFormat& f : objectsAt(viewportPos)) {
    if (f.objectType() == props::kPillObject) {
      const QString uuid = f.stringProperty(props::kRefUuid);
      if (f.intProperty(props::kRefKind) == 1) {
        if (options_.onTapTask) options_.onTapTask(uuid);
      } else if (options_.onTapMember) {
        options_.onTapMember(uuid);
      }
      return;
    }
    if (f.objectType() == props::kDiagramObject) {
      const auto* blocks = diagramBlocksOf(shown());
      const int i = f.intProperty(props::kDiagramIndex);
      if (!blocks || i < 0 || i >= int(blocks->size())) return;
      const QString& code = (*blocks)[size_t(i)].code;
      if (options_.onOpenDiagram) {
        options_.onOpenDiagram(code);
      } else {
        (void)openMermaidViewer(this, code);
      }
      return;
    }
  }
}

void DescriptionPreviewBody::contextMenuEvent(QContextMenuEvent* event) {
  // A long text is drawn, not held by the view's own document: there is nothing to select.
  if (!options_.selectable || writesOffThread()) return;
  // Copy and select all only: no "copy link location" for outside links.
  QMenu menu(this);
  QAction* copyAction = menu.addAction(QStringLiteral("复制"), this, &QTextEdit::copy);
  copyAction->setEnabled(textCursor().hasSelection());
  menu.addAction(QStringLiteral("全选"), this, &QTextEdit::selectAll);
  execInWindow(menu, event->globalPos(), this);
}

QWidget* sharePreviewFor(const QString& storage, std::optional<int> maxHeight) {
  DescriptionPreviewOptions o;
  o.maxHeight = maxHeight;
  o.selectable = true;
  o.renderMermaid = false;
  return new DescriptionPreviewBody(storage, std::move(o));
}

QWidget* draftPreviewFor(const QString& storage) {
  DescriptionPreviewOptions o;
  o.selectable = true;
  o.renderMermaid = true;
  return new DescriptionPreviewBody(storage, std::move(o));
}

}  // namespace vostrel::app
