// The File module: reads a file the user picked so its text can go to the
// assistant (spreadsheets as CSV), answers the Inbox root, and reports and
// clears the log files of the log folder.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/base/ctx.h"
#include "core/domain/task.h"
#include "core/ffi/rpc.h"
#include "core/ffi/tag_module.h"

namespace vostrel::service {
class TaskService;
}

namespace vostrel::ffi {

// The most bytes of text a read answers, for a text file and for the CSV of a spreadsheet.
inline constexpr size_t kFileTextLimit = 512000;

struct FilePathParams {
  std::string Path;
  static auto fields() { return Fields(F("path", &FilePathParams::Path)); }
};
struct FileContentResult {
  std::string FileName, FilePath, FileContent, MimeType;
  static auto fields() {
    return Fields(F("file_name", &FileContentResult::FileName), F("file_path", &FileContentResult::FilePath),
                  F("file_content", &FileContentResult::FileContent), F("mime_type", &FileContentResult::MimeType));
  }
};
struct FileCsvResult {
  std::string Csv;
  static auto fields() { return Fields(F("csv", &FileCsvResult::Csv)); }
};
struct FileRootTaskResult {
  domain::Task Task;
  static auto fields() { return Fields(F("task", &FileRootTaskResult::Task)); }
};
struct FileLogSizeResult {
  int64_t TotalBytes = 0;
  static auto fields() { return Fields(F("total_bytes", &FileLogSizeResult::TotalBytes)); }
};

// The CSV text of every sheet of the workbook at `path`: sheets after the
// first behind "\n---\n", each under a "Sheet: " line when there are several;
// cut to the limit at a whole character.
[[nodiscard]] base::Result<std::string> ConvertXlsxToCsv(const base::Ctx& ctx, const std::string& path);

// True for a rotated archive of the log file: "vostrel-", a digit, and ".log" somewhere after.
[[nodiscard]] bool IsLogArchiveName(std::string_view name);

class FileAPI {
 public:
  explicit FileAPI(std::shared_ptr<service::TaskService> tasks) : tasks_(std::move(tasks)) {}
  base::Status ReadFileContent(const base::Ctx& ctx, FilePathParams& p, FileContentResult& r);
  base::Status ConvertXlsxToCsv(const base::Ctx& ctx, FilePathParams& p, FileCsvResult& r);
  base::Status GetRootTask(const base::Ctx& ctx, TagNoParams& p, FileRootTaskResult& r);
  base::Status ClearLogs(const base::Ctx& ctx, TagNoParams& p, Empty& r);
  base::Status GetLogSize(const base::Ctx& ctx, TagNoParams& p, FileLogSizeResult& r);

 private:
  std::shared_ptr<service::TaskService> tasks_;
};

[[nodiscard]] std::shared_ptr<Module> NewFileModule(std::shared_ptr<service::TaskService> tasks);

}  // namespace vostrel::ffi
