/*
 * Takes log lines from many threads into a bounded queue and writes them from one worker thread,
 * so a logging call does not wait for the disk. InitLogFile and mountFileSink build a rotator and
 * mount it; a line then passes from fileSink through put into the ring, and run hands it to the
 * ByteWriter with the lock released. Flush and Close leave a request under the queue's mutex, wake
 * the worker and wait a bounded time for its answer. Write failures go to a Reporter that limits
 * how often it prints.
 */
#include "core/tclog/sink.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <thread>

#include <fmt/format.h>

#include "core/base/gofmt.h"
#include "core/tclog/rotator.h"

namespace vostrel::tclog {
namespace {

class SystemClock final : public WaitClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  bool waitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, time_point deadline,
                 const std::function<bool()>& pred) override {
    // Returns the value of pred at the end of the wait, so false means the deadline passed with
    // the condition still unmet.
    return cv.wait_until(lk, deadline, pred);
  }
};

// Lines taken out of the queue per lock; keeps the worker off the producers' lock.
constexpr size_t kBatch = 64;
// After the queue runs dry the worker naps this long before it sleeps for good;
// while it naps producers wake it only once a batch is waiting, so a busy
// stream of lines costs neither a wake-up nor a write per line.
constexpr auto kNap = std::chrono::milliseconds(1);

}  // namespace

std::shared_ptr<WaitClock> SystemWaitClock() {
  static const auto* clock = new std::shared_ptr<WaitClock>(std::make_shared<SystemClock>());
  return *clock;
}

Reporter::Reporter(Now now, Out out) : now_(std::move(now)), out_(std::move(out)) {
  if (!now_) now_ = [] { return std::chrono::steady_clock::now(); };
  if (!out_) out_ = platformWrite;
}

// Lets one report through per 30 seconds, whatever its text, and counts the others. With reports
// at 0, 10, 20 and 35 seconds, the first is printed, two are counted, and the last prints a note
// of 2 suppressed and then its own text.
void Reporter::Report(std::string_view text) {
  int64_t suppressed = 0;
  {
    std::lock_guard lock(mu_);
    const auto t = now_();
    if (last_ && t - *last_ < std::chrono::seconds(30)) {
      ++suppressed_;
      return;
    }
    suppressed = suppressed_;
    suppressed_ = 0;
    last_ = t;
  }
  // Printed after the lock is released, so a slow output does not hold up other threads that
  // report.
  if (suppressed > 0) out_(fmt::format("tclog: ({} similar reports suppressed)", suppressed));
  out_(text);
}

// Never destroyed, because a detached worker may still report while the process is exiting.
Reporter& DefaultReporter() {
  static auto* reporter = new Reporter();
  return *reporter;
}

void platformWrite(std::string_view text) {
  std::string line(text);
  line += '\n';
  // Text and newline go out in one call, so reports from several threads do not mix within a line.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void platformReport(std::string_view text) {
  DefaultReporter().Report(text);
}

// One worker thread over one writer. The queue is a ring of fixed capacity;
// when it is full the oldest line makes room for the newest.
class asyncWriter : public std::enable_shared_from_this<asyncWriter> {
 public:
  asyncWriter(std::shared_ptr<ByteWriter> w, size_t capacity, std::shared_ptr<std::atomic<uint64_t>> dropped,
              Reporter* reporter)
      : writer_(std::move(w)), capacity_(capacity), dropped_(std::move(dropped)), reporter_(reporter) {}

  // The thread holds its own reference, so the object lives until run returns even if the sink has
  // let go of it. shared_from_this needs an owning shared_ptr, so this cannot move into the
  // constructor.
  void start() {
    std::thread([self = shared_from_this()] { self->run(); }).detach();
  }

  template <class Line>
  void put(Line&& line) {
    bool wake;
    {
      std::lock_guard lock(mu_);
      // The ring starts with no slots, so the first line must grow it before any index is taken
      // modulo its size. Lines are dropped only once the ring has reached its capacity.
      if (count_ == ring_.size() && ring_.size() < capacity_) grow();
      if (count_ == ring_.size()) {
        ring_[head_].clear();
        // The freed slot takes the new line: with 16 full slots and head_ 3, head_ becomes 4,
        // count_ 15, and the new line lands at (4 + 15) % 16 = 3.
        head_ = (head_ + 1) % ring_.size();
        --count_;
        dropped_->fetch_add(1, std::memory_order_relaxed);
      }
      std::string& slot = ring_[(head_ + count_) % ring_.size()];
      if constexpr (std::is_same_v<std::decay_t<Line>, std::string_view>) {
        slot.assign(line);
      } else {
        slot = std::forward<Line>(line);
      }
      ++count_;
      // A sleeping worker has no timeout and must be woken for any line. A napping one wakes by
      // itself, so it is nudged at most once per nap, when 64 lines wait.
      wake = sleeping_ || (napping_ && !nudged_ && count_ >= kBatch);
      if (napping_ && wake) nudged_ = true;
    }
    if (wake) wake_.notify_one();
  }

