// Random ids from the operating system's cryptographic source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vostrel::base {

// The nano-id alphabet, in this order.
inline constexpr std::string_view kNanoAlphabet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz-";

// Fills `out` from the OS random source; false when the source failed.
[[nodiscard]] bool RandomBytes(std::span<uint8_t> out);

// `n` characters of the alphabet above; a failed draw at position i takes the
// character at i mod 64 and never stops the id. Never begins with '-'.
[[nodiscard]] std::string NanoId(size_t n = 21);

// The same from the OS source always, even under a scripted one: the logs' trace ids and the rows a
// background flusher writes, drawn on whichever thread at whatever moment, so they never move a
// scripted sequence of record ids.
[[nodiscard]] std::string TraceNanoId(size_t n = 21);

// Redraws a leading '-' so an id typed on a command line is never read as a
// flag; false when the random source failed.
[[nodiscard]] bool RedrawLeadingDash(std::string& id);

// A version-4 UUID, 36 lower-case characters with hyphens.
[[nodiscard]] std::string UuidV4();
// The same without hyphens: 32 lower-case hex characters.
[[nodiscard]] std::string UuidV4Hex();

// Lower-case hex of bytes.
[[nodiscard]] std::string HexEncode(std::span<const uint8_t> bytes);

}  // namespace vostrel::base
