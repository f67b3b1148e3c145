#include "app/screens/ai/message_list.h"

#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "app/ui/content_column.h"
#include "app/ui/theme.h"

namespace vostrel::app {

namespace {
constexpr int kSpacing = theme::kSpaceXS;
constexpr int kMargin = theme::kSpaceS;

// Marks a bubble whose own layout changed (an analysis opened, a card answered). A bubble the
// column let go waits for its deferred delete and may outlive the column: then it tells no one.
class LayoutWatch final : public QObject {
 public:
  LayoutWatch(QObject* parent, ChatMessageList* list, std::function<void()> changed)
      : QObject(parent), list_(list), changed_(std::move(changed)) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::LayoutRequest && list_) changed_();
    return false;
  }

 private:
  QPointer<ChatMessageList> list_;
  std::function<void()> changed_;
};
}  // namespace

int estimateBubbleHeight(const ChatMessage& m, int width) {
  const int perLine = std::max(8, (width * 3 / 4 - 2 * theme::kSpaceM) / 14);
  int lines = 0;
  int run = 0;
  // A long content is guessed from its size: three bytes a character, as Chinese text takes.
  constexpr std::size_t kCountedBytes = 64 * 1024;
  const std::string_view counted = std::string_view(m.content).substr(0, kCountedBytes);
  if (m.content.size() > kCountedBytes) {
    lines += static_cast<int>(std::min<std::size_t>((m.content.size() - kCountedBytes) / 3 / perLine, 1'000'000));
  }
  for (const char c : counted) {
    if (c == '\n') {
      lines += 1 + run / perLine;
      run = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++run;
    }
  }
  lines += 1 + run / perLine;
  int h = 2 * theme::kSpaceXS + 2 * theme::kSpaceS + lines * 20 + 18;
  h += static_cast<int>(m.searchResults.size()) * 58;
  if (!m.actions.empty()) h += 96 + static_cast<int>(m.actions.size()) * 36;
  if (m.detail) h += 120;
  return h;
}

std::string bubbleSignature(const ChatMessage& m) {
  constexpr std::size_t kInlineBytes = 4096;
  if (m.content.size() <= kInlineBytes) return m.toJson().dump();
  // Never copied into the JSON: megabytes would be copied on every change of the chat.
  return m.toJson(std::to_string(m.content.size()) + ":" + std::to_string(std::hash<std::string>{}(m.content))).dump();
}

ChatMessageList::ChatMessageList(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName("messageList");
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setObjectName("messageColumn");
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(24);
  // A tap here hands the field's focus back by itself (the chat logs it), not to the list.
  setFocusPolicy(Qt::NoFocus);
}

void ChatMessageList::setHeader(QWidget* header) {
  if (header_) header_->deleteLater();
  header_ = header;
  if (header_) {
    header_->setParent(viewport());
    header_->installEventFilter(new LayoutWatch(header_, this, [this] { scheduleRefresh(); }));
  }
  scheduleRefresh();
}

int ChatMessageList::headerHeight() const {
  if (!header_ || header_->isHidden()) return 0;
  return header_->sizeHint().height() + kSpacing;
}

int ChatMessageList::rowHeight(int i) const {
  const Row& r = rows_[i];
  if (auto it = heights_.find(r.id); it != heights_.end()) return it->second.height;
  return r.estimate;
}

void ChatMessageList::recomputeTops() {
  tops_.resize(rows_.size() + 1);
  int y = kMargin + headerHeight();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    tops_[i] = y;
    y += rowHeight(static_cast<int>(i)) + kSpacing;
  }
  tops_[rows_.size()] = y;
}

int ChatMessageList::rowTop(int i) const { return tops_[i]; }

int ChatMessageList::contentHeight() const {
  if (tops_.empty()) return kMargin * 2 + headerHeight();
  return tops_.back() - (rows_.empty() ? 0 : kSpacing) + kMargin;
}

void ChatMessageList::setRows(std::vector<Row> rows, std::function<ChatMessageBubble::Inputs(int)> inputsOf) {
  QScrollBar* bar = verticalScrollBar();
  const bool atEnd = !rows_.empty() && bar->value() >= bar->maximum();
  // The message at the top of the view, and how far the view stands into it.
  std::string anchor;
  int anchorOffset = 0;
  if (!rows_.empty() && tops_.size() == rows_.size() + 1) {
    const auto it = std::upper_bound(tops_.begin(), tops_.end() - 1, bar->value());
    const int first = std::max(0, static_cast<int>(it - tops_.begin()) - 1);
    anchor = rows_[first].id;
    anchorOffset = bar->value() - tops_[first];
  }

  rows_ = std::move(rows);
  inputsOf_ = std::move(inputsOf);
  index_.clear();
  for (int i = 0; i < count(); ++i) index_[rows_[i].id] = i;
  for (auto it = live_.begin(); it != live_.end();) {
    auto at = index_.find(it->first);
    if (at == index_.end() || !it->second.widget) {
      if (ChatMessageBubble* w = it->second.widget) {
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
      }
      it = live_.erase(it);
      continue;
    }
    if (it->second.signature != rows_[at->second].signature) {
      it->second.widget->setInputs(inputsOf_(at->second));
      it->second.signature = rows_[at->second].signature;
    }
    ++it;
  }
  for (auto it = heights_.begin(); it != heights_.end();) {
    it = index_.count(it->first) ? std::next(it) : heights_.erase(it);
  }

  recomputeTops();
  bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
  if (atEnd) {
    bar->setValue(bar->maximum());
  } else if (auto a = index_.find(anchor); a != index_.end()) {
    bar->setValue(tops_[a->second] + anchorOffset);
  }
  refresh();
  if (atEnd) bar->setValue(bar->maximum());
}

