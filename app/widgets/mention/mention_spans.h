#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

// Stored text with mention tokens shown read-only: plain text, task pills and member names, laid
// out and painted as spans of plain text (never through rich-text detection), wrapped to the width.
namespace vostrel::app {

struct InlineSpan {
  enum class Kind { text, taskRef, member };
  Kind kind = Kind::text;
  // What is shown: the text, the task token's label, or "@" and the member's label.
  QString text;
  std::string uuid;
  bool tappable = false;
  // Members: their colour; task pills: a width limit for one elided line (0: wraps with the text).
  QColor color;
  int maxWidth = 0;
  bool operator==(const InlineSpan&) const = default;
};

struct SpanTaps {
  std::function<void(const std::string& uuid)> onTask;
  std::function<void(const std::string& uuid)> onMember;
};

// The spans of `storage`: text between tokens, a pill per task token, "@label" per member token.
// Empty text gives none; text without tokens one span.
std::vector<InlineSpan> mentionRichTextSpans(const QString& storage, const SpanTaps& taps);

// Lays spans out in lines of the widget's width and paints them; a click on a tappable span
// reports its uuid.
class InlineSpansView : public QWidget {
 public:
  InlineSpansView(std::vector<InlineSpan> spans, SpanTaps taps, QWidget* parent = nullptr);
  void setSpans(std::vector<InlineSpan> spans);
  const std::vector<InlineSpan>& spans() const { return spans_; }
  // The shown text, pills included, for copying and tests.
  QString plainText() const;
  // Where span `index` was placed at the present width, one rectangle per piece.
  std::vector<QRect> spanRects(int index) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Piece {
    int span = 0;
    QString text;
    QRect box;
    int baseline = 0;
  };
  void layoutFor(int width) const;
  int spanAt(const QPoint& pos) const;

  std::vector<InlineSpan> spans_;
  SpanTaps taps_;
  mutable int laidWidth_ = -1;
  mutable int laidHeight_ = 0;
  mutable int naturalWidth_ = -1;
  mutable std::vector<Piece> pieces_;
  // Each span's width on one line, measured once per font.
  mutable std::vector<int> widths_;
};

}  // namespace vostrel::app
