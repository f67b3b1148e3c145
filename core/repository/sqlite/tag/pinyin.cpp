/*
 * Turns text into a lower-case form for sorting and searching by walking it one code point at a
 * time. Characters in the Chinese range go to a process-wide dictionary built on ICU's
 * transliterator; the rest are only lower-cased. The dictionary looks in its cache first and
 * converts on a miss, with separate locks so that cached answers do not wait for a conversion. A
 * character with no reading adds nothing to the text and is reported in the missing list.
 */
#include "core/repository/sqlite/tag/pinyin.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>
#include <unicode/utrans.h>

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

#include "core/tclog/tclog.h"

namespace vostrel::sqlite {
namespace {

void appendUtf8(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  int32_t n = 0;
  UBool err = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buf), n, U8_MAX_LENGTH, c, err);
  if (err) {
    // ICU refused the value as a code point, so the UTF-8 bytes of U+FFFD stand in for it.
    out += "\xEF\xBF\xBD";
    return;
  }
  out.append(buf, static_cast<size_t>(n));
}

// Decodes one character at `i` (invalid bytes read as U+FFFD, one byte each).
UChar32 nextRune(std::string_view s, int32_t& i) {
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
  return c < 0 ? 0xFFFD : c;
}

// The dictionary: ICU's transliterator, one character at a time, every
// answer cached for the life of the process.
class PinyinDictionary {
 public:
  static PinyinDictionary& instance() {
    static PinyinDictionary d;
    return d;
  }

  // The lower-cased toneless syllable, or empty when the character is missing.
  std::string syllable(char32_t c) {
    {
      std::shared_lock lock(cacheMu_);
      if (auto it = cache_.find(c); it != cache_.end()) return it->second;
    }
    // Converted without the cache lock held, so two threads may convert the same character;
    // emplace keeps whichever answer arrived first. An empty answer is cached too, so a missing
    // character is not tried again.
    std::string s = convert(c);
    std::unique_lock lock(cacheMu_);
    return cache_.emplace(c, std::move(s)).first->second;
  }

 private:
  PinyinDictionary() {
    UErrorCode st = U_ZERO_ERROR;
    UParseError parse{};
    // Through ICU's C interface, which the command-line tool binds on first use.
    translit_.reset(utrans_openU(u"Han-Latin; Latin-ASCII", -1, UTRANS_FORWARD, nullptr, 0, &parse, &st));
    if (U_FAILURE(st)) {
      tclog::Error("pinyin transliterator unavailable", "error", std::string(u_errorName(st)));
      // With no transliterator, convert answers empty for every character, and pinyinProject then
      // lists each Chinese character as missing.
      translit_.reset();
    }
  }

  std::string convert(char32_t c) {
    if (!translit_) return {};
    std::u16string text;
    {
      // A transliterator keeps per-call state, so calls take turns.
      std::lock_guard lock(translitMu_);
      text = transliterate(static_cast<UChar32>(c));
    }
    // A reading is plain ASCII; a character the rules do not know comes back as itself.
    std::string out;
    out.reserve(text.size());
    for (char16_t unit : text) {
      if (unit >= 0x80) return {};
      const char ch = static_cast<char>(unit);
      out += ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    }
    // Keep the first reading only, should the rules ever offer several.
    if (auto sp = out.find_first_of(" ,/"); sp != std::string::npos) out.resize(sp);
    return out;
  }

  // The character transliterated, grown once should the buffer be short.
  std::u16string transliterate(UChar32 c) {
    std::u16string buf(32, u'\0');
    for (int round = 0; round < 2; ++round) {
      int32_t length = 0;
      U16_APPEND_UNSAFE(buf.data(), length, c);
      // Only the range from 0 to limit is transliterated, here the whole character: one or two
      // UTF-16 units.
      int32_t limit = length;
      UErrorCode st = U_ZERO_ERROR;
      utrans_transUChars(translit_.get(), buf.data(), &length, static_cast<int32_t>(buf.size()), 0, &limit, &st);
      if (st == U_BUFFER_OVERFLOW_ERROR && round == 0 && length > 0) {
        // On overflow ICU leaves the needed size in length. The buffer is rebuilt and the next
        // round writes the character again, because the failed call may have altered it.
        buf.assign(static_cast<size_t>(length) + 1, u'\0');
        continue;
      }
      if (U_FAILURE(st)) return {};
      buf.resize(static_cast<size_t>(length));
      return buf;
    }
    return {};
  }

  struct CloseTransliterator {
    void operator()(UTransliterator* t) const { utrans_close(t); }
  };
  std::unique_ptr<UTransliterator, CloseTransliterator> translit_;
  std::mutex translitMu_;
  std::shared_mutex cacheMu_;
  std::unordered_map<char32_t, std::string> cache_;
};

}  // namespace

// For 项目A1 the full style gives xiangmua1 and the first letters give xma1. Ideographs outside the
// range of isChineseRune pass through and are not listed as missing.
PinyinProjection pinyinProject(const base::Ctx&, std::string_view text, PinyinStyle style) {
  PinyinProjection p;
  p.text.reserve(text.size());
  int32_t i = 0;
  const auto n = static_cast<int32_t>(text.size());
  while (i < n) {
    const int32_t start = i;
    const UChar32 c = nextRune(text, i);
    if (!isChineseRune(static_cast<char32_t>(c))) {
      appendUtf8(p.text, u_tolower(c));
      continue;
    }
    std::string s = PinyinDictionary::instance().syllable(static_cast<char32_t>(c));
    if (s.empty()) {
      p.missing.emplace_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
      continue;
    }
    // Relies on the empty check above: resizing an empty string to 1 would add a NUL character.
    if (style == PinyinStyle::FirstLetters) s.resize(1);
    p.text += s;
  }
  return p;
}

std::string pinyinSortKey(const base::Ctx& ctx, std::string_view name) {
  PinyinProjection p = pinyinProject(ctx, trimSpace(name), PinyinStyle::Full);
  for (const auto& r : p.missing)
    tclog::WithContext(ctx).Debug("DEBUG-3488 pinyinSortKey 词典未收录该字，已跳过", "rune", r, "name", name);
  return std::move(p.text);
}

// Returns a view into the caller's text, which must outlive it. Text made only of white space
// gives an empty view.
std::string_view trimSpace(std::string_view s) {
  auto isSpaceAt = [&](int32_t from, int32_t& to) {
    to = from;
    return u_isUWhiteSpace(nextRune(s, to));
  };
  int32_t begin = 0;
  const auto n = static_cast<int32_t>(s.size());
  int32_t next = 0;
  while (begin < n && isSpaceAt(begin, next)) begin = next;
  int32_t end = n;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c = 0;
    U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), begin, prev, c);
    // Ill-formed bytes at the end stop the trimming and are kept.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return s.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::string lowerText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  while (i < n) {
    const UChar32 c = nextRune(s, i);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    } else {
      appendUtf8(out, u_tolower(c));
    }
  }
  return out;
}

bool hasChineseRune(std::string_view s) {
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  while (i < n)
    if (isChineseRune(static_cast<char32_t>(nextRune(s, i)))) return true;
  return false;
}

}  // namespace vostrel::sqlite
