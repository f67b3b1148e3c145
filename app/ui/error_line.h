#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace vostrel::app {

// The one way a failure stands where content should be: an error mark, the sentence in the secondary
// text colour and one outlined "重试" under it, centred. `textName` and `retryName` name the sentence
// and the button, so each screen keeps the names its callers find them by.
class ErrorLine final : public QWidget {
 public:
  ErrorLine(const QString& text, std::function<void()> retry, const char* textName, const char* retryName,
            QWidget* parent = nullptr);
  QLabel* text() const { return text_; }
  QPushButton* retry() const { return retry_; }

 private:
  QLabel* text_ = nullptr;
  QPushButton* retry_ = nullptr;
};

}  // namespace vostrel::app
