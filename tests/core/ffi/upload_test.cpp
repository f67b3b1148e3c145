// The Debug and COS modules and their upload jobs, against the fake cloud
// (temporary credentials) and the fake object storage, both on loopback.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <condition_variable>
#include <fstream>

#include "core/cliconfig/config.h"
#include "core/cloud/calls.h"
#include "core/cloud/errors.h"
#include "core/cloud/rpc.h"
#include "core/ffi/breadcrumb.h"
#include "core/ffi/upload_jobs.h"
#include "core/repository/sqlite/activity/activity_repo.h"
#include "core/tclog/tclog.h"
#include "tests/core/ffi/support/started_core.h"
#include "tests/fakes/cloud/fake_cloud.h"
#include "tests/fakes/object_storage.h"

namespace vostrel::ffi {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Drives the upload jobs from an RPC envelope to the stored object. A call is answered at once;
// the job then packs its files, fetches a temporary credential from the fake cloud, puts the
// object into the fake storage, reports through events and leaves a row in the upload log. Both
// fakes are given this one credential, so signatures match unless a test scripts another. Tests
// queue the credential reply before the call, wait for the completion event and then settle(),
// since the row may be written after the event. The last tests cover the log-only start and the
// choice of endpoint.
const fakes::StsCredential kSts{"AKIDfakesecretid", "fake-tmp-secret-key", "fake-sts-session-token"};

// Lists the entry names in archive order, which the tests compare as it is. The loop stops at the
// first status other than OK, so a damaged archive yields a shorter list and not an error.
std::vector<std::string> zipNames(const std::string& bytes) {
  std::vector<std::string> out;
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  archive_read_open_memory(a, bytes.data(), bytes.size());
  archive_entry* e = nullptr;
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) out.emplace_back(archive_entry_pathname(e));
  archive_read_free(a);
  return out;
}

// Events a job sent, in order.
class EventLog {
 public:
  // Called from job threads while the test thread reads, hence the lock. Type and payload are only
  // views, so both are turned into owned values before the call returns.
  base::Status send(std::string_view type, std::string_view payload) {
    std::lock_guard lk(mu_);
    events_.push_back({std::string(type), json::parse(payload)});
    cv_.notify_all();
    return {};
  }
  // The first "upload_complete" (the test fails after 30 s without one).
  json complete() {
    std::unique_lock lk(mu_);
    json out;
    // The predicate searches the whole list, so an event that came before the wait began is found
    // too. On a time-out `out` stays null, which the check below reports.
    cv_.wait_for(lk, std::chrono::seconds(30), [&] {
      for (const auto& [t, p] : events_)
        if (t == "upload_complete") {
          out = p;
          return true;
        }
      return false;
    });
    EXPECT_FALSE(out.is_null()) << "no upload_complete";
    return out;
  }
  std::vector<json> progress() {
    std::lock_guard lk(mu_);
    std::vector<json> out;
    for (const auto& [t, p] : events_)
      if (t == "upload_progress") out.push_back(p);
    return out;
  }
  size_t size() {
    std::lock_guard lk(mu_);
    return events_.size();
  }
  // Needed between two jobs of one test: complete() returns the first completion in the list and
  // does not remove it, so without this the second wait would get the first job's answer.
  void clear() {
    std::lock_guard lk(mu_);
    events_.clear();
  }
  // Waits until a progress event satisfies `pred`.
  bool waitProgress(const std::function<bool(const json&)>& pred) {
    std::unique_lock lk(mu_);
    // `pred` runs with the mutex held, so it must not call back into this log.
    return cv_.wait_for(lk, std::chrono::seconds(30), [&] {
      for (const auto& [t, p] : events_)
        if (t == "upload_progress" && pred(p)) return true;
      return false;
    });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, json>> events_;
};

class UploadTest : public testing::StartedCore {
 protected:
  // The comma expression creates the folder before its path is handed to pki_. The log folder is
  // only named here; SetUp creates it.
  UploadTest() : pki_((fs::create_directories(dir_ / "pki"), dir_ / "pki")), logDir_(dir_ / "logs") {}

