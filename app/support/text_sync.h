#pragma once

#include <QList>
#include <QString>
#include <QSyntaxHighlighter>
#include <QTextLayout>

#include <functional>

class QTextDocument;

namespace vostrel::app {

// Brings the document to `target` by one cursor edit of the range that differs, so the caret,
// the layout and the input method elsewhere stay as they are. False when nothing differed.
bool replaceChangedRange(QTextDocument& document, const QString& target);

// Paints formats given over the whole text (a controller's pills or capsules) onto the blocks.
class RangeHighlighter final : public QSyntaxHighlighter {
 public:
  using Ranges = std::function<QList<QTextLayout::FormatRange>()>;
  RangeHighlighter(QTextDocument* document, Ranges ranges);

 protected:
  void highlightBlock(const QString& text) override;

 private:
  Ranges ranges_;
};

}  // namespace vostrel::app
