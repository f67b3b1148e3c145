#pragma once

#include <QColor>
#include <QObject>
#include <QWidget>

#include <vector>

class QPlainTextEdit;
class QScrollBar;

namespace vostrel::app {

class DescriptionUndoController;
class MentionTextField;

// Undo and redo inside a description field go to the description's own history: the shortcuts
// and the context menu's entries.
class DescriptionUndoScope final : public QObject {
  Q_OBJECT
 public:
  DescriptionUndoScope(DescriptionUndoController& undo, QPlainTextEdit& field);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  DescriptionUndoController& undo_;
  QPlainTextEdit& field_;
};

// Line numbers: #BBBBBB at 14 px, each number's line as tall as a line of the base text.
struct LineNumberTextStyle {
  static constexpr int kPixels = 14;
  static constexpr QRgb kColor = 0xFFBBBBBB;
  double heightFactor = 1.2;  // base line height ÷ 14
  double lineHeight() const { return kPixels * heightFactor; }
};
// A base of 0 pixels counts as 16, a factor of 0 as 1.2.
LineNumberTextStyle lineNumberTextStyle(double basePixels, double baseHeightFactor);

// The column of numbers beside the full-screen editor: one number per line of the text (its
// first row when it wraps), scrolling with the text. Digits stand at one fixed advance, so
// numbers right-align as tabular digits would.
class LineNumberGutter final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 28;
  static constexpr int kRightGap = 4;

  LineNumberGutter(MentionTextField& editor, QWidget* parent = nullptr);

  struct Mark {
    int number = 0;
    double top = 0;  // in the gutter
    double baseline = 0;  // of the line's first row, in the gutter
    bool operator==(const Mark&) const = default;
  };
  std::vector<Mark> visibleMarks() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MentionTextField& editor_;
};

// One number beside a block of the full-screen preview: right-aligned in a 28-pixel column,
// `topInset` down so that it stands on the block's first text line. `lineHeight` is the base
// text's row height when a line height sets it (the text stands at the row's bottom), else 0.
class LineNumberMark final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 28;
  static constexpr int kRightGap = 4;

  LineNumberMark(int number, double topInset, const QFont& base, double lineHeight = 0, QWidget* parent = nullptr);
  int number() const { return number_; }
  double topInset() const { return topInset_; }
  // Where the number's baseline stands in the mark.
  double baseline() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int number_;
  double topInset_;
  QFont base_;
  double lineHeight_;
};

// Paints a number right-aligned at a fixed digit advance, standing on the baseline, its right
// edge at `right`.
void paintLineNumber(QPainter& p, int number, double right, double baseline, const QFont& font);

}  // namespace vostrel::app
