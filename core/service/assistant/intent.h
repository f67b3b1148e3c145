// What the assistant understands without the model: the offline replies
// (create with a due date and points read from the text, list, help, move),
// and the texts of the intent classifier.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/domain/assistant.h"
#include "core/model/json.h"

namespace vostrel::service {

inline constexpr std::string_view kOfflineFallback = "网络不稳定，请稍后重试";

[[nodiscard]] domain::ParseIntent ParseTaskIntent(const base::Ctx& ctx, std::string_view text);
[[nodiscard]] domain::ParseIntent ParseQueryIntent(const base::Ctx& ctx, std::string_view text);

// True for a pending shared chat in the context or the share marker in the text.
[[nodiscard]] bool IsShareContent(std::string_view message, const model::Json& context);
// The offline answer (source "offline"); never fails.
[[nodiscard]] domain::ChatResponse GenerateOfflineResponse(const base::Ctx& ctx, std::string_view message,
                                                           const model::Json& context,
                                                           const std::vector<domain::ChatMessage>& history);

// The last four messages as "【最近对话】" lines; empty without history.
[[nodiscard]] std::string RenderClassifyHistory(const std::vector<domain::ChatMessage>& history);
[[nodiscard]] std::string ClassifyPrompt(const std::vector<domain::ChatMessage>& history, std::string_view message);
// One of "create", "move", "search", "update", "query", "other" from the model's raw answer.
[[nodiscard]] std::string ReadIntentWord(std::string_view raw, bool* recognized = nullptr);

}  // namespace vostrel::service
