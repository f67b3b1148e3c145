/*
 * Uploads a local file to the object storage with a single signed PUT and returns the object's
 * URL. CosUploader picks the object key, fetches temporary credentials for each upload, joins them
 * with the endpoint's bucket and region, and hands all of it to the transfer step, by default
 * UploadObject. That function reads the file size, signs host and length through SignCosRequest,
 * sends the file and accepts only a 2xx status. Shares pass a size check first, whose error can
 * later be recognised again among the causes of a wrapping error.
 */
#include "core/ffi/cos_upload.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "core/base/gofmt.h"
#include "core/base/ids.h"
#include "core/net/http.h"
#include "core/tclog/tclog.h"

#ifndef VOSTREL_COS_BUCKET
// Both settings are guarded, so a build can define its own bucket and domain on the compiler's
// command line.
#define VOSTREL_COS_BUCKET "vostrel-debug-log-1300000000"
#endif
#ifndef VOSTREL_COS_DOMAIN
#define VOSTREL_COS_DOMAIN "myqcloud.com"
#endif

namespace vostrel::ffi {

namespace {

// Marks the error by identity: AsSharePackageTooLarge compares the address of this object, not its
// text. The object is local to this source file, so creating and recognising the error have to
// stay together here.
constexpr base::ErrorKind kShareTooLargeMark{"share package too large"};

// Writes two lower-case digits per byte, keeping leading zeros: the byte 0x0a becomes "0a". The
// signature is compared as text, so case and padding count.
std::string cosHex(const unsigned char* p, size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 15]);
  }
  return out;
}

// Returns the hex text, not the raw digest. SignCosRequest uses that 40-character text itself as
// the key of the second HMAC, as the signing scheme demands.
std::string cosHmacSha1Hex(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), out, &len);
  return cosHex(out, len);
}

std::string cosSha1Hex(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out, &len, EVP_sha1(), nullptr);
  return cosHex(out, len);
}

// Percent-encoding of everything but the unreserved characters (and "/" where a path keeps it).
std::string cosPercentEncode(std::string_view s, bool keepSlash) {
  std::string out;
  // The unsigned type matters: std::isalnum is undefined for negative values, and a byte above 127
  // has to print as two hex digits. Multi-byte UTF-8 characters are thus encoded byte by byte.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || (keepSlash && c == '/')) {
      out.push_back(static_cast<char>(c));
    } else {
      // A space becomes "%20"; a slash becomes "%2F" unless keepSlash is set.
      out += base::Sprintf("%%%02X", static_cast<int64_t>(c));
    }
  }
  return out;
}

std::string cosLower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string cosBaseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

}  // namespace

CosEndpoint DefaultCosEndpoint() {
  CosEndpoint ep;
  ep.bucket = VOSTREL_COS_BUCKET;
  ep.domain = VOSTREL_COS_DOMAIN;
#ifdef VOSTREL_CORE_TEST_HOOKS
  // Test builds may stand a loopback fake in for the storage; a variable naming anything else
  // is ignored.
  if (const char* base = std::getenv("VOSTREL_COS_TEST_BASE"); base && net::IsLoopbackURL(base)) {
    ep.baseOverride = base;
    if (const char* ca = std::getenv("VOSTREL_COS_TEST_CA")) ep.caFile = ca;
  }
#endif
  return ep;
}

// Builds two layers: the outer message is for people, while the marked cause carries just the
// numbers, such as "300000 204800", for AsSharePackageTooLarge to parse. Changing the inner format
// means changing the sscanf there too.
base::Error NewSharePackageTooLargeError(int64_t size, int64_t limit) {
  return base::Error::wrapping(base::Sprintf("分享包 %d 字节，超过上限 %d 字节", size, limit),
                               {kShareTooLargeMark(base::Sprintf("%d %d", size, limit))});
}

// Searches the error and then its causes depth first, so the mark is found however often the error
// was wrapped. A marked error whose text does not hold two numbers ends the search of that branch
// with no result.
std::optional<SharePackageTooLargeError> AsSharePackageTooLarge(const base::Error& err) {
  if (err.kind() == &kShareTooLargeMark) {
    SharePackageTooLargeError e;
    if (std::sscanf(err.message().c_str(), "%ld %ld", &e.Size, &e.Limit) == 2) return e;
    return std::nullopt;
  }
  for (const auto& c : err.causes())
    if (c)
      if (auto e = AsSharePackageTooLarge(*c)) return e;
  return std::nullopt;
}

// For bucket "b" and region "ap-guangzhou" with the default domain this gives
// "b.cos.ap-guangzhou.myqcloud.com".
std::string BucketHost(const CosEndpoint& ep, std::string_view bucket, std::string_view region) {
  return base::Sprintf("%s.cos.%s.%s", bucket, region, ep.domain);
}

