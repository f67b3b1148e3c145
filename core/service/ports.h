// What the services reach outside their own layer, as small interfaces the
// composition root wires in: the settings store, the cloud-push scheduler, the
// current user and the assistant's tag suggestion. Also the per-task results
// of batch edits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/user.h"
#include "core/model/json.h"

namespace vostrel::service {

// The key/value settings.
class SettingStore {
 public:
  virtual ~SettingStore() = default;
  // repository::ErrNotFound when the key is absent.
  [[nodiscard]] virtual base::Result<domain::Setting> GetByKey(const base::Ctx& ctx, std::string_view key) = 0;
  [[nodiscard]] virtual base::Status SetValue(const base::Ctx& ctx, std::string_view key, std::string_view value) = 0;
};

// Any store with the same two calls (the database layer's settings stores).
template <class Store>
class SettingStoreOf final : public SettingStore {
 public:
  explicit SettingStoreOf(std::shared_ptr<Store> store) : store_(std::move(store)) {}
  base::Result<domain::Setting> GetByKey(const base::Ctx& ctx, std::string_view key) override {
    return store_->GetByKey(ctx, key);
  }
  base::Status SetValue(const base::Ctx& ctx, std::string_view key, std::string_view value) override {
    return store_->SetValue(ctx, key, value);
  }

 private:
  std::shared_ptr<Store> store_;
};

template <class Store>
[[nodiscard]] std::shared_ptr<SettingStore> AdaptSettings(std::shared_ptr<Store> store) {
  if (!store) return nullptr;
  return std::make_shared<SettingStoreOf<Store>>(std::move(store));
}

// True exactly when `sync_db_cloud_mode` reads "1"; false without a store.
[[nodiscard]] bool IsCloudMode(const base::Ctx& ctx, SettingStore* settings);

// The cloud-push scheduler: a debounced upload of pending changes.
class CloudPushRequestor {
 public:
  virtual ~CloudPushRequestor() = default;
  virtual void Request(const base::Ctx& ctx) = 0;
};

// A service's cloud-push request after a local change: the requestor is asked
// only when one is set and the database is in cloud mode. The requestor is
// set at start-up and cleared at shut-down while requests may be running.
class CloudPush {
 public:
  explicit CloudPush(std::shared_ptr<SettingStore> settings) : settings_(std::move(settings)) {}
  void Set(std::shared_ptr<CloudPushRequestor> requestor);
  void Request(const base::Ctx& ctx) const;

 private:
  std::shared_ptr<SettingStore> settings_;
  mutable std::mutex mu_;
  std::shared_ptr<CloudPushRequestor> requestor_;
};

// The current local user; created when there is none.
class CurrentUserService {
 public:
  virtual ~CurrentUserService() = default;
  [[nodiscard]] virtual base::Result<domain::User> EnsureCurrentUser(const base::Ctx& ctx) = 0;
};

// The assistant's answer to a tag suggestion.
struct GenerateTaskTagsResult {
  std::vector<std::string> Tags;  // "tags"
  std::string Model;              // "model"
};
void to_json(model::OJson& j, const GenerateTaskTagsResult& v);

// The assistant's tag suggestion; writes nothing. Its errors include "AI API
// key not configured", "title and description are empty" and "AI returned
// empty response".
class TagSuggester {
 public:
  virtual ~TagSuggester() = default;
  [[nodiscard]] virtual base::Result<GenerateTaskTagsResult> GenerateTaskTags(
      const base::Ctx& ctx, std::string_view title, std::string_view description,
      const std::vector<std::string>& existingTags, bool regenerate) = 0;
};

// One task of a batch edit that failed.
struct BatchFailure {
  std::string UUID;
  std::string Error;
};
// {"error": …, "uuid": …}: the two keys in the order the interface has always read.
void to_json(model::OJson& j, const BatchFailure& v);

// The result of a batch edit: tasks updated, tasks that failed, and tasks
// skipped because they do not exist (neither updated nor failed).
struct BatchOutcome {
  int64_t Updated = 0;
  std::vector<BatchFailure> Failures;
  std::vector<std::string> Skipped;
};

// One add/remove edit of a per-task set (tags, emojis) over many tasks. A
// task the store does not know is skipped; any other failure is recorded and
// the loop goes on. `noun` ("tags") and `countKey` name the log lines.
struct BatchSetEdit {
  std::string_view op;
  std::string_view noun;
  std::string_view countKey;
  std::function<base::Status(const std::string&)> exists;
  std::function<base::Result<std::vector<std::string>>(const std::string&)> current;
  std::function<base::Status(const std::string&, const std::vector<std::string>&)> set;
};
[[nodiscard]] BatchOutcome RunBatchSetEdit(const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs,
                                           const std::vector<std::string>& add, const std::vector<std::string>& remove,
                                           const BatchSetEdit& edit);

}  // namespace vostrel::service
