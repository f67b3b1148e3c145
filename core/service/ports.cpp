#include "core/service/ports.h"

namespace vostrel::service {

bool IsCloudMode(const base::Ctx& ctx, SettingStore* settings) {
  if (!settings) return false;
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

}  // namespace vostrel::service
