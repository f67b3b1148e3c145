// Workbooks attached to the assistant: the zip and its parts read, every
// sheet's rows, and the CSV the assistant is given.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/base/gojson.h"
#include "core/ffi/file_module.h"
#include "core/ffi/xlsx.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_target.h"

VOSTREL_FUZZ_TARGET(xlsx) {
  namespace xlsx = vostrel::ffi::xlsx;
  const std::string path = vostrel::fuzz::WriteInput("input.xlsx", data, size);
  // Caps small enough that a fuzzed size field cannot make each run slow.
  auto book = xlsx::Workbook::Open(path, {.maxEntryBytes = 1u << 20, .maxTotalBytes = 4u << 20});
  if (book) {
    for (const auto& sheet : book->SheetNames()) (void)book->Rows(sheet);
  }
  // The text goes to the assistant as it is: it must be UTF-8, whatever bytes the cells held.
  if (auto csv = vostrel::ffi::ConvertXlsxToCsv(vostrel::base::Ctx::Background(), path);
      csv && vostrel::base::ValidUtf8(*csv) != *csv) {
    std::fprintf(stderr, "fuzz xlsx: the CSV of a workbook is not UTF-8\n");
    std::abort();
  }
  return 0;
}
