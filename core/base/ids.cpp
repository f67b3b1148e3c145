/*
 * Draws random bytes and shapes them into nano-ids, UUIDs and hex. RandomBytes asks the scripted
 * source when one is installed and otherwise getrandom; NanoId, RedrawLeadingDash and the UUIDs go
 * through it, while TraceNanoId goes to getrandom directly. A failed draw ends differently by id:
 * nano-ids fall back to fixed characters, UuidV4Hex throws.
 */
#include "core/base/ids.h"

#include "core/base/clock.h"

#include <sys/random.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace vostrel::base {
namespace {

std::mutex& sourceMutex() {
  static std::mutex m;
  return m;
}

std::function<void(std::span<uint8_t>)>& scriptedSource() {
  static std::function<void(std::span<uint8_t>)> fill;
  return fill;
}

}  // namespace

// An empty function brings the OS source back. fill runs with the mutex held, so it must not call
// RandomBytes or this function.
void InstallScriptedRandomSource(std::function<void(std::span<uint8_t>)> fill) {
  std::lock_guard lk(sourceMutex());
  scriptedSource() = std::move(fill);
}

namespace {

bool osBytes(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from done.
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string nanoIdFrom(size_t n, bool (*fill)(std::span<uint8_t>)) {
  std::string id(n, '0');
  uint8_t buf[64];
  for (size_t base = 0; base < n; base += sizeof buf) {
    const size_t m = std::min(sizeof buf, n - base);
    const bool block = fill(std::span<uint8_t>(buf, m));
    for (size_t k = 0; k < m; ++k) {
      const size_t i = base + k;
      uint8_t b = buf[k];
      // A failed draw takes the character at i mod 64; the next one draws anew.
      if (!block && !fill(std::span<uint8_t>(&b, 1))) {
        id[i] = kNanoAlphabet[i % 64];
        continue;
      }
      // 256 is a multiple of 64, so the mask favours no character; 63, 127, 191 and 255 all give
      // '-'.
      id[i] = kNanoAlphabet[b & 63];
    }
  }
  while (!id.empty() && id[0] == '-') {
    uint8_t b = 0;
    if (!fill(std::span<uint8_t>(&b, 1))) {
      id[0] = kNanoAlphabet[0];
      break;
    }
    id[0] = kNanoAlphabet[b & 63];
  }
  return id;
}

}  // namespace

bool RandomBytes(std::span<uint8_t> out) {
  {
    // Draws are taken in turn, so a scripted sequence is handed out whole.
    std::lock_guard lk(sourceMutex());
    if (scriptedSource()) {
      scriptedSource()(out);
      return true;
    }
  }
  return osBytes(out);
}

std::string NanoId(size_t n) {
  return nanoIdFrom(n, &RandomBytes);
}

std::string TraceNanoId(size_t n) {
  return nanoIdFrom(n, &osBytes);
}

// When this returns false the id still begins with its dash.
bool RedrawLeadingDash(std::string& id) {
  while (!id.empty() && id[0] == '-') {
    uint8_t b = 0;
    if (!RandomBytes(std::span<uint8_t>(&b, 1))) return false;
    id[0] = kNanoAlphabet[b & 63];
  }
  return true;
}

std::string HexEncode(std::span<const uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::string UuidV4Hex() {
  uint8_t b[16];
  if (!RandomBytes(b)) throw std::runtime_error("uuid: random source failed");
  // Version and variant bits: 0xab becomes 0x4b, so hex digit 12 is 4; digit 16 is 8, 9, a or b.
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  return HexEncode(b);
}

std::string UuidV4() {
  std::string h = UuidV4Hex();
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

}  // namespace vostrel::base
