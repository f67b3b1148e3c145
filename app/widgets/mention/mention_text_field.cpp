#include "app/widgets/mention/mention_text_field.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <QCoreApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include "app/support/background_pool.h"
#include "app/support/text_sync.h"

namespace vostrel::app {

namespace {

double leastRow(const QTextDocument& doc, double factor) {
  if (factor <= 0) return 0;
  const QFont font = doc.defaultFont();
  const int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
  return std::ceil(factor * pixels);
}

// The plain-text layout stacks a block's rows at their fonts' own height and reads no line
// height: this one spreads them to the field's row height, each row's text standing at the row's
// bottom, where the rendered preview's minimum line height stands it.
class SpacedPlainTextLayout final : public QPlainTextDocumentLayout {
 public:
  SpacedPlainTextLayout(QTextDocument* document, double factor) : QPlainTextDocumentLayout(document), factor_(factor) {}

  // Every view of the field asks for a block's rectangle before it reads the block's rows, so
  // the rows are placed here, after the base has laid them out.
  QRectF blockBoundingRect(const QTextBlock& block) const override {
    QRectF r = QPlainTextDocumentLayout::blockBoundingRect(block);
    if (!block.isValid() || !block.isVisible()) return r;
    QTextLayout* tl = block.layout();
    const double least = leastRow(*document(), factor_);
    double y = 0;
    for (int i = 0; i < tl->lineCount(); ++i) {
      QTextLine line = tl->lineAt(i);
      const double row = std::max(least, line.height());
      line.setPosition(QPointF(line.x(), y + row - line.height()));
      y += row;
    }
    r.setHeight(y + (block.next().isValid() ? 0 : document()->documentMargin()));
    return r;
  }

 private:
  double factor_;
};

}  // namespace

MentionTextField::MentionTextField(MentionEditingController& controller, MentionTextFieldOptions options,
                                   QWidget* parent)
    : QPlainTextEdit(parent), controller_(controller), options_(std::move(options)) {
  setObjectName(QStringLiteral("mentionTextField"));
  if (options_.lineHeight > 0) {
    // Before anything is set on the layout: the cursor width lives there.
    auto* doc = new QTextDocument(this);
    doc->setDocumentLayout(new SpacedPlainTextLayout(doc, options_.lineHeight));
    setDocument(doc);
    doc->setDefaultFont(font());
  }
  setCursorWidth(2);
  setReadOnly(options_.readOnly);
  setUndoRedoEnabled(options_.widgetUndo);
  setPlaceholderText(options_.placeholder);
  followControllerLoading();
  setTabChangesFocus(false);
  setSizePolicy(QSizePolicy::Expanding, options_.scrollsItself ? QSizePolicy::Expanding : QSizePolicy::Fixed);
  load();
  highlighter_ = new RangeHighlighter(document(), [this] { return controller_.formatRanges(); });
  connect(document(), &QTextDocument::contentsChange, this, &MentionTextField::onContentsChange);
  connect(this, &QPlainTextEdit::cursorPositionChanged, this, &MentionTextField::onCursorMoved);
  controllerConnection_ =
      connect(&controller_, &MentionEditingController::changed, this, &MentionTextField::pullFromController);
  if (!options_.scrollsItself) {
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &MentionTextField::fitHeight);
  }
  pullFromController();
  fitHeight();
}

MentionTextField::~MentionTextField() {
  // The controller may already be gone: only the connection is touched.
  disconnect(controllerConnection_);
  freeLongDocument();
}

void MentionTextField::freeLongDocument() {
  QTextDocument* doc = document();
  QThreadPool* pool = backgroundPool();
  // This field's own document, or the edit's first one, which the edit's text control holds.
  QObject* owner = doc->parent();
  const bool ours = owner == this || (owner && owner->parent() == this);
  if (!pool || !ours || doc->characterCount() <= kPieceChars) return;
  // Freeing the blocks of megabytes takes a hundred milliseconds: the pool does it. Let go of
  // first, as the control would delete a document of its own that it replaces; the edit gets an
  // empty document, and nothing hears from the long one again.
  doc->setParent(nullptr);
  setDocument(nullptr);
  doc->disconnect();
  doc->documentLayout()->disconnect();
  doc->moveToThread(nullptr);
  pool->start([doc] {
    doc->moveToThread(QThread::currentThread());
    delete doc;
  });
}

