/*
 * Builds and paints the card of an overdue task: meta row, breadcrumb, title, date and assignee,
 * tags, and a description cut to the height left over. The description block hosts a preview,
 * either full markdown or plain text with code frames, inside a clipping widget. Each time it is
 * placed it queues a measure, which asks the preview for its layout, snaps the cut to a line or
 * block edge and places again until nothing moves. The countdown bar and the share button sit
 * outside the column and are positioned by hand when the face is resized.
 */
#include "app/widgets/overdue_card_face.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/support/json_dates.h"
#include "app/support/markdown_blocks.h"
#include "app/support/time_format.h"
#include "app/ui/icons.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/long_press_countdown.h"
#include "app/widgets/markdown/description_style.h"
#include "app/widgets/swipe_action_card.h"
#include "app/widgets/task_row_parts.h"
#include "app/widgets/task_widgets_style.h"
#include "app/widgets/widget_paint.h"

namespace vostrel::app {

// Finds where to cut a preview so that no line or block is sliced, at or above the limit. With
// prose lines ending at 18 and 36, a code frame from 44 to 105 and a limit of 90, the frame
// straddles the limit, the cut moves to 44, and the last line ending above it gives a height of
// 36.
Cut snapToLine(const PreviewLayout& layout, double limit) {
  if (!layout.laidOut) return {limit, std::nullopt};
  double moved = limit;
  std::optional<double> cap;
  for (const auto& b : layout.blocks) {
    // Half a pixel of slack, so a block that merely touches the cut through rounding does not
    // count as straddling it.
    if (b.top < moved - 0.5 && b.bottom > moved + 0.5) {
      moved = b.top;
      const double room = limit - b.top;
      // A diagram may be redrawn smaller to fit instead of being dropped. With a limit of 300, one
      // starting at 150 gets a cap of 150, while one starting at 200 has only 100 left, under the
      // 120 needed, and stays below the cut.
      cap = (b.kind == PreviewLayout::Kind::diagram && room >= 120) ? std::optional<double>(room) : std::nullopt;
    }
  }
  double best = 0;
  for (double bottom : layout.lineBottoms) {
    if (bottom <= moved + 0.01 && bottom > best) best = bottom;
  }
  double blockBottom = 0;
  for (const auto& b : layout.blocks) {
    if (b.bottom <= moved + 0.5) blockBottom = std::max(blockBottom, b.bottom);
  }
  double height = std::max(best, blockBottom);
  // Nothing ends above the cut, so there is no edge to snap to and the cut itself is used.
  if (height == 0) height = moved;
  return {height, cap};
}

QString overdueDateText(const Task& task, const QDateTime& date, int overdueDays, bool showOverdueDays) {
  // The day is read in the app's zone, so a time near midnight may show another day than in its
  // own zone.
  const QDate d = inAppZone(date).date();
  QString text = (task.dueDate() ? QStringLiteral("截止") : QStringLiteral("开始")) + QStringLiteral(" ") +
                 QString::fromStdString(formatReviewDay(d));
  if (showOverdueDays) text += QStringLiteral("　逾期 %1 天").arg(overdueDays);
  return text;
}

// Exactly 0.2 already counts as low; values outside 0 to 1 are clamped first.
QRgb overdueCountdownColor(double value) {
  return std::clamp(value, 0.0, 1.0) <= 0.2 ? task_style::kCountdownLow : task_style::kCountdownHigh;
}

// At most three emojis, then three tags, then a count of the rest: 5 emojis and 2 tags give five
// texts and "+2". The card's constructor applies the same limits to its widgets, so the two must
// change together.
QStringList overdueTagTexts(const Task& task) {
  QStringList out;
  const auto& emojis = task.emojis();
  const auto& tags = task.tags();
  for (size_t i = 0; i < std::min<size_t>(3, emojis.size()); ++i) out << QString::fromStdString(emojis[i]);
  for (size_t i = 0; i < std::min<size_t>(3, tags.size()); ++i) out << QString::fromStdString(tags[i].name());
  // Taken before the "+n" text is appended, as that entry would otherwise count as a shown one.
  const size_t rest = emojis.size() + tags.size() - size_t(out.size());
  if (rest > 0) out << QStringLiteral("+%1").arg(rest);
  return out;
}

namespace {

QColor rgb(QRgb v) { return QColor::fromRgba(v); }

// A press and release close together, so a drag is never a tap.
class TapArea : public QWidget {
 public:
  TapArea(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    // On a swipe card, which takes every other press.
    setProperty(SwipeActionCard::kFaceControl, true);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override { pressAt_ = e->position().toPoint(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    const QPoint at = e->position().toPoint();
    // The pointer may wander up to the platform's drag distance and the press still counts as a
    // tap.
    if ((at - pressAt_).manhattanLength() > QApplication::styleHints()->startDragDistance()) return;
    if (rect().contains(at) && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
  QPoint pressAt_;
};

class ShareButton final : public TapArea {
 public:
  ShareButton(std::function<void()> onTap, QWidget* parent) : TapArea(std::move(onTap), parent) {
    setObjectName("overdue-card-share");
    setAccessibleName(QStringLiteral("分享"));
    setFixedSize(32, 32);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(rgb(theme::kSurfaceVariant));
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    icons::paint(p, icons::Icon::share, QRectF(rect()).adjusted(8, 8, -8, -8), rgb(theme::kTextSecondary));
  }
};

class MoreRow final : public TapArea {
 public:
  MoreRow(std::function<void()> onTap, QWidget* parent) : TapArea(std::move(onTap), parent) {
    setObjectName("overdue-card-more");
    setAccessibleName(QStringLiteral("更多"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), rgb(theme::kSurface));
    const QFont f = theme::font(13, 500);
    p.setFont(f);
    p.setPen(rgb(theme::kPrimaryText));
    // Laid out from the right edge: in a row 300 wide the chevron spans 286 to 298 and the label
    // ends at 284.
    const QRectF chevron(width() - 14, (height() - 12) / 2.0, 12, 12);
    const QRectF label(0, 0, chevron.left() - 2, height());
    p.drawText(label, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("更多"));
    icons::paint(p, icons::Icon::chevronRight, chevron, rgb(theme::kPrimaryText));
  }
};

class CountdownBar final : public QWidget {
 public:
  explicit CountdownBar(const OverdueCardFace& face, QWidget* parent) : QWidget(parent), face_(face) {
    setObjectName("overdue-card-countdown");
    // The bar lies over the card's top edge, so presses there must reach what is beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const double value = face_.countdownValue().value_or(0);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inside the card's rounded corners.
    QPainterPath card;
    // The face's rectangle is shifted into the bar's own coordinates, so the thin strip is clipped
    // by the curve of the whole card and not by a rounding of its own.
    card.addRoundedRect(QRectF(face_.rect()).translated(-pos()), theme::kRadiusSheet, theme::kRadiusSheet);
    p.setClipPath(card);
    p.fillRect(QRectF(0, 0, value * width(), height()), rgb(overdueCountdownColor(value)));
  }

 private:
  const OverdueCardFace& face_;
};

// The title: at most two lines, the second cut with an ellipsis.
class TwoLineTitle final : public QWidget {
 public:
  TwoLineTitle(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
    setObjectName("overdue-card-title");
    setAccessibleName(text_);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
  }
  bool hasHeightForWidth() const override { return true; }
  // Measured with the same line breaking that paintEvent uses, so the height asked for matches
  // what is drawn.
  int heightForWidth(int width) const override { return int(std::ceil(lines(width).height)); }
  QSize sizeHint() const override { return {200, heightForWidth(200)}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(rgb(theme::kTextPrimary));
    p.setFont(font());
    const Lines l = lines(width());
    double y = 0;
    const QFontMetricsF fm(font());
    for (const QString& line : l.texts) {
      p.drawText(QPointF(0, y + fm.ascent()), line);
      y += fm.lineSpacing();
    }
  }
  // Measuring and painting both take the font from here; a different one in either place would
  // break lines differently from the reserved height.
  QFont font() const { return theme::font(18, 600); }

 private:
  struct Lines {
    QStringList texts;
    double height = 0;
  };
  Lines lines(int width) const {
    Lines out;
    const QFontMetricsF fm(font());
    QTextLayout layout(text_, font());
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    for (int n = 0; n < 2; ++n) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(std::max(1, width));
      QString t = text_.mid(line.textStart(), line.textLength());
      if (n == 1 && line.textStart() + line.textLength() < text_.size()) {
        // The second line is elided from its start to the end of the whole text, not just the part
        // that fitted; otherwise nothing would be too long and no ellipsis would appear.
        t = fm.elidedText(text_.mid(line.textStart()), Qt::ElideRight, std::max(1, width));
      }
      out.texts << t.trimmed();
    }
    layout.endLayout();
    // An empty text still takes one row. Line spacing is used because paintEvent steps down by the
    // same amount.
    out.height = std::max<qsizetype>(1, out.texts.size()) * fm.lineSpacing();
    return out;
  }
  QString text_;
};

// Three semi-bold headings of decreasing size and a smaller grey body, for every face.
const DescriptionStyleSheet& faceStyleSheet() {
  // Built on first use and shared by the previews after that.
  static const DescriptionStyleSheet sheet = descriptionMarkdownStyleSheet(
      descriptionTextStyle(17, 600), descriptionTextStyle(16, 600), descriptionTextStyle(15, 600),
      descriptionTextStyle(13, 400, theme::kTextSecondary));
  return sheet;
}

class MarkdownPreview final : public DescriptionPreview {
 public:
  MarkdownPreview(const QString& text, QWidget* parent) : DescriptionPreview(parent), text_(text) {
    setObjectName("descriptionPreview");
    build();
  }
  void setDiagramCap(std::optional<double> cap) override {
    // An equal cap returns early, because a change throws away the whole body and renders it anew.
    if (cap == cap_) return;
    cap_ = cap;
    build();
  }
  PreviewLayout previewLayout() const override {
    PreviewLayout l = body_->previewLayout();
    // Without a width the line positions mean nothing, and snapToLine then returns the plain
    // limit.
    l.laidOut = body_->width() > 0;
    return l;
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return body_->heightForWidth(width); }
  QSize sizeHint() const override { return body_->sizeHint(); }

 protected:
  void resizeEvent(QResizeEvent*) override { body_->setGeometry(rect()); }
  // The body settles its height after laying out (diagrams come later): the block measures again.
  bool event(QEvent* e) override {
    // With no layout here, updateGeometry passes the request on to the parent. In a description
    // block that is the clip widget, whose event filter starts a new measure.
    if (e->type() == QEvent::LayoutRequest) updateGeometry();
    return DescriptionPreview::event(e);
  }

 private:
  void build() {
    DescriptionPreviewOptions o;
    o.selectable = false;
    o.renderMermaid = true;
    // Rounded down, so the diagram never comes out taller than the room it was given.
    if (cap_) o.mermaidMaxHeight = int(std::floor(*cap_));
    o.styleSheet = faceStyleSheet();
    delete body_;
    body_ = new DescriptionPreviewBody(text_, o, this);
    // A rebuild brings no resize event, so the new body takes the current size here; a child added
    // to a visible parent also stays hidden until shown.
    body_->setGeometry(rect());
    body_->show();
  }
  QString text_;
  std::optional<double> cap_;
  DescriptionPreviewBody* body_ = nullptr;
};

// Paragraphs of plain text and code in grey frames, laid out once per width.
class StandInPreview final : public DescriptionPreview {
 public:
  StandInPreview(const QString& text, QWidget* parent) : DescriptionPreview(parent) {
    setObjectName("descriptionPreview");
    for (const MarkdownBlock& b : splitTopLevelBlocks(text)) {
      const bool code = b.tag && *b.tag == "pre";
      QString shown = code ? codeBody(b.text) : markdownToPlainText(b.text).trimmed();
      // Prose that leaves no text, such as bare markup, is dropped so that it adds no empty gap;
      // code is kept even when empty.
      if (!code && shown.isEmpty()) continue;
      // A text layout breaks lines only at a line separator.
      shown.replace(u'\n', QChar::LineSeparator);
      parts_.push_back({code, shown});
    }
  }
  // This preview draws no diagrams, and the blocks it reports are all code, so snapToLine gives no
  // cap for it.
  void setDiagramCap(std::optional<double>) override {}
  PreviewLayout previewLayout() const override {
    const Laid& l = laid(width());
    PreviewLayout out = l.layout;
    out.laidOut = width() > 0;
    return out;
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return int(std::ceil(laid(width).height)); }
  QSize sizeHint() const override { return {300, heightForWidth(300)}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Laid& l = laid(width());
    for (const auto& piece : l.pieces) {
      if (piece.code) {
        QPainterPath box;
        box.addRoundedRect(piece.frame, theme::kRadiusControl, theme::kRadiusControl);
        p.fillPath(box, rgb(theme::kSurfaceVariant));
      }
      p.setPen(rgb(piece.code ? theme::kTextPrimary : theme::kTextSecondary));
      piece.layout->draw(&p, piece.origin);
    }
  }

 private:
  static constexpr double kGap = 8;
  static constexpr double kPad = 8;
  // Strips the fence lines, turning "```cpp", "int a;", "```" into "int a;". Each end is tested by
  // itself, so a block without a closing fence keeps its last line. The second emptiness test
  // covers a text that was a single fence line.
  static QString codeBody(const QString& text) {
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.front().trimmed().startsWith(QLatin1String("```"))) lines.removeFirst();
    if (!lines.isEmpty() && lines.back().trimmed().startsWith(QLatin1String("```"))) lines.removeLast();
    return lines.join(u'\n');
  }
  struct Part {
    bool code;
    QString text;
  };
  struct Piece {
    bool code;
    QRectF frame;
    QPointF origin;
    // A QTextLayout cannot be copied, so the pieces share it by pointer.
    std::shared_ptr<QTextLayout> layout;
  };
  struct Laid {
    // Starts at -1, which matches no real width, so the first call lays the text out even at width
    // 0.
    int width = -1;
    std::vector<Piece> pieces;
    PreviewLayout layout;
    double height = 0;
  };
  // Returns the layout for a width, keeping only the latest one. The reference points into the
  // cache, so a call with another width overwrites what it refers to; previewLayout therefore
  // takes a copy.
  const Laid& laid(int width) const {
    if (cache_.width == width) return cache_;
    cache_ = {};
    cache_.width = width;
    double y = 0;
    for (const Part& part : parts_) {
      if (y > 0) y += kGap;
      auto layout = std::make_shared<QTextLayout>(part.text, part.code ? theme::monoFont(12) : theme::font(13));
      QTextOption opt;
      opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
      layout->setTextOption(opt);
      const double inner = std::max(1.0, double(width) - (part.code ? 2 * kPad : 0));
      double h = 0;
      layout->beginLayout();
      for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(inner);
        line.setPosition(QPointF(0, h));
        h += line.height();
        // Bottoms are measured from the top of the whole preview. Code lines are left out and
        // their frame is reported as one block, so a cut falls above or below the frame, not
        // inside it.
        if (!part.code) cache_.layout.lineBottoms.push_back(y + h);
      }
      layout->endLayout();
      if (part.code) {
        // Padding above and below: three code lines of 15 starting at 44 make a frame of 45 + 16 =
        // 61, ending at 105.
        const QRectF frame(0, y, width, h + 2 * kPad);
        cache_.pieces.push_back({true, frame, QPointF(kPad, y + kPad), layout});
        cache_.layout.blocks.push_back({BlockKind::code, frame.top(), frame.bottom()});
        y = frame.bottom();
      } else {
        cache_.pieces.push_back({false, QRectF(0, y, width, h), QPointF(0, y), layout});
        y += h;
      }
    }
    cache_.height = y;
    return cache_;
  }
  std::vector<Part> parts_;
  mutable Laid cache_;
};

}  // namespace

DescriptionPreview* markdownDescriptionPreview(const QString& text, QWidget* parent) {
  return new MarkdownPreview(text, parent);
}

DescriptionPreview* standInDescriptionPreview(const QString& text, QWidget* parent) {
  return new StandInPreview(text, parent);
}

// ---- Description block ----

OverdueDescriptionBlock::OverdueDescriptionBlock(const QString& text, DescriptionPreviewFactory preview,
                                                 std::function<void()> onOpen, QWidget* parent)
    : QWidget(parent), text_(text), makePreview_(std::move(preview)) {
  setObjectName("overdue-card-description");
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  clip_ = new QWidget(this);
  clip_->setObjectName("overdue-card-description-clip");
  // A preview reports a change of height by a layout request to its parent, the clip widget, so
  // that is where it is caught.
  clip_->installEventFilter(this);
  preview_ = makePreview_(text_, clip_);
  more_ = new MoreRow(
      [onOpen = std::move(onOpen)] {
        if (onOpen) onOpen();
      },
      this);
  more_->hide();
}

void OverdueDescriptionBlock::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  // The cap belonged to the old text, and the new preview starts without one. The old cut stays in
  // use until the queued measure replaces it.
  diagramCap_.reset();
  delete preview_;
  preview_ = makePreview_(text_, clip_);
  preview_->show();
  place();
}

// The height of text shown: the block's height, less the "more" row when truncated, and no more
// than the last computed cut.
double OverdueDescriptionBlock::clipHeight() const {
  const double area = std::max(0.0, double(height()) - (truncated_ ? kMoreRowHeight : 0));
  return std::max(0.0, std::min(area, cutHeight_.value_or(area)));
}

void OverdueDescriptionBlock::resizeEvent(QResizeEvent*) { place(); }

bool OverdueDescriptionBlock::eventFilter(QObject* watched, QEvent* event) {
  // The preview's height changed without the block's: measure again.
  if (watched == clip_ && event->type() == QEvent::LayoutRequest) {
    // Only an unbounded block has a size hint that depends on its text, so only then must the
    // parent lay out again.
    if (unbounded_) updateGeometry();
    place();
  }
  return false;
}

void OverdueDescriptionBlock::setHeightUnbounded(bool unbounded) {
  if (unbounded == unbounded_) return;
  unbounded_ = unbounded;
  QSizePolicy sp = sizePolicy();
  // Bounded, the block takes whatever height is left over; unbounded, its height follows from its
  // width and text.
  sp.setHeightForWidth(unbounded_);
  sp.setVerticalPolicy(unbounded_ ? QSizePolicy::Preferred : QSizePolicy::Expanding);
  setSizePolicy(sp);
  updateGeometry();
  place();
}

// The height the whole text needs at this width, before any cut.
int OverdueDescriptionBlock::naturalHeight(int width) const {
  return std::max(0, preview_->hasHeightForWidth() ? preview_->heightForWidth(width) : preview_->sizeHint().height());
}

QSize OverdueDescriptionBlock::sizeHint() const {
  // Zero when bounded, so a long text never pushes the card taller.
  return {0, unbounded_ ? naturalHeight(std::max(width(), 1)) : 0};
}

int OverdueDescriptionBlock::heightForWidth(int width) const {
  return unbounded_ ? naturalHeight(width) : 0;
}

// Positions the children from the cut known so far, then queues a measure that may correct it.
// computeCut calls back here on a change, so the two repeat until the cut settles.
void OverdueDescriptionBlock::place() {
  const int w = width();
  const int h = height();
  const int natural = naturalHeight(w);
  // The preview keeps its full height and the smaller clip widget hides the rest, so cutting does
  // not lay the text out again.
  preview_->setGeometry(0, 0, w, natural);
  if (unbounded_) {
    // Nothing is measured and nothing cut: the rule for a height that has no end.
    truncated_ = false;
    cutHeight_.reset();
    // A measure queued earlier finds this empty and returns without cutting.
    pendingOverflow_.reset();
    clip_->setGeometry(0, 0, w, natural);
    more_->hide();
    return;
  }
  clip_->setGeometry(0, 0, w, int(std::floor(clipHeight())));
  more_->setGeometry(0, h - kMoreRowHeight, w, kMoreRowHeight);
  more_->setVisible(truncated_);
  handleNaturalHeight(natural, h);
}

void OverdueDescriptionBlock::handleNaturalHeight(double natural, double available) {
  // The room is judged as if the "more" row were there, whether or not it is now. Otherwise
  // showing the row would change the answer that decides whether to show it. A text that fits the
  // block but reaches into that row's strip counts as overflowing.
  pendingOverflow_ = natural > available - kMoreRowHeight + 0.5;
  pendingMaxHeight_ = available;
  // Several placements before the queued call share one measure, which uses the latest numbers.
  if (measureScheduled_) return;
  measureScheduled_ = true;
  // After the frame: a queued call dies with the block.
  QMetaObject::invokeMethod(this, [this] { computeCut(); }, Qt::QueuedConnection);
}

// Works out the cut from the stored numbers and applies it only if something changed by more than
// half a pixel. That threshold ends the cycle with place, which queues a new measure each time it
// runs for a bounded block.
void OverdueDescriptionBlock::computeCut() {
  measureScheduled_ = false;
  if (!pendingOverflow_ || !pendingMaxHeight_) return;
  const bool overflow = *pendingOverflow_;
  std::optional<Cut> cut;
  if (overflow) cut = snapToLine(preview_->previewLayout(), *pendingMaxHeight_ - kMoreRowHeight);
  // For one text the cap only goes down: after 150, a cap of 180 or 149.8 is ignored and 140 is
  // taken. A cap free to grow again could keep rebuilding the preview.
  const bool capChanged = cut && cut->diagramCap && (!diagramCap_ || *cut->diagramCap < *diagramCap_ - 0.5);
  const bool heightChanged = cut && (!cutHeight_ || std::abs(*cutHeight_ - cut->height) > 0.5);
  // The text fits now, but an old cut would still hold the clip short.
  const bool staleCut = !cut && cutHeight_;
  if (overflow == truncated_ && !heightChanged && !capChanged && !staleCut) return;
  truncated_ = overflow;
  cutHeight_ = cut ? std::optional<double>(cut->height) : std::nullopt;
  if (capChanged) {
    diagramCap_ = cut->diagramCap;
    // Before place, because the smaller diagram changes the natural height that place reads.
    preview_->setDiagramCap(diagramCap_);
  }
  place();
}

// ---- Face ----

OverdueCardFace::OverdueCardFace(OverdueCardFaceInputs inputs, const TaskViewsContext* context,
                                 DescriptionPreviewFactory preview, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName("overdueCardFace");
  const Task& task = inputs_.task;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 16, 12);
  column->setSpacing(8);

