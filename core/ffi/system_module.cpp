/*
 * Serves settings, page context, overlay, log and process-figure calls, each through a method that
 * reads a parameter record and fills a reply record. The settings methods first obtain a strong
 * pointer to the core, then apply the secret-key rule, and only then reach storage. The other
 * methods here don't ask for the core. Page context and overlay are turned into JSON text and
 * handed to the domain layer, from which the page context is read back and parsed. NewSystemModule
 * binds call names to one shared object.
 */
#include "core/ffi/system_module.h"

#include <malloc.h>

#include "core/base/gofmt.h"
#include "core/domain/appenv.h"
#include "core/ffi/breadcrumb.h"
#include "core/repository/errors.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

// Compares exactly and by case: "ai.api_key" matches, "AI.api_key" does not. Reading, writing and
// listing settings all rely on this one test, so a new secret key belongs here.
bool IsSecretSetting(std::string_view key) {
  return key == "account_session" || key == "app_secret_local" || key == "ai.api_key";
}

namespace {
// The message names the key but carries no value.
base::Error secretRefused(std::string_view key) {
  return base::Errorf("setting %q is kept by its own service", key);
}
}  // namespace

// A core that is gone and one whose settings are not set give the same error. The returned
// shared_ptr keeps the core alive while the handler holds it.
base::Result<std::shared_ptr<CoreInstance>> SystemAPI::core() const {
  auto c = core_.lock();
  if (!c || !c->settings) return base::Fail(base::Error("core not initialized"));
  return c;
}

base::Status SystemAPI::GetSetting(const base::Ctx& ctx, SettingKeyParams& p, SettingOne& r) {
  auto c = core();
  if (!c) return base::Fail(c.error());
  if (IsSecretSetting(p.Key)) return base::Fail(secretRefused(p.Key));
  auto s = (*c)->settings->GetByKey(ctx, p.Key);
  if (!s) {
    // A missing key is a success with r.Setting left empty, which a caller can tell apart from a
    // stored empty string.
    if (s.error().is(repository::ErrNotFound)) return {};
    tclog::WithContext(ctx).Error("System.GetSetting failed", "key", LogSafe(p.Key), "error", s.error().message());
    return base::Fail(s.error());
  }
  r.Setting = SettingKV{p.Key, s->Value};
  return {};
}

base::Status SystemAPI::SetSetting(const base::Ctx& ctx, SettingKV& p, Empty&) {
  auto c = core();
  if (!c) return base::Fail(c.error());
  if (IsSecretSetting(p.Key)) return base::Fail(secretRefused(p.Key));
  // On failure the key is logged, but the value is not.
  if (auto s = (*c)->settings->SetValue(ctx, p.Key, p.Value); !s) {
    tclog::WithContext(ctx).Error("System.SetSetting failed", "key", LogSafe(p.Key), "error", s.error().message());
    return s;
  }
  return {};
}

base::Status SystemAPI::GetAllSettings(const base::Ctx& ctx, TagNoParams&, SettingMap& r) {
  auto c = core();
  if (!c) return base::Fail(c.error());
  auto all = (*c)->settingRepo->GetAll(ctx);
  if (!all) {
    tclog::WithContext(ctx).Error("System.GetAllSettings failed", "error", all.error().message());
    return base::Fail(all.error());
  }
  for (const auto& s : *all) {
    // Leaves out keys by prefix as well as by name: "migration_x" is dropped, "x_migration_" is
    // kept. The prefix rule applies to this listing only, not to GetSetting.
    if (s.Key.starts_with("migration_") || IsSecretSetting(s.Key)) continue;
    r.Values[s.Key] = s.Value;
  }
  return {};
}

base::Status SystemAPI::Limits(const base::Ctx&, TagNoParams&, LimitsResult& r) {
  // Repeats the default in LimitsResult, so change both together.
  r.TaskTitleMaxRunes = 25;
  return {};
}

base::Status SystemAPI::SetPageContext(const base::Ctx& ctx, PageContextParams& p, Empty&) {
  OJson j = OJson::object();
  j["route"] = p.Route;
  j["title"] = p.Title;
  // An empty UUID, a zero display number and an empty Extra leave their keys out, while route and
  // title are written even when empty.
  if (!p.TaskUUID.empty()) j["task_uuid"] = p.TaskUUID;
  if (p.DisplayID != 0) j["display_id"] = p.DisplayID;
  if (!p.Extra.empty()) j["extra"] = p.Extra;
  // Invalid UTF-8 is replaced instead of making dump throw, so a broken title still gets stored.
  domain::SetPageContext(ctx, j.dump(-1, ' ', false, OJson::error_handler_t::replace));
  return {};
}

