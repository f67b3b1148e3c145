#include "core/domain/pagectx.h"

#include <mutex>
#include <shared_mutex>

#include "core/base/gojson.h"

namespace vostrel::domain {
namespace {

std::shared_mutex gMu;
PageContext& Current() {
  static PageContext pc;
  return pc;
}

}  // namespace

using model::ExpectObject;
using model::Get;
using model::Put;
using model::PutOmit;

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

void to_json(model::OJson& j, const PageContextLayer& v) {
  j = model::OJson::object();
  PutOmit(j, "name", v.Name);
  PutOmit(j, "state", v.State);
  PutOmit(j, "input", v.Input);
  PutOmit(j, "result", v.Result);
}
void from_json(const model::Json& j, PageContextLayer& v) {
  ExpectObject(j, "domain.PageContextLayer");
  Get(j, "name", v.Name);
  Get(j, "state", v.State);
  Get(j, "input", v.Input);
  Get(j, "result", v.Result);
}

void to_json(model::OJson& j, const PageContext& v) {
  j = model::OJson::object();
  Put(j, "route", v.Route);
  Put(j, "title", v.Title);
  PutOmit(j, "overlay", v.Overlay);
  PutOmit(j, "task_uuid", v.TaskUUID);
  PutOmit(j, "display_id", v.DisplayID);
  PutOmit(j, "extra", v.Extra);
}
void from_json(const model::Json& j, PageContext& v) {
  ExpectObject(j, "domain.PageContext");
  Get(j, "route", v.Route);
  Get(j, "title", v.Title);
  Get(j, "overlay", v.Overlay);
  Get(j, "task_uuid", v.TaskUUID);
  Get(j, "display_id", v.DisplayID);
  Get(j, "extra", v.Extra);
}

}  // namespace vostrel::domain
