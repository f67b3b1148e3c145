#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/models/segment.h"

class QLabel;
class QLineEdit;
class QToolButton;

// The one-line input at the foot of the tasks tab: a typed title becomes a task, and a text that
// starts with "@ai " goes to the assistant when the owner allows it. The bar holds no task logic.
namespace vostrel::app {

class TitleLengthCounter;

struct SmartTaskInputBarOptions {
  std::function<void(const std::string& title)> onSubmit;
  // Absent: the bar never switches into AI mode.
  std::function<void(const std::string& text, const std::vector<Segment>& segments)> onAiSend;
  std::function<std::optional<int>()> titleLimit;
};

class SmartTaskInputBar final : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kAiPrefix = "@ai ";

  explicit SmartTaskInputBar(SmartTaskInputBarOptions options, QWidget* parent = nullptr);

  // The owner is still working on the last submission: only the send button waits.
  void setBusy(bool busy);
  bool busy() const { return busy_; }
  bool aiMode() const { return aiMode_; }
  bool overTitleLimit() const;
  bool canSubmit() const;
  QLineEdit* field() const { return field_; }
  QToolButton* sendButton() const { return send_; }

  // The send key: runs at any time, busy or not.
  void handleSubmit();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void updateAiMode();
  void refresh();

  SmartTaskInputBarOptions options_;
  bool busy_ = false;
  bool aiMode_ = false;
  QLabel* badge_;
  QWidget* box_;
  QLineEdit* field_;
  TitleLengthCounter* counter_;
  QToolButton* send_;
};

}  // namespace vostrel::app
