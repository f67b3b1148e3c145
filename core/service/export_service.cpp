#include "core/service/export_service.h"

#include <openssl/evp.h>

#include <set>
#include <unordered_set>
#include <utility>

#include "core/base/archive_api.h"
#include "core/base/gofmt.h"
#include "core/base/gojson.h"
#include "core/base/ids.h"
#include "core/domain/apptime.h"
#include "core/service/export_files.h"
#include "core/service/task_rules.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace {

constexpr std::string_view kEntityTask = "task";

class Md5 {
 public:
  Md5() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr); }
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;
  ~Md5() { EVP_MD_CTX_free(ctx_); }
  void update(const void* p, size_t n) { EVP_DigestUpdate(ctx_, p, n); }
  // Lower-case hex of the digest.
  std::string hex() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_, out, &n);
    return base::HexEncode(std::span<const uint8_t>(out, n));
  }

 private:
  EVP_MD_CTX* ctx_;
};

std::string Md5Prefix(std::string_view bytes) {
  Md5 m;
  m.update(bytes.data(), bytes.size());
  return m.hex().substr(0, 12);
}

std::optional<std::string> DateText(const model::Time& t) {
  if (t.IsZero()) return std::nullopt;
  return ExportDateTime(t);
}

void PutPathDepsTags(model::OJson& j, const RefTaskJSON& v) {
  if (!v.Tags.empty()) j["tags"] = v.Tags;
  if (!v.Path.empty()) j["path"] = v.Path;
}

// The zip is written through libarchive into the temporary file, digesting
// the same bytes on the way.
struct ZipSink {
  exportfs::TempFile* file = nullptr;
  Md5 digest;
  std::optional<base::Error> failure;
};

la_ssize_t ZipWrite(struct archive*, void* client, const void* buf, size_t n) {
  auto* sink = static_cast<ZipSink*>(client);
  if (auto s = sink->file->Write(std::string_view(static_cast<const char*>(buf), n)); !s) {
    sink->failure = s.error();
    return -1;
  }
  sink->digest.update(buf, n);
  return static_cast<la_ssize_t>(n);
}

struct ArchiveDeleter {
  void operator()(struct archive* a) const { base::Archive()->write_free(a); }
};
struct EntryDeleter {
  void operator()(struct archive_entry* e) const { base::Archive()->entry_free(e); }
};

base::Error ArchiveError(struct archive* a, const ZipSink& sink) {
  if (sink.failure) return *sink.failure;
  const char* m = base::Archive()->error_string(a);
  return base::Error(m ? m : "archive error");
}

struct ExportEntry {
  std::string fileName;
  std::string jsonData;
};

}  // namespace

// ---- JSON forms

void to_json(model::OJson& j, const AncestorInfo& v) {
  j = model::OJson::object();
  j["uuid"] = v.UUID;
  j["title"] = v.Title;
  j["displayId"] = v.DisplayID ? model::OJson(*v.DisplayID) : model::OJson(nullptr);
  if (!v.Description.empty()) j["description"] = v.Description;
  if (!v.Tags.empty()) j["tags"] = v.Tags;
}

void to_json(model::OJson& j, const CommentInfo& v) {
  j = model::OJson::object();
  j["content"] = v.Content;
  j["createdAt"] = v.CreatedAt;
}

void to_json(model::OJson& j, const ExportDependencyInfo& v) {
  j = model::OJson::object();
  j["uuid"] = v.UUID;
  j["displayId"] = v.DisplayID;
  j["title"] = v.Title;
  j["status"] = v.Status;
  j["type"] = v.Type;
  j["direction"] = v.Direction;
}

namespace {
void PutHead(model::OJson& j, const RefTaskJSON& v) {
  j = model::OJson::object();
  j["uuid"] = v.UUID;
  j["title"] = v.Title;
  j["description"] = v.Description;
  j["status"] = v.Status;
  j["startDate"] = v.StartDate ? model::OJson(*v.StartDate) : model::OJson(nullptr);
  j["dueDate"] = v.DueDate ? model::OJson(*v.DueDate) : model::OJson(nullptr);
  j["points"] = v.Points;
  j["displayId"] = v.DisplayID;
  j["didOffline"] = v.DidOffline;
  PutPathDepsTags(j, v);
}
}  // namespace

