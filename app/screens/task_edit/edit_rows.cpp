#include "app/screens/task_edit/edit_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "app/ui/plain_label.h"
#include "app/ui/theme.h"
#include "app/widgets/pick_target.h"
#include "app/widgets/row_controls.h"

namespace vostrel::app {

RowBox::RowBox(QWidget* parent)
    : QWidget(parent),
      row_(new QHBoxLayout(this)),
      background_(QColor::fromRgba(theme::kSurface)),
      border_(QColor::fromRgba(theme::kOutlineVariant)) {
  row_->setContentsMargins(theme::kSpaceM, theme::kSpaceS, theme::kSpaceM, theme::kSpaceS);
  row_->setSpacing(theme::kSpaceS);
}

namespace {
constexpr int kRowMinHeight = 44;
}

QSize RowBox::sizeHint() const {
  const QSize s = QWidget::sizeHint();
  return {s.width(), std::max(s.height(), kRowMinHeight)};
}

QSize RowBox::minimumSizeHint() const {
  const QSize s = QWidget::minimumSizeHint();
  return {s.width(), std::max(s.height(), kRowMinHeight)};
}

void RowBox::setColors(QColor background, QColor border) {
  background_ = background;
  border_ = border;
  update();
}

void RowBox::setOnTap(std::function<void()> onTap) {
  onTap_ = std::move(onTap);
  setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void RowBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(border_, 1));
  p.setBrush(background_);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::kRadiusControl, theme::kRadiusControl);
}

void RowBox::mouseReleaseEvent(QMouseEvent* event) {
  if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onTap_();
}

QLabel* rowIcon(const QString& glyph, QWidget* parent, QColor color) {
  auto* l = new QLabel(glyph, parent);
  l->setTextFormat(Qt::PlainText);
  l->setFixedWidth(20);
  l->setAlignment(Qt::AlignCenter);
  l->setFont(theme::font(theme::kBodyPx + 2));
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, color.isValid() ? color : QColor::fromRgba(theme::kTextSecondary));
  l->setPalette(pal);
  return l;
}

RowBox* uuidRow(const std::string& uuid, QWidget* parent) {
  auto* row = new RowBox(parent);
  row->row()->addWidget(rowIcon(QStringLiteral("🏷"), row));
  row->row()->addWidget(new FieldLabelChip(QStringLiteral("UUID"), QColor::fromRgba(theme::kGrey500), row));
  auto* id = plainLabel(QString::fromStdString(uuid), row);
  id->setTextInteractionFlags(Qt::TextSelectableByMouse);
  id->setFont(theme::monoFont(theme::kCaptionPx));
  row->row()->addWidget(id, 1);
  return row;
}

QVBoxLayout* editPageColumn(QWidget* screen) {
  screen->setAutoFillBackground(true);
  QPalette pal = screen->palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(theme::kBackground));
  screen->setPalette(pal);
  auto* outer = new QVBoxLayout(screen);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  return outer;
}

EditBody editBody(QWidget* screen, int spacing) {
  EditBody b;
  b.scroll = new QScrollArea(screen);
  b.scroll->setWidgetResizable(true);
  b.scroll->setFrameShape(QFrame::NoFrame);
  b.body = new QWidget(b.scroll);
  b.body->setPalette(screen->palette());
  b.column = new QVBoxLayout(b.body);
  b.column->setContentsMargins(theme::kSpaceL, theme::kSpaceS, theme::kSpaceL, theme::kSpaceXL);
  b.column->setSpacing(spacing);
  return b;
}

void EditBody::finish(QVBoxLayout* page) const {
  column->addStretch(1);
  scroll->setWidget(new PickMissAbsorber(body));
  page->addWidget(scroll, 1);
}

}  // namespace vostrel::app
