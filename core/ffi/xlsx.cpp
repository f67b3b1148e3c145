/*
 * Turns an .xlsx file into rows of cell text in two stages. Workbook::Open unpacks the XML parts
 * into a map, finds the workbook part through the package relationships, then fills the sheet
 * names, their target parts and the shared strings. EachRow later parses one sheet's part on
 * demand and builds its rows, looking up shared strings by index; Rows collects what EachRow hands
 * out. Part names are lower-cased both when stored and when a relationship target is resolved, so
 * lookups ignore case. Close drops the parts and shared strings, after which reads fail.
 */
#include "core/ffi/xlsx.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <pugixml.hpp>

#include "core/base/archive_api.h"
#include "core/base/gofmt.h"
#include "core/base/utf8.h"

namespace vostrel::ffi::xlsx {
namespace {

// Column letters are base 26 with A as 1: XFD is (24 * 26 + 6) * 26 + 4 = 16384.
constexpr uint32_t kMaxColumns = 16384;  // XFD
constexpr uint32_t kMaxRows = 1048576;

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
  // above 0x7F become where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The one spelling of a part name used as a map key: no leading slashes, lower case.
// "/xl/Workbook.xml" becomes "xl/workbook.xml".
std::string partName(std::string_view name) {
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return lower(name);
}

// Expects a name already lower-cased by partName; other entries, such as images, are skipped and
// do not count towards the size caps.
bool keptPart(std::string_view name) {
  return name.ends_with(".xml") || name.ends_with(".rels");
}

struct ArchiveCloser {
  void operator()(archive* a) const { base::Archive()->read_free(a); }
};

// Reads the kept entries into memory, keyed by partName. Any read error or exceeded cap fails the
// whole package, so a caller never gets a partial map.
base::Result<std::map<std::string, std::string>> readPackage(const std::string& path, const OpenOptions& opts) {
  if (!base::Archive()) return base::Fail(base::Error("libarchive cannot be loaded"));
  std::unique_ptr<archive, ArchiveCloser> a(base::Archive()->read_new());
  if (!a) return base::Fail(base::Error("out of memory"));
  base::Archive()->read_support_format_zip(a.get());
  // Builds the message while the reader is still alive, since the error text belongs to it.
  auto fail = [&](std::string_view what) {
    const char* text = base::Archive()->error_string(a.get());
    return base::Fail(base::Errorf("%s: %s", what, text ? text : "unknown archive error"));
  };
  if (base::Archive()->read_open_filename(a.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK) return fail("open zip");

  std::map<std::string, std::string> parts;
  size_t total = 0;
  archive_entry* entry = nullptr;
  char buf[64 * 1024];
  for (;;) {
    const int rc = base::Archive()->read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    // A warning still leaves a usable entry, so only harder results end the read.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return fail("read zip");
    const char* raw = base::Archive()->entry_pathname_utf8(entry);
    if (!raw) raw = base::Archive()->entry_pathname(entry);
    const std::string name = partName(raw ? raw : "");
    if (base::Archive()->entry_filetype(entry) != AE_IFREG || !keptPart(name)) {
      (void)base::Archive()->read_data_skip(a.get());
      continue;
    }
    std::string data;
    for (;;) {
      const la_ssize_t n = base::Archive()->read_data(a.get(), buf, sizeof buf);
      if (n < 0) return fail("read zip entry");
      if (n == 0) break;
      const auto got = static_cast<size_t>(n);
      // Both caps are checked against the bytes actually unpacked, before they are appended, so
      // neither the sizes stated in the zip nor a high compression ratio can push the kept data
      // past them.
      if (data.size() + got > opts.maxEntryBytes)
        return base::Fail(base::Errorf("zip entry %s is larger than %d bytes", name, opts.maxEntryBytes));
      if (total + got > opts.maxTotalBytes)
        return base::Fail(base::Errorf("zip entries are larger than %d bytes together", opts.maxTotalBytes));
      data.append(buf, got);
      total += got;
    }
    // When two entries have the same lower-cased name, the later one replaces the earlier, though
    // both have counted towards the total.
    parts[name] = std::move(data);
  }
  return parts;
}

// Drops a namespace prefix, so "x:row" and "row" compare equal and "r:id" is found as "id". The
// view points into the given name and lives no longer than it.
std::string_view localName(const char* name) {
  std::string_view s(name);
  const size_t colon = s.find(':');
  return colon == std::string_view::npos ? s : s.substr(colon + 1);
}

// Returns a null node when nothing matches. pugixml lets a null node be iterated as empty, so
// calls can be nested without checking each level.
pugi::xml_node child(pugi::xml_node n, std::string_view name) {
  for (pugi::xml_node c : n.children())
    if (c.type() == pugi::node_element && localName(c.name()) == name) return c;
  return {};
}

std::vector<pugi::xml_node> children(pugi::xml_node n, std::string_view name) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c : n.children())
    if (c.type() == pugi::node_element && localName(c.name()) == name) out.push_back(c);
  return out;
}

pugi::xml_attribute attr(pugi::xml_node n, std::string_view name) {
  for (pugi::xml_attribute a : n.attributes())
    if (localName(a.name()) == name) return a;
  return {};
}

base::Status parseXml(pugi::xml_document& doc, const std::string& bytes, std::string_view name) {
  // Whitespace-only text is kept where it is an element's only content: a cell holding " " is a space.
  const auto res = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
  if (!res) return base::Fail(base::Errorf("malformed %s: %s at offset %d", name, res.description(), res.offset));
  return {};
}

// "_xHHHH_" at `i`: the UTF-16 unit it stands for.
bool escapeAt(std::string_view s, size_t i, uint32_t& unit) {
  // An escape takes exactly seven bytes: "_x000D_" gives unit 13. On failure `unit` may hold a
  // partial value, so use it only after true.
  if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return false;
  unit = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    const char c = s[k];
    unit <<= 4;
    if (c >= '0' && c <= '9')
      unit |= static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      unit |= static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      unit |= static_cast<uint32_t>(c - 'A' + 10);
    else
      return false;
  }
  return true;
}

