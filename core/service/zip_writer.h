// A zip archive written entry by entry through a sink: every entry deflated
// in memory with one compressor that is reset between entries, its sizes and
// checksum in the local header (no data descriptors), no modification time,
// mode rw-r--r--, and the zip64 records once the entries or offsets outgrow
// the classic fields. The sink sees the archive's bytes in order, in blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace vostrel::service {

// An entry's content deflated ahead of its place in an archive.
struct PackedZipEntry {
  std::string name;
  uint32_t crc = 0;
  uint64_t size = 0;     // before compression
  std::string deflated;  // raw deflate
};

// One compressor, reset between entries; each thread that packs needs its own.
class ZipDeflater {
 public:
  ZipDeflater();
  ZipDeflater(ZipDeflater&& o) noexcept;
  ZipDeflater& operator=(ZipDeflater&&) = delete;
  ZipDeflater(const ZipDeflater&) = delete;
  ~ZipDeflater();
  [[nodiscard]] base::Status Pack(std::string_view data, PackedZipEntry& out);
  // Appends the raw deflate of `data` to `out`; `crc` is the checksum of `data`.
  [[nodiscard]] base::Status PackInto(std::string_view data, std::string& out, uint32_t& crc);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class ZipWriter {
 public:
  using Sink = std::function<base::Status(std::string_view)>;

  explicit ZipWriter(Sink sink);
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  ~ZipWriter();

  // Begins the next entry; a name longer than a zip header can hold fails.
  [[nodiscard]] base::Status StartEntry(std::string_view name);
  // The whole content of the entry begun last.
  [[nodiscard]] base::Status WriteEntry(std::string_view data);
  // An entry packed elsewhere, its name checked as StartEntry checks it.
  [[nodiscard]] base::Status WritePacked(const PackedZipEntry& entry);
  // The same from its parts: `deflated` is the raw deflate of `size` bytes.
  [[nodiscard]] base::Status WritePacked(std::string_view name, uint32_t crc, uint64_t size, std::string_view deflated);
  // The central directory and its end records; nothing may follow.
  [[nodiscard]] base::Status Finish();

 private:
  base::Status emit(std::string_view bytes);
  base::Status flush();

  Sink sink_;
  ZipDeflater deflater_;
  PackedZipEntry packed_;
  std::string out_;      // bytes not yet handed to the sink
  std::string central_;  // the central directory, built as entries go
  std::string name_;     // of the entry begun last
  bool started_ = false;
  bool failed_ = false;
  uint64_t offset_ = 0;  // archive bytes so far
  uint64_t entries_ = 0;
};

}  // namespace vostrel::service
