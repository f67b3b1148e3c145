#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/models/teammate.h"
#include "app/state/teammate_match.h"
#include "app/state/settings_store.h"
#include "app/state/state.h"
#include "app/support/future.h"
#include "app/support/timers.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

// The assignee sheet "负责人": teammate cards, recent ones first, an input that searches them
// and creates a teammate from the typed name; each pick is reported at once. And the checks of
// the teammate edit screen's save operations.
namespace vostrel::app {

class CountdownController;
class VirtualFlow;

struct TeammatePickerOptions {
  std::optional<std::string> selectedUuid;
  std::function<void(const Teammate&)> onSelected;
  AsyncProvider<std::vector<Teammate>>* teammates = nullptr;
  std::function<Future<Teammate>(const std::string& nickname)> createTeammate;
  // Makes every list of teammates reload.
  std::function<void()> invalidateTeammates;
  // Opens the teammate's edit screen; the edit screen's issue fills it.
  std::function<void(const Teammate&)> openEdit;
  SettingsStore::Reader readSetting;
  SettingsStore::Writer writeSetting;
  Timers* timers = nullptr;
};

// Opens a teammate's edit page when the options name no opener of their own; the edit screens
// set it at start.
inline std::function<void(QWidget* context, const Teammate&)> defaultTeammateEditOpener;

// "3 · 4.5", or "未分配" without tasks.
QString teammateLoadText(const Teammate& teammate);

class TeammatePickerSheet final : public QWidget {
  Q_OBJECT
 public:
  // The chosen uuid on "完成", nothing when dismissed.
  static Future<std::optional<std::string>> show(QWidget* window, TeammatePickerOptions options);

  explicit TeammatePickerSheet(TeammatePickerOptions options, QWidget* parent = nullptr);
  ~TeammatePickerSheet() override;

  const std::optional<std::string>& selectedUuid() const { return selected_; }
  QLineEdit* input() const { return input_; }
  void select(const Teammate& teammate);
  void submitInput();
  void createFromInput();
  QSize sizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The loaded list with what the search reads of it, made once per load.
  struct Listed {
    std::vector<Teammate> all;
    TeammateSearchIndex index;
    std::vector<std::size_t> recent;
    int generation = 0;
  };
  std::shared_ptr<const Listed> listed();
  void render();
  // Cards exist only for the rows in view.
  void showIn(VirtualFlow* grid, const std::shared_ptr<const Listed>& listed, std::vector<std::size_t> positions);
  QWidget* card(const Teammate& teammate);
  // The sheet ends below a whole row of cards rather than across one: what the list shows at the
  // top is measured and the sheet gives up the part of the row its edge would cut.
  void fitToRows();

  TeammatePickerOptions options_;
  std::optional<std::string> selected_;
  QString query_;
  bool pressing_ = false;
  CountdownController* countdown_ = nullptr;
  QWidget* ring_ = nullptr;
  QLabel* title_;
  QHBoxLayout* header_;
  QLineEdit* input_;
  QVBoxLayout* body_;
  QLabel* loading_;
  QLabel* error_;
  QScrollArea* scroll_;
  QWidget* holder_;
  // The height the sheet asks for while it gives up `trim_` pixels of its full share, or -1.
  int fitHeight_ = -1;
  int trim_ = 0;
  bool fitting_ = false;
  QPointer<QWidget> watchedWindow_;
  QWidget* recentTitle_;
  QWidget* allTitle_;
  VirtualFlow* recentGrid_;
  VirtualFlow* allGrid_;
  QVBoxLayout* createRow_;
  QWidget* create_ = nullptr;
  std::shared_ptr<const Listed> listed_;
  int generation_ = 0;
  WatchHandle watch_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The edit screen's profile save: an error text, or nothing once saved.
struct TeammateProfile {
  std::string uuid;
  std::string email;
  std::string nickname;
  std::string phone;
};
Future<std::optional<std::string>> saveTeammateProfile(
    const TeammateProfile& profile, const std::vector<Teammate>& teammates,
    const std::function<Future<Teammate>(const TeammateProfile& trimmed)>& update);
Future<std::optional<std::string>> saveTeammateRemark(
    const std::string& uuid, const std::string& text,
    const std::function<Future<Teammate>(const std::string& uuid, const std::string& text)>& update);

// Opens the edit screen of the member with `uuid`, fetched afresh; says so when it is gone.
Future<Unit> openMemberRef(QWidget* context, const std::string& uuid,
                           std::function<Future<std::vector<Teammate>>()> membersFetcher,
                           std::function<Future<Unit>(QWidget*, const Teammate&)> editLauncher,
                           std::function<void(const std::string&)> debugLogger = nullptr);

}  // namespace vostrel::app
