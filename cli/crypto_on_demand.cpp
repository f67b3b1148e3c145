// The libcrypto entry points the tool reaches, bound to the shared library on
// the first call instead of at start-up. Linked in, libcrypto's tables took a
// fifth of what the loader fixes up at every start, yet only sealing secrets,
// signatures, export names and device ids call into it. A function the core
// calls that is missing here is taken from the shared library as usual (the
// link then names it again), so this list only decides what starts fast.
#include <dlfcn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

// Named, so that a unity batch of the tool's sources keeps these helpers apart.
namespace crypto_on_demand {
namespace {

constexpr const char* kLibrary = "libcrypto.so.3";

using InitFn = int (*)(uint64_t, const OPENSSL_INIT_SETTINGS*);

// Options asked for before the library is loaded: they are applied first
// thing once it is, before any other call can start OpenSSL.
std::mutex gInitMu;
uint64_t gPendingInit = 0;
InitFn gInit = nullptr;  // set once the library is loaded

void* library() {
  static void* const lib = [] {
    void* l = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!l) {
      // What the loader would have said had the library been linked.
      std::fprintf(stderr, "vostrelcli: error while loading shared libraries: %s\n", dlerror());
      std::_Exit(127);
    }
    auto init = reinterpret_cast<InitFn>(dlsym(l, "OPENSSL_init_crypto"));
    if (!init) {
      std::fprintf(stderr, "vostrelcli: symbol lookup error: %s: undefined symbol: OPENSSL_init_crypto\n", kLibrary);
      std::_Exit(127);
    }
    uint64_t pending = 0;
    {
      std::lock_guard lock(gInitMu);
      pending = gPendingInit;
      gInit = init;
    }
    // Outside the lock: the library's own calls of it come back through the
    // entry point below.
    if (pending != 0) (void)init(pending, nullptr);
    return l;
  }();
  return lib;
}

template <class F>
F bound(const char* name) {
  void* sym = dlsym(library(), name);
  if (!sym) {
    std::fprintf(stderr, "vostrelcli: symbol lookup error: %s: undefined symbol: %s\n", kLibrary, name);
    std::_Exit(127);
  }
  return reinterpret_cast<F>(sym);
}

}  // namespace
}  // namespace crypto_on_demand

// Each entry point binds once; the signatures are checked against the headers'.
#define VOSTREL_CRYPTO_BIND(name) static const auto fn = crypto_on_demand::bound<decltype(&::name)>(#name)

extern "C" {

// The core asks at load time for OpenSSL to keep its state to the end of the
// process; asked before anything needs the library, the options wait for its
// first use instead of loading it at every start.
int OPENSSL_init_crypto(uint64_t opts, const OPENSSL_INIT_SETTINGS* settings) {
  crypto_on_demand::InitFn init = nullptr;
  {
    std::lock_guard lock(crypto_on_demand::gInitMu);
    init = crypto_on_demand::gInit;
    if (!init && !settings) {
      crypto_on_demand::gPendingInit |= opts;
      return 1;
    }
  }
  if (!init) {
    (void)crypto_on_demand::library();
    std::lock_guard lock(crypto_on_demand::gInitMu);
    init = crypto_on_demand::gInit;
  }
  return init(opts, settings);
}

int RAND_bytes(unsigned char* buf, int num) {
  VOSTREL_CRYPTO_BIND(RAND_bytes);
  return fn(buf, num);
}

void OPENSSL_cleanse(void* ptr, size_t len) {
  VOSTREL_CRYPTO_BIND(OPENSSL_cleanse);
  fn(ptr, len);
}

int EVP_EncodeBlock(unsigned char* t, const unsigned char* f, int n) {
  VOSTREL_CRYPTO_BIND(EVP_EncodeBlock);
  return fn(t, f, n);
}

int EVP_DecodeBlock(unsigned char* t, const unsigned char* f, int n) {
  VOSTREL_CRYPTO_BIND(EVP_DecodeBlock);
  return fn(t, f, n);
}

const EVP_CIPHER* EVP_aes_256_gcm(void) {
  VOSTREL_CRYPTO_BIND(EVP_aes_256_gcm);
  return fn();
}

EVP_CIPHER_CTX* EVP_CIPHER_CTX_new(void) {
  VOSTREL_CRYPTO_BIND(EVP_CIPHER_CTX_new);
  return fn();
}

void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX* c) {
  VOSTREL_CRYPTO_BIND(EVP_CIPHER_CTX_free);
  fn(c);
}

