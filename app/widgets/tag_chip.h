#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "app/ui/tag_chip_look.h"
#include "app/widgets/tag_emoji_sheet.h"

// A tag as a chip: selectable (tinted when selected, grey otherwise), deletable (with a close
// mark) or display only (takes no taps). Every tag chip of the interface is this one, drawn by the
// shared tag chip look.
namespace vostrel::app {

// The hex digits after one "#", only the low 24 bits, always opaque; unreadable text is blue.
QRgb tagChipColor(const QString& text);

class TagChip final : public QWidget {
  Q_OBJECT
 public:
  enum class Form { selectable, deletable, display };
  explicit TagChip(TagChipSpec spec, QWidget* parent = nullptr);
  Form form() const;
  QString text() const;
  QRgb color() const { return color_; }
  QRectF closeRect() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  // What the chip paints, for tests and pictures.
  using Look = ui::TagChipLook;
  Look look() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TagChipSpec spec_;
  QRgb color_;
  QPoint pressAt_;
};

// The seam's filling, and the width its chip takes.
QWidget* makeTagChip(const TagChipSpec& spec);
int tagChipWidth(const TagChipSpec& spec);

}  // namespace vostrel::app
