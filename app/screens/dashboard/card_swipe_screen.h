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

// What a card face shows. The current card also has the share button and, while the carousel
// runs, the share of the interval left.
struct CardFaceSpec {
  Task task;
  QDateTime anchor;  // due date, else start date; invalid without either
  int overdueDays = 1;
  bool showOverdueDays = false;
  std::function<void()> onDescription;
  std::function<void()> onShare;
  QPointer<CountdownController> countdown;  // runs forward; the face shows what is left
};
using CardFaceFactory = std::function<QWidget*(const CardFaceSpec&)>;
// The tasks screen's review face.
QWidget* overdueCardFace(const CardFaceSpec& spec);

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
  // Renders the current card as an image and hands it to the share sheet; a tap during a share
  // is ignored.
  void shareCard();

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
  std::function<Future<SharePng>(const QWidget*, QWidget*, int)> renderImage_;
  std::function<Future<bool>(const QByteArray&)> sharePng_;
  QLabel* title_ = nullptr;
  QLabel* countdown_ = nullptr;
  QToolButton* carousel_ = nullptr;
  QLabel* position_ = nullptr;
  QWidget* undoBar_ = nullptr;
  QLabel* undoText_ = nullptr;
  QVBoxLayout* bodyColumn_ = nullptr;
  QWidget* body_ = nullptr;
  QPointer<SwipeActionCard> top_;
  // The current card's face, measured for its share image.
  QPointer<QWidget> topFace_;
  QString bodyKey_;
  bool loaded_ = false;
  QMetaObject::Connection pickWatch_;
};

}  // namespace vostrel::app
