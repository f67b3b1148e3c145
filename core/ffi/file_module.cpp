/*
 * Serves the interface's file calls: reading a text file or workbook as UTF-8 text of limited
 * size, fetching the inbox task, and clearing or measuring the logs. Reading picks its path by
 * extension; a workbook is turned into CSV, other known types are read as a prefix, and both are
 * cut at a whole character and then tested as UTF-8. The two log calls share the folder set by
 * `SetLogFolder` and one test for archive names, so what is counted matches what is cleared.
 */
#include "core/ffi/file_module.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/base/gofmt.h"
#include "core/base/utf8.h"
#include "core/ffi/breadcrumb.h"
#include "core/ffi/xlsx.h"
#include "core/service/task_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::ffi {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLogFile = "vostrel.log";

// Bytes of the UTF-8 sequence a lead byte opens; 0 for a byte that cannot open one.
size_t sequenceLength(unsigned char b) {
  if (b < 0x80) return 1;
  // 0xC0 and 0xC1 could only open overlong forms, and bytes above 0xF4 only code points past
  // U+10FFFF, so both fall through to 0.
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// `s` without a multi-byte character cut off at its end.
size_t wholeCharacterLength(std::string_view s) {
  // Steps back over at most three continuation bytes to the lead byte and checks that its sequence
  // fits. For "ab" followed by E4 BB, the lead E4 at index 2 needs 3 bytes; 2 + 3 exceeds the size
  // 4, so the answer is 2. Text that is malformed in another way keeps its length and is left to
  // the UTF-8 test.
  size_t i = s.size();
  for (size_t back = 0; back < 3 && i > 0 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80; ++back) --i;
  if (i == 0) return s.size();
  const size_t n = sequenceLength(static_cast<unsigned char>(s[i - 1]));
  return n > 1 && (i - 1) + n > s.size() ? i - 1 : s.size();
}

// Trailing slashes are ignored: "/a/b/" gives "b". The root "/" gives an empty name.
std::string lastElement(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Looks only at the last element, so a dot in a folder name does not count: "/a.d/readme" has no
// extension. "/x/Report.XLSX" gives ".xlsx", and a file named just ".md" gives ".md".
std::string extensionOf(std::string_view path) {
  const std::string name = lastElement(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Null means the type is not supported. ".xlsx" is absent because ReadFileContent handles it
// before asking here.
const char* mimeOf(std::string_view ext) {
  if (ext == ".md") return "text/markdown";
  if (ext == ".csv") return "text/csv";
  if (ext == ".json") return "application/json";
  if (ext == ".txt" || ext == ".log") return "text/plain";
  return nullptr;
}

// A leading blank is quoted as well, since some CSV readers trim unquoted fields.
bool needsQuotes(std::string_view field) {
  if (field.empty()) return false;
  if (field.front() == ' ' || field.front() == '\t') return true;
  return field.find_first_of(",\"\r\n") != std::string_view::npos;
}

// Inner quotes are doubled: the fields `a,b` and `say "hi"` are written as `"a,b","say ""hi"""`. A
// row without cells still writes its line end.
void appendRecord(std::string& out, const xlsx::Row& row) {
  for (size_t i = 0; i < row.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& f = row[i];
    if (!needsQuotes(f)) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += '\n';
}

base::Error errnoError(std::string_view op, const std::string& path, int err) {
  return base::Errorf("%s %s: %s", op, path, std::strerror(err));
}

// Closes the descriptor on each way out of the function that owns it.
struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Up to `limit` bytes from the start of the file.
base::Result<std::string> readPrefix(const base::Ctx& ctx, const std::string& path, size_t limit) {
  FdCloser f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) {
    // Saved at once, because the logging call may change `errno` before the error is built.
    const int err = errno;
    tclog::WithContext(ctx).Error("open file failed", "path", LogSafe(path), "error", std::strerror(err));
    return base::Fail(errnoError("open", path, err));
  }
  std::string buf(limit, '\0');
  size_t got = 0;
  // One read may deliver less than asked for, so it repeats until the limit or the end of the
  // file. A read interrupted by a signal is tried again.
  while (got < limit) {
    const ssize_t n = ::read(f.fd, buf.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      tclog::WithContext(ctx).Error("read file failed", "path", LogSafe(path), "error", std::strerror(err));
      return base::Fail(errnoError("read", path, err));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  buf.resize(got);
  return buf;
}

}  // namespace

// Requires a digit right after the prefix: "vostrel-2.log.zip" matches, while "vostrel.log" and
// "vostrel-core.log" do not. ClearLogs deletes by this test, so loosening it widens what is
// deleted.
bool IsLogArchiveName(std::string_view name) {
  constexpr std::string_view prefix = "vostrel-";
  return name.size() > prefix.size() && name.starts_with(prefix) &&
         std::isdigit(static_cast<unsigned char>(name[prefix.size()])) &&
         name.find(".log", prefix.size()) != std::string_view::npos;
}

base::Result<std::string> ConvertXlsxToCsv(const base::Ctx& ctx, const std::string& path) {
  const auto log = tclog::WithContext(ctx);
  auto wb = xlsx::Workbook::Open(path);
  if (!wb) {
    log.Error("open xlsx failed", "path", LogSafe(path), "error", wb.error().message());
    return base::Fail(base::Errorf("cannot parse xlsx file: %s", wb.error().message()));
  }
  struct Closer {
    xlsx::Workbook& wb;
    ~Closer() { wb.Close(); }
  } closer{*wb};

  const auto& sheets = wb->SheetNames();
  std::string out;
  bool anyRows = false;
  // The test uses `<=` so that the text can grow past the limit; that surplus is how the code
  // after the loop knows something was cut.
  for (size_t i = 0; i < sheets.size() && out.size() <= kFileTextLimit; ++i) {
    std::string text;
    // The separator and heading go into `text`, not `out`, so a sheet that fails further down
    // leaves no trace in the result.
    if (i > 0) text += "\n---\n";
    if (sheets.size() > 1) text += "Sheet: " + sheets[i] + "\n";
    bool rows = false;
    // Rows past the limit would be cut anyway; stop reading there.
    auto s = wb->EachRow(sheets[i], [&](xlsx::Row& row) {
      appendRecord(text, row);
      rows = true;
      return out.size() + text.size() <= kFileTextLimit;
    });
    if (!s) {
      log.Error("get rows failed", "path", LogSafe(path), "sheet", LogSafe(sheets[i]), "error", s.error().message());
      // One unreadable sheet does not fail the workbook; its rows read so far are dropped with
      // `text`.
      continue;
    }
    anyRows = anyRows || rows;
    out += text;
  }
  // Headings alone do not count: a workbook with several empty sheets has text in `out` but is
  // still refused.
  if (!anyRows) return base::Fail(base::Error("xlsx file contains no readable data"));
  if (out.size() > kFileTextLimit) {
    out.resize(wholeCharacterLength(std::string_view(out).substr(0, kFileTextLimit)));
    log.Info("xlsx csv truncated", "path", LogSafe(path), "kept", static_cast<int64_t>(out.size()));
  }
  // Cells are copied as the file holds them: the same test as a text file.
  if (!base::utf8::Valid(out)) return base::Fail(base::Error("file is not valid UTF-8 text"));
  return out;
}

base::Status FileAPI::ReadFileContent(const base::Ctx& ctx, FilePathParams& p, FileContentResult& r) {
  const auto log = tclog::WithContext(ctx);
  if (p.Path.empty()) return base::Fail(base::Error("file path is empty"));
  log.Debug("File.ReadFileContent", "path", LogSafe(p.Path));

  struct stat st {};
  if (::stat(p.Path.c_str(), &st) != 0) {
    log.Error("stat file failed", "path", LogSafe(p.Path), "error", std::strerror(errno));
    return base::Fail(base::Error("file not found: " + p.Path));
  }
  // Filled before the content is read, so a call that fails later leaves the name and path set in
  // `r`.
  r.FileName = lastElement(p.Path);
  r.FilePath = p.Path;

  const std::string ext = extensionOf(p.Path);
  if (ext == ".xlsx") {
    auto csv = ffi::ConvertXlsxToCsv(ctx, p.Path);
    if (!csv) {
      log.Error("convert xlsx failed", "path", LogSafe(p.Path), "error", csv.error().message());
      return base::Fail(csv.error());
    }
    r.FileContent = std::move(*csv);
    r.MimeType = "text/csv";
    return {};
  }
  const char* mime = mimeOf(ext);
  if (!mime) return base::Fail(base::Error("unsupported file type: " + ext));

  auto text = readPrefix(ctx, p.Path, kFileTextLimit);
  if (!text) return base::Fail(text.error());
  // Only a file longer than the limit loses a partial character at its end. In a shorter file such
  // a fragment is part of the data, and the UTF-8 test refuses it.
  if (static_cast<uint64_t>(st.st_size) > kFileTextLimit) {
    text->resize(wholeCharacterLength(*text));
    log.Info("file truncated", "path", LogSafe(p.Path), "size", static_cast<int64_t>(st.st_size), "read",
             static_cast<int64_t>(text->size()));
  }
  if (!base::utf8::Valid(*text)) return base::Fail(base::Error("file is not valid UTF-8 text"));
  r.FileContent = std::move(*text);
  r.MimeType = mime;
  return {};
}

base::Status FileAPI::ConvertXlsxToCsv(const base::Ctx& ctx, FilePathParams& p, FileCsvResult& r) {
  if (p.Path.empty()) return base::Fail(base::Error("file path is empty"));
  // The `ffi::` prefix is needed: inside the class the bare name finds this method and hides the
  // free function.
  auto csv = ffi::ConvertXlsxToCsv(ctx, p.Path);
  if (!csv) {
    tclog::WithContext(ctx).Error("File.ConvertXlsxToCsv failed", "path", LogSafe(p.Path), "error",
                                  csv.error().message());
    return base::Fail(csv.error());
  }
  r.Csv = std::move(*csv);
  return {};
}

base::Status FileAPI::GetRootTask(const base::Ctx& ctx, TagNoParams&, FileRootTaskResult& r) {
  // The module can be built without a task service; only this method needs one.
  if (!tasks_) return base::Fail(base::Error("core not initialized"));
  auto inbox = tasks_->GetOrCreateInbox(ctx);
  if (!inbox) {
    tclog::WithContext(ctx).Error("File.GetRootTask failed", "error", inbox.error().message());
    return base::Fail(inbox.error());
  }
  r.Task = std::move(*inbox);
  return {};
}

// Empties the current log and deletes the archives. Failures on single files do not fail the call;
// only an unset folder does.
base::Status FileAPI::ClearLogs(const base::Ctx& ctx, TagNoParams&, Empty&) {
  const auto log = tclog::WithContext(ctx);
  log.Info("File.ClearLogs called");
  const std::string dir = LogFolder();
  if (dir.empty()) return base::Fail(base::Error("logDir not set"));

  const std::string current = (fs::path(dir) / kLogFile).string();
  int rc = 0;
  do {
    // Truncated and not removed, so a writer that has the file open keeps writing to the file seen
    // in the folder.
    rc = ::truncate(current.c_str(), 0);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) log.Warn("truncate log failed", "path", current, "error", std::strerror(errno));

  int64_t attempted = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fileEc;
    if (!it->is_regular_file(fileEc) || !IsLogArchiveName(it->path().filename().string())) continue;
    // Counts attempts: a file whose removal fails is included in the logged number.
    ++attempted;
    fs::remove(it->path(), fileEc);
  }
  log.Info("File.ClearLogs done", "removed_zips", attempted);
  return {};
}

// Adds up the current log and its archives. An unset folder gives 0, unlike ClearLogs, which
// reports an error.
base::Status FileAPI::GetLogSize(const base::Ctx&, TagNoParams&, FileLogSizeResult& r) {
  r.TotalBytes = 0;
  const std::string dir = LogFolder();
  if (dir.empty()) return {};
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fileEc;
    const std::string name = it->path().filename().string();
    if (name != kLogFile && !IsLogArchiveName(name)) continue;
    if (!it->is_regular_file(fileEc)) continue;
    const auto size = it->file_size(fileEc);
    // A file that disappears between the listing and this query is left out of the sum.
    if (!fileEc) r.TotalBytes += static_cast<int64_t>(size);
  }
  return {};
}

// `tasks` may be null; GetRootTask then answers an error and the other methods work as usual.
std::shared_ptr<Module> NewFileModule(std::shared_ptr<service::TaskService> tasks) {
  auto api = std::make_shared<FileAPI>(std::move(tasks));
  auto m = std::make_shared<Module>("File");
  m->Add("ReadFileContent", api, &FileAPI::ReadFileContent);
  m->Add("ConvertXlsxToCsv", api, &FileAPI::ConvertXlsxToCsv);
  m->Add("GetRootTask", api, &FileAPI::GetRootTask);
  m->Add("ClearLogs", api, &FileAPI::ClearLogs);
  m->Add("GetLogSize", api, &FileAPI::GetLogSize);
  return m;
}

}  // namespace vostrel::ffi
