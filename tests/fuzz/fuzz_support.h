// What several fuzz targets share: a private temporary folder, input written
// to a file in it, the one offscreen Qt application and the one started core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vostrel::fuzz {

// A folder of this process's own under the system's temporary folder, made on
// first use; RemoveTempDir deletes it and everything in it.
const std::string& TempDir();
void RemoveTempDir();

// Writes the bytes to `name` in TempDir() and returns the file's path.
std::string WriteInput(std::string_view name, const uint8_t* data, size_t size);

// The input as text.
inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Starts the QApplication on the offscreen platform, once (fuzz_qt.cpp);
// CloseQtApp ends it, so that what it holds is freed before the leak check.
void EnsureQtApp();
void CloseQtApp();

// The exported core (fuzz_core.cpp), started on first use on a database in
// TempDir() with HOME there too, and never signed in. CallCore sends one
// envelope through RPCCall and returns the reply; a reply that is no JSON
// object, or that reports a fault inside (an internal error, a panic the
// dispatcher recovered), aborts the process: that is a finding.
std::string CallCore(std::string envelope);
void CloseCore();

}  // namespace vostrel::fuzz
