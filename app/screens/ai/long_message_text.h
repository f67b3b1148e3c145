#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// A message text too long to lay out on the interface thread: its lines are broken on a pool
// thread at the width it is shown at, and only the lines in view are drawn, as plain text.
namespace vostrel::app {

// A plain message text longer than this is shown by `LongMessageText` instead of a label: a label
// lays all of it out on the interface thread, several times over.
inline constexpr qsizetype kLongMessageChars = 16 * 1024;

class LongMessageText final : public QWidget {
  Q_OBJECT
 public:
  explicit LongMessageText(QString text, QWidget* parent = nullptr);
  // A text given as UTF-8: converted on the pool thread with its first lines, so megabytes never
  // cost the interface thread their conversion.
  explicit LongMessageText(std::string utf8, QWidget* parent = nullptr);
  ~LongMessageText() override;

  // Converted here if the pool has not done it yet.
  const QString& text() const;
  // Whether the text has been converted, by the pool or by `text()`.
  bool converted() const { return text_.has_value(); }
  // Whether the lines for the current width have landed, and how many there are.
  bool laidOut() const;
  int lineCount() const;
  int lineSpacing() const;
  // The text of line `i` as drawn (without its line break).
  QString lineText(int i) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  struct Lines;

 signals:
  // The lines for a width have landed; the height may have changed with them.
  void laidOutChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void request(int width) const;
  void adopt(std::shared_ptr<const Lines> lines, QString text, int generation);
  int estimateFor(int width) const;
  qsizetype estimatedLength() const;

  mutable std::optional<QString> text_;
  // Until the text is converted.
  mutable std::shared_ptr<const std::string> utf8_;
  std::shared_ptr<const Lines> lines_;
  // Turns at the top left while there are no lines to draw yet.
  QWidget* busy_ = nullptr;
  mutable int generation_ = 0;  // of the font: lines broken in an older one are dropped
  mutable int wanted_ = -1;     // the width the next build is for
  mutable bool building_ = false;
};

}  // namespace vostrel::app
