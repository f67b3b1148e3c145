#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>
#include <vector>

namespace vostrel::runner {

// Turns SIGTERM and SIGINT into a Qt signal on the event loop: the handler only writes the
// signal number into a pipe that the loop watches.
class SignalPipe final : public QObject {
  Q_OBJECT

 public:
  explicit SignalPipe(const std::vector<int>& signalNumbers, QObject* parent = nullptr);
  ~SignalPipe() override;

 signals:
  void received(int signal);

 private:
  void drain();

  std::unique_ptr<QSocketNotifier> notifier_;
  std::vector<int> signals_;
};

}  // namespace vostrel::runner