namespace {

// As the document's plain text reads them: its separators as line breaks, no-break spaces as spaces.
void asPlainText(QString& text) {
  for (QChar& c : text) {
    switch (c.unicode()) {
      case 0xfdd0:  // a frame's start
      case 0xfdd1:  // a frame's end
      case QChar::ParagraphSeparator:
      case QChar::LineSeparator: c = u'\n'; break;
      case QChar::Nbsp: c = u' '; break;
      default: break;
    }
  }
}

}  // namespace

std::optional<MentionTextField::Splice> MentionTextField::splice(int position, int removed, int added) const {
  // The document counts the separator after its last block in a change at the end, which the text
  // it reads does not hold.
  const int length = document()->characterCount() - 1;
  const int overNew = std::max(0, position + added - length);
  const int overOld = std::max(0, position + removed - int(shown_.size()));
  if (position < 0 || overNew != overOld) return std::nullopt;
  added -= overNew;
  removed -= overOld;
  if (added < 0 || removed < 0 || shown_.size() - removed + added != length) return std::nullopt;
  QTextCursor c(document());
  c.setPosition(position);
  c.setPosition(position + added, QTextCursor::KeepAnchor);
  QString changed = c.selectedText();
  if (changed.size() != added) return std::nullopt;
  asPlainText(changed);
  // A highlighter pass marks a range changed without changing its text.
  if (removed == added && QStringView(shown_).sliced(position, added) == changed) return Splice{true, {}};
  QString text;
  text.reserve(length);
  text.append(QStringView(shown_).first(position))
      .append(changed)
      .append(QStringView(shown_).sliced(position + removed));
  return Splice{false, std::move(text)};
}

bool MentionTextField::inStep() const {
  const QString& want = controller_.text();
  return shown_.size() == document()->characterCount() - 1 && (want.isSharedWith(shown_) || want == shown_);
}

namespace {

// Where a piece from `from` ends: after a line break past the piece's length if one comes soon,
// never between the halves of a pair.
int pieceEnd(const QString& text, int from) {
  const int size = int(text.size());
  int end = std::min(size, from + MentionTextField::kPieceChars);
  if (end == size) return end;
  const qsizetype lineEnd = text.indexOf(u'\n', end);
  if (lineEnd >= 0 && lineEnd - end < MentionTextField::kPieceChars / 4) return int(lineEnd) + 1;
  if (text.at(end).isLowSurrogate()) --end;
  return end;
}

}  // namespace

void MentionTextField::load() {
  const QString& text = controller_.text();
  if (text.size() <= kPieceChars) {
    if (loading_) {
      loading_ = false;
      applyReadOnly();
      // The short text is formatted as it goes in, as any edit is.
      highlighter_->resumeAfterLoading();
    }
    loadingText_.clear();
    const bool wasSyncing = std::exchange(syncing_, true);
    document()->setPlainText(text);
    syncing_ = wasSyncing;
    shown_ = text;
    return;
  }
  // Each piece goes in on a turn of its own, and only the blocks of its pills are formatted: all
  // at once, the document of a long text would take seconds of this thread.
  loadingText_ = text;
  // The first piece too goes in on a turn of its own: the load may come with other work of the
  // same turn, such as a long text's conversion arriving.
  loaded_ = 0;
  const bool wasSyncing = std::exchange(syncing_, true);
  if (!document()->isEmpty()) document()->setPlainText(QString());
  // At the start, where the pieces going in at the end never move it.
  setTextCursor(QTextCursor(document()));
  syncing_ = wasSyncing;
  shown_.clear();
  if (!loading_) {
    loading_ = true;
    applyReadOnly();
    QTimer::singleShot(0, this, &MentionTextField::loadNextPiece);
  }
}

void MentionTextField::applyReadOnly() {
  setReadOnly(options_.readOnly || loading_ || waiting_);
}

void MentionTextField::followControllerLoading() {
  const bool waiting = controller_.loading();
  if (waiting == waiting_) return;
  waiting_ = waiting;
  applyReadOnly();
  setPlaceholderText(waiting_ ? QString() : options_.placeholder);
}

