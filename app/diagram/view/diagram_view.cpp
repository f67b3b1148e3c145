/*
 * Shows a diagram text as a drawing in a scroll area, or as an error panel when it cannot be
 * drawn. A new text, a new style or a resize leads to a build, which parses again if needed, makes
 * a painter for the scene and then updates which child is visible. The view owns the scene and the
 * painter, and the canvas only borrows pointers to them, so each build has to end by handing it
 * the current ones. A failed parse leaves the last scene in place and records an error that hides
 * it.
 */
#include "app/diagram/view/diagram_view.h"

#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "app/diagram/paint/painter_factory.h"
#include "app/diagram/paint/text_block.h"
#include "app/diagram/parser/mermaid_parser.h"
#include "app/diagram/view/diagram_view_style.h"

namespace vostrel::app::diagram {

// The drawing at its layout size.
class DiagramCanvas final : public QWidget {
 public:
  explicit DiagramCanvas(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("diagramCanvas")); }

  // Both pointers are borrowed and must stay valid until the next call. The size is rounded up so
  // that a fractional edge is not cut off, for example 300.2 to 301. A null scene shrinks the
  // canvas to nothing. This overload hides QWidget::show().
  void show(const DiagramScene* scene, const DiagramPainter* painter) {
    scene_ = scene;
    painter_ = painter;
    const QSize size =
        scene ? QSize(int(std::ceil(scene->size.width())), int(std::ceil(scene->size.height()))) : QSize(0, 0);
    setFixedSize(size);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    // A paint can come before the first diagram or while an error is showing, when there is
    // nothing to draw.
    if (!scene_ || !painter_) return;
    QPainter painter(this);
    painter.setClipRect(event->rect());
    painter.fillRect(event->rect(), qcolor(scene_->style->backgroundColor));
    painter_->paintExposed(painter, scene_->size, QRectF(event->rect()));
  }

 private:
  const DiagramScene* scene_ = nullptr;
  const DiagramPainter* painter_ = nullptr;
};

namespace {

class ErrorIcon final : public QWidget {
 public:
  explicit ErrorIcon(QWidget* parent) : QWidget(parent) { setFixedSize(view_style::kIconSize, view_style::kIconSize); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = qcolor(view_style::kTitleColor);
    const double s = view_style::kIconSize;
    p.setPen(QPen(colour, 1.8));
    // The inset of 1 leaves room for the outer half of the 1.8 wide pen, which is 0.9.
    p.drawEllipse(QRectF(1, 1, s - 2, s - 2));
    p.drawLine(QLineF(s / 2, s * 0.27, s / 2, s * 0.58));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(s / 2, s * 0.74), 1.2, 1.2);
  }
};

// The diagram text on its light grey box.
class SourceBox final : public QWidget {
 public:
  // Adding the label to the layout makes this box its parent, so the label paints over the
  // background drawn below.
  SourceBox(QWidget* parent, QLabel* label) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    const int pad = view_style::kSourcePadding;
    layout->setContentsMargins(pad, pad, pad, pad);
    layout->addWidget(label);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), view_style::kSourceRadius, view_style::kSourceRadius);
    p.fillPath(box, qcolor(view_style::kSourceBackground));
  }
};

QLabel* coloredLabel(QWidget* parent, const char* name, Argb colour, int pixels, bool bold) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  // Plain text keeps tags in a diagram source, such as "<br>", visible as typed. Otherwise QLabel
  // could take the text for rich text and render it.
  label->setTextFormat(Qt::PlainText);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, qcolor(colour));
  label->setPalette(palette);
  QFont font = label->font();
  font.setPixelSize(pixels);
  font.setBold(bold);
  label->setFont(font);
  return label;
}

}  // namespace

// The parse-error panel: the title, the error text and the diagram text.
class DiagramErrorPanel final : public QWidget {
 public:
  // Builds the panel once; later errors only change the two label texts. The stretch at the end
  // takes up spare height, so the content stays at the top.
  explicit DiagramErrorPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("diagramErrorPanel"));
    auto* column = new QVBoxLayout(this);
    const int pad = view_style::kPanelPadding;
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(0);
    auto* row = new QHBoxLayout();
    row->setSpacing(view_style::kTitleGap);
    row->addWidget(new ErrorIcon(this));
    QLabel* title = coloredLabel(this, "diagramErrorTitle", view_style::kTitleColor, view_style::kTitlePixels, true);
    title->setText(QString::fromLatin1(view_style::kTitle));
    row->addWidget(title);
    row->addStretch();
    column->addLayout(row);
    column->addSpacing(view_style::kTitleGap);
    error_ = coloredLabel(this, "diagramErrorText", view_style::kErrorColor, view_style::kErrorPixels, false);
    error_->setWordWrap(true);
    column->addWidget(error_);
    column->addSpacing(view_style::kSourceGap);
    source_ = coloredLabel(this, "diagramSource", kFallbackText, view_style::kSourcePixels, false);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setStyleStrategy(QFont::PreferNoShaping);  // the source as typed, "-->" never one arrow
    mono.setPixelSize(view_style::kSourcePixels);
    // Replaces the whole font that coloredLabel set, which is why the pixel size is given again
    // above.
    source_->setFont(mono);
    source_->setWordWrap(true);
    source_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(new SourceBox(this, source_));
    column->addStretch();
  }

  void show(const QString& error, const QString& source) {
    error_->setText(error);
    source_->setText(source);
    setVisible(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // Moving the edge in by half a pixel puts the 1 pixel border on whole pixels, so it is neither
    // blurred nor clipped.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), view_style::kPanelRadius,
                       view_style::kPanelRadius);
    p.fillPath(box, qcolor(view_style::kPanelBackground));
    p.strokePath(box, QPen(qcolor(view_style::kPanelBorder), 1));
  }

 private:
  // Both labels belong to Qt parents and are deleted with the panel.
  QLabel* error_;
  QLabel* source_;
};

