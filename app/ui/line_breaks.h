#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>

#include <vector>

class QFont;
class QWidget;

// Lines of Chinese text that end between words and phrases. Qt breaks a line between any two
// ideographs ("（级" over "联删除）"); here a line ends only where a word ends, never before closing
// punctuation, and a last line is not left with a character or two of its own when the lines above
// can give it a word.
namespace vostrel::app {

// The places (indices into `paragraph`, which holds no line break) after which a line may end,
// ascending, without 0 and the paragraph's length.
std::vector<int> lineBreakPlaces(const QString& paragraph);

// `text` laid out in lines of at most `width` pixels in `font`: its own line breaks kept, the other
// breaks only at lineBreakPlaces; a word wider than the line is broken where Qt would break it.
// Trailing spaces stay with their line.
QStringList breakIntoLines(const QString& text, const QFont& font, double width);

// A word-wrapping plain-text label whose lines break as breakIntoLines does. Labels that let the
// user select their text keep Qt's own layout, which the selection follows.
class WordWrapLabel final : public QLabel {
 public:
  explicit WordWrapLabel(const QString& text = {}, QWidget* parent = nullptr);

  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The lines as they are painted at the label's present width.
  QStringList shownLines() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  bool breaksItself() const;
  int textWidthFor(int width) const;
  const QStringList& linesFor(int textWidth) const;
  int linesHeight(const QStringList& lines) const;

  mutable QString cachedText_;
  mutable int cachedWidth_ = -1;
  mutable QFont cachedFont_;
  mutable QStringList cachedLines_;
};

// A plain-text label that wraps between words.
QLabel* wordWrapLabel(const QString& text = {}, QWidget* parent = nullptr);

}  // namespace vostrel::app
