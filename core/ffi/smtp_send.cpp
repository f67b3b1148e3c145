/*
 * Builds a mail with a zip attachment piece by piece and sends it with curl over smtps.
 * SendViaSMTP checks its input, opens a MailMessage and gives curl callbacks that share one
 * MailSession on its stack. Curl pulls the body through mailOnRead, which calls Read, which calls
 * refill whenever its buffer runs dry. Meanwhile mailOnDebug notes how far the protocol got, and
 * after a failure that note selects the error and the log line. The session and the message must
 * stay alive until easy_cleanup has returned.
 */
#include "core/ffi/smtp_send.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "core/base/gofmt.h"
#include "core/base/ids.h"
#include "core/crypto/encoding.h"
#include "core/domain/apptime.h"
#include "core/net/curl_api.h"
#include "core/tclog/tclog.h"

#ifndef VOSTREL_SMTP_HOST
#define VOSTREL_SMTP_HOST "smtp.qq.com"
#endif

namespace vostrel::ffi {

namespace {

constexpr size_t kMailZipRead = 32 * 1024;
// 57 bytes are 19 groups of three, so a full line encodes without "=" padding, which may only
// appear at the end of the attachment.
constexpr size_t kMailLineBytes = 57;  // 76 base64 characters

std::string mailSubjectNow(const base::Ctx& ctx) {
  const model::Civil c = domain::NowInAppTZ(ctx).Reading();
  return base::Sprintf("Vostrel 调试包 %04d-%02d-%02d %02d:%02d:%02d", c.year, static_cast<int64_t>(c.month),
                       static_cast<int64_t>(c.day), static_cast<int64_t>(c.hour), static_cast<int64_t>(c.minute),
                       static_cast<int64_t>(c.second));
}

// A mailQuoted name that cannot end its header or its quotes early.
std::string mailQuoted(std::string_view name) {
  std::string out = "\"";
  for (char ch : name) {
    // Line breaks are dropped and quotes and backslashes escaped: a"b.zip becomes "a\"b.zip" with
    // the outer quotes included.
    if (ch == '\r' || ch == '\n') continue;
    if (ch == '"' || ch == '\\') out.push_back('\\');
    out.push_back(ch);
  }
  return out + "\"";
}

}  // namespace

// Fills in only the host, from the build-time macro; the port and both timeouts keep the defaults
// of the struct.
SmtpOptions DefaultSmtpOptions() {
  SmtpOptions o;
  o.host = VOSTREL_SMTP_HOST;
  return o;
}

// Each character is encoded whole into `enc` and measured before it joins the current word. A
// three-byte character takes 9 places (=E8=B0=83); head and tail take 12, so seven of them fill a
// word to exactly 75 and the eighth opens a new one.
std::string EncodedSubject(std::string_view subject) {
  // Words of at most 75 characters, never splitting a UTF-8 sequence.
  constexpr std::string_view head = "=?utf-8?q?", tail = "?=";
  std::vector<std::string> words;
  std::string cur;
  size_t i = 0;
  while (i < subject.size()) {
    const auto lead = static_cast<unsigned char>(subject[i]);
    size_t len = 1;
    if (lead >= 0xF0) len = 4;
    else if (lead >= 0xE0) len = 3;
    else if (lead >= 0xC0) len = 2;
    // A sequence cut off at the end of the text must not read past it. A stray continuation byte
    // keeps length 1 and is encoded alone.
    len = std::min(len, subject.size() - i);
    std::string enc;
    for (size_t k = 0; k < len; ++k) {
      const auto b = static_cast<unsigned char>(subject[i + k]);
      // Q encoding writes a space as "_", so a real "_" has to be escaped, as do "=" and "?",
      // which carry meaning in the syntax.
      if (b == ' ') enc += '_';
      else if (b > ' ' && b <= '~' && b != '=' && b != '?' && b != '_') enc += static_cast<char>(b);
      else enc += base::Sprintf("=%02X", static_cast<int64_t>(b));
    }
    if (head.size() + cur.size() + enc.size() + tail.size() > 75 && !cur.empty()) {
      words.push_back(std::string(head) + cur + std::string(tail));
      cur.clear();
    }
    cur += enc;
    i += len;
  }
  // An empty subject still yields one encoded word with nothing in it.
  if (!cur.empty() || words.empty()) words.push_back(std::string(head) + cur + std::string(tail));
  std::string out;
  // Decoders ignore the white space between neighbouring encoded words, so the joining space does
  // not show up in the subject.
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

base::Result<std::unique_ptr<MailMessage>> MailMessage::Open(const std::string& address, const std::string& subject,
                                                             const std::string& zipPath, int64_t zipSize,
                                                             MailProgress progress) {
  std::unique_ptr<MailMessage> m(new MailMessage());
  m->zip_ = std::fopen(zipPath.c_str(), "rb");
  if (!m->zip_) return base::Fail(base::Error(base::Sprintf("open %s: %s", zipPath, std::string(std::strerror(errno)))));
  // The size given by the caller serves only the progress reports; what is sent is whatever the
  // file yields until its end.
  m->total_ = zipSize;
  m->progress_ = std::move(progress);
  // Standard base64 has no "-", so no attachment line can be mistaken for the "--" delimiter.
  m->boundary_ = base::UuidV4Hex() + base::UuidV4Hex().substr(0, 12);
  const std::string name = mailQuoted(std::filesystem::path(zipPath).filename().string());
  const std::string& b = m->boundary_;
  // The headers and the text part are queued up front, so Read hands them out before the zip is
  // touched.
  m->pending_ = "From: " + address + "\r\nTo: " + address + "\r\nSubject: " + EncodedSubject(subject) +
                "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=" + b + "\r\n\r\n" + "--" + b +
                "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nVostrel 调试包，见附件。\r\n" + "--" + b +
                "\r\nContent-Disposition: attachment; filename=" + name +
                "\r\nContent-Transfer-Encoding: base64\r\nContent-Type: application/zip; name=" + name + "\r\n\r\n";
  return m;
}

MailMessage::~MailMessage() {
  // The handle is null when Open failed to open the file.
  if (zip_) std::fclose(zip_);
}

// Replaces the spent buffer with the next piece; false means the end or a failure, which failed_
// tells apart. True may still leave the buffer empty: a 40-byte zip is first only carried over,
// and the next call writes its 56 base64 characters and the closing boundary.
bool MailMessage::refill() {
  pending_.clear();
  pos_ = 0;
  if (ended_ || failed_) return false;
  if (!zipDone_) {
    char buf[kMailZipRead];
    const size_t n = std::fread(buf, 1, sizeof buf, zip_);
    // fread returns 0 both at the end and on an error; without ferror a broken read would pass for
    // a complete zip.
    if (n == 0 && std::ferror(zip_)) {
      failed_ = true;
      return false;
    }
    if (n == 0) {
      zipDone_ = true;
    } else {
      read_ += static_cast<int64_t>(n);
      carry_.append(buf, n);
      // Whole lines straight into the buffer that goes out.
      const size_t lines = carry_.size() / kMailLineBytes;
      // Each line takes 76 characters plus CR LF. A full read of 32768 bytes gives 574 lines and
      // leaves 50 bytes in carry_ for the next round.
      pending_.resize(lines * 78);
      for (size_t i = 0; i < lines; ++i) {
        auto* dst = reinterpret_cast<unsigned char*>(pending_.data() + i * 78);
        // EVP_EncodeBlock also writes a terminating NUL at dst[76], so the CR must be stored after
        // the call.
        EVP_EncodeBlock(dst, reinterpret_cast<const unsigned char*>(carry_.data() + i * kMailLineBytes),
                        static_cast<int>(kMailLineBytes));
        dst[76] = '\r';
        dst[77] = '\n';
      }
      carry_.erase(0, lines * kMailLineBytes);
      // Progress counts zip bytes, not base64 characters, and a total of 0 reports fraction 0 to
      // avoid a division by zero.
      if (progress_) progress_(total_ > 0 ? static_cast<double>(read_) / static_cast<double>(total_) : 0, read_, total_);
      return true;
    }
  }
  if (!carry_.empty())
    pending_ += crypto::Base64Encode(std::span(reinterpret_cast<const uint8_t*>(carry_.data()), carry_.size())) + "\r\n";
  carry_.clear();
  pending_ += "--" + boundary_ + "--\r\n";
  // The closing boundary is still to be handed out; the next refill then returns false and Read
  // reports the end.
  ended_ = true;
  return true;
}

base::Result<size_t> MailMessage::Read(char* out, size_t n) {
  // A loop and not a single test, because refill can succeed without producing bytes. Returning 0
  // early would tell curl that the message is complete.
  while (pos_ >= pending_.size()) {
    if (!refill()) {
      if (failed_) return base::Fail(base::Error("read attachment: I/O error"));
      return size_t{0};
    }
  }
  const size_t k = std::min(n, pending_.size() - pos_);
  std::memcpy(out, pending_.data() + pos_, k);
  pos_ += k;
  return k;
}

namespace {

// What the session got to, read from the protocol lines curl reports.
struct MailSession {
  // Both pointers are borrowed from the SendViaSMTP call.
  const base::Ctx* ctx = nullptr;
  MailMessage* msg = nullptr;
  bool greeted = false;
  std::string lastCommand;  // "EHLO", "AUTH", "MAIL", "RCPT", "DATA", "QUIT"
  bool dataSent = false;
  // Kept because curl itself reports only an aborted transfer, not why the zip could not be read.
  std::optional<base::Error> readError;
};

size_t mailOnRead(char* buf, size_t size, size_t nitems, void* user) {
  auto* s = static_cast<MailSession*>(user);
  if (s->ctx->done()) return CURL_READFUNC_ABORT;
  auto n = s->msg->Read(buf, size * nitems);
  if (!n) {
    s->readError = n.error();
    return CURL_READFUNC_ABORT;
  }
  // Zero bytes tell curl that the body is finished, so from here on a failure concerns the
  // server's answer to the message.
  if (*n == 0) s->dataSent = true;
  return *n;
}

int mailOnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* s = static_cast<MailSession*>(user);
  const std::string_view text(data, size);
  if (type == CURLINFO_HEADER_IN) {
    s->greeted = true;
  } else if (type == CURLINFO_HEADER_OUT) {
    // Only the verb is kept: the AUTH line carries the code.
    const auto sp = text.find_first_of(" \r\n");
    // "RCPT TO:..." is stored as "RCPT". Credentials sent on a line of their own match no verb in
    // the list, so they are not kept and lastCommand stays "AUTH".
    const std::string verb(text.substr(0, sp));
    if (verb == "EHLO" || verb == "HELO" || verb == "AUTH" || verb == "MAIL" || verb == "RCPT" || verb == "DATA" ||
        verb == "QUIT")
      s->lastCommand = verb;
  }
  return 0;
}

// A non-zero result aborts the transfer. This notices cancellation also while curl is connecting
// or waiting for a reply and mailOnRead is not called.
int mailOnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<MailSession*>(user)->ctx->done() ? 1 : 0;
}

}  // namespace

