#include "app/ui/line_breaks.h"

#include <QEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QWidget>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/ui/plain_label.h"

namespace vostrel::app {

namespace {

struct Iterators {
  std::unique_ptr<icu::BreakIterator> words;
  std::unique_ptr<icu::BreakIterator> lines;
};

// Made once per thread: opening the dictionaries costs far more than a label's text.
Iterators& iterators() {
  thread_local Iterators it = [] {
    Iterators made;
    UErrorCode status = U_ZERO_ERROR;
    made.words.reset(icu::BreakIterator::createWordInstance(icu::Locale::getChinese(), status));
    if (U_FAILURE(status)) made.words.reset();
    status = U_ZERO_ERROR;
    made.lines.reset(icu::BreakIterator::createLineInstance(icu::Locale::getChinese(), status));
    if (U_FAILURE(status)) made.lines.reset();
    return made;
  }();
  return it;
}

// Qt's own places, for a machine whose ICU has no break rules.
std::vector<int> qtBreakPlaces(const QString& paragraph) {
  std::vector<int> places;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Line, paragraph);
  for (int at = finder.toNextBoundary(); at > 0 && at < paragraph.size(); at = finder.toNextBoundary())
    places.push_back(at);
  return places;
}

double advance(const QFontMetricsF& fm, const QString& paragraph, int from, int to) {
  int end = to;
  while (end > from && paragraph.at(end - 1).isSpace()) --end;
  return fm.horizontalAdvance(paragraph.mid(from, end - from));
}

int letters(const QString& paragraph, int from, int to) {
  int n = 0;
  for (int i = from; i < to; ++i) {
    if (paragraph.at(i).isLowSurrogate()) continue;
    if (paragraph.at(i).isLetterOrNumber() || paragraph.at(i).isHighSurrogate()) ++n;
  }
  return n;
}

// A word wider than the line, cut between its characters as far as each line holds.
void cutWord(const QString& paragraph, int from, int to, const QFontMetricsF& fm, double width, std::vector<int>& ends) {
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, paragraph);
  graphemes.setPosition(from);
  int start = from;
  int last = from;
  for (int at = graphemes.toNextBoundary(); at > 0 && at <= to; at = graphemes.toNextBoundary()) {
    // A space stays at the end of its line, as between words.
    if (last > start && !paragraph.at(at - 1).isSpace() && advance(fm, paragraph, start, at) > width) {
      ends.push_back(last);
      start = last;
    }
    last = at;
  }
}

// The ends of the lines of one paragraph, the last being its length.
std::vector<int> paragraphEnds(const QString& paragraph, const QFontMetricsF& fm, double width) {
  std::vector<int> places = lineBreakPlaces(paragraph);
  places.push_back(static_cast<int>(paragraph.size()));
  std::vector<int> ends;
  int start = 0;
  int last = 0;  // the furthest place the present line reaches, or its start
  for (std::size_t i = 0; i < places.size();) {
    const int at = places[i];
    if (advance(fm, paragraph, start, at) <= width + 0.01) {
      last = at;
      ++i;
      continue;
    }
    if (last > start) {
      ends.push_back(last);
      start = last;
      continue;
    }
    const std::size_t before = ends.size();
    cutWord(paragraph, start, at, fm, width, ends);
    if (ends.size() == before) {
      // Not even its first character fits: the word stands on a line of its own.
      ends.push_back(at);
      ++i;
    }
    start = last = ends.back();
  }
  if (ends.empty() || ends.back() != paragraph.size()) ends.push_back(static_cast<int>(paragraph.size()));

  // A last line of one or two characters takes words from the line above while they fit.
  while (ends.size() >= 2) {
    const int lineStart = ends.size() >= 3 ? ends[ends.size() - 3] : 0;
    const int cut = ends[ends.size() - 2];
    if (letters(paragraph, cut, ends.back()) > 2) break;
    auto earlier = std::lower_bound(places.begin(), places.end(), cut);
    if (earlier == places.begin()) break;
    const int moved = *std::prev(earlier);
    if (moved <= lineStart || advance(fm, paragraph, moved, ends.back()) > width + 0.01) break;
    ends[ends.size() - 2] = moved;
  }
  return ends;
}