std::string ObjectURL(const CosEndpoint& ep, const COSConfig& cfg, std::string_view key) {
  const std::string base =
      ep.baseOverride.empty() ? "https://" + BucketHost(ep, cfg.Bucket, cfg.Region) : ep.baseOverride;
  return base + "/" + std::string(key);
}

// The path is signed as given, so callers pass it unencoded: "/a b" here, while the request URL
// carries "/a%20b".
std::string SignCosRequest(std::string_view secretID, std::string_view secretKey, std::string_view method,
                           std::string_view path, const std::vector<std::pair<std::string, std::string>>& headers,
                           int64_t startS, int64_t endS) {
  // The same text is the input of the signing key, a line of the string to sign and two fields of
  // the result, so it is built once.
  const std::string keyTime = base::Sprintf("%d;%d", startS, endS);
  const std::string signKey = cosHmacSha1Hex(secretKey, keyTime);
  std::vector<std::pair<std::string, std::string>> signed_;
  for (const auto& [k, v] : headers) signed_.emplace_back(cosLower(k), cosPercentEncode(v, false));
  // Sorting the pairs orders them by lower-case name. Header text and name list are then built in
  // one loop, which keeps their order identical; the server rebuilds the text from that list.
  std::sort(signed_.begin(), signed_.end());
  std::string headerText, headerList;
  for (const auto& [k, v] : signed_) {
    if (!headerText.empty()) {
      headerText += "&";
      headerList += ";";
    }
    headerText += k + "=" + v;
    headerList += k;
  }
  // The empty line after the path stands for the query parameters. It matches the empty
  // q-url-param-list below, so a request with signed parameters would need both changed.
  const std::string httpString = cosLower(method) + "\n" + std::string(path) + "\n\n" + headerText + "\n";
  const std::string toSign = "sha1\n" + keyTime + "\n" + cosSha1Hex(httpString) + "\n";
  const std::string signature = cosHmacSha1Hex(signKey, toSign);
  return base::Sprintf(
      "q-sign-algorithm=sha1&q-ak=%s&q-sign-time=%s&q-key-time=%s&q-header-list=%s&q-url-param-list=&q-signature=%s",
      secretID, keyTime, keyTime, headerList, signature);
}

std::string Hostname() {
  char buf[256] = {0};
  // One byte less than the buffer is offered, so the last byte stays zero and a truncated name is
  // still terminated.
  if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == 0) return "unknown";
  return buf;
}

base::Result<std::string> UploadObject(const base::Ctx& ctx, const CosEndpoint& ep, const COSConfig& cfg,
                                       const std::string& path, const std::string& key,
                                       const UploadProgress& progress) {
  const auto log = tclog::WithContext(ctx);
  if (cfg.Bucket.empty() || cfg.Region.empty() || cfg.SecretID.empty()) {
    base::Error e("invalid COS config: bucket, region and secret ID are required");
    log.Error("build COS client failed", "error", e.message());
    return base::Fail(e);
  }
  std::error_code ec;
  // The size goes into the signed Content-Length, so the file must not grow or shrink between here
  // and the end of the transfer.
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    log.Error("open upload file failed", "path", path, "error", ec.message());
    return base::Fail(base::Errorf("open file: %w", base::Error(ec.message())));
  }
  const std::string host =
      ep.baseOverride.empty() ? BucketHost(ep, cfg.Bucket, cfg.Region) : ep.baseOverride.substr(ep.baseOverride.find("//") + 2);
  const std::string base = ep.baseOverride.empty() ? "https://" + host : ep.baseOverride;
  const std::string uriPath = "/" + key;
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // These two are signed but not added to req.headers, so the values that the HTTP layer sends
  // have to equal the ones given here.
  const std::vector<std::pair<std::string, std::string>> signedHeaders = {
      {"Host", host}, {"Content-Length", std::to_string(size)}};

  net::Request req;
  req.method = "PUT";
  req.url = base + cosPercentEncode(uriPath, true);
  req.bodyFile = path;
  req.caFile = ep.caFile;
  req.timeout = ep.totalTimeout;
  req.connectTimeout = ep.connectTimeout;
  req.maxResponseBytes = 64 * 1024;
  // The signature is valid from one minute before now, which tolerates a local clock slightly
  // ahead of the server's, to one hour after. With now at 1000 the range is "940;4600".
  req.headers = {{"Authorization", SignCosRequest(cfg.SecretID, cfg.SecretKey, "PUT", uriPath, signedHeaders, now - 60,
                                                  now + 3600)},
                 {"x-cos-security-token", cfg.SessionToken}};
  // An empty file gets no progress reports, as there is no fraction to compute. The callback is
  // held by reference and so must not be called after this function returns.
  if (progress && size > 0)
    req.onUpload = [&progress](int64_t sent, int64_t total) {
      if (total > 0) progress(static_cast<double>(sent) / static_cast<double>(total), sent, total);
    };
