/*
 * Supplies the parts that the edit pages are put together from: the bordered row, its icon, the
 * UUID row, the title's pick target and the scrolled body. A page calls editPageColumn() first,
 * adds its bar to the returned column, fills the column of editBody() with rows and calls
 * EditBody::finish() last. RowBox and its icon keep only colours and a callback and read them
 * again when they paint, so a row can be restyled at any time.
 */
#include "app/screens/task_edit/edit_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "app/nav/nav_registry.h"
#include "app/platform/clipboard.h"
#include "app/ui/content_column.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"
#include "app/widgets/pick_target.h"
#include "app/widgets/row_controls.h"

namespace vostrel::app {

// The layout is created with the box as its parent, so it is installed at once and callers add
// their widgets through row().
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

// The layout's own hint with a floor: a content height of 30 gives 44, and 60 stays 60. The width
// is left alone.
QSize RowBox::sizeHint() const {
  const QSize s = QWidget::sizeHint();
  return {s.width(), std::max(s.height(), kRowMinHeight)};
}

// The same floor as in sizeHint(), so that a tight layout cannot press the row below it either.
QSize RowBox::minimumSizeHint() const {
  const QSize s = QWidget::minimumSizeHint();
  return {s.width(), std::max(s.height(), kRowMinHeight)};
}

void RowBox::setColors(QColor background, QColor border) {
  background_ = background;
  border_ = border;
  update();
}

// An empty function turns tapping off again and puts the plain arrow cursor back.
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

// Releasing outside the box cancels the tap. A child that accepts the release, such as a button in
// the row, keeps it from arriving here.
void RowBox::mouseReleaseEvent(QMouseEvent* event) {
  if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onTap_();
}

namespace {
class RowIcon final : public QWidget {
 public:
  RowIcon(icons::Icon icon, QWidget* parent) : QWidget(parent), icon_(icon) { setFixedSize(20, theme::kIconSize + 2); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const qreal side = theme::kIconSize;
    // Centres a square of kIconSize in the widget. The colour is looked up at paint time, which is
    // what lets a later palette change recolour the icon.
    icons::paint(p, icon_, QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                 palette().color(QPalette::WindowText));
  }

 private:
  icons::Icon icon_;
};
}  // namespace

QWidget* rowIcon(icons::Icon icon, QWidget* parent, QColor color) {
  auto* w = new RowIcon(icon, parent);
  w->setObjectName(QStringLiteral("row-icon"));
  QPalette pal = w->palette();
  pal.setColor(QPalette::WindowText, color.isValid() ? color : QColor::fromRgba(theme::kTextSecondary));
  w->setPalette(pal);
  return w;
}

RowBox* uuidRow(const std::string& uuid, QWidget* parent) {
  auto* row = new RowBox(parent);
  row->setObjectName(QStringLiteral("uuid-row"));
  row->row()->addWidget(rowIcon(icons::Icon::tag, row));
  row->row()->addWidget(new FieldLabelChip(QStringLiteral("UUID"), QColor::fromRgba(theme::kGrey500), row));
  auto* id = plainLabel(QString::fromStdString(uuid), row);
  id->setObjectName(QStringLiteral("uuid-text"));
  id->setTextInteractionFlags(Qt::TextSelectableByMouse);
  theme::setTextRole(id, theme::TextRole::secondary);
  row->row()->addWidget(id, 1);
  return row;
}

QWidget* pickPageTitle(std::string_view controlId, const NavPage* page, QWidget* title) {
  // One clipboard serves the titles of all pages; being static, it outlives the targets that are
  // given a reference to it.
  static platform::SystemClipboard clipboard;
  auto* target = new PickTarget(PickControl{controlId, "页标题", page}, title, {}, clipboard);
  // Built from pointer and length, since a string_view need not end in a null character.
  target->setObjectName(QString::fromUtf8(controlId.data(), qsizetype(controlId.size())));
  return target;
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
  // Copies the palette as it stands at this call, after editPageColumn() has put the page
  // background into it.
  b.body->setPalette(screen->palette());
  b.column = new QVBoxLayout(b.body);
  b.column->setContentsMargins(theme::kSpaceL, theme::kSpaceS, theme::kSpaceL, theme::kSpaceXL);
  b.column->setSpacing(spacing);
  return b;
}

// Call it once, after the last row: the stretch added here takes up the spare height, so that a
// short page keeps its rows at the top. The scroll area then owns the wrapped body, and stretch 1
// gives it the height the bar leaves over.
void EditBody::finish(QVBoxLayout* page) const {
  column->addStretch(1);
  scroll->setWidget(new PickMissAbsorber(inContentColumn(body)));
  page->addWidget(scroll, 1);
}

}  // namespace vostrel::app
