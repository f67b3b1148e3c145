// The soft-deleted card of the data usage page: the purge behind its button, the server job the
// core may hand it to, and a job an earlier visit left running.
#include <QPointer>

#include <algorithm>
#include <cctype>
#include <memory>

#include "app/core_bridge/app_logger.h"
#include "app/support/user_facing_message.h"
#include "app/screens/sync/data_usage.h"

namespace vostrel::app {

namespace {

// A new trace context is made on each call, so lines logged by separate calls don't share one.
BoundLogger jobLog() { return AppLogger::fromContext(TraceContext::create()); }

std::string Ns(std::int64_t n) { return dataUsageNum(n); }

// An empty string counts as blank too, since all_of holds on an empty range. The unsigned char
// parameter matters: isspace is undefined for negative values, which UTF-8 bytes would give where
// char is signed.
bool blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

std::string pollErrorText(const CoreError& e) {
  return e.kind == CoreError::Kind::timeout ? "服务端响应超时" : userText(e);
}

// Lays the server job's result over the reply that started it, so the local counts in start
// survive into the final outcome. An empty failed text means success, so callers must pass real
// words for a failure.
PurgeSoftDeletedOutcome mergeJob(const PurgeSoftDeletedOutcome& start, std::int64_t attachmentRows = 0,
                                 std::int64_t demoted = 0, const std::string& failed = {}) {
  PurgeSoftDeletedOutcome o = start;
  o.ok = failed.empty();
  o.serverAttachmentRows = attachmentRows;
  o.serverDemoted = demoted;
  o.errorMessage = failed;
  o.failedStage = failed.empty() ? "" : "server";
  return o;
}

// Wording for the retry entry when a purge comes back not ok. The stage picks the sentence, and
// the error detail goes in brackets only when there is one.
std::string rejectedJobText(const PurgeSoftDeletedOutcome& o) {
  const std::string detail = o.errorMessage.empty() ? "" : "（" + o.errorMessage + "）";
  if (o.failedStage == "local") return "本机清理失败" + detail + "，请重试";
  if (o.failedStage == "server") return "服务端未接受这次清理" + detail + "，请重试";
  return "这次清理没有完成" + detail + "，请重试";
}

// Only the waiting ends here; nothing tells the server to stop the job.
constexpr const char* kTimedOutWait = "等待服务端清理超时，作业可能仍在服务端运行，可稍后重试查看";

}  // namespace

std::string purgeJobProgressText(const PurgeJobProgress& j) {
  if (j.status == 0) return "服务端排队中，稍后继续…";
  if (j.progressDone < 1) return "服务端清理中…";
  return "服务端清理中：已处理 " + Ns(j.progressDone) + " 条";
}

// Success gives three lines: server, local, vacuum. Failure starts with the reason and then adds a
// line only for a side that did delete or demote something, so partial work is still reported.
std::vector<std::string> softPurgeResultLines(const PurgeSoftDeletedOutcome& o) {
  if (o.ok) {
    std::string first;
    if (o.serverSkipped)
      first = o.serverDemoted > 0 || o.serverAttachmentRows > 0
                  ? "未登录同步账号，仅清理本机（云端此前已降级 " + Ns(o.serverDemoted) + " 个任务、删 " +
                        Ns(o.serverAttachmentRows) + " 行）"
                  : "未登录同步账号，仅清理本机";
    else
      first = "云端降级 " + Ns(o.serverDemoted) + " 个任务，删除 " + Ns(o.serverAttachmentRows) + " 行从属数据";
    return {first, "本机删除 " + Ns(o.localPurged) + " 个任务 · " + Ns(o.localRelated) + " 行关联数据",
            dataUsageVacuumLine(o.vacuumOk, o.beforeBytes, o.afterBytes)};
  }
  // Either count is enough: related rows may have gone even when no task did.
  const bool localRan = o.localPurged >= 1 || o.localRelated >= 1;
  std::vector<std::string> out{dataUsageFailureLine(o.failedStage, o.errorMessage, o.serverSkipped, localRan)};
  if (localRan) out.push_back("本机已删除 " + Ns(o.localPurged) + " 个任务 · " + Ns(o.localRelated) + " 行关联数据");
  if (o.serverDemoted > 0 || o.serverAttachmentRows > 0)
    out.push_back("云端已降级 " + Ns(o.serverDemoted) + " 个任务，删除 " + Ns(o.serverAttachmentRows) + " 行从属数据");
  return out;
}

// True while there is something to go back to: an unknown state (error text) or a job that isn't
// completed. A failed job, status 3, still counts; a completed one, status 2, doesn't.
bool DataUsageState::hasJobHandle() const { return !jobError_.empty() || (activeJob_ && activeJob_->status != 2); }

bool DataUsageState::jobNeedsRetry() const { return !jobError_.empty() || (activeJob_ && activeJob_->status == 3); }

// Error text wins over the job snapshot, because the snapshot is then merely the last state read.
// Its count is still quoted if at least 1, so a poll failing after 120 rows shows both the 120 and
// the error.
std::string DataUsageState::activeJobLine() const {
  if (!jobError_.empty())
    return "服务端清理状态未知" +
           (activeJob_ && activeJob_->progressDone >= 1 ? "（上次读到已处理 " + Ns(activeJob_->progressDone) + " 条）"
                                                        : std::string()) +
           "：" + jobError_;
  if (!activeJob_) return "";
  if (activeJob_->status == 2) return "服务端清理已完成（降级 " + Ns(activeJob_->demoted) + " 个任务）";
  if (activeJob_->status == 3)
    return "服务端清理失败：" + (blank(activeJob_->lastError) ? std::string("服务端没有给出失败原因") : activeJob_->lastError);
  return purgeJobProgressText(*activeJob_);
}

// Dereferences usage_ unchecked, so call it only once usage has been loaded.
DataUsageCard DataUsageState::softCard() const {
  const DataUsage& u = *usage_;
  DataUsageCard c{"data-usage-soft", "软删除数据", "云端同步库", {}};
  // Returns a pointer into c.items. A later add may move the items, so use the pointer before
  // adding again; the purge button below is added last.
  auto add = [&](std::string key, std::string text, DataUsageItem::Kind kind) {
    DataUsageItem i;
    i.kind = kind;
    i.key = std::move(key);
    i.text = std::move(text);
    c.items.push_back(std::move(i));
    return &c.items.back();
  };
  using Kind = DataUsageItem::Kind;
  // The same condition as in tapPurgeSoft; keep the two in step. With 0 purgeable tasks, an
  // unfinished or failed job still leaves the button usable.
  const bool enabled = u.softDeletedPurgeable >= 1 || hasJobHandle();
  add("data-usage-soft-tasks", "已删除任务 " + Ns(u.softDeletedTasks) + " 个", Kind::text);
  add("data-usage-soft-purgeable",
      "可清理 " + Ns(u.softDeletedPurgeable) + " 个（删除超过 1 天且已同步）· 关联数据 " + Ns(u.softDeletedRelatedRows) + " 行",
      Kind::text);
  if (!enabled)
    add("data-usage-soft-reason",
        u.softDeletedTasks != 0 ? "都在 1 天冷静期内，或还有删除未同步到云端" : "没有已删除的数据", Kind::note);
  // Tests activeJob_ and not hasJobHandle, so a completed job keeps its closing line on the card.
  if (!jobError_.empty() || activeJob_) add("data-usage-job-line", activeJobLine(), Kind::note);
  if (jobNeedsRetry()) add("data-usage-purge-retry", "重试", Kind::button);
  DataUsageItem* purge = add("data-usage-purge-soft", "清理", Kind::button);
  purge->danger = true;
  purge->enabled = enabled;
  return c;
}

// Job and error are replaced together, inside one set. Both come by value, so passing activeJob_
// itself keeps the last snapshot while the error changes.
void DataUsageState::setActiveJob(std::optional<PurgeJobProgress> job, std::string error) {
  set([&] {
    activeJob_ = std::move(job);
    jobError_ = std::move(error);
  });
}

// Fallback text only: an existing error or unfinished job is more precise and stays untouched.
void DataUsageState::ensureRetryEntry(const std::string& text) {
  if (hasJobHandle()) return;
  set([&] { jobError_ = text; });
}

void DataUsageState::clearJobUuid() {
  if (!ops_.clearJobUuid) return;
  ops_.clearJobUuid().then([](const Result<Unit>& r) {
    if (!r) jobLog().warn("[DataUsage] clear purge job uuid failed: " + r.error().text());
  });
}

void DataUsageState::cancelJobTimer() {
  if (jobTimer_) jobTimer_->cancel();
  jobTimer_.reset();
}

// Polls once, with a time limit. awaitJob passes the uuid from the start reply; resumeJob and
// refreshActiveJob pass an empty one. The reply callback shares the timer handle and drops it when
// the reply comes.
Future<PurgeJobProgress> DataUsageState::pollJob(const std::string& uuid) {
  Promise<PurgeJobProgress> out;
  // The cut-off races the reply; whichever comes first settles it.
  auto cutOff = std::make_shared<std::unique_ptr<TimerHandle>>(
      timers_.start(kJobCutOffMs, [out] { out.reject(CoreError::timeout("purge job poll cut off")); }));
  ops_.jobStatus(uuid).then([out, cutOff](const Result<PurgeJobProgress>& r) {
    cutOff->reset();
    out.settle(r);
  });
  return out.future();
}

// Checks the condition again before asking, and purges only on an explicit yes. The page may be
// closed while the question is open, hence the QPointer.
void DataUsageState::tapPurgeSoft() {
  if (!usage_) return;
  if (!(usage_->softDeletedPurgeable >= 1 || hasJobHandle())) return;
  if (!ui_.confirmSoftPurge) return;
  QPointer<DataUsageState> self(this);
  ui_.confirmSoftPurge().then([self](const Result<bool>& yes) {
    if (self && yes && *yes) self->purgeSoftDeleted();
  });
}

// Runs an optional sync round, then the purge, then the server job if there is one, and shows the
// result. The refresh timer is cancelled first because awaitJob does its own polling, and
// softPurging_ makes a late resumeJob reply stand back.
void DataUsageState::purgeSoftDeleted() {
  abortMessage_.reset();
  opError_.reset();
  opStage_.reset();
  softPurging_ = true;
  cancelJobTimer();
  const bool sync = usage_ && usage_->syncConfigured;
  QPointer<DataUsageState> self(this);
  using Out = std::optional<PurgeSoftDeletedOutcome>;
  auto start = [self]() -> Future<Out> {
    if (!self) return Future<Out>::done(Out{});
    self->opStage_ = "purge";
    return self->ops_.purgeSoftStart().andThen([self](const PurgeSoftDeletedOutcome& reply) -> Future<Out> {
      // Only an accepted async reply with a uuid can be polled. Other replies are already final
      // and go straight to the result.
      if (self && reply.ok && reply.serverMode == "async" && !reply.jobUuid.empty()) {
        // Clears the previous job and error, so the card doesn't show them beside the new job.
        self->setActiveJob(std::nullopt);
        return self->awaitJob(reply);
      }
      return Future<Out>::done(Out(reply));
    });
  };
  withProgress<PurgeSoftDeletedOutcome>(sync ? "正在同步…" : "正在清理…", [self, sync, start]() -> Future<Out> {
    if (!self) return Future<Out>::done(Out{});
    if (!sync) return start();
    self->opStage_ = "sync";
    // If the sync round answers false, the purge isn't started and the empty outcome takes the
    // abort path below.
    return self->runSyncOnce().andThen([start](const bool& go) { return go ? start() : Future<Out>::done(Out{}); });
  }).then([self](const Result<Out>& r) {
    if (!self) return;
    auto reload = [self](const Result<Unit>&) {
      if (self) self->load();
    };
    auto show = [self](const PurgeSoftDeletedOutcome& o) {
      return self->ui_.showResult ? self->ui_.showResult("清理软删除数据", softPurgeResultLines(o))
                                  : Future<Unit>::done(Unit{});
    };
    if (!r || !*r) {
      self->ensureRetryEntry("上次操作未完成，请重试");
      self->softPurging_ = false;
      self->showAbort();
      return;
    }
    const PurgeSoftDeletedOutcome& o = **r;
    // Usually a no-op after awaitJob, which has stored its own error or failed job by then. It
    // matters when the start call itself was refused.
    if (!o.ok) self->ensureRetryEntry(rejectedJobText(o));
    show(o).then(reload);
  });
}

// Polls one server job until it completes, fails, can't be read or runs out of time, and resolves
// with the merged outcome. Pauses grow from 1500 ms by 500 up to 5000: the first three are 1500,
// 2000 and 2500.
Future<std::optional<PurgeSoftDeletedOutcome>> DataUsageState::awaitJob(const PurgeSoftDeletedOutcome& start) {
  struct Wait {
    PurgeSoftDeletedOutcome start;
    std::int64_t waited = 0;
    std::int64_t interval = 1500;
    Promise<std::optional<PurgeSoftDeletedOutcome>> out;
    std::function<void()> step;
  };
  auto w = std::make_shared<Wait>();
  w->start = start;
  set([&] { progress_ = "已提交给服务端清理…"; });
  QPointer<DataUsageState> self(this);
  std::weak_ptr<Wait> weak = w;
  w->step = [self, weak] {
    auto w = weak.lock();
    if (!w) return;
    // Return straight after calling this. When the step itself calls it, clearing step destroys
    // the lambda that is running.
    auto give = [self, w](const std::string& failed) {
      w->out.resolve(mergeJob(w->start, 0, 0, failed));
      w->step = nullptr;  // ends the cycle between the wait and its step
    };
    // The limit is checked before a new poll is scheduled, so a reply that arrives late is still
    // used.
    if (!self || w->waited >= kJobWaitLimitMs) {
      if (self) self->setActiveJob(self->activeJob_, kTimedOutWait);
      give(kTimedOutWait);
      return;
    }
    self->waits_.push_back(self->timers_.start(w->interval, [self, w, give] {
      w->waited += w->interval;
      if (!self) return;
      const std::int64_t polled = self->timers_.nowMs();
      const std::string uuid = w->start.jobUuid;
      self->pollJob(uuid).then([self, w, give, polled](const Result<PurgeJobProgress>& r) {
        if (!self) return;
        // Round-trip time counts as well: a 1500 ms pause plus a 300 ms poll adds 1800 to waited.
        w->waited += self->timers_.nowMs() - polled;
        if (!r) {
          jobLog().warn("[DataUsage] poll job failed: " + r.error().text());
          const std::string failed = "轮询服务端作业失败：" + pollErrorText(r.error());
          self->setActiveJob(self->activeJob_, failed);
          give(failed);
          return;
        }
        const PurgeJobProgress& j = *r;
        if (j.ok && j.status >= 0) {
          self->setActiveJob(j);
          if (j.status == 2) {
            self->clearJobUuid();
            w->out.resolve(mergeJob(w->start, j.attachmentRows, j.demoted));
            w->step = nullptr;
            return;
          }
          if (j.status == 3) {
            // A blank reason must be replaced, as mergeJob would take an empty one for success.
            give(blank(j.lastError) ? "服务端没有给出失败原因" : j.lastError);
            return;
          }
          const std::string label = purgeJobProgressText(j);
          if (self->progress_ != label) self->set([&] { self->progress_ = label; });
          w->interval = w->interval >= 5000 ? 5000 : w->interval + 500;
          if (w->step) w->step();
          return;
        }
        const std::string message =
            j.ok ? "服务端找不到这次清理的作业，请重试"
                 : "轮询服务端作业失败：" + (j.errorMessage.empty() ? std::string("服务端没有返回作业状态") : j.errorMessage);
        // A job the server doesn't know is dropped; after a failed query the last snapshot stays,
        // so its count can still be shown.
        self->setActiveJob(j.ok ? std::nullopt : self->activeJob_, message);
        give(message);
      });
    }));
  };
  // The pending timer or poll holds the wait; its step holds it only weakly.
  w->step();
  return w->out.future();
}

// Picks up a job from an earlier visit. A failed call is only logged, a refused one leaves a retry
// entry, and a negative status means there is nothing to resume. Unfinished jobs get the refresh
// timer.
void DataUsageState::resumeJob() {
  if (!ops_.jobStatus) return;
  QPointer<DataUsageState> self(this);
  pollJob("").then([self](const Result<PurgeJobProgress>& r) {
    if (!self || self->softPurging_) return;
    if (!r) {
      jobLog().warn("[DataUsage] resume job failed: " + r.error().text());
      return;
    }
    if (!r->ok) {
      self->setActiveJob(std::nullopt, r->errorMessage.empty() ? "服务端没有返回作业状态" : r->errorMessage);
      return;
    }
    if (r->status < 0) return;
    self->setActiveJob(*r);
    if (r->status != 2 && r->status != 3) {
      self->cancelJobTimer();
      self->armJobTimer();
    }
  });
}

void DataUsageState::armJobTimer() {
  QPointer<DataUsageState> self(this);
  jobTimer_ = timers_.start(kJobRefreshMs, [self] {
    if (!self) return;
    self->armJobTimer();  // periodic: the next tick is set before this one's poll
    self->refreshActiveJob();
  });
}

// One periodic poll. refreshingJob_ skips a tick while the previous reply is outstanding. As the
// next tick is already armed, each outcome that ends polling has to cancel the timer.
void DataUsageState::refreshActiveJob() {
  if (refreshingJob_) return;
  refreshingJob_ = true;
  QPointer<DataUsageState> self(this);
  pollJob("").then([self](const Result<PurgeJobProgress>& r) {
    if (!self) return;
    if (!r) {
      jobLog().warn("[DataUsage] refresh job failed: " + r.error().text());
      self->stopActiveJobPolling(pollErrorText(r.error()));
    } else if (r->ok && r->status >= 0) {
      self->setActiveJob(*r);
      if (r->status == 2 || r->status == 3) self->cancelJobTimer();
      if (r->status == 2) self->clearJobUuid();
    } else if (!r->ok) {
      self->stopActiveJobPolling(r->errorMessage.empty() ? "服务端没有返回作业状态" : r->errorMessage);
    } else {
      self->cancelJobTimer();
      self->setActiveJob(std::nullopt);
    }
    self->refreshingJob_ = false;
  });
}

// Leaves activeJob_ alone so the line can quote the last count read, and the error text brings up
// the retry button.
void DataUsageState::stopActiveJobPolling(const std::string& text) {
  cancelJobTimer();
  set([&] { jobError_ = text; });
}

}  // namespace vostrel::app
