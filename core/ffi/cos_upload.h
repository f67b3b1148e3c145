// Uploads to the debug-log bucket of the object storage: temporary
// credentials from the cloud server for every upload (never stored), one
// signed PUT of the whole file with a progress report per chunk, bounded in
// time. Requests are signed with HMAC-SHA1 in the provider's "q-sign" form:
//
//   KeyTime       = "<start>;<end>" (Unix seconds)
//   SignKey       = hex(HMAC-SHA1(SecretKey, KeyTime))
//   HttpString    = lower(method) \n path \n params \n headers \n
//                   (params and headers: lower-case names, sorted, values
//                   percent-encoded, "name=value" joined by "&")
//   StringToSign  = "sha1" \n KeyTime \n hex(SHA1(HttpString)) \n
//   Signature     = hex(HMAC-SHA1(SignKey, StringToSign))
//   Authorization = q-sign-algorithm=sha1&q-ak=<SecretId>&q-sign-time=<KeyTime>
//                   &q-key-time=<KeyTime>&q-header-list=<names;...>
//                   &q-url-param-list=&q-signature=<Signature>
//
// with the session token in "x-cos-security-token".
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/cloud/account_records.h"

namespace vostrel::ffi {

// The target and credentials of one upload.
struct COSConfig {
  std::string Bucket, Region, SecretID, SecretKey, SessionToken;
};

// Where uploads go and how long they may take.
struct CosEndpoint {
  std::string bucket;  // the debug-log bucket (a build setting)
  std::string region = "ap-guangzhou";
  std::string domain;  // the provider's endpoint domain (a build setting)
  // Tests: "https://127.0.0.1:<port>" instead of the bucket's own host, and the CA they trust.
  std::string baseOverride;
  std::string caFile;
  std::chrono::milliseconds connectTimeout{30000};
  std::chrono::milliseconds totalTimeout{120000};
};

// The build's debug-log bucket and endpoint domain.
[[nodiscard]] CosEndpoint DefaultCosEndpoint();

// (fraction 0..1, bytes sent, total)
using UploadProgress = std::function<void(double, int64_t, int64_t)>;

inline constexpr int64_t kSharePackageLimit = 204800;

struct SharePackageTooLargeError {
  int64_t Size = 0;
  int64_t Limit = 0;
};
[[nodiscard]] base::Error NewSharePackageTooLargeError(int64_t size, int64_t limit);
[[nodiscard]] std::optional<SharePackageTooLargeError> AsSharePackageTooLarge(const base::Error& err);

// The host part of the bucket's URLs: "<bucket>.cos.<region>.<domain>".
[[nodiscard]] std::string BucketHost(const CosEndpoint& ep, std::string_view bucket, std::string_view region);
// "https://" + bucket host (or the override) + "/" + key as it stands.
[[nodiscard]] std::string ObjectURL(const CosEndpoint& ep, const COSConfig& cfg, std::string_view key);
// The Authorization value of a request; `headers` are the signed ones (any case).
[[nodiscard]] std::string SignCosRequest(std::string_view secretID, std::string_view secretKey,
                                         std::string_view method, std::string_view path,
                                         const std::vector<std::pair<std::string, std::string>>& headers,
                                         int64_t startS, int64_t endS);
// The machine's name, "unknown" when it has none.
[[nodiscard]] std::string Hostname();

// One PUT of the whole file under `key`; the object URL.
[[nodiscard]] base::Result<std::string> UploadObject(const base::Ctx& ctx, const CosEndpoint& ep,
                                                     const COSConfig& cfg, const std::string& path,
                                                     const std::string& key, const UploadProgress& progress);

struct ShareUpload {
  std::string ObjectKey, Bucket, ObjectURL;
};

// The upload path with its two replaceable steps: the credential source and the transfer.
class CosUploader {
 public:
  using FetchCredential = std::function<base::Result<cloud::CosCredential>(const base::Ctx&)>;
  using Transfer = std::function<base::Result<std::string>(const base::Ctx&, const COSConfig&, const std::string& path,
                                                           const std::string& key, const UploadProgress&)>;

  // A null transfer uses UploadObject at `ep`.
  CosUploader(CosEndpoint ep, FetchCredential fetch, Transfer transfer = nullptr);

  // Under "vostrel-debug-log/<host>/<base name>"; the object URL.
  [[nodiscard]] base::Result<std::string> UploadDebugToCOS(const base::Ctx& ctx, const std::string& path,
                                                           const UploadProgress& progress) const;
  // At most 204800 bytes, under "vostrel-debug-log/share/<host>/<random>/<base name>".
  [[nodiscard]] base::Result<ShareUpload> UploadShareToCOS(const base::Ctx& ctx, const std::string& path,
                                                           const UploadProgress& progress) const;
  [[nodiscard]] const CosEndpoint& endpoint() const { return ep_; }

 private:
  [[nodiscard]] base::Result<COSConfig> credentials(const base::Ctx& ctx, const char* failLine) const;

  CosEndpoint ep_;
  FetchCredential fetch_;
  Transfer transfer_;
};

}  // namespace vostrel::ffi
