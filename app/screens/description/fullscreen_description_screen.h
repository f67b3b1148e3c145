#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/editor/auto_number_controller.h"
#include "app/screens/description/fullscreen_description.h"
#include "app/services/description_session.h"
#include "app/status/status_island_controller.h"
#include "app/widgets/description/description_toolbar.h"
#include "app/widgets/description/session_controls.h"

class QAbstractButton;
class QAbstractScrollArea;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace vostrel::app {

class DraftRecoveryBanner;
class LineNumberGutter;
class LineNumberMark;
class MentionSuggestionOverlay;
class MentionTextField;
class StatusIsland;
struct DescriptionContext;

// One description or remark over the whole window: the editor with the toolbar, undo, line
// numbers, heading numbering, AI polish and drafts, or, read-only, the rendered preview. Its
// exit button leaves it with the storage text it holds.
class FullscreenDescriptionScreen final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kBarHeight = 56;
  static constexpr int kEditorPixels = 16;
  // The editor's and the preview's body text: 16 px rows of 24.
  static constexpr double kLineHeight = 1.5;

  // The texts that differ between a description and a remark.
  struct Copy {
    QString hint;
    std::string logTag;
    QString label;
  };
  static Copy copyFor(const NavPage& page);
  // How far a block's number sits below the block's top, so that it stands on the first text
  // line inside the block's padding.
  static int previewNumberTopInset(const std::optional<QString>& tag);

  FullscreenDescriptionScreen(const QString& initialText, const NavPage& page, bool readOnly,
                              FullscreenDescriptionExtras extras, QWidget* parent = nullptr);
  ~FullscreenDescriptionScreen() override;

  AutoNumberController& controller() const { return *controller_; }
  DescriptionSession& session() const { return *session_; }
  const Copy& copy() const { return copy_; }
  bool readOnly() const { return readOnly_; }
  bool isPreview() const { return isPreview_; }
  bool showLineNumbers() const { return showLineNumbers_; }
  bool isDirty() const { return session_->isDirty(); }
  StatusIslandController& aiStatus() { return aiStatus_; }

  // The tab switch.
  void setPreview(bool preview);
  void toggleLineNumbers();
  // The exit button: the storage text goes back to the opener, saved or not.
  void exit();
  void copyText();
  Future<Unit> polish();
  void numberHeadings();
  void onToolbarTap(const ToolbarButtonDef& def);

  // Null in read-only mode.
  MentionTextField* field() const { return field_; }
  // The editor's scrolling: the field itself, which scrolls by rows. Null in read-only mode.
  QAbstractScrollArea* editorScroll() const;
  // Null while line numbers are off.
  LineNumberGutter* gutter() const;
  QScrollArea* previewScroll() const { return previewScroll_; }
  std::vector<LineNumberMark*> marks() const;
  // The rendered blocks of the preview, one body each (one in all without line numbers).
  std::vector<QWidget*> previewBodies() const;
  QLabel* emptyText() const { return emptyText_; }
  DescriptionToolbar* toolbar() const { return toolbar_; }
  DescriptionToolbar* previewToolbar() const { return previewToolbar_; }
  DraftRecoveryBanner* banner() const { return draft_.banner(); }
  QWidget* editingArea() const { return editingArea_; }
  StatusIsland* draftIsland() const { return island_; }
  QAbstractButton* exitButton() const { return exit_; }
  QAbstractButton* lineNumberToggle() const { return numbers_; }
  // Null where the mode or the state hides them.
  QAbstractButton* copyButton() const;
  QAbstractButton* saveButton() const;
  QAbstractButton* cancelButton() const;
  QAbstractButton* tabSwitch() const;

 signals:
  void exited(const QString& storage);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void buildBar(QWidget* bar);
  void buildEditor();
  void buildPreview();
  void buildPendingPreview() const;
  void followText();
  void showMode();
  void refresh();
  DescriptionToolbarSettings editSettings() const;
  DescriptionToolbarSettings previewSettings() const;
  void followCaret();
  void info(const std::string& line) const;

  const DescriptionContext* context_;
  std::unique_ptr<AutoNumberController> controller_;
  NavPage page_;
  bool readOnly_;
  FullscreenDescriptionExtras extras_;
  Copy copy_;
  std::unique_ptr<DescriptionSession> session_;
  StatusIslandController aiStatus_;
  QString initialText_;
  bool isPreview_;
  bool showLineNumbers_ = false;

  StatusIsland* island_ = nullptr;
  QAbstractButton* exit_ = nullptr;
  QAbstractButton* numbers_ = nullptr;
  QAbstractButton* copy_button_ = nullptr;
  SaveCancelPair saveCancel_;
  QAbstractButton* tab_ = nullptr;
  QWidget* content_ = nullptr;
  QWidget* editorPage_ = nullptr;
  QWidget* editingArea_ = nullptr;
  DraftBannerSlot draft_;
  LineNumberGutter* gutter_ = nullptr;
  MentionTextField* field_ = nullptr;
  std::unique_ptr<MentionSuggestionOverlay> overlay_;
  DescriptionToolbar* toolbar_ = nullptr;
  QWidget* previewPage_ = nullptr;
  QScrollArea* previewScroll_ = nullptr;
  QLabel* emptyText_ = nullptr;
  DescriptionToolbar* previewToolbar_ = nullptr;
  struct Flags {
    bool focus = false, hasText = false, aiIdle = true;
    bool operator==(const Flags&) const = default;
  };
  std::optional<Flags> shownFlags_;
  bool closing_ = false;
  // The preview waits for the screen to be shown at its size (see showMode).
  bool previewPending_ = false;
  // The storage text the preview last rendered.
  std::optional<QString> rendered_;
};

}  // namespace vostrel::app
