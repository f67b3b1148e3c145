/*
 * Binds three export calls to the export service. Each handler passes its parameters on, returns
 * the service's error through `LogFailed`, or moves the answer into the result record. The module
 * built at the end registers the handlers under the names callers use, all on one API object that
 * shares ownership of the service.
 */
#include "core/ffi/export_module.h"

#include "core/ffi/module_support.h"
#include "core/model/time.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {

namespace {

// Moves the two strings out of `v`, so they must not be read there afterwards; the counts are
// plain copies.
void fill(ExportFileResult& r, service::ExportResult&& v) {
  r.FilePath = std::move(v.FilePath);
  r.FileName = std::move(v.FileName);
  r.Exported = v.Exported;
  r.Skipped = v.Skipped;
}

// Callers send seconds or milliseconds; the service counts milliseconds.
int64_t epochMillis(int64_t n) {
  return model::TimeOfNumber(n).UnixMilli();
}

}  // namespace

base::Status ExportAPI::TaskExportZip(const base::Ctx& ctx, ExportZipParams& p, ExportFileResult& r) {
  auto v = svc_->ExportTasks(ctx, p.UUIDs, p.OutputDir, p.DeepRefs);
  if (!v) return LogFailed(ctx, "Export.TaskExportZip failed", v.error());
  fill(r, std::move(*v));
  return {};
}

base::Status ExportAPI::ExportReportTasks(const base::Ctx& ctx, ExportReportParams& p, ExportFileResult& r) {
  // Both bounds are converted separately, so one may come in seconds and the other in
  // milliseconds.
  auto v = svc_->ExportReportTasks(ctx, epochMillis(p.DateFrom), epochMillis(p.DateTo), p.ReportType, p.OutputDir);
  if (!v) return LogFailed(ctx, "Export.ExportReportTasks failed", v.error());
  fill(r, std::move(*v));
  return {};
}

base::Status ExportAPI::TaskExportSingleLineJSON(const base::Ctx& ctx, ExportSingleLineParams& p, ExportJSONResult& r) {
  auto v = svc_->ExportTaskAsSingleLineJSON(ctx, p.UUID, p.DeepRefs);
  if (!v) return LogFailed(ctx, "Export.TaskExportSingleLineJSON failed", v.error());
  r.JSON = std::move(*v);
  return {};
}

std::shared_ptr<Module> NewExportModule(std::shared_ptr<service::ExportService> svc) {
  auto api = std::make_shared<ExportAPI>(std::move(svc));
  auto m = std::make_shared<Module>("Export");
  m->Add("TaskExportZip", api, &ExportAPI::TaskExportZip);
  m->Add("ExportReportTasks", api, &ExportAPI::ExportReportTasks);
  m->Add("TaskExportSingleLineJSON", api, &ExportAPI::TaskExportSingleLineJSON);
  return m;
}

}  // namespace vostrel::ffi
