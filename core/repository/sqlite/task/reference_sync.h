// Task links in descriptions: a markdown link whose target is "task:" and the
// linked task's uuid, "[label](task:<uuid>)". The referrer's rows of
// `task_references` mirror its description (TaskRepo::syncReferencesTx).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"

namespace vostrel::sqlite {

// The uuids linked by "](task:<uuid>)" tails (uuid characters A-Z, a-z, 0-9,
// "_" and "-"), each once, in order of first appearance.
[[nodiscard]] std::vector<std::string> deriveRefs(const base::Ctx& ctx, std::string_view text);

}  // namespace vostrel::sqlite
