// Mailing a debug pack over SMTPS to the fake mail server on loopback.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <condition_variable>
#include <fstream>

#include "core/domain/appenv.h"
#include "core/domain/apptime.h"
#include "core/ffi/breadcrumb.h"
#include "core/ffi/smtp_send.h"
#include "core/ffi/upload_jobs.h"
#include "core/tclog/tclog.h"
#include "tests/core/ffi/support/started_core.h"
#include "tests/fakes/smtp_server.h"

namespace vostrel::ffi {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kAddress = "me@qq.com";
constexpr const char* kCode = "abcdefghijklmnop";

// Collects log text under a lock, since lines may come from other threads; text() returns a copy,
// so a reader holds no reference into a string that is still growing.
class CapturedLog final : public tclog::Writer {
 public:
  void Write(std::string_view line) override {
    std::lock_guard lk(mu_);
    text_ += line;
  }
  std::string text() {
    std::lock_guard lk(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

std::string decodeB64(const std::string& in) {
  // Four characters decode to three bytes, so a buffer as long as the input is large enough.
  std::string out(in.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  size_t len = n < 0 ? 0 : static_cast<size_t>(n);
  // EVP_DecodeBlock counts padding as zero bytes, so one byte is taken off for each "=". "TQ=="
  // decodes to three bytes and is cut to one.
  if (!in.empty() && in.back() == '=') --len;
  if (in.size() > 1 && in[in.size() - 2] == '=') --len;
  out.resize(len);
  return out;
}

// "=?utf-8?q?...?=" words back to text.
std::string decodeQ(const std::string& header) {
  std::string out;
  size_t pos = 0;
  while ((pos = header.find("=?utf-8?q?", pos)) != std::string::npos) {
    // The opening mark is 10 characters long, so start is the first encoded character.
    const size_t start = pos + 10, end = header.find("?=", start);
    for (size_t i = start; i < end; ++i) {
      // In this encoding an underscore stands for a blank and "=E8" for the byte 0xE8. A Chinese
      // character is put together from several such bytes in a row.
      if (header[i] == '_') out += ' ';
      else if (header[i] == '=') {
        out += static_cast<char>(std::stoi(header.substr(i + 1, 2), nullptr, 16));
        // Skips the two hex digits; the loop itself steps over the "=".
        i += 2;
      } else out += header[i];
    }
    // Whatever stands between two encoded words is dropped, as is the header name in front of the
    // first, so a folded subject reads as one text.
    pos = end + 2;
  }
  return out;
}

std::vector<std::string> lines(const std::string& data) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (size_t nl; (nl = data.find("\r\n", pos)) != std::string::npos; pos = nl + 2) out.push_back(data.substr(pos, nl - pos));
  // After the last line break pos must equal the size; a tail without CR LF leaves it short and
  // fails the test.
  EXPECT_EQ(pos, data.size()) << "a line without CR LF at the end";
  return out;
}

class MailTest : public testing::StartedCore {
 protected:
  // The comma expression creates the folder before TestPki receives its path; dir_ comes from the
  // base class and is ready by then.
  MailTest() : pki_((fs::create_directories(dir_ / "pki"), dir_ / "pki")) {}
  void SetUp() override {
    // The client connects to a numeric address, so the certificate has to name the IP and not a
    // host name.
    cert_ = pki_.issue("smtp", {"IP:127.0.0.1"});
    smtp_ = std::make_unique<fakes::FakeSmtpServer>(cert_, kAddress, kCode);
    ASSERT_TRUE(smtp_->start());
    opts_.host = "127.0.0.1";
    // The port is read only after start(), when the server is listening.
    opts_.port = smtp_->port();
    opts_.caFile = pki_.caFile();
    opts_.sessionTimeout = std::chrono::seconds(60);
  }
  void TearDown() override { smtp_->stop(); }

  // Writes a file of exactly size bytes that is a zip in name only. It goes out in 64 KiB chunks
  // and min() shortens the last one: 1000 bytes are a single write of 1000.
  std::string zipOf(size_t size, char fill = 'z') {
    const fs::path p = dir_ / ("debug-test-" + std::to_string(size) + ".zip");
    std::ofstream out(p, std::ios::binary);
    std::string chunk(1 << 16, fill);
    for (size_t i = 0; i < size; i += chunk.size()) out.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), size - i)));
    return p.string();
  }
  base::Status send(const std::string& address, const std::string& code, const std::string& zip, int64_t size,
                    MailProgress progress = nullptr) {
    return SendViaSMTP(ctx_, opts_, address, code, zip, size, std::move(progress));
  }

  fakes::TestPki pki_;
  fakes::IssuedCert cert_;
  std::unique_ptr<fakes::FakeSmtpServer> smtp_;
  SmtpOptions opts_;
};

