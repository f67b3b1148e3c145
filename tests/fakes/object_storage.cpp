/*
 * Answers PUT requests over TLS by recomputing the signature from the fields of the Authorization
 * header and comparing it, along with the key id and the session token, to the expected
 * credential. A handler on the server's side takes the scripted stall and failure, waits, checks
 * the request, and then either refuses it or records the object. The test thread sets and reads
 * the same state through the other methods, so mu_ guards all of it except the credential, which
 * stays fixed after construction.
 */
#include "tests/fakes/object_storage.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

namespace vostrel::fakes {

namespace {

std::string toHex(const unsigned char* p, unsigned n) {
  std::ostringstream out;
  for (unsigned i = 0; i < n; ++i) {
    static const char* d = "0123456789abcdef";
    out << d[p[i] >> 4] << d[p[i] & 0xf];
  }
  return out.str();
}

// Returns hex text, not the raw digest. CosSignature relies on this: its outer call is keyed with
// the 40 hex characters of the inner one.
std::string hmac(const std::string& key, const std::string& msg) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(msg.data()),
       msg.size(), md, &n);
  return toHex(md, n);
}

std::string sha1(const std::string& msg) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(msg.data(), msg.size(), md, &n, EVP_sha1(), nullptr);
  return toHex(md, n);
}

// Percent-encodes every byte outside the unreserved set, with uppercase hex: "a/b" becomes
// "a%2Fb". The loop variable is unsigned so that bytes from 0x80 up are valid for isalnum and
// print as two digits.
std::string encode(const std::string& v) {
  std::string out;
  char buf[4];
  for (unsigned char c : v) {
    if (std::isalnum(c) || std::string_view("-_.~").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Splits each part at its first '=', so a value may itself contain '='. Parts without one are
// dropped, and a repeated name keeps its last value.
std::map<std::string, std::string> authFields(const std::string& auth) {
  std::map<std::string, std::string> out;
  std::stringstream in(auth);
  for (std::string part; std::getline(in, part, '&');) {
    const auto eq = part.find('=');
    if (eq != std::string::npos) out[part.substr(0, eq)] = part.substr(eq + 1);
  }
  return out;
}

}  // namespace

std::string CosSignature(const std::string& secretKey, const std::string& keyTime, const std::string& method,
                         const std::string& path, const std::vector<std::pair<std::string, std::string>>& signedHeaders) {
  std::vector<std::pair<std::string, std::string>> h;
  for (const auto& [k, v] : signedHeaders) h.emplace_back(lower(k), encode(v));
  // Sorted after lowering the names, so the order in which the caller lists the headers does not
  // change the signature.
  std::sort(h.begin(), h.end());
  std::string headers;
  for (const auto& [k, v] : h) headers += (headers.empty() ? "" : "&") + k + "=" + v;
  // For a PUT of /a with host h this is "put\n/a\n\nhost=h\n". The empty third line has to stay,
  // since the hash covers each newline.
  const std::string format = lower(method) + "\n" + path + "\n" + "" + "\n" + headers + "\n";
  const std::string toSign = "sha1\n" + keyTime + "\n" + sha1(format) + "\n";
  return hmac(hmac(secretKey, keyTime), toSign);
}

FakeObjectStorage::FakeObjectStorage(const IssuedCert& cert, StsCredential expected)
    : srv_(std::make_unique<LoopbackServer>(cert.certFile, cert.keyFile)), expected_(std::move(expected)) {
  srv_->http().Put(R"(/.*)", [this](const httplib::Request& q, httplib::Response& r) {
    std::chrono::milliseconds stall{0};
    int fail = 0;
    {
      std::lock_guard lk(mu_);
      ++requests_;
      stall = stall_;
      fail = failStatus_;
      // Cleared as it is taken, so one request uses it up, even if that request is then refused
      // with 403. The stall stays set for later requests.
      failStatus_ = 0;
    }
    // Waits without holding mu_; otherwise objects() and the other accessors would block for the
    // whole stall.
    if (stall.count() > 0) srv_->pause(stall);
    const auto f = authFields(q.get_header_value("Authorization"));
    auto field = [&](const char* k) {
      auto it = f.find(k);
      return it == f.end() ? std::string() : it->second;
    };
    std::vector<std::pair<std::string, std::string>> signedHeaders;
    std::stringstream list(field("q-header-list"));
    for (std::string name; std::getline(list, name, ';');)
      signedHeaders.emplace_back(name, q.get_header_value(name.c_str()));
    // A missing field reads as an empty string, and an empty header list is refused outright.
    const bool ok = field("q-sign-algorithm") == "sha1" && field("q-ak") == expected_.secretId &&
                    !field("q-header-list").empty() &&
                    field("q-signature") ==
                        CosSignature(expected_.secretKey, field("q-key-time"), q.method, q.path, signedHeaders) &&
                    q.get_header_value("x-cos-security-token") == expected_.sessionToken;
    std::lock_guard lk(mu_);
    if (!ok) {
      ++rejected_;
      r.status = 403;
      r.set_content("<Error><Code>SignatureDoesNotMatch</Code></Error>", "application/xml");
      return;
    }
    if (fail != 0) {
      r.status = fail;
      r.set_content("<Error><Code>InternalError</Code></Error>", "application/xml");
      return;
    }
    // The route pattern guarantees a leading "/", so substr(1) cannot throw; a PUT to "/" is
    // stored under an empty key.
    objects_.push_back({q.path.substr(1), q.body, q.get_header_value("Host")});
    r.status = 200;
    r.set_header("ETag", "\"fake\"");
  });
}

// The handler uses mu_ and objects_, which are destroyed before srv_ because they are declared
// after it. The server thread must therefore be joined here, before any member goes.
FakeObjectStorage::~FakeObjectStorage() { stop(); }

bool FakeObjectStorage::start() { return srv_->start(); }
void FakeObjectStorage::stop() { srv_->stop(); }

void FakeObjectStorage::stallFor(std::chrono::milliseconds d) {
  std::lock_guard lk(mu_);
  stall_ = d;
}

void FakeObjectStorage::failNext(int status) {
  std::lock_guard lk(mu_);
  failStatus_ = status;
}

std::vector<StoredObject> FakeObjectStorage::objects() const {
  std::lock_guard lk(mu_);
  return objects_;
}

int FakeObjectStorage::rejected() const {
  std::lock_guard lk(mu_);
  return rejected_;
}

int FakeObjectStorage::requests() const {
  std::lock_guard lk(mu_);
  return requests_;
}

}  // namespace vostrel::fakes
