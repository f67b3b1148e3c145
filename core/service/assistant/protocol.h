// Both sides of the assistant's JSON protocol with the model: the system
// prompt, the shared-chat instructions, reading the model's text back into a
// ChatResponse, and the signatures that tell repeated proposals apart.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/domain/assistant.h"

namespace vostrel::service {

// Context keys of a chat call.
inline constexpr std::string_view kIntentHintKey = "intentHint";
inline constexpr std::string_view kStepIntentKey = "stepIntent";

inline constexpr std::string_view kFenceRefusal = "抱歉，该内容不符合平台内容规范，已停止生成。请调整后重试。";
inline constexpr std::string_view kUnparsableReply = "抱歉，AI 返回了无法解析的响应，请重试。";
inline constexpr std::string_view kParentChildResultPrefix = "[系统] 用户父子确认结果：";
inline constexpr std::string_view kNoTodoFound = "没有找到需要待办的任务或意图";

// The prompt with the clock of the call, the app zone and the context's intent hint.
[[nodiscard]] std::string BuildSystemPrompt(const base::Ctx& ctx);
// The first step of a shared-chat turn; `userText` follows on a line of its own when not empty.
[[nodiscard]] std::string SharedChatInstruction(std::string_view userText);
// Sent once when that first step found no to-do; the previous text follows after a blank line.
[[nodiscard]] std::string SharedChatRetryInstruction(std::string_view previous);

// A reply wrapped in a ``` fence (optionally ```json) unwrapped; anything else trimmed.
[[nodiscard]] std::string ExtractJSON(std::string_view text);
// The first "message": "…" string as written (escapes left alone), or the fixed apology.
[[nodiscard]] domain::ChatResponse ParseChatResponseFallback(std::string_view text);
// Backquotes become apostrophes and line feeds blanks, before user text enters a prompt.
[[nodiscard]] std::string SanitizePromptInput(std::string_view text);

// create_task: "create_task|<trimmed title>"; others "<type>|<params as sorted compact JSON>".
[[nodiscard]] std::string ActionSignature(const domain::Action& a);
// The signatures sorted bytewise and joined by line feeds.
[[nodiscard]] std::string ActionsSignatureSet(const std::vector<domain::Action>& actions);
// The trimmed title, else the description, else the type.
[[nodiscard]] std::string ActionTitle(const domain::Action& a);

// First `n` code points of `s`, "..." appended when cut.
[[nodiscard]] std::string Preview(std::string_view s, size_t n, std::string_view ellipsis = "...");
[[nodiscard]] size_t RuneCount(std::string_view s);
[[nodiscard]] std::string TrimSpace(std::string_view s);

}  // namespace vostrel::service
