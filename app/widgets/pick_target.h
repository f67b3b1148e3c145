#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "app/nav/nav_registry.h"
#include "app/platform/clipboard.h"

// Pick mode's two pieces: a target over one control copies its fixed id instead of acting, and
// the absorber over a screen answers taps that hit no registered control.
namespace vostrel::app {

// "已复制 ctl-…（label · page）".
QString pickCopiedMessage(const PickControl& control);

class PickTarget final : public QWidget {
  Q_OBJECT
 public:
  // Takes `child` over.
  PickTarget(PickControl control, QWidget* child, std::function<void()> onPicked, platform::Clipboard& clipboard,
             QWidget* parent = nullptr);
  bool picking() const;
  // What a tap does in pick mode.
  void copy();
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void sync();
  PickControl control_;
  QWidget* child_;
  QWidget* overlay_;
  std::function<void()> onPicked_;
  platform::Clipboard& clipboard_;
  QMetaObject::Connection watch_;
};

// A main tab's button as pick mode sees it: a tap copies the tab's id and opens the tab too.
QWidget* pickTabTarget(const char* controlId, const char* label, const char* pageId, QWidget* button,
                       std::function<void()> open);

class PickMissAbsorber final : public QWidget {
  Q_OBJECT
 public:
  explicit PickMissAbsorber(QWidget* child, QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool pressed_ = false;
};

}  // namespace vostrel::app
