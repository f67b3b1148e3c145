#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

// Small pieces both description editors draw with: the framed white box, the framed text
// buttons ("✓", "✗", "预览"), the thin rule and the shield that keeps the pointer out.
namespace vostrel::app {

class FramedBox final : public QWidget {
  Q_OBJECT
 public:
  explicit FramedBox(QWidget* parent = nullptr);
  // Whether the keyboard focus is on a widget inside (the box then draws the focus ring).
  bool focusInside() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class FramedTextButton final : public QAbstractButton {
  Q_OBJECT
 public:
  FramedTextButton(const QString& text, QColor color, QWidget* parent = nullptr);
  void setColor(QColor color);
  // A box of `side` pixels each way instead of the text's own size; 0 sizes by the text.
  void setSquare(int side);
  // A tinted fill behind the text; none when invalid.
  void setFill(QColor fill);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
  QColor fill_;
  int square_ = 0;
};

QWidget* thinRule(QWidget* parent);

// Lies over `covered` and eats every pointer event meant for it.
class PointerShield final : public QWidget {
  Q_OBJECT
 public:
  PointerShield(QWidget* covered, QWidget* parent);
  void follow();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* covered_;
};

}  // namespace vostrel::app
