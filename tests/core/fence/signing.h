// A throw-away Ed25519 key pair that signs word lists the way the publisher does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel::testing {

class TestSigner {
 public:
  TestSigner();
  ~TestSigner();
  TestSigner(const TestSigner&) = delete;
  TestSigner& operator=(const TestSigner&) = delete;

  [[nodiscard]] const std::vector<uint8_t>& PublicKey() const { return pub_; }
  // The Base64 text of the detached signature over `data`.
  [[nodiscard]] std::string Sign(std::string_view data) const;

 private:
  void* key_ = nullptr;
  std::vector<uint8_t> pub_;
};

}  // namespace vostrel::testing
