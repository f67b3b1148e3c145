// The page context: one process-wide record of what the interface shows at
// the moment (route, title, an overlay dialog or sheet), which the assistant
// reads. Setters take the write lock, the reader the read lock.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/ctx.h"
#include "core/model/json.h"

namespace vostrel::domain {

// Every key omit.
struct PageContextLayer {
  std::string Name;
  std::string State;
  std::string Input;
  int64_t Result = 0;
  friend bool operator==(const PageContextLayer&, const PageContextLayer&) = default;
};

// "route" and "title" always; "overlay", "task_uuid", "display_id", "extra" omit.
struct PageContext {
  std::string Route;
  std::string Title;
  std::optional<PageContextLayer> Overlay;
  std::string TaskUUID;
  int64_t DisplayID = 0;
  std::map<std::string, std::string> Extra;
};

// Replaces route, title, task uuid, display number and extra (a missing extra
// clears it) from JSON text; the overlay stays. Text that does not decode is
// ignored.
void SetPageContext(const base::Ctx& ctx, std::string_view json);
// Installs the overlay from JSON text; undecodable text is ignored.
void SetOverlay(const base::Ctx& ctx, std::string_view json);
void ClearOverlay(const base::Ctx& ctx);
[[nodiscard]] std::string GetPageContextJSON(const base::Ctx& ctx);

void to_json(model::OJson& j, const PageContextLayer& v);
void from_json(const model::Json& j, PageContextLayer& v);
void to_json(model::OJson& j, const PageContext& v);
void from_json(const model::Json& j, PageContext& v);

}  // namespace vostrel::domain
