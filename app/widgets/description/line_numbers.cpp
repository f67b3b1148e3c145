#include "app/widgets/description/line_numbers.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include "app/services/description_undo.h"
#include "app/widgets/mention/mention_text_field.h"
#include "app/ui/menu_popup.h"

namespace vostrel::app {

DescriptionUndoScope::DescriptionUndoScope(DescriptionUndoController& undo, QPlainTextEdit& field)
    : QObject(&field), undo_(undo), field_(field) {
  field.setUndoRedoEnabled(false);
  field.installEventFilter(this);
}

bool DescriptionUndoScope::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &field_) return false;
  if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool isUndo = key->matches(QKeySequence::Undo), isRedo = key->matches(QKeySequence::Redo);
    if (!isUndo && !isRedo) return false;
    event->accept();
    if (event->type() == QEvent::KeyPress) {
      if (isUndo) undo_.undo();
      else undo_.redo();
    }
    return true;
  }
  if (event->type() == QEvent::ContextMenu) {
    auto* menuEvent = static_cast<QContextMenuEvent*>(event);
    std::unique_ptr<QMenu> menu(field_.createStandardContextMenu(menuEvent->pos()));
    for (QAction* a : menu->actions()) {
      if (a->objectName() == u"edit-undo" || a->objectName() == u"edit-redo") {
        const bool isUndo = a->objectName() == u"edit-undo";
        a->disconnect();
        a->setEnabled(isUndo ? undo_.canUndo() : undo_.canRedo());
        connect(a, &QAction::triggered, this, [this, isUndo] { isUndo ? undo_.undo() : undo_.redo(); });
      }
    }
    execInWindow(*menu, menuEvent->globalPos(), &field_);
    return true;
  }
  return false;
}

LineNumberTextStyle lineNumberTextStyle(double basePixels, double baseHeightFactor) {
  const double size = basePixels > 0 ? basePixels : 16;
  const double factor = baseHeightFactor > 0 ? baseHeightFactor : 1.2;
  return {size * factor / LineNumberTextStyle::kPixels};
}

LineNumberGutter::LineNumberGutter(MentionTextField& editor, QWidget* parent) : QWidget(parent), editor_(editor) {
  setObjectName(QStringLiteral("lineNumberGutter"));
  setFixedWidth(kWidth);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  auto repaint = [this] { update(); };
  connect(&editor_, &QPlainTextEdit::updateRequest, this, repaint);
  connect(editor_.verticalScrollBar(), &QScrollBar::valueChanged, this, repaint);
  connect(editor_.document(), &QTextDocument::contentsChanged, this, repaint);
}

std::vector<LineNumberGutter::Mark> LineNumberGutter::visibleMarks() const {
  std::vector<Mark> out;
  // Both the field's viewport and the gutter bound what is shown: a field that scrolls itself
  // has a viewport as tall as the gutter, a field inside a scroll area one as tall as its text.
  const double shift = editor_.viewport()->mapToGlobal(QPoint()).y() - mapToGlobal(QPoint()).y();
  const double top = std::max(0.0, shift);
  const double bottom = std::min(double(height()), shift + editor_.viewport()->height());
  const QTextDocument& doc = *editor_.document();
  // One walk down from the first block the field shows, adding the blocks' heights: the field's
  // own geometry query walks from there again for every block asked.
  QTextBlock b = editor_.firstShownBlock();
  if (!b.isValid()) b = doc.begin();
  const QAbstractTextDocumentLayout* layout = doc.documentLayout();
  double y = editor_.blockRectInViewport(b).top() + shift;
  for (; b.isValid(); b = b.next()) {
    const double blockTop = y;
    y += layout->blockBoundingRect(b).height();
    if (y < top) continue;
    if (blockTop > bottom) break;
    // The rows are placed once the block's rectangle was asked for, just above.
    const QTextLayout* tl = b.layout();
    const double baseline = tl && tl->lineCount() > 0 ? blockTop + tl->lineAt(0).y() + tl->lineAt(0).ascent()
                                                      : blockTop + QFontMetricsF(editor_.font()).ascent();
    out.push_back({b.blockNumber() + 1, blockTop, baseline});
  }
  return out;
}

void paintLineNumber(QPainter& p, int number, double right, double baseline, const QFont& font) {
  const QFontMetricsF m(font);
  double advance = 0;
  for (char c = '0'; c <= '9'; ++c) advance = std::max(advance, m.horizontalAdvance(QChar(c)));
  const QString digits = QString::number(number);
  double x = right - advance * digits.size();
  p.setFont(font);
  for (QChar c : digits) {
    const double w = m.horizontalAdvance(c);
    p.drawText(QPointF(x + (advance - w) / 2, baseline), QString(c));
    x += advance;
  }
}

void LineNumberGutter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setClipRect(rect());
  p.setPen(QColor::fromRgba(LineNumberTextStyle::kColor));
  QFont font = editor_.font();
  font.setPixelSize(LineNumberTextStyle::kPixels);
  // Each number stands on the baseline of its line's first row.
  for (const Mark& m : visibleMarks()) paintLineNumber(p, m.number, width() - kRightGap, m.baseline, font);
}

LineNumberMark::LineNumberMark(int number, double topInset, const QFont& base, double lineHeight, QWidget* parent)
    : QWidget(parent), number_(number), topInset_(topInset), base_(base), lineHeight_(lineHeight) {
  setObjectName(QStringLiteral("lineNumberMark"));
  setFixedWidth(kWidth);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

double LineNumberMark::baseline() const {
  // The first line of the base text as a Chinese line stands, the tallest a line usually gets:
  // at its ascent, or, in a row its line height makes taller, on the row's bottom.
  QTextLayout sample(QStringLiteral("汉字Ag"), base_);
  sample.beginLayout();
  QTextLine line = sample.createLine();
  sample.endLayout();
  if (!line.isValid()) return topInset_ + QFontMetricsF(base_).ascent();
  line.setLeadingIncluded(true);
  const double row = std::max(lineHeight_, line.height());
  return topInset_ + row - line.height() + line.ascent();
}

void LineNumberMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setClipRect(rect());
  p.setPen(QColor::fromRgba(LineNumberTextStyle::kColor));
  QFont font = base_;
  font.setPixelSize(LineNumberTextStyle::kPixels);
  paintLineNumber(p, number_, width() - kRightGap, baseline(), font);
}

}  // namespace vostrel::app
