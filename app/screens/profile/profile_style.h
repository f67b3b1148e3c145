#pragma once

#include <QWidget>

#include <functional>

#include "app/nav/nav_registry.h"

class QLabel;

// The profile and settings pages' shared pieces: the grey page, white cards of rows with thin
// dividers, tappable rows with a chevron, and the title bar.
namespace vostrel::app {

class CoreService;
class Timers;

namespace profile_style {
inline constexpr int kAvatarSize = 64;
inline constexpr int kRowHeight = 48;
inline constexpr int kTitleBarHeight = 56;
}  // namespace profile_style

// A row that runs its action on a left click while enabled; a disabled row takes no taps.
class TapRow final : public QWidget {
  Q_OBJECT
 public:
  explicit TapRow(std::function<void()> onTap, QWidget* parent = nullptr);
  void tap();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::function<void()> onTap_;
  bool pressed_ = false;
};

// A white card with rounded corners on the page colour.
class Card final : public QWidget {
  Q_OBJECT
 public:
  explicit Card(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

QWidget* chevron(QWidget* parent);
QWidget* divider(QWidget* parent);
// The light grey page behind the cards.
void paintPage(QWidget* page);
// One line, cut with an ellipsis at the label's width; the whole text stays in the tool tip.
void setElided(QLabel* label, const QString& text);

// The title as the shared page title: held two seconds it makes an inbox task and opens it for
// editing. Without a core or timers it is the plain title.
QWidget* holdingTitle(QLabel* title, const NavPage& page, CoreService* core, Timers* timers, QWidget* parent);

// A white bar with the page title in bold and an optional status slot at the right.
// `withBack`: the page is pushed, and the bar starts with the app bar's back control.
QWidget* pageTitleBar(const QString& title, const std::function<QWidget*(QWidget*)>& statusSlot, QWidget* parent,
                      QWidget* titleWidget = nullptr, bool withBack = false);

}  // namespace vostrel::app
