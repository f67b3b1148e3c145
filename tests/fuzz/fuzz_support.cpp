/*
 * Keeps one temporary folder per process, made on first use, and writes fuzz input into it.
 */
#include "tests/fuzz/fuzz_support.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace vostrel::fuzz {

namespace fs = std::filesystem;

namespace {
std::string& tempDirPath() {
  static std::string path;
  return path;
}
}  // namespace

const std::string& TempDir() {
  std::string& path = tempDirPath();
  if (path.empty()) {
    // mkdtemp replaces the X characters in place, so tmpl then holds the real path.
    std::string tmpl = (fs::temp_directory_path() / "vostrel-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    path = tmpl;
  }
  return path;
}

void RemoveTempDir() {
  std::string& path = tempDirPath();
  if (path.empty()) return;
  // With an error code, a failed removal does not throw.
  std::error_code ec;
  fs::remove_all(path, ec);
  // An empty path makes the next TempDir() create a new folder.
  path.clear();
}

std::string WriteInput(std::string_view name, const uint8_t* data, size_t size) {
  const std::string path = (fs::path(TempDir()) / std::string(name)).string();
  // Truncates an earlier input of the same name.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

}  // namespace vostrel::fuzz
