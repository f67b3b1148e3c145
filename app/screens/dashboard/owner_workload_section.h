#pragma once

#include <QWidget>

#include <map>
#include <memory>
#include <string>

#include "app/status/status_island_controller.h"
#include "app/support/timers.h"

namespace vostrel::app {

class CoreService;

// "负载分析" of one assignee inside the teammate edit screen: three weeks of planned points on
// the absolute scale. It loads once when shown and again on "重试"; an answer of a replaced load
// changes nothing, and the island runs only for a load slower than 200 ms.
class OwnerWorkloadSection final : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::int64_t kIslandDelayMs = 200;
  OwnerWorkloadSection(CoreService& core, Timers& timers, std::string assigneeUuid, QWidget* parent = nullptr);
  ~OwnerWorkloadSection() override;

  bool loading() const { return loading_; }
  bool failed() const { return failed_; }
  const std::map<std::int64_t, double>& workload() const { return workload_; }
  StatusIslandController& island() { return *island_; }
  void load();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();

  CoreService& core_;
  Timers& timers_;
  std::string assignee_;
  std::unique_ptr<StatusIslandController> island_;
  std::map<std::int64_t, double> workload_;
  bool loading_ = true;
  bool failed_ = false;
  bool started_ = false;
  int loads_ = 0;
  std::unique_ptr<TimerHandle> islandDelay_;
  QWidget* body_ = nullptr;
};

}  // namespace vostrel::app
