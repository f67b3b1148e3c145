/*
 * Cuts stored text at its mention tokens into spans, breaks the spans into positioned pieces and
 * paints them. Painting and hit testing read the pieces of one cached layout, and they call
 * layoutFor first because a height query for another width replaces those pieces. New spans or a
 * new font reset the caches.
 */
#include "app/widgets/mention/mention_spans.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include <algorithm>

#include "app/editor/mention_text.h"

namespace vostrel::app {

namespace mention_spans {

// A pill's box includes this padding on both sides, so a click on the padding counts too.
constexpr int kPillPadX = 6;
constexpr int kPillPadY = 2;
constexpr int kTaskPillRadius = 6;

// Layout measures with this font and painting draws with it; if the two differed, names would not
// fit their boxes.
QFont memberFont(QFont f) {
  f.setWeight(QFont::Medium);
  return f;
}

QFont pillFont(QFont f) {
  f.setWeight(QFont::Medium);
  return f;
}

// Break opportunities of a text: pieces that may end a line, each ending before the next
// opportunity; a line feed ends its piece and forces a break.
std::vector<std::pair<QString, bool>> breakPieces(const QString& text) {
  std::vector<std::pair<QString, bool>> out;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
  qsizetype from = 0;
  while (from < text.size()) {
    qsizetype to = finder.toNextBoundary();
    if (to < 0 || to > text.size()) to = text.size();
    // Takes at least one character a round, so the loop ends.
    if (to <= from) to = from + 1;
    QString piece = text.mid(from, to - from);
    bool hard = false;
    // "a\n\nb" gives "a" hard, "" hard and "b" soft; the empty piece is kept because it stands for
    // the blank line.
    if (piece.endsWith(QLatin1Char('\n'))) {
      piece.chop(1);
      hard = true;
    }
    out.emplace_back(piece, hard);
    from = to;
  }
  return out;
}

}  // namespace mention_spans

using namespace mention_spans;

std::vector<InlineSpan> mentionRichTextSpans(const QString& storage, const SpanTaps& taps) {
  std::vector<InlineSpan> out;
  qsizetype at = 0;
  // Empty ranges are skipped, so two tokens side by side have no text span between them.
  auto text = [&](qsizetype from, qsizetype to) {
    if (to > from) out.push_back({InlineSpan::Kind::text, storage.mid(from, to - from), {}, false, {}, 0});
  };
  for (auto it = anyRefPattern().globalMatch(storage); it.hasNext();) {
    const auto m = it.next();
    text(at, m.capturedStart());
    const std::string uuid = m.captured(3).toStdString();
    // A token of a type other than "task" becomes a member. Whether it can be tapped is settled
    // here, by the handlers set at this moment.
    if (m.captured(2) == QLatin1String("task")) {
      out.push_back({InlineSpan::Kind::taskRef, m.captured(1), uuid, bool(taps.onTask), taskRefColor(), 0});
    } else {
      const QColor c = memberPillStyle(m.captured(3)).foreground().color();
      out.push_back({InlineSpan::Kind::member, QStringLiteral("@") + m.captured(1), uuid, bool(taps.onMember), c, 0});
    }
    at = m.capturedEnd();
  }
  text(at, storage.size());
  return out;
}

InlineSpansView::InlineSpansView(std::vector<InlineSpan> spans, SpanTaps taps, QWidget* parent)
    : QWidget(parent), spans_(std::move(spans)), taps_(std::move(taps)) {
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
  // Without tracking, moves arrive only while a button is held, and the cursor would not change on
  // hover.
  setMouseTracking(true);
}

void InlineSpansView::setSpans(std::vector<InlineSpan> spans) {
  if (spans == spans_) return;
  spans_ = std::move(spans);
  // No real width equals -1, so the next reader lays out again before it follows a piece's index
  // into the new spans. widths_ goes by span index too and must be emptied with them.
  laidWidth_ = -1;
  naturalWidth_ = -1;
  widths_.clear();
  updateGeometry();
  update();
}

QString InlineSpansView::plainText() const {
  QString out;
  for (const auto& s : spans_) out += s.text;
  return out;
}

void InlineSpansView::layoutFor(int width) const {
  if (width == laidWidth_) return;
  laidWidth_ = width;
  pieces_.clear();
  const QFontMetrics textFm(font());
  const QFontMetrics pillFm(pillFont(font()));
  const QFontMetrics memberFm(memberFont(font()));
  // One height for all lines: with both fonts 16 high, max(16, 16 + 4) gives 20, and place()
  // centres the text 2 below the top.
  const int lineH = std::max(textFm.height(), pillFm.height() + 2 * kPillPadY);
  const int maxW = std::max(1, width);
  int x = 0;
  int y = 0;
  auto newLine = [&] {
    x = 0;
    y += lineH;
  };
  auto place = [&](int span, const QString& t, int w, const QFontMetrics& fm) {
    // At the start of a line a piece is placed even if too wide, since a new line would give it no
    // more room.
    if (x > 0 && x + w > maxW) newLine();
    Piece p;
    p.span = span;
    p.text = t;
    p.box = QRect(x, y, w, lineH);
    p.baseline = y + (lineH - fm.height()) / 2 + fm.ascent();
    pieces_.push_back(std::move(p));
    x += w;
  };
  for (int i = 0; i < int(spans_.size()); ++i) {
    const InlineSpan& s = spans_[static_cast<std::size_t>(i)];
    if (s.kind == InlineSpan::Kind::taskRef) {
      // A limit of 200 in a view 120 wide gives 120, which leaves 108 for the label. A pill stays
      // one piece: it is elided, not split.
      const int limit = s.maxWidth > 0 ? std::min(s.maxWidth, maxW) : maxW;
      const QString shown = pillFm.elidedText(s.text, Qt::ElideRight, limit - 2 * kPillPadX);
      place(i, shown, pillFm.horizontalAdvance(shown) + 2 * kPillPadX, pillFm);
      continue;
    }
    const QFontMetrics& fm = s.kind == InlineSpan::Kind::member ? memberFm : textFm;
    // Most spans fit where they start: one measure, no line breaking.
    if (!s.text.contains(QLatin1Char('\n'))) {
      if (widths_.size() != spans_.size()) widths_.assign(spans_.size(), -1);
      int& whole = widths_[static_cast<std::size_t>(i)];
      // Depends on the font and the text but not on the view's width, so a resize reuses it.
      if (whole < 0) whole = fm.horizontalAdvance(s.text);
      if (x + whole <= maxW) {
        place(i, s.text, whole, fm);
        continue;
      }
    }
    for (const auto& [piece, hard] : breakPieces(s.text)) {
      int w = fm.horizontalAdvance(piece);
      if (w > maxW) {
        // A piece longer than a line is cut character by character.
        QString rest = piece;
        // With characters 10 wide, x at 70 and a width of 100, this takes 3 characters, then up to
        // 10 on each further line. What follows the last cut continues on its line.
        while (!rest.isEmpty()) {
          qsizetype n = 1;
          while (n < rest.size() && fm.horizontalAdvance(rest.left(n + 1)) <= maxW - x) ++n;
          // Not even one character fits in the rest of the line: try again at x 0, where it is
          // placed whatever its width.
          if (x > 0 && fm.horizontalAdvance(rest.left(n)) > maxW - x) {
            newLine();
            continue;
          }
          place(i, rest.left(n), fm.horizontalAdvance(rest.left(n)), fm);
          rest = rest.mid(n);
          if (!rest.isEmpty()) newLine();
        }
      } else if (!piece.isEmpty()) {
        // Trailing blanks may hang past the edge rather than wrap alone.
        qsizetype ink = piece.size();
        while (ink > 0 && piece.at(ink - 1).isSpace()) --ink;
        const int inkW = ink == piece.size() ? w : fm.horizontalAdvance(piece.left(ink));
        if (x > 0 && x + inkW > maxW) newLine();
        place(i, piece, w, fm);
      }
      if (hard) newLine();
    }
  }
  // y is the top of the last line, so that line's height is added: "a\n" is two lines high.
  laidHeight_ = pieces_.empty() && spans_.empty() ? 0 : y + lineH;
}

int InlineSpansView::heightForWidth(int width) const {
  layoutFor(width);
  return laidHeight_;
}

// The natural width has all spans on one line. If it is 500 and the widget is 300 wide, the hint
// is 300 by the height of the text wrapped at 300.
QSize InlineSpansView::sizeHint() const {
  if (naturalWidth_ < 0) {
    const QFontMetrics textFm(font());
    const QFontMetrics pillFm(pillFont(font()));
    const QFontMetrics memberFm(memberFont(font()));
    int w = 0;
    for (const auto& s : spans_) {
      if (s.kind == InlineSpan::Kind::taskRef) {
        const int pill = pillFm.horizontalAdvance(s.text) + 2 * kPillPadX;
        w += s.maxWidth > 0 ? std::min(pill, s.maxWidth) : pill;
      } else {
        w += (s.kind == InlineSpan::Kind::member ? memberFm : textFm).horizontalAdvance(s.text);
      }
    }
    naturalWidth_ = w;
  }
  const int w = width() > 0 ? std::min(naturalWidth_, width()) : naturalWidth_;
  return {w, heightForWidth(std::max(1, width() > 0 ? width() : naturalWidth_))};
}

// A minimum width of 0 lets a layout make the view narrower than its text, which then wraps.
QSize InlineSpansView::minimumSizeHint() const {
  return {0, heightForWidth(std::max(1, width()))};
}

std::vector<QRect> InlineSpansView::spanRects(int index) const {
  layoutFor(width());
  std::vector<QRect> out;
  for (const auto& p : pieces_) {
    if (p.span == index) out.push_back(p.box);
  }
  return out;
}

void InlineSpansView::paintEvent(QPaintEvent*) {
  layoutFor(width());
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor base = palette().color(QPalette::WindowText);
  for (const auto& piece : pieces_) {
    const InlineSpan& s = spans_[static_cast<std::size_t>(piece.span)];
    switch (s.kind) {
      case InlineSpan::Kind::text:
        p.setFont(font());
        p.setPen(base);
        p.drawText(QPoint(piece.box.left(), piece.baseline), piece.text);
        break;
      case InlineSpan::Kind::taskRef: {
        // kPillPadY - 1.5 is 0.5, so the pill is drawn half a pixel inside its box: a box 20 high
        // holds a pill 19 high.
        const QRectF pill = QRectF(piece.box).adjusted(0.5, kPillPadY - 1.5, -0.5, -(kPillPadY - 1.5));
        p.setPen(Qt::NoPen);
        p.setBrush(taskRefBg());
        p.drawRoundedRect(pill, kTaskPillRadius, kTaskPillRadius);
        p.setFont(pillFont(font()));
        p.setPen(s.color);
        p.drawText(QPoint(piece.box.left() + kPillPadX, piece.baseline), piece.text);
        break;
      }
      case InlineSpan::Kind::member: {
        QColor bg = s.color;
        bg.setAlphaF(0.12f);
        const QFontMetrics fm(memberFont(font()));
        // Covers the font's height, not the line's, so names on neighbouring lines keep a gap
        // between their tints.
        p.fillRect(QRect(piece.box.left(), piece.baseline - fm.ascent(), piece.box.width(), fm.height()), bg);
        QFont f = memberFont(font());
        f.setUnderline(s.tappable);
        p.setFont(f);
        p.setPen(s.color);
        p.drawText(QPoint(piece.box.left(), piece.baseline), piece.text);
        break;
      }
    }
  }
}

// Boxes have the full line height, so a point just above or below the letters still hits; -1 means
// no piece is there.
int InlineSpansView::spanAt(const QPoint& pos) const {
  layoutFor(width());
  for (const auto& p : pieces_) {
    if (p.box.contains(pos)) return p.span;
  }
  return -1;
}

void InlineSpansView::mouseMoveEvent(QMouseEvent* event) {
  const int i = spanAt(event->position().toPoint());
  const bool tappable = i >= 0 && spans_[static_cast<std::size_t>(i)].tappable;
  if (tappable) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
  QWidget::mouseMoveEvent(event);
}

void InlineSpansView::mouseReleaseEvent(QMouseEvent* event) {
  const int i = event->button() == Qt::LeftButton ? spanAt(event->position().toPoint()) : -1;
  if (i < 0 || !spans_[static_cast<std::size_t>(i)].tappable) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  // A copy, because a handler may call setSpans, which would destroy the span whose uuid it was
  // given.
  const InlineSpan s = spans_[static_cast<std::size_t>(i)];
  if (s.kind == InlineSpan::Kind::taskRef && taps_.onTask) taps_.onTask(s.uuid);
  if (s.kind == InlineSpan::Kind::member && taps_.onMember) taps_.onMember(s.uuid);
}

void InlineSpansView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    // Everything measured belongs to the old font, the widths per span included.
    laidWidth_ = -1;
    naturalWidth_ = -1;
    widths_.clear();
    updateGeometry();
  }
  QWidget::changeEvent(event);
}

void InlineSpansView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutFor(width());
}

}  // namespace vostrel::app