  TaskTopMetaRow::Inputs meta;
  meta.task = task;
  meta.watchCloud = true;
  meta.alwaysShowPoints = false;
  auto* metaLine = new QHBoxLayout;
  // Room for the share button, which lies outside the column. On a card 300 wide the button spans
  // 258 to 290, and this row ends at 300 - 16 - 36 = 248.
  metaLine->setContentsMargins(0, 0, inputs_.onShare ? 36 : 0, 0);
  metaLine->addWidget(new TaskTopMetaRow(std::move(meta), context, this));
  column->addLayout(metaLine);

  if (hasBreadcrumb(task)) column->addWidget(new BreadcrumbBar(task, {}, this));

  column->addWidget(new TwoLineTitle(
      task.title().empty() ? QStringLiteral("（无标题）") : QString::fromStdString(task.title()), this));

  const bool hasAssignee = task.assigneeName() && !task.assigneeName()->empty();
  if (inputs_.date || hasAssignee) {
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    if (inputs_.date) {
      QLabel* date = plainLabel(
          overdueDateText(task, *inputs_.date, inputs_.overdueDays, inputs_.showOverdueDays), this);
      date->setObjectName("overdue-card-date");
      date->setFont(theme::font(13, 500));
      QPalette pal = date->palette();
      pal.setColor(QPalette::WindowText,
                   rgb(inputs_.showOverdueDays ? task_style::kOverdueRed : theme::kTextSecondary));
      date->setPalette(pal);
      line->addWidget(date);
      if (shouldShowDateLock(task)) line->addWidget(dateLockIcon(this));
    }
    // Pushes the assignee to the right edge, also when there is no date before it.
    line->addStretch();
    if (hasAssignee) line->addWidget(assigneePill(task.assigneeName(), this));
    column->addLayout(line);
  }