void to_json(model::OJson& j, const RefTaskJSON& v) {
  PutHead(j, v);
  if (!v.Dependencies.empty()) j["dependencies"] = v.Dependencies;
}

void to_json(model::OJson& j, const TaskExportJSON& v) {
  PutHead(j, v);
  if (!v.Comments.empty()) j["comments"] = v.Comments;
  if (!v.Dependencies.empty()) j["dependencies"] = v.Dependencies;
  if (!v.RefTaskList.empty()) j["refTaskList"] = v.RefTaskList;
}

void to_json(model::OJson& j, const ExportResult& v) {
  j = model::OJson::object();
  j["file_path"] = v.FilePath;
  j["file_name"] = v.FileName;
  j["exported"] = v.Exported;
  j["skipped"] = v.Skipped;
}

// ---- helpers

std::string ExportNameID(int64_t displayID, int64_t didOffline) {
  if (didOffline == 1 && displayID > 0) return "0" + std::to_string(displayID);
  return std::to_string(displayID);
}

std::string ExportDateTime(const model::Time& t) {
  return model::Time::UnixMilli(t.UnixMilli(), model::Zone::Local()).FormatRFC3339Nano();
}

// ---- the service

ExportService::ExportService(std::shared_ptr<repository::TaskRepository> tasks,
                             std::shared_ptr<repository::TagRepository> tags,
                             std::shared_ptr<repository::CommentRepository> comments)
    : tasks_(std::move(tasks)), tags_(std::move(tags)), comments_(std::move(comments)) {}

base::Result<domain::Task> ExportService::repoGetTask(const base::Ctx& ctx, std::string_view uuid) {
  auto t = tasks_->GetByUUID(ctx, uuid);
  if (!t) tclog::WithContext(ctx).Error("repoGetTask: get by uuid failed", "uuid", uuid, "error", t.error());
  return t;
}

base::Result<std::vector<std::string>> ExportService::tagNames(const base::Ctx& ctx, std::string_view uuid) {
  auto tags = tags_->GetTaskTags(ctx, uuid);
  if (!tags) return base::Fail(tags.error());
  std::vector<std::string> names;
  names.reserve(tags->size());
  for (auto& t : *tags) names.push_back(std::move(t.Name));
  return names;
}

void ExportService::rememberStep(const domain::Task& t, PathSteps& steps) {
  if (steps.count(t.UUID)) return;
  PathStep& step = steps[t.UUID];
  step.found = true;
  step.info.UUID = t.UUID;
  step.info.Title = t.Title;
  step.info.DisplayID = t.DisplayID;
  step.info.Description = t.Description;
  step.parent = t.ParentTaskUUID;
}

ExportService::PathStep& ExportService::pathStep(const base::Ctx& ctx, std::string_view uuid, PathSteps& steps) {
  if (auto it = steps.find(uuid); it != steps.end()) return it->second;
  auto t = repoGetTask(ctx, uuid);
  if (t) {
    rememberStep(*t, steps);
    return steps.find(uuid)->second;
  }
  PathStep& step = steps[std::string(uuid)];
  step.error = t.error();
  return step;
}

