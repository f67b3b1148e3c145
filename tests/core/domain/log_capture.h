// Collects the console lines of the process-wide logger while in scope.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/tclog/logger.h"

namespace vostrel::testing {

// Swaps the logger's output for an in-memory sink and puts the earlier writer back on destruction.
// Nested captures must end in reverse order, or the wrong writer stays installed.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()), old_(tclog::StdTraceLogger()->Out()) {
    tclog::StdTraceLogger()->SetOutput(sink_);
  }
  ~LogCapture() { tclog::StdTraceLogger()->SetOutput(old_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  [[nodiscard]] std::vector<std::string> Lines() const {
    std::lock_guard lock(sink_->mu);
    return sink_->lines;
  }
  // Counts matching lines, not occurrences, so a line holding the needle twice adds one. Lines()
  // copies under the lock, and the search runs on that copy.
  [[nodiscard]] int Count(const std::string& needle) const {
    int n = 0;
    for (const auto& l : Lines())
      if (l.find(needle) != std::string::npos) ++n;
    return n;
  }

 private:
  struct Sink : tclog::Writer {
    void Write(std::string_view line) override {
      std::lock_guard lock(mu);
      lines.emplace_back(line);
    }
    mutable std::mutex mu;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Sink> sink_;
  std::shared_ptr<tclog::Writer> old_;
};

}  // namespace vostrel::testing