// Spreadsheet texts spell characters XML cannot hold (a carriage return,
// control characters) as "_xHHHH_".
std::string unescape(std::string_view s) {
  if (s.find("_x") == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  // Goes through the input once and never rescans the output, so "_x005F_x000D_" yields the
  // literal text "_x000D_": the first escape gives the underscore and the rest no longer starts
  // with one.
  for (size_t i = 0; i < s.size();) {
    uint32_t unit = 0;
    if (!escapeAt(s, i, unit)) {
      out += s[i++];
      continue;
    }
    i += 7;
    // Characters above U+FFFF are spelled as two escapes, a high and a low surrogate.
    // "_xD83D__xDE00_" gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      uint32_t low = 0;
      if (escapeAt(s, i, low) && low >= 0xDC00 && low <= 0xDFFF) {
        i += 7;
        base::utf8::Append(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        continue;
      }
      // A surrogate without its partner has no UTF-8 form and becomes U+FFFD. `i` has not moved
      // past whatever follows, so that is read on its own in the next round.
      unit = 0xFFFD;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      unit = 0xFFFD;
    }
    base::utf8::Append(out, unit);
  }
  return out;
}

// A shared string item or an inline string: its plain text, or its
// rich-text runs joined; phonetic hints are not part of the text.
std::string itemText(pugi::xml_node item) {
  std::string out;
  for (pugi::xml_node c : item.children()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view n = localName(c.name());
    if (n == "t") {
      out += c.child_value();
    } else if (n == "r") {
      if (pugi::xml_node t = child(c, "t")) out += t.child_value();
    }
  }
  return unescape(out);
}

// The column of a reference such as "C7" (1 for A); 0 when it has none.
uint32_t columnOf(std::string_view ref) {
  uint32_t col = 0;
  size_t i = 0;
  for (; i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i])); ++i) {
    col = col * 26 + static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
    // Checked after every letter, so a long run of letters cannot overflow `col`.
    if (col > kMaxColumns) return 0;
  }
  // Letters alone or digits alone are no cell reference; both parts are needed.
  if (i == 0 || i == ref.size()) return 0;
  for (; i < ref.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(ref[i]))) return 0;
  return col;
}

// Reads an unsigned decimal. Nine digits at most keep the value within 32 bits. 0 stands for both
// "0" and unreadable text, so callers that accept zero must check the text itself.
uint32_t numberOf(std::string_view text) {
  if (text.empty() || text.size() > 9) return 0;
  uint32_t n = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  return n;
}

