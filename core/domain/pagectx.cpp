#include "core/domain/pagectx.h"

#include <mutex>
#include <shared_mutex>

#include "core/base/gojson.h"
#include "core/model/jsonform.h"

namespace vostrel::domain {
namespace {

std::shared_mutex gMu;
PageContext& Current() {
  // Never destroyed: read by assistant turns while the process exits.
  static PageContext& pc = *new PageContext;
  return pc;
}

}  // namespace

void SetPageContext(const base::Ctx&, std::string_view json) {
  auto decoded = model::FromJsonText<PageContext>(json);
  if (!decoded) return;
  std::unique_lock lock(gMu);
  PageContext& pc = Current();
  pc.Route = std::move(decoded->Route);
  pc.Title = std::move(decoded->Title);
  pc.TaskUUID = std::move(decoded->TaskUUID);
  pc.DisplayID = decoded->DisplayID;
  pc.Extra = std::move(decoded->Extra);
}

void SetOverlay(const base::Ctx&, std::string_view json) {
  auto decoded = model::FromJsonText<PageContextLayer>(json);
  if (!decoded) return;
  std::unique_lock lock(gMu);
  Current().Overlay = std::move(*decoded);
}

void ClearOverlay(const base::Ctx&) {
  std::unique_lock lock(gMu);
  Current().Overlay.reset();
}

std::string GetPageContextJSON(const base::Ctx&) {
  std::shared_lock lock(gMu);
  return model::ToJsonText(Current());
}

constexpr auto kPageContextLayerJson = model::JsonFields<PageContextLayer>({
    model::Omit<&PageContextLayer::Name>("name"),
    model::Omit<&PageContextLayer::State>("state"),
    model::Omit<&PageContextLayer::Input>("input"),
    model::Omit<&PageContextLayer::Result>("result"),
});
VOSTREL_JSON_FORM(PageContextLayer, "domain.PageContextLayer", kPageContextLayerJson)

constexpr auto kPageContextJson = model::JsonFields<PageContext>({
    model::Key<&PageContext::Route>("route"),
    model::Key<&PageContext::Title>("title"),
    model::Omit<&PageContext::Overlay>("overlay"),
    model::Omit<&PageContext::TaskUUID>("task_uuid"),
    model::Omit<&PageContext::DisplayID>("display_id"),
    model::Omit<&PageContext::Extra>("extra"),
});
VOSTREL_JSON_FORM(PageContext, "domain.PageContext", kPageContextJson)

}  // namespace vostrel::domain
