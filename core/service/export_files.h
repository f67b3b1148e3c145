// Writing export files into a folder that the caller names. The folder is
// outside input: it must be an absolute path to an existing directory, new
// files are created under a fresh private name that must not exist yet and
// moved over the final name, so an existing file or link there is replaced,
// never written through.
#pragma once

#include <string>
#include <string_view>

#include "core/base/error.h"

namespace vostrel::service::exportfs {

class TempFile;

class OutputDir {
 public:
  // ErrExportFolder for a relative path, a missing folder or a non-folder.
  [[nodiscard]] static base::Result<OutputDir> Open(std::string_view path);
  OutputDir(OutputDir&& o) noexcept;
  OutputDir& operator=(OutputDir&&) = delete;
  OutputDir(const OutputDir&) = delete;
  ~OutputDir();

  // A new file readable by its owner only, named after `stem` plus a random part.
  [[nodiscard]] base::Result<TempFile> CreateTemp(std::string_view stem) const;
  // Makes the file rw-r--r--, closes it and renames it to `name` in the folder.
  [[nodiscard]] base::Status Publish(TempFile& file, std::string_view name) const;
  [[nodiscard]] std::string PathOf(std::string_view name) const;

 private:
  OutputDir(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

// Removed on destruction unless published.
class TempFile {
 public:
  TempFile(TempFile&& o) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  ~TempFile();

  [[nodiscard]] base::Status Write(std::string_view bytes);
  [[nodiscard]] const std::string& name() const { return name_; }

 private:
  friend class OutputDir;
  TempFile(int dirFd, int fd, std::string name) : dirFd_(dirFd), fd_(fd), name_(std::move(name)) {}
  int dirFd_ = -1;
  int fd_ = -1;
  std::string name_;
  bool published_ = false;
};

}  // namespace vostrel::service::exportfs