struct Range {
  int start;
  int length;
};

std::vector<Range> lineRanges(const QString& text, const QFontMetricsF& fm, double width) {
  std::vector<Range> out;
  int from = 0;
  while (true) {
    int to = static_cast<int>(text.indexOf(QLatin1Char('\n'), from));
    const bool lastParagraph = to < 0;
    if (lastParagraph) to = static_cast<int>(text.size());
    const QString paragraph = text.mid(from, to - from);
    int start = 0;
    for (int end : paragraphEnds(paragraph, fm, width)) {
      out.push_back({from + start, end - start});
      start = end;
    }
    if (lastParagraph) break;
    from = to + 1;
  }
  return out;
}

}  // namespace

std::vector<int> lineBreakPlaces(const QString& paragraph) {
  Iterators& it = iterators();
  if (!it.words || !it.lines) return qtBreakPlaces(paragraph);
  const icu::UnicodeString s(false, reinterpret_cast<const UChar*>(paragraph.utf16()),
                             static_cast<int32_t>(paragraph.size()));
  it.words->setText(s);
  it.lines->setText(s);
  std::vector<int> places;
  it.lines->first();
  auto han = [&](int at) { return QChar::script(paragraph.at(at).unicode()) == QChar::Script_Han; };
  for (int32_t at = it.lines->next(); at != icu::BreakIterator::DONE && at < s.length(); at = it.lines->next()) {
    if (!it.words->isBoundary(at)) continue;
    // Between ideographs a word of one character is most often a piece of a word the dictionary
    // does not know ("级" "联"): the line ends only between two words of two or more.
    if (han(at - 1) && han(at)) {
      const int32_t before = it.words->preceding(at);
      const int32_t after = it.words->following(at);
      if (at - before < 2 || after - at < 2) continue;
    }
    places.push_back(at);
  }
  // The iterators keep a reference to the text: give them one that outlives the call.
  static const icu::UnicodeString empty;
  it.words->setText(empty);
  it.lines->setText(empty);
  return places;
}

QStringList breakIntoLines(const QString& text, const QFont& font, double width) {
  QStringList lines;
  for (const Range& r : lineRanges(text, QFontMetricsF(font), width)) lines << text.mid(r.start, r.length);
  return lines;
}

// ---- the label ----------------------------------------------------------------------------

WordWrapLabel::WordWrapLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  keepPlain(this);
  setWordWrap(true);
}

bool WordWrapLabel::breaksItself() const {
  return wordWrap() && textFormat() == Qt::PlainText && !(textInteractionFlags() & Qt::TextSelectableByMouse) &&
         !(textInteractionFlags() & Qt::TextSelectableByKeyboard) && focusPolicy() == Qt::NoFocus && !text().isEmpty();
}

namespace {
// What QLabel takes off its contents for the margin and the indent.
int horizontalExtra(const QLabel* label) {
  int extra = 2 * label->margin();
  const int indent = label->indent();
  if (indent > 0) extra += indent;
  if (indent < 0 && label->frameWidth() > 0) extra += QFontMetrics(label->font()).horizontalAdvance(QLatin1Char('x')) / 2;
  return extra;
}
}  // namespace

int WordWrapLabel::textWidthFor(int width) const {
  const QMargins m = contentsMargins();
  return std::max(1, width - m.left() - m.right() - horizontalExtra(this));
}

const QStringList& WordWrapLabel::linesFor(int textWidth) const {
  if (textWidth != cachedWidth_ || text() != cachedText_ || font() != cachedFont_) {
    cachedText_ = text();
    cachedWidth_ = textWidth;
    cachedFont_ = font();
    cachedLines_ = breakIntoLines(cachedText_, cachedFont_, textWidth);
    // Centred lines read best of even length: the narrowest width that needs no more of them.
    if ((alignment() & Qt::AlignHCenter) && cachedLines_.size() > 1) {
      const qsizetype lines = cachedLines_.size();
      int lo = std::max(1, textWidth / 2);
      int hi = textWidth;
      while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (breakIntoLines(cachedText_, cachedFont_, mid).size() <= lines) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
      cachedLines_ = breakIntoLines(cachedText_, cachedFont_, lo);
    }
  }
  return cachedLines_;
}