  void SetUp() override {
    fs::create_directories(logDir_);
    std::ofstream(logDir_ / "vostrel.log") << "log line\n";
    // Four rotated logs, file i being i minutes old. The greatest number is the oldest file, so
    // the three newest are 1, 2 and 3, while the three greatest names would be 2, 3 and 4.
    for (int i = 1; i <= 4; ++i) {
      const fs::path p = logDir_ / ("vostrel-" + std::to_string(i) + "0250101.log.gz");
      std::ofstream(p) << i;
      // Sets the times by hand, as files written in one go could otherwise get times too close to
      // tell their order.
      fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(i));
    }
    SetLogFolder(logDir_.string());
    cert_ = pki_.issue("cos", {"IP:127.0.0.1"});
    cos_ = std::make_unique<fakes::FakeObjectStorage>(cert_, kSts);
    ASSERT_TRUE(cos_->start());
    ASSERT_TRUE(cloud_.start());
    cloud::SetTestEndpoint(cloud_.url());
    cloud::SetFlavor(ctx_, "prod");
    endpoint_.bucket = "vostrel-debug-log-test";
    // A name under .invalid never resolves, so an upload can succeed only by way of baseOverride.
    endpoint_.domain = "cos.invalid";
    endpoint_.baseOverride = cos_->base();
    endpoint_.caFile = pki_.caFile();
    endpoint_.totalTimeout = std::chrono::seconds(20);
    // Comes last, so that the uploader is built from the finished endpoint. A test that changes
    // endpoint_ has to call wire() again.
    wire();
  }
  void TearDown() override {
    // Jobs still running use the fakes and the event log, so they are drained before the settings
    // are reset and the servers stop.
    tasks_.Drain(std::chrono::seconds(20));
    SetLogFolder("");
    cloud::SetTestEndpoint("");
    cloud::SetFlavor(ctx_, "");
    cloud_.stop();
    cos_->stop();
  }

  // The ports: credentials through the cloud client, the fake storage, events into `events_`.
  void wire() {
    auto ports = std::make_shared<UploadPorts>();
    ports->cos = std::make_shared<CosUploader>(
        endpoint_, [](const base::Ctx& c) { return cloud::FetchCosCredential(c, "tok"); });
    ports->sendEvent = [this](const base::Ctx&, std::string_view type, std::string_view payload) {
      // Nothing is stored in this case, so complete() would wait its full 30 s and fail; a test
      // that sets the flag waits with settle() instead.
      if (failEvents_) return base::Status(base::Fail(base::Error("bridge gone")));
      return events_.send(type, payload);
    };
    core_->uploads = ports;
  }
  // Queues one reply for each credential fetch to come. An upload refused before that step needs
  // none, and two uploads in a row need two.
  void scriptSts(int times = 1) {
    for (int i = 0; i < times; ++i)
      cloud_.script("Cos.GetSts", fakes::Reply::Ok({{"tmp_secret_id", kSts.secretId},
                                                    {"tmp_secret_key", kSts.secretKey},
                                                    {"session_token", kSts.sessionToken},
                                                    {"expired_time", 1}}));
  }
  // Sends a whole envelope through the dispatcher. The trace id comes back as request_id in the
  // events and as TraceID in the log row, and last_ keeps the raw reply for failure messages.
  json callIn(const std::string& module, const std::string& method, const json& params,
              const std::string& trace = "trace-abc123") {
    const json env = {{"_trace_id", trace}, {"module", module}, {"method", method}, {"params", params}};
    last_ = dispatcher_.RPCCall(ctx_, env.dump());
    return json::parse(last_);
  }
  // Waits for the job and the row it writes.
  void settle() {
    // The order matters: the job runs in tasks_ and its row is written in the core's own group.
    // Waiting for the second group first could miss a row that the job has yet to queue.
    ASSERT_TRUE(tasks_.Wait(std::chrono::seconds(30)));
    ASSERT_TRUE(core_->tasks->Wait(std::chrono::seconds(10)));
  }
  // Newest first, so the front row belongs to the latest job.
  std::vector<domain::CosUploadLog> rows() {
    sqlite::CosUploadLogRepo repo(core_->logDB);
    return *repo.GetPage(ctx_, {.Since = 0, .Until = INT64_MAX, .Limit = 100});
  }
  // Looks for packing leftovers directly in dir_, not in its subfolders. It would also list a .zip
  // made by the test itself, so it suits only tests that make none there.
  std::vector<std::string> zipsLeft() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().extension() == ".zip" || e.path().filename().string().find("-pack-") != std::string::npos)
        out.push_back(e.path().filename().string());
    return out;
  }
  // The size is exact, and an existing file of that name is overwritten, so cases in a loop can
  // reuse one name.
  std::string makeFile(const std::string& name, size_t size) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << std::string(size, 's');
    return p.string();
  }

  fakes::TestPki pki_;
  fs::path logDir_;
  fakes::IssuedCert cert_;
  std::unique_ptr<fakes::FakeObjectStorage> cos_;
  fakes::FakeCloud cloud_;
  CosEndpoint endpoint_;
  EventLog events_;
  // Atomic because the test thread sets it while job threads read it.
  std::atomic<bool> failEvents_{false};
};

