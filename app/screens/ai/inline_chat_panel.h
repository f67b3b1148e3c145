#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/screens/ai/message_bubble.h"
#include "app/screens/ai/message_list.h"

class QLabel;

// The tasks tab's small view of the assistant's replies; the tab owns messages and handlers.
namespace vostrel::app {

class InlineChatPanel final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxHeight = 280;
  struct Inputs {
    std::vector<ChatMessage> messages;
    std::function<Future<Unit>(const std::string& messageId, const std::vector<ChatAction>&)> onExecuteActions;
    std::function<void(const std::string& messageId)> onCancelActions;
    std::function<void()> onClose;
    std::function<void(const std::string& uuid)> onTaskTap;
  };
  explicit InlineChatPanel(Inputs inputs, QWidget* parent = nullptr);
  // The tab's rebuild: bubbles are kept by message id.
  void setInputs(Inputs inputs);
  ChatMessageBubble* bubble(const std::string& id) const;

 private:
  void sync();
  Inputs in_;
  QLabel* empty_ = nullptr;
  ChatMessageList* list_ = nullptr;
};

}  // namespace vostrel::app