TEST_F(MailTest, TheMessageCarriesTheZipInShortLinesUnderTheDecodedSubject) {
  // Bytes that make every base64 character appear, so line and padding rules are seen.
  std::string bytes;
  // 7919 is odd, so the low byte runs through all 256 values in every 256 steps. 100000 leaves a
  // remainder of 1 when divided by 3, so the base64 text ends in "==".
  for (int i = 0; i < 100000; ++i) bytes.push_back(static_cast<char>((i * 7919) & 0xff));
  const std::string zip = (dir_ / "debug-20250102_150405+0800.zip").string();
  std::ofstream(zip, std::ios::binary) << bytes;

  domain::SetAppOffsetMinutes(480);
  // 1735801445 is 07:04:05 UTC on 2 January 2025, which the offset of 480 minutes turns into the
  // 15:04:05 expected in the subject.
  const base::Ctx at = domain::WithWallClock(ctx_, [] { return std::chrono::system_clock::from_time_t(1735801445); });
  std::vector<std::pair<int64_t, double>> reports;
  auto s = SendViaSMTP(at, opts_, kAddress, kCode, zip, static_cast<int64_t>(bytes.size()),
                       [&](double f, int64_t n, int64_t) { reports.emplace_back(n, f); });
  // Reset before the first ASSERT, which leaves the test on failure and would otherwise carry the
  // offset into later tests.
  domain::SetAppOffsetMinutes(0);
  ASSERT_TRUE(s) << s.error().message();

  auto msgs = smtp_->messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].from, "<me@qq.com>");
  EXPECT_EQ(msgs[0].rcpt, std::vector<std::string>{"<me@qq.com>"});
  const auto ls = lines(msgs[0].data);
  ASSERT_GT(ls.size(), 12u);
  EXPECT_EQ(ls[0], "From: me@qq.com");
  EXPECT_EQ(ls[1], "To: me@qq.com");
  ASSERT_TRUE(ls[2].starts_with("Subject: =?utf-8?q?"));
  EXPECT_EQ(decodeQ(ls[2]), "Vostrel 调试包 2025-01-02 15:04:05");
  EXPECT_EQ(ls[3], "MIME-Version: 1.0");
  ASSERT_TRUE(ls[4].starts_with("Content-Type: multipart/mixed; boundary="));
  // The boundary is taken from the message itself and used below to find where the attachment
  // ends.
  const std::string boundary = ls[4].substr(std::string("Content-Type: multipart/mixed; boundary=").size());
  const auto at0 = std::find(ls.begin(), ls.end(), "Content-Transfer-Encoding: base64");
  ASSERT_NE(at0, ls.end());
  EXPECT_EQ(*(at0 - 1), "Content-Disposition: attachment; filename=\"debug-20250102_150405+0800.zip\"");
  EXPECT_EQ(*(at0 + 1), "Content-Type: application/zip; name=\"debug-20250102_150405+0800.zip\"");
  std::string encoded;
  // Two lines after the encoding header comes the blank line that ends the part's headers, so the
  // base64 text starts at the third.
  auto it = at0 + 3;
  for (; it != ls.end() && *it != "--" + boundary + "--"; ++it) {
    EXPECT_LE(it->size(), 76u);
    encoded += *it;
  }
  ASSERT_NE(it, ls.end()) << "no closing boundary";
  EXPECT_EQ(decodeB64(encoded), bytes);
  ASSERT_FALSE(reports.empty());
  // Progress counts bytes of the file, not of the longer base64 text, and must end at the full
  // size with a fraction of 1.
  EXPECT_EQ(reports.back().first, static_cast<int64_t>(bytes.size()));
  EXPECT_DOUBLE_EQ(reports.back().second, 1.0);
}

TEST_F(MailTest, RefusalsAndServerFailures) {
  const std::string small = zipOf(1000);
  struct Case {
    const char* name;
    fakes::SmtpFailure failure;
    std::string address, code;
    std::string error;  // empty: sent
    bool connects;
  };
  // The first two cases are refused before connecting; a line break in the address would otherwise
  // start a header line of its own. A failing QUIT still counts as sent, because the server has
  // accepted the message by then.
  const Case cases[] = {
      {"address with a line break", fakes::SmtpFailure::None, "me@qq.com\r\nBcc: x@y", kCode, "邮箱格式不正确", false},
      {"no code", fakes::SmtpFailure::None, kAddress, "", "邮箱或授权码未配置", false},
      {"wrong code", fakes::SmtpFailure::None, kAddress, "wrong", "SMTP 认证失败，请检查邮箱和授权码", true},
      {"login refused", fakes::SmtpFailure::Login, kAddress, kCode, "SMTP 认证失败，请检查邮箱和授权码", true},
      {"dropped after greeting", fakes::SmtpFailure::DropAfterGreeting, kAddress, kCode, "无法连接 127.0.0.1", true},
      {"DATA refused", fakes::SmtpFailure::DataCommand, kAddress, kCode, "smtp:", true},
      {"message refused", fakes::SmtpFailure::DataEnd, kAddress, kCode, "smtp:", true},
      {"QUIT fails", fakes::SmtpFailure::Quit, kAddress, kCode, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    smtp_->fail(c.failure);
    // The server's counters run on through all cases, so each case compares with the values from
    // just before its send.
    const int before = smtp_->connections();
    const size_t sentBefore = smtp_->messages().size();
    auto s = send(c.address, c.code, small, 1000);
    if (c.error.empty()) {
      EXPECT_TRUE(s) << s.error().message();
      EXPECT_EQ(smtp_->messages().size(), sentBefore + 1);
    } else {
      ASSERT_FALSE(s);
      // Only the start is compared, which leaves the detail after "smtp:" open.
      EXPECT_TRUE(s.error().message().starts_with(c.error)) << s.error().message();
      EXPECT_EQ(smtp_->messages().size(), sentBefore);
    }
    EXPECT_EQ(smtp_->connections() > before, c.connects);
  }
}

TEST_F(MailTest, WithoutTheTestCaTheConnectionIsRefused) {
  // Without the CA file the client has no reason to trust the test certificate, and the failed
  // handshake is reported like a failed connection.
  opts_.caFile.clear();
  auto s = send(kAddress, kCode, zipOf(10), 10);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "无法连接 127.0.0.1");
  EXPECT_TRUE(smtp_->messages().empty());
}