TEST_F(UploadTest, DebugPackageWithDefaultsUploadsLogsDatabaseAndDeviceInfo) {
  scriptSts();
  // No parameters at all: the database is packed by default, and the tests that do without it pass
  // include_db false.
  json r = callIn("Debug", "UploadDebugPackage", json::object());
  ASSERT_EQ(r["data"], json({{"status", "started"}})) << last_;
  json done = events_.complete();
  EXPECT_EQ(done["phase"], "done") << done;
  EXPECT_EQ(done["request_id"], "trace-abc123");
  settle();

  ASSERT_EQ(cos_->objects().size(), 1u);
  const auto obj = cos_->objects()[0];
  EXPECT_TRUE(obj.key.starts_with("vostrel-debug-log/" + Hostname() + "/debug-")) << obj.key;
  EXPECT_EQ(done["url"], cos_->base() + "/" + obj.key);
  // Besides the current log only the three newest rotated ones are packed;
  // vostrel-40250101.log.gz, the oldest, is missing.
  EXPECT_EQ(zipNames(obj.bytes),
            (std::vector<std::string>{"device_info.json", "vostrel-10250101.log.gz", "vostrel-20250101.log.gz",
                                      "vostrel-30250101.log.gz", "vostrel.db", "vostrel.log"}));
  auto progress = events_.progress();
  // Only a lower bound, as the number of progress events may vary with the transfer; the first and
  // the last are fixed.
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.front()["phase"], "packing");
  EXPECT_EQ(progress.front()["message"], "正在收集日志文件...");
  EXPECT_EQ(progress.back()["phase"], "done");
  EXPECT_EQ(progress.back()["sent_bytes"], progress.back()["total_bytes"]);
  for (const auto& p : progress) EXPECT_EQ(p["request_id"], "trace-abc123");

  auto log = rows();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Source, "debug");
  EXPECT_EQ(log[0].Status, "success");
  EXPECT_EQ(log[0].SizeBytes, static_cast<int64_t>(obj.bytes.size()));
  EXPECT_EQ(log[0].TraceID, "trace-abc123");
  // The object does have a key, but a debug upload leaves the column null; a share upload records
  // it.
  EXPECT_EQ(log[0].ObjectKey, std::nullopt);
  EXPECT_TRUE(zipsLeft().empty());
}

TEST_F(UploadTest, RefusalsStartNothing) {
  const std::string missing = (dir_ / "missing.zip").string();
  struct Case {
    std::string module, method;
    json params;
    std::string error;
    // Most cases need the log folder, so that the refusal under test is reached and not the one
    // for a missing folder.
    bool withLogDir = true;
  };
  const Case cases[] = {
      {"Debug", "UploadDebugPackage", json::object(), "logDir not set — call InitLogFile first", false},
      {"Debug", "UploadDebugToEmail", {{"email", "a@qq.com"}, {"auth_code", "x"}},
       "logDir not set — call InitLogFile first", false},
      {"Debug", "UploadLocalImages", {{"paths", {"a.png"}}}, "logDir not set", false},
      {"Debug", "UploadDebugToEmail", {{"email", "a@qq.com"}, {"auth_code", ""}}, "auth code is required"},
      {"Debug", "UploadDebugToEmail", {{"auth_code", "x"}}, "email is required"},
      {"Debug", "UploadLocalImages", {{"paths", json::array()}}, "no image paths provided"},
      {"COS", "UploadFile", {{"file_path", ""}}, "file_path is required"},
      {"COS", "UploadFile", {{"file_path", missing}}, "file not found: " + missing},
      {"COS", "GetUploadStats", {{"since", 0}, {"until", 1}, {"bucket_ms", 60000}},
       "cos_upload_log_service: unsupported bucket_ms 60000 (want 3600000 or 86400000)"},
  };
  for (const auto& c : cases) {
    // Set anew for each case, so a case without the folder does not affect the next.
    SetLogFolder(c.withLogDir ? logDir_.string() : "");
    json r = callIn(c.module, c.method, c.params);
    EXPECT_EQ(r.value("error", ""), c.error) << c.method << " " << last_;
    EXPECT_EQ(r.value("code", ""), "RPC_ERROR") << c.method;
  }
  // Gives a job started by mistake the time to show itself before the events and cloud calls are
  // counted.
  settle();
  EXPECT_EQ(events_.size(), 0u);
  EXPECT_EQ(cloud_.count(), 0u);
}

