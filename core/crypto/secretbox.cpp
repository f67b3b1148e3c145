/*
 * Seals and opens short values with AES-256-GCM, using a key that is read from its file, or made
 * there, on first need and then cached. Seal may create the key; Open only looks for one, since a
 * new key could not open a value sealed earlier. Both bind the value to its purpose through the
 * cipher's additional data, so they must build that data alike.
 */
#include "core/crypto/secretbox.h"

#include "core/crypto/encoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace vostrel::crypto {

namespace fs = std::filesystem;

namespace {

// OpenSSL frees its locks and tables in an exit handler of its own, while a background thread of
// the core may still be sealing a setting: the freed lock crashes that thread as the process ends.
// Asked for first, when the library is loaded and before anything else starts OpenSSL, it leaves
// them to the end of the process.
__attribute__((constructor)) void keepOpenSslUntilTheProcessEnds() {
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

base::Error Sys(std::string_view what, const std::string& path, int err) {
  return ErrNoKey(std::string(what) + " " + path + ": " + std::strerror(err));
}

// Closes the descriptor on every way out of its scope. Don't copy one: both copies would close the
// same number.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Works from the top down: the parent is made before the folder itself, and the comparison with
// the parent ends the recursion at the root. EEXIST counts as success because another process may
// make the folder between the check and mkdir. Folders that already exist keep their mode.
base::Status MakePrivateDirs(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  if (dir.has_parent_path() && dir.parent_path() != dir)
    if (auto s = MakePrivateDirs(dir.parent_path()); !s) return s;
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return base::Fail(Sys("mkdir", dir.string(), errno));
  return {};
}

// A read may return fewer bytes than asked for or be interrupted by a signal, hence the loop. The
// extra read must then meet the end of the file, so with n = 32 a file of 31 bytes fails and so
// does one of 33.
bool ReadExactly(int fd, uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, out + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  uint8_t extra;
  return ::read(fd, &extra, 1) == 0;
}

// `c` is null if the allocation failed; users test it before the first cipher call, and freeing
// null does nothing.
struct CipherCtx {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(c); }
};

// This text is authenticated but not stored with the value. Changing its form would leave every
// value sealed before the change unable to open.
std::string Aad(std::string_view purpose) {
  return "vostrel/" + std::string(purpose);
}

}  // namespace

std::string DefaultKeyPath() {
  fs::path base;
  // An unset, empty or relative XDG_CONFIG_HOME falls through to HOME.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = fs::path(home) / ".config";
  } else {
    return {};
  }
  return (base / "vostrel" / "keys" / "secrets.key").string();
}

SecretBox::SecretBox(std::string keyPath) : path_(std::move(keyPath)) {}

SecretBox::~SecretBox() {
  if (key_) OPENSSL_cleanse(key_->data(), key_->size());
}

