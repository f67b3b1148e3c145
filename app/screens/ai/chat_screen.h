#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/screens/ai/balance_entry.h"
#include "app/screens/ai/chat_screen_model.h"
#include "app/screens/ai/message_bubble.h"
#include "app/screens/ai/message_list.h"
#include "app/nav/nav_registry.h"

class QLabel;
class QPushButton;
class QVBoxLayout;
class QListWidget;

namespace vostrel::engine {
class FilePickerPlugin;
}

namespace vostrel::app {

namespace platform {
class Clipboard;
}
class ScreenRegistry;
class StatusIslandController;
struct SyncStatusFeed;

// What the chat screens need from the composition root.
struct ChatScreenEnv {
  CoreService* core = nullptr;
  Timers* timers = nullptr;
  engine::PreferencesPlugin* prefs = nullptr;
  engine::FilePickerPlugin* files = nullptr;
  // Tips banner settings; none leaves the banner out.
  std::function<Future<std::optional<std::string>>(const std::string&)> readSetting;
  std::function<Future<Unit>(const std::string&, const std::string&)> writeSetting;
  // Pick mode's copies; none uses the system clipboard.
  platform::Clipboard* clipboard = nullptr;
  // The "LAB" badge of the account screens; none draws a plain one.
  std::function<QWidget*()> labBadge;
  // The dashboard's balance entry and "AI 余额" history, for the model settings page.
  BalanceViews balance;
};

// One entry of the "+" menu.
struct ChatTool {
  QString label;
  QString icon;
  QRgb background = 0;
  bool lab = true;
  std::function<void()> action;
};

// The "+" menu: a grid of four columns, one tile per tool; a tap closes the sheet, then acts.
class ChatToolMenu final : public QWidget {
  Q_OBJECT
 public:
  ChatToolMenu(std::vector<ChatTool> tools, std::function<QWidget*()> labBadge, QWidget* parent = nullptr);
  // Closes the sheet around it, then runs the tool.
  void run(int index);

 private:
  std::vector<ChatTool> tools_;
};

// The amber "LAB" mark, until the account screens' badge is wired.
QWidget* plainLabBadge();

// The input field: text and selection go to the model as one value per edit; what the model
// answers comes back under a guard. Mentions are drawn as pills behind their characters.
class MentionInput final : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit MentionInput(ChatScreenModel& model, QWidget* parent = nullptr);
  // Shows the model's value (after a send, a choice, an inserted mention).
  void pull();
  std::function<void()> onSubmit;
  std::function<void()> onFocusChanged;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  void push();
  void formatPills();
  ChatScreenModel& model_;
  bool guard_ = false;
};

class ChatScreen final : public QWidget {
  Q_OBJECT
 public:
  ChatScreen(ChatScreenEnv env, ChatScreenModel::Deps deps, const ChatScreenModel::Arguments& args,
             QWidget* parent = nullptr);
  ~ChatScreen() override;
  ChatScreenModel& model() { return *model_; }
  MentionInput* input() const { return input_; }
  // The bubble of a message (built when out of view), or null.
  ChatMessageBubble* bubble(const std::string& id) const;
  ChatMessageList* messageList() const { return list_; }
  void openSessionHistory();
  void openSettings();
  // The tools the "+" menu offers.
  std::vector<ChatTool> chatTools();
  void showToolMenu();
  // The countdown ring beside the island while the capsule is held, or null.
  QWidget* capsuleRing() const { return ring_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* e) override;
  bool inputHasFocus() const;

 private:
  void redraw();
  void syncMessages();
  int userBubbleCap() const;
  void scrollToEnd(bool animated);
  void buildToolbar();
  void buildInput();
  void uploadFile();
  QWidget* pick(PickControl control, QWidget* child);
  ChatMessageBubble::Inputs bubbleInputs(const ChatMessage& m, int index);

  ChatScreenEnv env_;
  std::unique_ptr<ChatScreenModel> model_;
  QWidget* spinner_ = nullptr;
  QWidget* page_ = nullptr;
  QWidget* toolbar_ = nullptr;
  QWidget* back_ = nullptr;
  QWidget* selectionBar_ = nullptr;
  QLabel* selectionCount_ = nullptr;
  QPushButton* copyButton_ = nullptr;
  QLabel* sessionTitle_ = nullptr;
  QPushButton* capsule_ = nullptr;
  QWidget* ringSlot_ = nullptr;
  QWidget* ring_ = nullptr;
  QWidget* banner_ = nullptr;
  QLabel* bannerText_ = nullptr;
  QWidget* noKeyCard_ = nullptr;
  QWidget* shareCard_ = nullptr;
  QVBoxLayout* shareSlot_ = nullptr;
  ChatMessageList* list_ = nullptr;
  QWidget* historyRow_ = nullptr;
  QWidget* historySpinner_ = nullptr;
  QLabel* historyEnd_ = nullptr;
  QWidget* empty_ = nullptr;
  QWidget* fileCard_ = nullptr;
  QLabel* fileName_ = nullptr;
  QListWidget* mentions_ = nullptr;
  QPushButton* plus_ = nullptr;
  MentionInput* input_ = nullptr;
  QPushButton* send_ = nullptr;
  bool insetLogged_ = false;
  // The user bubbles' cap the shown bubbles were built with.
  int bubbleCap_ = -1;
};

// "/chat": the tab (no arguments) and the page pushed with {"sessionUuid"} or
// {"initialTaskContext"}.
void registerChatScreens(ScreenRegistry& screens, ChatScreenEnv env);

}  // namespace vostrel::app