  // Waits in two steps, each up to kWaitBound: first for the worker to pick up the request, then
  // for it to finish. True means the lines queued before the call were passed to the writer and
  // Sync was called; write errors go to the reporter, not to the result.
  bool flush(WaitClock& clock) {
    std::unique_lock lk(mu_);
    if (stop_) return false;
    auto req = std::make_shared<FlushReq>();
    flushReqs_.push_back(req);
    wake_.notify_one();
    clock.waitUntil(lk, changed_, clock.now() + fileSink::kWaitBound, [&] { return req->taken || stop_; });
    if (!req->taken) {
      // Withdrawn so that the worker does not carry out a flush nobody waits for.
      std::erase(flushReqs_, req);
      return false;
    }
    // Waits for stopped_ and not stop_, because a request already taken is still completed after
    // stop is called.
    clock.waitUntil(lk, changed_, clock.now() + fileSink::kWaitBound, [&] { return req->done || stopped_; });
    return req->done;
  }

  // Only asks the worker to finish, and does not wait. changed_ is notified too, so that a flush
  // not yet taken gives up at once.
  void stop() {
    std::lock_guard lock(mu_);
    if (stop_) return;
    stop_ = true;
    wake_.notify_one();
    changed_.notify_all();
  }

  bool waitStopped(WaitClock& clock, std::chrono::steady_clock::duration bound) {
    std::unique_lock lk(mu_);
    return clock.waitUntil(lk, changed_, clock.now() + bound, [&] { return stopped_; });
  }

 private:
  // Shared by the waiting caller and the worker, since the caller may time out and leave while the
  // worker still holds the request. Both flags are guarded by mu_.
  struct FlushReq {
    bool taken = false;
    bool done = false;
  };

  // The ring starts small and doubles up to its capacity: a short process
  // logs a few lines, and a full ring of empty strings is some 32 KB to touch.
  void grow() {
    // Brings the oldest line to index 0, so the added slots follow the newest line. Without this,
    // a ring that had wrapped would have empty slots in the middle of its lines.
    std::rotate(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(head_), ring_.end());
    head_ = 0;
    ring_.resize(std::min(capacity_, std::max<size_t>(16, ring_.size() * 2)));
  }

  // Moves up to `most` lines into `batch`; slots and batch swap buffers so
  // neither side allocates once both are warm.
  void take(std::vector<std::string>& batch, size_t& used, size_t most) {
    while (count_ > 0 && used < most) {
      if (used == batch.size()) batch.emplace_back();
      std::swap(batch[used++], ring_[head_]);
      ring_[head_].clear();
      head_ = (head_ + 1) % ring_.size();
      --count_;
    }
  }

  // Checks in order for flush requests, stop, waiting lines, a pending sync, then naps and finally
  // sleeps. Every step that releases the lock goes back to the top, because anything may have
  // changed meanwhile.
  void run() {
    std::vector<std::string> batch(kBatch);
    size_t used = 0;
    bool dirty = false;
    bool napped = false;
    std::unique_lock lk(mu_);
    for (;;) {
      if (!flushReqs_.empty()) {
        std::vector<std::shared_ptr<FlushReq>> reqs(flushReqs_.begin(), flushReqs_.end());
        flushReqs_.clear();
        for (auto& r : reqs) r->taken = true;
        // Takes everything and not just one batch, so each line queued before the flush request is
        // covered by it.
        take(batch, used, SIZE_MAX);
        changed_.notify_all();
        lk.unlock();
        writeAll(batch, used);
        sync();
        dirty = false;
        lk.lock();
        for (auto& r : reqs) r->done = true;
        changed_.notify_all();
        continue;
      }
      if (stop_) {
        // fileSink detaches this queue before calling stop and calls put under its own lock, so no
        // line can arrive after this last take.
        take(batch, used, SIZE_MAX);
        lk.unlock();
        writeAll(batch, used);
        sync();
        lk.lock();
        stopped_ = true;
        changed_.notify_all();
        return;
      }
      if (count_ > 0) {
        take(batch, used, kBatch);
        lk.unlock();
        writeAll(batch, used);
        dirty = true;
        napped = false;
        lk.lock();
        continue;
      }
      // Sync runs only when the queue is empty, so a steady stream of lines is not flushed batch
      // by batch.
      if (dirty) {
        lk.unlock();
        sync();
        dirty = false;
        lk.lock();
        continue;
      }
      if (!napped) {
        napping_ = true;
        nudged_ = false;
        wake_.wait_for(lk, kNap);
        napping_ = false;
        napped = true;
        continue;
      }
      sleeping_ = true;
      // Needs no predicate: the loop checks everything again after any wake-up, even a spurious
      // one. None is lost, because sleeping_ is set and the queue is changed under the same mutex.
      wake_.wait(lk);
      sleeping_ = false;
      napped = false;
    }
  }

