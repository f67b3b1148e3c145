/*
 * Breaks a long text into lines on a pool thread and paints only the exposed ones. A resize or
 * font change calls `request`, which starts `breakLines` in the pool; the result is queued back to
 * the application's thread, where `adopt` stores it and starts another build if the width or font
 * has moved on. Until lines land, heights are estimates. Apart from the job's own copies, all
 * state is touched on the widget's thread, and one of `text_` and `utf8_` is always set.
 */
#include "app/screens/ai/long_message_text.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QTextOption>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

#include "app/support/background_pool.h"
#include "app/ui/spinner.h"

namespace vostrel::app {

// Spans are offsets into the text, not copies of it, so they mean something only together with the
// very text they were broken from.
struct LongMessageText::Lines {
  struct Span {
    qsizetype start = 0;
    qsizetype length = 0;
  };
  int width = 0;
  int spacing = 1;
  int ascent = 0;
  std::vector<Span> spans;
};

namespace {

// A paragraph is broken a chunk at a time: one layout of megabytes would hold the glyphs of all
// of it at once.
constexpr qsizetype kChunk = 4096;
// A widget is at most this tall; lines past it are not drawn.
constexpr int kMaxHeight = 16'000'000;

std::shared_ptr<const LongMessageText::Lines> breakLines(const QString& text, const QFont& font, int width) {
  auto out = std::make_shared<LongMessageText::Lines>();
  out->width = width;
  const QFontMetrics fm(font);
  double tallest = fm.lineSpacing();
  double ascent = fm.ascent();
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  auto layOut = [&](qsizetype from, qsizetype to, std::vector<LongMessageText::Lines::Span>& lines) {
    QTextLayout layout(text.sliced(from, to - from), font);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      // The layout sees only its chunk, so its positions are moved by `from` to count from the
      // start of the whole text.
      lines.push_back({from + line.textStart(), line.textLength()});
      tallest = std::max(tallest, line.height());
      ascent = std::max(ascent, line.ascent());
    }
    layout.endLayout();
  };
  std::vector<LongMessageText::Lines::Span> chunk;
  qsizetype at = 0;
  while (true) {
    qsizetype end = text.indexOf(u'\n', at);
    if (end < 0) end = text.size();
    // An empty paragraph still takes a line: "a\n\nb" gives three spans, and a text that ends in a
    // line break gets an empty last one.
    if (end == at) out->spans.push_back({at, 0});
    qsizetype pos = at;
    while (pos < end) {
      qsizetype cut = std::min(end, pos + kChunk);
      // Never between the halves of a pair.
      if (cut < end && text.at(cut).isLowSurrogate()) --cut;
      chunk.clear();
      layOut(pos, cut, chunk);
      // A chunk that gave a single line is taken whole even if the paragraph goes on; dropping
      // that line would leave `pos` where it was and the loop would never end.
      if (cut == end || chunk.size() < 2) {
        out->spans.insert(out->spans.end(), chunk.begin(), chunk.end());
        pos = cut;
        continue;
      }
      // The chunk's last line may end only because the chunk does: it is broken again with what follows.
      out->spans.insert(out->spans.end(), chunk.begin(), chunk.end() - 1);
      // With 10000 characters in a paragraph and a last line starting at 4080, the next chunk runs
      // from 4080 to 8176.
      pos = chunk.back().start;
    }
    if (end >= text.size()) break;
    at = end + 1;
  }
  // Every line gets the tallest line's height, so painting finds a line by division; at least 1
  // keeps that division valid.
  out->spacing = std::max(1, int(std::ceil(tallest)));
  out->ascent = int(std::ceil(ascent));
  return out;
}

}  // namespace

LongMessageText::LongMessageText(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  busy_ = new BusySpinner(16, this);
}

LongMessageText::LongMessageText(std::string utf8, QWidget* parent)
    : QWidget(parent), utf8_(std::make_shared<const std::string>(std::move(utf8))) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  busy_ = new BusySpinner(16, this);
}

// Converts on the calling thread at most once, then lets go of the bytes. A running job holds its
// own reference to them, so the reset does not disturb it.
const QString& LongMessageText::text() const {
  if (!text_) {
    text_ = QString::fromUtf8(utf8_->data(), qsizetype(utf8_->size()));
    utf8_.reset();
  }
  return *text_;
}

qsizetype LongMessageText::estimatedLength() const {
  // Chinese text takes three bytes a character.
  return text_ ? text_->size() : qsizetype(utf8_->size() / 3);
}

LongMessageText::~LongMessageText() = default;

// Lines broken for another width do not count here, though they are still painted until the new
// ones land.
bool LongMessageText::laidOut() const {
  return lines_ && lines_->width == width();
}

