// The provider transport over the core's HTTP client.
#pragma once

#include "core/service/assistant/ai_service.h"

namespace vostrel::service {

// Bases must be https; plain http is accepted for loopback hosts only.
class NetProviderTransport final : public ProviderTransport {
 public:
  base::Result<ProviderReply> Send(const base::Ctx& ctx, const ProviderRequest& req) override;
};

[[nodiscard]] bool IsAllowedProviderURL(std::string_view url);

}  // namespace vostrel::service
