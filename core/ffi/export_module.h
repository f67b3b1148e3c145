// Tasks written to a folder as JSON files or a zip, a report of planned or
// completed leaf tasks, or one task's export record as a line of JSON.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ffi/rpc.h"
#include "core/service/export_service.h"

namespace vostrel::ffi {

// The strings in `fields()` are the JSON names callers send. Changing one breaks callers, while a
// C++ member can be renamed freely.
struct ExportZipParams {
  std::vector<std::string> UUIDs;
  std::string OutputDir;
  bool DeepRefs = false;
  static auto fields() {
    return Fields(F("uuids", &ExportZipParams::UUIDs), F("output_dir", &ExportZipParams::OutputDir),
                  F("deep_refs", &ExportZipParams::DeepRefs));
  }
};
// The dates may be seconds or milliseconds; the handler converts both before the service sees
// them. `ReportType` is passed on as received.
struct ExportReportParams {
  int64_t DateFrom = 0;
  int64_t DateTo = 0;
  std::string ReportType;
  std::string OutputDir;
  static auto fields() {
    return Fields(F("date_from", &ExportReportParams::DateFrom), F("date_to", &ExportReportParams::DateTo),
                  F("report_type", &ExportReportParams::ReportType), F("output_dir", &ExportReportParams::OutputDir));
  }
};
struct ExportSingleLineParams {
  std::string UUID;
  bool DeepRefs = false;
  static auto fields() {
    return Fields(F("uuid", &ExportSingleLineParams::UUID), F("deep_refs", &ExportSingleLineParams::DeepRefs));
  }
};
// Shared by the zip export and the report, so a field added here appears in both replies.
struct ExportFileResult {
  std::string FilePath;
  std::string FileName;
  int64_t Exported = 0;
  int64_t Skipped = 0;
  static auto fields() {
    return Fields(F("file_path", &ExportFileResult::FilePath), F("file_name", &ExportFileResult::FileName),
                  F("exported", &ExportFileResult::Exported), F("skipped", &ExportFileResult::Skipped));
  }
};
// `JSON` is a string field holding JSON text, so a caller parses twice: first the reply, then this
// value.
struct ExportJSONResult {
  std::string JSON;
  static auto fields() { return Fields(F("json", &ExportJSONResult::JSON)); }
};

// Keeps nothing between calls except the service pointer. A handler writes its result only after
// the service has succeeded.
class ExportAPI {
 public:
  explicit ExportAPI(std::shared_ptr<service::ExportService> svc) : svc_(std::move(svc)) {}
  base::Status TaskExportZip(const base::Ctx& ctx, ExportZipParams& p, ExportFileResult& r);
  base::Status ExportReportTasks(const base::Ctx& ctx, ExportReportParams& p, ExportFileResult& r);
  base::Status TaskExportSingleLineJSON(const base::Ctx& ctx, ExportSingleLineParams& p, ExportJSONResult& r);

 private:
  std::shared_ptr<service::ExportService> svc_;
};

// `svc` must not be null, because the handlers dereference it without a test.
[[nodiscard]] std::shared_ptr<Module> NewExportModule(std::shared_ptr<service::ExportService> svc);

}  // namespace vostrel::ffi
