#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "app/screens/dashboard/cockpit_model.h"

class QGridLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace vostrel::app {

class CountdownController;

struct CockpitScreenDeps {
  CockpitDeps model;
  // The review page of a configuration; a null answer leaves the placeholder.
  std::function<QWidget*(const CardSwipeConfig&)> makeReview;
};

// "座舱面板", the first tab: the header, the six cards and the switched sections under them.
class CockpitScreen final : public QWidget {
  Q_OBJECT
 public:
  explicit CockpitScreen(CockpitScreenDeps deps, QWidget* parent = nullptr);
  ~CockpitScreen() override;

  CockpitModel& model() { return *model_; }
  // The countdown of the card held now, null while none.
  CountdownController* heldCountdown() const { return held_; }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fillHooks(CockpitHooks& hooks);
  void redraw();
  void buildCards();
  void onRingChanged(bool running, CountdownController& controller);
  QWidget* buildContent();

  std::function<QWidget*(const CardSwipeConfig&)> makeReview_;
  Timers* timers_ = nullptr;
  std::unique_ptr<CockpitModel> model_;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QLabel* date_ = nullptr;
  QWidget* ringSlot_ = nullptr;
  QWidget* cards_ = nullptr;
  QWidget* sections_ = nullptr;
  QWidget* failed_ = nullptr;
  // Takes the height the page leaves over, so cards and sections keep their own sizes at the top.
  QWidget* tail_ = nullptr;
  QString guideKey_;
  QPointer<CountdownController> held_;
  std::int64_t lastWheelRefresh_ = -1;
};

}  // namespace vostrel::app
