/*
 * Builds a self-signed CA in the constructor and signs server certificates with it in issue().
 * Both paths create a key, fill in a certificate, add extensions, sign, and write PEM files. The
 * CA's key, certificate and serial counter live in Impl for as long as the object does. The folder
 * must exist beforehand, since opening a file in it does not create it and a failed open aborts.
 */
#include "tests/fakes/test_pki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>

namespace vostrel::fakes {
namespace {

// Calls abort() rather than assert, so the check also holds in builds with NDEBUG.
void Check(bool ok) {
  if (!ok) std::abort();
}

EVP_PKEY* NewKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  Check(key != nullptr);
  return key;
}

// The context tells OpenSSL where derived values come from: "hash" uses the subject's public key,
// "keyid" the issuer's key identifier. The certificate must have its key set by then. For the CA,
// both are the same certificate.
void AddExt(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value.c_str());
  Check(ext != nullptr);
  Check(X509_add_ext(cert, ext, -1) == 1);
  X509_EXTENSION_free(ext);
}

X509* NewCert(const std::string& commonName, EVP_PKEY* key, long serial) {
  X509* cert = X509_new();
  Check(cert != nullptr);
  // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from an hour ago until a day from now, which tolerates a clock that runs slightly
  // behind.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
  return cert;
}

void WritePem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  Check(f != nullptr);
  if (cert) Check(PEM_write_X509(f, cert) == 1);
  if (key) Check(PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1);
  std::fclose(f);
}

}  // namespace

struct TestPki::Impl {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  long serial = 1;
};

TestPki::TestPki(std::filesystem::path dir) : dir_(std::move(dir)), impl_(new Impl) {
  impl_->key = NewKey();
  // The CA takes serial 1 and the first issued certificate 2, so serials stay unique under this
  // issuer.
  impl_->cert = NewCert("Vostrel Test CA", impl_->key, impl_->serial++);
  X509_set_issuer_name(impl_->cert, X509_get_subject_name(impl_->cert));
  AddExt(impl_->cert, impl_->cert, NID_basic_constraints, "critical,CA:TRUE");
  AddExt(impl_->cert, impl_->cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  // issue() needs this identifier: "keyid:always" copies it from the CA and fails when it is
  // absent.
  AddExt(impl_->cert, impl_->cert, NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers the names and extensions set above.
  Check(X509_sign(impl_->cert, impl_->key, EVP_sha256()) > 0);
  caFile_ = (dir_ / "ca.pem").string();
  WritePem(caFile_, impl_->cert, nullptr);
}

TestPki::~TestPki() {
  X509_free(impl_->cert);
  EVP_PKEY_free(impl_->key);
  delete impl_;
}

IssuedCert TestPki::issue(const std::string& name, const std::vector<std::string>& altNames) {
  EVP_PKEY* key = NewKey();
  X509* cert = NewCert(name, key, impl_->serial++);
  X509_set_issuer_name(cert, X509_get_subject_name(impl_->cert));
  AddExt(cert, impl_->cert, NID_basic_constraints, "critical,CA:FALSE");
  AddExt(cert, impl_->cert, NID_ext_key_usage, "serverAuth");
  AddExt(cert, impl_->cert, NID_authority_key_identifier, "keyid:always");
  std::string san;
  for (const auto& n : altNames) san += (san.empty() ? "" : ",") + n;
  if (!san.empty()) AddExt(cert, impl_->cert, NID_subject_alt_name, san);
  Check(X509_sign(cert, impl_->key, EVP_sha256()) > 0);
  // The name is also the file name, so issuing the same name twice overwrites the first pair.
  IssuedCert out{(dir_ / (name + ".pem")).string(), (dir_ / (name + ".key")).string()};
  WritePem(out.certFile, cert, nullptr);
  WritePem(out.keyFile, nullptr, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}

}  // namespace vostrel::fakes
