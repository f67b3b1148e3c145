#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/editor/auto_number_controller.h"
#include "app/nav/nav_registry.h"
#include "app/services/description_session.h"
#include "app/widgets/description/description_context.h"
#include "app/widgets/description/description_chrome.h"
#include "app/widgets/description/description_toolbar.h"
#include "app/widgets/description/session_controls.h"

class QAbstractButton;
class QLabel;
class QStackedWidget;
class QToolButton;

namespace vostrel::app {

class DescriptionPreviewBody;
class DescriptionToolbar;
class DraftRecoveryBanner;
class MentionSuggestionOverlay;
class MentionTextField;
class StatusIsland;
class StatusIslandController;

struct DescriptionEditorOptions {
  QString label;
  QString hintText;
  int initialTab = 0;  // 0 the editor, 1 the preview
  bool showTabs = true;
  // Shown at the top right after the toggle; the editor takes it over.
  QWidget* trailing = nullptr;
  // Without it the preview has no toolbar.
  std::function<void()> onAiPolish;
  const NavControl* tabNavControl = nullptr;
  // The caller's record of the last save; the editor keeps its own when none is given.
  PersistedBaseline* baseline = nullptr;
  StatusIslandController* aiStatusController = nullptr;
  std::optional<std::string> draftKey;
  bool showInlineSave = false;
  // Takes the trimmed storage text; true when saved.
  std::function<Future<bool>(const QString& storage)> onSave;
  // The installed one when null.
  const DescriptionContext* context = nullptr;
};

// The inline editor of a description or remark: the mention field over the caller's controller
// with a drag handle, the toolbar, a preview tab, "✓" and "✗" against the baseline, drafts with
// their recovery banner and the status island beside the label. Its state lives in a
// `DescriptionSession`; the controller stays the caller's.
class DescriptionEditor final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kStartMinHeight = 44;

  DescriptionEditor(AutoNumberController& controller, DescriptionEditorOptions options, QWidget* parent = nullptr);
  ~DescriptionEditor() override;

  DescriptionSession& session() const { return *session_; }
  AutoNumberController& controller() const { return controller_; }
  MentionTextField* field() const { return field_; }
  // The preview body while the preview tab is shown, else null.
  DescriptionPreviewBody* preview() const { return preview_; }
  DescriptionToolbar* toolbar() const { return toolbar_; }
  // The preview's AI toolbar; null without `onAiPolish`.
  DescriptionToolbar* previewToolbar() const { return previewToolbar_; }
  DraftRecoveryBanner* banner() const { return draft_.banner(); }
  // The editor or preview under the banner: dimmed and deaf to the pointer while it shows.
  QWidget* body() const { return body_; }
  StatusIsland* draftIsland() const { return island_; }
  // Null while hidden.
  QAbstractButton* saveButton() const;
  QAbstractButton* cancelButton() const;
  QAbstractButton* tabToggle() const;
  QWidget* dragHandle() const { return handle_; }
  MentionSuggestionOverlay* mentionOverlay() const { return overlay_.get(); }

  int tabIndex() const { return tabIndex_; }
  void toggleTab();
  std::optional<int> manualHeight() const { return manualHeight_; }
  int minHeight() const { return minHeight_; }

  // The drag handle's gesture, as the mouse drives it and tests call it.
  void beginDrag();
  void dragBy(double dy);

  void numberHeadings();
  void onToolbarTap(const ToolbarButtonDef& def);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void buildHeader(QWidget* parent);
  void buildEditTab();
  void buildPreviewTab();
  void showTab();
  void refresh();
  void measureMinHeight();
  void applyHeight();
  int dragLimit() const;
  DescriptionToolbarSettings editSettings() const;
  DescriptionToolbarSettings previewSettings() const;
  void log(const std::string& line) const;

  AutoNumberController& controller_;
  DescriptionEditorOptions options_;
  const DescriptionContext* context_;
  std::unique_ptr<DescriptionSession> session_;
  int tabIndex_ = 0;
  std::optional<int> manualHeight_;
  int minHeight_ = kStartMinHeight;

  QLabel* label_ = nullptr;
  StatusIsland* island_ = nullptr;
  SaveCancelPair saveCancel_;
  FramedTextButton* toggle_ = nullptr;
  QWidget* box_ = nullptr;
  DraftBannerSlot draft_;
  QWidget* body_ = nullptr;
  QStackedWidget* tabs_ = nullptr;
  QWidget* editTab_ = nullptr;
  QWidget* previewTab_ = nullptr;
  QWidget* textArea_ = nullptr;
  MentionTextField* field_ = nullptr;
  QWidget* handle_ = nullptr;
  DescriptionToolbar* toolbar_ = nullptr;
  DescriptionPreviewBody* preview_ = nullptr;
  DescriptionToolbar* previewToolbar_ = nullptr;
  std::unique_ptr<MentionSuggestionOverlay> overlay_;
  struct Flags {
    bool focus = false, hasText = false, aiIdle = true;
    bool operator==(const Flags&) const = default;
  };
  std::optional<Flags> shownFlags_;
  bool measured_ = false;
  bool closing_ = false;
};

}  // namespace vostrel::app
