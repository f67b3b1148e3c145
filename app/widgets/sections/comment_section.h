#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/editor/mention_editing_controller.h"
#include "app/models/history.h"
#include "app/nav/nav_registry.h"
#include "app/support/future.h"
#include "app/widgets/sections/section_notice.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

// The "评论" block of a task or a teammate, and the one-line quick comment bar above a page.
namespace vostrel::app {

class ErrorLine;

class HistoryFacade;

struct CommentApi {
  std::function<Future<std::vector<TaskComment>>(const std::string& type, const std::string& uuid)> list;
  std::function<Future<TaskComment>(const std::string& type, const std::string& uuid, const std::string& content)>
      add;
  std::function<Future<TaskComment>(const std::string& id, const std::string& content)> edit;
  std::function<Future<Unit>(const std::string& id)> remove;
  // Task.AddComment, for the quick bar.
  std::function<Future<TaskComment>(const std::string& taskUuid, const std::string& content)> addToTask;
  // Each call with a fresh trace context.
  static CommentApi of(HistoryFacade& history);
};

class CommentSectionState final : public QObject {
  Q_OBJECT
 public:
  CommentSectionState(CommentApi api, std::string entityType, std::string entityUuid, NavControl sendControl,
                      QObject* parent = nullptr);
  ~CommentSectionState() override;

  // Run after every load, after an add and after a delete; not after an edit.
  std::function<void()> onChanged;
  NoticeSink notice;
  // "确认删除"; dismissing answers false.
  std::function<Future<bool>()> confirmDelete;

  // The section is first shown: open and load.
  void shown();
  void toggle();
  Future<Unit> loadComments();
  int commentCount() const { return comments_ ? static_cast<int>(comments_->size()) : 0; }
  // "评论 (3)", "评论" while loading.
  QString headerText() const;

  Future<Unit> send();
  void startEdit(const std::string& id);
  void cancelEdit(const std::string& id);
  Future<Unit> saveEdit(const std::string& id);
  Future<Unit> deleteComment(const std::string& id);

  bool expanded() const { return expanded_; }
  bool loaded() const { return loaded_; }
  bool loading() const { return loading_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<std::vector<TaskComment>>& comments() const { return comments_; }
  const std::set<std::string>& editingIds() const { return editingIds_; }
  MentionEditingController& input() { return input_; }
  // Null when the comment is not being edited.
  MentionEditingController* editController(const std::string& id) const;
  const std::string& entityType() const { return entityType_; }
  const std::string& entityUuid() const { return entityUuid_; }

 signals:
  void changed();

 private:
  CommentApi api_;
  std::string entityType_;
  std::string entityUuid_;
  NavControl sendControl_;
  bool expanded_ = false;
  bool loaded_ = false;
  bool loading_ = false;
  std::optional<std::string> error_;
  std::optional<std::vector<TaskComment>> comments_;
  MentionEditingController input_;
  std::map<std::string, std::unique_ptr<MentionEditingController>> editControllers_;
  std::set<std::string> editingIds_;
  int loadSeq_ = 0;
};

class MentionTextField;

class TaskCommentSection final : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    std::string entityType;
    std::string entityUuid;
    bool hideInput = false;
    NavControl sendControl;
    std::function<void()> onChanged;
    // A tapped task reference; none leaves references as text.
    std::function<void(const std::string& uuid)> onOpenTask;
    // A tapped member mention; none leaves mentions as coloured names.
    std::function<void(const std::string& uuid)> onOpenMember;
  };
  TaskCommentSection(Options options, CommentApi api, QWidget* parent = nullptr);

  CommentSectionState& state() { return *state_; }
  Future<Unit> loadComments() { return state_->loadComments(); }
  int commentCount() const { return state_->commentCount(); }
  void setHideInput(bool hide);

 private:
  void redraw();
  QWidget* buildItem(const TaskComment& comment, int index, int count);

  Options options_;
  CommentSectionState* state_;
  QPushButton* header_;
  QWidget* body_;
  QWidget* inputRow_;
  QLabel* status_;
  QWidget* busy_;
  // "加载失败" with what went wrong in plain words, and the way out.
  ErrorLine* failure_;
  QWidget* items_;
  QVBoxLayout* itemsLayout_;
  // The comment whose pencil was just pressed: its new edit box takes the focus.
  std::optional<std::string> focusEdit_;
};

class QuickCommentState final : public QObject {
  Q_OBJECT
 public:
  QuickCommentState(CommentApi api, std::string taskUuid, std::function<void()> onSent, QObject* parent = nullptr);
  NoticeSink notice;

  Future<Unit> send();
  bool sending() const { return sending_; }
  MentionEditingController& input() { return input_; }

 signals:
  void changed();

 private:
  CommentApi api_;
  std::string taskUuid_;
  std::function<void()> onSent_;
  MentionEditingController input_;
  bool sending_ = false;
};

class QuickCommentBar final : public QWidget {
  Q_OBJECT
 public:
  QuickCommentBar(std::string taskUuid, std::function<void()> onSent, CommentApi api, QWidget* parent = nullptr);
  QuickCommentState& state() { return *state_; }
  MentionTextField* field() const { return field_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QuickCommentState* state_;
  MentionTextField* field_;
  QPushButton* sendButton_;
};

}  // namespace vostrel::app