base::Result<std::vector<AncestorInfo>> ExportService::buildAncestorPath(const base::Ctx& ctx, std::string_view uuid,
                                                                         PathSteps& steps) {
  const PathStep& cur = pathStep(ctx, uuid, steps);
  if (!cur.found) return base::Fail(cur.error);
  std::vector<AncestorInfo> path;
  std::set<std::string, std::less<>> visited{cur.info.UUID};
  std::optional<std::string> next = cur.parent;
  while (next && !next->empty()) {
    const std::string parentUUID = *next;
    PathStep& parent = pathStep(ctx, parentUUID, steps);
    if (!parent.found) {
      tclog::WithContext(ctx).Warn("buildAncestorPath: chain broken", "uuid", parentUUID, "error", parent.error);
      break;
    }
    if (!visited.insert(parent.info.UUID).second) {
      tclog::WithContext(ctx).Warn("buildAncestorPath: cycle detected", "uuid", parent.info.UUID);
      break;
    }
    if (!parent.tagsRead) {
      if (auto names = tagNames(ctx, parent.info.UUID); names) {
        parent.info.Tags = std::move(*names);
        parent.tagsRead = true;
      } else {
        tclog::WithContext(ctx).Warn("buildAncestorPath: tags fetch failed", "uuid", parent.info.UUID, "error",
                                     names.error());
      }
    }
    path.push_back(parent.info);
    next = parent.parent;
  }
  return path;
}

base::Result<std::vector<CommentInfo>> ExportService::getComments(const base::Ctx& ctx, std::string_view uuid) {
  auto list = comments_->GetComments(ctx, kEntityTask, uuid, kExportCommentLimit);
  if (!list) {
    tclog::WithContext(ctx).Error("getComments: get comments failed", "uuid", uuid, "error", list.error());
    return base::Fail(list.error());
  }
  std::vector<CommentInfo> out;
  out.reserve(list->size());
  for (auto& c : *list) {
    if (c.Deleted != 0) continue;
    out.push_back({std::move(c.Content), ExportDateTime(domain::TimeOf(ctx, c.CreatedAt))});
  }
  return out;
}

base::Result<std::vector<ExportDependencyInfo>> ExportService::getDependencies(const base::Ctx& ctx,
                                                                               std::string_view uuid) {
  auto deps = tasks_->ListDependencies(ctx, uuid);
  if (!deps) {
    tclog::WithContext(ctx).Error("getDependencies: list dependencies failed", "uuid", uuid, "error", deps.error());
    return base::Fail(deps.error());
  }
  std::vector<ExportDependencyInfo> out;
  out.reserve(deps->size());
  for (auto& d : *deps) {
    out.push_back({std::move(d.TaskUUID), d.DisplayID, std::move(d.Title), domain::String(d.Status), std::move(d.Type),
                   std::move(d.Direction)});
  }
  return out;
}

ExportService::PathDepsTags ExportService::fetchPathDepsTags(const base::Ctx& ctx, std::string_view uuid,
                                                             PathSteps& steps) {
  PathDepsTags out;
  if (auto p = buildAncestorPath(ctx, uuid, steps); p) {
    out.path = std::move(*p);
  } else {
    tclog::WithContext(ctx).Warn("fetchPathDepsTags: ancestor path failed", "uuid", uuid, "error", p.error());
  }
  if (auto d = getDependencies(ctx, uuid); d) {
    out.deps = std::move(*d);
  } else {
    tclog::WithContext(ctx).Warn("fetchPathDepsTags: dependencies failed", "uuid", uuid, "error", d.error());
  }
  if (auto t = tagNames(ctx, uuid); t) {
    out.tags = std::move(*t);
  } else {
    tclog::WithContext(ctx).Warn("fetchPathDepsTags: tags failed", "uuid", uuid, "error", t.error());
  }
  return out;
}

namespace {
void FillRecord(RefTaskJSON& r, domain::Task& t) {
  r.UUID = std::move(t.UUID);
  r.Title = std::move(t.Title);
  r.Description = std::move(t.Description);
  r.Status = domain::String(t.Status);
  r.StartDate = DateText(t.StartDate);
  r.DueDate = DateText(t.DueDate);
  r.Points = t.Points;
  r.DisplayID = t.DisplayID.value_or(0);
  r.DidOffline = t.DidOffline;
}
}  // namespace

