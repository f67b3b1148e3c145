#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "app/screens/dashboard/card_swipe_model.h"

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vostrel::app {

// What a card face shows; the tasks screen's face fills the seam once it lands.
struct CardFaceSpec {
  Task task;
  QDateTime anchor;  // due date, else start date; invalid without either
  int overdueDays = 1;
  bool showOverdueDays = false;
  std::function<void()> onDescription;
};
using CardFaceFactory = std::function<QWidget*(const CardFaceSpec&)>;
QWidget* plainCardFace(const CardFaceSpec& spec);

// The review page: app bar, undo bar, the card stack or the summary, and the legend. Keys ←, ↑,
// ↓, → and 1–6 (legend order) send the top card off as a drag would.
class OverdueCardSwipeScreen final : public QWidget {
  Q_OBJECT
 public:
  OverdueCardSwipeScreen(CardSwipeConfig config, CardSwipeDeps deps, CardFaceFactory face = {},
                         QWidget* parent = nullptr);
  ~OverdueCardSwipeScreen() override;

  CardSwipeModel& model() { return *model_; }
  // The top card, null without one.
  SwipeActionCard* topCard() const { return top_; }
  // Sends the top card off with `action`, as its legend entry does.
  bool act(SwipeAction action);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void redraw();
  void rebuildBody();
  void syncCountdown();
  QWidget* buildStack();
  QWidget* buildSummary();
  QWidget* buildLegend();

  std::unique_ptr<CardSwipeModel> model_;
  CardFaceFactory face_;
  Timers* timers_;
  QLabel* title_ = nullptr;
  QLabel* countdown_ = nullptr;
  QToolButton* carousel_ = nullptr;
  QLabel* position_ = nullptr;
  QWidget* undoBar_ = nullptr;
  QLabel* undoText_ = nullptr;
  QVBoxLayout* bodyColumn_ = nullptr;
  QWidget* body_ = nullptr;
  QPointer<SwipeActionCard> top_;
  QString bodyKey_;
  bool loaded_ = false;
};

}  // namespace vostrel::app