// Keeps the trailing slash so a name can be appended directly: "xl/workbook.xml" gives "xl/", and
// a part at the root gives an empty text.
std::string dirOf(std::string_view part) {
  const size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// A relationship target resolved against the folder of its source part.
std::string resolveTarget(std::string_view baseDir, std::string_view target) {
  // From "xl/worksheets/", the target "../sharedStrings.xml" resolves to "xl/sharedstrings.xml". A
  // target with a leading slash ignores the folder, and ".." at the root is dropped.
  std::string joined = target.starts_with("/") ? std::string(target) : std::string(baseDir) + std::string(target);
  std::vector<std::string> segs;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    const std::string seg = joined.substr(start, end - start);
    if (seg == "..") {
      if (!segs.empty()) segs.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segs.push_back(seg);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& s : segs) {
    if (!out.empty()) out += '/';
    out += s;
  }
  return partName(out);
}

// Relationship id → target part, for the part `source`.
std::map<std::string, std::string> relationships(const std::map<std::string, std::string>& parts,
                                                 const std::string& source) {
  std::map<std::string, std::string> out;
  const std::string dir = dirOf(source);
  // The relationships of "xl/workbook.xml" are in "xl/_rels/workbook.xml.rels".
  const std::string relsName = dir + "_rels/" + source.substr(dir.size()) + ".rels";
  auto it = parts.find(relsName);
  if (it == parts.end()) return out;
  pugi::xml_document doc;
  // A missing or malformed relationships part gives an empty map, not an error; the sheets then
  // have no target and fail only when they are read.
  if (!parseXml(doc, it->second, relsName)) return out;
  for (pugi::xml_node rel : children(child(doc, "Relationships"), "Relationship")) {
    if (std::string_view(attr(rel, "TargetMode").as_string()) == "External") continue;
    out[attr(rel, "Id").as_string()] = resolveTarget(dir, attr(rel, "Target").as_string());
  }
  return out;
}

// The workbook part named by the package relationships, else the usual place.
std::string workbookPart(const std::map<std::string, std::string>& parts) {
  auto it = parts.find("_rels/.rels");
  if (it != parts.end()) {
    pugi::xml_document doc;
    if (parseXml(doc, it->second, "_rels/.rels")) {
      for (pugi::xml_node rel : children(child(doc, "Relationships"), "Relationship")) {
        const std::string_view type = attr(rel, "Type").as_string();
        // Only the end of the type is compared, as the address before it differs between the
        // strict and transitional forms of the format.
        if (type.ends_with("/officeDocument")) {
          std::string target = resolveTarget("", attr(rel, "Target").as_string());
          if (parts.contains(target)) return target;
        }
      }
    }
  }
  return "xl/workbook.xml";
}

}  // namespace

base::Result<Workbook> Workbook::Open(const std::string& path, const OpenOptions& opts) {
  auto parts = readPackage(path, opts);
  if (!parts) return base::Fail(parts.error());
  Workbook wb;
  wb.parts_ = std::move(*parts);

  const std::string bookName = workbookPart(wb.parts_);
  const std::string* book = wb.part(bookName);
  if (!book) return base::Fail(base::Errorf("%s not found in the package", bookName));
  pugi::xml_document doc;
  if (auto s = parseXml(doc, *book, bookName); !s) return base::Fail(s.error());
  const auto rels = relationships(wb.parts_, bookName);
  for (pugi::xml_node sheet : children(child(child(doc, "workbook"), "sheets"), "sheet")) {
    wb.names_.emplace_back(attr(sheet, "name").as_string());
    auto target = rels.find(attr(sheet, "id").as_string());
    // Pushed even when the id is unknown, because names_ and targets_ must stay parallel.
    wb.targets_.push_back(target == rels.end() ? std::string() : target->second);
  }

  // The usual name is only a default; a relationship target with that ending replaces it. A
  // workbook with no such part is accepted, a malformed one is not.
  std::string sharedName = dirOf(bookName) + "sharedstrings.xml";
  for (const auto& [id, target] : rels)
    if (target.ends_with("sharedstrings.xml")) sharedName = target;
  if (const std::string* sst = wb.part(sharedName)) {
    pugi::xml_document sdoc;
    if (auto s = parseXml(sdoc, *sst, sharedName); !s) return base::Fail(s.error());
    // Cells refer to these by position, so an item with empty text still takes its place.
    for (pugi::xml_node si : children(child(sdoc, "sst"), "si")) wb.shared_.push_back(itemText(si));
  }
  return wb;
}

