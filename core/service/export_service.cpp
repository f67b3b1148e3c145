#include "core/service/export_service.h"

#include <openssl/evp.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/base/floatfmt.h"
#include "core/base/gofmt.h"
#include "core/base/gojson.h"
#include "core/base/ids.h"
#include "core/domain/apptime.h"
#include "core/repository/errors.h"
#include "core/service/export_files.h"
#include "core/service/task_rules.h"
#include "core/service/zip_writer.h"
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
  // Lower-case hex of the digest; the digest then starts again.
  std::string hex() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_, out, &n);
    restart();
    return base::HexEncode(std::span<const uint8_t>(out, n));
  }
  std::string prefixOf(std::string_view bytes) {
    std::string out;
    appendPrefixOf(bytes, out);
    return out;
  }
  // The first 12 hex characters of the digest of `bytes`, appended.
  void appendPrefixOf(std::string_view bytes, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    update(bytes.data(), bytes.size());
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_, d, &n);
    restart();
    for (unsigned int i = 0; i < 6 && i < n; ++i) {
      out.push_back(kHex[d[i] >> 4]);
      out.push_back(kHex[d[i] & 15]);
    }
  }

 private:
  // With the digest it has: naming MD5 again looks the algorithm up anew,
  // which cost half as much again as digesting a record.
  void restart() { EVP_DigestInit_ex(ctx_, nullptr, nullptr); }

  EVP_MD_CTX* ctx_;
};

std::string Md5Prefix(std::string_view bytes) {
  return Md5().prefixOf(bytes);
}

std::optional<std::string> DateText(const model::Time& t) {
  if (t.IsZero()) return std::nullopt;
  return ExportDateTime(t);
}

void PutPathDepsTags(model::OJson& j, const RefTaskJSON& v) {
  if (!v.Tags.empty()) j["tags"] = v.Tags;
  if (!v.Path.empty()) j["path"] = v.Path;
}

struct ExportEntry {
  std::string fileName;
  std::string jsonData;
};

ExportEntry EntryOf(const TaskExportJSON& r);

// Where a packed record's name and deflated bytes lie in its packer's buffer.
struct PackedRecord {
  const std::string* in = nullptr;
  size_t nameAt = 0, nameSize = 0, dataAt = 0, dataSize = 0;
  uint32_t crc = 0;
  uint64_t size = 0;
  base::Status status;
  std::string_view name() const { return std::string_view(*in).substr(nameAt, nameSize); }
  std::string_view deflated() const { return std::string_view(*in).substr(dataAt, dataSize); }
};

// Threads for packing records: the cores the process may run on but the one
// that reads the next records meanwhile, at most four.
size_t PackThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int n = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return static_cast<size_t>(std::clamp(n - 1, 1, 4));
}

// What one packing thread reuses from run to run: the process has one heap,
// whose lock every allocation of every thread takes, the reading thread's too.
struct Packer {
  size_t slot = 0;  // which of a run's buffers it packs into
  ZipDeflater deflater;
  Md5 md5;
  std::string json;
};

void WriteRecordOnPath(std::string& out, const TaskExportJSON& r, const std::vector<AncestorInfo>& path);

// A run of records on its way into the archive: each record's file bytes,
// name and deflated form, made by whichever thread takes it next (writing
// the JSON and deflating it are most of an export's work, and each record's
// are its own). A record's path is its kept chain where `chains` names one.
// The results go to `packed` in record order, their bytes to the buffer of
// the packer that made them.
struct PackRun {
  std::vector<TaskExportJSON> records;
  std::vector<const std::vector<AncestorInfo>*> chains;
  std::vector<PackedRecord> packed;
  std::vector<std::string> buffers;  // one per packer
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};  // records packed

  // Packs records until none is left to take; true when this packed the last.
  bool pack(Packer& p) {
    std::string& out = buffers[p.slot];
    size_t n = 0;
    for (size_t i; (i = next.fetch_add(1)) < records.size(); ++n) {
      const TaskExportJSON& r = records[i];
      PackedRecord& o = packed[i];
      p.json.clear();
      WriteRecordOnPath(p.json, r, chains[i] ? *chains[i] : r.Path);
      o.in = &out;
      o.nameAt = out.size();
      out += ExportNameID(r.DisplayID, r.DidOffline);
      out += "-cnt-1-";
      p.md5.appendPrefixOf(p.json, out);
      out += ".json";
      o.nameSize = out.size() - o.nameAt;
      o.dataAt = out.size();
      o.status = p.deflater.PackInto(p.json, out, o.crc);
      o.dataSize = out.size() - o.dataAt;
      o.size = p.json.size();
    }
    return n > 0 && done.fetch_add(n) + n == records.size();
  }
  bool packable() const { return next.load() < records.size(); }
  bool packedWhole() const { return done.load() == records.size(); }
};

