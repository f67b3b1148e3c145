/*
 * Draws a tag chip and sorts its clicks into taps and removals. The form is worked out from the
 * spec on each call, and the text, size, look and close mark follow from it. The helpers need only
 * the spec, so `tagChipWidth` measures a chip without making one.
 */
#include "app/widgets/tag_chip.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>

#include "app/ui/theme.h"
#include "app/widgets/text_widths.h"

namespace vostrel::app {

// "#1976D2" gives 0xFF1976D2; with eight digits, as in "801976D2", the leading 80 is masked off
// and the result is the same.
QRgb tagChipColor(const QString& text) {
  QString t = text;
  if (const int hash = t.indexOf('#'); hash >= 0) t.remove(hash, 1);
  bool ok = false;
  const qulonglong v = t.toULongLong(&ok, 16);
  if (!ok || t.isEmpty()) return theme::kBlue700;
  return static_cast<QRgb>((v & 0xFFFFFFu) | 0xFF000000u);
}

// `color_` reads `spec_`, not the moved-from argument; this works because `spec_` is declared
// first and so is initialised first.
TagChip::TagChip(TagChipSpec spec, QWidget* parent)
    : QWidget(parent), spec_(std::move(spec)), color_(tagChipColor(spec_.color)) {
  setObjectName("tagChip");
  setAccessibleName(text());
  // A display chip lets the tap reach whatever holds it.
  if (form() == Form::display) setAttribute(Qt::WA_TransparentForMouseEvents);
  else setCursor(Qt::PointingHandCursor);
}

namespace {
// What a chip of `spec` is, says and takes, without the chip.
TagChip::Form formOf(const TagChipSpec& spec) {
  // This test comes first, so a spec that isn't selectable is display only even if it carries
  // `onRemove`.
  if (!spec.selectable) return TagChip::Form::display;
  return spec.onRemove ? TagChip::Form::deletable : TagChip::Form::selectable;
}

// Only the selectable form shows the count: the name "home" with a count of 3 reads "home · 3",
// while a deletable chip reads "home".
QString textOf(const TagChipSpec& spec) {
  if (formOf(spec) == TagChip::Form::selectable && spec.count) {
    return spec.name + QStringLiteral(" · ") + QString::number(*spec.count);
  }
  return spec.name;
}

ui::TagChipSize sizeOf(const TagChipSpec& spec) {
  return spec.compact ? ui::TagChipSize::compact : ui::TagChipSize::regular;
}

// Both `sizeHint` and `tagChipWidth` come here, so a width measured ahead matches the hint of the
// chip made later.
QSize chipSizeOf(const TagChipSpec& spec) {
  const double text = TextWidths::of(ui::tagChipFont(sizeOf(spec))).width(textOf(spec));
  return ui::tagChipSize(text, sizeOf(spec), formOf(spec) == TagChip::Form::deletable);
}
}  // namespace

TagChip::Form TagChip::form() const { return formOf(spec_); }

QString TagChip::text() const { return textOf(spec_); }

TagChip::Look TagChip::look() const {
  if (form() == Form::selectable && !spec_.selected) return ui::greyTagChip();
  // The compact chips that show or remove a tag go without an edge.
  return ui::tintedTagChip(color_, form() == Form::selectable || !spec_.compact);
}

QRectF TagChip::closeRect() const {
  if (form() != Form::deletable) return {};
  return ui::tagChipCloseRect(QRectF(rect()), sizeOf(spec_));
}

QSize TagChip::sizeHint() const {
  return chipSizeOf(spec_);
}

int tagChipWidth(const TagChipSpec& spec) {
  return chipSizeOf(spec).width();
}

void TagChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  ui::paintTagChip(p, QRectF(rect()), text(), look(), sizeOf(spec_), form() == Form::deletable);
}

void TagChip::mousePressEvent(QMouseEvent* e) {
  // Kept so the release can tell a tap from a drag.
  pressAt_ = e->position().toPoint();
}

void TagChip::mouseReleaseEvent(QMouseEvent* e) {
  // Ignoring the event hands it on to the parent widget.
  if (form() == Form::display) return e->ignore();
  if ((e->position().toPoint() - pressAt_).manhattanLength() > QApplication::styleHints()->startDragDistance()) return;
  if (!rect().contains(e->position().toPoint())) return;
  // The close mark takes clicks 3 pixels beyond its edge on each side and is tested before the
  // tap. The return keeps one click from both removing the tag and tapping it.
  if (form() == Form::deletable && closeRect().adjusted(-3, -3, 3, 3).contains(e->position())) {
    if (spec_.onRemove) spec_.onRemove();
    return;
  }
  if (spec_.onTap) spec_.onTap();
}

QWidget* makeTagChip(const TagChipSpec& spec) {
  return new TagChip(spec);
}

}  // namespace vostrel::app