  void writeAll(std::vector<std::string>& batch, size_t& used) {
    for (size_t i = 0; i < used; ++i) {
      write(batch[i]);
      batch[i].clear();
      // One very long line should not pin its buffer for good.
      if (batch[i].capacity() > 64 * 1024) std::string().swap(batch[i]);
    }
    // A flush or stop may have enlarged the batch far beyond 64 entries; the extra ones are
    // released here.
    if (batch.size() > kBatch) batch.resize(kBatch);
    used = 0;
  }

  void write(std::string_view line) {
    // Taking the count and resetting it in one step means each lost line is reported once. The
    // counter belongs to the sink, so losses are carried over to a newly mounted writer.
    const uint64_t lost = dropped_->exchange(0);
    if (lost > 0) writeOne(fmt::format("tclog: dropped {} log lines (file sink saturated)\n", lost));
    writeOne(line);
  }

  void writeOne(std::string_view bytes) {
    auto r = writer_->Write(bytes);
    if (!r) reporter_->Report("tclog: file sink write failed: " + r.error().message());
  }

  void sync() {
    auto r = writer_->Sync();
    if (!r) reporter_->Report("tclog: file sink write failed: " + r.error().message());
  }

  std::shared_ptr<ByteWriter> writer_;
  std::mutex mu_;
  std::condition_variable wake_;     // the worker waits here
  std::condition_variable changed_;  // flush and close wait here
  size_t capacity_;
  std::vector<std::string> ring_;
  size_t head_ = 0;
  size_t count_ = 0;
  std::deque<std::shared_ptr<FlushReq>> flushReqs_;
  bool stop_ = false;
  bool stopped_ = false;
  bool sleeping_ = false;  // waiting with no timeout: producers must wake it
  bool napping_ = false;
  bool nudged_ = false;
  std::shared_ptr<std::atomic<uint64_t>> dropped_;
  Reporter* reporter_;
};

fileSink::fileSink(std::shared_ptr<WaitClock> clock, Reporter* reporter)
    : clock_(std::move(clock)),
      reporter_(reporter ? reporter : &DefaultReporter()),
      dropped_(std::make_shared<std::atomic<uint64_t>>(0)) {}

fileSink::~fileSink() {
  Close();
}

void fileSink::Mount(std::shared_ptr<ByteWriter> w) {
  auto next = std::make_shared<asyncWriter>(std::move(w), kQueueCapacity, dropped_, reporter_);
  next->start();
  std::shared_ptr<asyncWriter> old;
  {
    std::lock_guard lock(mu_);
    old = std::exchange(q_, std::move(next));
  }
  // The old worker writes out its remaining lines in the background; Mount does not wait for it.
  if (old) old->stop();
}

size_t fileSink::WriteString(std::string line) {
  const size_t n = line.size();
  // Held during put, so Mount and Close cannot detach and stop the queue halfway through. With
  // nothing mounted the line is discarded, yet its length is still returned.
  std::lock_guard lock(mu_);
  if (q_) q_->put(std::move(line));
  return n;
}

size_t fileSink::WriteLine(std::string_view line) {
  std::lock_guard lock(mu_);
  if (q_) q_->put(line);
  return line.size();
}

bool fileSink::Flush() {
  std::shared_ptr<asyncWriter> q;
  {
    std::lock_guard lock(mu_);
    // Copied so that the wait below runs without the lock and other threads can keep logging.
    q = q_;
  }
  if (!q) return true;
  return q->flush(*clock_);
}

void fileSink::Close() {
  std::shared_ptr<asyncWriter> q;
  {
    std::lock_guard lock(mu_);
    // Detaching first makes a second Close do nothing. If the bounded wait runs out, the worker
    // carries on with its own reference.
    q = std::exchange(q_, nullptr);
  }
  if (!q) return;
  q->stop();
  q->waitStopped(*clock_, kWaitBound);
}

