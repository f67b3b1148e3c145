// The File module through envelopes: reading picked files, workbooks made
// with libxlsxwriter turned into CSV, the Inbox root and the log folder.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "core/base/ids.h"
#include "core/ffi/breadcrumb.h"
#include "core/ffi/core.h"
#include "core/ffi/file_module.h"
#include "core/ffi/rpc.h"
#include "core/ffi/task_group.h"
#include "core/ffi/xlsx.h"

namespace vostrel::ffi {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

base::Status noEvents(const base::Ctx&, std::string_view, std::string_view) {
  return {};
}

class FileModuleTest : public ::testing::Test {
 protected:
  FileModuleTest()
      : dir_(fs::temp_directory_path() / ("vostrel-filemod-" + base::UuidV4Hex())),
        dispatcher_(registry_, tasks_, noEvents),
        savedLogFolder_(LogFolder()) {
    fs::create_directories(dir_);
    registry_.Register(ctx_, NewFileModule(nullptr));
  }
  ~FileModuleTest() override {
    SetLogFolder(savedLogFolder_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  json call(const std::string& method, const json& params = json::object()) {
    const json env = {{"module", "File"}, {"method", method}, {"params", params}};
    last_ = dispatcher_.RPCCall(ctx_, env.dump());
    return json::parse(last_);
  }
  std::string error(const std::string& method, const json& params) {
    const json r = call(method, params);
    EXPECT_FALSE(r.contains("data")) << last_;
    return r.value("error", "");
  }
  json data(const std::string& method, const json& params = json::object()) {
    const json r = call(method, params);
    EXPECT_TRUE(r.contains("data") && !r.contains("error")) << method << " " << params.dump() << " -> " << last_;
    return r.value("data", json());
  }

  std::string file(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  // A workbook written by libxlsxwriter; `constantMemory` makes it store its texts inline.
  std::string workbook(const std::string& name, const std::function<void(lxw_workbook*)>& fill,
                       bool constantMemory = false) {
    const std::string p = (dir_ / name).string();
    lxw_workbook_options opts{};
    opts.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* wb = workbook_new_opt(p.c_str(), &opts);
    EXPECT_NE(wb, nullptr);
    fill(wb);
    EXPECT_EQ(workbook_close(wb), LXW_NO_ERROR);
    return p;
  }
  std::string oneColumn(const std::string& name, const std::vector<std::string>& cells) {
    return workbook(name, [&](lxw_workbook* wb) {
      lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
      for (size_t i = 0; i < cells.size(); ++i)
        worksheet_write_string(ws, static_cast<lxw_row_t>(i), 0, cells[i].c_str(), nullptr);
    });
  }
  // A zip package with the given parts, for workbooks no writer would make.
  std::string package(const std::string& name, const std::vector<std::pair<std::string, std::string>>& parts) {
    const std::string p = (dir_ / name).string();
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    EXPECT_EQ(archive_write_open_filename(a, p.c_str()), ARCHIVE_OK);
    for (const auto& [part, bytes] : parts) {
      archive_entry* e = archive_entry_new();
      archive_entry_set_pathname(e, part.c_str());
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_perm(e, 0644);
      archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
      EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK);
      EXPECT_EQ(archive_write_data(a, bytes.data(), bytes.size()), static_cast<la_ssize_t>(bytes.size()));
      archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return p;
  }
  std::string csvOf(const std::string& path) { return data("ConvertXlsxToCsv", {{"path", path}}).value("csv", "?"); }

  base::Ctx ctx_;
  fs::path dir_;
  Registry registry_;
  TaskGroup tasks_;
  Dispatcher dispatcher_;
  std::string savedLogFolder_;
  std::string last_;
};

TEST_F(FileModuleTest, ReadsTextFilesByExtension) {
  struct Case {
    std::string name, bytes, mime, error;
  };
  const Case cases[] = {
      {"notes.MD", "# 标题\n", "text/markdown", ""},
      {"data.json", "{\"a\":1}", "application/json", ""},
      {"plain.txt", "hello", "text/plain", ""},
      {"run.log", "line\n", "text/plain", ""},
      {"table.csv", "a,b\n", "text/csv", ""},
      {"README", "no extension", "", "unsupported file type: "},
      {"report.docx", "PK", "", "unsupported file type: .docx"},
      {"archive.tar.GZ", "x", "", "unsupported file type: .gz"},
      {"bad.txt",
       std::string("abc\xff\xfe"
                   "defgh",
                   10),
       "", "file is not valid UTF-8 text"},
      {"surrogate.txt", "a\xed\xa0\x80z", "", "file is not valid UTF-8 text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file(c.name, c.bytes);
    if (!c.error.empty()) {
      EXPECT_EQ(error("ReadFileContent", {{"path", path}}), c.error);
      continue;
    }
    const json d = data("ReadFileContent", {{"path", path}});
    EXPECT_EQ(d.value("file_name", ""), c.name);
    EXPECT_EQ(d.value("file_path", ""), path);
    EXPECT_EQ(d.value("file_content", ""), c.bytes);
    EXPECT_EQ(d.value("mime_type", ""), c.mime);
  }
}

TEST_F(FileModuleTest, RefusesEmptyAndMissingPaths) {
  EXPECT_EQ(error("ReadFileContent", {{"path", ""}}), "file path is empty");
  EXPECT_EQ(error("ConvertXlsxToCsv", json::object()), "file path is empty");
  const std::string missing = (dir_ / "gone.txt").string();
  EXPECT_EQ(error("ReadFileContent", {{"path", missing}}), "file not found: " + missing);
}

TEST_F(FileModuleTest, CutsLongTextAtAWholeCharacter) {
  struct Case {
    std::string name, bytes;
    size_t kept;
  };
  std::string split(511999, 'a');  // the first "中" spans bytes 511,999 to 512,001
  while (split.size() < 600000) split += "中";
  const Case cases[] = {
      {"ascii.txt", std::string(600000, 'a'), 512000},
      {"split.txt", split, 511999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = data("ReadFileContent", {{"path", file(c.name, c.bytes)}}).value("file_content", "");
    EXPECT_EQ(got.size(), c.kept);
    EXPECT_EQ(got, c.bytes.substr(0, c.kept));
  }
}

TEST_F(FileModuleTest, OneSheetIsPlainCsv) {
  const std::string path = workbook("one.xlsx", [](lxw_workbook* wb) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, "唯一");
    worksheet_write_string(ws, 0, 0, "名称", nullptr);
    worksheet_write_string(ws, 0, 1, "数量", nullptr);
    worksheet_write_string(ws, 1, 0, "苹果", nullptr);
    worksheet_write_number(ws, 1, 1, 3, nullptr);
  });
  EXPECT_EQ(csvOf(path), "名称,数量\n苹果,3\n");
  const json d = data("ReadFileContent", {{"path", path}});
  EXPECT_EQ(d.value("mime_type", ""), "text/csv");
  EXPECT_EQ(d.value("file_content", ""), "名称,数量\n苹果,3\n");
}

TEST_F(FileModuleTest, SeveralSheetsAreNamedAndSeparatedInWorkbookOrder) {
  const std::string path = workbook("two.xlsx", [](lxw_workbook* wb) {
    lxw_worksheet* a = workbook_add_worksheet(wb, "A");
    lxw_worksheet* b = workbook_add_worksheet(wb, "B");
    worksheet_write_string(b, 0, 0, "b1", nullptr);
    worksheet_write_string(a, 0, 0, "a1", nullptr);
    worksheet_write_string(a, 1, 0, "a2", nullptr);
  });
  EXPECT_EQ(csvOf(path), "Sheet: A\na1\na2\n\n---\nSheet: B\nb1\n");
}

TEST_F(FileModuleTest, WorkbookWithoutRowsFails) {
  const std::string path = workbook("empty.xlsx", [](lxw_workbook* wb) {
    workbook_add_worksheet(wb, "A");
    workbook_add_worksheet(wb, "B");
  });
  EXPECT_EQ(error("ConvertXlsxToCsv", {{"path", path}}), "xlsx file contains no readable data");
  EXPECT_EQ(error("ReadFileContent", {{"path", path}}), "xlsx file contains no readable data");
}

TEST_F(FileModuleTest, CorruptWorkbookCannotBeParsed) {
  const std::string path = file("broken.xlsx", "this is not a zip file at all");
  for (const char* method : {"ConvertXlsxToCsv", "ReadFileContent"}) {
    SCOPED_TRACE(method);
    const std::string e = error(method, {{"path", path}});
    EXPECT_TRUE(e.starts_with("cannot parse xlsx file: ")) << e;
    EXPECT_GT(e.size(), std::string("cannot parse xlsx file: ").size()) << e;
  }
}

TEST_F(FileModuleTest, QuotesFieldsThatNeedIt) {
  struct Case {
    std::string cell, field;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"l1\rl2", "\"l1\rl2\""},
      {"l1\nl2", "\"l1\nl2\""},
      {" lead", "\" lead\""},
      {"\tlead", "\"\tlead\""},
      {"inner space", "inner space"},
      {"trail ", "trail "},
  };
  std::vector<std::string> cells;
  std::string want;
  for (const Case& c : cases) {
    cells.push_back(c.cell);
    want += c.field + "\n";
  }
  EXPECT_EQ(csvOf(oneColumn("quote.xlsx", cells)), want);
}

// Gaps between cells and rows, numbers, booleans, formula results and rich
// text, stored with shared strings and with inline strings.
TEST_F(FileModuleTest, CellKindsAndGapsLineUp) {
  for (bool inlineStrings : {false, true}) {
    SCOPED_TRACE(inlineStrings ? "inline strings" : "shared strings");
    const std::string path = workbook(
        inlineStrings ? "inline.xlsx" : "shared.xlsx",
        [](lxw_workbook* wb) {
          lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
          lxw_format* bold = workbook_add_format(wb);
          format_set_bold(bold);
          worksheet_write_string(ws, 0, 0, "a", nullptr);
          worksheet_write_string(ws, 0, 2, "c", nullptr);
          worksheet_write_number(ws, 2, 0, 1.5, nullptr);
          worksheet_write_boolean(ws, 2, 1, 1, nullptr);
          worksheet_write_formula_str(ws, 2, 2, "=\"f\"&\"x\"", nullptr, "fx");
          lxw_rich_string_tuple first = {.format = bold, .string = const_cast<char*>("粗")};
          lxw_rich_string_tuple second = {.format = nullptr, .string = const_cast<char*>("体 字")};
          lxw_rich_string_tuple* runs[] = {&first, &second, nullptr};
          worksheet_write_rich_string(ws, 2, 3, runs, nullptr);
          worksheet_write_boolean(ws, 3, 1, 0, nullptr);
        },
        inlineStrings);
    EXPECT_EQ(csvOf(path), "a,,c\n\n1.5,TRUE,fx,粗体 字\n,FALSE\n");
  }
}

// Prefixed element names, cells and rows without references, and a sheet
// whose part is malformed: it is skipped, and the next sheet keeps its separator.
TEST_F(FileModuleTest, UnreadableSheetIsSkippedInAHandMadePackage) {
  const std::string ns = R"( xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
                         R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
  const std::string path = package(
      "hand.xlsx",
      {{"xl/workbook.xml", "<x:workbook" + ns +
                               "><x:sheets><x:sheet name=\"Broken\" sheetId=\"1\" r:id=\"rId1\"/>"
                               "<x:sheet name=\"Good\" sheetId=\"2\" r:id=\"rId2\"/></x:sheets></x:workbook>"},
       {"xl/_rels/workbook.xml.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\" Type=\"t/worksheet\"/>"
        "<Relationship Id=\"rId2\" Target=\"/xl/worksheets/sheet2.xml\" Type=\"t/worksheet\"/>"
        "<Relationship Id=\"rId3\" Target=\"sharedStrings.xml\" Type=\"t/sharedStrings\"/></Relationships>"},
       {"xl/sharedStrings.xml", "<x:sst" + ns +
                                    "><x:si><x:t>共享</x:t><x:rPh><x:t>きょう</x:t></x:rPh></x:si>"
                                    "<x:si><x:t xml:space=\"preserve\"> </x:t></x:si></x:sst>"},
       {"xl/worksheets/sheet1.xml", "<x:worksheet" + ns + "><x:sheetData><x:row><x:c>"},
       {"xl/worksheets/sheet2.xml",
        "<x:worksheet" + ns +
            "><x:sheetData><x:row><x:c t=\"s\"><x:v>0</x:v></x:c><x:c t=\"e\"><x:v>#DIV/0!</x:v></x:c>"
            "<x:c t=\"s\"><x:v>1</x:v></x:c></x:row><x:row><x:c t=\"inlineStr\"><x:is><x:t>a_x005F_x000D_b</x:t>"
            "</x:is></x:c><x:c "
            "t=\"s\"><x:v>9</x:v></x:c><x:c><x:v>2</x:v></x:c></x:row></x:sheetData></x:worksheet>"}});
  EXPECT_EQ(csvOf(path), "\n---\nSheet: Good\n共享,#DIV/0!,\" \"\na_x000D_b,,2\n");
}

TEST_F(FileModuleTest, WorkbookWithBytesThatAreNotUtf8IsRefusedLikeATextFile) {
  const std::string bad[] = {std::string("abc\xff\xfe" "def"), "a\xed\xa0\x80z", "cut \xe4\xb8", "\xc0\xafover"};
  for (const bool inlineStrings : {false, true}) {
    for (const std::string& cell : bad) {
      SCOPED_TRACE(cell + (inlineStrings ? " inline" : " shared"));
      const std::string path = workbook(
          "bad.xlsx",
          [&](lxw_workbook* wb) {
            lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
            worksheet_write_string(ws, 0, 0, "fine", nullptr);
            worksheet_write_string(ws, 1, 0, cell.c_str(), nullptr);
          },
          inlineStrings);
      EXPECT_EQ(error("ConvertXlsxToCsv", {{"path", path}}), "file is not valid UTF-8 text");
      EXPECT_EQ(error("ReadFileContent", {{"path", path}}), "file is not valid UTF-8 text");
    }
  }
}

TEST_F(FileModuleTest, LongCsvIsCutToWholeCharacters) {
  // 26 bytes a record: the limit falls 2 bytes into a "中".
  const std::string cell = "中文中文中文中文x";
  const std::string path = workbook("long.xlsx", [&](lxw_workbook* wb) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    for (lxw_row_t r = 0; r < 25000; ++r) worksheet_write_string(ws, r, 0, cell.c_str(), nullptr);
  });
  std::string full;
  for (int i = 0; i < 25000; ++i) full += cell + "\n";
  const std::string got = csvOf(path);
  EXPECT_EQ(got.size(), 511998u);
  EXPECT_EQ(got, full.substr(0, got.size()));
}

TEST(XlsxReaderTest, ListsSheetsInWorkbookOrderAndCapsEntrySize) {
  const fs::path dir = fs::temp_directory_path() / ("vostrel-xlsx-" + base::UuidV4Hex());
  fs::create_directories(dir);
  const std::string path = (dir / "order.xlsx").string();
  lxw_workbook* wb = workbook_new(path.c_str());
  worksheet_write_string(workbook_add_worksheet(wb, "Zeta"), 0, 0, "z", nullptr);
  worksheet_write_string(workbook_add_worksheet(wb, "Alpha"), 1, 1, "a", nullptr);
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);