TEST_F(MailTest, FiftyMegabytesAreSentAndOneByteMoreIsRefusedBeforeConnecting) {
  const std::string zip = zipOf(kMailAttachmentLimit + 1);
  const int before = smtp_->connections();
  auto over = send(kAddress, kCode, zip, kMailAttachmentLimit + 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "附件超过 QQ 邮箱 50MB 上限");
  EXPECT_EQ(smtp_->connections(), before);

  // Cuts one byte off the same file to land exactly on the limit; the file name still shows the
  // old size.
  fs::resize_file(zip, kMailAttachmentLimit);
  int64_t last = 0;
  auto ok = send(kAddress, kCode, zip, kMailAttachmentLimit, [&](double, int64_t n, int64_t) { last = n; });
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(last, kMailAttachmentLimit);
  ASSERT_EQ(smtp_->messages().size(), 1u);
  // Base64 turns three bytes into four, and line breaks and headers come on top, so the stored
  // message must exceed 4/3 of the file.
  EXPECT_GT(smtp_->messages()[0].data.size(), static_cast<size_t>(kMailAttachmentLimit) * 4 / 3);
}

TEST_F(MailTest, TheMailJobReportsTheAddressAndLogsNoCode) {
  const fs::path logDir = dir_ / "logs";
  fs::create_directories(logDir);
  std::ofstream(logDir / "vostrel.log") << "x\n";
  SetLogFolder(logDir.string());
  auto capture = std::make_shared<CapturedLog>();
  const base::Ctx traced = tclog::NewCtxWithId("mail-trace-1");
  // The job logs through the trace log of its context, so swapping the output here captures the
  // lines written under this trace.
  tclog::TraceDataOf(traced)->TraceLog->SetOutput(capture);

  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, json>> events;
  UploadPorts ports;
  ports.smtp = opts_;
  ports.sendEvent = [&](const base::Ctx&, std::string_view t, std::string_view p) {
    // The lock covers callbacks from other threads. The checks below read events without it, so
    // the job must have sent its last event when RunEmailUpload returns.
    std::lock_guard lk(mu);
    events.emplace_back(std::string(t), json::parse(p));
    cv.notify_all();
    return base::Status{};
  };
  RunEmailUpload(traced, ports, core_->dbPath, logDir.string(),
                 {.IncludeLog = true, .IncludeDb = true, .IncludeDeviceInfo = true}, kAddress, kCode);
  // Both the log folder and the trace output are put back before the checks, as a failed ASSERT
  // would skip any later reset.
  SetLogFolder("");
  tclog::TraceDataOf(traced)->TraceLog->SetOutput(tclog::DiscardWriter());

  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().first, "upload_complete");
  // For mail the url field carries the recipient address, and request_id is the trace ID of the
  // context.
  EXPECT_EQ(events.back().second, json({{"phase", "done"}, {"url", kAddress}, {"request_id", "mail-trace-1"}}));
  EXPECT_EQ(events[events.size() - 2].second["message"], std::string("邮件已发送至 ") + kAddress);
  ASSERT_EQ(smtp_->messages().size(), 1u);
  const std::string log = capture->text();
  // A line known to be logged must be found first; with an empty capture the search for the code
  // would prove nothing.
  EXPECT_NE(log.find("runEmailUpload success"), std::string::npos);
  EXPECT_EQ(log.find(kCode), std::string::npos);
  // The zip went out and is gone; the mail leaves no upload-log row.
  for (const auto& e : fs::directory_iterator(dir_)) EXPECT_NE(e.path().extension(), ".zip") << e.path();
  // Background tasks have to finish before the count, or a row written late would be missed.
  ASSERT_TRUE(core_->tasks->Drain(std::chrono::seconds(10)));
  EXPECT_EQ(*core_->logDB->scalar<int64_t>(ctx_, "SELECT COUNT(*) FROM cos_upload_logs"), 0);
}

}  // namespace
}  // namespace vostrel::ffi
