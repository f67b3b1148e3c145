#include "app/support/text_sync.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace vostrel::app {

bool replaceChangedRange(QTextDocument& document, const QString& target) {
  return replaceChangedRange(document, document.toPlainText(), target);
}

bool replaceChangedRange(QTextDocument& document, const QString& now, const QString& target) {
  if (now == target) return false;
  int prefix = 0;
  const int limit = int(std::min(now.size(), target.size()));
  while (prefix < limit && now[prefix] == target[prefix]) ++prefix;
  int suffix = 0;
  while (suffix < limit - prefix && now[now.size() - 1 - suffix] == target[target.size() - 1 - suffix]) ++suffix;
  QTextCursor edit(&document);
  edit.setPosition(prefix);
  edit.setPosition(int(now.size()) - suffix, QTextCursor::KeepAnchor);
  edit.insertText(target.mid(prefix, target.size() - suffix - prefix));
  return true;
}

RangeHighlighter::RangeHighlighter(QTextDocument* document, Ranges ranges)
    : QSyntaxHighlighter(static_cast<QObject*>(document)), ranges_(std::move(ranges)) {
  // Connected ahead of the base's own reformat, so the blocks of an edit never read ranges kept
  // from before it.
  connect(document, &QTextDocument::contentsChange, this, [this](int position, int removed, int added) {
    lazy_.reset();
    noteEdit(position, removed, added);
  });
  setDocument(document);
  // The base runs its first pass on the next turn; a refresh before it takes its place.
  firstPassDue_ = !document->isEmpty();
  if (firstPassDue_) QTimer::singleShot(0, this, [this] { firstPassDue_ = false; });
}

QList<QTextLayout::FormatRange> RangeHighlighter::clipped(const QList<QTextLayout::FormatRange>& ranges, int start,
                                                         int end) {
  QList<QTextLayout::FormatRange> out;
  auto first = std::lower_bound(ranges.begin(), ranges.end(), start,
                                [](const QTextLayout::FormatRange& r, int at) { return r.start + r.length <= at; });
  for (auto r = first; r != ranges.end() && r->start < end; ++r) {
    const int s = std::max(r->start, start), e = std::min(r->start + r->length, end);
    if (e <= s) continue;
    // The highlighter stores touching runs of one format as one range.
    if (!out.isEmpty() && out.back().start + out.back().length == s - start && out.back().format == r->format) {
      out.back().length += e - s;
    } else {
      out.append({s - start, e - s, r->format});
    }
  }
  return out;
}

void RangeHighlighter::noteEdit(int position, int removed, int added) {
  // The refresh's own repaints change formats, not the text.
  if (refreshing_) return;
  if (removed < 0 || added < 0 || position < 0) {
    editsUnknown_ = true;
    return;
  }
  const int d = added - removed;
  if (!edit_) {
    edit_ = Edit{position, position + added, d};
    return;
  }
  // Both spans, in the text after this edit.
  Edit& e = *edit_;
  const int to = e.to <= position ? e.to : e.to >= position + removed ? e.to + d : position + added;
  e.from = std::min(e.from, position);
  e.to = std::max(to, position + added);
  e.delta += d;
}

void RangeHighlighter::compareBlocks(int from, int to) {
  QTextDocument* doc = document();
  for (QTextBlock b = doc->findBlock(std::max(0, from)); b.isValid() && b.position() <= to; b = b.next()) {
    ++blocksCompared_;
    const int start = b.position();
    if (clipped(*pass_, start, start + b.length() - 1) != b.layout()->formats()) rehighlightBlock(b);
  }
}

void RangeHighlighter::assumeCurrent() {
  last_ = ranges_();
  lastLength_ = document()->characterCount();
  edit_.reset();
  editsUnknown_ = false;
  firstPassDue_ = false;
}

void RangeHighlighter::refresh() {
  refreshing_ = true;
  lazy_.reset();
  pass_ = ranges_();
  refreshBlocks();
  pass_.reset();
  refreshing_ = false;
}

