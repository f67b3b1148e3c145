#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "app/models/assistant.h"
#include "app/support/future.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

// The cards under an answer on which the user confirms, skips or cancels the proposed actions,
// the choice card and the collapsible analysis.
namespace vostrel::app {

struct ChoiceOption {
  QString label;
  QString text;
  QString action = "send_text";
  std::optional<nlohmann::json> actionParams;
  static ChoiceOption fromJson(const nlohmann::json& map);
};

// The first `n` UTF-16 code units and "..." when longer; a pair is never split.
QString cutText(const QString& text, int n);
// "创建任务", "移动任务", "更新任务", or the description.
QString actionCardTitle(const ChatAction& a);
// The label/value rows of a single-action card.
std::vector<std::pair<QString, QString>> actionParamRows(const ChatAction& a);
// The heading and the changed-field lines of one update item.
QString updateItemHeading(const ChatAction& a);
QStringList updateItemLines(const ChatAction& a);
// "✓ 已确认" with the short execution time, or the skipped card's label.
QString confirmedLabel(const std::optional<QDateTime>& executedAt, bool skipped, const QString& detail);
// What the analysis shows: all of it, or its first 10 lines while collapsed.
QString analysisShownText(const QString& analysis, bool expanded);
bool analysisHasToggle(const QString& analysis);

// The ticks of a batch or update card: every index at start, in list order; a re-ticked index
// comes last.
class SelectionOrder {
 public:
  explicit SelectionOrder(int count);
  bool selected(int i) const;
  void set(int i, bool on);
  void toggle(int i) { set(i, !selected(i)); }
  bool all() const { return static_cast<int>(order_.size()) == count_; }
  // "全选" / "取消全选".
  void toggleAll();
  const std::vector<int>& order() const { return order_; }
  std::vector<ChatAction> pick(const std::vector<ChatAction>& actions) const;

 private:
  int count_;
  std::vector<int> order_;
};

struct CardFlags {
  bool disabled = false;
  bool skipped = false;
  QString detail = "已跳过";
  // Actions of the reply past the bound of one reply, which the card does not list.
  int leftOut = 0;
};

// The most actions the core offers in one reply.
inline constexpr int kReplyActionBound = 50;
// "另有 N 个任务超出一次最多 50 个的上限，没有列出", or empty for none.
QString leftOutNote(int leftOut);

using ConfirmActions = std::function<Future<Unit>(const std::vector<ChatAction>&)>;

class ActionConfirmCard final : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    ChatAction action;
    int stepNumber = 1;
    int totalSteps = 1;
    ConfirmActions onConfirm;
    std::function<void()> onSkip;
    std::function<void()> onCancel;
    CardFlags flags;
    std::function<void(const std::string&)> onTaskTap;
    bool showStepLabel = true;
    bool showSkip = true;
  };
  explicit ActionConfirmCard(Inputs inputs, QWidget* parent = nullptr);
  Future<Unit> confirm();
  bool submitting() const { return submitting_; }

 private:
  void render();
  Inputs in_;
  bool submitting_ = false;
  QPushButton* confirm_ = nullptr;
};

class BatchActionConfirmCard final : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    std::vector<ChatAction> actions;
    ConfirmActions onConfirm;
    std::function<void()> onSkip;
    std::function<void()> onCancel;
    CardFlags flags;
  };
  explicit BatchActionConfirmCard(Inputs inputs, QWidget* parent = nullptr);
  SelectionOrder& selection() { return selection_; }
  void toggle(int i);
  void toggleAll();
  Future<Unit> confirm();

 private:
  void render();
  Inputs in_;
  SelectionOrder selection_;
  bool submitting_ = false;
  QVBoxLayout* body_ = nullptr;
};

class UpdateConfirmCard final : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    std::vector<ChatAction> actions;
    ConfirmActions onConfirm;
    std::function<void()> onCancel;
    CardFlags flags;
  };
  explicit UpdateConfirmCard(Inputs inputs, QWidget* parent = nullptr);
  SelectionOrder& selection() { return selection_; }
  void toggle(int i);
  Future<Unit> confirm();

 private:
  void render();
  Inputs in_;
  SelectionOrder selection_;
  bool submitting_ = false;
  QVBoxLayout* body_ = nullptr;
};

class ChoiceCard final : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    QString message;
    std::vector<ChoiceOption> choices;
    std::function<void(int, const ChoiceOption&)> onSelected;
    bool disabled = false;
  };
  explicit ChoiceCard(Inputs inputs, QWidget* parent = nullptr);
  void choose(int index);
  std::optional<int> selectedIndex() const { return selected_; }

 private:
  void render();
  Inputs in_;
  std::optional<int> selected_;
  QVBoxLayout* body_ = nullptr;
};

class ExpandableAnalysis final : public QWidget {
  Q_OBJECT
 public:
  explicit ExpandableAnalysis(QString analysis, QWidget* parent = nullptr);
  void toggle();
  bool expanded() const { return expanded_; }

 private:
  void render();
  QString analysis_;
  bool expanded_ = false;
  QLabel* text_ = nullptr;
  QPushButton* toggle_ = nullptr;
};

}  // namespace vostrel::app
