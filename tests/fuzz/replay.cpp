// Runs every fuzz target over its committed corpus: tests/fuzz/corpus/<target>/
// holds valid seeds and every input that once failed. A file ending in ".gen"
// is a recipe for an input too large to commit: each line is text (with the
// escapes \n \t \r \\ \xHH) that is appended, or "N*text" appended N times.
// A file ending in ".sql" is a database built at run time: the script runs
// on a copy of the database its first line names ("-- base: <file>", in the
// same folder) or on an empty one, and the file is the input.
//
//   fuzz_replay <corpus folder> [target...]
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_target.h"

namespace vostrel::fuzz {

namespace {

struct Entry {
  TargetFn run = nullptr;
  FinishFn finish = nullptr;
};

std::map<std::string, Entry>& targets() {
  static std::map<std::string, Entry> all;
  return all;
}

}  // namespace

bool RegisterTarget(const char* name, TargetFn run) {
  targets()[name].run = run;
  return true;
}

bool RegisterFinish(const char* name, FinishFn finish) {
  targets()[name].finish = finish;
  return true;
}

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'n') out += '\n';
    else if (c == 't') out += '\t';
    else if (c == 'r') out += '\r';
    else if (c == 'x' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
      i += 2;
    } else out += c;
  }
  return out;
}

std::string expandRecipe(const std::string& recipe) {
  std::string out;
  std::istringstream lines(recipe);
  std::string line;
  while (std::getline(lines, line)) {
    size_t count = 1;
    const size_t star = line.find('*');
    if (star != std::string::npos && star > 0 &&
        std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(star), [](char c) { return c >= '0' && c <= '9'; })) {
      count = std::stoul(line.substr(0, star));
      line = line.substr(star + 1);
    }
    const std::string piece = unescape(line);
    for (size_t i = 0; i < count; ++i) out += piece;
  }
  return out;
}

// The database the script builds, as bytes; empty with a message on failure.
std::string buildDatabase(const fs::path& script, std::string& failure) {
  const std::string sql = readFile(script);
  const fs::path db = fs::path(TempDir()) / "replay-built.db";
  std::error_code ec;
  fs::remove(db, ec);
  const std::string basePrefix = "-- base: ";
  if (sql.rfind(basePrefix, 0) == 0) {
    const std::string base = sql.substr(basePrefix.size(), sql.find('\n') - basePrefix.size());
    fs::copy_file(script.parent_path() / base, db, ec);
    if (ec) {
      failure = "cannot copy " + base + ": " + ec.message();
      return {};
    }
  }
  sqlite3* handle = nullptr;
  if (sqlite3_open(db.c_str(), &handle) != SQLITE_OK) {
    failure = std::string("cannot open: ") + sqlite3_errmsg(handle);
    sqlite3_close(handle);
    return {};
  }
  char* error = nullptr;
  if (sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    failure = std::string("script failed: ") + (error ? error : "?");
    sqlite3_free(error);
    sqlite3_close(handle);
    return {};
  }
  sqlite3_close(handle);
  std::string bytes = readFile(db);
  fs::remove(db, ec);
  return bytes;
}

int replay(const fs::path& corpus, std::vector<std::string> wanted) {
  int failures = 0;
  // Every folder of the corpus belongs to a target, and every target has seeds.
  for (const auto& dir : fs::directory_iterator(corpus)) {
    if (dir.is_directory() && !targets().count(dir.path().filename().string())) {
      std::fprintf(stderr, "corpus folder %s names no target\n", dir.path().filename().c_str());
      ++failures;
    }
  }
  if (wanted.empty())
    for (const auto& [name, entry] : targets()) wanted.push_back(name);
  for (const auto& name : wanted) {
    const auto it = targets().find(name);
    if (it == targets().end() || !it->second.run) {
      std::fprintf(stderr, "no target %s\n", name.c_str());
      ++failures;
      continue;
    }
    std::vector<fs::path> files;
    if (fs::is_directory(corpus / name))
      for (const auto& f : fs::directory_iterator(corpus / name))
        if (f.is_regular_file()) files.push_back(f.path());
    std::sort(files.begin(), files.end());
    if (files.empty()) {
      std::fprintf(stderr, "target %s has no corpus\n", name.c_str());
      ++failures;
    }
    for (const auto& file : files) {
      std::string input;
      if (file.extension() == ".gen") {
        input = expandRecipe(readFile(file));
      } else if (file.extension() == ".sql") {
        std::string failure;
        input = buildDatabase(file, failure);
        if (!failure.empty()) {
          std::fprintf(stderr, "%s/%s: %s\n", name.c_str(), file.filename().c_str(), failure.c_str());
          ++failures;
          continue;
        }
      } else {
        input = readFile(file);
      }
      // Named before it runs: a crash in it leaves the name as the last line.
      std::fprintf(stderr, "%s/%s (%zu bytes) ...", name.c_str(), file.filename().c_str(), input.size());
      std::fflush(stderr);
      const auto start = std::chrono::steady_clock::now();
      it->second.run(reinterpret_cast<const uint8_t*>(input.data()), input.size());
      const auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      std::fprintf(stderr, " %lld ms\n", static_cast<long long>(ms));
    }
  }
  for (const auto& [name, entry] : targets())
    if (entry.finish) entry.finish();
  RemoveTempDir();
  return failures == 0 ? 0 : 1;
}

}  // namespace

}  // namespace vostrel::fuzz

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus folder> [target...]\n", argv[0]);
    return 2;
  }
  // Before anything reads them: the core's servers are a closed loopback port.
  ::setenv("VOSTREL_CLOUD_TEST_BASE", "http://127.0.0.1:1", 0);
  ::setenv("VOSTREL_COS_TEST_BASE", "http://127.0.0.1:1", 0);
  return vostrel::fuzz::replay(argv[1], std::vector<std::string>(argv + 2, argv + argc));
}