TEST_F(UploadTest, SharePackageAtTheLimitIsUploadedAndOneAboveIsRefusedBeforeAnyRequest) {
  // 204800 bytes are 200 * 1024, exactly the limit, which is still allowed.
  const std::string ok = makeFile("share.zip", 204800);
  scriptSts();
  // The key_prefix sent here has no effect: the key checked below begins with the fixed share
  // folder and the host name.
  ASSERT_TRUE(callIn("COS", "UploadFile", {{"file_path", ok}, {"key_prefix", "custom/x"}}).contains("data"));
  json done = events_.complete();
  EXPECT_EQ(done["phase"], "done");
  // A share answers with object_key, bucket and object_url in place of the url that a debug
  // package returns.
  EXPECT_FALSE(done.contains("url"));
  ASSERT_EQ(cos_->objects().size(), 1u);
  const std::string key = cos_->objects()[0].key;
  EXPECT_TRUE(key.starts_with("vostrel-debug-log/share/" + Hostname() + "/")) << key;
  EXPECT_TRUE(key.ends_with("/share.zip"));
  EXPECT_EQ(done["object_key"], key);
  EXPECT_EQ(done["bucket"], "vostrel-debug-log-test");
  EXPECT_EQ(done["object_url"], cos_->base() + "/" + key);
  settle();
  EXPECT_TRUE(fs::exists(ok));  // the shared file stays

  events_.clear();
  // 307200 bytes are 300 * 1024, which gives the "300.0 KB" in the message.
  const std::string big = makeFile("big.zip", 307200);
  // Forgets the calls of the first upload, so the zero further down speaks for the second alone.
  cloud_.clearCalls();
  // The call itself is still accepted. The size is refused inside the job, so the user learns of
  // it by event and the upload gets a row.
  ASSERT_TRUE(callIn("COS", "UploadFile", {{"file_path", big}}).contains("data"));
  json failed = events_.complete();
  const std::string text = "上传失败：分享包 300.0 KB，超过 200.0 KB 上限，请减少选中任务后重试";
  EXPECT_EQ(failed["phase"], "error");
  EXPECT_EQ(failed["error"], text);
  EXPECT_EQ(events_.progress().back()["message"], text);
  EXPECT_EQ(cloud_.count(), 0u);
  settle();
  auto log = rows();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].Status, "failed");
  EXPECT_EQ(log[0].Source, "share");
  EXPECT_EQ(log[0].SizeBytes, 307200);
  EXPECT_EQ(log[0].Error, text);
  EXPECT_EQ(log[1].ObjectKey, key);
}

TEST_F(UploadTest, TwoSharesOfOneFileGetTwoKeys) {
  const std::string f = makeFile("twice.zip", 10);
  scriptSts(2);
  auto& up = *core_->uploads->cos;
  auto a = up.UploadShareToCOS(ctx_, f, nullptr);
  auto b = up.UploadShareToCOS(ctx_, f, nullptr);
  ASSERT_TRUE(a && b);
  // Host and file name are equal for both, so the keys differ by a part made anew for each upload;
  // without it the second share would replace the first.
  EXPECT_NE(a->ObjectKey, b->ObjectKey);
}