// Runs handed over by the reading thread, packed by the packing threads and
// by the reading thread when it waits, and written whole and in order by
// whichever thread finds the oldest run packed. The reading thread goes on
// building runs while few wait, so that the packing threads always have
// records to take while it reads.
class PackLine {
 public:
  using Write = std::function<base::Status(PackRun&)>;

  PackLine(size_t threads, Write write) : packers_(threads + 1), write_(std::move(write)) {
    for (size_t t = 0; t < packers_.size(); ++t) packers_[t].slot = t;
    for (size_t t = 0; t < threads; ++t) {
      try {
        threads_.emplace_back([this, &p = packers_[t]] { work(p); });
      } catch (const std::system_error&) {
        break;  // the threads there are do the rest
      }
    }
  }
  PackLine(const PackLine&) = delete;
  PackLine& operator=(const PackLine&) = delete;
  // Stops at once: what is not written by now is not needed.
  ~PackLine() {
    {
      std::lock_guard l(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }

  // A run to fill, with the buffers of one packed and written before.
  std::unique_ptr<PackRun> next() {
    std::lock_guard l(mu_);
    if (free_.empty()) return std::make_unique<PackRun>();
    auto run = std::move(free_.back());
    free_.pop_back();
    return run;
  }
  // Hands a filled run over; while more runs than kAhead wait, packs or
  // writes instead of going on. The first failure to write, once there is one.
  base::Status put(std::unique_ptr<PackRun> run) {
    run->packed.assign(run->records.size(), PackedRecord{});
    run->buffers.resize(packers_.size());
    for (auto& b : run->buffers) b.clear();
    run->next.store(0);
    run->done.store(0);
    std::unique_lock l(mu_);
    queue_.push_back(std::move(run));
    cv_.notify_all();
    helpWhile(l, [&] { return queue_.size() > kAhead; });
    return failed_;
  }
  // Every run handed over, packed and written.
  base::Status finish() {
    std::unique_lock l(mu_);
    helpWhile(l, [&] { return !queue_.empty() || writing_; });
    return failed_;
  }

 private:
  // Runs that may wait: the reading thread gets ahead in its quick runs and
  // the packing threads live on that through its slow ones (those that meet
  // new ancestors). With two, they sat idle a quarter of the time the
  // reading thread packed; eight runs hold a few megabytes.
  static constexpr size_t kAhead = 8;

  template <class Busy>
  void helpWhile(std::unique_lock<std::mutex>& l, Busy busy) {
    while (failed_ && busy())
      if (!step(l, packers_.back())) cv_.wait(l);
  }
  void work(Packer& p) {
    std::unique_lock l(mu_);
    while (!stop_)
      if (!step(l, p)) cv_.wait(l);
  }
  // One piece of work, done with `l` released: records of the oldest run
  // with any left to take, else the oldest run, once packed, written. False
  // when there is none.
  bool step(std::unique_lock<std::mutex>& l, Packer& p) {
    for (auto& r : queue_) {
      if (!r->packable()) continue;
      PackRun& run = *r;
      l.unlock();
      const bool last = run.pack(p);
      l.lock();
      if (last) cv_.notify_all();
      return true;
    }
    if (writing_ || queue_.empty() || !queue_.front()->packedWhole()) return false;
    writing_ = true;
    auto run = std::move(queue_.front());
    queue_.pop_front();
    const bool write = static_cast<bool>(failed_);
    l.unlock();
    base::Status s = write ? write_(*run) : base::Status{};
    run->records.clear();
    l.lock();
    writing_ = false;
    if (!s && failed_) failed_ = std::move(s);
    free_.push_back(std::move(run));
    cv_.notify_all();
    return true;
  }

  std::vector<Packer> packers_;  // the reading thread's last
  Write write_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::unique_ptr<PackRun>> queue_;  // handed over, not yet written, oldest first
  std::vector<std::unique_ptr<PackRun>> free_;
  bool writing_ = false;
  bool stop_ = false;
  base::Status failed_;
  std::vector<std::thread> threads_;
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

namespace {

// The bytes GoJson gives a record's to_json form, written from the record
// itself: an export writes a hundred thousand of them, and the JSON tree in
// between cost more than the rest of the record's writing.
class RecordJson {
 public:
  RecordJson(std::string& out, bool indent) : out_(out), indent_(indent) {}

  // `path` stands for the record's own, which a caller may keep apart.
  void record(const TaskExportJSON& v, const std::vector<AncestorInfo>& path) {
    open('{');
    head(v, path);
    list("comments", v.Comments, [&](const CommentInfo& c) { comment(c); });
    list("dependencies", v.Dependencies, [&](const ExportDependencyInfo& d) { dependency(d); });
    list("refTaskList", v.RefTaskList, [&](const RefTaskJSON& r) {
      open('{');
      head(r, r.Path);
      list("dependencies", r.Dependencies, [&](const ExportDependencyInfo& d) { dependency(d); });
      close('}');
    });
    close('}');
  }

 private:
  void head(const RefTaskJSON& v, const std::vector<AncestorInfo>& path) {
    text("uuid", v.UUID);
    text("title", v.Title);
    text("description", v.Description);
    text("status", v.Status);
    optionalText("startDate", v.StartDate);
    optionalText("dueDate", v.DueDate);
    key("points");
    out_ += base::JsonFloat(v.Points);
    number("displayId", v.DisplayID);
    number("didOffline", v.DidOffline);
    names("tags", v.Tags);
    list("path", path, [&](const AncestorInfo& a) { ancestor(a); });
  }
  void ancestor(const AncestorInfo& a) {
    open('{');
    text("uuid", a.UUID);
    text("title", a.Title);
    if (a.DisplayID) {
      number("displayId", *a.DisplayID);
    } else {
      key("displayId");
      out_ += "null";
    }
    if (!a.Description.empty()) text("description", a.Description);
    names("tags", a.Tags);
    close('}');
  }
  void comment(const CommentInfo& c) {
    open('{');
    text("content", c.Content);
    text("createdAt", c.CreatedAt);
    close('}');
  }
  void dependency(const ExportDependencyInfo& d) {
    open('{');
    text("uuid", d.UUID);
    number("displayId", d.DisplayID);
    text("title", d.Title);
    text("status", d.Status);
    text("type", d.Type);
    text("direction", d.Direction);
    close('}');
  }
  void names(std::string_view name, const std::vector<std::string>& v) {
    list(name, v, [&](const std::string& s) { base::AppendGoJsonString(out_, s); });
  }
  // Omitted when empty, as every list of the record is.
  template <class T, class Fn>
  void list(std::string_view name, const std::vector<T>& v, Fn&& each) {
    if (v.empty()) return;
    key(name);
    open('[');
    for (const auto& e : v) {
      element();
      each(e);
    }
    close(']');
  }
  void text(std::string_view name, const std::string& v) {
    key(name);
    base::AppendGoJsonString(out_, v);
  }
  void optionalText(std::string_view name, const std::optional<std::string>& v) {
    key(name);
    if (v)
      base::AppendGoJsonString(out_, *v);
    else
      out_ += "null";
  }
  void number(std::string_view name, int64_t v) {
    key(name);
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
  }
  void key(std::string_view name) {
    element();
    out_.push_back('"');
    out_ += name;
    out_ += indent_ ? "\": " : "\":";
  }
  void element() {
    if (!first_) out_.push_back(',');
    first_ = false;
    newline();
  }
  void open(char c) {
    out_.push_back(c);
    ++depth_;
    first_ = true;
  }
  void close(char c) {
    --depth_;
    newline();
    out_.push_back(c);
    first_ = false;
  }
  void newline() {
    if (!indent_) return;
    out_.push_back('\n');
    out_.append(static_cast<size_t>(depth_) * 2, ' ');
  }

  std::string& out_;
  const bool indent_;
  int depth_ = 0;
  bool first_ = true;
};

}  // namespace

void WriteExportRecord(std::string& out, const TaskExportJSON& r, bool indent) {
  RecordJson(out, indent).record(r, r.Path);
}

namespace {
void WriteRecordOnPath(std::string& out, const TaskExportJSON& r, const std::vector<AncestorInfo>& path) {
  RecordJson(out, true).record(r, path);
}
}  // namespace

namespace {
ExportEntry EntryOf(const TaskExportJSON& r) {
  std::string data;
  WriteExportRecord(data, r, true);
  return ExportEntry{ExportNameID(r.DisplayID, r.DidOffline) + "-cnt-1-" + Md5Prefix(data) + ".json", std::move(data)};
}
}  // namespace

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
  return walkAncestors(ctx, cur.info.UUID, cur.parent, steps);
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

namespace {
// Tasks whose parts are read together, a statement per table.
constexpr size_t kRecordChunk = 500;
}  // namespace

namespace {
// A uuid asked for twice is exported once: two entries of one name in an
// archive cannot both be unpacked.
std::vector<std::string> Distinct(const std::vector<std::string>& uuids) {
  std::unordered_set<std::string_view> seen;
  std::vector<std::string> out;
  out.reserve(uuids.size());
  for (const auto& uuid : uuids)
    if (seen.insert(uuid).second) out.push_back(uuid);
  return out;
}
}  // namespace

std::vector<domain::Task> ExportService::readTasks(const base::Ctx& ctx, std::span<const std::string> uuids) {
  std::vector<domain::Task> out;
  out.reserve(uuids.size());
  for (size_t at = 0; at < uuids.size(); at += kRecordChunk) {
    const std::vector<std::string> chunk(
        uuids.begin() + static_cast<std::ptrdiff_t>(at),
        uuids.begin() + static_cast<std::ptrdiff_t>(std::min(uuids.size(), at + kRecordChunk)));
    auto found = tasks_->GetExportFieldsByUUIDs(ctx, chunk);
    std::unordered_map<std::string_view, domain::Task*> byUUID;
    if (found)
      for (auto& t : *found) byUUID.emplace(t.UUID, &t);
    for (const auto& uuid : chunk) {
      base::Result<domain::Task> t = base::Fail(repository::ErrNotFound());
      if (!found) {
        t = repoGetTask(ctx, uuid);
      } else if (auto it = byUUID.find(uuid); it != byUUID.end()) {
        out.push_back(std::move(*it->second));
        continue;
      } else {
        tclog::WithContext(ctx).Error("repoGetTask: get by uuid failed", "uuid", uuid, "error", t.error());
      }
      if (!t) {
        tclog::WithContext(ctx).Warn("BuildTaskExportData: task not found, skipping", "uuid", uuid, "error", t.error());
        continue;
      }
      out.push_back(std::move(*t));
    }
  }
  return out;
}

void ExportService::readAncestors(const base::Ctx& ctx, std::span<const domain::Task> tasks, PathSteps& steps) {
  std::unordered_map<std::string_view, const domain::Task*> inChunk;
  for (const auto& t : tasks) inChunk.emplace(t.UUID, &t);
  // Views of the tasks' parents and of the steps' own: neither moves.
  std::unordered_set<std::string_view> ancestors;
  std::vector<std::string_view> pending;
  auto reach = [&](const std::optional<std::string>& parent) {
    if (!parent || parent->empty() || !ancestors.insert(*parent).second) return;
    if (!steps.count(*parent)) pending.push_back(*parent);
  };
  for (const auto& t : tasks) reach(t.ParentTaskUUID);
  while (!pending.empty()) {
    std::vector<std::string> toRead;
    std::vector<std::string_view> remembered;
    for (const auto uuid : pending) {
      if (steps.count(uuid)) continue;
      if (auto it = inChunk.find(uuid); it != inChunk.end()) {
        rememberStep(*it->second, steps);
        remembered.push_back(uuid);
      } else {
        toRead.emplace_back(uuid);
      }
    }
    pending.clear();
    if (!toRead.empty()) {
      auto found = tasks_->GetExportFieldsByUUIDs(ctx, toRead);
      if (found) {
        for (const auto& t : *found) rememberStep(t, steps);
        for (const auto& uuid : toRead) {
          if (steps.count(uuid)) {
            remembered.push_back(uuid);
            continue;
          }
          PathStep& step = steps[uuid];
          step.error = repository::ErrNotFound();
          tclog::WithContext(ctx).Error("repoGetTask: get by uuid failed", "uuid", uuid, "error", step.error);
        }
      } else {
        for (const auto& uuid : toRead)
          if (pathStep(ctx, uuid, steps).found) remembered.push_back(uuid);
      }
    }
    for (const auto uuid : remembered) reach(steps.find(uuid)->second.parent);
  }
  std::vector<std::string> untagged;
  for (const auto uuid : ancestors) {
    auto it = steps.find(uuid);
    if (it != steps.end() && it->second.found && !it->second.tagsRead) untagged.emplace_back(uuid);
  }
  if (untagged.empty()) return;
  // A failed read leaves the tags to the path's own read of each ancestor.
  auto tags = tags_->GetTagNamesForLiveTasks(ctx, untagged);
  if (!tags) return;
  for (const auto& uuid : untagged) {
    PathStep& step = steps.find(uuid)->second;
    step.tagsRead = true;
    if (auto it = tags->find(uuid); it != tags->end()) step.info.Tags = std::move(it->second);
  }
}

namespace {
// Longer chains are walked for each task: a kept chain copies every step above it.
constexpr size_t kKeptChainDepth = 64;
}  // namespace

const std::vector<AncestorInfo>* ExportService::keptChain(std::string_view parent, PathSteps& steps) {
  // Climbs to a step whose chain is kept or to the root, through steps that
  // are read, tagged and not met twice; then keeps each climbed step's chain.
  std::vector<PathStep*> climbed;
  const std::vector<AncestorInfo>* above = nullptr;
  bool clean = false;
  for (std::string_view next = parent;;) {
    auto it = steps.find(next);
    if (it == steps.end()) break;  // not read yet: the walk reads it
    PathStep& step = it->second;
    if (step.chain == PathStep::Chain::kKept) {
      above = &step.kept;
      clean = true;
      break;
    }
    if (step.chain != PathStep::Chain::kUnknown || !step.found || !step.tagsRead || climbed.size() >= kKeptChainDepth) {
      for (PathStep* s : climbed) s->chain = PathStep::Chain::kWalked;
      climbed.clear();
      break;
    }
    step.chain = PathStep::Chain::kClimbing;  // met again: a cycle
    climbed.push_back(&step);
    if (!step.parent || step.parent->empty()) {
      clean = true;
      break;
    }
    next = *step.parent;
  }
  if (!clean) {
    for (PathStep* s : climbed) s->chain = PathStep::Chain::kUnknown;
    return nullptr;
  }
  if (above && above->size() + climbed.size() > kKeptChainDepth) {
    for (PathStep* s : climbed) s->chain = PathStep::Chain::kWalked;
    return nullptr;
  }
  for (auto i = climbed.rbegin(); i != climbed.rend(); ++i) {
    PathStep& s = **i;
    s.kept.reserve(1 + (above ? above->size() : 0));
    s.kept.push_back(s.info);
    if (above) s.kept.insert(s.kept.end(), above->begin(), above->end());
    s.chain = PathStep::Chain::kKept;
    above = &s.kept;
  }
  return above;
}

const std::vector<AncestorInfo>* ExportService::pathOf(const base::Ctx& ctx, const domain::Task& task, PathSteps& steps,
                                                       std::vector<AncestorInfo>& walked) {
  if (!task.ParentTaskUUID || task.ParentTaskUUID->empty()) return &walked;
  // A task met in its own chain (moved while the export read) is walked, and
  // the walk stops where it meets itself.
  if (const auto* chain = keptChain(*task.ParentTaskUUID, steps);
      chain && std::none_of(chain->begin(), chain->end(), [&](const AncestorInfo& a) { return a.UUID == task.UUID; }))
    return chain;
  walked = walkAncestors(ctx, task.UUID, task.ParentTaskUUID, steps);
  return &walked;
}

std::vector<AncestorInfo> ExportService::ancestorPath(const base::Ctx& ctx, const domain::Task& task,
                                                      PathSteps& steps) {
  std::vector<AncestorInfo> walked;
  const auto* path = pathOf(ctx, task, steps, walked);
  return path == &walked ? std::move(walked) : *path;
}

std::vector<AncestorInfo> ExportService::walkAncestors(const base::Ctx& ctx, const std::string& self,
                                                       std::optional<std::string> next, PathSteps& steps) {
  std::vector<AncestorInfo> path;
  std::set<std::string, std::less<>> visited{self};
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

std::vector<TaskExportJSON> ExportService::buildRecords(const base::Ctx& ctx, std::span<domain::Task> tasks,
                                                        bool deepRefs, PathSteps& steps, KeptChains* chains) {
  std::vector<std::string> uuids;
  uuids.reserve(tasks.size());
  for (const auto& t : tasks) uuids.push_back(t.UUID);
  readAncestors(ctx, tasks, steps);
  // Each part read for the whole run; a part whose read fails is read task by
  // task, so that a failure empties only the part of the task it concerns.
  auto deps = tasks_->ListDependenciesForTasks(ctx, uuids);
  auto tags = tags_->GetTagNamesForLiveTasks(ctx, uuids);
  auto comments = comments_->GetCommentsForEntities(ctx, kEntityTask, uuids, kExportCommentLimit);

  std::vector<TaskExportJSON> out;
  out.reserve(tasks.size());
  for (auto& t : tasks) {
    const std::string uuid = t.UUID;
    TaskExportJSON r;
    if (chains) {
      const std::vector<AncestorInfo>* kept = pathOf(ctx, t, steps, r.Path);
      chains->push_back(kept == &r.Path ? nullptr : kept);
    } else {
      r.Path = ancestorPath(ctx, t, steps);
    }
    if (deps) {
      if (auto it = deps->find(uuid); it != deps->end())
        for (auto& d : it->second)
          r.Dependencies.push_back({std::move(d.TaskUUID), d.DisplayID, std::move(d.Title), domain::String(d.Status),
                                    std::move(d.Type), std::move(d.Direction)});
    } else if (auto d = getDependencies(ctx, uuid); d) {
      r.Dependencies = std::move(*d);
    } else {
      tclog::WithContext(ctx).Warn("fetchPathDepsTags: dependencies failed", "uuid", uuid, "error", d.error());
    }
    bool tagged = true;
    if (tags) {
      if (auto it = tags->find(uuid); it != tags->end()) r.Tags = std::move(it->second);
    } else if (auto names = tagNames(ctx, uuid); names) {
      r.Tags = std::move(*names);
    } else {
      tagged = false;
      tclog::WithContext(ctx).Warn("fetchPathDepsTags: tags failed", "uuid", uuid, "error", names.error());
    }
    // A task with children is kept, tagged, as a step of the paths of later
    // runs, which then need not read it again.
    if (t.ChildrenCount > 0 && !steps.count(uuid)) {
      rememberStep(t, steps);
      if (tagged) {
        PathStep& step = steps.find(uuid)->second;
        step.info.Tags = r.Tags;
        step.tagsRead = true;
      }
    }
    if (comments) {
      if (auto it = comments->find(uuid); it != comments->end())
        for (auto& c : it->second)
          if (c.Deleted == 0)
            r.Comments.push_back({std::move(c.Content), ExportDateTime(domain::TimeOf(ctx, c.CreatedAt))});
    } else if (auto c = getComments(ctx, uuid); c) {
      r.Comments = std::move(*c);
    } else {
      tclog::WithContext(ctx).Warn("BuildTaskExportData: comments failed", "uuid", uuid, "error", c.error());
    }
    const std::string description = deepRefs ? t.Description : std::string();
    FillRecord(r, t);
    if (deepRefs) r.RefTaskList = buildRefTaskList(ctx, description, steps);
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<TaskExportJSON> ExportService::BuildTaskExportData(const base::Ctx& ctx,
                                                               const std::vector<std::string>& uuids, bool deepRefs) {
  tclog::WithContext(ctx).Debug("enter", "func", "BuildTaskExportData", "uuids", uuids.size());
  auto tasks = readTasks(ctx, Distinct(uuids));
  PathSteps steps;
  std::vector<TaskExportJSON> out;
  out.reserve(tasks.size());
  for (size_t at = 0; at < tasks.size(); at += kRecordChunk) {
    const size_t n = std::min(kRecordChunk, tasks.size() - at);
    for (auto& r : buildRecords(ctx, std::span<domain::Task>(tasks).subspan(at, n), deepRefs, steps))
      out.push_back(std::move(r));
  }
  tclog::WithContext(ctx).Info("BuildTaskExportData done", "inputCount", uuids.size(), "outputCount", out.size());
  return out;
}

base::Result<ExportResult> ExportService::ExportTasks(const base::Ctx& ctx, const std::vector<std::string>& uuids,
                                                      std::string_view outputDir, bool deepRefs) {
  if (uuids.empty()) return base::Fail("uuids must not be empty");
  const std::vector<std::string> distinct = Distinct(uuids);
  size_t given = 0;
  const UUIDRuns next = [&](size_t max) -> base::Result<std::vector<std::string>> {
    const size_t n = std::min(max, distinct.size() - given);
    std::vector<std::string> run(distinct.begin() + static_cast<std::ptrdiff_t>(given),
                                 distinct.begin() + static_cast<std::ptrdiff_t>(given + n));
    given += n;
    return run;
  };
  return ExportTaskRuns(ctx, static_cast<int64_t>(uuids.size()), next, outputDir, deepRefs);
}

base::Result<ExportResult> ExportService::ExportTaskRuns(const base::Ctx& ctx, int64_t requested, const UUIDRuns& next,
                                                         std::string_view outputDir, bool deepRefs) {
  auto dir = exportfs::OutputDir::Open(outputDir);
  if (!dir) {
    tclog::WithContext(ctx).Error("ExportTasks: output folder refused", "path", outputDir, "error", dir.error());
    return base::Fail(dir.error());
  }
  tclog::WithContext(ctx).Debug("enter", "func", "BuildTaskExportData", "uuids", requested);
  return writeExport(ctx, *dir, next, requested, deepRefs);
}

base::Result<ExportResult> ExportService::writeExport(const base::Ctx& ctx, const exportfs::OutputDir& dir,
                                                      const UUIDRuns& next, int64_t requested, bool deepRefs) {
  // The first run is read at once, and the rest with it when the first run
  // leaves open whether one file or an archive results; otherwise each
  // further run is found and read while the one before is packed.
  int64_t given = 0;
  bool allGiven = false;
  auto readRun = [&]() -> base::Result<std::vector<domain::Task>> {
    auto run = next(kRecordChunk);
    if (!run) return base::Fail(run.error());
    if (run->empty()) {
      allGiven = true;
      return std::vector<domain::Task>{};
    }
    given += static_cast<int64_t>(run->size());
    return readTasks(ctx, *run);
  };
  auto firstRun = readRun();
  if (!firstRun) return base::Fail(firstRun.error());
  std::vector<domain::Task> tasks = std::move(*firstRun);
  while (tasks.size() < 2 && !allGiven) {
    auto more = readRun();
    if (!more) return base::Fail(more.error());
    for (auto& t : *more) tasks.push_back(std::move(t));
  }
  auto readDone = [&](int64_t exported) {
    tclog::WithContext(ctx).Info("BuildTaskExportData done", "inputCount", requested, "outputCount", exported);
  };
  const bool readInRuns = !allGiven;
  if (!readInRuns) readDone(static_cast<int64_t>(tasks.size()));
  if (tasks.empty()) {
    tclog::WithContext(ctx).Warn("ExportTasks: no matching tasks", "requested", requested);
    return base::Fail("no matching tasks found");
  }
  ExportResult res;
  res.Exported = static_cast<int64_t>(tasks.size());
  res.Skipped = given - res.Exported;
  PathSteps steps;

  if (tasks.size() == 1) {
    auto records = buildRecords(ctx, std::span<domain::Task>(tasks), deepRefs, steps);
    const ExportEntry entry = EntryOf(records[0]);
    const std::string path = dir.PathOf(entry.fileName);
    auto st = [&]() -> base::Status {
      auto tmp = dir.CreateTemp(entry.fileName);
      if (!tmp) return base::Fail(tmp.error());
      if (auto s = tmp->Write(entry.jsonData); !s) return s;
      return dir.Publish(*tmp, entry.fileName);
    }();
    if (!st) {
      tclog::WithContext(ctx).Error("ExportTasks: write file failed", "path", path, "error", st.error());
      return base::Fail(base::Errorf("write export file: %w", st.error()));
    }
    res.FilePath = path;
    res.FileName = entry.fileName;
    tclog::WithContext(ctx).Info("ExportTasks: single file written", "path", path, "exported", res.Exported, "skipped",
                                 res.Skipped);
    return res;
  }

  // The archive is named after the first task, read from the task itself:
  // the records are built, written and dropped a run at a time.
  const std::string first = ExportNameID(tasks[0].DisplayID.value_or(0), tasks[0].DidOffline);
  // Until every run is read, the count of tasks asked for.
  const std::string tmpStem =
      first + "-cnt-" + std::to_string(readInRuns ? requested : static_cast<int64_t>(tasks.size())) + "-tmp.zip";
  auto tmp = dir.CreateTemp(tmpStem);
  if (!tmp) {
    tclog::WithContext(ctx).Error("ExportTasks: create zip file failed", "path", dir.PathOf(tmpStem), "error",
                                  tmp.error());
    return base::Fail(base::Errorf("create zip: %w", tmp.error()));
  }
  // Every failure below drops `tmp`, which removes the temporary file.
  Md5 digest;
  ZipWriter zip([&](std::string_view bytes) -> base::Status {
    if (auto s = tmp->Write(bytes); !s) return s;
    digest.update(bytes.data(), bytes.size());
    return {};
  });
  // The next runs' records are read while the runs before are packed, then
  // written into the archive and dropped, off this thread; this thread packs
  // too once a few runs wait. A failure returns only once the packing under
  // way has ended (the line is declared after what it uses).
  auto writeRun = [&](PackRun& run) -> base::Status {
    for (const auto& p : run.packed) {
      if (!p.status) {
        tclog::WithContext(ctx).Error("ExportTasks: write zip entry failed", "name", p.name(), "error",
                                      p.status.error());
        return base::Fail(base::Errorf("write zip entry %s: %w", p.name(), p.status.error()));
      }
      if (auto s = zip.WritePacked(p.name(), p.crc, p.size, p.deflated()); !s) {
        tclog::WithContext(ctx).Error("ExportTasks: write zip entry failed", "name", p.name(), "error", s.error());
        return base::Fail(base::Errorf("write zip entry %s: %w", p.name(), s.error()));
      }
    }
    return {};
  };
  PackLine line(PackThreads(), writeRun);
  int64_t exported = 0;
  for (size_t at = 0;; at += kRecordChunk) {
    if (at >= tasks.size()) {
      if (allGiven) break;
      auto run = readRun();
      if (!run) return base::Fail(run.error());
      tasks = std::move(*run);
      at = 0;
      if (tasks.empty()) continue;
    }
    const size_t n = std::min(kRecordChunk, tasks.size() - at);
    exported += static_cast<int64_t>(n);
    auto run = line.next();
    run->chains.clear();
    run->records = buildRecords(ctx, std::span<domain::Task>(tasks).subspan(at, n), deepRefs, steps, &run->chains);
    if (auto s = line.put(std::move(run)); !s) return base::Fail(s.error());
  }
  if (auto s = line.finish(); !s) return base::Fail(s.error());
  // The paths' steps are freed on another core while the archive is closed:
  // freeing their many small texts takes about as long as closing it.
  std::jthread freeing;
  try {
    freeing = std::jthread([old = std::move(steps)] {});
  } catch (const std::system_error&) {
  }
  if (readInRuns) {
    readDone(exported);
    res.Exported = exported;
    res.Skipped = given - exported;
  }
  if (auto s = zip.Finish(); !s) {
    tclog::WithContext(ctx).Error("ExportTasks: close zip writer failed", "error", s.error());
    return base::Fail(base::Errorf("close zip: %w", s.error()));
  }
  const std::string zipName = first + "-cnt-" + std::to_string(exported) + "-" + digest.hex().substr(0, 12) + ".zip";
  const std::string zipPath = dir.PathOf(zipName);
  if (auto s = dir.Publish(*tmp, zipName); !s) {
    tclog::WithContext(ctx).Error("ExportTasks: rename zip failed", "from", dir.PathOf(tmp->name()), "to", zipPath,
                                  "error", s.error());
    return base::Fail(base::Errorf("rename zip: %w", s.error()));
  }
  res.FilePath = zipPath;
  res.FileName = zipName;
  tclog::WithContext(ctx).Info("ExportTasks: zip created", "path", zipPath, "entries", exported, "exported",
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
  std::string out;
  WriteExportRecord(out, records[0], false);
  return out;
}

}  // namespace vostrel::service
