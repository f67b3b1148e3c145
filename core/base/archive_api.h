// libarchive, opened on first use instead of linked: loading it with the
// libraries it needs cost every start of the tool, though only log rotation
// and the exports write archives.
#pragma once

#include <archive.h>
#include <archive_entry.h>

namespace vostrel::base {

#define VOSTREL_ARCHIVE_FUNCTIONS(X) \
  X(entry_copy_stat)                 \
  X(entry_filetype)                  \
  X(entry_free)                      \
  X(entry_new)                       \
  X(entry_pathname)                  \
  X(entry_pathname_utf8)             \
  X(entry_set_filetype)              \
  X(entry_set_mtime)                 \
  X(entry_set_pathname)              \
  X(entry_set_pathname_utf8)         \
  X(entry_set_perm)                  \
  X(entry_set_size)                  \
  X(error_string)                    \
  X(read_data)                       \
  X(read_data_skip)                  \
  X(read_free)                       \
  X(read_new)                        \
  X(read_next_header)                \
  X(read_open_filename)              \
  X(read_support_format_zip)         \
  X(write_add_filter_gzip)           \
  X(write_close)                     \
  X(write_data)                      \
  X(write_free)                      \
  X(write_header)                    \
  X(write_new)                       \
  X(write_open2)                     \
  X(write_open_fd)                   \
  X(write_set_bytes_in_last_block)   \
  X(write_set_format_pax_restricted) \
  X(write_set_format_zip)            \
  X(write_set_options)               \
  X(write_zip_set_compression_deflate)

struct ArchiveApi {
#define VOSTREL_ARCHIVE_MEMBER(name) decltype(&::archive_##name) name = nullptr;
  VOSTREL_ARCHIVE_FUNCTIONS(VOSTREL_ARCHIVE_MEMBER)
#undef VOSTREL_ARCHIVE_MEMBER
};

// The entry points, loaded once; null when the library cannot be opened or
// lacks one of them.
[[nodiscard]] const ArchiveApi* Archive();

}  // namespace vostrel::base
