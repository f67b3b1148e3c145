// When a plain statement that the model answered without any action still
// becomes one create_task: greetings, bare create instructions, queries,
// plans and vague references are kept out, and a bare or referential
// instruction ("用它建一个任务") takes the previous user message as its title.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/assistant.h"

namespace vostrel::service {

// Trims blanks and the punctuation of the default-creation rules from both ends.
[[nodiscard]] std::string_view TrimCreateText(std::string_view s);
[[nodiscard]] bool MatchSignal(std::string_view text, const std::vector<std::string_view>& words);
[[nodiscard]] bool IsChitchat(std::string_view text);
[[nodiscard]] std::string StripBareScaffold(std::string_view text, bool referential);
[[nodiscard]] bool IsBareCreateInstruction(std::string_view text);
[[nodiscard]] bool IsReferentialCreateInstruction(std::string_view text);
// The newest non-blank user message of the history, trimmed; empty when none.
[[nodiscard]] std::string LastUserMessage(const std::vector<domain::ChatMessage>& history);
// The previous user message for a bare or referential instruction, when it may be a title.
[[nodiscard]] std::optional<std::string> ResolveCreateTitleFromHistory(std::string_view text,
                                                                       const std::vector<domain::ChatMessage>& history);
// "" when creation is allowed, else "empty", "too-short", "has-write-action",
// "not-plain-text", "chitchat", "bare-create-instruction", "signal:query",
// "signal:plan" or "signal:vague".
[[nodiscard]] std::string DefaultCreateBlockReason(std::string_view text, bool hasWriteAction, bool plainText);
// Turns the reply into one create_task titled with the text when allowed.
bool MaybeInjectDefaultCreate(std::string_view text, bool plainText, domain::ChatResponse& reply);

}  // namespace vostrel::service