std::vector<RefTaskJSON> ExportService::buildRefTaskList(const base::Ctx& ctx, std::string_view description,
                                                         PathSteps& steps) {
  std::vector<RefTaskJSON> out;
  const auto ids = extractTaskRefUUIDs(description);
  if (ids.empty()) return out;
  for (const auto& id : ids) {
    auto t = repoGetTask(ctx, id);
    if (!t) {
      tclog::WithContext(ctx).Warn("buildRefTaskList: ref task not found, skipping", "uuid", id, "error", t.error());
      continue;
    }
    rememberStep(*t, steps);
    auto parts = fetchPathDepsTags(ctx, t->UUID, steps);
    RefTaskJSON r;
    FillRecord(r, *t);
    r.Tags = std::move(parts.tags);
    r.Path = std::move(parts.path);
    r.Dependencies = std::move(parts.deps);
    out.push_back(std::move(r));
  }
  tclog::WithContext(ctx).Info("buildRefTaskList done", "refCount", out.size(), "declared", ids.size());
  return out;
}

std::vector<TaskExportJSON> ExportService::BuildTaskExportData(const base::Ctx& ctx,
                                                               const std::vector<std::string>& uuids, bool deepRefs) {
  tclog::WithContext(ctx).Debug("enter", "func", "BuildTaskExportData", "uuids", uuids.size());
  std::vector<TaskExportJSON> out;
  // A uuid asked for twice is exported once: two entries of one name in an
  // archive cannot both be unpacked.
  std::unordered_set<std::string_view> seen;
  PathSteps steps;
  for (const auto& uuid : uuids) {
    if (!seen.insert(uuid).second) continue;
    auto t = repoGetTask(ctx, uuid);
    if (!t) {
      tclog::WithContext(ctx).Warn("BuildTaskExportData: task not found, skipping", "uuid", uuid, "error", t.error());
      continue;
    }
    rememberStep(*t, steps);
    auto parts = fetchPathDepsTags(ctx, uuid, steps);
    TaskExportJSON r;
    if (auto c = getComments(ctx, uuid); c) {
      r.Comments = std::move(*c);
    } else {
      tclog::WithContext(ctx).Warn("BuildTaskExportData: comments failed", "uuid", uuid, "error", c.error());
    }
    const std::string description = t->Description;
    FillRecord(r, *t);
    r.Tags = std::move(parts.tags);
    r.Path = std::move(parts.path);
    r.Dependencies = std::move(parts.deps);
    if (deepRefs) r.RefTaskList = buildRefTaskList(ctx, description, steps);
    out.push_back(std::move(r));
  }
  tclog::WithContext(ctx).Info("BuildTaskExportData done", "inputCount", uuids.size(), "outputCount", out.size());
  return out;
}

