#pragma once

#include "app/widgets/capsule_field.h"
#include "app/widgets/share_image.h"
#include "app/widgets/tag_emoji_sheet.h"
#include "app/widgets/task_picker.h"
#include "app/widgets/task_views_context.h"

// The task list's views for the seams other screens left open: the pickers' search field and
// candidate rows, the tag sheet's chips and the share images' cards and chips.
namespace vostrel::app {

struct TaskListViews {
  TaskSearchFieldFactory searchField;
  TaskCandidateRowFactory candidateRow;
  TagChipFactory tagChip;
  TagChipMeasure tagChipWidth;
  ShareImageParts shareParts;

  // `context` must outlive every view made from the factories.
  static TaskListViews standard(const TaskViewsContext& context, CapsuleFieldFactory field = editorCapsuleField);
};

}  // namespace vostrel::app
