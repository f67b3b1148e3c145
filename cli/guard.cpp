/*
 * Judges one planned tool call and writes a denial document when the call refers to the protected
 * folder under the home directory; a call that passes produces no output. RunGuardCheck parses the
 * input and hands the tool name, command and path to DecideGuard, which tests a path directly and
 * a shell command segment by segment. Both ways end in HasProtectedRef, which first rewrites the
 * spellings of home to the plain path. The functions keep no state, so a verdict rests on the
 * arguments alone.
 */
#include "cli/guard.h"

#include <cctype>
#include <istream>
#include <iterator>
#include <ostream>

#include <nlohmann/json.hpp>

#include "core/base/gojson.h"

namespace vostrel::cli {

namespace {

constexpr std::string_view kDenyReason =
    "已拦截：直接访问 ~/.vostrel/ 下的本地库文件。请改用 CLI：查待推数量用 `vostrelcli sync --status "
    "--json`（pending_comments 即待推评论数）；查任务用 `vostrelcli task get/list`。";

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  // An empty pattern matches at every position, so the loop could not work with one. Resuming
  // after the inserted text keeps a replacement that contains the pattern from being replaced
  // again.
  if (from.empty()) return;
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
}

bool isBefore(char c) {
  return c == '\t' || c == '\n' || c == ' ' || c == '"' || c == '&' || c == '\'' || c == '(' || c == ':' || c == ';' ||
         c == '=' || c == '|';
}
bool isAfter(char c) {
  return c == '\t' || c == '\n' || c == ' ' || c == '"' || c == '&' || c == '\'' || c == ')' || c == '/' || c == ';' ||
         c == '|';
}

std::string stripQuotes(std::string_view w) {
  while (!w.empty() && (w.front() == '"' || w.front() == '\'')) w.remove_prefix(1);
  while (!w.empty() && (w.back() == '"' || w.back() == '\'')) w.remove_suffix(1);
  return std::string(w);
}

}  // namespace

std::string NormalizeHome(std::string_view text, const std::string& home) {
  std::string s(text);
  replaceAll(s, "${HOME}", home);
  replaceAll(s, "$HOME", home);
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A tilde counts as home only between delimiters or at an end of the text: with home /home/a,
    // `cat ~/x` becomes `cat /home/a/x`, while `a~b` stays as it is. Accepting `=` and `:` before
    // it covers assignments such as `P=~/x:~/y`.
    if (s[i] == '~' && (i == 0 || isBefore(s[i - 1])) && (i + 1 == s.size() || isAfter(s[i + 1]))) {
      out += home;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool HasProtectedRef(std::string_view text, const std::string& home) {
  // Without a home the search text would shrink to `/.vostrel` and match under any directory.
  if (text.empty() || home.empty()) return false;
  std::string s = NormalizeHome(text, home);
  // Log and tmp paths are cut out before the search, so `~/.vostrel/log/a` alone is no hit, but a
  // text that also names the folder's database still is.
  replaceAll(s, home + "/.vostrel/log", "");
  replaceAll(s, home + "/.vostrel/tmp", "");
  return s.find(home + "/.vostrel") != std::string::npos;
}

// `a && b; c` gives `a `, ` b` and ` c`. The last piece is pushed even when empty, so empty text
// yields one empty segment.
std::vector<std::string> SplitShellSegments(std::string_view text) {
  std::vector<std::string> segs;
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == ';') {
      segs.push_back(cur);
      cur.clear();
    } else if (c == '|') {
      segs.push_back(cur);
      cur.clear();
      if (i + 1 < text.size() && text[i + 1] == '|') ++i;
    } else if (c == '&' && i + 1 < text.size() && text[i + 1] == '&') {
      segs.push_back(cur);
      cur.clear();
      ++i;
    } else {
      cur += c;
    }
  }
  segs.push_back(cur);
  return segs;
}

bool IsEnvAssignment(std::string_view word) {
  const auto eq = word.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  for (size_t i = 0; i < eq; ++i) {
    const char c = word[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

bool SegmentStartsWithAllowedCommand(std::string_view segment) {
  size_t i = 0;
  while (i < segment.size()) {
    while (i < segment.size() && std::isspace(static_cast<unsigned char>(segment[i]))) ++i;
    size_t j = i;
    while (j < segment.size() && !std::isspace(static_cast<unsigned char>(segment[j]))) ++j;
    if (j == i) break;
    const std::string word = stripQuotes(segment.substr(i, j - i));
    i = j;
    // Leading `env` and assignments are skipped so that the first real command word decides: `env
    // A=1 /usr/bin/vostrelcli task` comes down to `vostrelcli`.
    if (word.empty() || word == "env" || IsEnvAssignment(word)) continue;
    const auto slash = word.rfind('/');
    const std::string base = slash == std::string::npos ? word : word.substr(slash + 1);
    return base == "vostrelcli" || base == "ls" || base == "stat" || base == "du";
  }
  return true;
}

GuardDecision DecideGuardCommand(std::string_view command, const std::string& home) {
  for (const auto& seg : SplitShellSegments(command))
    if (HasProtectedRef(seg, home) && !SegmentStartsWithAllowedCommand(seg)) return {true, std::string(kDenyReason)};
  return {};
}

GuardDecision DecideGuard(std::string_view toolName, std::string_view command, std::string_view filePath,
                          const std::string& home) {
  if (toolName == "Read" || toolName == "Edit" || toolName == "Write") {
    if (HasProtectedRef(filePath, home)) return {true, std::string(kDenyReason)};
    return {};
  }
  if (toolName == "Bash") return DecideGuardCommand(command, home);
  return {};
}

void RunGuardCheck(std::istream& in, std::ostream& out, const std::string& home) {
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return;
  const auto j = nlohmann::json::parse(text, nullptr, false);
  // Input that is not a JSON object ends without output, which means no denial; the parse is told
  // not to throw.
  if (j.is_discarded() || !j.is_object()) return;
  auto textOf = [](const nlohmann::json& o, const char* key) -> std::string {
    if (!o.is_object()) return "";
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : "";
  };
  const std::string tool = textOf(j, "tool_name");
  const auto input = j.contains("tool_input") ? j["tool_input"] : nlohmann::json::object();
  if (j.contains("tool_name") && !j["tool_name"].is_string()) return;
  if (j.contains("tool_input") && !input.is_object() && !input.is_null()) return;
  const auto d = DecideGuard(tool, textOf(input, "command"), textOf(input, "file_path"), home);
  if (!d.deny) return;
  nlohmann::ordered_json inner = nlohmann::ordered_json::object();
  inner["hookEventName"] = "PreToolUse";
  inner["permissionDecision"] = "deny";
  inner["permissionDecisionReason"] = d.reason;
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["hookSpecificOutput"] = inner;
  out << base::GoJson(doc) << "\n";
}

}  // namespace vostrel::cli
