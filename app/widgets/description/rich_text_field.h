#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/editor/auto_number_controller.h"
#include "app/nav/nav_registry.h"
#include "app/services/description_drafts.h"
#include "app/status/status_island_controller.h"
#include "app/support/future.h"

class QAbstractButton;

namespace vostrel::app {

class DescriptionEditor;
struct DescriptionContext;

struct RichTextFieldOptions {
  // The screen's record of the last saved text, shared with the full-screen editor.
  PersistedBaseline* baseline = nullptr;
  QString label;
  QString hintText;
  // The task's uuid, or "teammate:" + uuid + ":remark"; no drafts without one.
  std::optional<std::string> draftKey;
  // Saves the trimmed storage text; true when saved.
  std::function<Future<bool>(const QString& storage)> onSave;
  bool showFullscreenButton = true;
  // NavPages::fullscreenDescription, or fullscreenRemark for a remark.
  const NavPage* fullscreenNavPage = &NavPages::fullscreenDescription;
  // Runs just before the full-screen editor opens.
  std::function<void()> onOpenFullscreen;
  bool enableAiPolish = false;
  const NavControl* tabNavControl = nullptr;
  // Tag of the AI polish log lines ("[EditTask]", "[TeammateRemark]").
  std::string logTag = "[EditTask]";
  // Name of the text in AI polish failure notices ("任务描述", "备注").
  QString polishLabel = QStringLiteral("任务描述");
  // The installed one when null.
  const DescriptionContext* context = nullptr;
};

// The description field of the task edit screen and the remark field of the teammate edit
// screen: the inline editor with tabs, "✓" and "✗", drafts, optional AI polish and a button
// that opens the full-screen editor. The controller, the baseline and the save are the screen's.
class RichTextField final : public QWidget {
  Q_OBJECT

 public:
  RichTextField(AutoNumberController& controller, RichTextFieldOptions options, QWidget* parent = nullptr);
  ~RichTextField() override;

  DescriptionEditor& editor() const { return *editor_; }
  AutoNumberController& controller() const { return controller_; }
  // Null unless `showFullscreenButton`.
  QAbstractButton* fullscreenButton() const { return fullscreen_; }
  StatusIslandController& aiStatus() { return aiStatus_; }

  // The full-screen button: opens the full-screen editor and, when it comes back with a text,
  // loads that text here. Completes when it closed.
  Future<Unit> openFullscreen();
  // The AI button: polishes the text and loads what the user accepts.
  Future<Unit> polish();

 signals:
  // After the full-screen editor closed and its text was loaded.
  void fullscreenClosed();

 private:
  AutoNumberController& controller_;
  RichTextFieldOptions options_;
  const DescriptionContext* context_;
  StatusIslandController aiStatus_;
  DescriptionEditor* editor_ = nullptr;
  QAbstractButton* fullscreen_ = nullptr;
  bool opening_ = false;
};

}  // namespace vostrel::app
