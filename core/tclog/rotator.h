// The byte writer behind a mounted file sink: appends to the active log file,
// rotates it by size into a backup named with the UTC time of the rotation
// (vostrel-2026-03-05T06-07-09.042.log), archives the backup (gz, zip or tgz)
// and keeps only the newest backups. Used by one thread only; no lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/tclog/sink.h"

namespace vostrel::tclog {

// Suffixes are tried in this order when names are read.
inline constexpr CompressFormat allFormats[] = {CompressFormat::Gz, CompressFormat::Zip, CompressFormat::Tgz};

// One archive format: writes `target` from the file at `source`.
class compressor {
 public:
  virtual ~compressor() = default;
  virtual base::Status compress(const std::string& source, const std::string& target) const = 0;
};
[[nodiscard]] std::unique_ptr<compressor> compressorFor(CompressFormat f);

struct backupEntry {
  std::string path;
  std::chrono::system_clock::time_point ts;
  bool compressed = false;
};

// Reads a backup's name: stem, "-", the UTC time YYYY-MM-DDThh-mm-ss.mmm,
// the extension, and optionally an archive suffix. None when it is not one.
struct parsedBackupName {
  std::chrono::system_clock::time_point ts;
  bool compressed = false;
};
[[nodiscard]] std::optional<parsedBackupName> parseBackupName(std::string_view name, std::string_view stem,
                                                              std::string_view ext);

// "vostrel.log" splits into "vostrel" and ".log"; a name without a dot has no extension.
void splitStemExt(std::string_view filename, std::string& stem, std::string& ext);

class rotator final : public ByteWriter {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  // Bytes collected before they are handed to the file in one write.
  static constexpr size_t kBufferBytes = 64 * 1024;

  // Creates the folder (0700, parents included) and prunes leftovers of
  // earlier runs; the active file opens at the first write.
  [[nodiscard]] static base::Result<std::unique_ptr<rotator>> newRotator(const std::string& dir,
                                                                         const std::string& filename, int sizeMiB,
                                                                         int backups, CompressFormat format,
                                                                         Clock now = {}, Reporter* reporter = nullptr);
  ~rotator() override;
  rotator(const rotator&) = delete;
  rotator& operator=(const rotator&) = delete;

  base::Result<size_t> Write(std::string_view bytes) override;
  base::Status Sync() override;
  // Closes and forgets the active file.
  base::Status Close();

  // The next backup path: strictly later than every name handed out before,
  // skipping names (and their archives) that already exist.
  [[nodiscard]] std::string backupPath();
  // Archives uncompressed backups, then keeps the newest `maxFiles`.
  void prune();
  [[nodiscard]] std::vector<backupEntry> scanBackups();
  [[nodiscard]] int64_t size() const { return size_; }
  [[nodiscard]] const std::string& activePath() const { return activePath_; }

 private:
  rotator() = default;
  base::Status openActive();
  base::Status rotate();
  base::Status archive(const std::string& backup);
  base::Status flushBuffer();
  // Flushes and takes the file's real size as the count: the file may have
  // been cut behind the writer's back (the logs cleared).
  void settleSize();
  [[nodiscard]] bool nameTaken(const std::string& name) const;
  void report(std::string_view text) const;

  std::string dir_;
  std::string filename_;
  std::string stem_;
  std::string ext_;
  std::string activePath_;
  int64_t maxSize_ = 0;
  int maxFiles_ = 0;
  CompressFormat format_ = CompressFormat::Gz;
  std::unique_ptr<compressor> comp_;
  Clock now_;
  Reporter* reporter_ = nullptr;
  int fd_ = -1;
  int64_t size_ = 0;
  std::string buf_;
  std::chrono::system_clock::time_point lastBackup_{};
};

}  // namespace vostrel::tclog
