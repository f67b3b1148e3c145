// A small reader of .xlsx workbooks: the zip's parts are read into memory
// (each under a size cap, so a compressed bomb cannot exhaust memory), the
// sheet list comes from the workbook part in its own order, and a sheet's
// rows come back as lists of cell texts with the gaps between cell
// references filled by empty texts so columns line up.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace vostrel::ffi::xlsx {

struct OpenOptions {
  size_t maxEntryBytes = 64u << 20;   // one uncompressed part
  size_t maxTotalBytes = 256u << 20;  // all parts kept together
};

using Row = std::vector<std::string>;

class Workbook {
 public:
  // Reads the package and its sheet list; fails when the file is not a zip,
  // a part is over its cap, or the workbook part is missing or malformed.
  [[nodiscard]] static base::Result<Workbook> Open(const std::string& path, const OpenOptions& opts = {});

  // Sheet names in workbook order.
  [[nodiscard]] const std::vector<std::string>& SheetNames() const { return names_; }

  // Calls `row` for each row of the sheet in order until it returns false.
  // Rows missing between two rows come as empty rows; trailing empty cells
  // and trailing empty rows are left out. Cell texts: shared and inline
  // strings (rich-text runs joined), formula string results, "TRUE"/"FALSE"
  // for booleans, numbers and dates as stored.
  [[nodiscard]] base::Status EachRow(std::string_view sheet, const std::function<bool(Row&)>& row) const;
  // All rows of the sheet.
  [[nodiscard]] base::Result<std::vector<Row>> Rows(std::string_view sheet) const;

  // Drops the package from memory; later reads fail.
  void Close();

 private:
  Workbook() = default;
  [[nodiscard]] const std::string* part(const std::string& name) const;

  std::map<std::string, std::string> parts_;  // lower-cased part name → bytes
  std::vector<std::string> names_;
  std::vector<std::string> targets_;  // sheet part names, parallel to names_
  std::vector<std::string> shared_;   // the shared strings
  bool closed_ = false;
};

}  // namespace vostrel::ffi::xlsx
