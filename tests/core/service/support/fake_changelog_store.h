// A change-log table in memory for the background writer's tests: records each
// batch with the trace id it was written under, stalls and fails on demand.
// Every other task-store call fails.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/repository/task_repository.h"
#include "core/tclog/trace.h"

namespace vostrel::service::testing {

// Upper bound for a wait, not a delay: a wait returns as soon as its condition holds, and a hung
// writer gives false instead of blocking the test.
inline constexpr auto kGenerous = std::chrono::seconds(20);

// One mutex guards all the state and one condition variable serves both directions: tests wake
// stalled inserts, and inserts wake waiting tests. That is why it uses notify_all, as notify_one
// could wake the wrong side.
class FakeChangeLogStore final : public repository::TaskRecordStore {
 public:
  struct Batch {
    std::vector<std::string> ids;
    std::string traceID;
  };

  base::Status InsertChangeLogs(const base::Ctx& ctx, const std::vector<domain::TaskChangeLog*>& logs) override {
    std::unique_lock lk(mu_);
    // Counted before the stall, so waitEntered(1) can return while this insert is still held.
    ++entered_;
    cv_.notify_all();
    // The wait releases mu_, which lets the test call unstall() or the wait methods meanwhile. It
    // has no time limit, so a stalled insert stays until unstall().
    cv_.wait(lk, [&] { return !stalled_; });
    // Read after the stall, so a failure ordered while an insert is held still hits that insert.
    // After failNext(2), two inserts fail and the third is stored.
    if (failNext_ > 0) {
      --failNext_;
      // A failed insert counts as finished but leaves no batch.
      ++finished_;
      cv_.notify_all();
      return base::Fail("disk I/O error");
    }
    Batch b;
    b.traceID = tclog::GetTraceId(ctx);
    // Copies the ids, so a batch does not depend on the caller's log objects after the call.
    for (auto* l : logs) b.ids.push_back(l->ID);
    batches_.push_back(std::move(b));
    ++finished_;
    cv_.notify_all();
    return {};
  }
  base::Status InsertChangeLog(const base::Ctx& ctx, domain::TaskChangeLog& cl) override {
    // Goes through the batch path as a batch of one, so stalls, failures and counters apply here
    // too.
    return InsertChangeLogs(ctx, {&cl});
  }

  void stall() {
    std::lock_guard lk(mu_);
    stalled_ = true;
  }
  void unstall() {
    std::lock_guard lk(mu_);
    stalled_ = false;
    cv_.notify_all();
  }
  void failNext(int n) {
    std::lock_guard lk(mu_);
    // Replaces the remaining count instead of adding to it; 0 cancels pending failures.
    failNext_ = n;
  }
  // Waits until `n` inserts have begun (stalled ones included) / returned.
  bool waitEntered(int n) {
    std::unique_lock lk(mu_);
    // Counts run from construction, so waiting for a second insert takes n = 2.
    return cv_.wait_for(lk, kGenerous, [&] { return entered_ >= n; });
  }
  bool waitFinished(int n) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, kGenerous, [&] { return finished_ >= n; });
  }
  [[nodiscard]] std::vector<Batch> batches() const {
    std::lock_guard lk(mu_);
    return batches_;
  }
  [[nodiscard]] std::vector<std::string> written() const {
    std::lock_guard lk(mu_);
    std::vector<std::string> out;
    // Flattens the stored batches in insert order; ids of failed batches are absent.
    for (const auto& b : batches_) out.insert(out.end(), b.ids.begin(), b.ids.end());
    return out;
  }
  [[nodiscard]] int finished() const {
    std::lock_guard lk(mu_);
    return finished_;
  }

  // Not used by the writer.
  base::Result<domain::Task> GetByUUID(const base::Ctx&, std::string_view) override { return unused(); }
  base::Result<domain::Task> GetByID(const base::Ctx&, int64_t) override { return unused(); }
  base::Result<std::vector<domain::Task>> GetAll(const base::Ctx&, const repository::TaskFilter&) override {
    return unused();
  }
  base::Status Create(const base::Ctx&, domain::Task&) override { return unused(); }
  base::Status Update(const base::Ctx&, domain::Task&) override { return unused(); }
  base::Status UpdateTaskWithChangeLog(const base::Ctx&, domain::Task&, domain::TaskChangeLog*) override {
    return unused();
  }
  base::Result<std::vector<domain::TaskChangeLog>> GetChangeLogs(const base::Ctx&, std::string_view, std::string_view,
                                                                 int) override {
    return unused();
  }
  base::Status DeleteChangeLog(const base::Ctx&, std::string_view) override { return unused(); }
  base::Result<int64_t> BatchUpdateDate(const base::Ctx&, const std::vector<std::string>&, int64_t, int64_t) override {
    return unused();
  }
  base::Status SetTaskAssignee(const base::Ctx&, std::string_view, const std::optional<std::string>&) override {
    return unused();
  }
  base::Result<int64_t> BatchSetAssignee(const base::Ctx&, const std::vector<std::string>&,
                                         const std::optional<std::string>&) override {
    return unused();
  }

 private:
  // std::unexpected converts to a Status and to a Result of any value type, so one helper serves
  // all the overrides.
  static std::unexpected<base::Error> unused() { return base::Fail("not used by the change-log writer"); }

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Batch> batches_;
  bool stalled_ = false;
  int failNext_ = 0;
  int entered_ = 0;
  int finished_ = 0;
};

}  // namespace vostrel::service::testing
