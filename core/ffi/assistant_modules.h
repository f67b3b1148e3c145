// The assistant's RPC modules: "AI" (provider settings, balance, usage
// records, polish, branch names), "Chat" (turns, history, confirmed actions,
// card metadata, tag receipts) and "Session" (chat sessions).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/ffi/rpc.h"
#include "core/service/assistant/chat_engine.h"

namespace vostrel::ffi {

// The key as GetConfig shows it: never more than its last four characters.
[[nodiscard]] std::string MaskAPIKey(std::string_view key);

[[nodiscard]] std::shared_ptr<Module> NewAIModule(std::shared_ptr<service::AIService> ai);
[[nodiscard]] std::shared_ptr<Module> NewChatModule(std::shared_ptr<service::ChatEngine> engine);
[[nodiscard]] std::shared_ptr<Module> NewSessionModule(std::shared_ptr<service::ChatEngine> engine);

}  // namespace vostrel::ffi
