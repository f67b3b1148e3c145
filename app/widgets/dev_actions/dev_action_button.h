#pragma once

#include <QAbstractButton>
#include <QPointer>

#include <functional>
#include <utility>

#include "app/widgets/dev_actions/dev_actions.h"

class QCheckBox;

namespace vostrel::app {

// One developer action: a filled rounded button in the action's colour, or, for an action with
// a toggle, a box with a switch bound to it.
class DevActionButton final : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kMinHeight = 56;
  DevActionButton(const DevAction& action, QWidget* parent = nullptr);

  void setBusy(bool busy);
  bool busy() const { return busy_; }
  void setActive(bool active);
  bool active() const { return active_; }
  // Laid over the top-right corner; taken over.
  void setTrailing(QWidget* trailing);
  QWidget* trailing() const { return trailing_; }
  QCheckBox* toggleSwitch() const { return switch_; }
  // The colour painted now.
  QColor fill() const;
  // The text shown now ("中..." appended while busy).
  QString shownLabel() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  const DevAction& action_;
  bool busy_ = false;
  bool active_ = false;
  QPointer<QWidget> trailing_;
  QCheckBox* switch_ = nullptr;
  mutable std::pair<QString, int> elidedFor_{QString(), -1};
  QString elided_;
  QString labelWidthFor_;
  int labelWidth_ = 0;
};

}  // namespace vostrel::app
