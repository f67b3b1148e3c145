#pragma once

#include <QAbstractListModel>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "app/screens/msg_box/msg_box_state.h"

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace vostrel::app {

// The messages as list rows; it follows the state and resets only when the ids change.
class MsgBoxListModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { IdRole = Qt::UserRole + 1, BodyRole, TimeRole, UnreadRole, SelectedRole, SelectModeRole };
  explicit MsgBoxListModel(const MsgBoxState& state, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // True when the rows themselves changed (a reset), not only their marks.
  bool sync();
  std::int64_t idAt(int row) const;

 private:
  const MsgBoxState& state_;
  std::vector<std::int64_t> ids_;
};

// One message row: check circle in select mode, unread dot, title and time, up to two body lines.
class MsgBoxRowDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit MsgBoxRowDelegate(QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  using Key = std::pair<qint64, int>;  // message and width
  // Messages do not change: what is laid out once for a width is kept, so a layout of the whole
  // list or a repaint after a selection lays out no text again.
  // Shaped once per text and width for the whole run, as plain text: a repaint, or the box
  // opened again, only draws the glyphs.
  const std::vector<QStaticText>& bodyLines(const QString& body, int width) const;
  const QStaticText& titleText(const QString& title, int width) const;
  const QStaticText& timeText(const QString& time) const;

  QFont titleFont_, bodyFont_, timeFont_;
  int titleHeight_, bodyLineSpacing_;
  mutable std::map<Key, int> lines_;
};

struct MsgBoxScreenEnv {
  MsgBoxState::Deps state;
  // The title rows' status island; none leaves it out.
  std::function<QWidget*(QWidget* parent)> statusSlot;
};

class MsgBoxScreen final : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::int64_t kHoldMs = 500;
  explicit MsgBoxScreen(MsgBoxScreenEnv env, QWidget* parent = nullptr);
  ~MsgBoxScreen() override;
  MsgBoxState& state() { return *state_; }
  QListView* list() const { return list_; }
  // Reports the rows' visible fractions now (the throttle's own step).
  void reportVisibility();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void scheduleVisibility();
  void rebuildCapsule();

  MsgBoxScreenEnv env_;
  MsgBoxState* state_;
  MsgBoxListModel* model_ = nullptr;
  QListView* list_ = nullptr;
  QStackedWidget* bars_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QPushButton* clear_ = nullptr;
  QPushButton* select_ = nullptr;
  QPushButton* delete_ = nullptr;
  QWidget* capsuleSlot_ = nullptr;
  std::unique_ptr<TimerHandle> visibilityTimer_;
  std::map<std::int64_t, double> reported_;
  std::unique_ptr<TimerHandle> hold_;
  std::int64_t pressedId_ = -1;
  bool held_ = false;
  // Row heights depend on select mode: the list is laid out again only when it changes.
  bool laidOutSelectMode_ = false;
};

}  // namespace vostrel::app