TEST_F(UploadTest, FailuresReachTheUserAsTheirTexts) {
  struct Case {
    const char* name;
    // Prepares the fakes for one failure just before the call, so a scripted reply meets the job
    // it is meant for.
    std::function<void()> arrange;
    std::string text;
  };
  const Case cases[] = {
      {"rate limited",
       [this] { cloud_.script("Cos.GetSts", fakes::Reply::Code(2, "slow", json{{"retry_after_s", 30}})); },
       "上传失败：请求过于频繁，请 30 秒后重试"},
      {"incomplete credential",
       [this] { cloud_.script("Cos.GetSts", fakes::Reply::Ok({{"tmp_secret_id", "x"}})); },
       "上传失败：服务返回异常，请稍后重试"},
      {"refused", [this] { cloud_.script("Cos.GetSts", fakes::Reply::Code(1, "no")); },
       "上传失败：服务暂时不可用，请稍后重试"},
      {"wrong signature",
       [this] {
         // A complete credential with a key unknown to the storage: the client signs and sends,
         // and the storage refuses the signature with 403.
         cloud_.script("Cos.GetSts", fakes::Reply::Ok({{"tmp_secret_id", kSts.secretId},
                                                        {"tmp_secret_key", "another-key"},
                                                        {"session_token", kSts.sessionToken}}));
       },
       "上传失败：COS PutObject: status 403"},
      {"storage failing",
       [this] {
         // The credential is granted here, so the failure can come only from the storage request.
         scriptSts();
         cos_->failNext(500);
       },
       "上传失败：COS PutObject: status 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    c.arrange();
    ASSERT_TRUE(callIn("Debug", "UploadDebugPackage", {{"include_db", false}}).contains("data"));
    json done = events_.complete();
    EXPECT_EQ(done["phase"], "error");
    EXPECT_EQ(done["error"], c.text);
    settle();
    // The log keeps the same text that the user saw, and the front row is the one of this case.
    EXPECT_EQ(rows().front().Error, c.text);
  }
  // Only the wrong signature counts as rejected; the forced 500 does not.
  EXPECT_EQ(cos_->rejected(), 1);
  EXPECT_TRUE(zipsLeft().empty());
}

TEST_F(UploadTest, UserTextsOfTheNamedErrors) {
  struct Case {
    base::Error err;
    // The two texts differ just for the oversized package and the unknown flavor: a debug upload
    // gives plain bytes and a hint to update, a share gives readable sizes and the error's own
    // message.
    std::string debug, share;
  };
  // Errors wrapped with %w are still recognised, as the incomplete credential shows. One without a
  // text of its own, such as "disk full", is shown as it is behind the common prefix.
  const Case cases[] = {
      {cloud::NewRateLimitedError(7), "上传失败：请求过于频繁，请 7 秒后重试", "上传失败：请求过于频繁，请 7 秒后重试"},
      {NewSharePackageTooLargeError(307200, 204800), "上传失败：分享包 307200 字节，超过上限 204800 字节",
       "上传失败：分享包 300.0 KB，超过 200.0 KB 上限，请减少选中任务后重试"},
      {base::Errorf("fetch: %w", cliconfig::ErrUnknownFlavor()), "上传失败：运行环境未识别，请更新 App",
       "上传失败：fetch: 未识别的运行环境"},
      {cloud::ErrUnreachable(), "上传失败：无法连接服务器，请检查网络后重试", "上传失败：无法连接服务器，请检查网络后重试"},
      {cloud::NewServerRefusedError("x"), "上传失败：服务暂时不可用，请稍后重试", "上传失败：服务暂时不可用，请稍后重试"},
      {cloud::ErrBadEnvelope(), "上传失败：服务返回异常，请稍后重试", "上传失败：服务返回异常，请稍后重试"},
      {base::Errorf("%w: data 为空", cloud::ErrIncompleteCredential()), "上传失败：服务返回异常，请稍后重试",
       "上传失败：服务返回异常，请稍后重试"},
      {base::Error("disk full"), "上传失败：disk full", "上传失败：disk full"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DebugUploadUserMessage(c.err), c.debug) << c.err.message();
    EXPECT_EQ(ShareUploadUserMessage(c.err), c.share) << c.err.message();
  }
  // Units step by 1024: 1023 stays in whole bytes, 1536 / 1024 gives 1.5 KB. The cast comes before
  // the shift, since 3 << 40 would not fit an int.
  const std::pair<int64_t, const char*> bytes[] = {
      {0, "0 B"}, {1023, "1023 B"}, {1536, "1.5 KB"}, {204800, "200.0 KB"}, {52428800, "50.0 MB"},
      {int64_t(3) << 40, "3.0 TB"}};
  for (auto [n, text] : bytes) EXPECT_EQ(HumanBytes(n), text) << n;
}

TEST_F(UploadTest, TransferEndsAtItsBoundOrWithoutTheCa) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    // Compared as a beginning only, so a transport error may add detail after it.
    std::string prefix;
  };
  const Case cases[] = {
      {"stalled answer",
       [this] {
         // The storage holds its answer for 60 s, so the client's own bound of 1.5 s has to end
         // the request.
         cos_->stallFor(std::chrono::seconds(60));
         endpoint_.totalTimeout = std::chrono::milliseconds(1500);
       },
       "上传失败：COS PutObject: request timed out"},
      {"no test CA", [this] { endpoint_.caFile.clear(); }, "上传失败：COS PutObject: connection failed"},
      // A test build never leaves loopback, whatever the endpoint says.
      {"the real storage host", [this] { endpoint_ = DefaultCosEndpoint(); },
       "上传失败：COS PutObject: test build: refusing an address that is not loopback"},
  };
  // Each case starts from the fixture's endpoint: a short bound left over from
  // the stall would turn a slow handshake into a time-out.
  const auto endpoint = endpoint_;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    endpoint_ = endpoint;
    c.arrange();
    // Has to follow arrange(), which may have changed endpoint_; the uploader built for the case
    // before would not fit this one.
    wire();
    scriptSts();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(callIn("COS", "UploadFile", {{"file_path", makeFile("s.zip", 100)}}).contains("data"));
    json done = events_.complete();
    // Well below the 60 s stall, so the client itself must have given up.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(done["phase"], "error");
    EXPECT_TRUE(done["error"].get<std::string>().starts_with(c.prefix)) << done;
    settle();
    // Lifts the stall, so the next case does not inherit it.
    cos_->stallFor(std::chrono::milliseconds(0));
  }
  EXPECT_TRUE(cos_->objects().empty());
}