base::Result<ExportResult> ExportService::ExportTasks(const base::Ctx& ctx, const std::vector<std::string>& uuids,
                                                      std::string_view outputDir, bool deepRefs) {
  if (uuids.empty()) return base::Fail("uuids must not be empty");
  auto dir = exportfs::OutputDir::Open(outputDir);
  if (!dir) {
    tclog::WithContext(ctx).Error("ExportTasks: output folder refused", "path", outputDir, "error", dir.error());
    return base::Fail(dir.error());
  }
  auto records = BuildTaskExportData(ctx, uuids, deepRefs);
  if (records.empty()) {
    tclog::WithContext(ctx).Warn("ExportTasks: no matching tasks", "requested", uuids.size());
    return base::Fail("no matching tasks found");
  }

  std::vector<ExportEntry> entries;
  entries.reserve(records.size());
  for (const auto& r : records) {
    model::OJson j;
    to_json(j, r);
    std::string data = base::GoJson(j, {.indent = "  "});
    entries.push_back(
        {ExportNameID(r.DisplayID, r.DidOffline) + "-cnt-1-" + Md5Prefix(data) + ".json", std::move(data)});
  }

  const std::set<std::string_view> distinct(uuids.begin(), uuids.end());
  ExportResult res;
  res.Exported = static_cast<int64_t>(records.size());
  res.Skipped = static_cast<int64_t>(distinct.size()) - res.Exported;

  if (entries.size() == 1) {
    const std::string path = dir->PathOf(entries[0].fileName);
    auto st = [&]() -> base::Status {
      auto tmp = dir->CreateTemp(entries[0].fileName);
      if (!tmp) return base::Fail(tmp.error());
      if (auto s = tmp->Write(entries[0].jsonData); !s) return s;
      return dir->Publish(*tmp, entries[0].fileName);
    }();
    if (!st) {
      tclog::WithContext(ctx).Error("ExportTasks: write file failed", "path", path, "error", st.error());
      return base::Fail(base::Errorf("write export file: %w", st.error()));
    }
    res.FilePath = path;
    res.FileName = entries[0].fileName;
    tclog::WithContext(ctx).Info("ExportTasks: single file written", "path", path, "exported", res.Exported, "skipped",
                                 res.Skipped);
    return res;
  }

  const std::string first = ExportNameID(records[0].DisplayID, records[0].DidOffline);
  const std::string count = std::to_string(records.size());
  const std::string tmpStem = first + "-cnt-" + count + "-tmp.zip";
  auto tmp = dir->CreateTemp(tmpStem);
  if (!tmp) {
    tclog::WithContext(ctx).Error("ExportTasks: create zip file failed", "path", dir->PathOf(tmpStem), "error",
                                  tmp.error());
    return base::Fail(base::Errorf("create zip: %w", tmp.error()));
  }
  // Every failure below drops `tmp`, which removes the temporary file.
  ZipSink sink;
  sink.file = &*tmp;
  if (!base::Archive()) return base::Fail(base::Error("create zip: libarchive cannot be loaded"));
  std::unique_ptr<struct archive, ArchiveDeleter> a(base::Archive()->write_new());
  if (!a || base::Archive()->write_set_format_zip(a.get()) != ARCHIVE_OK ||
      base::Archive()->write_set_options(a.get(), "zip:compression=deflate") != ARCHIVE_OK ||
      base::Archive()->write_set_bytes_in_last_block(a.get(), 1) != ARCHIVE_OK ||
      base::Archive()->write_open2(a.get(), &sink, nullptr, ZipWrite, nullptr, nullptr) != ARCHIVE_OK) {
    auto err = a ? ArchiveError(a.get(), sink) : base::Error("archive error");
    tclog::WithContext(ctx).Error("ExportTasks: create zip file failed", "path", dir->PathOf(tmp->name()), "error",
                                  err);
    return base::Fail(base::Errorf("create zip: %w", err));
  }
  for (const auto& e : entries) {
    std::unique_ptr<struct archive_entry, EntryDeleter> entry(base::Archive()->entry_new());
    base::Archive()->entry_set_pathname_utf8(entry.get(), e.fileName.c_str());
    base::Archive()->entry_set_filetype(entry.get(), AE_IFREG);
    base::Archive()->entry_set_perm(entry.get(), 0644);
    base::Archive()->entry_set_size(entry.get(), static_cast<la_int64_t>(e.jsonData.size()));
    if (base::Archive()->write_header(a.get(), entry.get()) != ARCHIVE_OK) {
      auto err = ArchiveError(a.get(), sink);
      tclog::WithContext(ctx).Error("ExportTasks: create zip entry failed", "name", e.fileName, "error", err);
      return base::Fail(base::Errorf("create zip entry %s: %w", e.fileName, err));
    }
    if (base::Archive()->write_data(a.get(), e.jsonData.data(), e.jsonData.size()) !=
        static_cast<la_ssize_t>(e.jsonData.size())) {
      auto err = ArchiveError(a.get(), sink);
      tclog::WithContext(ctx).Error("ExportTasks: write zip entry failed", "name", e.fileName, "error", err);
      return base::Fail(base::Errorf("write zip entry %s: %w", e.fileName, err));
    }
  }
  if (base::Archive()->write_close(a.get()) != ARCHIVE_OK) {
    auto err = ArchiveError(a.get(), sink);
    tclog::WithContext(ctx).Error("ExportTasks: close zip writer failed", "error", err);
    return base::Fail(base::Errorf("close zip: %w", err));
  }
  const std::string zipName = first + "-cnt-" + count + "-" + sink.digest.hex().substr(0, 12) + ".zip";
  const std::string zipPath = dir->PathOf(zipName);
  if (auto s = dir->Publish(*tmp, zipName); !s) {
    tclog::WithContext(ctx).Error("ExportTasks: rename zip failed", "from", dir->PathOf(tmp->name()), "to", zipPath,
                                  "error", s.error());
    return base::Fail(base::Errorf("rename zip: %w", s.error()));
  }
  res.FilePath = zipPath;
  res.FileName = zipName;
  tclog::WithContext(ctx).Info("ExportTasks: zip created", "path", zipPath, "entries", entries.size(), "exported",
                               res.Exported, "skipped", res.Skipped);
  return res;
}