namespace {
// The lines laid into a layout of the whole text, each holding exactly its characters.
void layLines(QTextLayout& layout, const QStringList& lines) {
  layout.beginLayout();
  double y = 0;
  const double leading = QFontMetricsF(layout.font()).leading();
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // A line's own break (now a separator) belongs to it.
    line.setNumColumns(static_cast<int>(lines[i].size()) + (i + 1 < lines.size() ? 1 : 0));
    if (i > 0) y += leading;
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
}

QString joined(const QStringList& lines) {
  return lines.join(QChar::LineSeparator);
}
}  // namespace

int WordWrapLabel::linesHeight(const QStringList& lines) const {
  QTextLayout layout(joined(lines), font(), const_cast<WordWrapLabel*>(this));
  layLines(layout, lines);
  return static_cast<int>(std::ceil(layout.boundingRect().height()));
}

bool WordWrapLabel::hasHeightForWidth() const { return QLabel::hasHeightForWidth(); }

int WordWrapLabel::heightForWidth(int width) const {
  if (!breaksItself()) return QLabel::heightForWidth(width);
  const QMargins m = contentsMargins();
  return linesHeight(linesFor(textWidthFor(width))) + m.top() + m.bottom() + 2 * margin();
}

QSize WordWrapLabel::sizeHint() const {
  const QSize base = QLabel::sizeHint();
  if (!breaksItself()) return base;
  const int w = maximumWidth() == minimumWidth() ? minimumWidth() : base.width();
  return {base.width(), heightForWidth(w)};
}

QSize WordWrapLabel::minimumSizeHint() const {
  const QSize base = QLabel::minimumSizeHint();
  if (!breaksItself()) return base;
  // As QLabel's: as narrow as its widest word, as low as one line, the layout asks the rest.
  return {base.width(), std::min(heightForWidth(QWIDGETSIZE_MAX), sizeHint().height())};
}

QStringList WordWrapLabel::shownLines() const {
  return linesFor(textWidthFor(width()));
}

void WordWrapLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) cachedWidth_ = -1;
  QLabel::changeEvent(event);
}

void WordWrapLabel::paintEvent(QPaintEvent* event) {
  if (!breaksItself()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter p(this);
  QStyleOption opt;
  opt.initFrom(this);
  drawFrame(&p);
  const int m = margin();
  QRect box = contentsRect().adjusted(m, m, -m, -m);
  const int extra = horizontalExtra(this) - 2 * m;
  const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
  if (align & Qt::AlignRight) {
    box.setRight(box.right() - extra);
  } else {
    box.setLeft(box.left() + extra);
  }
  const QStringList& lines = linesFor(box.width());
  QTextLayout layout(joined(lines), font(), this);
  layLines(layout, lines);
  for (int i = 0; i < layout.lineCount(); ++i) {
    QTextLine line = layout.lineAt(i);
    double x = 0;
    if (align & Qt::AlignHCenter) x = (box.width() - line.naturalTextWidth()) / 2;
    if (align & Qt::AlignRight) x = box.width() - line.naturalTextWidth();
    line.setPosition(QPointF(x, line.position().y()));
  }
  const double tall = layout.boundingRect().height();
  double y = box.top();
  if (align & Qt::AlignVCenter) y += (box.height() - tall) / 2;
  if (align & Qt::AlignBottom) y += box.height() - tall;
  p.setPen(opt.palette.color(foregroundRole()));
  layout.draw(&p, QPointF(box.left(), y));
}

QLabel* wordWrapLabel(const QString& text, QWidget* parent) {
  return new WordWrapLabel(text, parent);
}

}  // namespace vostrel::app
