/*
 * Gates cloud pushes on a setting and runs add/remove edits over many tasks. A push request passes
 * only if a requestor is set and IsCloudMode reads the setting as on. A batch edit takes each task
 * through existence check, read, merge and write by way of the caller's callbacks, and one task's
 * error does not stop the rest.
 */
#include "core/service/ports.h"

#include <set>

#include "core/repository/errors.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

bool IsCloudMode(const base::Ctx& ctx, SettingStore* settings) {
  if (!settings) return false;
  // A failed read counts as local mode, just like an absent key.
  auto s = settings->GetByKey(ctx, "sync_db_cloud_mode");
  return s && s->Value == "1";
}

void CloudPush::Set(std::shared_ptr<CloudPushRequestor> requestor) {
  std::lock_guard lk(mu_);
  requestor_ = std::move(requestor);
}

void CloudPush::Request(const base::Ctx& ctx) const {
  std::shared_ptr<CloudPushRequestor> r;
  {
    // The lock covers only the copy, so a slow requestor cannot block Set. The copied pointer
    // keeps the requestor alive if Set clears it meanwhile.
    std::lock_guard lk(mu_);
    r = requestor_;
  }
  if (r && IsCloudMode(ctx, settings_.get())) r->Request(ctx);
}

void to_json(model::OJson& j, const GenerateTaskTagsResult& v) {
  j = model::OJson::object();
  j["tags"] = v.Tags;
  j["model"] = v.Model;
}

void to_json(model::OJson& j, const BatchFailure& v) {
  j = model::OJson::object();
  j["error"] = v.Error;
  j["uuid"] = v.UUID;
}

BatchOutcome RunBatchSetEdit(const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs,
                             const std::vector<std::string>& add, const std::vector<std::string>& remove,
                             const BatchSetEdit& edit) {
  auto log = tclog::WithContext(ctx);
  const std::string op(edit.op);
  log.Info(op + " start", "taskCount", static_cast<int64_t>(taskUUIDs.size()), "addCount",
           static_cast<int64_t>(add.size()), "removeCount", static_cast<int64_t>(remove.size()));
  BatchOutcome out;
  if (add.empty() && remove.empty()) return out;
  const std::set<std::string_view> removed(remove.begin(), remove.end());

  for (const auto& uuid : taskUUIDs) {
    auto skipOrFail = [&](const std::string& message, const base::Error& err) {
      if (err.is(repository::ErrNotFound)) {
        log.Info(op + " task skipped (not found)", "uuid", uuid);
        out.Skipped.push_back(uuid);
        return;
      }
      log.Error(message, "uuid", uuid, "error", err);
      out.Failures.push_back({uuid, err.message()});
    };
    // The set stores read a missing task as an empty set, so existence is
    // asked first: a missing task is neither written nor "updated".
    if (auto s = edit.exists(uuid); !s) {
      skipOrFail(op + " get task failed", s.error());
      continue;
    }
    auto current = edit.current(uuid);
    if (!current) {
      skipOrFail(op + " get current " + std::string(edit.noun) + " failed", current.error());
      continue;
    }
    std::vector<std::string> next;
    std::set<std::string_view> seen;
    // Removal wins over addition, and first occurrence fixes the order: current [a, b], add [b,
    // c], remove [a] gives [b, c]. `seen` views the input strings, not those in `next`, which may
    // move as it grows.
    auto keep = [&](const std::string& v) {
      if (!removed.contains(v) && seen.insert(v).second) next.push_back(v);
    };
    for (const auto& v : *current) keep(v);
    for (const auto& v : add) keep(v);
    // Writes the whole merged set, even when nothing changed, and a task that vanished since the
    // check still ends up skipped.
    if (auto s = edit.set(uuid, next); !s) {
      skipOrFail(op + " set " + std::string(edit.noun) + " failed", s.error());
      continue;
    }
    log.Info(op + " task updated", "uuid", uuid, edit.countKey, static_cast<int64_t>(next.size()));
    ++out.Updated;
  }
  log.Info(op + " done", "total", static_cast<int64_t>(taskUUIDs.size()), "updated", out.Updated, "errors",
           static_cast<int64_t>(out.Failures.size()), "skipped", static_cast<int64_t>(out.Skipped.size()));
  return out;
}

}  // namespace vostrel::service