  if (!task.emojis().empty() || !task.tags().empty()) {
    auto* holder = new QWidget(this);
    holder->setObjectName("overdue-card-tags");
    auto* flow = new FlowLayout(6, 6, holder);
    const auto& emojis = task.emojis();
    const auto& tags = task.tags();
    const size_t shownEmojis = std::min<size_t>(3, emojis.size());
    const size_t shownTags = std::min<size_t>(3, tags.size());
    for (size_t i = 0; i < shownEmojis; ++i) flow->addWidget(emojiGlyph(emojis[i], 16, holder));
    for (size_t i = 0; i < shownTags; ++i) flow->addWidget(tagPill(tags[i].name(), tags[i].color(), holder));
    const size_t rest = emojis.size() + tags.size() - shownEmojis - shownTags;
    if (rest > 0) {
      QLabel* more = plainLabel(QStringLiteral("+%1").arg(rest), holder);
      more->setObjectName("overdue-card-more-tags");
      more->setFont(theme::font(12, 500));
      more->setAlignment(Qt::AlignCenter);
      // As tall as a tag pill, so the centred count lines up with the pills beside it.
      more->setMinimumHeight(int(std::ceil(tagPillSize(QStringLiteral("+")).height())));
      flow->addWidget(more);
    }
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    holder->setSizePolicy(sp);
    column->addWidget(holder);
  }

