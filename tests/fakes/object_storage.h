// A fake of the object storage on loopback over TLS: PUT of one object per
// request, checked the way the provider checks it (the signature recomputed
// here with the expected secret, the session token header), answered 403 on
// a mismatch. Objects are recorded by key; a request can be made to stall or
// fail.
//
//   fakes::TestPki pki(dir);
//   auto cert = pki.issue("cos", {"IP:127.0.0.1"});
//   fakes::FakeObjectStorage cos(cert, {"AKIDfakesecretid", "fake-tmp-secret-key", "fake-sts-session-token"});
//   ASSERT_TRUE(cos.start());
//   endpoint.baseOverride = cos.base(); endpoint.caFile = pki.caFile();
//   ... cos.objects()[0].key, .bytes ...
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/fakes/loopback.h"
#include "tests/fakes/test_pki.h"

namespace vostrel::fakes {

struct StsCredential {
  std::string secretId;
  std::string secretKey;
  std::string sessionToken;
};

struct StoredObject {
  std::string key;    // without the leading "/"
  std::string bytes;
  std::string host;   // the Host header
};

class FakeObjectStorage {
 public:
  FakeObjectStorage(const IssuedCert& cert, StsCredential expected);
  ~FakeObjectStorage();

  [[nodiscard]] bool start();
  void stop();
  // "https://127.0.0.1:<port>"
  [[nodiscard]] std::string base() const { return srv_->url(); }

  // The next requests wait this long before answering (cut short by stop()).
  void stallFor(std::chrono::milliseconds d);
  // The next request is answered with this status.
  void failNext(int status);

  [[nodiscard]] std::vector<StoredObject> objects() const;
  // Requests refused for a bad signature or token.
  [[nodiscard]] int rejected() const;
  [[nodiscard]] int requests() const;

 private:
  std::unique_ptr<LoopbackServer> srv_;
  StsCredential expected_;
  mutable std::mutex mu_;
  std::vector<StoredObject> objects_;
  std::chrono::milliseconds stall_{0};
  int failStatus_ = 0;
  int rejected_ = 0;
  int requests_ = 0;
};

// The provider's signature of a request, computed independently of the client.
[[nodiscard]] std::string CosSignature(const std::string& secretKey, const std::string& keyTime,
                                       const std::string& method, const std::string& path,
                                       const std::vector<std::pair<std::string, std::string>>& signedHeaders);

}  // namespace vostrel::fakes
