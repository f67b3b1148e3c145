#pragma once

#include <QWidget>

#include <functional>
#include <string>

#include "app/nav/nav_registry.h"
#include "app/support/future.h"

// The pieces of other screens the edit screens embed, reached through seams: the comment and
// change-log sections, the quick comment bar, the page title with its long press, the statistics
// sections and the AI tag sheet. Each has a plain stand-in until its own screen fills the seam.
namespace vostrel::app {

class CoreService;
class AutoNumberController;
class PersistedBaseline;

// A section placed on a screen, with the reload its host asks for after its own edits.
struct SectionHandle {
  QWidget* widget = nullptr;
  std::function<void()> reload;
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
  std::function<QWidget*(const QString& title, const NavPage& page)> pageTitle;
  // The tag's task-count card: title, the tag's uuid, the tap.
  std::function<QWidget*(const QString& title, const std::string& tagUuid, std::function<void()> onTap)> tagStatCard;
  std::function<QWidget*(const std::string& teammateUuid)> ownerWorkload;
  std::function<QWidget*(const std::string& teammateUuid, const std::string& nickname,
                         std::function<void()> onAssigned, std::function<void()> onMentioned)>
      teammateTaskStats;
  // The AI tag sheet for a task; `applied` runs once it applied the chosen tags.
  std::function<void(QWidget* context, const std::string& taskUuid, std::function<void()> applied)> aiTagGenerator;

  // The process's seams: the stand-ins until the other screens set theirs.
  static EditSectionSeams& instance();
};

// The stand-ins: sections that list what the core holds in plain rows.
SectionHandle standInCommentSection(CoreService& core, const CommentSectionSpec& spec);
SectionHandle standInChangeLogSection(CoreService& core, const ChangeLogSectionSpec& spec);
// The description editors' rich text field with the spec's options.
QWidget* richTextFieldOf(CoreService& core, const RichFieldSpec& spec);
QWidget* standInRichTextField(CoreService& core, const RichFieldSpec& spec);

}  // namespace vostrel::app
