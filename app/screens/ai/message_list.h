#pragma once

#include <QAbstractScrollArea>
#include <QPointer>
#include <QRect>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/screens/ai/message_bubble.h"

// The conversation as a virtual column: every message is a height (measured once in view,
// estimated before), and only the bubbles in view, those with a card still to answer, and a
// few near the view exist as widgets. A change of the messages updates the bubbles that stay
// in place, so appending or prepending costs the bubbles it shows, not the whole column.
namespace vostrel::app {

class ChatMessageList final : public QAbstractScrollArea {
  Q_OBJECT
 public:
  struct Row {
    std::string id;
    // Changes whenever the bubble must be given new inputs.
    std::string signature;
    // Kept as a widget out of view: its card still holds ticks or a choice.
    bool keep = false;
    int estimate = 80;
  };
  // Widgets kept out of view before the farthest go.
  static constexpr int kSpareWidgets = 40;

  explicit ChatMessageList(QWidget* parent = nullptr);
  // A row above the first message ("没有更多消息了"); the list owns it.
  void setHeader(QWidget* header);
  // The rows in order; `inputsOf` gives a row's bubble inputs when it is built or changed.
  // The message in view stays where it is, unless the view stood at the end.
  void setRows(std::vector<Row> rows, std::function<ChatMessageBubble::Inputs(int)> inputsOf);
  int count() const { return static_cast<int>(rows_.size()); }
  // The bubble of a message, built if it has none yet; null for an unknown id.
  ChatMessageBubble* bubble(const std::string& id);
  // The bubbles that exist now, shown or not.
  int widgetCount() const { return static_cast<int>(live_.size()); }
  int contentHeight() const;
  // Where the bubbles stand in the viewport: the page's content column.
  QRect column() const;
  // Lays out what the view shows now (tests and benchmarks; else it runs after each change).
  void settle();

 signals:
  // A press and release that no control inside took.
  void emptyTap();
  // The list took a new size (its column may have changed with it).
  void resized();

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* e) override;

 private:
  struct Live {
    QPointer<ChatMessageBubble> widget;
    // The filter that reports the bubble's own layout changes; owned by the bubble.
    QObject* watch = nullptr;
    std::string signature;
  };
  struct Height {
    std::string signature;
    int width = -1;
    int height = 0;
  };
  int rowHeight(int i) const;
  int rowTop(int i) const;
  void recomputeTops();
  int headerHeight() const;
  ChatMessageBubble* materialise(int i);
  void refresh();
  void prune(int first, int last);
  void scheduleRefresh();

  std::vector<Row> rows_;
  std::vector<int> tops_;
  std::unordered_map<std::string, int> index_;
  std::unordered_map<std::string, Live> live_;
  std::unordered_map<std::string, Height> heights_;
  std::function<ChatMessageBubble::Inputs(int)> inputsOf_;
  QPointer<QWidget> header_;
  bool pressed_ = false;
  bool refreshing_ = false;
  bool pending_ = false;
};

// A cheap guess of a bubble's height at a width, before it is built.
int estimateBubbleHeight(const ChatMessage& m, int width);
// What a row's bubble is built from, as one text that changes with it. A long content is in it by
// its length and hash: escaping megabytes for every change of the screen would hold the thread.
std::string bubbleSignature(const ChatMessage& m);

}  // namespace vostrel::app
