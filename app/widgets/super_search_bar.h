#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/models/tag.h"
#include "app/models/task.h"
#include "app/models/teammate.h"
#include "app/support/future.h"
#include "app/support/timers.h"
#include "app/widgets/capsule_field.h"

class QVBoxLayout;

// The search field of the tasks tab and the task pickers: keywords become capsules, the query
// goes to the host as typed, and around the field it offers the number look-up, keyword, tag and
// owner chips, the recent tasks and the search history.
namespace vostrel::app {

struct TaskViewsContext;

struct KeywordCandidate {
  const char* keyword;
  const char* label;
  CapsuleType type;
};
const std::vector<KeywordCandidate>& keywordCandidates();
// The rows whose keyword starts with the word before the caret (case folded).
std::vector<KeywordCandidate> matchKeywordCandidates(const QString& text, int cursor, bool composing);
// "#" and six hex digits; anything else is the accent blue.
QRgb parseTagColor(const QString& text);
// Used owners most recent first, then the never used, by name; ten at most.
std::vector<Teammate> recentOwners(std::vector<Teammate> members);
// The `limit` most recently updated tasks, newest first; equal times keep the list's order.
std::vector<Task> mostRecentlyUpdated(const std::vector<Task>& tasks, std::size_t limit = 10);

struct SuperSearchBarInputs {
  bool enableDisplayIdLookup = false;
  QString hintText;
  std::function<void(const QString&)> onQueryChanged;
  std::function<void(const Task&)> onTaskSelected;
  std::function<void()> onCleared;
  // Shared with the host: each rebuild hands the same list on without copying it. None: no tasks.
  std::shared_ptr<const std::vector<Task>> localTasks;
  bool isLoading = false;
  bool showCreateButton = false;
  std::function<void()> onCreateTask;
  std::optional<QString> query;
  bool showRecentTasks = false;
  bool autofocus = false;
};

class SuperSearchBar final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDebounceMs = 200;

  SuperSearchBar(SuperSearchBarInputs inputs, const TaskViewsContext& context,
                 CapsuleFieldFactory field = editorCapsuleField, QWidget* parent = nullptr);
  ~SuperSearchBar() override;
  // A host rebuild: only a changed query is acted on; the rest is read afresh.
  void setInputs(SuperSearchBarInputs inputs);
  // The host's task list replaced while the bar is hidden: the bar follows it, as it would shown,
  // rather than keep the old list alive.
  void setLocalTasks(std::shared_ptr<const std::vector<Task>> tasks);

  CapsuleField* field() const { return field_; }
  const std::vector<Task>& results() const { return results_; }
  bool showResults() const { return showResults_; }
  const std::vector<KeywordCandidate>& keywordSuggestions() const { return keywords_; }
  bool showKeywords() const { return showKeywords_; }
  const std::vector<TagMatch>& tagSuggestions() const { return tags_; }
  bool showTags() const { return showTags_; }
  const std::vector<Teammate>& ownerSuggestions() const { return owners_; }
  bool showOwners() const { return showOwners_; }
  const std::vector<std::string>& history() const { return history_; }
  bool showHistory() const { return showHistory_; }
  bool historyExpanded() const { return historyExpanded_; }
  const std::vector<Task>& recentTasks() const { return recent_; }

  // What the field and the panels do, as input reaches them.
  void inputChanged(const QString& text);
  void submitted(const QString& text);
  void clearInput();
  void focusChanged(bool focused);
  void selectKeyword(const KeywordCandidate& candidate);
  void selectTag(const TagMatch& tag);
  void selectOwner(const Teammate& teammate);
  void selectTask(const Task& task);
  void selectHistory(const std::string& query);
  void deleteHistory(const std::string& query);
  void clearHistory();
  void expandHistory();
  void toggleRecentCollapsed();

 private:
  // False when the host removed the bar meanwhile.
  [[nodiscard]] bool handleQuery(const QString& text);
  // The host handed a new task list: the shown suggestions drop what it no longer holds.
  void localTasksChanged();
  void loadTagSuggestions(const QString& query);
  void loadOwnerSuggestions(const QString& query);
  void loadRecentTasks();
  void loadHistory();
  void saveHistory(const std::string& query);
  Future<std::vector<Teammate>> members();
  void render();
  QWidget* chipPanel(const QString& name);

  SuperSearchBarInputs inputs_;
  const TaskViewsContext& context_;
  CapsuleField* field_;
  QWidget* panels_ = nullptr;
  QVBoxLayout* panelLayout_ = nullptr;
  std::unique_ptr<TimerHandle> debounce_;
  std::vector<Task> results_;
  bool showResults_ = false;
  std::vector<TagMatch> tags_;
  bool showTags_ = false;
  std::vector<std::string> history_;
  bool showHistory_ = false;
  bool historyExpanded_ = false;
  bool historyCollapsed_ = false;
  std::vector<Task> recent_;
  bool recentCollapsed_ = false;
  int recentSeq_ = 0;
  std::optional<SharedFuture<std::vector<Teammate>>> membersFetch_;
  std::vector<Teammate> owners_;
  bool showOwners_ = false;
  std::vector<KeywordCandidate> keywords_;
  bool showKeywords_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vostrel::app
