#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/models/assistant.h"
#include "app/screens/ai/action_cards.h"
#include "app/support/future.h"

// One message of the conversation: the user's words or an answer with its files, task
// references, search results, analysis, detail card and the cards that confirm its actions.
namespace vostrel::app {

class CoreService;

enum class CardKind { none, choice, parentChild, update, batch, single, column };

// Which card a message gets, with the actions it shows and its stored state.
struct CardPlan {
  CardKind kind = CardKind::none;
  std::vector<ChatAction> shown;
  CardFlags flags;
  bool suggested = false;
  int stepNumber = 1;
  int totalSteps = 1;
  bool showStep = true;
  bool showSkip = true;
};
CardPlan planCards(const ChatMessage& m);

// "2026-03-07 09:05:02".
QString formatMessageTimestamp(const QDateTime& t);
// The folder line of a file card: the path without as many code units as the name has, and
// without trailing "/".
QString parentDir(const QString& path, const QString& name);
QString statusWord(TaskStatus s);
// "1.0D", "0.5D".
QString pointsText(double points);
// How many actions the reply left out past the bound of one reply, as the core's closing
// sentence says ("另有 N 个任务超出一次最多 50 个的上限…"); 0 when it says none.
int actionsLeftOut(const std::string& content);
// The title inside the first 「…」 of the content, or empty.
QString suggestedCreateTitle(const QString& content);

// The parts of the content as the bubble lays them out.
struct BubbleContent {
  std::vector<Segment> files;
  // Shown when there are no other segments (see `longPlain` too).
  std::optional<QString> plain;
  // One paragraph mixing text and references (fewer than two references)...
  std::vector<Segment> paragraph;
  // ...or the joined text followed by one numbered line per reference.
  std::optional<QString> listText;
  std::vector<Segment> listRefs;
  // In place of `plain` when the content is surely too long for a label: shown from its UTF-8 by a
  // `LongMessageText`, unconverted here.
  bool longPlain = false;
};
BubbleContent layoutContent(const ChatMessage& m);

class ChatMessageBubble final : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    ChatMessage message;
    std::function<void(const std::string& uuid)> onTaskTap;
    std::function<Future<Unit>(const std::string& messageId, const std::vector<ChatAction>&)> onExecuteActions;
    std::function<void(const std::string& messageId)> onCancelActions;
    std::function<void(const std::string& messageId)> onSkipStep;
    std::function<void()> onCancelMultiStep;
    std::function<void(const std::string& messageId, const std::string& title)> onSuggestCreate;
    int maxWidth = 480;
    bool isSelected = false;
    std::function<void()> onTap;
    std::function<void()> onLongPress;
    int sequenceNumber = 0;
    bool showSequenceNumber = false;
    // The bubble's own creation of a suggested task, when `onSuggestCreate` is absent.
    CoreService* core = nullptr;
  };
  explicit ChatMessageBubble(Inputs inputs, QWidget* parent = nullptr);
  // Builds the bubble anew from the inputs; the cards keep their ticks while id and kind stay.
  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return in_; }
  CardKind cardKind() const { return plan_.kind; }
  Future<Unit> suggestCreate();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void render(bool keepCards);
  QWidget* buildContent(bool user);
  QWidget* buildCards();
  Inputs in_;
  CardPlan plan_;
  QWidget* body_ = nullptr;
  QWidget* cards_ = nullptr;
  QElapsedTimer press_;
};

}  // namespace vostrel::app