void MentionTextField::loadNextPiece() {
  if (!loading_) return;
  const int end = pieceEnd(loadingText_, loaded_);
  const bool wasSyncing = std::exchange(syncing_, true);
  const int from = loaded_;
  if (loaded_ == 0) {
    highlighter_->holdWhileLoading();
    // Set whole, the first piece's blocks wait to be laid out until they are shown.
    document()->setPlainText(loadingText_.first(end));
    setTextCursor(QTextCursor(document()));
  } else {
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    c.insertText(loadingText_.sliced(loaded_, end - loaded_));
  }
  highlighter_->paintLoaded(from, end);
  syncing_ = wasSyncing;
  loaded_ = end;
  if (loaded_ < loadingText_.size()) {
    QTimer::singleShot(0, this, &MentionTextField::loadNextPiece);
    return;
  }
  loading_ = false;
  shown_ = std::exchange(loadingText_, QString());
  document()->clearUndoRedoStacks();
  applyReadOnly();
  // Every piece's ranges were painted as it went in, from the ranges of the whole text.
  highlighter_->resumeAfterLoading();
  // The caret takes its place where the text stands in view, as a text loaded at once does.
  const int top = verticalScrollBar()->value();
  pullFromController();
  verticalScrollBar()->setValue(top);
}

void MentionTextField::onContentsChange(int position, int removed, int added) {
  if (syncing_ || loading_) return;
  // The new text is made from the one before and the changed range: the document's whole text is
  // read only when the change does not fit what it held.
  if (auto s = splice(position, removed, added)) {
    if (s->unchanged) return;
    shown_ = std::move(s->text);
  } else {
    shown_ = toPlainText();
  }
  if (shown_ == controller_.text()) return;
  syncing_ = true;
  controller_.setValue(shown_, position + added);
  syncing_ = false;
  pullFromController();
}

void MentionTextField::onCursorMoved() {
  if (syncing_ || loading_) return;
  const QTextCursor c = textCursor();
  if (!inStep()) return;
  if (c.anchor() == controller_.selectionBase() && c.position() == controller_.selectionExtent()) return;
  syncing_ = true;
  controller_.setSelection(c.anchor(), c.position());
  syncing_ = false;
}

void MentionTextField::pullFromController() {
  if (syncing_) return;
  followControllerLoading();
  if (loading_) {
    // A new text while the last goes in starts again; the caret waits for the last piece.
    if (controller_.text().isSharedWith(loadingText_)) return;
    load();
    if (loading_) return;
  }
  syncing_ = true;
  fitHeld_ = true;
  const QString& want = controller_.text();
  if (std::abs(want.size() - shown_.size()) > kPieceChars) {
    // A text that grows or shrinks by more than a piece (a draft, a polish, an undo) goes in anew.
    load();
    if (loading_) {
      fitHeld_ = false;
      syncing_ = false;
      return;
    }
  } else if (!want.isSharedWith(shown_)) {
    const bool known = shown_.size() == document()->characterCount() - 1;
    replaceChangedRange(*document(), known ? shown_ : toPlainText(), want);
    shown_ = want;
  }
  const int length = int(want.size());
  const int base = controller_.selectionBase(), extent = controller_.selectionExtent();
  if (base >= 0 && base <= length && extent >= 0 && extent <= length) {
    QTextCursor c = textCursor();
    if (c.anchor() != base || c.position() != extent) {
      c.setPosition(base);
      c.setPosition(extent, QTextCursor::KeepAnchor);
      setTextCursor(c);
    }
  }
  highlighter_->refresh();
  fitHeld_ = false;
  syncing_ = false;
  if (std::exchange(fitWanted_, false)) fitHeight();
}

int MentionTextField::visualLineCount() const {
  int lines = 0;
  for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
    lines += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
  }
  return lines;
}

bool MentionTextField::event(QEvent* event) {
  const bool handled = QPlainTextEdit::event(event);
  if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange) fitHeight();
  return handled;
}

void MentionTextField::setManualHeight(std::optional<int> pixels) {
  manualHeight_ = pixels;
  fitHeight();
}

