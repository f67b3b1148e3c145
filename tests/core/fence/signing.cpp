/*
 * Creates an Ed25519 key pair with OpenSSL and signs data with it, returning the signature as
 * Base64. The constructor generates the key that Sign uses, and the destructor frees it.
 */
#include "tests/core/fence/signing.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "core/crypto/encoding.h"

namespace vostrel::testing {

TestSigner::TestSigner() {
  // Null makes EVP_PKEY_keygen allocate a new key, which this object then owns.
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  if (!pctx || EVP_PKEY_keygen_init(pctx) != 1 || EVP_PKEY_keygen(pctx, &key) != 1)
    throw std::runtime_error("ed25519 keygen failed");
  EVP_PKEY_CTX_free(pctx);
  key_ = key;
  size_t len = 32;
  pub_.resize(len);
  EVP_PKEY_get_raw_public_key(key, pub_.data(), &len);
}

TestSigner::~TestSigner() {
  EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
}

std::string TestSigner::Sign(std::string_view data) const {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  std::vector<uint8_t> sig(64);
  size_t len = sig.size();
  // No digest is named because Ed25519 hashes the message itself; it also takes the whole message
  // in one call.
  EVP_DigestSignInit(md, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_));
  EVP_DigestSign(md, sig.data(), &len, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  EVP_MD_CTX_free(md);
  return crypto::Base64Encode(sig);
}

}  // namespace vostrel::testing
