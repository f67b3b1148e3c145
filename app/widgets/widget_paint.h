#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QWidget>

class QFrame;
class QLabel;
class QPainter;

// Small painting helpers the shared widgets have in common: pixel-sized fonts, section headings and
// a text capsule. Line icons live in app/ui/icons.
namespace vostrel::app::paint {

QFont pixelFont(int pixelSize, int weight = 400);
// A list section's grey heading and the thin rule between parts of a sheet.
QLabel* sectionTitle(const QString& text, QWidget* parent);
QFrame* hairline(QWidget* parent);

// One line of text in `color` inside a thin `halo` outline, placed in `box` as drawText places it with
// `align`: the one colour then reads over a fill of any lightness, such as a bar whose colour changes
// at a progress edge under the text.
void haloText(QPainter& p, const QRectF& box, Qt::Alignment align, const QFont& font, const QString& text, QColor color,
              QColor halo);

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