// Never destroyed, so its destructor does not drain the queue at exit; call Flush before the
// process ends to keep the last lines.
const std::shared_ptr<fileSink>& DefaultFileSink() {
  static const auto* sink = new std::shared_ptr<fileSink>(std::make_shared<fileSink>());
  return *sink;
}

std::string_view CompressFormatString(CompressFormat f) {
  switch (f) {
    case CompressFormat::Zip: return "zip";
    case CompressFormat::Tgz: return "tgz";
    default: return "gz";
  }
}

// These suffixes are also how parseBackupName recognises archives; after a change, backups with
// the old suffix are no longer found or pruned.
std::string_view CompressFormatSuffix(CompressFormat f) {
  switch (f) {
    case CompressFormat::Zip: return ".zip";
    case CompressFormat::Tgz: return ".tgz";
    default: return ".gz";
  }
}

void FileLogConfig::ApplyDefaults(Reporter* reporter) {
  if (Dir.empty()) Dir = "var/logs";
  if (MaxSize <= 0) MaxSize = 10;
  // Zero becomes 5 here, so the keep-everything case of rotator::prune is not reached through a
  // config with defaults applied.
  if (MaxBackups <= 0) MaxBackups = 5;
  const int f = static_cast<int>(Compress);
  if (f < 0 || f > 2) {
    (reporter ? *reporter : DefaultReporter())
        .Report(fmt::format("tclog: unknown compress format {}, falling back to gz", f));
    Compress = CompressFormat::Gz;
  }
}

namespace {

// A non-empty HOME wins over the user database. The strings in pw point into buf, so the path is
// copied before buf goes away.
base::Result<std::string> HomeDir() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home);
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  const int rc = getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found);
  if (rc == 0 && found && found->pw_dir && *found->pw_dir) return std::string(found->pw_dir);
  return base::Fail("$HOME is not defined");
}

// Puts exactly one slash at the joint: "/srv/" and "/logs" give "/srv/logs". An empty second part
// returns the first unchanged.
std::string JoinPath(const std::string& a, std::string_view b) {
  while (!b.empty() && b.front() == '/') b.remove_prefix(1);
  if (b.empty()) return a;
  if (!a.empty() && a.back() == '/') return a + std::string(b);
  return a + "/" + std::string(b);
}

}  // namespace

// A relative path is taken from the home folder, not the working directory, and an empty one gives
// the home folder itself.
base::Result<std::string> resolveLogDir(std::string_view dir) {
  if (!dir.empty() && dir.front() == '/') return std::string(dir);
  auto home = HomeDir();
  if (!home) return base::Fail(base::Errorf("tclog: cannot resolve home dir: %w", home.error()));
  return JoinPath(*home, dir);
}

base::Status InitLogFile(const std::string& dir, const std::string& filename, const std::vector<FileLogOption>& opts) {
  if (filename.empty()) return base::Fail("tclog: InitLogFile requires a filename");
  auto resolved = resolveLogDir(dir);
  if (!resolved) return base::Fail(resolved.error());
  FileLogConfig cfg{.Dir = *resolved, .Filename = filename};
  for (const auto& opt : opts)
    if (opt) opt(cfg);
  // Runs after the options, so unusable values they set are replaced as well.
  cfg.ApplyDefaults();
  // Built before anything is mounted, so a failure leaves the current sink as it was.
  auto rot = rotator::newRotator(cfg.Dir, cfg.Filename, cfg.MaxSize, cfg.MaxBackups, cfg.Compress);
  if (!rot) return base::Fail(base::Errorf("tclog: cannot init log file: %w", rot.error()));
  DefaultFileSink()->Mount(std::shared_ptr<ByteWriter>(std::move(*rot)));
  return {};
}

base::Status mountFileSink(fileSink& sink, FileLogConfig cfg) {
  cfg.ApplyDefaults();
  auto home = HomeDir();
  if (!home) return base::Fail(base::Errorf("cannot get home dir: %w", home.error()));
  // Unlike resolveLogDir, this places the folder under home even when it starts with a slash.
  auto rot = rotator::newRotator(JoinPath(*home, cfg.Dir), cfg.Filename, cfg.MaxSize, cfg.MaxBackups, cfg.Compress);
  if (!rot) return base::Fail(rot.error());
  sink.Mount(std::shared_ptr<ByteWriter>(std::move(*rot)));
  return {};
}

void AsyncWrite(std::string line) {
  // The worker writes lines as they are, so the newline must be there already. An empty line
  // becomes a blank one.
  if (line.empty() || line.back() != '\n') line += '\n';
  DefaultFileSink()->WriteString(std::move(line));
}

bool Flush() {
  return DefaultFileSink()->Flush();
}

}  // namespace vostrel::tclog
