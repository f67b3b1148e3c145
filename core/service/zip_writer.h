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
  // The central directory and its end records; nothing may follow.
  [[nodiscard]] base::Status Finish();

 private:
  struct Deflater;
  base::Status emit(std::string_view bytes);
  base::Status flush();

  Sink sink_;
  std::unique_ptr<Deflater> deflater_;
  std::string out_;      // bytes not yet handed to the sink
  std::string central_;  // the central directory, built as entries go
  std::string name_;     // of the entry begun last
  bool started_ = false;
  bool failed_ = false;
  uint64_t offset_ = 0;  // archive bytes so far
  uint64_t entries_ = 0;
};

}  // namespace vostrel::service