void MentionTextField::fitHeight() {
  if (options_.scrollsItself) return;
  if (fitHeld_) {
    fitWanted_ = true;
    return;
  }
  if (manualHeight_) {
    if (height() != *manualHeight_) setFixedHeight(*manualHeight_);
    return;
  }
  // A line is as tall as the layout makes it: a fallback font (CJK, emoji) stands taller than
  // the field's own font, and a height from the font alone would cut the last line off.
  // Blocks not laid out yet count as a line of Chinese text, the tallest a line usually gets.
  QTextLayout sample(QStringLiteral("汉字Ag"), font());
  sample.beginLayout();
  const QTextLine sampleLine = sample.createLine();
  sample.endLayout();
  const double least = minimumRow();
  const double spacing =
      std::max({double(fontMetrics().lineSpacing()), sampleLine.isValid() ? sampleLine.height() : 0.0, least});
  ++heightFits_;
  int counted = 0;
  double content = 0;
  // Past the most lines the field shows, more lines change nothing: the walk stops there, so a
  // long text costs no more than a short one.
  for (QTextBlock b = document()->begin(); b.isValid() && counted <= options_.maxLines; b = b.next()) {
    ++blocksMeasured_;
    const QTextLayout* l = b.layout();
    if (!l || l->lineCount() == 0) {
      ++counted;
      content += spacing;
      continue;
    }
    counted += l->lineCount();
    for (int i = 0; i < l->lineCount(); ++i) content += std::max(least, l->lineAt(i).height());
  }
  const double perLine = std::max(spacing, counted > 0 ? content / counted : 0);
  const int lines = std::clamp(counted, options_.minLines, options_.maxLines);
  const QMargins m = contentsMargins();
  // The style sheet's padding sits in the viewport margins, outside the contents margins.
  const QMargins vm = viewportMargins();
  // The edit counts a line as shown only with a pixel to spare below it.
  constexpr int kSpare = 2;
  const int h = int(std::ceil(lines * perLine)) + int(2 * document()->documentMargin()) + m.top() + m.bottom() +
                vm.top() + vm.bottom() + kSpare;
  if (height() != h) setFixedHeight(h);
}

qint64 MentionTextField::blocksFormatted() const {
  return highlighter_->blocksPainted();
}

double MentionTextField::minimumRow() const {
  return leastRow(*document(), options_.lineHeight);
}

double MentionTextField::rowHeight(const QTextLine& line) const {
  return std::max(minimumRow(), line.height());
}

QPointF MentionTextField::ontoText(QPointF at) const {
  if (minimumRow() <= 0) return at;
  for (QTextBlock b = firstVisibleBlock(); b.isValid(); b = b.next()) {
    const QRectF r = blockRectInViewport(b);
    if (at.y() >= r.bottom()) continue;
    const QTextLayout* tl = b.layout();
    for (int i = 0; at.y() >= r.top() && i < tl->lineCount(); ++i) {
      const QTextLine line = tl->lineAt(i);
      const double textTop = r.top() + line.y();
      if (at.y() >= textTop + line.height()) continue;
      return {at.x(), std::max(at.y(), textTop)};
    }
    break;
  }
  return at;
}

template <class Handler>
void MentionTextField::mouseOntoText(QMouseEvent* event, Handler handler) {
  const QPointF at = ontoText(event->position());
  if (at == event->position()) {
    handler(event);
    return;
  }
  QMouseEvent moved(event->type(), at, event->scenePosition(), event->globalPosition(), event->button(),
                    event->buttons(), event->modifiers(), event->pointingDevice());
  handler(&moved);
  event->setAccepted(moved.isAccepted());
}

void MentionTextField::mousePressEvent(QMouseEvent* event) {
  mouseOntoText(event, [this](QMouseEvent* e) { QPlainTextEdit::mousePressEvent(e); });
}
void MentionTextField::mouseMoveEvent(QMouseEvent* event) {
  mouseOntoText(event, [this](QMouseEvent* e) { QPlainTextEdit::mouseMoveEvent(e); });
}
void MentionTextField::mouseReleaseEvent(QMouseEvent* event) {
  mouseOntoText(event, [this](QMouseEvent* e) { QPlainTextEdit::mouseReleaseEvent(e); });
}
void MentionTextField::mouseDoubleClickEvent(QMouseEvent* event) {
  mouseOntoText(event, [this](QMouseEvent* e) { QPlainTextEdit::mouseDoubleClickEvent(e); });
}

QRect MentionTextField::caretRectAt(int offset) const {
  QTextCursor c(document());
  c.setPosition(std::clamp(offset, 0, int(document()->characterCount()) - 1));
  return cursorRect(c).translated(viewport()->pos());
}

void MentionTextField::keyPressEvent(QKeyEvent* event) {
  if (options_.maxLines == 1 && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    emit submitted();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void MentionTextField::insertFromMimeData(const QMimeData* source) {
  // Plain text only: a paste never brings formats into the field.
  if (!source->hasText()) return;
  QString text = source->text();
  if (options_.maxLines == 1) text.replace(u'\n', u' ');
  textCursor().insertText(text);
}

}  // namespace vostrel::app
