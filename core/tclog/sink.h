// The asynchronous file sink: any thread queues a finished line without
// waiting; one worker thread per mounted writer hands the lines to it. The
// queue holds 1024 lines and drops the oldest when full. Problems of the sink
// itself go to standard error, at most one report per 30 seconds.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace vostrel::tclog {

// The byte writer behind a mounted sink: the rotator, or a fake in tests.
// Only the sink's worker thread calls it.
class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  virtual base::Result<size_t> Write(std::string_view bytes) = 0;
  // Hands buffered bytes on to the system; the worker calls it whenever its
  // queue runs dry, before answering a flush and before it stops.
  virtual base::Status Sync() { return {}; }
};

// The clock of the sink's bounded waits (flush, close); tests replace it.
class WaitClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~WaitClock() = default;
  [[nodiscard]] virtual time_point now() = 0;
  // With `lk` held on cv's mutex: waits until `pred()` or `deadline`; returns `pred()`.
  virtual bool waitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, time_point deadline,
                         const std::function<bool()>& pred) = 0;
};
[[nodiscard]] std::shared_ptr<WaitClock> SystemWaitClock();

// Rate-limited reports of the logging machinery's own problems.
class Reporter {
 public:
  using Now = std::function<std::chrono::steady_clock::time_point()>;
  using Out = std::function<void(std::string_view)>;
  explicit Reporter(Now now = {}, Out out = {});
  // Written when no report was written yet or 30 seconds have passed since
  // the last one (after "tclog: (N similar reports suppressed)" when N > 0);
  // otherwise only counted.
  void Report(std::string_view text);

 private:
  Now now_;
  Out out_;
  std::mutex mu_;
  std::optional<std::chrono::steady_clock::time_point> last_;
  int64_t suppressed_ = 0;
};
// The process-wide reporter (standard error).
[[nodiscard]] Reporter& DefaultReporter();
// The text and a line break on standard error.
void platformWrite(std::string_view text);
// DefaultReporter().Report(text).
void platformReport(std::string_view text);

class asyncWriter;

class fileSink {
 public:
  static constexpr size_t kQueueCapacity = 1024;
  static constexpr std::chrono::seconds kWaitBound{2};

  explicit fileSink(std::shared_ptr<WaitClock> clock = SystemWaitClock(), Reporter* reporter = nullptr);
  ~fileSink();
  fileSink(const fileSink&) = delete;
  fileSink& operator=(const fileSink&) = delete;

  // Starts a worker on `w`; a previous worker is told to stop and drains its
  // remaining lines into its old writer on its own.
  void Mount(std::shared_ptr<ByteWriter> w);
  // Queues a line without waiting (dropped silently when nothing is mounted);
  // returns its length.
  size_t WriteString(std::string line);
  size_t Write(std::string_view bytes) { return WriteLine(bytes); }
  // The same, copying the line into a reused queue slot.
  size_t WriteLine(std::string_view line);
  // Waits at most ~2 s to hand the request over and ~2 s more for the answer;
  // true when every line queued before the call has been written.
  bool Flush();
  // Unmounts (later lines are dropped) and waits at most 2 s for the worker.
  void Close();
  // Lines lost since the last drop notice.
  [[nodiscard]] uint64_t Dropped() const { return dropped_->load(); }

 private:
  std::shared_ptr<WaitClock> clock_;
  Reporter* reporter_;
  mutable std::mutex mu_;
  std::shared_ptr<asyncWriter> q_;
  std::shared_ptr<std::atomic<uint64_t>> dropped_;
};

// `defaultFileSink`: every trace logger made by newTraceLogger and every
// AsyncWrite line land here. Lives for the whole process.
[[nodiscard]] const std::shared_ptr<fileSink>& DefaultFileSink();

// Archive formats of rotated backups.
enum class CompressFormat : int { Gz = 0, Zip = 1, Tgz = 2 };
// "gz", "zip", "tgz" (any other value "gz").
[[nodiscard]] std::string_view CompressFormatString(CompressFormat f);
// ".gz", ".zip", ".tgz".
[[nodiscard]] std::string_view CompressFormatSuffix(CompressFormat f);

struct FileLogConfig {
  std::string Dir;       // "var/logs" when empty
  std::string Filename;  // required
  int MaxSize = 0;       // MiB; 10 when not positive
  int MaxBackups = 0;    // 5 when not positive
  CompressFormat Compress = CompressFormat::Gz;

  // Fills the defaults; a format outside 0..2 is reported and becomes gz.
  void ApplyDefaults(Reporter* reporter = nullptr);
};
using FileLogOption = std::function<void(FileLogConfig&)>;

// Mounts the process-wide sink on `dir`/`filename` with a rotator. A folder
// not beginning with "/" is joined under the home folder. Options adjust the
// configuration before the defaults are filled in.
base::Status InitLogFile(const std::string& dir, const std::string& filename,
                         const std::vector<FileLogOption>& opts = {});
// `dir` when absolute, else joined under the home folder.
[[nodiscard]] base::Result<std::string> resolveLogDir(std::string_view dir);
// Mounts `sink` on a rotator for `cfg`, the folder always under the home folder.
base::Status mountFileSink(fileSink& sink, FileLogConfig cfg);

// Queues a preformatted line on the process-wide sink ("\n" appended when missing).
void AsyncWrite(std::string line);
// Flush of the process-wide sink.
bool Flush();

}  // namespace vostrel::tclog