// The lock is held through the file work too, so threads sharing this box cannot each make a key.
// Only success is cached; after a failure the next call tries the file again.
base::Result<SecretBox::Key> SecretBox::key(bool create) {
  std::lock_guard lock(mu_);
  if (key_) return *key_;
  if (path_.empty()) return base::Fail(ErrNoKey("no configuration folder for the secret key"));
  Key k{};
  {
    Fd f{::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (f.fd >= 0) {
      struct stat st {};
      if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || !ReadExactly(f.fd, k.data(), k.size()))
        return base::Fail(ErrNoKey("secret key file " + path_ + " is not a key"));
      key_ = k;
      return k;
    }
    // Only a missing file leads on to creation. Any other failure, such as a denied open or a
    // symbolic link refused by O_NOFOLLOW, is reported, so a key that may still exist is not
    // passed over for a new one.
    if (errno != ENOENT) return base::Fail(Sys("open", path_, errno));
  }
  if (!create) return base::Fail(ErrNoKey("no secret key at " + path_));

  const fs::path file(path_);
  if (auto s = MakePrivateDirs(file.parent_path()); !s) return base::Fail(s.error());
  if (RAND_bytes(k.data(), static_cast<int>(k.size())) != 1)
    return base::Fail(ErrNoKey("the random source gave no key"));
  // Written aside and linked into place: when the desktop application and
  // the command-line tool race, both end up with the one key that won.
  std::string tmp = (file.parent_path() / ".secrets.key.XXXXXX").string();
  // mkstemp writes the chosen name into `tmp`, which the later steps use. The file sits in the
  // key's own folder because a hard link cannot cross file systems.
  Fd t{::mkstemp(tmp.data())};
  if (t.fd < 0) return base::Fail(Sys("create", tmp, errno));
  // Runs on success as well: once linked, the key lives on under its final name and only the
  // temporary name goes.
  struct Unlink {
    const std::string& p;
    ~Unlink() { ::unlink(p.c_str()); }
  } unlink{tmp};
  // Flushed before the link, so the final name is not given to a file whose bytes are still
  // waiting to be written.
  if (::fchmod(t.fd, 0600) != 0 || ::write(t.fd, k.data(), k.size()) != static_cast<ssize_t>(k.size()) ||
      ::fsync(t.fd) != 0)
    return base::Fail(Sys("write", tmp, errno));
  // link refuses to replace an existing name, where rename would overwrite it. On EEXIST this
  // process drops its own bytes and reads the winner's key; otherwise values sealed here could not
  // be opened with the key on disk.
  if (::link(tmp.c_str(), path_.c_str()) != 0) {
    if (errno != EEXIST) return base::Fail(Sys("link", path_, errno));
    OPENSSL_cleanse(k.data(), k.size());
    Fd f{::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (f.fd < 0 || !ReadExactly(f.fd, k.data(), k.size()))
      return base::Fail(ErrNoKey("secret key file " + path_ + " is not a key"));
  }
  key_ = k;
  return k;
}

base::Result<std::string> SecretBox::Seal(std::string_view purpose, std::string_view plaintext) {
  auto k = key(true);
  if (!k) return base::Fail(k.error());
  // Room for nonce, ciphertext and tag; GCM ciphertext is as long as the plaintext. Five
  // characters take 12 + 5 + 16 = 33 bytes, or 44 in Base64 after the prefix.
  std::vector<uint8_t> out(kNonceBytes + plaintext.size() + kTagBytes);
  // GCM must not see the same nonce twice under one key, so each call draws a new one. Sealing the
  // same text again therefore gives a different result.
  if (RAND_bytes(out.data(), kNonceBytes) != 1) return base::Fail(base::Error("seal: the random source failed"));
  CipherCtx c;
  const std::string aad = Aad(purpose);
  int len = 0;
  bool ok =
      c.c && EVP_EncryptInit_ex(c.c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.c, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
      EVP_EncryptInit_ex(c.c, nullptr, nullptr, k->data(), out.data()) == 1 &&
      EVP_EncryptUpdate(c.c, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                        static_cast<int>(aad.size())) == 1 &&
      EVP_EncryptUpdate(c.c, out.data() + kNonceBytes, &len, reinterpret_cast<const unsigned char*>(plaintext.data()),
                        static_cast<int>(plaintext.size())) == 1;
  int tail = 0;
  // The tag exists only after the final step, so it is fetched last.
  ok = ok && EVP_EncryptFinal_ex(c.c, out.data() + kNonceBytes + len, &tail) == 1 &&
       EVP_CIPHER_CTX_ctrl(c.c, EVP_CTRL_GCM_GET_TAG, kTagBytes, out.data() + kNonceBytes + plaintext.size()) == 1;
  if (!ok) return base::Fail(base::Error("seal: the cipher failed"));
  return std::string(kSealedPrefix) + Base64Encode(out);
}

base::Result<Opened> SecretBox::Open(std::string_view purpose, std::string_view stored) {
  if (!IsSealed(stored)) return Opened{std::string(stored), true};
  auto raw = Base64Decode(stored.substr(kSealedPrefix.size()));
  // An empty plaintext seals to exactly 28 bytes, so that length is accepted and gives n = 0.
  if (!raw || raw->size() < kNonceBytes + kTagBytes) return base::Fail(ErrUnsealFailed("sealed value is malformed"));
  auto k = key(false);
  if (!k) return base::Fail(k.error());
  const size_t n = raw->size() - kNonceBytes - kTagBytes;
  std::string plain(n, '\0');
  CipherCtx c;
  const std::string aad = Aad(purpose);
  int len = 0, tail = 0;
  const bool ok = c.c && EVP_DecryptInit_ex(c.c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_ctrl(c.c, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
                  EVP_DecryptInit_ex(c.c, nullptr, nullptr, k->data(), raw->data()) == 1 &&
                  EVP_DecryptUpdate(c.c, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                                    static_cast<int>(aad.size())) == 1 &&
                  EVP_DecryptUpdate(c.c, reinterpret_cast<unsigned char*>(plain.data()), &len,
                                    raw->data() + kNonceBytes, static_cast<int>(n)) == 1 &&
                  EVP_CIPHER_CTX_ctrl(c.c, EVP_CTRL_GCM_SET_TAG, kTagBytes, raw->data() + kNonceBytes + n) == 1 &&
                  EVP_DecryptFinal_ex(c.c, reinterpret_cast<unsigned char*>(plain.data()) + len, &tail) == 1;
  // Decryption fills `plain` before the final step has checked the tag, so on failure the
  // unverified bytes are wiped and not returned. A wrong key, another purpose and altered data all
  // end in the same error.
  if (!ok) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return base::Fail(ErrUnsealFailed());
  }
  return Opened{std::move(plain), false};
}

}  // namespace vostrel::crypto