const std::string* Workbook::part(const std::string& name) const {
  auto it = parts_.find(name);
  return it == parts_.end() ? nullptr : &it->second;
}

base::Status Workbook::EachRow(std::string_view sheet, const std::function<bool(Row&)>& row) const {
  // Tested first because names_ survives Close, so the sheet would still be found below.
  if (closed_) return base::Fail(base::Error("workbook is closed"));
  auto at = std::find(names_.begin(), names_.end(), sheet);
  if (at == names_.end()) return base::Fail(base::Errorf("sheet %q not found", sheet));
  const std::string& target = targets_[static_cast<size_t>(at - names_.begin())];
  const std::string* bytes = target.empty() ? nullptr : part(target);
  if (!bytes) return base::Fail(base::Errorf("part of sheet %q not found", sheet));
  pugi::xml_document doc;
  if (auto s = parseXml(doc, *bytes, target); !s) return base::Fail(s.error());

  uint32_t lastRow = 0;
  uint32_t blankRows = 0;  // empty rows seen since the last row with content
  for (pugi::xml_node r : children(child(child(doc, "worksheet"), "sheetData"), "row")) {
    uint32_t num = numberOf(attr(r, "r").as_string());
    // A missing, unreadable, repeated or backward row number is taken as the next row. This also
    // keeps the subtraction below from wrapping.
    if (num <= lastRow) num = lastRow + 1;
    if (num > kMaxRows) break;
    // Gaps are only counted here. With content in rows 2 and 5, one empty row is owed before the
    // first and two before the second.
    blankRows += num - lastRow - 1;
    lastRow = num;

    Row cells;
    for (pugi::xml_node c : children(r, "c")) {
      uint32_t col = columnOf(attr(c, "r").as_string());
      // Same rule for columns: without a usable, advancing reference, the cell goes right after
      // the previous one.
      if (col <= cells.size()) col = static_cast<uint32_t>(cells.size()) + 1;
      if (col > kMaxColumns) break;
      const std::string_view type = attr(c, "t").as_string();
      std::string text;
      if (type == "inlineStr") {
        text = itemText(child(c, "is"));
      } else {
        const std::string_view v = child(c, "v").child_value();
        if (type == "s") {
          const uint32_t idx = numberOf(v);
          // numberOf gives 0 for bad text too, so index 0 counts only when written as "0". A bad
          // or out-of-range index leaves the cell empty.
          if (!v.empty() && (idx > 0 || v == "0") && idx < shared_.size()) text = shared_[idx];
        } else if (type == "b") {
          text = v == "1" ? "TRUE" : v == "0" ? "FALSE" : std::string(v);
        } else if (type == "str") {
          text = unescape(v);
        } else {
          text = std::string(v);
        }
      }
      // `col` is beyond the current size, so this only grows the row. After A1, a cell C1 resizes
      // to two, adding an empty B, and lands third.
      cells.resize(col - 1);
      cells.push_back(std::move(text));
    }
    while (!cells.empty() && cells.back().empty()) cells.pop_back();
    // A row whose cells are all empty counts as a blank one.
    if (cells.empty()) {
      ++blankRows;
      continue;
    }
    // Owed blank rows are handed out only once a row with content follows, which is how trailing
    // ones get left out. Each is a new Row because the callback may change or move it.
    for (; blankRows > 0; --blankRows) {
      Row blank;
      if (!row(blank)) return {};
    }
    // Stopping early at the callback's request is a success, not an error.
    if (!row(cells)) return {};
  }
  return {};
}

base::Result<std::vector<Row>> Workbook::Rows(std::string_view sheet) const {
  std::vector<Row> out;
  auto s = EachRow(sheet, [&](Row& r) {
    // Moving is fine here, as EachRow does not use a row again after the callback.
    out.push_back(std::move(r));
    return true;
  });
  if (!s) return base::Fail(s.error());
  return out;
}

// The sheet names stay, so SheetNames still answers after closing.
void Workbook::Close() {
  parts_.clear();
  shared_.clear();
  closed_ = true;
}

}  // namespace vostrel::ffi::xlsx