base::Status SendViaSMTP(const base::Ctx& ctx, const SmtpOptions& opts, const std::string& address,
                         const std::string& authCode, const std::string& zipPath, int64_t zipSize,
                         MailProgress progress) {
  const auto log = tclog::WithContext(ctx);
  if (address.empty() || authCode.empty()) return base::Fail(base::Error("邮箱或授权码未配置"));
  // The address is copied unchanged into the From and To headers, where a line break would begin a
  // new header.
  if (address.find_first_of("\r\n") != std::string::npos) return base::Fail(base::Error("邮箱格式不正确"));
  if (zipSize > kMailAttachmentLimit) return base::Fail(base::Error("附件超过 QQ 邮箱 50MB 上限"));
  const std::string subject = mailSubjectNow(ctx);
  const base::Error cannotConnect(base::Sprintf("无法连接 %s", opts.host));

  auto msg = MailMessage::Open(address, subject, zipPath, zipSize, std::move(progress));
  if (!msg) {
    log.Error("SendViaSMTP build message failed", "error", msg.error().message());
    return base::Fail(msg.error());
  }

  const net::CurlApi* api = net::Curl();
  CURL* c = api ? api->easy_init() : nullptr;
  if (!c) {
    log.Error("SendViaSMTP dial failed", "error", "cannot start a transfer");
    return base::Fail(cannotConnect);
  }
  // Curl copies option strings but not lists, so this one must stay allocated until the handle is
  // cleaned up.
  curl_slist* rcpt = api->slist_append(nullptr, ("<" + address + ">").c_str());
  MailSession s{.ctx = &ctx, .msg = msg->get()};
  char errbuf[CURL_ERROR_SIZE] = {0};
  const std::string url = base::Sprintf("smtps://%s:%d", opts.host, static_cast<int64_t>(opts.port));
  api->easy_setopt(c, CURLOPT_URL, url.c_str());
  api->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtps");
  // An empty string switches proxies off, including those named in environment variables.
  api->easy_setopt(c, CURLOPT_PROXY, "");
  // Keeps curl from using signals for timeouts, which does not go well with several threads.
  api->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  net::RequireVerifiedTls(*api, c, opts.caFile);
  api->easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opts.connectTimeout.count()));
  // This limit covers the whole transfer including the connection, hence the sum: 15000 + 120000 =
  // 135000 ms with the defaults.
  api->easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>((opts.connectTimeout + opts.sessionTimeout).count()));
  api->easy_setopt(c, CURLOPT_USERNAME, address.c_str());
  api->easy_setopt(c, CURLOPT_PASSWORD, authCode.c_str());
  api->easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN");
  api->easy_setopt(c, CURLOPT_MAIL_FROM, ("<" + address + ">").c_str());
  api->easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
  api->easy_setopt(c, CURLOPT_UPLOAD, 1L);
  api->easy_setopt(c, CURLOPT_READFUNCTION, mailOnRead);
  api->easy_setopt(c, CURLOPT_READDATA, &s);
  api->easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  // Curl calls the debug function only in verbose mode; without this line lastCommand would stay
  // empty and every later failure would look like a failed connection.
  api->easy_setopt(c, CURLOPT_VERBOSE, 1L);
  api->easy_setopt(c, CURLOPT_DEBUGFUNCTION, mailOnDebug);
  api->easy_setopt(c, CURLOPT_DEBUGDATA, &s);
  // The progress callback is off by default and has to be enabled for cancellation to work.
  api->easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  api->easy_setopt(c, CURLOPT_XFERINFOFUNCTION, mailOnProgress);
  api->easy_setopt(c, CURLOPT_XFERINFODATA, &s);
  const CURLcode rc = api->easy_perform(c);
  // The connection closes here with QUIT; a failing QUIT leaves the accepted message sent.
  api->easy_cleanup(c);
  api->slist_free_all(rcpt);
  if (rc == CURLE_OK) return {};

  const std::string detail = errbuf[0] != 0 ? std::string(errbuf) : std::string(api->easy_strerror(rc));
  // The order matters: a failed zip read and a cancelled context both reach curl as an abort, so
  // these causes are checked before the protocol stage is interpreted.
  if (s.readError) {
    log.Error("SendViaSMTP build message failed", "error", s.readError->message());
    return base::Fail(*s.readError);
  }
  if (auto e = ctx.err()) return base::Fail(*e);
  if (rc == CURLE_LOGIN_DENIED) {
    log.Error("SendViaSMTP auth failed", "error", detail);
    return base::Fail(base::Error("SMTP 认证失败，请检查邮箱和授权码"));
  }
  // Without a greeting, or with EHLO as the last command, no usable session existed, so the user
  // is told that the host cannot be reached.
  if (!s.greeted || s.lastCommand.empty() || s.lastCommand == "EHLO" || s.lastCommand == "HELO") {
    log.Error(s.greeted ? "SendViaSMTP new client failed" : "SendViaSMTP dial failed", "error", detail);
    return base::Fail(cannotConnect);
  }
  const base::Error err(base::Sprintf("smtp: %s", detail));
  if (s.lastCommand == "AUTH") {
    log.Error("SendViaSMTP auth failed", "error", detail);
    return base::Fail(base::Error("SMTP 认证失败，请检查邮箱和授权码"));
  }
  // These branches choose only the log line; the caller gets the same "smtp: ..." error in each
  // case.
  if (s.lastCommand == "MAIL") log.Error("SendViaSMTP MAIL FROM failed", "error", detail);
  else if (s.lastCommand == "RCPT") log.Error("SendViaSMTP RCPT TO failed", "error", detail);
  else if (s.lastCommand == "DATA" && (!s.dataSent || detail.starts_with("DATA failed"))) log.Error("SendViaSMTP DATA failed", "error", detail);
  else log.Error("SendViaSMTP close data failed", "error", detail);
  return base::Fail(err);
}

}  // namespace vostrel::ffi