ChatMessageBubble* ChatMessageList::materialise(int i) {
  const Row& r = rows_[i];
  Live& l = live_[r.id];
  if (l.widget) {
    if (l.signature != r.signature) {
      l.widget->setInputs(inputsOf_(i));
      l.signature = r.signature;
    }
    return l.widget;
  }
  auto* w = new ChatMessageBubble(inputsOf_(i), viewport());
  const std::string id = r.id;
  l.watch = new LayoutWatch(w, this, [this, id] {
    if (auto it = heights_.find(id); it != heights_.end()) it->second.width = -1;
    scheduleRefresh();
  });
  w->installEventFilter(l.watch);
  l.widget = w;
  l.signature = r.signature;
  return w;
}

ChatMessageBubble* ChatMessageList::bubble(const std::string& id) {
  auto at = index_.find(id);
  if (at == index_.end()) return nullptr;
  ChatMessageBubble* w = materialise(at->second);
  refresh();
  return w;
}

void ChatMessageList::scheduleRefresh() {
  if (pending_) return;
  pending_ = true;
  QTimer::singleShot(0, this, [this] {
    pending_ = false;
    refresh();
  });
}

void ChatMessageList::settle() { refresh(); }

QRect ChatMessageList::column() const { return contentColumn(viewport()->rect()); }

void ChatMessageList::refresh() {
  if (refreshing_) return;
  refreshing_ = true;
  QScrollBar* bar = verticalScrollBar();
  // The bubbles stand in the page's content column, the scroll bar at the window's edge.
  const QRect column = this->column();
  const int vw = column.width();
  const int vh = viewport()->height();
  const bool atEnd = bar->value() >= bar->maximum() && bar->maximum() > 0;
  int first = 0, last = -1;
  // Measuring the rows in view may move the rows below; a few passes settle it.
  for (int pass = 0; pass < 4; ++pass) {
    recomputeTops();
    bar->setRange(0, std::max(0, contentHeight() - vh));
    bar->setPageStep(vh);
    if (atEnd) bar->setValue(bar->maximum());
    const int top = bar->value();
    first = 0;
    last = -1;
    if (!rows_.empty()) {
      const auto it = std::upper_bound(tops_.begin(), tops_.end() - 1, top);
      first = std::max(0, static_cast<int>(it - tops_.begin()) - 1);
      last = first;
      while (last + 1 < count() && tops_[last + 1] < top + vh) ++last;
    }
    bool changed = false;
    for (int i = first; i <= last; ++i) {
      ChatMessageBubble* w = materialise(i);
      Height& h = heights_[rows_[i].id];
      if (h.signature == rows_[i].signature && h.width == vw) continue;
      const int old = h.width < 0 && h.signature.empty() ? rows_[i].estimate : h.height;
      int measured = w->heightForWidth(vw);
      if (measured < 0) measured = w->sizeHint().height();
      h = Height{rows_[i].signature, vw, measured};
      if (measured != old) changed = true;
    }
    if (!changed) break;
  }
  const int top = bar->value();
  if (header_) header_->setGeometry(column.left(), kMargin - top, vw, std::max(0, headerHeight() - kSpacing));
  for (int i = first; i <= last; ++i) {
    ChatMessageBubble* w = live_[rows_[i].id].widget;
    w->setGeometry(column.left(), tops_[i] - top, vw, rowHeight(i));
    if (w->isHidden()) w->show();
  }
  prune(first, last);
  refreshing_ = false;
  viewport()->update();
}

// Out of view: hidden; beyond the spare ones, the farthest go, except cards still to answer.
void ChatMessageList::prune(int first, int last) {
  std::vector<std::pair<int, std::string>> away;
  for (auto& [id, l] : live_) {
    const int i = index_.at(id);
    if (i >= first && i <= last) continue;
    if (l.widget && !l.widget->isHidden()) l.widget->hide();
    if (!rows_[i].keep) away.emplace_back(i < first ? first - i : i - last, id);
  }
  if (static_cast<int>(away.size()) <= kSpareWidgets) return;
  std::sort(away.begin(), away.end(), std::greater<>());
  for (std::size_t k = 0; k + kSpareWidgets < away.size(); ++k) {
    auto it = live_.find(away[k].second);
    // Stays hidden under the viewport until its deferred delete: taken out of it, the bubble and every
    // widget in it would be restyled first, only to be destroyed. Its own layout changes no longer count,
    // and its names go now, so a look-up by name finds only the bubbles the column holds.
    if (ChatMessageBubble* w = it->second.widget) {
      if (it->second.watch) w->removeEventFilter(it->second.watch);
      for (QObject* o : w->findChildren<QObject*>()) o->setObjectName({});
      w->setObjectName({});
      w->deleteLater();
    }
    live_.erase(it);
  }
}

void ChatMessageList::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  refresh();
  emit resized();
}

void ChatMessageList::scrollContentsBy(int, int) { refresh(); }

bool ChatMessageList::viewportEvent(QEvent* e) {
  switch (e->type()) {
    case QEvent::LayoutRequest: scheduleRefresh(); break;
    case QEvent::MouseButtonPress: pressed_ = true; return true;
    case QEvent::MouseButtonRelease:
      if (std::exchange(pressed_, false)) emit emptyTap();
      return true;
    default: break;
  }
  return QAbstractScrollArea::viewportEvent(e);
}

}  // namespace vostrel::app