  // A description of nothing but whitespace counts as none.
  const QString description = QString::fromStdString(task.description().value_or("")).trimmed();
  if (!description.isEmpty()) {
    description_ = new OverdueDescriptionBlock(description, std::move(preview), inputs_.onOpenDescription, this);
    column->addWidget(description_, 1);
  } else {
    // Takes up the spare height in place of a description, so the rows above stay together at the
    // top.
    column->addStretch(1);
  }

  if (inputs_.countdown) {
    bar_ = new CountdownBar(*this, this);
    // The bar is the receiver, so the connection ends when the bar is destroyed.
    connect(inputs_.countdown.data(), &CountdownController::changed, bar_, qOverload<>(&QWidget::update));
  }
  if (inputs_.onShare) share_ = new ShareButton(inputs_.onShare, this);
}

// The share of the bar to fill, or none without a bar or countdown. Reversed, a controller value
// of 0.9 gives 0.1, which also falls in the low colour range.
std::optional<double> OverdueCardFace::countdownValue() const {
  if (!bar_ || !inputs_.countdown) return std::nullopt;
  const double v = inputs_.countdown->value();
  return std::clamp(inputs_.countdownReversed ? 1.0 - v : v, 0.0, 1.0);
}

void OverdueCardFace::setHeightUnbounded(bool unbounded) {
  if (description_) description_->setHeightUnbounded(unbounded);
  updateGeometry();
}

void OverdueCardFace::resizeEvent(QResizeEvent*) {
  if (bar_) {
    bar_->setGeometry(0, 0, width(), 3);
    // Neither the bar nor the share button is in the column, so each is raised above the column's
    // widgets.
    bar_->raise();
  }
  if (share_) {
    share_->move(width() - share_->width() - 10, 10);
    share_->raise();
  }
}

void OverdueCardFace::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  // Half a pixel in, so the one-pixel outline falls on whole pixels and is not cut off at the
  // widget's edge.
  card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::kRadiusSheet, theme::kRadiusSheet);
  p.fillPath(card, rgb(theme::kSurface));
  p.strokePath(card, QPen(rgb(theme::kOutlineVariant), 1));
}

}  // namespace vostrel::app
