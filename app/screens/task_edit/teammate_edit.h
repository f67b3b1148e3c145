#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/models/tag.h"
#include "app/models/teammate.h"
#include "app/state/settings_store.h"
#include "app/status/status_island_controller.h"
#include "app/support/future.h"
#include "app/support/timers.h"
#include "app/widgets/tag_emoji_sheet.h"

class QLineEdit;
class QVBoxLayout;

// The full-page editor of one teammate. Like the tag editor it writes nothing itself: the opener
// hands over the functions that save and load.
namespace vostrel::app {

class AutoNumberController;
class CoreService;
class HeightReveal;
class PersistedBaseline;
class TagFacade;

using TextAnswer = Future<std::optional<std::string>>;

struct TeammateEditRequest {
  Teammate teammate;
  std::function<TextAnswer(const std::string& nickname, const std::string& email, const std::string& phone)> save;
  std::function<void()> viewMentionedTasks;
  std::function<void()> viewAssignedTasks;
  std::function<TextAnswer(const std::string& remark)> saveRemark;
  std::function<Future<std::vector<Tag>>(const std::string& uuid)> loadTags;
  std::function<Future<Unit>(const std::string& uuid, const std::vector<std::string>& tagUuids)> saveTags;
};

enum class TeammateField { nickname = 0, email, phone };
enum class TagsState { loading, failed, ok };

class TeammateEditState final : public QObject {
  Q_OBJECT
 public:
  TeammateEditState(TeammateEditRequest request, Timers& timers, QObject* parent = nullptr);
  ~TeammateEditState() override;

  void start();
  void close();
  bool alive() const { return *alive_; }
  const Teammate& teammate() const { return request_.teammate; }

  const QString& text(TeammateField f) const { return texts_[int(f)]; }
  void setText(TeammateField f, const QString& text);
  const QString& saved(TeammateField f) const { return saved_[int(f)]; }
  bool modified(TeammateField f) const;
  void revert(TeammateField f);
  Future<Unit> save(TeammateField f);
  StatusIslandController& island(TeammateField f) { return *islands_[int(f)]; }

  AutoNumberController& remark() { return *remark_; }
  PersistedBaseline& remarkBaseline() { return *remarkBaseline_; }
  std::string remarkDraftKey() const { return "teammate:" + request_.teammate.uuid() + ":remark"; }
  Future<bool> saveRemark(const QString& storageText);

  TagsState tagsState() const { return tagsState_; }
  const std::vector<Tag>& tags() const { return tags_; }
  bool tagBaselineReady() const { return tagsState_ == TagsState::ok; }
  Future<Unit> loadTags();
  Future<Unit> retryLoadTags();
  // The sheet may open; otherwise the notice says why not.
  bool mayOpenTagSheet();
  // The sheet's changed selection.
  Future<Unit> tagsPicked(const std::vector<Tag>& tags);

  void viewAssigned();
  void viewMentioned();
  const std::vector<QString>& notices() const { return notices_; }

 signals:
  void changed();
  void notice(const QString& text, int durationMs);
  void changeLogReload();
  void unfocus();

 private:
  void say(const QString& text, int durationMs = 0);

  TeammateEditRequest request_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::array<QString, 3> texts_;
  std::array<QString, 3> saved_;
  std::array<std::unique_ptr<StatusIslandController>, 3> islands_;
  std::vector<Tag> tags_;
  TagsState tagsState_ = TagsState::ok;
  std::vector<QString> notices_;
  std::unique_ptr<PersistedBaseline> remarkBaseline_;
  std::unique_ptr<AutoNumberController> remark_;
};

struct TeammateEditScreenDeps {
  CoreService* core = nullptr;
  Timers* timers = nullptr;
  Timers* animation = nullptr;
  // The tag sheet's options apart from the selection; the screen fills entity, tags and result.
  std::function<TagEmojiPickerOptions()> tagSheetOptions;
};

class TeammateEditScreen final : public QWidget {
  Q_OBJECT
 public:
  TeammateEditScreen(TeammateEditRequest request, TeammateEditScreenDeps deps, QWidget* parent = nullptr);
  ~TeammateEditScreen() override;
  TeammateEditState& state() { return *state_; }
  void openTagSheet();

 private:
  void refresh();

  TeammateEditScreenDeps deps_;
  std::unique_ptr<TeammateEditState> state_;
  std::array<QLineEdit*, 3> fields_{};
  std::array<HeightReveal*, 3> bars_{};
  QWidget* tagContent_ = nullptr;
  QVBoxLayout* tagLayout_ = nullptr;
  std::function<void()> reloadLogs_;
};

// What the opener needs from the application.
struct TeammateEditOpener {
  CoreService* core = nullptr;
  Timers* timers = nullptr;
  Timers* animation = nullptr;
  // The list that makes the e-mail check see every teammate, and its reload once the page closed.
  std::function<Future<std::vector<Teammate>>()> teammates;
  std::function<void()> invalidateTeammates;
  // The tasks tab with the teammate's assigned or mentioning tasks, reached over `navigator`
  // (the one the edit page was pushed on).
  std::function<void(Navigator* navigator, const Teammate&)> viewAssigned;
  std::function<void(Navigator* navigator, const Teammate&)> viewMentioned;
  std::function<TagEmojiPickerOptions()> tagSheetOptions;

  // The process's opener, set at start-up.
  static TeammateEditOpener& instance();
};

// The request whose functions go through the core, as the teammate pages are opened with.
TeammateEditRequest teammateEditRequest(const Teammate& teammate, const TeammateEditOpener& opener,
                                        Navigator* navigator = nullptr);
// Pushes the teammate's edit page as a tracked builder route; settles once it closed, after the
// teammate list was told to reload.
Future<Unit> openTeammateEdit(QWidget* context, const Teammate& teammate,
                              const TeammateEditOpener& opener = TeammateEditOpener::instance());

}  // namespace vostrel::app