base::Result<std::vector<domain::Task>> ExportService::reportTasks(const base::Ctx& ctx, int64_t from, int64_t to,
                                                                   std::string_view reportType,
                                                                   std::string_view logPrefix) {
  if (reportType == kReportPlannedLeaf) {
    auto list = tasks_->GetPlannedLeafTasks(ctx, from, to);
    if (!list) {
      if (!logPrefix.empty())
        tclog::WithContext(ctx).Error(std::string(logPrefix) + ": get planned leaf tasks failed", "error",
                                      list.error());
      return base::Fail(base::Errorf("get planned leaf tasks: %w", list.error()));
    }
    return list;
  }
  if (reportType == kReportCompletedLeaf) {
    auto list = tasks_->GetCompletedLeafTasks(ctx, from, to);
    if (!list) {
      if (!logPrefix.empty())
        tclog::WithContext(ctx).Error(std::string(logPrefix) + ": get completed leaf tasks failed", "error",
                                      list.error());
      return base::Fail(base::Errorf("get completed leaf tasks: %w", list.error()));
    }
    return list;
  }
  return base::Fail(base::Sprintf("unknown report type: %s", reportType));
}

base::Result<ExportResult> ExportService::ExportReportTasks(const base::Ctx& ctx, int64_t from, int64_t to,
                                                            std::string_view reportType, std::string_view outputDir) {
  auto list = reportTasks(ctx, from, to, reportType, {});
  if (!list) return base::Fail(list.error());
  if (list->empty()) {
    tclog::WithContext(ctx).Info("ExportReportTasks: no tasks found", "reportType", reportType);
    return base::Fail("no matching tasks found");
  }
  std::vector<std::string> uuids;
  uuids.reserve(list->size());
  for (auto& t : *list) uuids.push_back(std::move(t.UUID));
  return ExportTasks(ctx, uuids, outputDir, false);
}

base::Result<std::vector<TaskExportJSON>> ExportService::QueryAndBuildReportData(const base::Ctx& ctx, int64_t from,
                                                                                 int64_t to,
                                                                                 std::string_view reportType) {
  tclog::WithContext(ctx).Debug("enter", "func", "QueryAndBuildReportData", "dateFrom", from, "dateTo", to,
                                "reportType", reportType);
  auto list = reportTasks(ctx, from, to, reportType, "QueryAndBuildReportData");
  if (!list) return base::Fail(list.error());
  if (list->empty()) {
    tclog::WithContext(ctx).Info("QueryAndBuildReportData: no tasks found");
    return std::vector<TaskExportJSON>{};
  }
  std::vector<std::string> uuids;
  uuids.reserve(list->size());
  for (auto& t : *list) uuids.push_back(std::move(t.UUID));
  return BuildTaskExportData(ctx, uuids, false);
}

base::Result<std::string> ExportService::ExportTaskAsSingleLineJSON(const base::Ctx& ctx, std::string_view uuid,
                                                                    bool deepRefs) {
  auto records = BuildTaskExportData(ctx, {std::string(uuid)}, deepRefs);
  if (records.empty()) {
    tclog::WithContext(ctx).Error("ExportTaskAsSingleLineJSON: task not found", "uuid", uuid);
    return base::Fail(base::Sprintf("task not found: %s", uuid));
  }
  model::OJson j;
  to_json(j, records[0]);
  return base::GoJson(j);
}

}  // namespace vostrel::service
