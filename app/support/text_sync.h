#pragma once

#include <QList>
#include <QString>
#include <QSyntaxHighlighter>
#include <QTextLayout>

#include <functional>
#include <optional>

class QTextDocument;

namespace vostrel::app {

// Brings the document to `target` by one cursor edit of the range that differs, so the caret,
// the layout and the input method elsewhere stay as they are. False when nothing differed.
bool replaceChangedRange(QTextDocument& document, const QString& target);
// The same, for a caller that knows the document's plain text `current`.
bool replaceChangedRange(QTextDocument& document, const QString& current, const QString& target);

// Paints formats given over the whole text (a controller's pills or capsules) onto the blocks.
// The ranges come in text order and do not overlap.
class RangeHighlighter final : public QSyntaxHighlighter {
 public:
  using Ranges = std::function<QList<QTextLayout::FormatRange>()>;
  RangeHighlighter(QTextDocument* document, Ranges ranges);

  // Repaints only the blocks whose formats differ from the ranges. After one edit it reads only
  // the blocks of the edit and of the ranges that differ from the last refresh's, so a keystroke
  // in a long text costs the ranges, not a walk over every block.
  void refresh();
  // Takes every block as holding the ranges they give now, as after a load whose every piece the
  // base highlighted: the next refresh compares only what changes after this.
  void assumeCurrent();
  // How many blocks the refreshes compared with their ranges since the highlighter was made.
  qint64 blocksCompared() const { return blocksCompared_; }
  // While a long text goes in a piece at a time: the base formats no block of its own accord,
  // which would give every block a layout of its own (hundreds of megabytes for a long text, and
  // most of each piece's time); `paintLoaded` paints the blocks of the ranges in a piece, read once
  // for the whole load, and the others get a layout only when they are shown. `resumeAfterLoading`
  // takes every block as holding its ranges, as `assumeCurrent` does. A hold while held reads the
  // ranges again, for a load started over.
  void holdWhileLoading();
  void paintLoaded(int from, int to);
  void resumeAfterLoading();
  // How many blocks were formatted from the ranges since the highlighter was made.
  qint64 blocksPainted() const { return blocksPainted_; }

 protected:
  void highlightBlock(const QString& text) override;

 private:
  // The ranges clipped to [start, end), relative to start, neighbours of one format merged.
  static QList<QTextLayout::FormatRange> clipped(const QList<QTextLayout::FormatRange>& ranges, int start, int end);

  Ranges ranges_;
  // The ranges of the refresh under way, read once for all its blocks.
  std::optional<QList<QTextLayout::FormatRange>> pass_;
  // The ranges read by the first block of any other pass (the base's first full pass, an edit's
  // blocks), kept until the text or the ranges change: a pass over many blocks reads them once.
  std::optional<QList<QTextLayout::FormatRange>> lazy_;
  // The base's first full pass over a text it was given is still to come.
  bool firstPassDue_ = false;
  // The ranges of the last refresh and the document's length then; the span the edits since have
  // touched (in the text as it is now) and how much they changed its length.
  struct Edit {
    int from = 0, to = 0, delta = 0;
  };
  std::optional<QList<QTextLayout::FormatRange>> last_;
  int lastLength_ = 0;
  std::optional<Edit> edit_;
  bool editsUnknown_ = false;
  bool refreshing_ = false;
  qint64 blocksCompared_ = 0;
  qint64 blocksPainted_ = 0;
  // The ranges of the text going in, while the base is held.
  std::optional<QList<QTextLayout::FormatRange>> loading_;

  void refreshBlocks();
  void noteEdit(int position, int removed, int added);
  void compareBlocks(int from, int to);
};

}  // namespace vostrel::app
