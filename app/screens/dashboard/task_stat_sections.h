#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/task_facade.h"
#include "app/screens/dashboard/loading_section.h"
#include "app/state/data_providers.h"
#include "app/support/timers.h"

// The "任务统计" sections of the teammate and tag edit screens: open leaf tasks assigned to or
// mentioning a teammate, or carrying a tag. Each loads once when shown and again on "重试"; an
// answer of a replaced load changes nothing; the island runs only for a load slower than 200 ms.
namespace vostrel::app {

class CoreService;

// To-do and in-progress tasks without children, as the task list would filter them.
TaskFilter statsCountFilter();

class CountSectionBase : public LoadingSection {
  Q_OBJECT
 public:
  CountSectionBase(CoreService& core, Timers& timers, const char* objectName, QWidget* parent);

 protected:
  // The counts of one load; the values come back in order.
  virtual Future<std::vector<std::int64_t>> fetchCounts() = 0;
  virtual void loaded(const std::vector<std::int64_t>& counts, std::int64_t elapsedMs) = 0;
  virtual void loadFailed(const std::string& error, std::int64_t elapsedMs) = 0;
  CoreService& core_;
  const BoundLogger log_;

 private:
  void fetch(Answer answer) final;
};

// One card: the title and the number of open tasks matching the params.
class TaskStatCardSection final : public CountSectionBase {
  Q_OBJECT
 public:
  TaskStatCardSection(CoreService& core, Timers& timers, QString title, TaskCountParams params, std::string logTag,
                      std::function<void()> onTap, QWidget* parent = nullptr);
  std::int64_t count() const { return count_; }
  void tap();

 protected:
  Future<std::vector<std::int64_t>> fetchCounts() override;
  void loaded(const std::vector<std::int64_t>& counts, std::int64_t elapsedMs) override;
  void loadFailed(const std::string& error, std::int64_t elapsedMs) override;
  QWidget* content(QWidget* parent) override;

 private:
  QString title_;
  TaskCountParams params_;
  std::string logTag_;
  std::function<void()> onTap_;
  std::int64_t count_ = 0;
};

// Two cards: tasks assigned to the teammate, and tasks mentioning them.
class TeammateTaskStatsSection final : public CountSectionBase {
  Q_OBJECT
 public:
  TeammateTaskStatsSection(CoreService& core, Timers& timers, std::string uuid, QString name,
                           std::function<void()> onAssigned, std::function<void()> onMentioned,
                           QWidget* parent = nullptr);
  std::int64_t assigned() const { return assigned_; }
  std::int64_t mentions() const { return mentions_; }
  void tapAssigned();
  void tapMentions();

 protected:
  Future<std::vector<std::int64_t>> fetchCounts() override;
  void loaded(const std::vector<std::int64_t>& counts, std::int64_t elapsedMs) override;
  void loadFailed(const std::string& error, std::int64_t elapsedMs) override;
  QWidget* content(QWidget* parent) override;

 private:
  std::string uuid_;
  QString name_;
  std::function<void()> onAssigned_;
  std::function<void()> onMentioned_;
  std::int64_t assigned_ = 0;
  std::int64_t mentions_ = 0;
};

// Fills the teammate and tag edit screens' statistics seams with these sections and the owner
// workload.
void installEditStatSections(CoreService& core, Timers& timers);

}  // namespace vostrel::app
