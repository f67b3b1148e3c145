#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>

// Small shared controls: the unread dot, the message box row and the panel buttons.
namespace vostrel::app {

class UnreadDot final : public QWidget {
 public:
  explicit UnreadDot(int size = 8, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The profile row that leads to the message box; one dot whatever the unread count.
class MsgBoxEntryTile final : public QWidget {
  Q_OBJECT
 public:
  MsgBoxEntryTile(int unreadCount, std::function<void()> onTap, QWidget* parent = nullptr);
  void setUnreadCount(int count);
  bool dotShown() const;
  QSize sizeHint() const override { return {320, 48}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  UnreadDot* dot_;
  std::function<void()> onTap_;
};

class PanelActionButton final : public QAbstractButton {
  Q_OBJECT
 public:
  PanelActionButton(const QString& label, std::function<void()> onTap, bool primary, bool enabled,
                    QWidget* parent = nullptr);
  void setPrimary(bool primary);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  std::function<void()> onTap_;
  bool primary_;
};

}  // namespace vostrel::app