TEST_F(UploadTest, AFailingEventBridgeStillRemovesTheZipAndWritesTheRow) {
  failEvents_ = true;
  scriptSts();
  ASSERT_TRUE(callIn("Debug", "UploadDebugPackage", {{"include_db", false}}).contains("data"));
  // Waits for the job and its row, not for a completion event, as none is stored while the bridge
  // fails.
  settle();
  EXPECT_EQ(cos_->objects().size(), 1u);
  EXPECT_TRUE(zipsLeft().empty());
  auto log = rows();
  ASSERT_EQ(log.size(), 1u);
  // The status follows the transfer: the object was stored, so failed events do not turn the row
  // into a failure.
  EXPECT_EQ(log[0].Status, "success");
}

TEST_F(UploadTest, ImagesAreUploadedAsOnePackWithTheirTotalSize) {
  const std::string a = makeFile("a.png", 300), b = makeFile("b.jpg", 200);
  scriptSts();
  ASSERT_TRUE(callIn("Debug", "UploadLocalImages", {{"paths", {a, b}}}).contains("data"));
  json done = events_.complete();
  EXPECT_EQ(done["phase"], "done");
  EXPECT_EQ(events_.progress().front()["message"], "正在打包 2 张图片...");
  // The total is the sum of the images, 300 + 200, and not the size of the zip; the log row below
  // uses the same figure.
  EXPECT_EQ(events_.progress().back()["total_bytes"], 500);
  settle();
  ASSERT_EQ(cos_->objects().size(), 1u);
  // Entries are numbered in the order of the paths and keep only the extension of the original
  // name.
  EXPECT_EQ(zipNames(cos_->objects()[0].bytes), (std::vector<std::string>{"image_001.png", "image_002.jpg"}));
  EXPECT_EQ(rows()[0].Source, "image");
  EXPECT_EQ(rows()[0].SizeBytes, 500);
  EXPECT_TRUE(zipsLeft().empty());
}