int LongMessageText::lineCount() const {
  return lines_ ? int(lines_->spans.size()) : 0;
}

int LongMessageText::lineSpacing() const {
  return lines_ ? lines_->spacing : fontMetrics().lineSpacing();
}

QString LongMessageText::lineText(int i) const {
  if (!lines_ || i < 0 || i >= lineCount()) return {};
  const auto& s = lines_->spans[size_t(i)];
  return text().sliced(s.start, s.length);
}

int LongMessageText::estimateFor(int width) const {
  const QFontMetrics fm(font());
  if (lines_ && lines_->width > 0) {
    // The lines broken at another width, stretched or squeezed to this one.
    const double scaled = double(lines_->spans.size()) * lines_->width / std::max(1, width);
    // 100 lines broken at 600 pixels are taken as 200 at 300.
    return int(std::min<double>(kMaxHeight, std::ceil(scaled) * lines_->spacing));
  }
  // A CJK character is about as wide as the font is tall.
  const double perLine = std::max(1.0, double(std::max(1, width)) / fm.height());
  return int(std::min<double>(kMaxHeight, std::ceil(double(estimatedLength()) / perLine) * fm.lineSpacing()));
}

int LongMessageText::heightForWidth(int width) const {
  if (lines_ && lines_->width == width) {
    // Multiplied in 64 bits, so the cap is applied before the product could overflow an int.
    return int(std::min<qint64>(kMaxHeight, qint64(lines_->spans.size()) * lines_->spacing));
  }
  return estimateFor(width);
}

QSize LongMessageText::sizeHint() const {
  const int w = fontMetrics().averageCharWidth() * 40;
  return {w, heightForWidth(w)};
}

QSize LongMessageText::minimumSizeHint() const {
  const QFontMetrics fm(font());
  return {fm.averageCharWidth() * 4, fm.height()};
}

void LongMessageText::request(int width) const {
  // Noted even when the call returns early: `adopt` compares against it and starts the build that
  // was put off, so a drag of the window edge runs one build at a time.
  wanted_ = width;
  QThreadPool* pool = backgroundPool();
  // Without a pool the application is going: nothing is built for it.
  if (!pool || building_ || (lines_ && lines_->width == width)) return;
  building_ = true;
  QPointer<LongMessageText> self(const_cast<LongMessageText*>(this));
  QObject* home = QCoreApplication::instance();
  // The job works on copies and never touches the widget. Its result is posted to the application
  // object, as the widget may be gone by then; `self` is checked only back on that thread.
  pool->start(
      [self, home, given = text_, utf8 = utf8_, font = font(), width, generation = generation_] {
        QString text = given ? *given : QString::fromUtf8(utf8->data(), qsizetype(utf8->size()));
        auto lines = breakLines(text, font, width);
        QMetaObject::invokeMethod(
            home,
            [self, lines, text = std::move(text), generation] {
              if (self) self->adopt(lines, text, generation);
            },
            Qt::QueuedConnection);
      });
}

void LongMessageText::adopt(std::shared_ptr<const Lines> lines, QString text, int generation) {
  // Cleared first, or the `request` below would return at once.
  building_ = false;
  // The text does not depend on the font, so it is kept even when the lines are out of date.
  if (!text_) {
    text_ = std::move(text);
    utf8_.reset();
  }
  const bool current = generation == generation_;
  if (current) {
    lines_ = std::move(lines);
    busy_->setVisible(!lines_);
    updateGeometry();
    update();
  }
  // Another width or font was asked for while these were broken.
  if (!lines_ || lines_->width != wanted_ || !current) request(wanted_);
  if (current) emit laidOutChanged();
}

void LongMessageText::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  request(std::max(1, width()));
}

void LongMessageText::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    ++generation_;
    lines_.reset();
    busy_->show();
    // A widget not sized yet waits for its first resize event. If a build is running, `adopt` sees
    // the old generation and asks again.
    if (testAttribute(Qt::WA_Resized)) request(std::max(1, width()));
  }
}

void LongMessageText::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setFont(font());
  if (!lines_) return;  // the spinner turns meanwhile
  // Only the lines the exposed strip crosses: a long text has hundreds of thousands.
  p.setPen(palette().color(QPalette::WindowText));
  const QRect clip = event->rect();
  const int spacing = lines_->spacing;
  const int first = std::max(0, clip.top() / spacing);
  const int last = std::min(lineCount() - 1, clip.bottom() / spacing);
  for (int i = first; i <= last; ++i) p.drawText(QPointF(0, i * spacing + lines_->ascent), lineText(i));
}

}  // namespace vostrel::app
