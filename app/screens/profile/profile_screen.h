#pragma once

#include <QObject>
#include <QWidget>

#include <any>
#include <cstdint>
#include <optional>
#include <functional>

#include "app/core_bridge/trace_context.h"
#include "app/nav/nav_registry.h"
#include "app/state/state.h"
#include "app/support/future.h"

class QLabel;
class QVBoxLayout;

namespace vostrel::app {

class CoreService;
class CurrentUserNotifier;
class DevModeNotifier;
class MsgBoxEntryTile;
class Timers;

// The tab's own state: the message box's unread count. It follows the user and the
// developer-mode flag, which others own.
class ProfileState final : public QObject {
  Q_OBJECT
 public:
  struct Deps {
    std::function<Future<std::int64_t>(const TraceContext&)> loadUnread;
    CurrentUserNotifier* user = nullptr;
    DevModeNotifier* devMode = nullptr;
    Observable<bool>* syncEnabled = nullptr;
  };
  explicit ProfileState(Deps deps, QObject* parent = nullptr);

  // Loads the unread count; on failure the old count stays.
  Future<Unit> loadMsgBoxUnread();
  std::int64_t unreadCount() const { return unread_; }
  bool devModeOn() const;
  // "用户" and no avatar character while the user is loading or failed.
  QString userName() const;
  std::optional<QString> avatarChar() const;
  QString syncModeLabel() const;

 signals:
  // The user or the developer flag changed: the card and rows are laid out again.
  void changed();
  // Only the dot follows the count.
  void unreadChanged();

 private:
  Deps deps_;
  std::int64_t unread_ = 0;
};

// What the tab's rows open. Each builder makes the page of its row; an empty one leaves its
// row inert (a screen that has not landed yet).
struct ProfileOpeners {
  std::function<QWidget*()> userInfo;
  std::function<QWidget*()> messages;
  std::function<QWidget*()> settings;
  std::function<QWidget*()> devices;
  // The AI model screen pushes itself (its back asks before dropping an edit).
  std::function<Future<std::any>(QWidget* from)> aiConfig;
  std::function<QWidget*()> about;
  std::function<QWidget*()> lab;
  std::function<QWidget*()> devMode;
};

struct ProfileScreenEnv {
  ProfileState::Deps state;
  ProfileOpeners openers;
  // The title's two-second hold; without both the title is plain.
  CoreService* core = nullptr;
  Timers* timers = nullptr;
};

// "/profile": the user card and the rows under the title "我的".
class ProfileScreen final : public QWidget {
  Q_OBJECT
 public:
  explicit ProfileScreen(ProfileScreenEnv env, QWidget* parent = nullptr);
  ProfileState& state() { return *state_; }
  // Pushes `page` as a tracked route over the tab.
  Future<std::any> navigateTo(const NavPage& page, const std::function<QWidget*()>& build);
  void openMessages();

 private:
  void redraw();
  QWidget* buildUserCard();
  QWidget* buildSettingsList();

  ProfileScreenEnv env_;
  ProfileState* state_;
  QVBoxLayout* body_ = nullptr;
  QWidget* card_ = nullptr;
  QWidget* list_ = nullptr;
  MsgBoxEntryTile* msgTile_ = nullptr;
};

}  // namespace vostrel::app
