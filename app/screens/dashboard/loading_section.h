#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "app/status/status_island_controller.h"
#include "app/support/timers.h"

class QVBoxLayout;

namespace vostrel::app {

// A section of an edit screen that loads once when shown and again on "重试": "加载中…" while
// the newest load runs, "加载失败" with "重试" after it failed, else its content. An answer of a
// replaced load changes nothing, and the island runs only for a load slower than 200 ms.
class LoadingSection : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::int64_t kIslandDelayMs = 200;
  ~LoadingSection() override;
  bool loading() const { return loading_; }
  bool failed() const { return failed_; }
  StatusIslandController& island() { return *island_; }
  void load();

 protected:
  // `stateName` names the state views "<stateName>-loading", "-failed" and "-retry".
  LoadingSection(Timers& timers, const char* objectName, QString stateName, QWidget* parent);
  void showEvent(QShowEvent* event) override;

  // Takes one load's outcome in and says whether it succeeded; run only while that load is the
  // newest and the section still stands.
  using Answer = std::function<void(const std::function<bool()>& apply)>;
  virtual void fetch(Answer answer) = 0;
  virtual QWidget* content(QWidget* parent) = 0;

  // The section's column; the header goes in first.
  QVBoxLayout* column() const;
  // The header's island: neither elapsed seconds nor a success tick here.
  QWidget* newIsland();
  // Puts the view of the present state below the header.
  void rebuild();

  Timers& timers_;

 private:
  QString stateName_;
  std::unique_ptr<StatusIslandController> island_;
  bool loading_ = true;
  bool failed_ = false;
  bool started_ = false;
  int loads_ = 0;
  std::unique_ptr<TimerHandle> islandDelay_;
  QWidget* body_ = nullptr;
};

}  // namespace vostrel::app