int EVP_CIPHER_CTX_ctrl(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr) {
  VOSTREL_CRYPTO_BIND(EVP_CIPHER_CTX_ctrl);
  return fn(ctx, type, arg, ptr);
}

int EVP_EncryptInit_ex(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key,
                       const unsigned char* iv) {
  VOSTREL_CRYPTO_BIND(EVP_EncryptInit_ex);
  return fn(ctx, cipher, impl, key, iv);
}

int EVP_EncryptUpdate(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl) {
  VOSTREL_CRYPTO_BIND(EVP_EncryptUpdate);
  return fn(ctx, out, outl, in, inl);
}

int EVP_EncryptFinal_ex(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl) {
  VOSTREL_CRYPTO_BIND(EVP_EncryptFinal_ex);
  return fn(ctx, out, outl);
}

int EVP_DecryptInit_ex(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key,
                       const unsigned char* iv) {
  VOSTREL_CRYPTO_BIND(EVP_DecryptInit_ex);
  return fn(ctx, cipher, impl, key, iv);
}

int EVP_DecryptUpdate(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl) {
  VOSTREL_CRYPTO_BIND(EVP_DecryptUpdate);
  return fn(ctx, out, outl, in, inl);
}

int EVP_DecryptFinal_ex(EVP_CIPHER_CTX* ctx, unsigned char* outm, int* outl) {
  VOSTREL_CRYPTO_BIND(EVP_DecryptFinal_ex);
  return fn(ctx, outm, outl);
}

const EVP_MD* EVP_md5(void) {
  VOSTREL_CRYPTO_BIND(EVP_md5);
  return fn();
}

EVP_MD_CTX* EVP_MD_CTX_new(void) {
  VOSTREL_CRYPTO_BIND(EVP_MD_CTX_new);
  return fn();
}

void EVP_MD_CTX_free(EVP_MD_CTX* ctx) {
  VOSTREL_CRYPTO_BIND(EVP_MD_CTX_free);
  fn(ctx);
}

int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl) {
  VOSTREL_CRYPTO_BIND(EVP_DigestInit_ex);
  return fn(ctx, type, impl);
}

int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* d, size_t cnt) {
  VOSTREL_CRYPTO_BIND(EVP_DigestUpdate);
  return fn(ctx, d, cnt);
}

int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* s) {
  VOSTREL_CRYPTO_BIND(EVP_DigestFinal_ex);
  return fn(ctx, md, s);
}

EVP_PKEY* EVP_PKEY_new_raw_public_key(int type, ENGINE* e, const unsigned char* pub, size_t len) {
  VOSTREL_CRYPTO_BIND(EVP_PKEY_new_raw_public_key);
  return fn(type, e, pub, len);
}

void EVP_PKEY_free(EVP_PKEY* pkey) {
  VOSTREL_CRYPTO_BIND(EVP_PKEY_free);
  fn(pkey);
}

int EVP_DigestVerifyInit(EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const EVP_MD* type, ENGINE* e, EVP_PKEY* pkey) {
  VOSTREL_CRYPTO_BIND(EVP_DigestVerifyInit);
  return fn(ctx, pctx, type, e, pkey);
}

int EVP_DigestVerify(EVP_MD_CTX* ctx, const unsigned char* sigret, size_t siglen, const unsigned char* tbs,
                     size_t tbslen) {
  VOSTREL_CRYPTO_BIND(EVP_DigestVerify);
  return fn(ctx, sigret, siglen, tbs, tbslen);
}

}  // extern "C"

#undef VOSTREL_CRYPTO_BIND
