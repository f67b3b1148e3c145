#pragma once

#include <QAbstractButton>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

#include "app/editor/mention_editing_controller.h"
#include "app/models/task.h"
#include "app/models/teammate.h"
#include "app/state/state.h"
#include "app/support/future.h"

class QFrame;
class QLabel;
class QToolButton;

namespace vostrel::app {

class MentionTextField;

// One suggestion: the label on its colour, the whole pill one click target.
class MentionPill final : public QAbstractButton {
  Q_OBJECT
 public:
  MentionPill(const QString& label, const QColor& color, std::optional<QColor> background, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
  QColor background_;
};

// Where the popup's suggestions come from; the screens wire the app state in.
struct MentionSources {
  AsyncProvider<std::vector<Teammate>>* teammates = nullptr;
  AsyncProvider<std::vector<Task>>* tasks = nullptr;
  std::function<Future<std::vector<Task>>()> recentTasks;
  // The full task picker, opened with the query typed so far.
  std::function<Future<std::optional<Task>>(QWidget* window, const QString& query)> pickTask;
};

// The popup of teammates after "@" and tasks after "#", above the caret of its field. It takes
// no focus and no keys: a suggestion is chosen by pointer.
class MentionSuggestionOverlay final : public QObject {
  Q_OBJECT

 public:
  MentionSuggestionOverlay(MentionTextField& field, MentionSources sources, QObject* parent = nullptr);
  ~MentionSuggestionOverlay() override;

  QFrame* popup() const { return popup_; }
  const std::optional<MentionQuery>& query() const { return query_; }
  // The grey line shown instead of pills, or empty.
  QString message() const;
  std::vector<QString> pillLabels() const;
  void choose(std::size_t index);
  void openExpandedPicker();
  int generation() const { return generation_; }

 private:
  struct Choice {
    QString label;  // what the pill shows
    QString refLabel;
    QString uuid;
    RefKind kind;
    QColor color;
    std::optional<QColor> background;
  };

  void onChanged();
  void show();
  void remove();
  void loadRecentTasks();
  void rebuild();
  void fill(const QString& message, std::vector<Choice> choices, bool expandable);

  MentionTextField& field_;
  MentionEditingController& controller_;
  MentionSources sources_;
  QPointer<QFrame> popup_;
  QWidget* content_ = nullptr;
  QLabel* message_ = nullptr;
  std::optional<MentionQuery> query_;
  bool shown_ = false;
  std::optional<std::vector<Task>> recentTasks_;
  int generation_ = 0;
  std::vector<Choice> choices_;
  QMetaObject::Connection controllerConnection_;
};

}  // namespace vostrel::app
