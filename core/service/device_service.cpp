/*
 * Settles which id this installation uses and lists the account's devices with it. Ensure treats
 * device.json as the authority: a usable id there wins, otherwise one is hashed from the raw id or
 * drawn at random, written to the file and then copied into the device_id setting. List reads that
 * setting, not the file, and hands it with the session token to the injected fetch function. Until
 * Ensure has filled the setting, the fetch gets an empty id.
 */
#include "core/service/device_service.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/base/gofmt.h"
#include "core/base/jsonread.h"
#include "core/cloud/errors.h"
#include "core/repository/errors.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace {

// Fixed for every build, so ids derived from one raw id agree across them.
constexpr std::string_view kDeviceSalt = "7f3c9a2e51d84b06a1e2c3d4f5061728";
// The settings key that Ensure writes and List reads; the key of the same spelling inside
// device.json is a separate literal.
constexpr std::string_view kSettingDeviceID = "device_id";

std::string Hex(const unsigned char* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 0xF]);
  }
  return out;
}

base::Result<std::string> RandomDeviceID() {
  // 32 bytes become 64 characters in Hex, the length IsValidDeviceID demands when the file is read
  // back.
  unsigned char buf[32];
  if (RAND_bytes(buf, sizeof buf) != 1) return base::Fail("random source failed");
  return Hex(buf, sizeof buf);
}

// A missing file, broken JSON and an id of the wrong form all give nullopt, upon which Ensure
// makes a new id and replaces the file.
std::optional<EnsuredDevice> ReadDeviceFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  auto j = base::ReadJsonOrDiscarded<model::Json>(ss.str());
  if (!j.is_object()) return std::nullopt;
  auto id = j.find("device_id");
  if (id == j.end() || !id->is_string() || !IsValidDeviceID(id->get<std::string>())) return std::nullopt;
  auto fb = j.find("fallback");
  // A missing or non-boolean fallback counts as false and does not spoil the id.
  return EnsuredDevice{id->get<std::string>(), fb != j.end() && fb->is_boolean() && fb->get<bool>()};
}

base::Error Errno(const char* op, const std::string& path) {
  return base::Error(base::Sprintf("%s %s: %s", op, path, std::string(std::strerror(errno))));
}

// A private temporary file next to the target, renamed into place: a reader
// never sees half a file and a planted link is never followed.
base::Status WriteDeviceFile(const std::string& path, const std::string& bytes) {
  std::string tmp;
  int fd = -1;
  // O_EXCL refuses a name that exists, so a leftover under the same pid only moves the loop on to
  // the next number. Any other error ends it at once.
  for (int i = 0; i < 100 && fd < 0; ++i) {
    tmp = base::Sprintf("%s.tmp-%d-%d", path, static_cast<int64_t>(::getpid()), static_cast<int64_t>(i));
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return base::Fail(Errno("open", tmp));
  auto fail = [&](const char* op) {
    // Taken before close and unlink, which may overwrite errno.
    base::Error e = Errno(op, tmp);
    ::close(fd);
    ::unlink(tmp.c_str());
    return base::Fail(e);
  };
  // The umask can take bits away from the mode given to open; this sets exactly 0600.
  if (::fchmod(fd, 0600) != 0) return fail("chmod");
  // write may accept only a part: of 90 bytes with 60 taken, off becomes 60 and the next pass
  // sends the last 30.
  for (size_t off = 0; off < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    off += static_cast<size_t>(n);
  }
  // The bytes reach the disk before the name changes, so a crash after the rename does not leave
  // device.json without its content.
  if (::fsync(fd) != 0) return fail("sync");
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    base::Error e = Errno("rename", tmp);
    ::unlink(tmp.c_str());
    return base::Fail(e);
  }
  return {};
}

}  // namespace

