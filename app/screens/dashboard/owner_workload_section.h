#pragma once

#include <QWidget>

#include <map>
#include <memory>
#include <string>

#include "app/screens/dashboard/loading_section.h"
#include "app/support/timers.h"

namespace vostrel::app {

class CoreService;

// "负载分析" of one assignee inside the teammate edit screen: three weeks of planned points on
// the absolute scale.
class OwnerWorkloadSection final : public LoadingSection {
  Q_OBJECT
 public:
  OwnerWorkloadSection(CoreService& core, Timers& timers, std::string assigneeUuid, QWidget* parent = nullptr);

  const std::map<std::int64_t, double>& workload() const { return workload_; }

 protected:
  void fetch(Answer answer) override;
  QWidget* content(QWidget* parent) override;

 private:
  CoreService& core_;
  std::string assignee_;
  std::map<std::int64_t, double> workload_;
};

}  // namespace vostrel::app