#ifdef VOSTREL_CORE_TEST_HOOKS
  // Test builds reach loopback fakes only, as the assistant's transport does.
  if (!net::IsLoopbackURL(req.url)) {
    base::Error e("test build: refusing an address that is not loopback");
    log.Error("COS upload failed", "objectKey", key, "error", e.message());
    return base::Fail(base::Errorf("COS PutObject: %w", e));
  }
#endif
  auto [uctx, cancel] = ctx.withTimeout(ep.totalTimeout);
  auto rsp = net::Send(uctx, req);
  // Cancelled before the result is examined, so each path below has already released the timeout.
  cancel();
  if (!rsp) {
    log.Error("COS upload failed", "objectKey", key, "error", rsp.error().message());
    return base::Fail(base::Errorf("COS PutObject: %w", rsp.error()));
  }
  // A redirect counts as a failure too: a 3xx status does not mean that the object was stored.
  if (rsp->status < 200 || rsp->status >= 300) {
    base::Error e(base::Sprintf("status %d", static_cast<int64_t>(rsp->status)));
    log.Error("COS upload failed", "objectKey", key, "error", e.message());
    return base::Fail(base::Errorf("COS PutObject: %w", e));
  }
  const std::string url = ObjectURL(ep, cfg, key);
  log.Info("COS upload success", "url", url);
  return url;
}

// The default transfer captures its own copy of the endpoint instead of this, so it stays valid
// when the uploader is copied or moved.
CosUploader::CosUploader(CosEndpoint ep, FetchCredential fetch, Transfer transfer)
    : ep_(std::move(ep)), fetch_(std::move(fetch)), transfer_(std::move(transfer)) {
  if (!transfer_) {
    transfer_ = [ep = ep_](const base::Ctx& c, const COSConfig& cfg, const std::string& path, const std::string& key,
                           const UploadProgress& p) { return UploadObject(c, ep, cfg, path, key, p); };
  }
}

// Only the secrets come from the fetched credential; bucket and region are taken from the
// endpoint. The caller passes its own log line, so a failure names the upload that needed the
// credentials.
base::Result<COSConfig> CosUploader::credentials(const base::Ctx& ctx, const char* failLine) const {
  if (!fetch_) {
    base::Error e("no credential source");
    tclog::WithContext(ctx).Error(failLine, "error", e.message());
    return base::Fail(e);
  }
  auto cred = fetch_(ctx);
  if (!cred) {
    tclog::WithContext(ctx).Error(failLine, "error", cred.error().message());
    return base::Fail(cred.error());
  }
  return COSConfig{ep_.bucket, ep_.region, cred->tmp_secret_id, cred->tmp_secret_key, cred->session_token};
}

base::Result<std::string> CosUploader::UploadDebugToCOS(const base::Ctx& ctx, const std::string& path,
                                                        const UploadProgress& progress) const {
  auto cfg = credentials(ctx, "UploadDebugToCOS fetch credential failed");
  if (!cfg) return base::Fail(cfg.error());
  // The key has no random part: "log.zip" sent twice from one machine lands on the same key,
  // unlike a share.
  const std::string key = base::Sprintf("%s/%s/%s", "vostrel-debug-log", Hostname(), cosBaseName(path));
  return transfer_(ctx, *cfg, path, key, progress);
}

base::Result<ShareUpload> CosUploader::UploadShareToCOS(const base::Ctx& ctx, const std::string& path,
                                                        const UploadProgress& progress) const {
  const auto log = tclog::WithContext(ctx);
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    log.Error("UploadShareToCOS stat failed", "error", ec.message());
    return base::Fail(base::Error(base::Sprintf("stat %s: %s", path, ec.message())));
  }
  // Checked before the credentials are fetched, so an oversized file costs no request. The limit
  // itself is allowed: 204800 bytes pass, 204801 are refused.
  if (static_cast<int64_t>(size) > kSharePackageLimit) {
    log.Warn("UploadShareToCOS rejected: share package over size limit", "size", static_cast<int64_t>(size), "limit",
             kSharePackageLimit);
    return base::Fail(NewSharePackageTooLargeError(static_cast<int64_t>(size), kSharePackageLimit));
  }
  auto cfg = credentials(ctx, "UploadShareToCOS fetch credential failed");
  if (!cfg) return base::Fail(cfg.error());
  // A fresh segment per upload: two shares of one file never meet.
  const std::string segment = base::NanoId(21);
  const std::string key =
      base::Sprintf("%s/%s/%s/%s", "vostrel-debug-log/share", Hostname(), segment, cosBaseName(path));
  auto url = transfer_(ctx, *cfg, path, key, progress);
  if (!url) {
    log.Error("UploadShareToCOS upload failed", "objectKey", key, "error", url.error().message());
    return base::Fail(url.error());
  }
  log.Info("UploadShareToCOS success", "objectKey", key);
  return ShareUpload{key, cfg->Bucket, *url};
}

}  // namespace vostrel::ffi