TEST_F(UploadTest, ClosingDuringAStalledUploadEndsTheJobBeforeTheDatabasesClose) {
  cos_->stallFor(std::chrono::seconds(60));
  scriptSts();
  ASSERT_TRUE(callIn("Debug", "UploadDebugPackage", {{"include_db", false}}).contains("data"));
  // Waits until the whole body is sent. From then on the job is held up by the storage's late
  // answer, the state in which closing must interrupt it.
  ASSERT_TRUE(events_.waitProgress([](const json& p) {
    return p["phase"] == "uploading" && p.value("sent_bytes", 0) > 0 && p["sent_bytes"] == p["total_bytes"];
  }));
  // What CoreClose does: the jobs' group first, then the instance.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(tasks_.Drain(std::chrono::seconds(10)));
  // The stall lasts 60 s and the transfer's own bound is 20 s, so ending within 5 s shows that the
  // drain cancelled the request.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  json done = events_.complete();
  EXPECT_EQ(done["phase"], "error");
  // The failed job still queues its row in the core's group; draining it makes the row readable
  // while the log database is open.
  ASSERT_TRUE(core_->tasks->Drain(std::chrono::seconds(10)));
  auto log = rows();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Status, "failed");
  EXPECT_TRUE(zipsLeft().empty());
  ASSERT_TRUE(StopCore(ctx_, *core_, dispatcher_));
  // From here on rows() and settle() can no longer be used, as both reach through core_. TearDown
  // drains only tasks_ and stops the fakes.
  core_.reset();
}

TEST_F(UploadTest, TheLogOnlyStartServesDebugAlone) {
  // A registry, job group and event log apart from the fixture's. The dispatcher is declared after
  // them because it refers to all three, and so it is destroyed first.
  Registry registry;
  TaskGroup jobs;
  EventLog events;
  Dispatcher dispatcher(registry, jobs, [&](const base::Ctx&, std::string_view t, std::string_view p) {
    return events.send(t, p);
  });
  const fs::path data = dir_ / "hostdata";
  fs::create_directories(data);
  fs::copy_file(core_->dbPath, data / "vostrel.db");
  auto core = StartLogOnlyCore(ctx_, data.string(), registry, dispatcher);
  EXPECT_EQ(registry.Names(), std::vector<std::string>{"Debug"});
  // Replaces only the storage side; events still travel through the dispatcher's sink into the
  // local `events`.
  core->uploads->cos = std::make_shared<CosUploader>(
      endpoint_, [](const base::Ctx& c) { return cloud::FetchCosCredential(c, "tok"); });
  scriptSts();
  const json env = {{"module", "Debug"},
                    {"method", "UploadDebugPackage"},
                    {"params", {{"include_local_db", true}, {"include_db", false}}}};
  ASSERT_TRUE(json::parse(dispatcher.RPCCall(ctx_, env.dump())).contains("data"));
  EXPECT_EQ(events.complete()["phase"], "done");
  // The job uses the locals of this test, so it has to end before they go out of scope.
  ASSERT_TRUE(jobs.Drain(std::chrono::seconds(20)));
  ASSERT_EQ(cos_->objects().size(), 1u);
  // Holds although the call asks for include_local_db: this start packs no entry of that name.
  for (const auto& name : zipNames(cos_->objects()[0].bytes)) EXPECT_NE(name, "vostrel_local.db");
}

// A test build may point uploads at a loopback fake through the environment; nothing else may
// stand in for the storage.
TEST(CosTestEndpoint, OnlyALoopbackBaseReplacesTheStorageHost) {
  struct Case {
    const char* base;
    bool taken;
  };
  // A loopback base over https is taken exactly as written, with its port and trailing slash. The
  // whole host has to match: 127.0.0.1.example.com only begins like a loopback address and is
  // refused, as is another scheme.
  const Case cases[] = {{"https://127.0.0.1:8443", true},
                        {"https://localhost:9000/", true},
                        {"https://cos.example.com", false},
                        {"https://127.0.0.1.example.com", false},
                        {"ftp://127.0.0.1:21", false},
                        {"", false}};
  for (const Case& c : cases) {
    ::setenv("VOSTREL_COS_TEST_BASE", c.base, 1);
    ::setenv("VOSTREL_COS_TEST_CA", "/tmp/test-ca.pem", 1);
    // Read after both variables are set, as the endpoint takes them from the environment on each
    // call.
    const CosEndpoint ep = DefaultCosEndpoint();
    EXPECT_EQ(ep.baseOverride, c.taken ? c.base : "") << c.base;
    // The CA file counts only together with an accepted base; with a refused one it is dropped
    // although its variable is set.
    EXPECT_EQ(ep.caFile, c.taken ? "/tmp/test-ca.pem" : "") << c.base;
  }
  ::unsetenv("VOSTREL_COS_TEST_BASE");
  ::unsetenv("VOSTREL_COS_TEST_CA");
  EXPECT_EQ(DefaultCosEndpoint().baseOverride, "");
}

}  // namespace
}  // namespace vostrel::ffi
