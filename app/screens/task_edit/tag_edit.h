#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/models/tag.h"
#include "app/models/teammate.h"
#include "app/status/status_island_controller.h"
#include "app/support/future.h"
#include "app/support/timers.h"
#include "app/widgets/tag_emoji_sheet.h"
#include "app/widgets/tag_members_section.h"

class QLineEdit;
class QVBoxLayout;

// The full-page editor of one tag. It never calls the core to save or delete: the opener's
// functions do, and answer an error text or nothing.

namespace vostrel::app {

class CoreService;
class HeightReveal;
struct SectionHandle;

class TagEditState final : public QObject {
  Q_OBJECT
 public:
  static const std::vector<std::string>& palette();
  // "#" and six upper-case hexadecimal digits, else the default blue.
  static std::string normalizeHex(const std::string& color);

  TagEditState(TagEditRequest request, Timers& timers, QObject* parent = nullptr);
  ~TagEditState() override;

  // Starts the members load.
  void start();
  void close();
  bool alive() const { return *alive_; }

  const Tag& tag() const { return request_.tag; }
  const QString& nameText() const { return nameText_; }
  void setNameText(const QString& text);
  const QString& originalName() const { return originalName_; }
  const std::string& selectedColor() const { return selectedColor_; }
  const std::string& originalColor() const { return originalColor_; }
  bool nameModified() const;
  bool colorModified() const { return selectedColor_ != originalColor_; }
  void selectColor(const std::string& entry);
  void revertName();
  void revertColor();
  Future<Unit> saveName();
  Future<Unit> saveColor();

  TagMembersLoadState membersState() const { return membersState_; }
  const std::vector<Teammate>& teammates() const { return teammates_; }
  const std::vector<std::string>& memberUuids() const { return memberUuids_; }
  Future<Unit> loadMembers();
  Future<Unit> retryLoadMembers();

  QString statsText() const;
  QString cardTitle() const;
  void viewTasks();
  QString deleteTitle() const;
  // Asks `confirm`, then deletes through the opener; the screen closes on success.
  Future<Unit> confirmDelete(std::function<Future<bool>()> confirm);

  StatusIslandController& nameIsland() { return *nameIsland_; }
  StatusIslandController& colorIsland() { return *colorIsland_; }
  const std::vector<QString>& notices() const { return notices_; }

 signals:
  void changed();
  void notice(const QString& text);
  void changeLogReload();
  void finished();
  void unfocus();

 private:
  Future<Unit> save(bool name);
  void say(const QString& text);

  TagEditRequest request_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QString nameText_;
  QString originalName_;
  std::string selectedColor_;
  std::string originalColor_;
  std::unique_ptr<StatusIslandController> nameIsland_;
  std::unique_ptr<StatusIslandController> colorIsland_;
  std::vector<Teammate> teammates_;
  std::vector<std::string> memberUuids_;
  TagMembersLoadState membersState_ = TagMembersLoadState::loading;
  std::vector<QString> notices_;
};

struct TagEditScreenDeps {
  CoreService* core = nullptr;
  Timers* timers = nullptr;
  // The animation's timers; none jumps.
  Timers* animation = nullptr;
  // Opens the teammate edit screen of a member and settles once it closed.
  std::function<Future<Unit>(QWidget* context, const Teammate& teammate)> openTeammate;
};

class TagEditScreen final : public QWidget {
  Q_OBJECT
 public:
  TagEditScreen(TagEditRequest request, TagEditScreenDeps deps, QWidget* parent = nullptr);
  ~TagEditScreen() override;
  TagEditState& state() { return *state_; }

 private:
  void refresh();
  void openMember(const Teammate& teammate);

  TagEditScreenDeps deps_;
  std::unique_ptr<TagEditState> state_;
  QLineEdit* name_ = nullptr;
  HeightReveal* nameBar_ = nullptr;
  HeightReveal* colorBar_ = nullptr;
  std::vector<std::pair<std::string, QWidget*>> dots_;
  QWidget* stats_ = nullptr;
  QWidget* cardHost_ = nullptr;
  QVBoxLayout* cardLayout_ = nullptr;
  QString cardShownTitle_;
  TagMembersSection* members_ = nullptr;
  std::function<void()> reloadLogs_;
};

// The delete question, with its buttons named "tag_delete_cancel" and "tag_delete_confirm"; answers
// true through the red "删除".
Future<bool> confirmTagDelete(const QString& title, QWidget* parent);

}  // namespace vostrel::app
