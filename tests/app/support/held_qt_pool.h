#pragma once

#include <QSemaphore>
#include <QThreadPool>

namespace vostrel::app {

// Every thread of Qt's own pool kept busy until the holder goes, as while the painting waits for
// a tall fill's pieces behind long jobs there.
class HeldQtPool {
 public:
  HeldQtPool() : count_(QThreadPool::globalInstance()->maxThreadCount()) {
    for (int i = 0; i < count_; ++i) {
      QThreadPool::globalInstance()->start([this] {
        started_.release();
        release_.acquire();
      });
    }
    started_.acquire(count_);
  }
  ~HeldQtPool() {
    release_.release(count_);
    QThreadPool::globalInstance()->waitForDone();
  }
  HeldQtPool(const HeldQtPool&) = delete;
  HeldQtPool& operator=(const HeldQtPool&) = delete;

 private:
  int count_;
  QSemaphore started_, release_;
};

}  // namespace vostrel::app
