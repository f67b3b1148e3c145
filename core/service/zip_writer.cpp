/*
 * Builds the archive in one forward pass: content is deflated before its header is written, so
 * sizes and checksum are known and the sink never has to go back. WriteEntry packs the content
 * itself and then joins WritePacked, which also takes entries deflated elsewhere. Each entry sends
 * its bytes through a buffer to the sink and adds a record to the central directory, which Finish
 * writes at the end. Once compression or the sink fails, failed_ makes all later calls fail, since
 * the output would have a gap.
 */
#include "core/service/zip_writer.h"

#include <libdeflate.h>

namespace vostrel::service {

namespace {

// A threshold, not a maximum: emit appends a whole piece before it looks at the size, so a block
// can be much larger.
constexpr size_t kFlushAt = 1 << 20;
// Both limit and marker: a classic field holding this value sends the reader to the zip64 data. A
// size exactly equal to it therefore counts as too big already.
constexpr uint32_t kMax32 = 0xFFFFFFFFu;
constexpr uint16_t kMax16 = 0xFFFF;
// 1980-01-01 00:00, the earliest time the format can hold: no time is set.
constexpr uint16_t kDosDate = (1 << 5) | 1;
constexpr uint16_t kFlagUtf8 = 1 << 11;
constexpr uint16_t kDeflate = 8;
constexpr uint16_t kVersion = 20;
constexpr uint16_t kVersionZip64 = 45;
// The high byte names the host system; Unix makes readers take the file mode from the upper half
// of the external attributes.
constexpr uint16_t kMadeOnUnix = 3 << 8;
constexpr uint32_t kRegularRwRR = 0100644u << 16;

// Low byte first, as zip requires, whatever the host's own order: 0x0102 becomes 02 01.
void put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& s, uint32_t v) {
  put16(s, static_cast<uint16_t>(v & 0xFFFF));
  put16(s, static_cast<uint16_t>(v >> 16));
}
void put64(std::string& s, uint64_t v) {
  put32(s, static_cast<uint32_t>(v & kMax32));
  put32(s, static_cast<uint32_t>(v >> 32));
}
uint32_t clamp32(uint64_t v) {
  return v >= kMax32 ? kMax32 : static_cast<uint32_t>(v);
}

}  // namespace

// Entries are small (an export's records are about a kilobyte each), where
// zlib's per-stream set-up and tree building cost more than the matching;
// libdeflate compresses a whole buffer at a time without them. Its fastest
// level keeps the archive within a few percent of zlib's default.
constexpr int kDeflateLevel = 1;

struct ZipDeflater::State {
  // Allocated by the first PackInto, so a deflater that is never used holds no compressor.
  libdeflate_compressor* c = nullptr;
  std::string scratch;  // room for the worst case, reused
  ~State() {
    if (c) libdeflate_free_compressor(c);
  }
};

ZipDeflater::ZipDeflater() : state_(std::make_unique<State>()) {}
// Defined here because State is incomplete in the header and unique_ptr must see it whole to
// delete it. A moved-from deflater has no state left and must not pack again.
ZipDeflater::ZipDeflater(ZipDeflater&& o) noexcept = default;
ZipDeflater::~ZipDeflater() = default;

base::Status ZipDeflater::Pack(std::string_view data, PackedZipEntry& out) {
  State& d = *state_;
  // The scratch buffer keeps its worst-case room between calls; `out` receives just the bytes
  // really used. The entry's name is left to the caller.
  d.scratch.clear();
  if (auto s = PackInto(data, d.scratch, out.crc); !s) return s;
  out.deflated.assign(d.scratch);
  out.size = data.size();
  return {};
}

base::Status ZipDeflater::PackInto(std::string_view data, std::string& out, uint32_t& crc) {
  State& d = *state_;
  if (!d.c) {
    d.c = libdeflate_alloc_compressor(kDeflateLevel);
    if (!d.c) return base::Fail("deflate: cannot start compression");
  }
  // Raw deflate (no zlib header), as zip entries hold it; the bound holds
  // what does not shrink.
  const size_t at = out.size();
  const size_t bound = libdeflate_deflate_compress_bound(d.c, data.size());
  // Grown by the worst case, then cut to what was used: with 100 bytes present and n = 40, `out`
  // ends at 140 and the first 100 are untouched. On failure it returns to 100.
  out.resize(at + bound);
  const size_t n = libdeflate_deflate_compress(d.c, data.data(), data.size(), out.data() + at, bound);
  out.resize(at + n);
  // Even empty input deflates to a few bytes, so zero can only mean failure.
  if (n == 0) return base::Fail("deflate: compression failed");
  crc = libdeflate_crc32(0, data.data(), data.size());
  return {};
}

ZipWriter::ZipWriter(Sink sink) : sink_(std::move(sink)) {}

// Sends nothing: without Finish, buffered bytes are dropped and the archive has no directory.
ZipWriter::~ZipWriter() = default;

base::Status ZipWriter::flush() {
  if (out_.empty()) return {};
  auto st = sink_(out_);
  out_.clear();
  if (!st) failed_ = true;
  return st;
}

base::Status ZipWriter::emit(std::string_view bytes) {
  out_.append(bytes);
  if (out_.size() >= kFlushAt) return flush();
  return {};
}

base::Status ZipWriter::StartEntry(std::string_view name) {
  if (failed_) return base::Fail("zip writer failed earlier");
  if (name.empty() || name.size() > kMax16) return base::Fail(base::Error("zip entry name is empty or too long"));
  name_.assign(name);
  started_ = true;
  return {};
}