// The canvas is created with scroll_ as its parent, so scroll_ has to be declared before canvas_
// in the class. Both children stay hidden until a build decides which one to show.
DiagramView::DiagramView(QWidget* parent, DiagramClock clock)
    : QWidget(parent),
      clock_(std::move(clock)),
      scroll_(new QScrollArea(this)),
      canvas_(new DiagramCanvas(scroll_)),
      panel_(new DiagramErrorPanel(this)) {
  setObjectName(QStringLiteral("diagramView"));
  // The height is fixed to sizeHint(), which follows the drawing or the error panel; the width is
  // whatever the host gives.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  scroll_->setObjectName(QStringLiteral("diagramScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  // The canvas sets its own fixed size, and the scroll area must not stretch it to the viewport.
  scroll_->setWidgetResizable(false);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  scroll_->setWidget(canvas_);
  scroll_->setVisible(false);
  panel_->setVisible(false);
}

DiagramView::~DiagramView() = default;

void DiagramView::setDiagram(const QString& code, std::shared_ptr<const MermaidStyle> style) {
  // A null style becomes a new default object, and style_ is therefore never null once a diagram
  // has been set. resizeEvent uses that to tell whether there is anything to build.
  if (!style) style = std::make_shared<const MermaidStyle>();
  if (style_ && code == code_ && style.get() == style_.get()) return;
  code_ = code;
  style_ = std::move(style);
  // Forgetting the width forces build() to parse even if the view has not changed size.
  lastWidth_.reset();
  build();
}

// Stores the handler without a rebuild. It is read when a parse fails and when the state is next
// shown.
void DiagramView::setErrorHandler(ErrorHandler onError) {
  onError_ = std::move(onError);
}

void DiagramView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  scroll_->setGeometry(rect());
  panel_->setGeometry(rect());
  if (style_) build();
}

void DiagramView::build() {
  const double width = this->width();
  // The comparison is with the width of the last parse, not of the last resize, so small steps add
  // up. After a parse at 600, widths up to 650 keep the layout and 651 parses again.
  if (!lastWidth_ || std::abs(width - *lastWidth_) > 50) {
    lastWidth_ = width;
    parse(width);
  }
  std::unique_ptr<DiagramPainter> painter = scene_ ? makePainter(*scene_, clock_) : nullptr;
  // A painter over the same records, style and profile draws the same picture: no repaint is asked for.
  // The old painter is kept too, with what its first paint built (the flowchart's index of boxes).
  if (painter && (!painter_ || painter->shouldRepaint(*painter_))) {
    canvas_->update();
    ++repaintRequests_;
    painter_ = std::move(painter);
  }
  // Must come after painter_ is replaced, because until then the canvas still points to the old
  // painter. update() only queues a paint, so none runs in between.
  showState();
}

std::expected<DiagramScene, QString> parseAndLayout(const QString& code, const MermaidStyle& style, double width,
                                                    const DiagramClock& clock, const TextMeasurer& measurer) {
  const MermaidDeviceConfig& profile = MermaidResponsiveConfig::getConfigForWidth(width);
  auto styled = std::make_shared<const MermaidStyle>(applyResponsiveStyle(style, profile));
  ParseOutcome outcome = MermaidParser(clock).parseWithData(code);
  if (!outcome) return std::unexpected(QStringLiteral("Exception: ") + outcome.error());
  // The outcome has two levels: an error carries its own text, while a success without a value
  // means that no diagram came out of the parse.
  if (!*outcome) return std::unexpected(QStringLiteral("Exception: Unable to parse diagram"));
  DiagramScene scene = layoutScene(std::move(**outcome), std::move(styled), profile, width, measurer);
  fitToPainting(scene, clock);
  return scene;
}

void DiagramView::parse(double width) {
  profile_ = &MermaidResponsiveConfig::getConfigForWidth(width);
  auto laid = parseAndLayout(code_, *style_, width, clock_, measurer_);
  ++parseCount_;
  if (!laid) {
    error_ = laid.error();
  } else {
    // Only a success replaces the scene. After a failure the old one stays for scene() and for the
    // next painter comparison.
    scene_ = std::move(*laid);
    error_.reset();
  }
  if (error_ && onError_)
    QTimer::singleShot(0, this, [this, error = *error_] {
      if (onError_) onError_(error);
    });
}

void DiagramView::showState() {
  const bool failed = error_.has_value();
  scroll_->setVisible(!failed && scene_);
  panel_->setVisible(false);
  if (failed && !onError_) panel_->show(*error_, code_);
  canvas_->show(!failed && scene_ ? &*scene_ : nullptr, painter_.get());
  // The size hint depends on the scene and the error, so the parent layout has to ask for it
  // again.
  updateGeometry();
}

QSize DiagramView::sizeHint() const {
  if (error_) {
    if (onError_) return {0, 0};
    // The labels wrap, so the panel's height depends on the width; it is kept at 1 or more for a
    // view that has no size yet.
    return {panel_->sizeHint().width(), panel_->heightForWidth(std::max(width(), 1))};
  }
  if (!scene_) return {0, 0};
  const QSize drawing(int(std::ceil(scene_->size.width())), int(std::ceil(scene_->size.height())));
  // Vertical scrolling is off, so the horizontal bar needs height of its own or it would cover the
  // bottom of the drawing. A drawing 800 wide in a view of 600 gets the extra height.
  const int bar = drawing.width() > width() ? scroll_->horizontalScrollBar()->sizeHint().height() : 0;
  return {drawing.width(), drawing.height() + bar};
}

}  // namespace vostrel::app::diagram
