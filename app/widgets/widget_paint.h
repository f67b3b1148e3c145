#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QAbstractButton>
#include <QWidget>

class QFrame;
class QLabel;
class QPainter;

// Small painting helpers the shared widgets have in common: pixel-sized fonts and a few line
// icons drawn with the painter, so no icon font is needed.
namespace vostrel::app::paint {

QFont pixelFont(int pixelSize, int weight = 400);
// A list section's grey heading and the thin rule between parts of a sheet.
QLabel* sectionTitle(const QString& text, QWidget* parent);
QFrame* hairline(QWidget* parent);

// Line icons inside `box`, in `color`.
void cloudUpload(QPainter& p, const QRectF& box, const QColor& color);
void bell(QPainter& p, const QRectF& box, const QColor& color);
void chevronRight(QPainter& p, const QRectF& box, const QColor& color);
void close(QPainter& p, const QRectF& box, const QColor& color);
void chevronLeft(QPainter& p, const QRectF& box, const QColor& color);
void lock(QPainter& p, const QRectF& box, const QColor& color);
void checklist(QPainter& p, const QRectF& box, const QColor& color);
void fullScreen(QPainter& p, const QRectF& box, const QColor& color);
void dice(QPainter& p, const QRectF& box, const QColor& color);

// Glyphs of the task list's cards and rows.
void star(QPainter& p, const QRectF& box, const QColor& color, bool filled);
void calendar(QPainter& p, const QRectF& box, const QColor& color);
void person(QPainter& p, const QRectF& box, const QColor& color);
void warning(QPainter& p, const QRectF& box, const QColor& color);
void arrowLeft(QPainter& p, const QRectF& box, const QColor& color);
void arrowRight(QPainter& p, const QRectF& box, const QColor& color);
void arrowBoth(QPainter& p, const QRectF& box, const QColor& color);
void arrowDownRight(QPainter& p, const QRectF& box, const QColor& color);
void textLines(QPainter& p, const QRectF& box, const QColor& color);
void chatBubble(QPainter& p, const QRectF& box, const QColor& color);
void subtree(QPainter& p, const QRectF& box, const QColor& color);
void magnifier(QPainter& p, const QRectF& box, const QColor& color);
void titleGlyph(QPainter& p, const QRectF& box, const QColor& color);
void numberTag(QPainter& p, const QRectF& box, const QColor& color);
void label(QPainter& p, const QRectF& box, const QColor& color);
void filterList(QPainter& p, const QRectF& box, const QColor& color);
void share(QPainter& p, const QRectF& box, const QColor& color);
void plus(QPainter& p, const QRectF& box, const QColor& color);
void radio(QPainter& p, const QRectF& box, const QColor& color, bool on);
void checkBox(QPainter& p, const QRectF& box, const QColor& color, int state);  // 0 empty, 1 partial, 2 checked

using IconPainter = void (*)(QPainter&, const QRectF&, const QColor&);

// A square of one line icon.
class IconWidget final : public QWidget {
 public:
  IconWidget(IconPainter icon, int size, QColor color, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  IconPainter icon_;
  QColor color_;
};

// A tappable line icon; grey while disabled.
class IconButton final : public QAbstractButton {
 public:
  IconButton(IconPainter icon, int size, QColor color, QWidget* parent = nullptr);
  void setColor(QColor color);
  QSize sizeHint() const override { return size_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  IconPainter icon_;
  QColor color_;
  QSize size_;
};

// Plain text in a filled capsule, painted so no label style recolours it; `shown` (0 to 1)
// fades and grows it in.
class TextCapsule final : public QWidget {
 public:
  struct Look {
    QColor back;
    QColor text;
    int radius = 10;
    int padX = 8;
    int padY = 2;
  };
  explicit TextCapsule(int fontPx, QWidget* parent = nullptr);
  void setLook(const Look& look);
  void setText(const QString& text);
  const QString& text() const { return text_; }
  void setShown(double shown);
  double shown() const { return shown_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Look look_;
  QString text_;
  double shown_ = 1;
};

}  // namespace vostrel::app::paint
