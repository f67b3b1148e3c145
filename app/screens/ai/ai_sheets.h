#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/editor/auto_number_controller.h"
#include "app/services/tag_recommendation.h"
#include "app/support/future.h"
#include "app/support/timers.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The sheets that put the assistant's generators before the user: the polished description to
// accept, and the suggested tags to pick.
namespace vostrel::app {

class AiTagGenerationNotifier;

// "✨ AI 润色结果": the polished text to edit and accept. `result` is the pending polish.
class AiPolishSheetView final : public QWidget {
  Q_OBJECT
 public:
  explicit AiPolishSheetView(Future<QString> result, QWidget* parent = nullptr);
  ~AiPolishSheetView() override;
  AutoNumberController& controller() { return controller_; }
  QPlainTextEdit* editor() const { return editor_; }
  const std::optional<QString>& error() const { return error_; }
  // "确认替换": the editor's text in storage form.
  QString acceptedText() const { return controller_.toStorageText(); }
  void retry();

 signals:
  void accepted(const QString& storageText);
  void cancelled();

 private:
  void start();
  void redraw();
  SharedFuture<QString> result_;
  AutoNumberController controller_;
  std::optional<QString> error_;
  bool guard_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QStackedWidget* body_ = nullptr;
  QPlainTextEdit* editor_ = nullptr;
  QLabel* errorText_ = nullptr;
  QLabel* subtitle_ = nullptr;
};

// The polish flow's sheet, in the form the editors take it: the text the user accepts, or none.
Future<std::optional<QString>> showAiPolishSheet(QWidget* context, const QString& pending);
Future<std::optional<QString>> showAiPolishSheetFor(QWidget* context, Future<QString> result);

// "AI 生成标签": suggestions for one task, all picked at first; applying replaces its tags.
class AiTagGeneratorSheet final : public QWidget {
  Q_OBJECT
 public:
  enum class Phase { loading, tags, error };
  struct Deps {
    std::string taskUuid;
    std::function<void()> onApplied;
    TagRecommendationService::Calls calls;
    Timers* timers = nullptr;
    AiTagGenerationNotifier* generating = nullptr;
    // Makes the tag pickers reload after applying.
    std::function<void()> invalidateTags;
    // Closes the sheet that holds this view.
    std::function<void()> close;
  };
  explicit AiTagGeneratorSheet(Deps deps, QWidget* parent = nullptr);
  ~AiTagGeneratorSheet() override;

  Phase phase() const { return phase_; }
  const std::vector<std::string>& tags() const { return tags_; }
  const std::set<std::string>& selected() const { return selected_; }
  const std::optional<std::string>& error() const { return error_; }
  const QString& dots() const { return dots_; }
  const std::string& model() const { return model_; }
  // The sheet refuses dismissal while loading.
  bool canDismiss() const { return phase_ != Phase::loading; }

  Future<Unit> generate(bool regenerate);
  void toggle(const std::string& name);
  Future<Unit> apply();

 private:
  void startDots();
  void tickDots();
  void redraw();
  Deps deps_;
  TagRecommendationService service_;
  Phase phase_ = Phase::loading;
  std::vector<std::string> tags_;
  std::set<std::string> selected_;
  std::optional<std::string> error_;
  std::string model_;
  QString dots_;
  std::unique_ptr<TimerHandle> dotsTimer_;
  std::unique_ptr<TimerHandle> delay_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QVBoxLayout* body_ = nullptr;
};

}  // namespace vostrel::app