base::Status ZipWriter::WriteEntry(std::string_view data) {
  if (failed_) return base::Fail("zip writer failed earlier");
  if (!started_) return base::Fail("zip entry written before it was begun");
  // Must be cleared before WritePacked, which refuses to run while an entry is begun.
  started_ = false;
  packed_.name = std::move(name_);
  if (auto s = deflater_.Pack(data, packed_); !s) {
    failed_ = true;
    return s;
  }
  return WritePacked(packed_);
}

base::Status ZipWriter::WritePacked(const PackedZipEntry& entry) {
  return WritePacked(entry.name, entry.crc, entry.size, entry.deflated);
}

base::Status ZipWriter::WritePacked(std::string_view name, uint32_t crc, uint64_t size, std::string_view deflated) {
  if (failed_) return base::Fail("zip writer failed earlier");
  if (started_) return base::Fail("zip entry begun but never written");
  if (name.empty() || name.size() > kMax16) return base::Fail(base::Error("zip entry name is empty or too long"));
  const uint64_t csize = deflated.size();
  const uint64_t usize = size;
  // `big` affects both headers; `far` just the central record, as the local header holds no
  // offset.
  const bool big = usize >= kMax32 || csize >= kMax32;
  const bool far = offset_ >= kMax32;

  std::string head;
  head.reserve(30 + name.size() + 20);
  put32(head, 0x04034b50);
  put16(head, big ? kVersionZip64 : kVersion);
  put16(head, kFlagUtf8);
  put16(head, kDeflate);
  put16(head, 0);
  put16(head, kDosDate);
  put32(head, crc);
  // One oversized value marks both, because the local zip64 field has to carry the two sizes
  // together, original size first.
  put32(head, big ? kMax32 : static_cast<uint32_t>(csize));
  put32(head, big ? kMax32 : static_cast<uint32_t>(usize));
  put16(head, static_cast<uint16_t>(name.size()));
  put16(head, big ? 20 : 0);
  head += name;
  if (big) {
    put16(head, 0x0001);
    put16(head, 16);
    put64(head, usize);
    put64(head, csize);
  }

  std::string extra;
  if (big || far) {
    std::string fields;
    // Here, unlike in the local header, only values whose classic field is marked may appear, in
    // this order. An entry of 5 GB deflated to 1 GB near the archive's start gets a single 8-byte
    // value.
    if (usize >= kMax32) put64(fields, usize);
    if (csize >= kMax32) put64(fields, csize);
    if (far) put64(fields, offset_);
    put16(extra, 0x0001);
    put16(extra, static_cast<uint16_t>(fields.size()));
    extra += fields;
  }
  const uint16_t needed = (big || far) ? kVersionZip64 : kVersion;
  put32(central_, 0x02014b50);
  put16(central_, kMadeOnUnix | needed);
  put16(central_, needed);
  put16(central_, kFlagUtf8);
  put16(central_, kDeflate);
  put16(central_, 0);
  put16(central_, kDosDate);
  put32(central_, crc);
  put32(central_, clamp32(csize));
  put32(central_, clamp32(usize));
  put16(central_, static_cast<uint16_t>(name.size()));
  put16(central_, static_cast<uint16_t>(extra.size()));
  put16(central_, 0);  // comment
  put16(central_, 0);  // disk
  put16(central_, 0);  // internal attributes
  put32(central_, kRegularRwRR);
  put32(central_, clamp32(offset_));
  central_ += name;
  central_ += extra;

  if (auto s = emit(head); !s) return s;
  if (auto s = emit(deflated); !s) return s;
  // Includes bytes still in the buffer, so it is the position of the next local header. It moves
  // only after the central record has used the old value.
  offset_ += head.size() + csize;
  ++entries_;
  return {};
}

base::Status ZipWriter::Finish() {
  if (failed_) return base::Fail("zip writer failed earlier");
  if (started_) return base::Fail("zip entry begun but never written");
  const uint64_t cdOffset = offset_;
  const uint64_t cdSize = central_.size();
  if (auto s = emit(central_); !s) return s;
  // Frees the directory's memory, which clear() would keep.
  std::string().swap(central_);
  std::string tail;
  const bool zip64 = entries_ >= kMax16 || cdOffset >= kMax32 || cdSize >= kMax32;
  if (zip64) {
    const uint64_t recordAt = cdOffset + cdSize;
    put32(tail, 0x06064b50);
    // The record's length after this field: 2 + 2 + 4 + 4 + 4 × 8 = 44.
    put64(tail, 44);
    put16(tail, kMadeOnUnix | kVersionZip64);
    put16(tail, kVersionZip64);
    put32(tail, 0);
    put32(tail, 0);
    put64(tail, entries_);
    put64(tail, entries_);
    put64(tail, cdSize);
    put64(tail, cdOffset);
    put32(tail, 0x07064b50);
    put32(tail, 0);
    put64(tail, recordAt);
    put32(tail, 1);
  }
  put32(tail, 0x06054b50);
  put16(tail, 0);
  put16(tail, 0);
  put16(tail, entries_ >= kMax16 ? kMax16 : static_cast<uint16_t>(entries_));
  put16(tail, entries_ >= kMax16 ? kMax16 : static_cast<uint16_t>(entries_));
  put32(tail, clamp32(cdSize));
  put32(tail, clamp32(cdOffset));
  put16(tail, 0);
  if (auto s = emit(tail); !s) return s;
  return flush();
}

}  // namespace vostrel::service
