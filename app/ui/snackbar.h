#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <deque>
#include <optional>
#include <memory>

#include "app/support/timers.h"

class QLabel;
class QWidget;

// Short floating messages at the bottom of a window, above its bottom tab bar. Each window has
// one host; bars queue and show one at a time, each for its duration. Screens show them through
// showAppSnackBar and its two siblings; this is the one shape they all take.
namespace vostrel::app {

// The one bar's measures: its fill when a bar names none (the dark of the review's undo bar too),
// its height for a line of text, and the type of its text.
inline constexpr QRgb kSnackBarFill = 0xFF323232;
inline constexpr int kSnackBarHeight = 48;
QFont snackBarFont();
// Gives a bar a screen keeps in its own layout (the review's undo bar) the snack bars' surface:
// the fill, the corners, the padding of its layout and the height. The bar needs its object name.
void styleSnackBar(QWidget* bar, const QColor& background);

// What a bar says about its message: the icon it leads with.
enum class SnackRole { plain, success, error };

struct SnackBar {
  QString text;
  std::optional<QColor> background;
  std::optional<QColor> foreground;
  std::int64_t durationMs = 4000;
  int margin = 0;
  SnackRole role = SnackRole::plain;
};

class SnackBarHost final : public QObject {
  Q_OBJECT
 public:
  // The timers new hosts run on; the composition root sets the real ones, tests a manual clock.
  static void setTimers(Timers* timers);
  // The host of `widget`'s window, made on first use.
  static SnackBarHost& of(QWidget* widget);

  // Bars stand above `floor` (a bottom tab bar) while it is shown, never over it.
  static void keepAbove(QWidget* floor);

  void show(SnackBar bar);
  // The text of the bar on screen, or null.
  QLabel* current() const;
  // The whole bar on screen (its icon and text), or null.
  QWidget* bar() const;
  std::size_t queued() const { return queue_.size(); }

 signals:
  void shown(const QString& text);

 private:
  SnackBarHost(QWidget* window, Timers* timers);
  bool eventFilter(QObject* watched, QEvent* event) override;
  void next();
  void place();

  QPointer<QWidget> window_;
  Timers* timers_;
  std::deque<SnackBar> queue_;
  QPointer<QWidget> bar_;
  QPointer<QLabel> label_;
  int margin_ = 0;
  std::unique_ptr<TimerHandle> timer_;
};

}  // namespace vostrel::app
