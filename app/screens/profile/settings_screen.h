#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "app/screens/profile/settings_state.h"
#include "app/support/timers.h"

class QLabel;
class QSlider;
class QVBoxLayout;

namespace vostrel::app {

class CoreService;
class SettingsStore;

// A painted on/off switch in the theme's primary colour.
class SwitchToggle final : public QAbstractButton {
  Q_OBJECT
 public:
  explicit SwitchToggle(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {40, 22}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

struct SettingsScreenEnv {
  SettingsState::Deps state;
  Timers* timers = nullptr;
  // The title's two-second hold makes its inbox task here; none leaves the title plain.
  CoreService* core = nullptr;
  // The title row's status island; none leaves it out.
  std::function<QWidget*(QWidget* parent)> statusSlot;
};

// "/settings": the rows over a `SettingsState`.
class SettingsScreen final : public QWidget {
  Q_OBJECT
 public:
  SettingsScreen(SettingsScreenEnv env, std::optional<SettingsFocusTarget> focus, QWidget* parent = nullptr);
  ~SettingsScreen() override;
  SettingsState& state() { return *state_; }

  // The rows' dialogs, each opened over this screen.
  void showMaxLevelEditor();
  void showRecentTagCountEditor();
  void showClearCacheConfirm();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void build();
  void refresh();
  QWidget* row(const QString& title, const char* name, QLabel** trailing, std::function<void()> onTap);

  SettingsScreenEnv env_;
  SettingsState* state_;
  bool framed_ = false;
  QWidget* maxLevelRow_ = nullptr;
  QLabel* maxLevelText_ = nullptr;
  QLabel* parentText_ = nullptr;
  QWidget* tagQueryRow_ = nullptr;
  QLabel* tagQueryText_ = nullptr;
  QWidget* recentRow_ = nullptr;
  QLabel* recentText_ = nullptr;
  QWidget* pollRow_ = nullptr;
  QLabel* pollValue_ = nullptr;
  QSlider* pollSlider_ = nullptr;
  QWidget* carouselRow_ = nullptr;
  QLabel* carouselValue_ = nullptr;
  QSlider* carouselSlider_ = nullptr;
  std::array<SwitchToggle*, 5> panels_{};
};

// The archive switch "搜索包含" over `archive_include_in_list`; loads once when opened.
class ArchiveSettingsModel final : public QObject {
  Q_OBJECT
 public:
  explicit ArchiveSettingsModel(SettingsStore& settings, QObject* parent = nullptr);
  void load();
  void save(bool on);
  bool loaded() const { return loaded_; }
  bool on() const { return on_; }
  void close() { shown_ = false; }

 signals:
  void changed();

 private:
  SettingsStore& settings_;
  bool loaded_ = false;
  bool on_ = false;
  bool shown_ = true;
};

// The developer tools' "归档设置" dialog.
Future<int> showArchiveSettingsDialog(QWidget* parent, SettingsStore& settings);

}  // namespace vostrel::app
