#pragma once

#include <QWidget>

#include <functional>
#include <string>

#include "app/nav/nav_registry.h"
#include "app/support/future.h"

// The pieces of other screens the edit screens embed, reached through seams: the comment and
// change-log sections, the quick comment bar, the page title with its long press, the statistics
// sections and the AI tag sheet. The statistics sections keep plain stand-ins until their own
// screens fill them; tests may replace any seam.
namespace vostrel::app {

class CoreService;
class Timers;
class AutoNumberController;
class PersistedBaseline;

// A section placed on a screen, with the reload its host asks for after its own edits.
struct SectionHandle {
  QWidget* widget = nullptr;
  std::function<void()> reload;
  // Hides or shows the section's own input; none for sections without one.
  std::function<void(bool hide)> setHideInput;
};

struct CommentSectionSpec {
  std::string entityType;
  std::string entityUuid;
  bool hideInput = false;
  const NavControl* sendControl = nullptr;
  // Told the number of comments after every load.
  std::function<void(int count)> onCount;
};

struct ChangeLogSectionSpec {
  std::string entityType;
  std::string entityUuid;
};

struct QuickCommentSpec {
  std::string taskUuid;
  std::function<void()> onSent;
};

// The page title of the tag and teammate edit screens; its two-second hold makes an inbox task.
struct PageTitleSpec {
  CoreService* core = nullptr;
  Timers* timers = nullptr;
  QString title;
  const NavPage* page = nullptr;
};

// What the rich text field of a description or a remark is given.
struct RichFieldSpec {
  AutoNumberController* controller = nullptr;
  PersistedBaseline* baseline = nullptr;
  QString label;
  QString hintText;
  std::string draftKey;
  // Given the trimmed storage text; true once it is saved.
  std::function<Future<bool>(const QString& storageText)> onSave;
  bool showFullscreenButton = true;
  const NavPage* fullscreenNavPage = nullptr;
  std::function<void()> onOpenFullscreen;
  bool enableAiPolish = true;
  const NavControl* tabNavControl = nullptr;
  std::string logTag;
  QString polishLabel;
};

struct EditSectionSeams {
  // The rich text field.
  std::function<QWidget*(CoreService&, const RichFieldSpec&)> richText;
  std::function<SectionHandle(CoreService&, const CommentSectionSpec&)> comments;
  std::function<SectionHandle(CoreService&, const ChangeLogSectionSpec&)> changeLog;
  std::function<QWidget*(CoreService&, const QuickCommentSpec&)> quickComment;
  // The page title of the tag and teammate edit screens.
  std::function<QWidget*(const PageTitleSpec&)> pageTitle;
  // The tag's task-count card: title, the tag's uuid, the tap.
  std::function<QWidget*(const QString& title, const std::string& tagUuid, std::function<void()> onTap)> tagStatCard;
  std::function<QWidget*(const std::string& teammateUuid)> ownerWorkload;
  std::function<QWidget*(const std::string& teammateUuid, const std::string& nickname,
                         std::function<void()> onAssigned, std::function<void()> onMentioned)>
      teammateTaskStats;
  // The AI tag sheet for a task; `applied` runs once it applied the chosen tags.
  std::function<void(QWidget* context, CoreService&, Timers&, const std::string& taskUuid,
                     std::function<void()> applied)>
      aiTagGenerator;

  // The process's seams: the stand-ins until the other screens set theirs.
  static EditSectionSeams& instance();
};

// The detail page's sections on the core.
SectionHandle commentSectionOf(CoreService& core, const CommentSectionSpec& spec);
SectionHandle changeLogSectionOf(CoreService& core, const ChangeLogSectionSpec& spec);
QWidget* quickCommentBarOf(CoreService& core, const QuickCommentSpec& spec);
// `GlobalNewTaskTitle` over the title; a plain title without a core.
QWidget* pageTitleOf(const PageTitleSpec& spec);
// The assistant's tag sheet over `context`'s window.
void showAiTagSheet(QWidget* context, CoreService& core, Timers& timers, const std::string& taskUuid,
                    std::function<void()> applied);
// The description editors' rich text field with the spec's options.
QWidget* richTextFieldOf(CoreService& core, const RichFieldSpec& spec);
QWidget* standInRichTextField(CoreService& core, const RichFieldSpec& spec);

}  // namespace vostrel::app
