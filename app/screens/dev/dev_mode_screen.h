#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/services/sharing.h"
#include "app/widgets/dev_actions/dev_actions.h"

class QVBoxLayout;

namespace vostrel::app {

class DevActionButton;
class Timers;

// Which developer actions run; each position has its own flag, several may run at once.
class DevModeScreenState final : public QObject {
  Q_OBJECT
 public:
  explicit DevModeScreenState(DevActionEnv env, QObject* parent = nullptr);
  // Runs the action at `index` with `context`; a running one ignores the tap. A failure shows
  // the label, "失败: " and the error on `context`.
  void run(int index, QWidget* context);
  bool running(int index) const { return running_.count(index) != 0; }
  DevActionEnv& env() { return env_; }

 signals:
  void runningChanged(int index);

 private:
  DevActionEnv env_;
  std::set<int> running_;
};

class DevModeScreen final : public QWidget {
  Q_OBJECT
 public:
  // `openAbout` pushes the about screen; empty hides its button.
  DevModeScreen(DevActionEnv env, std::function<void(QWidget* from)> openAbout = {}, QWidget* parent = nullptr);
  DevModeScreenState& state() { return *state_; }
  DevActionButton* button(int index) const { return buttons_.at(std::size_t(index)); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DevModeScreenState* state_;
  std::vector<DevActionButton*> buttons_;
};

// Report bounds in Unix ms: local midnights, the end exclusive.
struct ReportBounds {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string kind;  // "completed_leaf" or "planned_leaf"
  bool operator==(const ReportBounds&) const = default;
};
ReportBounds dailyReportBounds(QDate today);
// Future weeks report planned work, the current and past ones completed work.
ReportBounds weeklyReportBounds(QDate monday, QDate today);
ReportBounds rangeReportBounds(QDate start, QDate end);

struct LabDeps {
  // Each answers what the share sheet did; empty ones fail with "分享不可用".
  std::function<Future<BatchShareResult>(const ReportBounds&)> daily, weekly, range;
  // The pickers; nothing when cancelled.
  std::function<Future<std::optional<QDate>>(QWidget* from)> pickWeek;
  std::function<Future<std::optional<std::pair<std::optional<QDate>, std::optional<QDate>>>>(QWidget* from)> pickRange;
  std::function<QDate()> today;
  // The page title's hold; without both the title is plain.
  CoreService* core = nullptr;
  Timers* timers = nullptr;
  static LabDeps of(CoreService& core, engine::SharePlugin* share, Timers* timers);
};

class LabScreen final : public QWidget {
  Q_OBJECT
 public:
  explicit LabScreen(LabDeps deps, QWidget* parent = nullptr);
  void exportDaily();
  void exportWeekly();
  void exportRange();

 private:
  void handle(const Result<BatchShareResult>& r);
  LabDeps deps_;
};

// Pushes the developer mode screen or the lab on the navigator `from` sits in, on their tracked
// pages; the profile tab and the ball open them through these.
struct DevEntryOpeners {
  std::function<void(QWidget* from)> devMode;
  std::function<void(QWidget* from)> lab;
};
void pushDevModeScreen(QWidget* from, DevActionEnv env, std::function<void(QWidget*)> openAbout = {});
void pushLabScreen(QWidget* from, LabDeps deps);

}  // namespace vostrel::app