// Accepts just the form Hex gives for 32 bytes. Upper-case digits are refused too, so a file
// edited to hold them counts as having no id.
bool IsValidDeviceID(std::string_view id) {
  if (id.size() != 64) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string HashDeviceID(std::string_view rawID) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  EVP_DigestInit_ex(c, EVP_sha256(), nullptr);
  EVP_DigestUpdate(c, rawID.data(), rawID.size());
  EVP_DigestUpdate(c, kDeviceSalt.data(), kDeviceSalt.size());
  EVP_DigestFinal_ex(c, md, &n);
  EVP_MD_CTX_free(c);
  return Hex(md, n);
}

base::Result<EnsuredDevice> DeviceService::Ensure(const base::Ctx& ctx, std::string_view folder,
                                                  std::string_view rawID) {
  if (folder.empty()) return base::Fail("device: support_dir 为空");
  auto log = tclog::WithContext(ctx);
  const std::string path = (std::filesystem::path(folder) / "device.json").string();
  // Runs for a stored id as well as a new one, so a lost or differing setting is brought back to
  // the file's id on each successful call.
  auto mirror = [&](const std::string& id) -> base::Status {
    if (auto s = settings_->SetValue(ctx, kSettingDeviceID, id); !s) {
      log.Error("device: mirror to settings failed", "deviceId", id, "error", s.error().message());
      return s;
    }
    return {};
  };
  if (auto stored = ReadDeviceFile(path)) {
    // A random id is kept even when a raw id turns up later; deriving one now would change the id
    // of an existing installation.
    if (stored->Fallback && !rawID.empty())
      log.Info("device: keeping fallback id (raw_id now available)", "deviceId", stored->DeviceID);
    if (auto s = mirror(stored->DeviceID); !s) return base::Fail(s.error());
    return *stored;
  }
  EnsuredDevice d;
  if (rawID.empty()) {
    auto r = RandomDeviceID();
    if (!r) {
      log.Error("device: random device_id failed", "error", r.error().message());
      return base::Fail(base::Errorf("device: random device_id: %w", r.error()));
    }
    d = {*r, true};
  } else {
    d = {HashDeviceID(rawID), false};
  }
  model::OJson j = model::OJson::object();
  j["device_id"] = d.DeviceID;
  j["fallback"] = d.Fallback;
  // The file comes before the setting: if the mirror fails, the next call finds the id in the file
  // and only has to repeat the mirror.
  if (auto s = WriteDeviceFile(path, j.dump()); !s) {
    log.Error("device: write device.json failed", "path", path, "error", s.error().message());
    return base::Fail(s.error());
  }
  if (auto s = mirror(d.DeviceID); !s) return base::Fail(s.error());
  log.Info("device: ensured", "fallback", d.Fallback, "deviceIdLen", static_cast<int64_t>(d.DeviceID.size()));
  return d;
}

base::Result<cloud::DeviceList> DeviceListService::List(const base::Ctx& ctx) {
  auto log = tclog::WithContext(ctx);
  auto s = account_->CurrentSession(ctx);
  if (!s) {
    log.Error("device list: read session failed", "error", s.error().message());
    return base::Fail(s.error());
  }
  // The read itself succeeded but holds no session, which is reported as unauthorized, not as a
  // read error.
  if (!*s) return base::Fail(ErrDeviceListUnauthorized().withCode("UNAUTHORIZED"));
  std::string deviceID;
  // A missing row is no failure: deviceID stays empty and the fetch still runs.
  if (auto row = settings_->GetByKey(ctx, kSettingDeviceID); row) {
    deviceID = row->Value;
  } else if (!row.error().is(repository::ErrNotFound)) {
    log.Error("device list: read device_id failed", "error", row.error().message());
    return base::Fail(base::Errorf("settings[%s]: %w", std::string(kSettingDeviceID), row.error()));
  }
  auto list = fetch_(ctx, (*s)->Token, deviceID);
  if (!list) {
    log.Error("device list: fetch failed", "error", list.error().message());
    // A token the server refuses ends in the same error and code as no session at all, so callers
    // need one branch for both.
    if (list.error().is(cloud::ErrUnauthorized)) return base::Fail(ErrDeviceListUnauthorized().withCode("UNAUTHORIZED"));
    return base::Fail(list.error());
  }
  return list;
}

}  // namespace vostrel::service