  auto book = xlsx::Workbook::Open(path);
  ASSERT_TRUE(book) << book.error().message();
  EXPECT_EQ(book->SheetNames(), (std::vector<std::string>{"Zeta", "Alpha"}));
  auto rows = book->Rows("Alpha");
  ASSERT_TRUE(rows) << rows.error().message();
  EXPECT_EQ(*rows, (std::vector<xlsx::Row>{{}, {"", "a"}}));
  EXPECT_FALSE(book->Rows("Missing"));
  book->Close();
  EXPECT_FALSE(book->Rows("Zeta"));

  auto capped = xlsx::Workbook::Open(path, {.maxEntryBytes = 256});
  ASSERT_FALSE(capped);
  EXPECT_NE(capped.error().message().find("larger than 256 bytes"), std::string::npos) << capped.error().message();

  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST_F(FileModuleTest, LogFolderNotMounted) {
  SetLogFolder("");
  EXPECT_EQ(data("GetLogSize").value("total_bytes", -1), 0);
  EXPECT_EQ(error("ClearLogs", json::object()), "logDir not set");
}

TEST_F(FileModuleTest, MeasuresAndClearsTheLogFiles) {
  const fs::path logs = dir_ / "logs";
  fs::create_directories(logs / "vostrel-1-folder.log");
  struct Entry {
    std::string name;
    size_t bytes;
    bool counted, kept;
  };
  const Entry entries[] = {
      {"vostrel.log", 100, true, true},
      {"vostrel-2026-03-05T06-07-09.042.log.gz", 10, true, false},
      {"vostrel-2026-03-06T01-00-00.000.log", 20, true, false},
      {"vostrel-x.log", 7, false, true},
      {"vostrel-2026.txt", 3, false, true},
      {"notes.txt", 5, false, true},
  };
  int64_t counted = 0;
  for (const Entry& e : entries) {
    std::ofstream(logs / e.name, std::ios::binary) << std::string(e.bytes, 'x');
    if (e.counted) counted += static_cast<int64_t>(e.bytes);
  }
  SetLogFolder(logs.string());

  EXPECT_EQ(data("GetLogSize").value("total_bytes", -1), counted);
  EXPECT_EQ(data("ClearLogs"), json::object());
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(fs::exists(logs / e.name), e.kept);
  }
  EXPECT_EQ(fs::file_size(logs / "vostrel.log"), 0u);
  EXPECT_TRUE(fs::is_directory(logs / "vostrel-1-folder.log"));
  EXPECT_EQ(data("GetLogSize").value("total_bytes", -1), 0);
}

TEST_F(FileModuleTest, RootTaskNeedsTheCore) {
  EXPECT_EQ(error("GetRootTask", json::object()), "core not initialized");
}

TEST(FileModuleCoreTest, RootTaskIsTheInboxCreatedOnce) {
  const base::Ctx ctx;
  const fs::path dir = fs::temp_directory_path() / ("vostrel-filemod-core-" + base::UuidV4Hex());
  fs::create_directories(dir);
  Registry registry;
  TaskGroup tasks;
  Dispatcher dispatcher(registry, tasks, noEvents);
  auto core = StartCore(ctx, (dir / "vostrel.db").string(), registry, dispatcher);
  ASSERT_TRUE(core) << core.error().code << ": " << core.error().error.message();

  const std::string env = json{{"module", "File"}, {"method", "GetRootTask"}}.dump();
  const json first = json::parse(dispatcher.RPCCall(ctx, env));
  const json second = json::parse(dispatcher.RPCCall(ctx, env));
  ASSERT_TRUE(first.contains("data") && first["data"].is_object()) << first.dump();
  EXPECT_EQ(first["data"].value("title", ""), "Inbox");
  EXPECT_FALSE(first["data"].value("uuid", "").empty());
  EXPECT_EQ(second["data"].value("uuid", "?"), first["data"].value("uuid", ""));

  (void)StopCore(ctx, **core, dispatcher);
  tasks.Drain(std::chrono::seconds(20));
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace vostrel::ffi