void RangeHighlighter::refreshBlocks() {
  const int length = document()->characterCount();
  const std::optional<Edit> edit = std::exchange(edit_, std::nullopt);
  const bool unknown = std::exchange(editsUnknown_, false);
  std::optional<QList<QTextLayout::FormatRange>> last = std::exchange(last_, *pass_);
  const int lastLength = std::exchange(lastLength_, length);
  if (std::exchange(firstPassDue_, false)) {
    // One pass over every block, which also spares the base's own: asking block by block would
    // lay out each block's lines now, and a hidden field lays them out again once it has its width.
    rehighlight();
    return;
  }
  if (!last || unknown || lastLength + (edit ? edit->delta : 0) != length) {
    compareBlocks(0, length);
    return;
  }
  // The blocks of the edit, and of every range that is not where the last refresh's, moved by the
  // edit, would stand.
  int from = edit ? edit->from : length, to = edit ? edit->to : -1;
  const int oldTo = edit ? edit->to - edit->delta : -1;
  const int delta = edit ? edit->delta : 0;
  auto touchesEdit = [&](int start, int end, int editTo) { return edit && start <= editTo && end >= edit->from; };
  std::vector<std::pair<int, int>> spans;
  const QList<QTextLayout::FormatRange>& now = *pass_;
  qsizetype i = 0, j = 0;
  while (i < last->size() || j < now.size()) {
    const QTextLayout::FormatRange* o = i < last->size() ? &(*last)[i] : nullptr;
    const QTextLayout::FormatRange* n = j < now.size() ? &now[j] : nullptr;
    if (o && touchesEdit(o->start, o->start + o->length, oldTo)) {
      from = std::min(from, o->start);
      to = std::max(to, o->start + o->length + delta);
      ++i;
      continue;
    }
    if (n && touchesEdit(n->start, n->start + n->length, to)) {
      from = std::min(from, n->start);
      to = std::max(to, n->start + n->length);
      ++j;
      continue;
    }
    const int oStart = o ? (edit && o->start >= oldTo ? o->start + delta : o->start) : 0;
    if (o && n && oStart == n->start && o->length == n->length && o->format == n->format) {
      ++i;
      ++j;
    } else if (o && (!n || oStart <= n->start)) {
      spans.emplace_back(oStart, oStart + o->length);
      ++i;
    } else {
      spans.emplace_back(n->start, n->start + n->length);
      ++j;
    }
  }
  if (edit) compareBlocks(from, to);
  for (const auto& [start, end] : spans) compareBlocks(start, end);
}

void RangeHighlighter::holdWhileLoading() {
  // The base's own slot, which only the form by name reaches.
  if (!loading_) disconnect(document(), SIGNAL(contentsChange(int,int,int)), this, SLOT(_q_reformatBlocks(int,int,int)));
  // A load started again comes with a text of its own.
  loading_ = ranges_();
}

void RangeHighlighter::paintLoaded(int from, int to) {
  if (!loading_) return;
  QTextDocument* doc = document();
  const QList<QTextLayout::FormatRange>& ranges = *loading_;
  auto r = std::lower_bound(ranges.begin(), ranges.end(), from,
                            [](const QTextLayout::FormatRange& range, int at) { return range.start + range.length <= at; });
  int painted = -1;  // the last block painted, by number
  for (; r != ranges.end() && r->start < to; ++r) {
    for (QTextBlock b = doc->findBlock(std::max(from, r->start)); b.isValid() && b.position() < r->start + r->length;
         b = b.next()) {
      if (b.blockNumber() <= painted) continue;
      painted = b.blockNumber();
      rehighlightBlock(b);
    }
  }
}

void RangeHighlighter::resumeAfterLoading() {
  if (!loading_) return;
  loading_.reset();
  connect(document(), SIGNAL(contentsChange(int,int,int)), this, SLOT(_q_reformatBlocks(int,int,int)),
          Qt::UniqueConnection);
  assumeCurrent();
}

void RangeHighlighter::highlightBlock(const QString& text) {
  ++blocksPainted_;
  const int start = currentBlock().position();
  if (!pass_ && !lazy_ && !loading_) lazy_ = ranges_();
  for (const auto& r : clipped(pass_ ? *pass_ : loading_ ? *loading_ : *lazy_, start, start + int(text.size()))) {
    setFormat(r.start, r.length, r.format);
  }
}

}  // namespace vostrel::app
