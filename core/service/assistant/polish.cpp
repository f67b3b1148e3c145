/*
 * Swaps references and links for numbered placeholders, reshapes Markdown line by line and puts
 * the originals back. The swap runs through mask, whose matcher returns the byte length of a match
 * or 0; a part's index in Masked::parts is the number in its placeholder, so the same vector, in
 * the same order, must reach the restoring call. AddHeadingNumbers and SplitLongParagraphs both
 * walk the output of lines, copy fenced code unchanged and rejoin with newlines. RestoreRefTokens
 * can fail, while RestoreURLs leaves the check for missing links to FindLostURLs.
 */
#include "core/service/assistant/polish.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "core/base/utf8.h"
#include "core/service/assistant/protocol.h"

namespace vostrel::service {

namespace {

bool isIdChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
bool isAsciiDigitP(char c) {
  return c >= '0' && c <= '9';
}
bool isWsP(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The length of a reference token at `i`, or 0.
size_t refTokenAt(std::string_view s, size_t i) {
  if (s[i] != '[') return 0;
  // The label runs to the first ']' and needs at least one character, so "[](task:1)" stays plain
  // text.
  const size_t close = s.find(']', i + 1);
  if (close == std::string_view::npos || close == i + 1) return 0;
  size_t j = close + 1;
  if (j >= s.size() || s[j] != '(') return 0;
  ++j;
  std::string_view rest = s.substr(j);
  if (rest.starts_with("mention:")) j += 8;
  else if (rest.starts_with("task:")) j += 5;
  else return 0;
  // The id needs at least one character and must run straight up to ')': "[Plan](task:a-1)"
  // matches with length 16, "[Plan](task:a 1)" does not match.
  const size_t idStart = j;
  while (j < s.size() && isIdChar(s[j])) ++j;
  if (j == idStart || j >= s.size() || s[j] != ')') return 0;
  return j + 1 - i;
}

// Tells whether the character at i ends a link and stores its byte length in *len, so urlAt steps
// over whole characters. Full-width marks are compared as whole runes. An ASCII '.' is not a stop,
// because host names contain it.
bool urlStop(std::string_view s, size_t i, size_t* len) {
  const auto r = base::utf8::Decode(s, i);
  *len = r.len;
  if (r.len == 1) return isWsP(s[i]) || std::string_view(")]{},;\"'").find(s[i]) != std::string_view::npos;
  static constexpr std::string_view stops[] = {"）", "】", "，", "。", "；"};
  const std::string_view rune = s.substr(i, r.len);
  return std::find(std::begin(stops), std::end(stops), rune) != std::end(stops);
}

size_t urlAt(std::string_view s, size_t i) {
  std::string_view rest = s.substr(i);
  size_t j;
  if (rest.starts_with("https://")) j = i + 8;
  else if (rest.starts_with("http://")) j = i + 7;
  else return 0;
  const size_t start = j;
  while (j < s.size()) {
    size_t len = 1;
    if (urlStop(s, j, &len)) break;
    j += len;
  }
  return j == start ? 0 : j - i;
}

template <class At>
Masked mask(std::string_view text, std::string_view kind, At at) {
  Masked m;
  for (size_t i = 0; i < text.size();) {
    if (const size_t n = at(text, i)) {
      // fmt prints a doubled brace as one, hence the long runs. The number is read before the part
      // is appended, so it equals the index the part is about to get.
      m.text += fmt::format("{{{{{}_{}}}}}", kind, m.parts.size());
      m.parts.emplace_back(text.substr(i, n));
      i += n;
    } else {
      m.text += text[i++];
    }
  }
  return m;
}

// "{{KIND_n}}" at i: its length and n, or 0.
size_t placeholderAt(std::string_view s, size_t i, std::string_view kind, size_t* number) {
  const std::string head = "{{" + std::string(kind) + "_";
  if (!s.substr(i).starts_with(head)) return 0;
  size_t j = i + head.size();
  const size_t digits = j;
  while (j < s.size() && isAsciiDigitP(s[j])) ++j;
  // At least one digit and the closing braces are required. A number of more than nine digits
  // becomes SIZE_MAX, which keeps std::stoul in range and matches no index in parts.
  if (j == digits || !s.substr(j).starts_with("}}")) return 0;
  *number = j - digits > 9 ? SIZE_MAX : std::stoul(std::string(s.substr(digits, j - digits)));
  return j + 2 - i;
}

// Works in a single pass, so text put in from parts is not searched for placeholders again. A
// number without a part is copied as it stands, which lets RestoreRefTokens find and report it.
std::string restore(std::string_view text, std::string_view kind, const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t n = 0;
    if (const size_t len = placeholderAt(text, i, kind, &n)) {
      if (n < parts.size()) out += parts[n];
      else out.append(text.substr(i, len));
      i += len;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::vector<std::string> findPlaceholders(std::string_view text, std::string_view kind) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    size_t n = 0;
    if (const size_t len = placeholderAt(text, i, kind, &n)) {
      out.emplace_back(text.substr(i, len));
      i += len;
    } else {
      ++i;
    }
  }
  return out;
}

bool hasPlaceholder(std::string_view s) {
  return !findPlaceholders(s, "URL").empty() || !findPlaceholders(s, "REF").empty();
}

// Runs of characters outside `ends`, each with the one end character after it.
std::vector<std::string> pieces(std::string_view s, std::initializer_list<std::string_view> ends) {
  std::vector<std::string> out;
  std::string cur;
  for (size_t i = 0; i < s.size();) {
    const auto r = base::utf8::Decode(s, i);
    const std::string_view rune = s.substr(i, r.len);
    i += r.len;
    // An end character with nothing collected before it is dropped: "好。。走" gives "好。" and "走".
    if (std::find(ends.begin(), ends.end(), rune) != ends.end()) {
      if (!cur.empty()) {
        out.push_back(cur + std::string(rune));
        cur.clear();
      }
      continue;
    }
    cur += rune;
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// `^(\s*#{level} )(.+)$`: the prefix length, or 0.
size_t headingPrefix(std::string_view line, size_t level) {
  size_t i = 0;
  while (i < line.size() && isWsP(line[i])) ++i;
  for (size_t k = 0; k < level; ++k, ++i)
    if (i >= line.size() || line[i] != '#') return 0;
  // The space must follow exactly `level` marks, so "## A" is not a level 1 heading. A heading
  // without text also gives 0.
  if (i >= line.size() || line[i] != ' ') return 0;
  ++i;
  return i < line.size() ? i : 0;
}

// True for "1. A" and "1.2 A", but not for "2024 A", which lacks the dot, nor for "1.A", which
// lacks the space.
bool alreadyNumbered(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && isAsciiDigitP(t[i])) ++i;
  if (i == 0 || i >= t.size() || t[i] != '.') return false;
  ++i;
  while (i < t.size() && isAsciiDigitP(t[i])) ++i;
  return i < t.size() && isWsP(t[i]);
}

// The views point into s, which must outlive them. Empty text gives one empty line and a trailing
// newline gives a last empty line, so joining with newlines restores the input exactly.
std::vector<std::string_view> lines(std::string_view s) {
  std::vector<std::string_view> out;
  for (size_t at = 0;;) {
    const size_t nl = s.find('\n', at);
    out.push_back(s.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at));
    if (nl == std::string_view::npos) return out;
    at = nl + 1;
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(sep) : "") + parts[i];
  return out;
}

// Expects a trimmed line. Whitespace must follow the marker, so "1. a" and "- a" are list lines
// while "1.5" and "-a" are not.
bool isListLine(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && isAsciiDigitP(t[i])) ++i;
  if (i > 0 && i + 1 < t.size() && t[i] == '.' && isWsP(t[i + 1])) return true;
  return t.size() >= 2 && (t[0] == '-' || t[0] == '*') && isWsP(t[1]);
}

// Repeats until no ending matches, so mixed runs go too: "水，。" becomes "水".
std::string trimTrailing(std::string s, std::initializer_list<std::string_view> cut) {
  for (bool again = true; again;) {
    again = false;
    for (auto c : cut)
      if (std::string_view(s).ends_with(c)) {
        s.resize(s.size() - c.size());
        again = true;
      }
  }
  return s;
}

}  // namespace

Masked MaskRefTokens(std::string_view text) {
  return mask(text, "REF", refTokenAt);
}

Masked ExtractURLs(std::string_view text) {
  return mask(text, "URL", urlAt);
}

std::vector<std::string> FindURLs(std::string_view text) {
  return ExtractURLs(text).parts;
}

// Numbers level 1 and level 2 headings outside fenced code: "# A", "## B", "## C", "# D" become "#
// 1. A", "## 1.1 B", "## 1.2 C", "# 2. D". A level 1 heading that already has a number keeps its
// text but still advances the section.
std::string AddHeadingNumbers(std::string_view text) {
  int section = 0, sub = 0;
  bool code = false;
  std::vector<std::string> out;
  for (std::string_view line : lines(text)) {
    if (TrimSpace(line).starts_with("```")) {
      code = !code;
      out.emplace_back(line);
      continue;
    }
    if (code) {
      out.emplace_back(line);
      continue;
    }
    if (size_t p = headingPrefix(line, 2)) {
      // A level 2 heading before any level 1 heading is counted under section 1.
      if (section == 0) section = 1;
      const std::string_view t = line.substr(p);
      if (!alreadyNumbered(t)) {
        ++sub;
        out.push_back(fmt::format("{}{}.{} {}", line.substr(0, p), section, sub, t));
      } else {
        out.emplace_back(line);
      }
      continue;
    }
    if (size_t p = headingPrefix(line, 1)) {
      ++section;
      sub = 0;
      const std::string_view t = line.substr(p);
      out.push_back(alreadyNumbered(t) ? std::string(line) : fmt::format("{}{}. {}", line.substr(0, p), section, t));
      continue;
    }
    out.emplace_back(line);
  }
  return join(out, "\n");
}

std::vector<std::string> SplitToOrderedList(std::string_view paragraph) {
  // Text with a link is returned whole, since the '.' inside the address would otherwise split it.
  if (!FindURLs(paragraph).empty()) return {std::string(paragraph)};
  auto parts = pieces(paragraph, {"。", "！", "？", ".", "!", "?"});
  // Commas and semicolons are tried only when sentence marks give fewer than two pieces.
  if (parts.size() < 2) parts = pieces(paragraph, {"，", "；", ",", ";"});
  if (parts.size() < 2) return {"1. " + std::string(paragraph)};
  std::vector<std::string> out;
  int n = 0;
  for (const auto& raw : parts) {
    const std::string piece = TrimSpace(raw);
    if (piece.empty()) continue;
    ++n;
    // A piece of the form "head：a、b" becomes a nested list. "准备：水、帽子。出发！" gives "1. 准备：", "   1.
    // 水", "   2. 帽子" and "2. 出发！". The search starts at 1 so that the head is not empty, and the 3
    // added below is the UTF-8 length of "：".
    const size_t colon = piece.find("：", 1);
    if (colon != std::string::npos) {
      const std::string head = TrimSpace(std::string_view(piece).substr(0, colon + 3));
      const std::string tail = TrimSpace(std::string_view(piece).substr(colon + 3));
      const auto items = pieces(tail, {"，", "、", ","});
      if (items.size() > 1) {
        out.push_back(fmt::format("{}. {}", n, head));
        int k = 0;
        for (const auto& it : items) {
          const std::string item = trimTrailing(TrimSpace(it), {"，", "、", ",", "。"});
          if (item.empty()) continue;
          out.push_back(fmt::format("   {}. {}", ++k, item));
        }
        continue;
      }
    }
    out.push_back(fmt::format("{}. {}", n, piece));
  }
  return out;
}

std::string SplitLongParagraphs(std::string_view text) {
  std::vector<std::string> out, pending;
  bool code = false;
  auto flush = [&] {
    if (pending.empty()) return;
    const std::string joined = join(pending, "\n");
    // Paragraphs of up to 50 characters, counted in runes with the joining newlines, stay as they
    // are. So do those with a placeholder, which must not be torn apart.
    if (RuneCount(joined) <= 50 || hasPlaceholder(joined)) {
      out.insert(out.end(), pending.begin(), pending.end());
    } else {
      auto split = SplitToOrderedList(joined);
      out.insert(out.end(), split.begin(), split.end());
    }
    pending.clear();
  };
  for (std::string_view line : lines(text)) {
    const std::string t = TrimSpace(line);
    if (std::string_view(t).starts_with("```")) {
      flush();
      out.emplace_back(line);
      code = !code;
      continue;
    }
    if (code) {
      out.emplace_back(line);
      continue;
    }
    // These lines end a paragraph. The flush has to come before the line is stored, or the
    // paragraph would land after it.
    if (t.empty() || t[0] == '#' || t[0] == '>' || isListLine(t)) {
      flush();
      out.emplace_back(line);
      continue;
    }
    pending.emplace_back(line);
  }
  // The last paragraph has no line after it to trigger the flush.
  flush();
  return join(out, "\n");
}

// Puts the references back and then proves that none was lost, repeated or invented. Without
// tokens the text is returned unchecked.
base::Result<std::string> RestoreRefTokens(std::string_view text, const std::vector<std::string>& tokens) {
  if (tokens.empty()) return std::string(text);
  std::string out = restore(text, "REF", tokens);
  if (auto left = findPlaceholders(out, "REF"); !left.empty())
    return base::Fail(fmt::format("还原后仍残留引用占位符：[{}]", fmt::join(left, " ")));
  // Both lists are sorted, so references may move within the text but must match as a multiset.
  // With tokens A and B, a text that uses {{REF_0}} twice has the right count and fails the second
  // comparison.
  auto found = MaskRefTokens(out).parts;
  auto want = tokens;
  std::sort(found.begin(), found.end());
  std::sort(want.begin(), want.end());
  if (found.size() != want.size())
    return base::Fail(fmt::format("引用 token 完整性校验失败：原 {} 个 [{}]，还原后 {} 个 [{}]", want.size(),
                                  fmt::join(want, " "), found.size(), fmt::join(found, " ")));
  if (found != want)
    return base::Fail(
        fmt::format("引用 token 完整性校验失败：原 [{}]，还原后 [{}]", fmt::join(want, " "), fmt::join(found, " ")));
  return out;
}

std::string RestoreURLs(std::string_view text, const std::vector<std::string>& urls) {
  return restore(text, "URL", urls);
}

// Expects text whose links are already restored; a link still held as a placeholder is reported as
// lost.
std::vector<std::string> FindLostURLs(std::string_view text, const std::vector<std::string>& urls) {
  std::vector<std::string> out;
  for (const auto& u : urls)
    if (text.find(u) == std::string_view::npos) out.push_back(u);
  return out;
}

}  // namespace vostrel::service