base::Status SystemAPI::GetPageContext(const base::Ctx& ctx, TagNoParams&, RawJSON& r) {
  // Parsed so that the reply carries a JSON value, not a string with JSON inside.
  r.Value = OJson::parse(domain::GetPageContextJSON(ctx));
  return {};
}

base::Status SystemAPI::SetOverlay(const base::Ctx& ctx, OverlayParams& p, Empty&) {
  OJson j = OJson::object();
  j["name"] = p.Name;
  j["state"] = p.State;
  j["input"] = p.Input;
  j["result"] = p.Result;
  domain::SetOverlay(ctx, j.dump(-1, ' ', false, OJson::error_handler_t::replace));
  return {};
}

base::Status SystemAPI::ClearOverlay(const base::Ctx& ctx, TagNoParams&, Empty&) {
  domain::ClearOverlay(ctx);
  return {};
}

base::Status SystemAPI::LogWrite(const base::Ctx&, LogWriteParams& p, Empty&) {
  std::string level = p.Level;
  // The cast matters: tolower is undefined for negative values other than EOF, and a byte such as
  // 0xC3 is -61 where char is signed.
  for (char& ch : level) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  tclog::AsyncWrite(base::Sprintf("%s|%s|%s|%s:%d|%s\n",
                                  AppTimeStamp(std::chrono::system_clock::now(), domain::AppOffsetMinutes()), level,
                                  p.TraceID, p.File, p.Line, p.Message));
  return {};
}

base::Status SystemAPI::WriteBreadcrumb(const base::Ctx& ctx, BreadcrumbParams& p, Empty&) {
  ffi::WriteBreadcrumb(ctx, p.Op, p.Ctx);
  return {};
}

base::Status SystemAPI::DisarmSentinel(const base::Ctx& ctx, TagNoParams&, Empty&) {
  // With no log folder there is nothing to disarm, and the call still succeeds.
  if (const std::string dir = LogFolder(); !dir.empty()) ffi::DisarmSentinel(ctx, dir);
  return {};
}

base::Status SystemAPI::MemStats(const base::Ctx&, TagNoParams&, MemStatsResult& r) {
  const struct mallinfo2 mi = mallinfo2();
  r.HeapMB = static_cast<int64_t>(mi.uordblks / 1048576);
  // Adds before dividing, so two parts of 600000 bytes give 1 and not 0. The division rounds down.
  r.SysMB = static_cast<int64_t>((mi.arena + mi.hblkhd) / 1048576);
  return {};
}

base::Status SystemAPI::Version(const base::Ctx&, TagNoParams&, VersionResult& r) {
  r.Version = std::string(CoreVersion());
  r.BuildTime = std::string(CoreBuildTime());
  return {};
}

std::shared_ptr<Module> NewSystemModule(std::weak_ptr<CoreInstance> core) {
  // Copies the weak pointer instead of moving it, because AddSystemUsageMethods needs it again
  // below.
  auto api = std::make_shared<SystemAPI>(core);
  auto m = std::make_shared<Module>("System");
  m->Add("GetSetting", api, &SystemAPI::GetSetting);
  m->Add("SetSetting", api, &SystemAPI::SetSetting);
  m->Add("GetAllSettings", api, &SystemAPI::GetAllSettings);
  m->Add("Limits", api, &SystemAPI::Limits);
  m->Add("SetPageContext", api, &SystemAPI::SetPageContext);
  m->Add("GetPageContext", api, &SystemAPI::GetPageContext);
  m->Add("SetOverlay", api, &SystemAPI::SetOverlay);
  m->Add("ClearOverlay", api, &SystemAPI::ClearOverlay);
  m->Add("LogWrite", api, &SystemAPI::LogWrite);
  m->Add("WriteBreadcrumb", api, &SystemAPI::WriteBreadcrumb);
  m->Add("DisarmSentinel", api, &SystemAPI::DisarmSentinel);
  m->Add("MemStats", api, &SystemAPI::MemStats);
  m->Add("Version", api, &SystemAPI::Version);
  AddSystemRepairMethods(*m, api);
  AddSystemFileMethods(*m, api);
  AddSystemUsageMethods(*m, core);
  return m;
}

}  // namespace vostrel::ffi
