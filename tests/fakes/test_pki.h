// A certificate authority made by the test, and server certificates it signs,
// written as PEM files into a folder of the caller's. Nothing is trusted
// beyond the test that made it.
//
//   fakes::TestPki pki(dir);                          // writes <dir>/ca.pem
//   auto cert = pki.issue("srv", {"IP:127.0.0.1"});   // <dir>/srv.pem, <dir>/srv.key
//   fakes::LoopbackServer srv(cert.certFile, cert.keyFile);
//   request.caFile = pki.caFile();
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vostrel::fakes {

struct IssuedCert {
  std::string certFile;
  std::string keyFile;
};

class TestPki {
 public:
  explicit TestPki(std::filesystem::path dir);
  ~TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  [[nodiscard]] const std::string& caFile() const { return caFile_; }
  // A server certificate for the subject alternative names given
  // ("IP:127.0.0.1", "DNS:cloud.invalid"). Aborts on an OpenSSL failure.
  [[nodiscard]] IssuedCert issue(const std::string& name, const std::vector<std::string>& altNames);

 private:
  std::filesystem::path dir_;
  std::string caFile_;
  struct Impl;
  Impl* impl_;
};

}  // namespace vostrel::fakes
