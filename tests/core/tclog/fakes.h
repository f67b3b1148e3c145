// Test doubles for the logging package: a byte writer that records, stalls
// and fails on demand, a clock for the sink's bounded waits that moves only
// when told, a console writer that records, and a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/tclog/logger.h"
#include "core/tclog/sink.h"

namespace vostrel::tclog::testing {

inline constexpr auto kGenerous = std::chrono::seconds(20);

// Records what it is given. When stalled, each write waits for a permit.
class MemoryWriter final : public ByteWriter {
 public:
  base::Result<size_t> Write(std::string_view bytes) override {
    std::unique_lock lk(mu_);
    ++entered_;
    cv_.notify_all();
    cv_.wait(lk, [&] { return !stalled_ || permits_ > 0; });
    if (stalled_) --permits_;
    if (failNext_ > 0) {
      --failNext_;
      return base::Fail("disk full");
    }
    data_.append(bytes);
    ++written_;
    cv_.notify_all();
    return bytes.size();
  }
  base::Status Sync() override {
    std::lock_guard lk(mu_);
    ++syncs_;
    return {};
  }

  void stall() {
    std::lock_guard lk(mu_);
    stalled_ = true;
  }
  // Lets `n` stalled writes through.
  void permit(int n) {
    std::lock_guard lk(mu_);
    permits_ += n;
    cv_.notify_all();
  }
  void unstall() {
    std::lock_guard lk(mu_);
    stalled_ = false;
    cv_.notify_all();
  }
  void failNext(int n) {
    std::lock_guard lk(mu_);
    failNext_ = n;
  }
  // Waits until `n` writes have begun (stalled ones included).
  bool waitEntered(int n) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, kGenerous, [&] { return entered_ >= n; });
  }
  bool waitWritten(int n) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, kGenerous, [&] { return written_ >= n; });
  }
  std::string data() const {
    std::lock_guard lk(mu_);
    return data_;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(data());
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string data_;
  bool stalled_ = false;
  int permits_ = 0;
  int failNext_ = 0;
  int entered_ = 0;
  int written_ = 0;
  int syncs_ = 0;
};

// Time stands still until advance(); waiters wake when it moves past their deadline.
class FakeWaitClock final : public WaitClock {
 public:
  time_point now() override {
    std::lock_guard lk(mu_);
    return now_;
  }
  bool waitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, time_point deadline,
                 const std::function<bool()>& pred) override {
    const Waiter w{&cv, lk.mutex()};
    {
      std::lock_guard g(mu_);
      waiters_.insert(w);
      ++calls_;
    }
    bool ok = false;
    for (;;) {
      if (pred()) {
        ok = true;
        break;
      }
      if (now() >= deadline) break;
      {
        std::lock_guard g(mu_);
        ++blocks_;
        ++sleeping_;
        changed_.notify_all();
      }
      cv.wait(lk);
      std::lock_guard g(mu_);
      --sleeping_;
    }
    std::lock_guard g(mu_);
    waiters_.erase(w);
    changed_.notify_all();
    return ok;
  }

  void advance(std::chrono::steady_clock::duration d) {
    std::set<Waiter> waiters;
    {
      std::lock_guard g(mu_);
      now_ += d;
      waiters = waiters_;
    }
    for (const auto& w : waiters) {
      std::lock_guard g(*w.mu);
      w.cv->notify_all();
    }
  }
  // Times a waiter went to sleep so far.
  int blocks() {
    std::lock_guard g(mu_);
    return blocks_;
  }
  // Waits until the `calls`-th bounded wait has begun and a waiter sleeps.
  bool waitSleeping(int calls) {
    std::unique_lock g(mu_);
    return changed_.wait_for(g, kGenerous, [&] { return calls_ >= calls && sleeping_ > 0; });
  }
  // Waits until waiters have gone to sleep more than `n` times in total.
  bool waitBlocksAbove(int n) {
    std::unique_lock g(mu_);
    return changed_.wait_for(g, kGenerous, [&] { return blocks_ > n; });
  }

 private:
  struct Waiter {
    std::condition_variable* cv;
    std::mutex* mu;
    bool operator<(const Waiter& o) const { return cv < o.cv || (cv == o.cv && mu < o.mu); }
  };
  std::mutex mu_;
  std::condition_variable changed_;
  time_point now_{std::chrono::hours(1000)};
  std::set<Waiter> waiters_;
  int blocks_ = 0;
  int calls_ = 0;
  int sleeping_ = 0;
};

// Records console lines.
class ConsoleCapture final : public Writer {
 public:
  void Write(std::string_view line) override {
    std::lock_guard lk(mu_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> lines() const {
    std::lock_guard lk(mu_);
    return lines_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// Records reports instead of printing them.
struct ReportCapture {
  std::mutex mu;
  std::vector<std::string> texts;
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  Reporter reporter{[this] { return now; },
                    [this](std::string_view t) {
                      std::lock_guard lk(mu);
                      texts.emplace_back(t);
                    }};
  std::vector<std::string> all() {
    std::lock_guard lk(mu);
    return texts;
  }
};

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tclog-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Every line of the process-wide sink goes to a MemoryWriter; the console is
// quiet unless a test opens it.
class DefaultSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedConsole_ = ConsoleLevel();
    SetConsoleLevel(LevelPanic + 1);
    DefaultFileSink()->Mount(writer_);
  }
  void TearDown() override {
    DefaultFileSink()->Close();
    SetConsoleLevel(savedConsole_);
  }
  // Lines written so far (after a flush).
  std::vector<std::string> fileLines() {
    EXPECT_TRUE(Flush());
    return writer_->lines();
  }

  std::shared_ptr<MemoryWriter> writer_ = std::make_shared<MemoryWriter>();
  int savedConsole_ = 0;
};

// Splits a log line into its five fields (the last one keeps the rest).
inline std::vector<std::string> Fields5(const std::string& line) {
  std::vector<std::string> out;
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t bar = line.find('|', at);
    if (bar == std::string::npos) break;
    out.push_back(line.substr(at, bar - at));
    at = bar + 1;
  }
  out.push_back(line.substr(at));
  return out;
}

}  // namespace vostrel::tclog::testing
